// The main loop: one MainLoop_Iterate per frame while the game runs.
//
// An iteration measures time, waits until the frame is due (Run_Pacing.h: a timed wait, or the
// display's vertical sync), runs deferred deletions inside that wait, then, holding the frame's
// buffer lock, begins the frame, runs the frame body (input, step, draw, collector), presents and
// carries out a pending room change. The step, the draw and the room change belong to the
// instance and room subsystems and the present to the display; each is reached through one hook
// here, neutral until its owner installs it. Times are microseconds of the runner's clock
// (Timing.h), which tests replace; what the game reads of them (delta_time, fps, the time
// sources) comes from the game's clock, which a stepped run moves at each frame's start.
//
// Unpaced frames: in a fixed run (Run_SetFrameLimit) and while a -playback recording has frames,
// a frame starts without waiting (deferred deletions still get a frame's time) and the game's
// clock steps by the recorded step, or else by one frame at the frame rate, 1000000 / R
// microseconds, kept exact over the frames (16667, 16666, 16667... at 60). A recording made
// paced steps the clock by the time each frame took.
#pragma once

#include <cstdint>

struct RunFrameHooks {
    void (*step)();  // every instance through its phases (Run_Step); stops early on a pending room change
    void (*draw)();  // removes dead instances, draws the room
    // The collector's frame step.
    void (*collect)();
    // The current room's speed, -1 without a room; setRoomSpeed stores a corrected speed back.
    int32_t (*roomSpeed)();
    void (*setRoomSpeed)(int32_t speed);
    // Carries out the pending room change after the present; true when the game ends.
    bool (*handleRoomChange)();
    // The display: its refresh rate, whether its present can wait for the vertical blank, the
    // frame's begin and present, and one step of a pending back-buffer resize (apply on the last).
    float (*refreshRate)();
    bool (*displayCanSync)();
    void (*beginFrame)();
    void (*present)(int32_t swapInterval);
    void (*resizeStep)(bool apply);
};
RunFrameHooks& Run_FrameHooks();
void Run_ResetFrameHooks();

// What the loop keeps between frames.
struct RunLoopTiming {
    int64_t previousIteration = 0;
    int64_t frameStart = 0;
    int64_t lastFrameBody = 0;
    int64_t gameFrameStart = 0;   // the game's clock at the start of the last frame
    int64_t deltaTime = 0;        // between the starts of the last two frame bodies: delta_time
    int32_t fps = 0;              // frames in the last whole second: fps
    float realFps = 0;            // one second over the last frame's processing time: fps_real
    int32_t fpsCounter = 0;
    int64_t fpsMark = 0;
    uint64_t iterations = 0;
    int32_t drawnFrames = 0;
    int32_t swapInterval = 0;
    bool vsyncOption = true;
    bool timingWait = true;       // the debugger may turn the wait off
    bool spinOnly = false;
    bool freezeWhenInactive = false;
};
RunLoopTiming& Run_LoopTiming();

// Run_Start's part: the frame clock starts now and the counters are cleared.
void Run_ResetLoopTiming();
// Game options the loop reads: the layer room model, and freezing while the window is inactive.
void Run_SetGameModel(bool version2);

// The room speed as the loop paces by it: 60 without a room; a speed below 1 is stored back as 1.
int32_t Run_CurrentRate();

// A fixed run of that many frames (0: none, the default): every frame unpaced, and once the
// count has run the loop stops as a closed window stops it, with "###game_end###0" on the console
// and exit code 0 (RUN_FRAMES_DONE_EXIT_CODE). A game that ends itself first ends with its own
// code. Counted from Run_Start (Run_ResetLoopTiming).
constexpr int32_t RUN_FRAMES_DONE_EXIT_CODE = 0;
void Run_SetFrameLimit(int64_t frames);

// One iteration; answers the frame rate it paced by (60 once the loop is to stop).
int32_t MainLoop_Iterate();
// Input, step and draw of one frame.
void Run_FrameBody();

// The built-in variables fps and delta_time.
void Run_RegisterBuiltInVariables();

// The process's exit code; set before an exit the game asked for (an unhandled script exception).
// The quit request that ends the main loop is posted into the window's messages (Window_Messages.h).
extern int32_t GameExitCode;
