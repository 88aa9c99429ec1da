// objInit, the start object placed in the first room: sets up what the whole game shares and leaves
// for the menu room. Nothing else of the object runs. The menu asks whether to sign in to the site.
#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

// Named, not anonymous: the game's sources share unity batches.
namespace obj_init {

constexpr double GUI_WIDTH = 960, GUI_HEIGHT = 540;

QN_BUILTIN(randomize);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(display_set_gui_size);
QN_BUILTIN(room_goto);
QN_GLOBAL(Cam);

}  // namespace obj_init

// randomize();
// global.Cam = instance_create_depth(0, 0, 0, objCamera);
// instance_create_depth(0, 0, 0, objAudio);
// display_set_gui_size(960, 540);
// room_goto(rmMenu);
QN_EVENT_FUNCTION(objInit_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(obj_init::builtin_randomize, self, other, ignored);
    frame.Line(2);
    qn::Value camera;
    qn::Call(obj_init::builtin_instance_create_depth, self, other, camera, 0.0, 0.0, 0.0, asset::objCamera);
    qn::SetGlobal(obj_init::global_Cam, camera);
    frame.Line(3);
    qn::Call(obj_init::builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, asset::objAudio);
    frame.Line(4);
    qn::Call(obj_init::builtin_display_set_gui_size, self, other, ignored, obj_init::GUI_WIDTH, obj_init::GUI_HEIGHT);
    frame.Line(5);
    qn::Call(obj_init::builtin_room_goto, self, other, ignored, asset::rmMenu);
}
