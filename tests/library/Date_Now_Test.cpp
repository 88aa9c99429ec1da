#include <gtest/gtest.h>

#include <ctime>

#include "runner/library/Date_Now.h"

namespace {
bool SameTime(const struct tm& a, const struct tm& b) {
    return a.tm_sec == b.tm_sec && a.tm_min == b.tm_min && a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday &&
           a.tm_mon == b.tm_mon && a.tm_year == b.tm_year && a.tm_wday == b.tm_wday;
}

// The reading must equal the conversion of the clock just before or just after it.
template <typename Convert>
void ExpectNowAs(Convert convert) {
    time_t before = time(nullptr);
    struct tm now = Date_GetNow();
    time_t after = time(nullptr);
    struct tm expectBefore {}, expectAfter {};
    convert(&before, &expectBefore);
    convert(&after, &expectAfter);
    EXPECT_TRUE(SameTime(now, expectBefore) || SameTime(now, expectAfter));
}
}  // namespace

TEST(DateNowTest, LocalTimeByDefaultAndUtcWhenAsked) {
    EXPECT_TRUE(Date_IsLocalTime());
    ExpectNowAs(localtime_r);
    Date_SetLocalTime(false);
    ExpectNowAs(gmtime_r);
    Date_SetLocalTime(true);
    ExpectNowAs(localtime_r);
}
