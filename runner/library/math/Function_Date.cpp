// The date built-ins only translate: each reads its arguments, asks Date_Calendar.h and sets the
// result. Fields come from the zone the time-zone switch selects, except for the increments, which
// always move a date in UTC fields, and date_current_datetime, which reads the clock as an instant.
// A date with no fields (before 1970) gives each built-in's own failure value.
#include "runner/library/math/Function_Date.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <locale.h>

#include "runner/library/math/Date_Calendar.h"
#include "runner/library/math/Date_Now.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {

using namespace qn::builtin;

// The clock is read in whole seconds, so calls within the same second give equal datetimes, each
// carrying the half second of Date_FromSeconds.
double CurrentDatetime() { return Date_FromSeconds(int64_t(time(nullptr))); }

// ---- creation ----

QN_BUILTIN_HANDLER(F_DateCurrentDatetime) { SetReal(result, CurrentDatetime()); }

// The fields are not checked but normalised by Date_FieldsToSeconds, so 31 April becomes 1 May and
// month 13 the next January. The 1970 limit applies to the instant, not to the year given: where
// local time is an hour ahead of UTC, 1 January 1970 00:30 is -1800 seconds and fails.
QN_BUILTIN_HANDLER(F_DateCreateDatetime) {
    const int32_t year = ReadInt32(args, 0);
    struct tm fields {};
    fields.tm_year = year > 1900 ? year - 1900 : 0;  // years before 1900 count as 1900
    // struct tm counts months from 0, scripts from 1.
    fields.tm_mon = ReadInt32(args, 1) - 1;
    fields.tm_mday = ReadInt32(args, 2);
    fields.tm_hour = ReadInt32(args, 3);
    fields.tm_min = ReadInt32(args, 4);
    fields.tm_sec = ReadInt32(args, 5);
    int64_t seconds = 0;
    if (!Date_FieldsToSeconds(fields, Date_CurrentZone(), &seconds)) {
        // The failure value is stored before the error is reported.
        SetReal(result, 0);
        return Error_Report("invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect");
    }
    SetReal(result, Date_FromSeconds(seconds));
}

QN_BUILTIN_HANDLER(F_DateValidDatetime) {
    const int32_t year = ReadInt32(args, 0);
    const int32_t month = ReadInt32(args, 1);
    const int32_t day = ReadInt32(args, 2);
    const int32_t hour = ReadInt32(args, 3);
    const int32_t minute = ReadInt32(args, 4);
    const int32_t second = ReadInt32(args, 5);
    // Unlike date_create_datetime, nothing is rolled over: 29 February passes for 2024 and fails
    // for 2023, and second 60 is refused. The month is tested before its length is looked up.
    const bool valid = year >= 1970 && month >= 1 && month <= 12 && day >= 1 && day <= Date_DaysInMonth(year, month) &&
                       hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    SetTruth(result, valid);
}

// ---- increments, always in UTC fields ----

enum class DateUnit { Year, Month, Day, Hour, Minute, Second };

// Adds amount to one field; false when the sum leaves the fields' range.
bool AddToField(struct tm* fields, DateUnit unit, int64_t amount) {
    int* field = nullptr;
    switch (unit) {
        case DateUnit::Year: field = &fields->tm_year; break;
        case DateUnit::Month: field = &fields->tm_mon; break;
        case DateUnit::Day: field = &fields->tm_mday; break;
        case DateUnit::Hour: field = &fields->tm_hour; break;
        case DateUnit::Minute: field = &fields->tm_min; break;
        case DateUnit::Second: field = &fields->tm_sec; break;
    }
    // Added in 64 bits because the field and the amount can each be near the int limit, and a week
    // amount arrives already multiplied by 7. The range test must come before the sum is narrowed
    // back into the field.
    const int64_t sum = int64_t(*field) + amount;
    if (sum < INT32_MIN || sum > INT32_MAX) return false;
    *field = int(sum);
    return true;
}

// Takes the date apart in UTC, adds to one field and lets Date_FieldsToSeconds normalise the rest.
// A month added to 31 January 2023 makes 31 February, which becomes 3 March; it is not held to the
// month's last day. Using UTC makes a day 24 hours long whatever the local clock does. Scale lets
// weeks reuse the day field with 7, and a negative amount moves the date back.
template <DateUnit Unit, int64_t Scale>
QN_BUILTIN_HANDLER(F_DateIncrement) {
    struct tm fields {};
    int64_t seconds = 0;
    // The steps run in order and stop at the first failure, so the amount is not read when the
    // date has no fields, and seconds is used only after the last step has filled it.
    const bool moved = Date_Fields(ReadReal(args, 0), DateZone::Utc, &fields) &&
                       AddToField(&fields, Unit, int64_t(ReadInt32(args, 1)) * Scale) &&
                       Date_FieldsToSeconds(fields, DateZone::Utc, &seconds);
    // The date was cut to whole seconds on the way, so the result carries the usual half second in
    // place of the original fraction, even for an amount of 0.
    SetReal(result, moved ? Date_FromSeconds(seconds) : -1.0);
}

// ---- fields ----

// A built-in that reads one value from the date's fields in the current zone, or gives Failure.
template <double (*Read)(const struct tm&), int Failure>
QN_BUILTIN_HANDLER(F_DateField) {
    struct tm fields {};
    const bool known = Date_Fields(ReadReal(args, 0), Date_CurrentZone(), &fields);
    // Read runs only on fields that were filled in. Failure is chosen per row of DATE_ROWS: -1 for
    // plain fields and the week, 0 for counts, 365 for the length of the year.
    SetReal(result, known ? Read(fields) : double(Failure));
}

// tm_year counts from 1900; widening before the addition keeps the largest years from overflowing
// an int.
int64_t FullYear(const struct tm& t) { return int64_t(t.tm_year) + 1900; }

double Year(const struct tm& t) { return double(FullYear(t)); }
// tm_mon runs from 0 to 11, while scripts see 1 to 12.
double Month(const struct tm& t) { return t.tm_mon + 1; }
double Day(const struct tm& t) { return t.tm_mday; }
double Hour(const struct tm& t) { return t.tm_hour; }
double Minute(const struct tm& t) { return t.tm_min; }
double Second(const struct tm& t) { return t.tm_sec; }
double Weekday(const struct tm& t) { return t.tm_wday; }

// The counts of the year go through the seconds since 1 January: the day of the year counts from 1.
int64_t SecondsOfYear(const struct tm& t, int32_t dayOffset) {
    // An offset of 0 counts the time elapsed since the year began; an offset of 1 adds a full day,
    // so that the first day counts as 1. The sum comes from the clock fields, so a daylight saving
    // change earlier in the year does not show in it.
    return Date_SecondsOfYear(FullYear(t), t.tm_mon + 1, t.tm_mday + dayOffset, t.tm_hour, t.tm_min, t.tm_sec);
}
// Integer division drops the time of day: 1 March 2024 at 12:00 gives 61.5 days, so 61.
double DayOfYear(const struct tm& t) { return double(SecondsOfYear(t, 1) / 86400); }
// Weeks are blocks of the day number, not calendar weeks tied to a weekday. As the days count from
// 1, days 1 to 6 are week 0, day 7 starts week 1 and day 365 falls in week 52.
double Week(const struct tm& t) { return std::floor(DayOfYear(t) / 7.0); }
// 2 January at 03:20 is 24 + 3 = 27 whole hours; the minutes are dropped.
double HourOfYear(const struct tm& t) { return double(SecondsOfYear(t, 0) / 3600); }
double MinuteOfYear(const struct tm& t) { return double(SecondsOfYear(t, 0) / 60); }
double SecondOfYear(const struct tm& t) { return double(SecondsOfYear(t, 0)); }

double DaysInMonth(const struct tm& t) { return Date_DaysInMonth(FullYear(t), t.tm_mon + 1); }
double DaysInYear(const struct tm& t) { return Date_IsLeapYear(FullYear(t)) ? 366 : 365; }
double LeapYear(const struct tm& t) { return Date_IsLeapYear(FullYear(t)) ? 1 : 0; }

QN_BUILTIN_HANDLER(F_DateIsToday) {
    // Read once, so both dates are split in the same zone even if another thread moves the switch
    // meanwhile.
    const DateZone zone = Date_CurrentZone();
    struct tm date {};
    struct tm today {};
    // Days are compared through fields because a local day need not begin where the datetime's
    // whole number changes, which is at 00:00 UTC. A date without fields is not today.
    const bool same = Date_Fields(ReadReal(args, 0), zone, &date) && Date_Fields(CurrentDatetime(), zone, &today) &&
                      date.tm_year == today.tm_year && date.tm_mon == today.tm_mon && date.tm_yday == today.tm_yday;
    SetTruth(result, same);
}

// ---- spans and comparisons ----

// The units a span is counted in, per day. (An enum, not the scale itself, is the template
// argument: clang 14 takes no floating-point template arguments.)
enum class SpanUnit { Year, Month, Week, Day, Hour, Minute, Second };
// The factor that turns a difference in days into the unit. Years and months use a fixed average
// length, so 365 days count as about 0.9993 years, whichever year they fall in.
constexpr double SpanScale(SpanUnit unit) {
    switch (unit) {
        case SpanUnit::Year: return 0.0027378507871321013;
        case SpanUnit::Month: return 0.03285420944558522;
        case SpanUnit::Week: return 0.14285714285714285;
        case SpanUnit::Day: return 1.0;
        case SpanUnit::Hour: return 24.0;
        case SpanUnit::Minute: return 1440.0;
        case SpanUnit::Second: return 86400.0;
    }
    // No enumerator gets here; the line gives the function a value on every path.
    return 0;
}

template <SpanUnit Unit>
QN_BUILTIN_HANDLER(F_DateSpan) {
    // Plain subtraction without calendar or zone, so dates before 1970 work too and the order of
    // the arguments does not matter. From 25569.0 to 25570.5 is 1.5 days, 36 hours or 2160
    // minutes.
    SetReal(result, std::fabs(ReadReal(args, 0) - ReadReal(args, 1)) * SpanScale(Unit));
}

// NaN is neither equal nor greater, so it compares as less.
double Compare(double a, double b) { return a == b ? 0 : (a > b ? 1 : -1); }

// The fraction counts from 00:00 UTC whatever the time-zone switch says: 25569.75 gives 0.75,
// which is 18:00 UTC. modf keeps the sign, so -1.25 gives -0.25.
double TimeOf(double date) {
    double whole = 0;
    return std::modf(date, &whole);
}

// The doubles are compared exactly, fractions of a second included: 25569.0 comes before the
// datetime Date_FromSeconds makes for second 0, though both have the same fields.
QN_BUILTIN_HANDLER(F_DateCompareDatetime) { SetReal(result, Compare(ReadReal(args, 0), ReadReal(args, 1))); }
// Works on the whole numbers ReadInt32 gives for the dates; the current time zone plays no part.
QN_BUILTIN_HANDLER(F_DateCompareDate) {
    SetReal(result, Compare(double(ReadInt32(args, 0)), double(ReadInt32(args, 1))));
}
QN_BUILTIN_HANDLER(F_DateCompareTime) {
    SetReal(result, Compare(TimeOf(ReadReal(args, 0)), TimeOf(ReadReal(args, 1))));
}
// A whole datetime stands for 00:00 UTC of its day, so in local time its fields may show another
// hour or even the day before.
QN_BUILTIN_HANDLER(F_DateDateOf) { SetReal(result, double(ReadInt32(args, 0))); }
// Taken as a datetime, the result lies within a day of 30 December 1899, so the built-ins that
// read fields answer it with their failure values.
QN_BUILTIN_HANDLER(F_DateTimeOf) { SetReal(result, TimeOf(ReadReal(args, 0))); }

// ---- text in the user's locale ----

// Formats with the user's default locale for this thread alone: switching the process-wide locale
// would change how other threads print numbers for as long as the call lasts.
template <char Conversion>
QN_BUILTIN_HANDLER(F_DateText) {
    struct tm fields {};
    if (!Date_Fields(ReadReal(args, 0), Date_CurrentZone(), &fields)) return SetString(result, "invalid time");
    // newlocale makes a separate locale object and leaves the locale in force untouched; the
    // handle belongs to this call and must be freed.
    locale_t user = newlocale(LC_ALL_MASK, "", locale_t(0));
    // If that locale cannot be built, the plain C locale still gives a readable text.
    if (user == locale_t(0)) user = newlocale(LC_ALL_MASK, "C", locale_t(0));
    // The format is put together at compile time: Conversion 'x' gives "%x".
    static constexpr char FORMAT[] = {'%', Conversion, '\0'};
    // Zeroed, so that the result is an empty string when neither locale could be made.
    char text[1024] = {};
    if (user != locale_t(0)) {
        // strftime_l returns 0 when the text does not fit, and the buffer's contents are then
        // unspecified, so it is emptied.
        if (strftime_l(text, sizeof text, FORMAT, &fields, user) == 0) text[0] = '\0';
        freelocale(user);
    }
    SetString(result, text);
}

// ---- the time-zone switch ----

QN_BUILTIN_HANDLER(F_DateSetTimezone) {
    // Only 0 selects local time; any other number means UTC and reads back as 1 from
    // date_get_timezone. Datetimes that scripts already hold keep their value, as they name
    // instants; only the fields read from or written to them change.
    Date_SetLocalTime(ReadInt32(args, 0) == 0);
    SetReal(result, 0);
}
QN_BUILTIN_HANDLER(F_DateGetTimezone) { SetReal(result, Date_IsLocalTime() ? 0 : 1); }

// The order of the rows is part of the contract with scripts, which rely on the indices, so
// inserting or moving a row shifts those behind it. The number given to Guarded matches the count
// of arguments in the signature text. The template arguments choose the behaviour: date_inc_week
// is the day increment with a scale of 7, and the text rows differ only in their strftime
// conversion.
constexpr BuiltinRow DATE_ROWS[] = {
    Guarded<0, F_DateCurrentDatetime>("date_current_datetime", "-> real",
        "the date and time now, as a datetime (days since 30 December 1899)"),
    Guarded<6, F_DateCreateDatetime>("date_create_datetime", "year, month, day, hour, minute, second -> real",
        "the datetime of those fields in the current time zone"),
    Guarded<6, F_DateValidDatetime>("date_valid_datetime", "year, month, day, hour, minute, second -> real",
        "1 when the fields make a valid date and time from 1970 on, else 0"),
    Guarded<2, F_DateIncrement<DateUnit::Year, 1>>("date_inc_year", "date, amount -> real",
        "the date that many years later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Month, 1>>("date_inc_month", "date, amount -> real",
        "the date that many months later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Day, 7>>("date_inc_week", "date, amount -> real",
        "the date that many weeks later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Day, 1>>("date_inc_day", "date, amount -> real",
        "the date that many days later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Hour, 1>>("date_inc_hour", "date, amount -> real",
        "the date that many hours later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Minute, 1>>("date_inc_minute", "date, amount -> real",
        "the date that many minutes later (-1 when it cannot be moved)"),
    Guarded<2, F_DateIncrement<DateUnit::Second, 1>>("date_inc_second", "date, amount -> real",
        "the date that many seconds later (-1 when it cannot be moved)"),
    Guarded<1, F_DateField<Year, -1>>("date_get_year", "date -> real", "the date's year (-1 when it has none)"),
    Guarded<1, F_DateField<Month, -1>>("date_get_month", "date -> real",
        "the date's month, 1 to 12 (-1 when it has none)"),
    Guarded<1, F_DateField<Day, -1>>("date_get_day", "date -> real",
        "the date's day of the month, 1 to 31 (-1 when it has none)"),
    Guarded<1, F_DateField<Hour, -1>>("date_get_hour", "date -> real",
        "the date's hour, 0 to 23 (-1 when it has none)"),
    Guarded<1, F_DateField<Minute, -1>>("date_get_minute", "date -> real",
        "the date's minute, 0 to 59 (-1 when it has none)"),
    Guarded<1, F_DateField<Second, -1>>("date_get_second", "date -> real",
        "the date's second, 0 to 59 (-1 when it has none)"),
    Guarded<1, F_DateField<Weekday, -1>>("date_get_weekday", "date -> real",
        "the date's day of the week, 0 for Sunday to 6 (-1 when it has none)"),
    Guarded<1, F_DateField<Week, -1>>("date_get_week", "date -> real", "the date's week of the year, from 0"),
    Guarded<1, F_DateField<DayOfYear, 0>>("date_get_day_of_year", "date -> real", "the date's day of the year, from 1"),
    Guarded<1, F_DateField<HourOfYear, 0>>("date_get_hour_of_year", "date -> real",
        "the whole hours since the start of the date's year"),
    Guarded<1, F_DateField<MinuteOfYear, 0>>("date_get_minute_of_year", "date -> real",
        "the whole minutes since the start of the date's year"),
    Guarded<1, F_DateField<SecondOfYear, 0>>("date_get_second_of_year", "date -> real",
        "the seconds since the start of the date's year"),
    Guarded<2, F_DateSpan<SpanUnit::Year>>("date_year_span", "date1, date2 -> real",
        "the years between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Month>>("date_month_span", "date1, date2 -> real",
        "the months between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Week>>("date_week_span", "date1, date2 -> real",
        "the weeks between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Day>>("date_day_span", "date1, date2 -> real",
        "the days between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Hour>>("date_hour_span", "date1, date2 -> real",
        "the hours between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Minute>>("date_minute_span", "date1, date2 -> real",
        "the minutes between two dates, with fractions"),
    Guarded<2, F_DateSpan<SpanUnit::Second>>("date_second_span", "date1, date2 -> real",
        "the seconds between two dates"),
    Guarded<2, F_DateCompareDatetime>("date_compare_datetime", "date1, date2 -> real",
        "-1, 0 or 1 as the first date and time is before, the same as or after the second"),
    Guarded<2, F_DateCompareDate>("date_compare_date", "date1, date2 -> real",
        "-1, 0 or 1 as the first day is before, the same as or after the second"),
    Guarded<2, F_DateCompareTime>("date_compare_time", "date1, date2 -> real",
        "-1, 0 or 1 as the first time of day is before, the same as or after the second"),
    Guarded<1, F_DateDateOf>("date_date_of", "date -> real", "the date without its time of day"),
    Guarded<1, F_DateTimeOf>("date_time_of", "date -> real", "the time of day of the date, without its day"),
    Guarded<1, F_DateText<'c'>>("date_datetime_string", "date -> string",
        "the date and time as the user's locale writes them"),
    Guarded<1, F_DateText<'x'>>("date_date_string", "date -> string", "the date as the user's locale writes it"),
    Guarded<1, F_DateText<'X'>>("date_time_string", "date -> string", "the time of day as the user's locale writes it"),
    Guarded<1, F_DateField<DaysInMonth, 0>>("date_days_in_month", "date -> real",
        "the number of days in the date's month"),
    Guarded<1, F_DateField<DaysInYear, 365>>("date_days_in_year", "date -> real", "366 in a leap year, else 365"),
    Guarded<1, F_DateField<LeapYear, 0>>("date_leap_year", "date -> real",
        "1 when the date's year is a leap year, else 0"),
    Guarded<1, F_DateIsToday>("date_is_today", "date -> real", "1 when the date is today, else 0"),
    Guarded<1, F_DateSetTimezone>("date_set_timezone", "timezone -> real",
        "makes dates local (0) or universal time (1); answers 0"),
    Guarded<0, F_DateGetTimezone>("date_get_timezone", "-> real", "0 when dates are local time, 1 when universal time"),
};

}  // namespace

void Date_RegisterBuiltins() { RegisterBuiltins(DATE_ROWS); }
