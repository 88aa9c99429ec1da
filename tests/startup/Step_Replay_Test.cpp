// Whole passes that step a writer-made game: a raw input recording played back into the game moves
// its car frame by frame, and an instrumented game shows each frame's phases, with a room change
// asked for in begin step ending that frame's step and skipping its draw.
#include <cstdio>
#include <cstdlib>

#include "runner/input/IO_Main.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace step_replay_test {

namespace {

constexpr int32_t VK_SPACE = int32_t(qn::vk_space), VK_LEFT = int32_t(qn::vk_left), VK_RIGHT = int32_t(qn::vk_right);

struct Seen {
    int32_t x;
    bool spacePressed, spaceReleased;
    bool operator==(const Seen&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << "{x " << s.x << ", pressed " << s.spacePressed << ", released " << s.spaceReleased << "}";
}
std::vector<Seen> g_seen;
std::vector<std::string> g_phases;
int32_t g_closeAfter = 0;  // frames before the car's end step closes the window
int32_t g_frames = 0;
int32_t g_drawn = 0;

QN_BUILTIN(keyboard_check);
QN_BUILTIN(keyboard_check_pressed);
QN_BUILTIN(keyboard_check_released);
QN_BUILTIN_VARIABLE(x);

bool Held(ZKObjectBase* self, int32_t key) {
    qn::Value result;
    return qn::Truth(qn::Call(builtin_keyboard_check, self, self, result, double(key)));
}

// Step: x += 4 * (keyboard_check(vk_right) - keyboard_check(vk_left))
QN_EVENT_FUNCTION(obj_replay_car_Step_0) {
    qn::Frame frame(__func__, self);
    const double move = 4.0 * (double(Held(self, VK_RIGHT)) - double(Held(self, VK_LEFT)));
    qn::SetBuiltIn(self, bvar_x, qn::Add(qn::BuiltIn(self, bvar_x), move));
}

// End step: notes x and the space bar's edges, and closes the window after the last frame.
QN_EVENT_FUNCTION(obj_replay_car_EndStep_0) {
    qn::Frame frame(__func__, self);
    qn::Value x = qn::BuiltIn(self, bvar_x), pressed, released;
    qn::Call(builtin_keyboard_check_pressed, self, self, pressed, double(VK_SPACE));
    qn::Call(builtin_keyboard_check_released, self, self, released, double(VK_SPACE));
    g_seen.push_back({int32_t(x.Ptr()->val), qn::Truth(pressed), qn::Truth(released)});
    if (++g_frames == g_closeAfter) Window_Inject(window::Event{window::EventKind::Close});
}

#define PHASE_EVENT(name, text)                              \
    QN_EVENT_FUNCTION(obj_phases_##name) {                   \
        qn::Frame frame(__func__, self);                     \
        g_phases.push_back(text);                            \
    }

PHASE_EVENT(Alarm_0, "alarm")
PHASE_EVENT(Step_0, "step")
PHASE_EVENT(Other_7, "animation end")

// Begin step asks for the room again in the second frame; end step closes after the fourth.
QN_EVENT_FUNCTION(obj_phases_BeginStep) {
    qn::Frame frame(__func__, self);
    g_phases.push_back("begin step");
    static bool asked = false;
    if (g_frames == 1 && !asked) {
        asked = true;
        Room_Goto(0);
    }
}
QN_EVENT_FUNCTION(obj_phases_EndStep) {
    qn::Frame frame(__func__, self);
    g_phases.push_back("end step");
    Instance_FromObject(self)->alarm[0] = 1;
}

DataFileDesc Game(const std::vector<DataFileObject>& objects, const std::string& object, float x) {
    DataFileDesc d;
    d.gameName = "step_replay";
    d.gameSpeed = 60;
    d.functions = {"keyboard_check", "keyboard_check_pressed", "keyboard_check_released"};
    d.objects = objects;
    d.rooms.push_back(RoomWithOne("rm_road", object, int32_t(x), 100));
    return d;
}

class StepPass : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_seen.clear();
        g_phases.clear();
        g_frames = 0;
        g_drawn = 0;
    }
    void TearDown() override {
        PassFixture::TearDown();
    }
};

}  // namespace

TEST_F(StepPass, ARecordedDriveMovesTheCarFrameByFrame) {
    const std::string recording = Recording({
        [](IOFrameInput&) {},
        [](IOFrameInput& f) { f.keyDown[VK_RIGHT] = f.keyPressed[VK_RIGHT] = 1; },
        [](IOFrameInput& f) { f.keyDown[VK_RIGHT] = 1; },
        [](IOFrameInput& f) {
            f.keyReleased[VK_RIGHT] = 1;
            f.keyDown[VK_LEFT] = f.keyPressed[VK_LEFT] = 1;
        },
        // Left still held; the space bar went down and up between the two frames.
        [](IOFrameInput& f) {
            f.keyDown[VK_LEFT] = 1;
            f.keyPressed[VK_SPACE] = f.keyReleased[VK_SPACE] = 1;
        },
    });
    DataFileObject car{"obj_replay_car"};
    car.events = {{3, 0, "qnl_Object_obj_replay_car_Step_0"}, {3, 2, "qnl_Object_obj_replay_car_EndStep_0"}};
    g_closeAfter = 6;
    // A bound, should the car stop stepping: the window closes after ten drawn frames anyway.
    Run_FrameHooks().draw = [] {
        if (++g_drawn == 10) Window_Inject(window::Event{window::EventKind::Close});
    };
    ASSERT_EQ(Run("-game " + Write(Game({car}, "obj_replay_car", 100)) + " -playback " + recording), CLOSED_WINDOW) << output;
    const std::vector<Seen> expected{
        {100, false, false}, {104, false, false}, {108, false, false},
        {104, false, false}, {100, true, true},
        {96, false, false},  // the file has ended: left stays held as last read, the edges clear
    };
    EXPECT_EQ(g_seen, expected) << output;
}

TEST_F(StepPass, ARoomChangeInBeginStepEndsThatFramesStepAndSkipsItsDraw) {
    DataFileObject probe{"obj_phases"};
    probe.events = {{3, 1, "qnl_Object_obj_phases_BeginStep"}, {2, 0, "qnl_Object_obj_phases_Alarm_0"},
                    {3, 0, "qnl_Object_obj_phases_Step_0"},    {7, 7, "qnl_Object_obj_phases_Other_7"},
                    {3, 2, "qnl_Object_obj_phases_EndStep"}};
    Run_FrameHooks().draw = [] {
        g_phases.push_back("draw");
        if (++g_frames == 3) Window_Inject(window::Event{window::EventKind::Close});
    };
    ASSERT_EQ(Run("-game " + Write(Game({probe}, "obj_phases", 10))), CLOSED_WINDOW) << output;
    // Without a sprite every step wraps the animation.
    const std::vector<std::string> expected{
        "animation end", "begin step", "step", "end step", "draw",
        // The room is asked for in begin step: nothing after it runs, not even the draw.
        "animation end", "begin step",
        // The room started again with a new instance: its alarm, set in its first end step,
        // rings in the frame after.
        "animation end", "begin step", "step", "end step", "draw",
        "animation end", "begin step", "alarm", "step", "end step", "draw"};
    EXPECT_EQ(g_phases, expected) << output;
}

#undef PHASE_EVENT

}  // namespace step_replay_test
