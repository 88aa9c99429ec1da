// The rig that runs game code frame by frame in tests: a writer-made game is started as the runner
// starts it, then stepped one frame at a time under the test's control, with everything the game
// would take from the outside world made fixed:
//   - the clock: current_time (and every other reading of the runner's clock) is a fake that moves
//     only by frameMicroseconds per frame and by SetTimeMilliseconds; frames never wait (unpaced);
//   - the generator starts each game as a fresh runner's does, and randomize seeds it with a pinned
//     seed instead of the time;
//   - keys go in through the window layer's own entry points and are latched by the next frame;
//     pads are devices of the rig's own, with states the test sets;
//   - calls of chosen built-ins (every "draw_" one unless told) are logged with their arguments and
//     results, then run as usual, so a test reads what a frame drew in the order it drew it;
//   - url_open reaches an opener that only records the address.
// Globals and instance variables are read and written through the script kit, as game code does.
// An error the game shows (outside a try block) fails the test unless the test announced it with
// ExpectError("a piece of its text"); errors of CallGlobal and CallBuiltin come back as text. A
// draw the device refused ("Draw failed due to invalid input layout" printed) fails it too.
//
// The runner is driven only through what it publishes for this: the timing back end, the device
// factory, the pad devices, the desktop opener, the start-up service table and the built-in
// table's handler replacement. One rig runs at a time, on the main thread.
//
//   class Camera : public rig::GameRig {};
//   TEST_F(Camera, Eases) {
//       ASSERT_TRUE(Start(MyFixtureGame())) << output;
//       Step();
//       EXPECT_EQ(Real(Get(FirstOf(OBJ_CAMERA), "x")), 125);
//   }
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gamepad/Pad_Devices.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/startup/Startup_TestSupport.h"

namespace rig {

// One argument or result of a logged call: a number (reals, integers, booleans), a text, or
// another kind, kept by its kind only (the log outlives the values it saw).
struct LoggedValue {
    uint32_t kind = VALUE_UNDEFINED;
    double number = 0;
    std::string text;
};

struct LoggedCall {
    std::string name;
    std::vector<LoggedValue> args;
    LoggedValue result;
    int64_t frame = 0;  // the frame it was made in; 0 before the first frame (room 0's creation)

    double Arg(size_t i) const { return i < args.size() ? args[i].number : 0; }
    const std::string& Text(size_t i) const;
};

struct RigOptions {
    uint32_t seed = 20261218;               // what randomize seeds the generator with
    int64_t startMilliseconds = 1000;       // current_time at start-up
    int64_t frameMicroseconds = 16667;      // how far the clock moves per frame
    std::vector<std::string> logged = {"draw_"};  // built-ins whose calls are logged, by name prefix
    // False for benchmarks: the recording device only counts what is drawn and cleared, as a GPU
    // would take it off the game thread; tests that read the device back keep it.
    bool keepDraws = true;
    std::string arguments;  // more of the command line, after the game file
};

// A global function called from the test: its result, or the message of the error it reported.
struct ScriptCall {
    qn::Value value;
    std::string error;  // empty when it ran without an error
};

double Real(const RValue& v);
std::string Text(const RValue& v);

class GameRig : public StartupFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the game into the test's folder and starts it as the runner does, as far as the first
    // room with its instances made. False when start-up failed (the output says why).
    bool Start(const DataFileDesc& game, const RigOptions& options = {});
    // Runs frames: input, step, draw and any room change; stops early when the game ends.
    void Step(int32_t frames = 1);
    // Game end and shut-down; the console output is in `output` afterwards. TearDown calls it.
    void End();
    bool Running() const { return m_running; }
    int64_t Frame() const { return m_frame; }

    // ---- the clock ----
    static void SetTimeMilliseconds(int64_t ms);
    static int64_t TimeMilliseconds();

    // ---- input, latched by the next frame ----
    void KeyDown(int32_t key);
    void KeyUp(int32_t key);
    // The mouse, in window coordinates (the GUI's while the window keeps the game's size); buttons
    // as mb_left (1) and kin name them, pressed and released where the pointer last moved.
    void MouseMove(int32_t x, int32_t y);
    void MouseDown(int32_t button);
    void MouseUp(int32_t button);
    void WheelUp();
    void WheelDown();
    // A controller on that user index (0-3) with this state; it stays until unplugged.
    void SetPad(int32_t user, const pads::ControllerState& state);
    void UnplugPad(int32_t user);

    // ---- the call log ----
    const std::vector<LoggedCall>& Calls() const;
    std::vector<LoggedCall> CallsOf(const std::string& name) const;
    void ClearCalls();

    // ---- variables ----
    static qn::Value Global(const char* name);
    static void SetGlobal(const char* name, const qn::In& value);
    // target: an instance id, an object index (its first instance) or an instance value.
    static qn::Value Get(const qn::In& target, const char* name);
    static void Set(const qn::In& target, const char* name, const qn::In& value);
    // The id of the first instance of the object; noone (-4) when there is none.
    static double FirstOf(int32_t objectIndex);

    // ---- calling game code ----
    // Calls the global function of that name (a script file's function) with self = the instance
    // `as` (noone: none), inside a try block, so an error it reports comes back as text.
    template <typename... A>
    ScriptCall CallGlobal(const char* name, double as, const A&... a);

    // A built-in by name, the same way (for what the test needs beside the game: room_goto,
    // ds_list_create ...).
    template <typename... A>
    ScriptCall CallBuiltin(const char* name, double as, const A&... a);

    // ---- url_open ----
    const std::vector<std::string>& OpenedUrls() const;

    // Runs call(result) inside a script try block: an error reported meanwhile comes back as text.
    template <typename F>
    ScriptCall Guarded(F&& call);

private:
    static ZKObjectBase* InstanceOrNull(double id);

    bool m_running = false;
    bool m_capturing = false;
    int32_t m_mouseX = 0, m_mouseY = 0;
    int64_t m_frame = 0;
};

template <typename F>
ScriptCall GameRig::Guarded(F&& call) {
    ScriptCall out;
    try {
        qn::TryGuard guard;
        call(out.value);
    } catch (const ScriptException& e) {
        out.error = e.Message();
    }
    return out;
}

template <typename... A>
ScriptCall GameRig::CallGlobal(const char* name, double as, const A&... a) {
    ZKObjectBase* self = InstanceOrNull(as);
    return Guarded([&](qn::Value& result) {
        qn::Frame frame("rig", self);
        qn::CallMethod(Global(name), self, self, result, a...);
    });
}

template <typename... A>
ScriptCall GameRig::CallBuiltin(const char* name, double as, const A&... a) {
    ZKObjectBase* self = InstanceOrNull(as);
    return Guarded([&](qn::Value& result) {
        qn::BuiltinLink link(name);
        qn::Frame frame("rig", self);
        qn::Call(link, self, self, result, a...);
    });
}

}  // namespace rig
