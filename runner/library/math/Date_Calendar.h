// Calendar arithmetic on the datetime the date built-ins use: a double counting days since
// 30 December 1899 00:00 UTC, the fraction being the time of day (1 January 1970 00:00:00 UTC is
// 25569.0). A datetime names an instant; fields are read from it and written to it in local time
// or UTC as the time-zone switch of Date_Now.h says, unless a call names the zone.
//
// Instants before 1 January 1970 UTC, and datetimes that are not finite or lie past the 64-bit
// second range, have no fields: the calls below answer false for them and the built-ins give
// their failure values.
#pragma once

#include <cstdint>
#include <ctime>

constexpr double DATE_UNIX_EPOCH = 25569.0;

enum class DateZone { Local, Utc };

// The zone that fields are read and written in now, from the time-zone switch.
DateZone Date_CurrentZone();

// Whole seconds since 1970 to a datetime; the half second makes the way back give t again.
double Date_FromSeconds(int64_t seconds);
// A datetime to whole seconds since 1970, truncated toward zero; false when it has no second count.
bool Date_ToSeconds(double datetime, int64_t* seconds);

// The fields of an instant in a zone; false before 1970 or past the last year fields can hold.
bool Date_SecondsToFields(int64_t seconds, DateZone zone, struct tm* fields);
bool Date_Fields(double datetime, DateZone zone, struct tm* fields);
// Fields back to seconds, normalising out-of-range fields (month 12 is January of the next year,
// day 0 the last day of the previous month); false when the instant lies before 1970.
bool Date_FieldsToSeconds(struct tm fields, DateZone zone, int64_t* seconds);

bool Date_IsLeapYear(int64_t year);
// The length of a month (1-12) of a year.
int32_t Date_DaysInMonth(int64_t year, int32_t month);
// Seconds since 1 January of year, 00:00:00, of the month (1-12), day (1-based), hour, minute and
// second; 0 for a negative year.
int64_t Date_SecondsOfYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second);
