// A small game for the rig's tests of the delivery game's scripts: the script files' code, the
// camera's events, and stand-ins with only the fields the scripts read, at the indices they use.
//   sprites: 0 an 8-frame stack, 1 a single frame, 2-19 fillers, 20 the line sprite (1 x 2,
//            origin (0, 1));
//   objects: 0 objCamera (persistent), 1 a run (player), 2 a player (car), 3 the player's car (a
//            physics body), 4 a victim whose Destroy and CleanUp count in globals;
//   rooms:   0 a town with a physics world and view 0 (960 x 540), 1 a plain room, 2 the stacking
//            test room, whose view the camera leaves alone;
//   sound 0, curve 0 with "scale" and "alpha".
// Each room 0 instance is placed in that order, so their ids run from 100001: camera, run, player,
// car. A test adds its own lines (objects from index 5 on) through `extra`.
#pragma once

#include <string>

#include "content/Game_Assets.h"
#include "tests/game/Game_Views_TestSupport.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

namespace delivery_fixture {

constexpr int32_t SPR_STACK = 0, SPR_ONE = 1;
constexpr int32_t OBJ_CAMERA = 0, OBJ_RUN = 1, OBJ_PLAYER = 2, OBJ_CAR = 3, OBJ_VICTIM = 4;
constexpr double CAMERA_ID = 100001, RUN_ID = 100002, PLAYER_ID = 100003, CAR_ID = 100004;
constexpr int32_t STACK_FRAMES = 8;

inline std::string Manifest() {
    std::string m =
        "game rigfixture\n"
        "window 960 540\n"
        "speed 60\n"
        "code qnl_GlobalScript_scrMiscUtils\n"
        "code qnl_GlobalScript_scrSpriteStacking\n";
    for (const char* script :
         {"RoundToNumber", "destroy_surface", "destroy_buffer", "destroy_grid", "destroy_map", "destroy_list",
          "destroy_priority", "destroy_queue", "destroy_instance", "Vec", "LineRectangleIntersection",
          "LineLineIntersection", "DrawTextOutlined", "AnimCurveEvaluate", "DrawDashedSpriteLine",
          "DrawSpriteLineWidthColor", "SoundPlay", "DrawSpriteStacked", "DrawSelfStacked"})
        m += std::string("code qnl_Script_") + script + "\nscript qnl_Script_" + script + " qnl_Script_" + script +
             (std::string(script) == "Vec" ? " constructor\n" : "\n");
    m += "global qnl_GlobalScript_scrMiscUtils\n"
         "global qnl_GlobalScript_scrSpriteStacking\n"
         "sprite sprStack 16 12 origin=8,6\n"
         "sprite sprOne 8 8 origin=4,4\n";
    for (int i = 2; i < 20; ++i) m += "sprite sprFill" + std::to_string(i) + " 4 4\n";
    m += "sprite sprLine 1 2 origin=0,1\n"
         "object objCamera persistent\n"
         "object objRun persistent\n"
         "object objPlayer persistent\n"
         "object objCarPlayer sprite=sprStack\n"
         "object objVictim\n"
         "physics objCarPlayer box 0,0 16,0 16,12 0,12 density=0.5\n"
         "event objCamera create 0 qnl_Object_objCamera_Create_0\n"
         "event objCamera step 0 qnl_Object_objCamera_Step_0\n"
         "event objCamera step 2 qnl_Object_objCamera_Step_2\n"
         "event objVictim destroy 0 qnl_Object_rigVictim_Destroy_0\n"
         "event objVictim cleanup 0 qnl_Object_rigVictim_CleanUp_0\n"
         "sound sndChime 880 0.2\n"
         "curve curDust scale linear 2 0:0.5 1:1.5\n"
         "curve curDust alpha linear 2 0:1 1:0\n"
         "room rmTown 2000 2000 60\n"
         "world rmTown 0 0 0.1\n"
         "instance rmTown objCamera 0 0\n"
         "instance rmTown objRun 0 0\n"
         "instance rmTown objPlayer 0 0\n"
         "instance rmTown objCarPlayer 500 300\n"
         "room rmPlain 960 540 60\n"
         "room rmStack 960 540 60\n";
    return m;
}

// The game, with the parts the manifest has no words for: the stack's frames and the views.
inline DataFileDesc Game(const std::string& extra = "") {
    DataFileDesc d = ManifestGame(Manifest() + extra);
    if (!d.sprites.empty()) d.sprites[SPR_STACK].frames.assign(STACK_FRAMES, -1);
    GiveEveryRoomTheGameView(&d);
    return d;
}

}  // namespace delivery_fixture
