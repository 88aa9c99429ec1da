// A fixed run as an author's ctest makes it: the runner as a process (Runner_Child.h) on a small
// physics game driven by an input script, ending with its exit code and its show_debug_message
// lines on standard output. Two runs end the same, and so do a recording of the run and its
// playback.
//
// The game: four balls fall onto a floor and each other in a physics world; while the right arrow is held each
// ball is pushed right, and the space bar kicks every ball up. Every 40 frames, and at the game's
// end, each ball says where it is and how fast it moves.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Runner_Child.h"
#include "tests/support/Game_Desc.h"
#include "tools/datafile/DataFile_Writer.h"

namespace run_frames_process_test {

namespace {

QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(physics_apply_force);
QN_BUILTIN(physics_apply_impulse);
QN_BUILTIN(show_debug_message);
QN_BUILTIN_VARIABLE(x);
QN_BUILTIN_VARIABLE(y);
QN_BUILTIN_VARIABLE(id);
QN_BUILTIN_VARIABLE(phy_linear_velocity_x);
QN_BUILTIN_VARIABLE(phy_linear_velocity_y);

int32_t g_frame = 0;

double Real(ZKObjectBase* self, const qn::BuiltInVariableLink& variable) { return RValue_ToReal(qn::BuiltIn(self, variable).Ptr()); }

// show_debug_message("ball " + string(id) + ...), at full precision so that any difference shows.
void SayWhere(ZKObjectBase* self, ZKObjectBase* other, const char* when) {
    char line[256];
    std::snprintf(line, sizeof line, "ball %d %s: x %.17g y %.17g vx %.17g vy %.17g", int(Real(self, bvar_id)), when,
                  Real(self, bvar_x), Real(self, bvar_y), Real(self, bvar_phy_linear_velocity_x),
                  Real(self, bvar_phy_linear_velocity_y));
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, qn::Value::String(line));
}

// Begin step of the clock object: counts the frames.
QN_EVENT_FUNCTION(obj_ptest_clock_BeginStep) {
    qn::Frame frame(__func__, self);
    ++g_frame;
}

// if (keyboard_check(vk_right)) physics_apply_force(x, y, 40, 0);
// if (keyboard_check_pressed(vk_space)) physics_apply_impulse(x, y, 0, -20);
// if (frame mod 40 == 0) say where
QN_EVENT_FUNCTION(obj_ptest_ball_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value r;
    const double x = Real(self, bvar_x), y = Real(self, bvar_y);
    if (qn::Truth(qn::Call(builtin_keyboard_check, self, other, r, qn::vk_right)))
        qn::Call(builtin_physics_apply_force, self, other, r, x, y, 40.0, 0.0);
    if (qn::Truth(qn::Call(builtin_keyboard_check_pressed, self, other, r, qn::vk_space)))
        qn::Call(builtin_physics_apply_impulse, self, other, r, x, y, 0.0, -20.0);
    if (g_frame % 40 == 0) SayWhere(self, other, ("frame " + std::to_string(g_frame)).c_str());
}

// Collisions with the floor and the other balls: physics bodies collide only where an event asks
// them to. Each collision event is counted, and the count is said at the game's end.
int32_t g_hits = 0;
QN_EVENT_FUNCTION(obj_ptest_ball_Collision) {
    qn::Frame frame(__func__, self);
    ++g_hits;
}

// Game end: where each ball came to.
QN_EVENT_FUNCTION(obj_ptest_ball_GameEnd) {
    qn::Frame frame(__func__, self);
    SayWhere(self, other, ("at the end, after " + std::to_string(g_hits) + " collision events").c_str());
}

DataFilePhysics Body(float density) {
    DataFilePhysics p;
    p.density = density;
    p.restitution = 0.4f;
    return p;
}

DataFileDesc PhysicsGame() {
    DataFileDesc d;
    d.gameName = "frames_physics";
    d.gameSpeed = 60;
    DataFileObject clock = ObjectWithEvents("obj_ptest_clock", {{3, 1, "qnl_Object_obj_ptest_clock_BeginStep"}});
    DataFileObject ball = ObjectWithEvents(
        "obj_ptest_ball", {{3, 0, "qnl_Object_obj_ptest_ball_Step_0"},
                           {7, 3, "qnl_Object_obj_ptest_ball_GameEnd"},
                           {4, 0, "qnl_Object_obj_ptest_ball_Collision", "obj_ptest_floor"},
                           {4, 0, "qnl_Object_obj_ptest_ball_Collision", "obj_ptest_ball"}});
    ball.physics = true;
    ball.physicsSettings = Body(1);
    ball.physicsSettings.shape = 0;
    ball.physicsSettings.points = {{0, 0}, {8, 0}};  // a circle of radius 8 around the origin
    DataFileObject floor{"obj_ptest_floor"};
    floor.physics = true;
    floor.physicsSettings = Body(0);
    floor.physicsSettings.points = {{0, 0}, {640, 0}, {640, 16}, {0, 16}};
    // A physics body takes its place from its sprite's; the sprite has no image, and nothing draws it.
    DataFileSprite sprite;
    sprite.name = "spr_ptest";
    sprite.width = sprite.height = 16;
    sprite.collisionKind = 0;
    sprite.bboxRight = sprite.bboxBottom = 15;
    sprite.frames = {-1};
    d.sprites = {sprite};
    for (DataFileObject* o : {&ball, &floor}) o->sprite = 0, o->visible = false;
    d.objects = {clock, ball, floor};
    DataFileRoom room = PhysicsRoom("rm_ptest", true);
    // Two pairs of balls, one above the other, that meet on their way down and on the floor.
    room.instances = {Placed("obj_ptest_clock", 0, 0), Placed("obj_ptest_floor", 0, 240),
                      Placed("obj_ptest_ball", 200, 100), Placed("obj_ptest_ball", 205, 150),
                      Placed("obj_ptest_ball", 320, 120), Placed("obj_ptest_ball", 330, 200)};
    d.rooms = {room};
    return d;
}

// Hold right for a second, kick twice, let go.
constexpr const char* SCRIPT =
    "frame 30 press vk_right\n"
    "frame 60 press vk_space\n"
    "frame 61 release vk_space\n"
    "frame 90 release vk_right\n"
    "frame 120 press vk_space\n"
    "frame 120 release vk_space\n";

class FixedRunProcess : public ::testing::Test {
protected:
    void SetUp() override {
        home = folder.Path() + "/home";
        ::mkdir(home.c_str(), 0700);
        game = folder.Path() + "/physics.win";
        std::string error;
        ASSERT_TRUE(DataFile_WriteFile(PhysicsGame(), game, &error)) << error;
        script = folder.Path() + "/push.txt";
        std::FILE* f = std::fopen(script.c_str(), "wb");
        std::fputs(SCRIPT, f);
        std::fclose(f);
    }

    struct Ending {
        int status;
        std::vector<std::string> said;  // the balls' lines
        std::string output;
    };
    Ending Play(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-game", game, "-noaudio"});
        RunnerChild child("", arguments, home);
        Ending e{-1, {}, {}};
        EXPECT_TRUE(child.WaitForEnd()) << child.Output();
        e.status = child.Status();
        e.output = child.Output();
        for (size_t at = 0, end; at < e.output.size(); at = end + 1) {
            end = e.output.find('\n', at);
            if (end == std::string::npos) end = e.output.size();
            if (e.output.compare(at, 5, "ball ") == 0) e.said.push_back(e.output.substr(at, end - at));
        }
        return e;
    }

    TempFolder folder;
    std::string home, game, script;
};

bool ExitedWithZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace

TEST_F(FixedRunProcess, TwoRunsOfAPhysicsGameWithInputEndTheSameAndSoDoesItsRecordingPlayedBack) {
    const Ending first = Play({"-frames", "180", "-input", script});
    ASSERT_TRUE(ExitedWithZero(first.status)) << first.output;
    EXPECT_NE(first.output.find("###game_end###0\n"), std::string::npos) << first.output;
    // Four balls at frames 40, 80, 120 and 160, and at the game's end.
    ASSERT_EQ(first.said.size(), 4u * 5u) << first.output;
    EXPECT_NE(first.said[0], first.said[4 * 4]) << "the balls moved";

    const Ending second = Play({"-frames", "180", "-input", script});
    EXPECT_TRUE(ExitedWithZero(second.status)) << second.output;
    EXPECT_EQ(second.said, first.said);

    const std::string recording = folder.Path() + "/push.rec";
    const Ending recorded = Play({"-frames", "180", "-input", script, "-record", recording});
    EXPECT_TRUE(ExitedWithZero(recorded.status)) << recorded.output;
    EXPECT_EQ(recorded.said, first.said);
    EXPECT_LT(std::filesystem::file_size(recording), 180u * 8u) << "a few bytes a frame";

    const Ending played = Play({"-frames", "180", "-playback", recording});
    EXPECT_TRUE(ExitedWithZero(played.status)) << played.output;
    EXPECT_EQ(played.said, first.said);
}

}  // namespace run_frames_process_test
