#include "runner/startup/Run_Loop.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/textures/Texture_LoadManager.h"
#include "runner/audio/Audio_Main.h"
#include "runner/extensions/DebugLink.h"
#include "runner/extensions/Platform_Url.h"
#include "runner/extensions/Video_Player.h"
#include "runner/input/IO_Recording.h"
#include "runner/input/IO_Update.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/sequences/TimeSource.h"
#include "runner/startup/Game_Save.h"
#include "runner/startup/Run_Pacing.h"
#include "runner/startup/Runner_Startup.h"

int32_t GameExitCode = 0;

namespace {

constexpr int32_t DEFAULT_RATE = 60;

void Nothing() {}
int32_t NoRoom() { return -1; }
void KeepSpeed(int32_t) {}
float SixtyHz() { return 60.0f; }
bool CannotSync() { return false; }
void PresentNowhere(int32_t) {}
void NoResize(bool) {}

// Without room switching the only changes that can be carried out are the two game ends.
bool EndOnlyRoomChange() {
    if (RoomTarget == ROOM_TARGET_END || RoomTarget == ROOM_TARGET_END_GAME) {
        Run_PostQuit();
        return true;
    }
    if (RoomTarget != ROOM_TARGET_NONE) {
        DebugConsole->Printf("room change to %d: no room switching yet\n", RoomTarget);
        RoomTarget = ROOM_TARGET_NONE;
    }
    return false;
}

// The step and the draw are the instance and room subsystems' own; tests put instrumented ones in
// their place.
constexpr RunFrameHooks kNeutralHooks{Run_Step, Room_DrawFrame, Nothing, NoRoom,         KeepSpeed, EndOnlyRoomChange,
                                      SixtyHz, CannotSync, Nothing, PresentNowhere, NoResize};
RunFrameHooks g_hooks = kNeutralHooks;
RunLoopTiming g_timing;
bool g_version2 = false;

// A fixed run: its frame count, and the exact time its fixed steps have reached against what the
// game's clock was given of it.
struct FixedRun {
    int64_t frames = 0;
    double exactTime = 0;
    int64_t givenTime = 0;
};
FixedRun g_fixed;

// The frame rate of this iteration: the game timer's in a layer-model game (none when it has no
// rate), else the room's speed, corrected to at least 1.
struct FrameRate {
    int32_t rate;
    bool set;
};
FrameRate PickRate() {
    if (g_version2) {
        GameTimer_Tick();
        if (GameTimer_Get().rate > 0) return {int32_t(GameTimer_GetFPS()), true};
        return {DEFAULT_RATE, false};
    }
    return {Run_CurrentRate(), true};
}

// The rate a fixed step is one frame of: the game timer's in a layer-model game (60 without a
// timer rate), else the room's speed.
double FixedStepRate() {
    if (g_version2) return GameTimer_Get().rate > 0 ? GameTimer_Get().rate : DEFAULT_RATE;
    return Run_CurrentRate();
}
int64_t FixedStep() {
    g_fixed.exactTime += 1000000.0 / FixedStepRate();
    const int64_t reached = std::llround(g_fixed.exactTime);
    const int64_t step = reached - g_fixed.givenTime;
    g_fixed.givenTime = reached;
    return step;
}

// Steps the game's clock into an unpaced frame: a played-back frame's recorded step, else one
// fixed step. False when the frame is paced.
bool StepUnpacedFrame() {
    int64_t recorded = -1;
    const bool replaying = IO_PlaybackNextFrame(&recorded);
    if (!replaying && g_fixed.frames == 0) return false;
    Timing_StepGameClock(replaying && recorded >= 0 ? recorded : FixedStep());
    return true;
}

// What the wait would give deferred deletions, without the wait.
void FreeDeferredUnpaced(const FrameRate& rate) {
    Run_FreeDeferredObjects(int64_t(1000000.0 / double(rate.rate > 0 ? rate.rate : DEFAULT_RATE)));
}

void EndFixedRun() {
    MainConsole->Printf("###game_end###%d\n", RUN_FRAMES_DONE_EXIT_CODE);
    GameExitCode = RUN_FRAMES_DONE_EXIT_CODE;
    Run_PostQuit();
}

void CountFrame(int64_t now) {
    g_timing.fpsMark = std::min(g_timing.fpsMark, now);
    if (now / 1000000 > g_timing.fpsMark / 1000000) {
        g_timing.fps = g_timing.fpsCounter;
        g_timing.fpsMark = now;
        g_timing.fpsCounter = 0;
    }
    ++g_timing.fpsCounter;
}

void Wait(const FrameRate& rate) {
    FrameWaitInput in;
    in.rate = float(rate.rate);
    in.rateSet = rate.set;
    in.noWait = g_version2 && !rate.set;
    in.elapsed = g_timing.previousIteration - g_timing.frameStart;
    in.vsyncOption = g_timing.vsyncOption;
    in.refreshRate = g_hooks.refreshRate();
    in.displayCanSync = g_hooks.displayCanSync();
    in.spinOnly = g_timing.spinOnly;
    const FrameWait wait = Run_ChooseFrameWait(in, g_timing.swapInterval);
    if (!g_timing.timingWait) return;
    const ProfileSection section(PROFILE_ROOM_SPEED_SYNC);
    const TimingBar bar(TIMING_WAIT, "TimingWait");
    g_timing.swapInterval = wait.swapInterval;
    int64_t us = wait.waitMicroseconds;
    if (us > 0) us = Run_FreeDeferredObjects(us);
    Run_PacedWait(us);
}

// The window's size change reaches the display as a countdown of frames.
void ResizeStep() {
    int32_t& countdown = Window_DisplayReset().countdown;
    if (countdown > 1) {
        g_hooks.resizeStep(false);
        --countdown;
    } else if (countdown == 1) {
        g_hooks.resizeStep(true);
        countdown = 0;
    }
}

// The frame's buffer lock, released on every way out.
struct FrameLock {
    FrameLock() { Buffer_FrameLock(); }
    ~FrameLock() { Buffer_FrameUnlock(); }
};

bool GetRealFps(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(g_timing.realFps);
    return true;
}
bool GetFps(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(g_timing.fps);
    return true;
}
bool GetDeltaTime(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeInt64(g_timing.deltaTime);
    return true;
}

}  // namespace

RunFrameHooks& Run_FrameHooks() { return g_hooks; }
void Run_ResetFrameHooks() { g_hooks = kNeutralHooks; }
RunLoopTiming& Run_LoopTiming() { return g_timing; }

void Run_SetGameModel(bool version2) { g_version2 = version2; }

void Run_SetFrameLimit(int64_t frames) { g_fixed = FixedRun{frames > 0 ? frames : 0}; }

int32_t Run_CurrentRate() {
    const int32_t speed = g_hooks.roomSpeed();
    if (speed < 0) return DEFAULT_RATE;
    if (speed < 1) {
        g_hooks.setRoomSpeed(1);
        return 1;
    }
    return speed;
}

void Run_ResetLoopTiming() {
    const RunLoopTiming kept = g_timing;
    g_timing = RunLoopTiming{};
    g_timing.vsyncOption = kept.vsyncOption;
    g_timing.freezeWhenInactive = kept.freezeWhenInactive;
    const int64_t now = Timing_GetMicroseconds();
    g_timing.previousIteration = g_timing.frameStart = now;
    const int64_t gameNow = Timing_GameClockStepped() ? Timing_GetGameMicroseconds() : now;
    g_timing.gameFrameStart = g_timing.lastFrameBody = g_timing.fpsMark = gameNow;
    g_fixed.exactTime = 0;
    g_fixed.givenTime = 0;
    Run_ResetPacedWait();
}

namespace {
int32_t IterateFrame();
}  // namespace

// The debugger is served after the profiler's end of frame; with no link open both calls return
// at once. Browser openers that have ended are reaped here, so none stays a zombie.
int32_t MainLoop_Iterate() {
    const int32_t rate = IterateFrame();
    Debug_Update();
    Debug_RearmBreakpoints();
    OpenURL_ReportEndedOpeners();
    return rate;
}

namespace {
int32_t IterateFrame() {
    Profiler_StartFrame();
    // Every way out of the frame ends it for the profiler.
    struct ProfiledFrame {
        ~ProfiledFrame() { Profiler_EndFrame(); }
    } profiled;
    int64_t now = Timing_GetMicroseconds();
    g_timing.previousIteration = now;
    g_timing.frameStart = std::min(g_timing.frameStart, now);
    const bool unpaced = StepUnpacedFrame();
    const FrameRate rate = PickRate();
    if (unpaced) FreeDeferredUnpaced(rate);
    else Wait(rate);
    if (Run_QuitPosted()) return DEFAULT_RATE;

    now = Timing_GetMicroseconds();
    // A stepped clock of a paced frame (a recording) steps by the time the frame took.
    if (!unpaced) Timing_StepGameClock(now - g_timing.frameStart);
    const int64_t gameNow = Timing_GameClockStepped() ? Timing_GetGameMicroseconds() : now;
    // Time sources on real time count what passed since the limiter's previous run.
    TimeSources_AddRealTime(gameNow - g_timing.gameFrameStart);
    g_timing.frameStart = now;
    g_timing.gameFrameStart = gameNow;
    CountFrame(gameNow);
    {
        FrameLock lock;
        // Argument texts live until the next rewind; no built-in holds one across frames.
        Code_ResetStringScratch();
        ResizeStep();
        g_hooks.beginFrame();
        Audio_Tick();
        // A game the debugger holds between frames runs no frame body: no step, no draw.
        if (Debug_IsPaused()) return g_version2 ? int32_t(GameTimer_GetFPS()) : Run_CurrentRate();
        const bool profiled = Profiler_FrameActive();
        if (profiled) Profiler_BeginStep();
        Run_FrameBody();
        if (profiled && Profiler_FrameActive()) Profiler_EndStep();
        g_hooks.present(g_timing.swapInterval);
        // The profiler's bookkeeping is not the game's time.
        const int64_t overhead = Profiler_FrameActive() ? Profiler_PublishedOverhead() : 0;
        const int64_t took = Timing_GetMicroseconds() - g_timing.frameStart - overhead;
        g_timing.realFps = float(1000000.0 / double(took > 0 ? took : 1));
        if (Startup_State().nextGameRequested) RoomTarget = ROOM_TARGET_END_GAME;
        if (g_hooks.handleRoomChange()) return DEFAULT_RATE;
    }
    ++g_timing.iterations;
    if (g_fixed.frames > 0 && g_timing.iterations >= uint64_t(g_fixed.frames)) EndFixedRun();
    return g_version2 ? int32_t(GameTimer_GetFPS()) : Run_CurrentRate();
}
}  // namespace

namespace {
// The phases of the frame body, as a rollback session's frame runs them in its own order.
void FrameInput() {
    // A queued game load replaces rooms and instances before any event of this frame runs.
    GameSave_ProcessPendingLoad();
    IO_Update();
}
void FrameStep() {
    const TimingBar bar(TIMING_UPDATE, "Update");
    g_hooks.step();
}
void FrameDraw() {
    if (RoomTarget != ROOM_TARGET_NONE) return;
    // Pages whose loads finished since the last frame are in place before anything is drawn.
    TextureLoadManager::Update();
    {
        const TimingBar bar(TIMING_DRAW, "Draw");
        g_hooks.draw();
    }
    Video_Update();
    ++g_timing.drawnFrames;
}
void FrameCollect() {
    if (RoomTarget != ROOM_TARGET_NONE) return;
    const TimingBar bar(TIMING_GARBAGE, "Garbage Collector");
    g_hooks.collect();
}
bool FrameRoomChange() { return g_hooks.handleRoomChange(); }
constexpr RollbackFramePhases kRollbackPhases{FrameInput, FrameStep, FrameDraw, FrameCollect, FrameRoomChange};
}  // namespace

void Run_FrameBody() {
    const int64_t now = Timing_GetGameMicroseconds();
    g_timing.deltaTime = now - g_timing.lastFrameBody;
    g_timing.lastFrameBody = now;
    TimeSources_SetFrameDelta(g_timing.deltaTime);
    // A rollback session runs the frame's phases in its own order.
    if (Rollback_OwnsFrame()) return Rollback_RunFrame(kRollbackPhases);
    FrameInput();
    if (g_timing.freezeWhenInactive && !Window_IsActive()) return;
    FrameStep();
    if (RoomTarget != ROOM_TARGET_NONE) return;
    FrameDraw();
    FrameCollect();
}

void Run_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("fps", "the frames drawn in the last second", GetFps, nullptr, false);
    Variable_RegisterBuiltIn("fps_real", "how many frames a second the game could draw at, by the time the last one took",
                             GetRealFps, nullptr, false);
    Variable_RegisterBuiltIn("delta_time", "the microseconds between this frame and the one before",
                             GetDeltaTime, nullptr, false);
}
