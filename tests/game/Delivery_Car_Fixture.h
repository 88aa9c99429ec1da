// A small game for the rig's tests of the cars, the chained entities and the player: the objects
// the car code names by index stand where the game has them, the rest are fillers. Stand-ins carry
// only what the car code reads:
//   objRun (6) has `state`; objPackage (4) is an entity with `canBeRetrieved`; the scissors car
//   (40) counts its snips; the scissor hitbox (41) names its car in `car`; objTrail (25) and
//   objDustCloud (26) are bare instances; TrailCreate makes a bare objTrail.
//   sprites: 0 the car stack (32 x 16, origin (16, 8), 6 frames), 1 the package (16 x 12, origin
//            (8, 6)), 2 the hitbox (35 x 35, centred), 25 the rope (16 x 3, origin (0, 1));
//   sounds 0-8; curve 0; room 0 a town with a physics world and view 0, holding the camera, the
//   run and the player (ids 100001-100003).
#pragma once

#include <string>

#include "tests/rig/Game_Rig.h"

namespace delivery_car_fixture {

constexpr int32_t OBJ_CAR_PLAYER = 3, OBJ_PACKAGE = 4, OBJ_RUN = 6, OBJ_CAR_PARENT = 14, OBJ_ENTITY = 23,
                  OBJ_TRAIL = 25, OBJ_DUST_CLOUD = 26, OBJ_PLAYER = 32, OBJ_CAMERA = 35, OBJ_FENCE = 37,
                  OBJ_SCISSORS_CAR = 40, OBJ_SCISSOR_HITBOX = 41;
constexpr double CAMERA_ID = 100001, RUN_ID = 100002, PLAYER_ID = 100003;
constexpr double NOONE = -4;
constexpr int32_t CAR_FRAMES = 6;

inline std::string CarManifest() {
    std::string m =
        "game rigcars\n"
        "window 960 540\n"
        "speed 60\n";
    const char* scripts[] = {"destroy_instance", "Vec", "SoundPlay", "DrawSpriteStacked", "CarControl",
                             "anon_CarControl_qnl_GlobalScript_scrCar_18517_CarControl_qnl_GlobalScript_scrCar",
                             "CarCreate", "rigTrailCreate"};
    for (const char* file : {"scrMiscUtils", "scrSpriteStacking", "scrCar", "rigCarStandIns"})
        m += std::string("code qnl_GlobalScript_") + file + "\n";
    for (const char* script : scripts)
        m += std::string("code qnl_Script_") + script + "\nscript qnl_Script_" + script + " qnl_Script_" + script +
             (std::string(script) == "Vec" || std::string(script) == "CarControl" ? " constructor\n" : "\n");
    for (const char* file : {"scrMiscUtils", "scrSpriteStacking", "scrCar", "rigCarStandIns"})
        m += std::string("global qnl_GlobalScript_") + file + "\n";
    m += "sprite sprCar 32 16 origin=16,8\n"
         "sprite sprPackage 16 12 origin=8,6\n"
         "sprite sprHitbox 35 35 origin=17,17\n";
    for (int i = 3; i < 25; ++i) m += "sprite sprFill" + std::to_string(i) + " 4 4\n";
    m += "sprite sprRope 16 3 origin=0,1\n";
    const char* objects[42] = {};
    objects[3] = "objCarPlayer parent=objCarParent sprite=sprCar";
    objects[4] = "objPackage parent=objEntity sprite=sprPackage";
    objects[6] = "objRun persistent";
    objects[14] = "objCarParent parent=objEntity sprite=sprCar";
    objects[23] = "objEntity";
    objects[25] = "objTrail";
    objects[26] = "objDustCloud";
    objects[32] = "objPlayer persistent";
    objects[35] = "objCamera persistent";
    objects[37] = "objFence";
    objects[40] = "objCarEnemyScissors";
    objects[41] = "objScissorHitbox sprite=sprHitbox";
    for (int i = 0; i < 42; ++i)
        m += std::string("object ") + (objects[i] != nullptr ? objects[i] : "objFill" + std::to_string(i)) + "\n";
    m += "physics objCarPlayer box 0,0 32,0 32,16 0,16 density=0.5 lineardamping=1 angulardamping=3\n"
         "physics objCarParent box 0,0 32,0 32,16 0,16 density=0.5 lineardamping=1 angulardamping=3\n"
         "physics objPackage box 0,0 16,0 16,12 0,12 density=0.5 lineardamping=2 angulardamping=3\n";
    const char* events[] = {
        "objEntity create 0 qnl_Object_objEntity_Create_0",
        "objEntity step 0 qnl_Object_objEntity_Step_0",
        "objEntity step 2 qnl_Object_objEntity_Step_2",
        "objEntity draw 0 qnl_Object_objEntity_Draw_0",
        "objEntity cleanup 0 qnl_Object_objEntity_CleanUp_0",
        "objCarParent create 0 qnl_Object_objCarParent_Create_0",
        "objCarParent step 0 qnl_Object_objCarParent_Step_0",
        "objCarParent other 4 qnl_Object_objCarParent_Other_4",
        "objCarParent draw 0 qnl_Object_objCarParent_Draw_0",
        "objCarParent cleanup 0 qnl_Object_objCarParent_CleanUp_0",
        "objCarPlayer create 0 qnl_Object_objCarPlayer_Create_0",
        "objCarPlayer step 0 qnl_Object_objCarPlayer_Step_0",
        "objCarPlayer step 2 qnl_Object_objCarPlayer_Step_2",
        "objPlayer create 0 qnl_Object_objPlayer_Create_0",
        "objPlayer step 0 qnl_Object_objPlayer_Step_0",
        "objCamera create 0 qnl_Object_objCamera_Create_0",
        "objPackage create 0 qnl_Object_rigPackage_Create_0",
        "objCarEnemyScissors create 0 qnl_Object_rigScissors_Create_0",
    };
    for (const char* e : events) m += std::string("event ") + e + "\n";
    m += "collision objEntity objFence qnl_Object_objEntity_Collision_objFence\n";
    for (int i = 0; i < 9; ++i) m += "sound snd" + std::to_string(i) + " " + std::to_string(220 + 40 * i) + " 0.2\n";
    m += "curve curPuff scale linear 2 0:0.5 1:1.5\n"
         "room rmTown 2000 2000 60\n"
         "world rmTown 0 0 0.1\n"
         "instance rmTown objCamera 0 0\n"
         "instance rmTown objRun 0 0\n"
         "instance rmTown objPlayer 0 0\n";
    return m;
}

// The game, with the parts the manifest has no words for: the car stack's frames and the view.
// `extra` adds lines (objects from index 42 on).
inline DataFileDesc CarGame(const std::string& extra = "") {
    DataFileDesc d;
    std::string error;
    // The game's own damage flash shader, read from its sources as the game's data file does.
    EXPECT_TRUE(DataFile_ParseManifest(CarManifest() + extra +
                                           "shader shDamageFlash game/damage_flash.vsh game/damage_flash.fsh\n",
                                       &d, &error))
        << error;
    EXPECT_TRUE(DataFile_LoadShaderFiles(&d, QN_SOURCE_DIR "/content", &error)) << error;
    if (!d.sprites.empty()) d.sprites[0].frames.assign(CAR_FRAMES, -1);
    for (DataFileRoom& room : d.rooms) {
        room.viewsEnabled = true;
        DataFileView view;
        view.width = view.portWidth = 960;
        view.height = view.portHeight = 540;
        room.views = {view};
    }
    return d;
}

}  // namespace delivery_car_fixture

// The stand-ins' code, defined once in the one source of a program that includes this header.
namespace delivery_car_standins {
using delivery_car_fixture::OBJ_TRAIL;
QN_BUILTIN(event_inherited);
QN_BUILTIN(instance_create_depth);
QN_VARIABLE(canBeRetrieved);
QN_VARIABLE(snips);
QN_VARIABLE(snipping);
QN_VARIABLE(IsDoingSnipAnimation);
QN_VARIABLE(StartSnipAnimation);
QN_GLOBAL(TrailCreate);

QN_SCRIPT_FUNCTION(rigTrailCreate) {
    qn::Frame frame(__func__, self);
    qn::Call(builtin_instance_create_depth, self, other, *result, 0.0, 0.0, 0.0,
             double(OBJ_TRAIL));
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(rigCarStandIns) {
    qn::Frame frame(__func__, self);
    qn::DefineGlobalFunction(global_TrailCreate, qnl_Script_rigTrailCreate);
    return result;
}

QN_EVENT_FUNCTION(rigPackage_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    qn::SetMember(self, var_canBeRetrieved, qn::Value::Bool(false));
}

QN_SCRIPT_FUNCTION(rigScissorsIsSnipping) {
    qn::Frame frame(__func__, self);
    return qn::Return(result, qn::Member(self, var_snipping));
}
QN_SCRIPT_FUNCTION(rigScissorsSnip) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_snips, qn::Add(qn::Member(self, var_snips), 1.0));
    qn::SetMember(self, var_snipping, qn::Value::Bool(true));
    return result;
}
QN_EVENT_FUNCTION(rigScissors_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_snips, 0.0);
    qn::SetMember(self, var_snipping, qn::Value::Bool(false));
    qn::SetMember(self, var_IsDoingSnipAnimation, qn::MethodValue(qnl_Script_rigScissorsIsSnipping, self));
    qn::SetMember(self, var_StartSnipAnimation, qn::MethodValue(qnl_Script_rigScissorsSnip, self));
}
}  // namespace delivery_car_standins
