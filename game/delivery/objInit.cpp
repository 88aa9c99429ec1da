// objInit, the start object placed in the first room: sets up what the whole game shares and leaves
// for the menu room. Nothing else of the object runs.
//
// Until the menu asks the player, the site client signs in here when the game's settings name the
// site's credentials (rookjam.ini); without them the game plays offline and no browser opens.
#include "game/delivery/Rookjam_Support.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named, not anonymous: the game's sources share unity batches.
namespace obj_init {

constexpr double OBJ_AUDIO = 0, OBJ_CAMERA = 35;  // the objects' fixed indices
constexpr double ROOM_MENU = 3;
constexpr double GUI_WIDTH = 960, GUI_HEIGHT = 540;

QN_BUILTIN(randomize);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(display_set_gui_size);
QN_BUILTIN(room_goto);
QN_GLOBAL(Cam);
QN_GLOBAL(InitRookjam);

}  // namespace obj_init

// randomize();
// global.Cam = instance_create_depth(0, 0, 0, objCamera);
// instance_create_depth(0, 0, 0, objAudio);
// display_set_gui_size(960, 540);
// if (the site is configured) InitRookjam();
// room_goto(rmMenu);
QN_EVENT_FUNCTION(objInit_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(obj_init::builtin_randomize, self, other, ignored);
    frame.Line(2);
    qn::Value camera;
    qn::Call(obj_init::builtin_instance_create_depth, self, other, camera, 0.0, 0.0, 0.0, obj_init::OBJ_CAMERA);
    qn::SetGlobal(obj_init::global_Cam, camera);
    frame.Line(3);
    qn::Call(obj_init::builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, obj_init::OBJ_AUDIO);
    frame.Line(4);
    qn::Call(obj_init::builtin_display_set_gui_size, self, other, ignored, obj_init::GUI_WIDTH, obj_init::GUI_HEIGHT);
    if (rookjam_support::ReadSettings(self, other).Configured()) {
        qn::Value init = qn::Global(obj_init::global_InitRookjam);
        qn::CallMethod(init, self, other, ignored);
    }
    frame.Line(5);
    qn::Call(obj_init::builtin_room_goto, self, other, ignored, obj_init::ROOM_MENU);
}
