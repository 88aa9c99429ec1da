/*
 * Converts a date between three forms: a datetime in days, whole seconds since 1970 and calendar
 * fields. Seconds are the middle form, so reading fields from a datetime goes through
 * Date_ToSeconds and then Date_SecondsToFields. Callers pass the zone in; only Date_CurrentZone
 * looks at the shared switch. A conversion that fails answers false.
 */
#include "runner/library/math/Date_Calendar.h"

#include "runner/library/math/Date_Now.h"

namespace {
constexpr int64_t SECONDS_PER_DAY = 86400;
}  // namespace

DateZone Date_CurrentZone() { return Date_IsLocalTime() ? DateZone::Local : DateZone::Utc; }

double Date_FromSeconds(int64_t seconds) {
    // Without the half second, rounding could leave the product in Date_ToSeconds just under a
    // whole number, and truncation would lose a second.
    return (double(seconds) + 0.5) / double(SECONDS_PER_DAY) + DATE_UNIX_EPOCH;
}

bool Date_ToSeconds(double datetime, int64_t* seconds) {
    const double t = (datetime - DATE_UNIX_EPOCH) * double(SECONDS_PER_DAY);
    // A NaN or a count past the 64-bit range has no truncation to take.
    if (!(t > -9223372036854775808.0 && t < 9223372036854775808.0)) return false;
    *seconds = int64_t(t);
    return true;
}

bool Date_SecondsToFields(int64_t seconds, DateZone zone, struct tm* fields) {
    if (seconds < 0) return false;  // the calendar starts at 1970; past its last year the platform refuses
    const time_t t = time_t(seconds);
    const struct tm* done = zone == DateZone::Local ? localtime_r(&t, fields) : gmtime_r(&t, fields);
    return done != nullptr;
}

bool Date_Fields(double datetime, DateZone zone, struct tm* fields) {
    int64_t seconds = 0;
    return Date_ToSeconds(datetime, &seconds) && Date_SecondsToFields(seconds, zone, fields);
}

bool Date_FieldsToSeconds(struct tm fields, DateZone zone, int64_t* seconds) {
    time_t t = -1;
    if (zone == DateZone::Local) {
        fields.tm_isdst = -1;  // the platform decides whether daylight saving applies
        t = mktime(&fields);
    } else {
        t = timegm(&fields);
    }
    // Catches both the -1 that reports failure and real instants before 1970.
    if (t < 0) return false;
    *seconds = int64_t(t);
    return true;
}

bool Date_IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t Date_DaysInMonth(int64_t year, int32_t month) {
    static constexpr int32_t LENGTHS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && Date_IsLeapYear(year) ? 29 : LENGTHS[month - 1];
}

// Whole months come first, then the days before this one: 1 March 2024, 00:00 gives (60 + 1 - 1) *
// 86400 = 5184000. The day may exceed the month's length, which the day-of-year count relies on.
int64_t Date_SecondsOfYear(int64_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second) {
    if (year < 0) return 0;
    int64_t days = 0;
    for (int32_t m = 1; m < month && m <= 12; ++m) days += Date_DaysInMonth(year, m);
    return (days + day - 1) * SECONDS_PER_DAY + int64_t(hour) * 3600 + int64_t(minute) * 60 + second;
}
