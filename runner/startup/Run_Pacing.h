// How long a frame waits, and whether the display's vertical sync paces it instead.
//
// The frame rate R is the room speed (or the game timer's rate). The wait is what is left of one
// frame, 1000000 / R microseconds less the time already spent, at most one second. When the
// display's refresh rate is within 0.1 of a whole multiple t (below 5) of R, the present waits for
// t vertical blanks and the timed wait is dropped; a display whose present cannot wait for the
// vertical blank (no vsync on the off-screen target) keeps the timed wait, else frames would run
// unpaced.
//
// The timed wait itself (Run_PacedWait) sleeps through all of it but its last stretch and spins
// that stretch, reading the clock and pumping the window's messages, so the frame starts on time
// even when the sleep wakes late. Spinning costs a core for as long as it lasts, so the stretch is
// only as long as the sleeps usually wake late, plus a little headroom; the sleep margin
// (Timing_GetSleepMargin, milliseconds) is its upper bound. On an idle machine a sleep wakes well
// under a millisecond late, so a frame at speed 60 spins for a fraction of a millisecond; a sleep
// that wakes later than usual makes its frame that much late.
#pragma once

#include <cstdint>

struct FrameWaitInput {
    float rate = 60;            // R, frames per second (at least 1 for room speeds)
    bool rateSet = true;        // R is the room speed or a fixed timer rate: the vsync choice applies
    bool noWait = false;        // a layer-model game without a timer rate: no timed wait at all
    int64_t elapsed = 0;        // microseconds already spent since the frame started
    bool vsyncOption = true;    // the game asks for vertical sync
    float refreshRate = 60;     // of the display, Hz
    bool displayCanSync = true; // the present can wait for the vertical blank
    bool spinOnly = false;      // the display's own timing method is in use: no vsync choice
};

struct FrameWait {
    int64_t waitMicroseconds = 0;
    int32_t swapInterval = 0;  // vertical blanks the next present waits for
};

FrameWait Run_ChooseFrameWait(const FrameWaitInput& in, int32_t currentSwapInterval);

// Waits `us` microseconds (capped at Timing's longest sleep; nothing for 0 or less): one sleep of
// all but the spun stretch, then spinning until the time has passed. Each sleep's lateness is
// measured on the clock and moves the estimate of the usual lateness that sets the next spins.
void Run_PacedWait(int64_t us);
// Forgets the lateness measured so far (Run_ResetLoopTiming calls it).
void Run_ResetPacedWait();

// Hands the sleep margin the options chose to the frame wait, once all three sources are read:
// the command line's -sleepmargin, options.ini's SleepMargin (ignored after -sleepmargin), and the
// data file's "@@SleepMargin", which wins over both. When none gave one the margin stays as it is
// (the timer resolution may have lowered it).
void Run_ApplySleepMargin();

// Objects whose deletion was deferred, kept on several lists; deleting runs in the frame's idle
// time. The collector's lists are reached through this seam; until it is filled there are none.
struct DeferredDeletionLists {
    int32_t (*listCount)();
    bool (*deleteFront)(int32_t list);  // deletes the list's first object; false when it is empty
};
void Run_SetDeferredDeletionLists(const DeferredDeletionLists& lists);
void Run_ResetDeferredDeletionLists();

// Deletes deferred objects, list by list from the front, checking the clock after every 8th
// deletion of a list and stopping once more than budget microseconds have passed; answers the
// budget left (never below 0).
int64_t Run_FreeDeferredObjects(int64_t budget);
