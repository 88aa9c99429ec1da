// The watch that fixtures running game code keep: an error shown that the test did not announce
// fails it with the error's text, so does an announced error that never came, and errors caught by
// a try block or raised while reports are suppressed are not its business.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "runner/runtime/errors/Error.h"
#include "tests/runtime/Error_TestSupport.h"
#include "tests/runtime/Error_Watch.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

class ErrorWatchTest : public ErrorReportingTest {
protected:
    // Shows the error as game code outside a try block does, with the console line kept out of
    // the test's output, and lets the next report be shown too.
    static void Show(const char* message) {
        testing::internal::CaptureStdout();
        Error_Report("%s", message);
        testing::internal::GetCapturedStdout();
        ResetErrorReporting();
    }
};

TEST_F(ErrorWatchTest, AnErrorNobodyAnnouncedFailsTheTestWithItsText) {
    ErrorWatch watch;
    watch.Start();
    Show("the car has no wheels");
    EXPECT_NONFATAL_FAILURE(watch.Finish(), "an error the test did not expect was shown: the car has no wheels");
}

TEST_F(ErrorWatchTest, AnnouncedErrorsPassAndOneThatNeverCameFails) {
    ErrorWatch watch;
    watch.Start();
    watch.Expect("no wheels");
    Show("the car has no wheels");
    Show("the van has no wheels");  // one announcement covers every error holding its text
    watch.Finish();

    watch.Start();
    watch.Expect("no fuel");
    EXPECT_NONFATAL_FAILURE(watch.Finish(), "an error the test expected was never shown: no fuel");
}

TEST_F(ErrorWatchTest, CaughtAndSuppressedErrorsAreNotShown) {
    ErrorWatch watch;
    watch.Start();
    EXPECT_EQ(ReportedBy([] { Error_Report("caught by a try block"); }), "caught by a try block");
    {
        SuppressedReports suppressed;
        Error_Report("suppressed");
        EXPECT_TRUE(suppressed.Reported());
    }
    EXPECT_TRUE(watch.Shown().empty());
    watch.Finish();
}

TEST_F(ErrorWatchTest, AHelperThatCheckedAnErrorAcknowledgesItOnlyWhenItWasShown) {
    ErrorWatch watch;
    watch.Start();
    ErrorWatch::Acknowledge("never shown");  // nothing to acknowledge: no failure for it later
    Show("refused: the road is closed");
    ErrorWatch::Acknowledge("the road is closed");
    watch.Finish();
}

}  // namespace
