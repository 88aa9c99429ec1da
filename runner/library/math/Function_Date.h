// The date and time built-ins: calendar arithmetic on the datetime of Date_Calendar.h, read in
// local time or UTC as date_set_timezone chooses (local at start).
#pragma once

// Registered by the miscellaneous area at start, in the order scripts' indices rely on.
void Date_RegisterBuiltins();
