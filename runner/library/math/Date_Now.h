// The current wall-clock time as the date built-ins see it: local time or UTC.
#pragma once

#include <ctime>

// The current broken-down time (struct tm: seconds, minutes, hours, day of month, month 0-11,
// years since 1900, weekday 0 = Sunday), in local time while the local-time flag is set (the
// default), else in UTC.
struct tm Date_GetNow();
// Set by date_set_timezone: true for local time, false for UTC.
void Date_SetLocalTime(bool local);
bool Date_IsLocalTime();
