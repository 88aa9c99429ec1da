// A small game for the rig's tests of the cars, the enemies, the chained entities, the player and
// the effects: the game's own objects stand where the game has them (the packages, trails, dust,
// explosions, wrecks, enemy drivers and cars, the scissors hitbox), the rest are fillers. Only the
// run is a stand-in: objRun (6) holds `state` and `player`, which the tests set.
//   sprites: 0 the car stack (32 x 16, origin (16, 8), 6 frames), 1 the package (16 x 12, origin
//            (8, 6)), 2 the hitbox (35 x 35, centred), 25 the rope (16 x 3, origin (0, 1)), 27 the
//            scissors arrow (4 frames); the others 4 x 4 fillers up to 37; every frame plain white;
//   sounds 0-8; curves 0-3 as the game's (each dust curve's four channels linear, the trail blend
//   0 to 1); room 0 a town with a physics world and view 0, holding the camera, the run and the
//   player (ids 100001-100003).
#pragma once

#include <string>
#include <vector>

#include "content/Game_Assets.h"
#include "tests/game/Game_Views_TestSupport.h"
#include "tests/rig/Game_Rig.h"

namespace delivery_car_fixture {

constexpr int32_t OBJECT_COUNT = 45;  // a test's own objects start here
constexpr double CAMERA_ID = 100001, RUN_ID = 100002, PLAYER_ID = 100003;
constexpr int32_t CAR_FRAMES = 6, ARROW_FRAMES = 4;

inline std::string CarManifest() {
    std::string m =
        "game rigcars\n"
        "window 960 540\n"
        "speed 60\n";
    const char* files[] = {"scrMiscUtils", "scrSpriteStacking", "scrCar", "scrTrail"};
    // Constructors and scripts with statics need their rows.
    const char* scripts[] = {"destroy_instance", "destroy_list", "Vec", "LineRectangleIntersection",
                             "LineLineIntersection", "DrawTextOutlined", "AnimCurveEvaluate", "SoundPlay",
                             "DrawSpriteStacked", "DrawSelfStacked", "CarControl",
                             "anon_CarControl_qnl_GlobalScript_scrCar_18517_CarControl_qnl_GlobalScript_scrCar",
                             "CarCreate", "TrailPoint", "TrailCreate"};
    for (const char* file : files) m += std::string("code qnl_GlobalScript_") + file + "\n";
    for (const char* script : scripts) {
        const std::string name = script;
        const bool constructor = name == "Vec" || name == "CarControl" || name == "TrailPoint";
        m += "code qnl_Script_" + name + "\nscript qnl_Script_" + name + " qnl_Script_" + name +
             (constructor ? " constructor\n" : "\n");
    }
    for (const char* file : files) m += std::string("global qnl_GlobalScript_") + file + "\n";
    m += "sprite sprCar 32 16 origin=16,8\n"
         "sprite sprPackage 16 12 origin=8,6\n"
         "sprite sprHitbox 35 35 origin=17,17\n";
    for (int i = 3; i < 25; ++i) m += "sprite sprFill" + std::to_string(i) + " 4 4\n";
    m += "sprite sprRope 16 3 origin=0,1\n";
    for (int i = 26; i < 38; ++i) m += "sprite sprFill" + std::to_string(i) + " 4 4\n";
    const char* objects[OBJECT_COUNT] = {};
    objects[asset::objCarPlayer] = "objCarPlayer parent=objCarParent sprite=sprCar";
    objects[asset::objPackage] = "objPackage parent=objEntity sprite=sprPackage";
    objects[asset::objRun] = "objRun persistent";
    objects[asset::objEnemyScissors] = "objEnemyScissors parent=objEnemyParent invisible";
    objects[asset::objRock] = "objRock sprite=sprHitbox";
    objects[asset::objExplosion] = "objExplosion sprite=sprFill24";
    objects[asset::objCarParent] = "objCarParent parent=objEntity sprite=sprCar";
    objects[asset::objEnemyLight] = "objEnemyLight parent=objEnemyParent";
    objects[asset::objEnemyParent] = "objEnemyParent";
    objects[asset::objCarEnemyParent] = "objCarEnemyParent parent=objCarParent";
    objects[asset::objCarCorpseParent] = "objCarCorpseParent";
    objects[asset::objCarCorpseLight] = "objCarCorpseLight parent=objCarCorpseParent sprite=sprCar";
    objects[asset::objEntity] = "objEntity";
    objects[asset::objTrail] = "objTrail sprite=sprFill9";
    objects[asset::objDustCloud] = "objDustCloud sprite=sprFill23";
    objects[asset::objPlayer] = "objPlayer persistent";
    objects[asset::objCarCorpseHeavy] = "objCarCorpseHeavy parent=objCarCorpseParent sprite=sprCar";
    objects[asset::objCamera] = "objCamera persistent";
    objects[asset::objEnemyHeavy] = "objEnemyHeavy parent=objEnemyParent";
    objects[asset::objFence] = "objFence";
    objects[asset::objCarEnemyLight] = "objCarEnemyLight parent=objCarEnemyParent sprite=sprCar";
    objects[asset::objCarEnemyHeavy] = "objCarEnemyHeavy parent=objCarEnemyParent sprite=sprCar";
    objects[asset::objCarEnemyScissors] = "objCarEnemyScissors parent=objCarEnemyParent sprite=sprCar";
    objects[asset::objScissorHitbox] = "objScissorHitbox sprite=sprHitbox";
    objects[asset::objBigRock] = "objBigRock sprite=sprHitbox";
    for (int i = 0; i < OBJECT_COUNT; ++i)
        m += std::string("object ") + (objects[i] != nullptr ? objects[i] : "objFill" + std::to_string(i)) + "\n";
    m += "physics objCarPlayer box 0,0 32,0 32,16 0,16 density=0.5 lineardamping=1 angulardamping=3\n"
         "physics objCarParent box 0,0 32,0 32,16 0,16 density=0.5 lineardamping=1 angulardamping=3\n"
         "physics objPackage box 0,0 16,0 16,12 0,12 density=0.5 lineardamping=2 angulardamping=3\n";
    for (const char* car : {"objCarEnemyLight", "objCarEnemyHeavy", "objCarEnemyScissors", "objCarCorpseLight",
                            "objCarCorpseHeavy"})
        m += std::string("physics ") + car + " box -16,-8 16,-8 16,8 -16,8 density=1 lineardamping=1 angulardamping=4\n";
    m += "physics objRock circle 0,0 13,0 density=0\n"
         "physics objBigRock circle 0,0 26,0 density=0\n";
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
        "objPackage create 0 qnl_Object_objPackage_Create_0",
        "objPackage step 0 qnl_Object_objPackage_Step_0",
        "objPackage draw 0 qnl_Object_objPackage_Draw_0",
        "objTrail create 0 qnl_Object_objTrail_Create_0",
        "objTrail step 2 qnl_Object_objTrail_Step_2",
        "objTrail draw 0 qnl_Object_objTrail_Draw_0",
        "objTrail cleanup 0 qnl_Object_objTrail_CleanUp_0",
        "objDustCloud create 0 qnl_Object_objDustCloud_Create_0",
        "objDustCloud step 2 qnl_Object_objDustCloud_Step_2",
        "objDustCloud draw 0 qnl_Object_objDustCloud_Draw_0",
        "objExplosion create 0 qnl_Object_objExplosion_Create_0",
        "objExplosion step 0 qnl_Object_objExplosion_Step_0",
        "objExplosion draw 0 qnl_Object_objExplosion_Draw_0",
        "objCarCorpseParent create 0 qnl_Object_objCarCorpseParent_Create_0",
        "objCarCorpseParent draw 0 qnl_Object_objCarCorpseParent_Draw_0",
        "objCarCorpseLight create 0 qnl_Object_objCarCorpseLight_Create_0",
        "objCarCorpseLight draw 0 qnl_Object_objCarCorpseLight_Draw_0",
        "objCarCorpseHeavy create 0 qnl_Object_objCarCorpseHeavy_Create_0",
        "objCarCorpseHeavy draw 0 qnl_Object_objCarCorpseHeavy_Draw_0",
        "objEnemyParent create 0 qnl_Object_objEnemyParent_Create_0",
        "objEnemyParent step 0 qnl_Object_objEnemyParent_Step_0",
        "objEnemyLight create 0 qnl_Object_objEnemyLight_Create_0",
        "objEnemyLight step 1 qnl_Object_objEnemyLight_Step_1",
        "objEnemyHeavy create 0 qnl_Object_objEnemyHeavy_Create_0",
        "objEnemyHeavy step 1 qnl_Object_objEnemyHeavy_Step_1",
        "objEnemyScissors create 0 qnl_Object_objEnemyScissors_Create_0",
        "objEnemyScissors step 1 qnl_Object_objEnemyScissors_Step_1",
        "objCarEnemyParent create 0 qnl_Object_objCarEnemyParent_Create_0",
        "objCarEnemyParent step 0 qnl_Object_objCarEnemyParent_Step_0",
        "objCarEnemyLight create 0 qnl_Object_objCarEnemyLight_Create_0",
        "objCarEnemyLight step 2 qnl_Object_objCarEnemyLight_Step_2",
        "objCarEnemyHeavy create 0 qnl_Object_objCarEnemyHeavy_Create_0",
        "objCarEnemyHeavy step 2 qnl_Object_objCarEnemyHeavy_Step_2",
        "objCarEnemyScissors create 0 qnl_Object_objCarEnemyScissors_Create_0",
        "objCarEnemyScissors step 0 qnl_Object_objCarEnemyScissors_Step_0",
        "objCarEnemyScissors step 2 qnl_Object_objCarEnemyScissors_Step_2",
        "objCarEnemyScissors draw 73 qnl_Object_objCarEnemyScissors_Draw_73",
        "objCarEnemyScissors cleanup 0 qnl_Object_objCarEnemyScissors_CleanUp_0",
        "objScissorHitbox create 0 qnl_Object_objScissorHitbox_Create_0",
        "objScissorHitbox step 2 qnl_Object_objScissorHitbox_Step_2",
    };
    for (const char* e : events) m += std::string("event ") + e + "\n";
    m += "collision objEntity objFence qnl_Object_objEntity_Collision_objFence\n";
    for (const char* obstacle : {"objPackage", "objFence", "objRock", "objBigRock"})
        m += std::string("collision objCarEnemyParent ") + obstacle + " qnl_Object_objCarEnemyParent_Collision_" +
             obstacle + "\n";
    for (int i = 0; i < 9; ++i) m += "sound snd" + std::to_string(i) + " " + std::to_string(220 + 40 * i) + " 0.2\n";
    // The dust curves: scale, alpha, turn and colour, each a straight line.
    for (const char* curve : {"curExhaust", "curSmoke"})
        m += std::string("curve ") + curve + " scale linear 2 0:0.5 1:1.5\ncurve " + curve +
             " alpha linear 2 0:1 1:0\ncurve " + curve + " rotationSpeed linear 2 0:2 1:0\ncurve " + curve +
             " color linear 2 0:0 1:1\n";
    m += "curve curTrailBlend blend linear 2 0:0 1:1\n"
         "curve curDust scale linear 2 0:0.4 1:1\n"
         "curve curDust alpha linear 2 0:0.7 1:0\n"
         "curve curDust rotationSpeed linear 2 0:1 1:0\n"
         "curve curDust color linear 2 0:0 1:1\n"
         "room rmTown 2000 2000 60\n"
         "world rmTown 0 0 0.1\n"
         "layer rmTown Instances 0\n"
         "layer rmTown Ground 100\n"
         "instance rmTown objCamera 0 0 layer=Instances\n"
         "instance rmTown objRun 0 0 layer=Instances\n"
         "instance rmTown objPlayer 0 0 layer=Instances\n";
    return m;
}

// The game, with the parts the manifest has no words for: the sprites' images and the view. `extra` adds lines (objects from OBJECT_COUNT on).
inline DataFileDesc CarGame(const std::string& extra = "") {
    DataFileDesc d;
    std::string error;
    // The game's own damage flash shader, read from its sources as the game's data file does.
    EXPECT_TRUE(DataFile_ParseManifest(CarManifest() + extra +
                                           "shader shDamageFlash game/damage_flash.vsh game/damage_flash.fsh\n",
                                       &d, &error))
        << error;
    EXPECT_TRUE(DataFile_LoadShaderFiles(&d, QN_SOURCE_DIR "/content", &error)) << error;
    // Every frame a plain white image of the sprite's size, placed on pages as the game's art is.
    for (size_t i = 0; i < d.sprites.size(); ++i) {
        const int32_t frames = i == 0 ? CAR_FRAMES : i == size_t(asset::sprScissorsArrow) ? ARROW_FRAMES : 1;
        const DataFileSprite& sprite = d.sprites[i];
        for (int32_t f = 0; f < frames; ++f) {
            DataFileArt art;
            art.width = sprite.width;
            art.height = sprite.height;
            art.pixels.assign(size_t(sprite.width) * size_t(sprite.height), 0xFFFFFFFFu);
            art.sprite = int32_t(i);
            art.frame = f;
            d.art.push_back(std::move(art));
        }
    }
    EXPECT_TRUE(DataFile_PlaceArt(&d, &error)) << error;
    GiveEveryRoomTheGameView(&d);
    return d;
}

// The rig over this game, the run set to a day before the first package, with what the tests of
// the cars, enemies, packages and effects share. A test fails on any error the game reported.
class CarRig : public rig::GameRig {
protected:
    // The built-ins whose calls are logged, by name prefix.
    virtual std::vector<std::string> Logged() const {
        return {"physics_apply_", "audio_play_sound", "audio_sound_", "draw_sprite_ext", "shader_"};
    }
    void SetUp() override {
        rig::GameRig::SetUp();
        rig::RigOptions options;
        options.logged = Logged();
        ASSERT_TRUE(Start(CarGame(), options)) << output;
        SetGlobal("Cam", CAMERA_ID);
        SetGlobal("Run", RUN_ID);
        Set(RUN_ID, "state", 1.0);
        Set(RUN_ID, "player", PLAYER_ID);
        ClearCalls();
    }
    void TearDown() override {
        End();
        EXPECT_EQ(output.find("ERROR"), std::string::npos) << output;
        rig::GameRig::TearDown();
    }

    double Make(int32_t object, double x, double y, double depth = 0) {
        const rig::ScriptCall made = CallBuiltin("instance_create_depth", qn::noone, x, y, depth, double(object));
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    double MakeCar(int32_t object, double x, double y) {
        const rig::ScriptCall made = CallGlobal("CarCreate", qn::noone, x, y, double(object));
        EXPECT_EQ(made.error, "");
        return rig::Real(made.value);
    }
    bool Exists(double instance) { return qn::Truth(CallBuiltin("instance_exists", qn::noone, instance).value); }
    double Count(int32_t object) { return rig::Real(CallBuiltin("instance_number", qn::noone, double(object)).value); }
    // target.method(args...) as game code calls it.
    template <typename... A>
    rig::ScriptCall Method(double target, const char* method, const A&... a) {
        const qn::Value callee = Get(target, method);
        return Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", nullptr);
            qn::CallMethod(callee, nullptr, nullptr, result, a...);
        });
    }
    void SetControl(double car, const qn::VariableLink& member, const qn::In& value) {
        qn::SetMember(Get(car, "ctrl"), member, value);
    }
    double Control(double car, const qn::VariableLink& member) {
        return rig::Real(qn::Member(Get(car, "ctrl"), member));
    }
    // The logged calls of a built-in in one frame.
    std::vector<rig::LoggedCall> CallsIn(const std::string& name, int64_t frame) const {
        std::vector<rig::LoggedCall> out;
        for (const rig::LoggedCall& c : CallsOf(name))
            if (c.frame == frame) out.push_back(c);
        return out;
    }
    std::vector<int64_t> FramesPlaying(double sound) const {
        std::vector<int64_t> frames;
        for (const rig::LoggedCall& c : CallsOf("audio_play_sound"))
            if (c.Arg(0) == sound) frames.push_back(c.frame);
        return frames;
    }
};

}  // namespace delivery_car_fixture
