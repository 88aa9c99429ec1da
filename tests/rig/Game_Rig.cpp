#include "tests/rig/Game_Rig.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/desktop/Desktop_Open.h"
#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Recording.h"
#include "runner/audio/Audio_Main.h"
#include "runner/graphics/Display_Device.h"
#include "runner/input/Gamepad_Devices.h"
#include "runner/input/IO_Main.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/math/Random.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/Options.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Runner_Display.h"
#include "runner/startup/Startup_Floor.h"

namespace rig {

namespace {

// The line the device layer prints when a draw finds no vertex layout for the shader in use.
constexpr const char* DRAW_REFUSED = "Draw failed due to invalid input layout";

// ---- the clock: moves by the frame's time and when a test sets it, never by itself ----
// The game thread moves it; the audio device's thread reads it as it mixes.
std::atomic<int64_t> g_nowMicroseconds{0};
int64_t RigNow() { return g_nowMicroseconds.load(); }
void RigWait(int64_t us) { g_nowMicroseconds += us > 0 ? us : 0; }

// ---- what the wrapped built-ins read and write ----
struct RigState {
    RigOptions options;
    std::vector<BuiltinHandler> originals;  // by built-in row; null where the row is not wrapped
    std::vector<LoggedCall> calls;
    std::vector<std::string> urls;
    const int64_t* frame = nullptr;
    bool (*createWindow)(int32_t, int32_t, uint32_t) = nullptr;
};
RigState* g_state = nullptr;

LoggedValue Logged(const RValue& v) {
    LoggedValue out;
    out.kind = RValue_Kind(&v);
    switch (out.kind) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: out.number = RValue_ToReal(&v); break;
        case VALUE_STRING: out.text = Text(v); break;
        default: break;
    }
    return out;
}

BuiltinHandler Original(int32_t row) {
    if (g_state == nullptr || row < 0 || size_t(row) >= g_state->originals.size()) return nullptr;
    return g_state->originals[size_t(row)];
}

// Logs the call, then lets the built-in's own handler run it.
void LoggingHandler(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args) {
    const int32_t row = builtin_table::g_currentRow;
    BuiltinHandler original = Original(row);
    if (original == nullptr) return;
    LoggedCall call;
    call.name = Builtin_CurrentName();
    for (int32_t i = 0; i < argc; ++i) call.args.push_back(Logged(args[i]));
    call.frame = *g_state->frame;
    original(result, self, other, argc, args);
    call.result = Logged(*result);
    g_state->calls.push_back(std::move(call));
}

// randomize and randomise: the pinned seed instead of the clock's.
void PinnedRandomize(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    *result = RValue_MakeReal(Random_SetSeed(g_state->options.seed));
}

bool RecordUrl(const char* url, std::string*) {
    if (g_state != nullptr) g_state->urls.emplace_back(url);
    return true;
}

bool Logged(const std::string& name) {
    for (const std::string& prefix : g_state->options.logged)
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// Start-up asks for the window right after the header pass has registered every built-in and
// before any game code runs: the place to put the rig's handlers in.
bool WrapBuiltinsThenCreateWindow(int32_t width, int32_t height, uint32_t flags) {
    g_state->originals.assign(size_t(Function_Count()), nullptr);
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        BuiltinHandler handler = nullptr;
        Function_GetRow(row, &name, &handler, nullptr);
        if (name == nullptr || handler == nullptr) continue;
        const std::string text = name;
        if (text == "randomize" || text == "randomise") {
            g_state->originals[size_t(row)] = handler;
            Function_ReplaceHandler(name, PinnedRandomize);
        } else if (Logged(text)) {
            g_state->originals[size_t(row)] = handler;
            Function_ReplaceHandler(name, LoggingHandler);
        }
    }
    return g_state->createWindow(width, height, flags);
}

// ---- pads: controllers whose states the test sets ----
class RigPads : public pads::PadSystem {
public:
    uint64_t Update() override { return m_changes; }
    bool ControllerGetState(int32_t user, pads::ControllerState* state) override {
        if (!Valid(user) || !m_connected[user]) return false;
        *state = m_states[user];
        return true;
    }
    bool ControllerGetSubtype(int32_t user, int32_t* subtype) override {
        if (!Valid(user) || !m_connected[user]) return false;
        *subtype = pads::SUBTYPE_GAMEPAD;
        return true;
    }
    void ControllerSetState(int32_t, uint16_t, uint16_t) override {}
    std::vector<pads::JoystickInfo> EnumJoysticks() override { return {}; }
    bool ReadJoystick(int32_t, pads::JoystickState*) override { return false; }
    void ReleaseJoystick(int32_t) override {}
    bool ReadLegacyJoystick(int32_t, pads::LegacyJoystick*) override { return false; }

    void Set(int32_t user, const pads::ControllerState& state) {
        if (!Valid(user)) return;
        if (!m_connected[user]) ++m_changes;
        m_connected[user] = true;
        m_states[user] = state;
    }
    void Unplug(int32_t user) {
        if (!Valid(user) || !m_connected[user]) return;
        m_connected[user] = false;
        ++m_changes;
    }

private:
    static bool Valid(int32_t user) { return user >= 0 && user < pads::CONTROLLER_USERS; }
    pads::ControllerState m_states[pads::CONTROLLER_USERS];
    bool m_connected[pads::CONTROLLER_USERS] = {};
    uint64_t m_changes = 0;
};
RigPads* g_pads = nullptr;  // owned by the gamepad layer while a game runs

}  // namespace

const std::string& LoggedCall::Text(size_t i) const {
    static const std::string none;
    return i < args.size() ? args[i].text : none;
}

double Real(const RValue& v) { return RValue_ToReal(&v); }

std::string Text(const RValue& v) {
    if (RValue_Kind(&v) != VALUE_STRING || v.pRefString == nullptr || v.pRefString->text == nullptr) return "";
    return v.pRefString->text;
}

void GameRig::SetUp() {
    StartupFixture::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    g_state = new RigState;
    g_state->frame = &m_frame;
}

void GameRig::TearDown() {
    End();
    delete g_state;
    g_state = nullptr;
    unsetenv("SDL_VIDEODRIVER");
    StartupFixture::TearDown();
}

bool GameRig::Start(const DataFileDesc& game, const RigOptions& options) {
    End();  // a game still running ends first
    g_state->options = options;
    // The clock's origin is taken at start-up; from there on it reads as the fake's own value.
    g_nowMicroseconds = 0;
    Timing_SetBackend(TimingBackend{RigNow, RigWait});
    Runner_SetDeviceFactory([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); });
    auto pads = std::make_unique<RigPads>();
    g_pads = pads.get();
    Gamepad_UsePadSystem(std::move(pads));
    desktop::SetUrlOpener(RecordUrl);
    Run_ResetFrameHooks();
    // The generator as a fresh runner has it (seed 0's state), whatever the games before drew: a
    // game that never calls randomize draws the same numbers whichever tests ran first.
    Random_SetSeedReadOnly(false);
    Random_SetSeed(0);
    const std::string path = Write(game);

    // The pass as the runner's entry makes it, up to the main loop.
    testing::internal::CaptureStdout();
    m_capturing = true;
    m_running = true;
    m_frame = 0;
    StartupState& state = Startup_State();
    state = StartupState{};
    state.commandLine = "quennet -game " + CommandLine_Quote(path);
    if (!options.arguments.empty()) state.commandLine += " " + options.arguments;
    GameExitCode = 0;
    RoomTarget = ROOM_TARGET_NONE;
    RunnerOptions& o = Runner_Options();
    o.gameFile.clear();
    CommandLine_Parse(state.commandLine.c_str(), false);
    CommandLine_CheckFiles();
    GC_Enable(true);
    state.gameFile = o.gameFile;
    Run_ClearQuit();
    Globals_SetProgramDirectory(folder.Path().c_str());
    Runner_EarlyInit();
    g_nowMicroseconds = int64_t(options.startMilliseconds) * 1000;
    g_state->createWindow = Runner_Services().createWindow;
    Runner_Services().createWindow = WrapBuiltinsThenCreateWindow;
    Runner_Startup();
    if (state.exitNow || !state.gameStarted) {
        End();
        return false;
    }
    // Frames follow one another at once: the loop never waits for the next one to be due.
    Run_LoopTiming().timingWait = false;
    if (gpu::Device* device = Display_Gpu()) static_cast<gpu::RecordingDevice*>(device)->keepDraws = options.keepDraws;
    return true;
}

void GameRig::Step(int32_t frames) {
    for (int32_t i = 0; i < frames && m_running && !Run_QuitPosted(); ++i) {
        g_nowMicroseconds += g_state->options.frameMicroseconds;
        ++m_frame;
        IO_SnapshotPointers();
        MainLoop_Iterate();
        Run_PumpMessages();
    }
}

void GameRig::End() {
    if (m_running) {
        m_running = false;
        Services_Note("game end");
        Audio_StopAll(true);
        if (Startup_State().gameStarted) Run_GameEnd();
        Runner_Shutdown();
    }
    g_pads = nullptr;
    Gamepad_UsePadSystem(nullptr);
    desktop::SetUrlOpener(nullptr);
    Runner_SetDeviceFactory(nullptr);
    Run_ResetFrameHooks();
    Timing_SetBackend(Timing_SystemBackend());
    Timing_Init();
    if (m_capturing) {
        m_capturing = false;
        output = testing::internal::GetCapturedStdout();
        // A draw the device refused is an error the game met, though the runner only prints it.
        if (output.find(DRAW_REFUSED) != std::string::npos)
            ADD_FAILURE() << "a draw was refused: \"" << DRAW_REFUSED << "\" was printed";
        // Failures found meanwhile were printed into the capture: give them back, with the
        // runner's console around them.
        if (HasFailure()) std::fputs(output.c_str(), stdout);
    }
}

void GameRig::SetTimeMilliseconds(int64_t ms) { g_nowMicroseconds = ms * 1000; }
int64_t GameRig::TimeMilliseconds() { return Timing_GetMicroseconds() / 1000; }

void GameRig::KeyDown(int32_t key) { IO_OnKeyDown(key, false); }
void GameRig::KeyUp(int32_t key) { IO_OnKeyUp(key); }
void GameRig::MouseMove(int32_t x, int32_t y) {
    m_mouseX = x;
    m_mouseY = y;
    IO_OnMouseMove(x, y);
}
void GameRig::MouseDown(int32_t button) { IO_OnMouseDown(button, m_mouseX, m_mouseY); }
void GameRig::MouseUp(int32_t button) { IO_OnMouseUp(button, m_mouseX, m_mouseY); }
void GameRig::WheelUp() { IO_OnWheelUp(); }
void GameRig::WheelDown() { IO_OnWheelDown(); }

void GameRig::SetPad(int32_t user, const pads::ControllerState& state) {
    if (g_pads != nullptr) g_pads->Set(user, state);
}
void GameRig::UnplugPad(int32_t user) {
    if (g_pads != nullptr) g_pads->Unplug(user);
}

const std::vector<LoggedCall>& GameRig::Calls() const { return g_state->calls; }

std::vector<LoggedCall> GameRig::CallsOf(const std::string& name) const {
    std::vector<LoggedCall> out;
    for (const LoggedCall& call : g_state->calls)
        if (call.name == name) out.push_back(call);
    return out;
}

void GameRig::ClearCalls() { g_state->calls.clear(); }

qn::Value GameRig::Global(const char* name) {
    qn::GlobalLink link(name);
    return qn::Global(link);
}

void GameRig::SetGlobal(const char* name, const qn::In& value) {
    qn::GlobalLink link(name);
    qn::SetGlobal(link, value);
}

qn::Value GameRig::Get(const qn::In& target, const char* name) {
    qn::VariableLink link(name);
    return qn::Member(target.Get(), link);
}

void GameRig::Set(const qn::In& target, const char* name, const qn::In& value) {
    qn::VariableLink link(name);
    qn::SetMember(target.Get(), link, value);
}

double GameRig::FirstOf(int32_t objectIndex) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, objectIndex, nullptr, nullptr);
    const CInstance* instance = Instance_FromObject(InstanceIterator_Get(&it));
    return instance != nullptr ? double(instance->id) : qn::noone;
}

ZKObjectBase* GameRig::InstanceOrNull(double id) {
    return id >= 0 ? static_cast<ZKObjectBase*>(Instance_FindById(int32_t(id))) : nullptr;
}

const std::vector<std::string>& GameRig::OpenedUrls() const { return g_state->urls; }

}  // namespace rig
