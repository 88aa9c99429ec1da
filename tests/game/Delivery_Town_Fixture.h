// A game for the rig's tests of the town: the game's own sprites, objects and bodies (read from
// content/game.manifest, with the art the build made), the town's code, the cars' code, nine tones
// for the sounds and stand-ins for what is not built:
//   objRun (6) is a bare persistent instance whose fields the test sets (TownRig::ResetRun);
//   objPackage (4) is an entity whose Create sets canBeRetrieved and canBeDelivered to false and
//   binds Release, which counts its calls in `releases`; TrailCreate makes a bare objTrail (25);
//   the enemy controllers (7, 16, 36) and objHomeDeliveryArea (27) have no code. The stand-ins'
//   code is in Delivery_Town_StandIns.cpp, which a program using this header links once.
// Room 0 (rmGame, 10240 x 10240, physics world, layers Instances and Ground, view 0 at 960 x 540)
// holds the camera, the run and the player, in that order (ids 100001-100003).
#pragma once

#include <fstream>
#include <string>

#include "content/Game_Assets.h"
#include "runner/runtime/errors/Error.h"
#include "tests/game/Game_Views_TestSupport.h"
#include "tests/rig/Game_Rig.h"

namespace delivery_town_fixture {

constexpr double CAMERA_ID = 100001, RUN_ID = 100002, PLAYER_ID = 100003;

// The game's own asset lines: every texture group, sprite (with the art the build made), object and
// physics line of content/game.manifest, so the town runs on the sizes, masks, parents and bodies
// the game has.
inline std::string GameAssetLines() {
    std::ifstream in(QN_SOURCE_DIR "/content/game.manifest");
    std::string line, out;
    while (std::getline(in, line)) {
        const std::string word = line.substr(0, line.find(' '));
        if (word == "texturegroup" || word == "sprite" || word == "object" || word == "physics") out += line + "\n";
    }
    return out;
}

inline std::string TownManifest() {
    std::string m =
        "game rigtown\n"
        "window 960 540\n"
        "speed 60\n";
    const char* files[] = {"scrMiscUtils", "scrSpriteStacking", "scrCar", "scrFence", "scrHome", "scrRestaurant",
                           "scrLevelGenerator", "rigTownStandIns"};
    const char* scripts[] = {"RoundToNumber", "destroy_instance", "Vec", "SoundPlay", "DrawSpriteStacked",
                             "DrawSelfStacked", "CarControl",
                             "anon_CarControl_qnl_GlobalScript_scrCar_18517_CarControl_qnl_GlobalScript_scrCar",
                             "CarCreate", "CreateFence", "GenerateFenceArea", "GenerateHome", "GenerateRestaurant",
                             "GenerateLevelIntoRoom", "rigTownTrailCreate"};
    for (const char* file : files) m += std::string("code qnl_GlobalScript_") + file + "\n";
    for (const char* script : scripts) {
        const std::string s = script;
        m += "code qnl_Script_" + s + "\nscript qnl_Script_" + s + " qnl_Script_" + s +
             (s == "Vec" || s == "CarControl" ? " constructor\n" : "\n");
    }
    for (const char* file : files) m += std::string("global qnl_GlobalScript_") + file + "\n";
    m += GameAssetLines();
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
        "objCarPlayer create 0 qnl_Object_objCarPlayer_Create_0",
        "objCarPlayer step 0 qnl_Object_objCarPlayer_Step_0",
        "objCarPlayer step 2 qnl_Object_objCarPlayer_Step_2",
        "objPlayer create 0 qnl_Object_objPlayer_Create_0",
        "objPlayer step 0 qnl_Object_objPlayer_Step_0",
        "objCamera create 0 qnl_Object_objCamera_Create_0",
        "objCamera step 0 qnl_Object_objCamera_Step_0",
        "objCamera step 2 qnl_Object_objCamera_Step_2",
        "objPackage create 0 qnl_Object_rigTownPackage_Create_0",
        "objBurgerSign step 0 qnl_Object_objBurgerSign_Step_0",
        "objBurgerSign draw 0 qnl_Object_objBurgerSign_Draw_0",
        "objFenceArea create 0 qnl_Object_objFenceArea_Create_0",
        "objFenceArea cleanup 0 qnl_Object_objFenceArea_CleanUp_0",
        "objRock draw 0 qnl_Object_objRock_Draw_0",
        "objRestaurant create 0 qnl_Object_objRestaurant_Create_0",
        "objRestaurant draw 0 qnl_Object_objRestaurant_Draw_0",
        "objRestaurant cleanup 0 qnl_Object_objRestaurant_CleanUp_0",
        "objFence create 0 qnl_Object_objFence_Create_0",
        "objFence draw 0 qnl_Object_objFence_Draw_0",
        "objHome create 0 qnl_Object_objHome_Create_0",
        "objHome step 0 qnl_Object_objHome_Step_0",
        "objHome draw 72 qnl_Object_objHome_Draw_72",
        "objHome draw 0 qnl_Object_objHome_Draw_0",
        "objHome cleanup 0 qnl_Object_objHome_CleanUp_0",
        "objBigRock create 0 qnl_Object_objBigRock_Create_0",
        "objBigRock draw 0 qnl_Object_objBigRock_Draw_0",
    };
    for (const char* e : events) m += std::string("event ") + e + "\n";
    m += "collision objEntity objFence qnl_Object_objEntity_Collision_objFence\n";
    for (int i = 0; i < 9; ++i) m += "sound snd" + std::to_string(i) + " " + std::to_string(220 + 40 * i) + " 0.2\n";
    m += "curve curExhaust scale linear 2 0:0.5 1:1.2\n"
         "room rmGame 10240 10240 60\n"
         "world rmGame 0 0 0.1\n"
         "layer rmGame Instances 0\n"
         "layer rmGame Ground 100\n"
         "instance rmGame objCamera 0 0 layer=Instances\n"
         "instance rmGame objRun 0 0 layer=Instances\n"
         "instance rmGame objPlayer 0 0 layer=Instances\n";
    return m;
}

// The game, with what the manifest has no words for: the view. The art and the damage flash's
// sources are found where the build and the game's content keep them.
inline DataFileDesc TownGame() {
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(DataFile_ParseManifest(TownManifest() +
                                           "shader shDamageFlash game/damage_flash.vsh game/damage_flash.fsh\n",
                                       &d, &error, {QN_SOURCE_DIR "/content", QN_GAME_ART_DIR}))
        << error;
    GiveEveryRoomTheGameView(&d);
    return d;
}

// A rig over the town game with the run's fields set as a fresh day has them. Every error the
// runner reports counts against the test unless it expected it.
class TownRig : public rig::GameRig {
protected:
    bool Open(const rig::RigOptions& options = {}) {
        if (!Start(TownGame(), options)) return false;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", RUN_ID);
        ResetRun();
        m_reports = Error_ReportCount();
        return true;
    }
    void TearDown() override {
        if (Running()) {
            EXPECT_EQ(Error_ReportCount(), m_reports + m_expectedReports) << "last error: " << Error_LastText();
        }
        rig::GameRig::TearDown();
    }
    void ExpectReports(uint32_t n) { m_expectedReports += n; }

    // What the run holds when a day starts: no callbacks, the clock at 0 of 5400 steps.
    void ResetRun() {
        Set(RUN_ID, "spawnCallbacks", qn::NewArray(nullptr, nullptr));
        Set(RUN_ID, "timer", 0.0);
        Set(RUN_ID, "deliveryTime", 5400.0);
        Set(RUN_ID, "runScore", 0.0);
        Set(RUN_ID, "state", 2.0);
        Set(RUN_ID, "player", PLAYER_ID);
    }
    // A fresh room, as a new day gets: the town's instances go, the run, player and camera stay.
    void RestartRoom() {
        CallBuiltin("room_restart", qn::noone);
        Step();
        ResetRun();
    }
    rig::ScriptCall Generate(double level, double seed) {
        return CallGlobal("GenerateLevelIntoRoom", RUN_ID, level, seed);
    }

    // target.method(args...) as game code calls it.
    template <typename... A>
    rig::ScriptCall Method(double target, const char* method, const A&... a) {
        const qn::Value callee = Get(target, method);
        return Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(callee, nullptr, nullptr, result, a...);
        });
    }
    double Make(int32_t object, double x, double y, double depth = 0) {
        const rig::ScriptCall made = CallBuiltin("instance_create_depth", qn::noone, x, y, depth, double(object));
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    // Every instance of the object, in instance order.
    std::vector<double> All(int32_t object) {
        std::vector<double> ids;
        const int32_t n = int32_t(rig::Real(CallBuiltin("instance_number", qn::noone, double(object)).value));
        for (int32_t i = 0; i < n; ++i)
            ids.push_back(rig::Real(CallBuiltin("instance_find", qn::noone, double(object), double(i)).value));
        return ids;
    }
    double Real(const qn::In& target, const char* name) { return rig::Real(Get(target, name)); }

private:
    uint32_t m_reports = 0, m_expectedReports = 0;
};

}  // namespace delivery_town_fixture
