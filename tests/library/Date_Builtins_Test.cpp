// The date built-ins against a calendar worked out apart from the C library (date_cases.py writes
// the table with Python's datetime), in a fixed zone five and a half hours ahead of UTC, plus the
// cases a table cannot show: the report of a failed creation, the clock, the switch itself, the
// texts, and a zone with daylight saving.
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runner/library/math/Date_Now.h"
#include "runner/library/math/Function_Date.h"
#include "runner/runtime/errors/Error.h"
#include "tests/library/Library_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

struct DateCase {
    char zone;  // 'L' local, 'U' UTC
    const char* builtin;
    std::vector<double> arguments;
    double expected;
    const char* note;
};

const std::vector<DateCase>& Cases() {
    static const std::vector<DateCase> cases = {
#include "tests/library/Date_Cases.inc"
    };
    return cases;
}

// The zone the table's local fields are worked out in; a POSIX rule, so no zone files are needed.
constexpr const char* TABLE_ZONE = "<+0530>-05:30";

class DateBuiltinsTest : public LibraryTest {
protected:
    void SetUp() override {
        LibraryTest::SetUp();
        Date_RegisterBuiltins();
        const char* tz = std::getenv("TZ");
        m_savedZone = tz != nullptr ? std::optional<std::string>(tz) : std::nullopt;
        UseZone(TABLE_ZONE);
        setenv("LC_ALL", "C", 1);
        Date_SetLocalTime(true);
    }
    void TearDown() override {
        Date_SetLocalTime(true);
        if (m_savedZone) setenv("TZ", m_savedZone->c_str(), 1);
        else unsetenv("TZ");
        tzset();
        LibraryTest::TearDown();
    }

    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }
    static void UseUtc(bool utc) { Real("date_set_timezone", {R(utc ? 1 : 0)}); }

    static std::vector<RValue> Reals(const std::vector<double>& values) {
        std::vector<RValue> out;
        for (double d : values) out.push_back(RValue_MakeReal(d));
        return out;
    }
    static std::string Text(const char* name, double date) {
        HeldValue result;
        Call(name, &result.value, {R(date)});
        return RValue_Kind(&result.value) == VALUE_STRING ? StringText(result.value) : "<not a string>";
    }
    // The datetime of an instant given in UTC fields, through the built-in; the switch is left as
    // it was.
    static double UtcDate(int year, int month, int day, int hour, int minute, int second) {
        const bool local = Date_IsLocalTime();
        UseUtc(true);
        const double d = Real("date_create_datetime", {R(year), R(month), R(day), R(hour), R(minute), R(second)});
        UseUtc(!local);
        return d;
    }

private:
    std::optional<std::string> m_savedZone;
};

TEST_F(DateBuiltinsTest, EveryBuiltinAgreesWithTheIndependentCalendar) {
    for (const DateCase& c : Cases()) {
        UseUtc(c.zone == 'U');
        const double got = Real(c.builtin, Reals(c.arguments));
        const bool span = std::string(c.builtin).ends_with("_span");
        // Spans are products of a difference: the table's own arithmetic may round apart.
        if (span)
            EXPECT_NEAR(got, c.expected, 1e-9 * std::fabs(c.expected)) << c.builtin << ": " << c.note;
        else
            EXPECT_EQ(got, c.expected) << c.builtin << " (" << c.zone << "): " << c.note;
    }
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
}

TEST_F(DateBuiltinsTest, CreatingADateBefore1970ReportsAndGivesZero) {
    const char* message = "invalid date conversion - dates earlier than 1 Jan 1970 will be incorrect";
    struct Case {
        bool utc;
        std::vector<double> fields;
        const char* note;
    };
    for (const Case& c : std::vector<Case>{
             {true, {1969, 12, 31, 23, 59, 59}, "the last second of 1969"},
             {false, {1970, 1, 1, 3, 0, 0}, "local 03:00 on the first day is still 1969 in UTC"},
             {true, {1800, 6, 1, 0, 0, 0}, "a year before 1900 counts as 1900"},
             {true, {1970, 1, 0, 0, 0, 0}, "day 0 of January 1970"},
         }) {
        UseUtc(c.utc);
        const uint32_t reportsBefore = Error_ReportCount();
        EXPECT_EQ(Real("date_create_datetime", Reals(c.fields)), 0.0) << c.note;
        EXPECT_EQ(Error_ReportCount(), reportsBefore + 1) << c.note;
        EXPECT_EQ(ReportOf("date_create_datetime", Reals(c.fields)), message) << c.note;
    }
    EXPECT_TRUE(Reported(message));
}

TEST_F(DateBuiltinsTest, TheSwitchSelectsLocalForZeroAndUtcForAnythingElse) {
    EXPECT_EQ(Real("date_get_timezone", {}), 0.0);
    const double date = UtcDate(2024, 7, 1, 20, 15, 0);
    EXPECT_EQ(Real("date_get_hour", {R(date)}), 1.0);  // 01:45 the next day in local time
    EXPECT_EQ(Real("date_get_day", {R(date)}), 2.0);
    for (double tz : {1.0, 7.0, -1.0}) {
        EXPECT_EQ(Real("date_set_timezone", {R(tz)}), 0.0);
        EXPECT_EQ(Real("date_get_timezone", {}), 1.0) << tz;
        EXPECT_EQ(Real("date_get_hour", {R(date)}), 20.0) << tz;
    }
    EXPECT_EQ(Real("date_set_timezone", {R(0)}), 0.0);
    EXPECT_EQ(Real("date_get_timezone", {}), 0.0);
    // Increments move UTC fields even in local mode: 31 January 23:00 UTC is 1 February locally,
    // yet a month later is 2 March (31 February carried over), not 1 March.
    const double lateJanuary = UtcDate(2024, 1, 31, 23, 0, 0);
    EXPECT_EQ(Real("date_inc_month", {R(lateJanuary), R(1)}), UtcDate(2024, 3, 2, 23, 0, 0));
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(DateBuiltinsTest, TheCurrentDatetimeIsTheClocksSecondAndToday) {
    UseUtc(true);
    const time_t before = time(nullptr);
    const double now = Real("date_current_datetime", {});
    const time_t after = time(nullptr);
    struct tm early {};
    struct tm late {};
    gmtime_r(&before, &early);
    gmtime_r(&after, &late);
    const double second = Real("date_get_second", {R(now)});
    EXPECT_TRUE(second == early.tm_sec || second == late.tm_sec) << second;
    EXPECT_GE(now, (double(before) + 0.5) / 86400 + 25569);
    EXPECT_LE(now, (double(after) + 0.5) / 86400 + 25569);
    for (bool utc : {true, false}) {
        UseUtc(utc);
        EXPECT_EQ(Real("date_is_today", {R(now)}), 1.0);
        EXPECT_EQ(Real("date_is_today", {R(now - 1)}), 0.0);
        EXPECT_EQ(Real("date_is_today", {R(now + 1)}), 0.0);
        EXPECT_EQ(Real("date_is_today", {R(now + 366)}), 0.0);  // same day of another year
    }
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(DateBuiltinsTest, ComparisonsAndPartsTruncateAndKeepTheSign) {
    struct Case {
        const char* builtin;
        std::vector<double> arguments;
        double expected;
    };
    const double nan = Nan();
    for (const Case& c : std::vector<Case>{
             {"date_compare_datetime", {2.5, 2.5}, 0},   {"date_compare_datetime", {2.6, 2.5}, 1},
             {"date_compare_datetime", {2.4, 2.5}, -1},  {"date_compare_datetime", {nan, 1}, -1},
             {"date_compare_datetime", {1, nan}, -1},    {"date_compare_date", {3.9, 3.1}, 0},
             {"date_compare_date", {4.1, 3.9}, 1},       {"date_compare_date", {-0.5, 0.5}, 0},
             {"date_compare_date", {2.9, 3.0}, -1},      {"date_compare_time", {0.9, 0.1}, 1},
             {"date_compare_time", {5.25, 1.25}, 0},     {"date_compare_time", {-1.25, 0.1}, -1},
             {"date_date_of", {45000.75}, 45000},        {"date_date_of", {-2.5}, -2},
             {"date_time_of", {45000.75}, 0.75},         {"date_time_of", {-2.25}, -0.25},
         }) {
        EXPECT_EQ(Real(c.builtin, Reals(c.arguments)), c.expected) << c.builtin << " " << c.arguments[0];
    }
    // A moment just after the epoch still reads as its first second.
    UseUtc(true);
    for (const char* field : {"date_get_hour", "date_get_minute", "date_get_second"})
        EXPECT_EQ(Real(field, {R(25569.0 + 1e-5)}), 0.0) << field;
    EXPECT_EQ(Real("date_get_year", {R(25569.0)}), 1970.0);
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(DateBuiltinsTest, TextsFollowTheLocaleWithoutChangingTheProcessLocale) {
    const std::string processLocale = std::setlocale(LC_ALL, nullptr);
    const double leapDay = UtcDate(2024, 2, 29, 12, 30, 45);
    UseUtc(true);
    EXPECT_EQ(Text("date_datetime_string", leapDay), "Thu Feb 29 12:30:45 2024");
    EXPECT_EQ(Text("date_date_string", leapDay), "02/29/24");
    EXPECT_EQ(Text("date_time_string", leapDay), "12:30:45");
    UseUtc(false);
    EXPECT_EQ(Text("date_time_string", leapDay), "18:00:45");
    for (const char* name : {"date_datetime_string", "date_date_string", "date_time_string"})
        EXPECT_EQ(Text(name, 25568.5), "invalid time") << name;
    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), processLocale);
    EXPECT_TRUE(CollectedReports().empty());
}

// Hand-worked: US Eastern time, five hours behind UTC in winter and four in summer; in 2024 the
// clocks went forward at 02:00 on 10 March (07:00 UTC).
TEST_F(DateBuiltinsTest, LocalTimeFollowsTheZonesDaylightSaving) {
    UseZone("EST5EDT,M3.2.0,M11.1.0");
    EXPECT_EQ(Real("date_create_datetime", {R(2024), R(1), R(15), R(12), R(0), R(0)}), UtcDate(2024, 1, 15, 17, 0, 0));
    EXPECT_EQ(Real("date_create_datetime", {R(2024), R(7), R(1), R(12), R(0), R(0)}), UtcDate(2024, 7, 1, 16, 0, 0));
    EXPECT_EQ(Real("date_get_hour", {R(UtcDate(2024, 3, 10, 6, 59, 59))}), 1.0);
    EXPECT_EQ(Real("date_get_hour", {R(UtcDate(2024, 3, 10, 7, 0, 0))}), 3.0);
    // The switch to UTC reads the same instants without the offset.
    UseUtc(true);
    EXPECT_EQ(Real("date_get_hour", {R(UtcDate(2024, 3, 10, 7, 0, 0))}), 7.0);
    EXPECT_TRUE(CollectedReports().empty());
}

}  // namespace
