// The game timer that paces games of the layer room model: with a fixed rate, game time advances
// by exactly one frame's length (trunc(1000000 / rate) microseconds) per tick, whatever the real
// time; without one it follows the clock. Times are microseconds of the runner's clock.
#pragma once

#include <cstdint>

struct GameTimer {
    int64_t elapsed = 0;       // game time summed from frame durations while not paused
    int64_t lastTick = 0;
    bool paused = false;
    double rate = 0;           // frames per second; 0 or less: none
    int64_t lastDuration = 0;  // the last frame's duration
};

GameTimer& GameTimer_Get();
// The rate when above 0; else 1000000 / the last duration; 30 when that is 0 or less.
double GameTimer_GetFPS();
// Elapsed 0, not paused, last duration 0; the last tick is now with a rate, else 0.
void GameTimer_Reset();
// Sets the rate, then resets.
void GameTimer_SetFPS(double rate);
void GameTimer_Tick();
