// The timer resolution the frame wait sleeps with. Setting a period lowers the frame wait's sleep
// margin to it (the coarse sleep is then trusted closer to the deadline); ending it puts the
// margin back. The period is asked of a timer device: on Linux the sleep already has microsecond
// precision, so the device takes any period from 1 ms to 1000000 ms; tests install their own.
#pragma once

#include <cstdint>

struct TimerDevice {
    int32_t minPeriod;  // milliseconds
    int32_t maxPeriod;
    bool (*begin)(int32_t period);  // false: the system refused the period
    void (*end)(int32_t period);
};
void Timer_SetDevice(const TimerDevice& device);
void Timer_ResetDevice();
const TimerDevice& Timer_GetDevice();

// Ends any period set before (restoring the sleep margin), then sets the new one when it is above
// 0, limited to the device's range. Logs both on the main console.
void Timer_SetResolution(int32_t period);
// The period in use; -1 when none is set.
int32_t Timer_GetResolution();
