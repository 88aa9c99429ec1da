// The time-source built-ins (time_source_*, the bpm conversions, call_later and call_cancel).
#pragma once

// Registers their 21 rows and puts the time-source tick into the step.
void Time_RegisterBuiltins();
