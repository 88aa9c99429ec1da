#include <gtest/gtest.h>

#include <ctime>

#include "runner/library/math/Date_Now.h"

namespace {
// The reading, turned back into a time, must lie between the clock's readings just before and just
// after it, however long the thread was held up in between.
template <typename Convert, typename Back>
void ExpectNowAs(Convert convert, Back back) {
    const time_t before = time(nullptr);
    struct tm now = Date_GetNow();
    const time_t after = time(nullptr);
    struct tm check = now;
    const time_t reading = back(&check);
    EXPECT_GE(reading, before);
    EXPECT_LE(reading, after);
    // And the fields are those the conversion gives for that time.
    struct tm expected {};
    convert(&reading, &expected);
    EXPECT_EQ(now.tm_hour, expected.tm_hour);
    EXPECT_EQ(now.tm_wday, expected.tm_wday);
}
}  // namespace

TEST(DateNowTest, LocalTimeByDefaultAndUtcWhenAsked) {
    EXPECT_TRUE(Date_IsLocalTime());
    ExpectNowAs(localtime_r, mktime);
    Date_SetLocalTime(false);
    ExpectNowAs(gmtime_r, timegm);
    Date_SetLocalTime(true);
    ExpectNowAs(localtime_r, mktime);
}
