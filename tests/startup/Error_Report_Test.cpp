/*
 * Checks what an error report does in each state the runner can be in: shown and fatal, thrown
 * inside a try scope, suppressed, or without a dialog. A recording handler replaces the dialog: it
 * copies the request into g_dialog and returns the answer a test has put there. The fixture
 * restores the shared reporting state, then installs the handler, an object name and an alarm
 * event, which the expected texts are built from. Tests that loop over several reports reset again
 * between passes, since an error leaves the game marked as ending.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/shaders/Shader_ErrorContext.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/runtime/errors/StackTrace.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/startup/Error_TestSupport.h"

namespace error_report_test {

namespace {
struct DialogLog {
    int shown = 0;
    std::string text;
    bool mayContinue = false;
    // Abort is the answer unless a test changes it after resetting the log.
    int answer = ERROR_DIALOG_ABORT;
};
DialogLog g_dialog;

int RecordDialog(const ErrorDialogRecord* record) {
    ++g_dialog.shown;
    // The text is copied into a std::string, so the log stays readable after the record is gone.
    g_dialog.text = record->text;
    g_dialog.mayContinue = record->mayContinue;
    return g_dialog.answer;
}

class ErrorReportTest : public ErrorReportingTest {
protected:
    void SetUp() override {
        // The base reset must come first: it removes the dialog handler, the object names and the
        // event context that are set below.
        ErrorReportingTest::SetUp();
        // The base reset does not touch this log, so it is cleared here.
        g_dialog = DialogLog();
        ErrorDialog_SetHandler(RecordDialog);
        Object_SetName(3, "obj_car");
        // Event type, event number, object index: alarm 4 of object 3, which the expected header
        // prints as "alarm 4" and "obj_car".
        CurrentEventContext = EventContext{EVENT_TYPE_ALARM, 4, 3};
    }
};

// Despite its name this also holds the message, already formatted: "argument %d" with 1 gives
// "argument 1".
const char* const CAR_ERROR_HEADER =
    "ERROR in\naction number 1\nof Alarm Event for alarm 4\nfor object obj_car:\n\n\ncar_speed :: argument 1 is bad\n";
// The header, then the script and line the innermost frame was at.
const std::string CAR_ERROR_LONG_TEXT = std::string(CAR_ERROR_HEADER) + " at qnl_Script_CarControl (line 12)\n";
}  // namespace

TEST_F(ErrorReportTest, OutsideTryShowsOnceAndEndsTheGame) {
    StackTraceScope frame("qnl_Script_CarControl", 12);
    testing::internal::CaptureStdout();
    Error_Report("car_speed :: argument %d is bad", 1);
    // With the game already ending, this second report must add nothing; the exact match on stdout
    // and the dialog count of 1 both depend on that.
    Error_Report("a second error");
    std::string out = testing::internal::GetCapturedStdout();

    // The long text ends in a line break of its own and printing adds another, hence the extra one
    // here.
    EXPECT_EQ(out, std::string("ERROR!!! :: ") + CAR_ERROR_LONG_TEXT + "\n");
    EXPECT_EQ(Error_LastText(), CAR_ERROR_LONG_TEXT);
    EXPECT_TRUE(Error_Occurred());
    EXPECT_TRUE(Error_IsAborting());
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME);
    EXPECT_TRUE(Run_QuitPosted());
    EXPECT_EQ(g_dialog.shown, 1);
    EXPECT_FALSE(g_dialog.mayContinue) << "a reported error is fatal: no Ignore button";
}

TEST_F(ErrorReportTest, InsideTryThrowsTheErrorWithItsStack) {
    StackTraceScope outer("qnl_Script_Outer", 5);
    // A line of -1 means no line is known, so this frame is expected in the trace without a "(line
    // n)" part.
    StackTraceScope middle("qnl_Script_Middle", -1);
    StackTraceScope inner("qnl_Script_Inner", 12);
    testing::internal::CaptureStdout();
    try {
        ErrorTryScope scope;
        Error_Report("car_speed :: argument %d is bad", 1);
        // Reached only if Error_Report returns instead of throwing.
        ADD_FAILURE() << "no exception";
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.Message(), "car_speed :: argument 1 is bad");
        EXPECT_EQ(e.LongMessage(), std::string(CAR_ERROR_HEADER) + " at qnl_Script_Inner (line 12)\n");
        EXPECT_EQ(e.Script(), "qnl_Script_Inner");
        EXPECT_EQ(e.Line(), 12);
        EXPECT_EQ(e.StackTrace(),
                  (std::vector<std::string>{"qnl_Script_Inner (line 12)", "qnl_Script_Middle", "qnl_Script_Outer (line 5)"}));
        EXPECT_TRUE(e.IsErrorStruct());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Unwinding has destroyed the try scope by now, so later reports would be shown again and not
    // thrown.
    EXPECT_FALSE(Error_InTryBlock());
    EXPECT_FALSE(Error_Occurred());
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
    EXPECT_EQ(g_dialog.shown, 0);
}

TEST_F(ErrorReportTest, FramesUnwindWithTheException) {
    try {
        ErrorTryScope scope;
        // The frame lives inside the try block, so its destructor has to unlink it during
        // unwinding; a frame left behind would make the head non-null.
        StackTraceScope frame("qnl_Script_Thrower", 3);
        Error_Report("boom");
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(StackTrace_Head(), nullptr);
}

TEST_F(ErrorReportTest, WithoutFramesTheScriptIsUnknown) {
    try {
        ErrorTryScope scope;
        Error_Report("boom");
    } catch (const ScriptException& e) {
        EXPECT_EQ(e.Script(), "unknown");
        EXPECT_EQ(e.Line(), -1);
        EXPECT_TRUE(e.StackTrace().empty());
    }
}

TEST_F(ErrorReportTest, LongMessagesAreCutTo1023Bytes) {
    std::string longText(3000, 'x');
    EXPECT_EQ(ReportedBy([&] { Error_Report("%s", longText.c_str()); }), std::string(1023, 'x'));
}

TEST_F(ErrorReportTest, HeaderNamesWhereTheErrorHappened) {
    struct Case {
        EventContext context;
        bool fragment;
        const char* expected;
    };
    // Each row gives event type, number and object index, then the shader stage. Object 99 has no
    // name and type 12 is no known event, so both take their placeholder texts. The room-creation
    // and shader forms end with one more line break than the others.
    const Case cases[] = {
        {{EVENT_TYPE_ROOM_CREATION, 0, 3}, false, "FATAL ERROR in Room Creation Code for room <undefined>\n\n\nboom\n\n"},
        {{EVENT_TYPE_SHADER_COMPILE, 0, 3}, false, "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_water\n\n\nboom\n\n"},
        {{EVENT_TYPE_SHADER_COMPILE, 0, 3}, true, "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_water\n\n\nboom\n\n"},
        {{EVENT_TYPE_TIMELINE_MOMENT, 30, 0}, false, "ERROR in\naction number 1\nat time step30\nof time line <undefined>:\n\n\nboom\n"},
        {{0, 0, 3}, false, "ERROR in\naction number 1\nof Create Event\nfor object obj_car:\n\n\nboom\n"},
        {{12, 0, 99}, false, "ERROR in\naction number 1\nof <Unknown Event>\nfor object <undefined>:\n\n\nboom\n"},
    };
    for (const Case& c : cases) {
        CurrentEventContext = c.context;
        ShaderErrorContext = ShaderErrorContextState{"sh_water", c.fragment};
        try {
            ErrorTryScope scope;
            Error_Report("boom");
        } catch (const ScriptException& e) {
            EXPECT_EQ(e.LongMessage(), c.expected) << "event type " << c.context.eventType;
        }
    }
    // ResetErrorReporting does not name this context, so the test puts it back itself.
    ShaderErrorContext = ShaderErrorContextState();
}

TEST_F(ErrorReportTest, SuppressedReportsOnlyRaiseTheFlag) {
    Error_SetSuppressed(true);
    testing::internal::CaptureStdout();
    Error_Report("hidden");
    {
        ErrorTryScope scope;
        // Suppression is looked at before the try scope: a throw here would leave the test
        // uncaught.
        Error_Report("hidden inside a try block too");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(Error_SuppressedErrorOccurred());
    EXPECT_FALSE(Error_Occurred());
    EXPECT_EQ(RoomTarget, ROOM_TARGET_NONE);
}

TEST_F(ErrorReportTest, NoDialogWithNoErrorsOrHeadlessButTheErrorStillEnds) {
    // Pass 0 turns on noErrors and pass 1 headless; the failure messages print the pass number.
    for (int which = 0; which < 2; ++which) {
        // Clears the previous pass's error and setting. It also removes the handler, which is why
        // that is installed again.
        ResetErrorReporting();
        ErrorDialog_SetHandler(RecordDialog);
        g_dialog = DialogLog();
        (which == 0 ? Runtime_Settings().noErrors : Runtime_Settings().headless) = true;
        testing::internal::CaptureStdout();
        Error_Report("boom");
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_dialog.shown, 0) << which;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(out.rfind("ERROR!!! :: ERROR in\n", 0), 0u) << which;
        EXPECT_NE(std::string(Error_LastText()).find("boom"), std::string::npos) << which;
        EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME) << which;
    }
}

TEST_F(ErrorReportTest, ShownTextIgnoredOrAbortedInTheDialog) {
    struct Case {
        int answer;
        bool allErrorsFatal;
        bool expectMayContinue;
        bool expectEnd;
    };
    // The last row answers Ignore, yet the game ends: with allErrorsFatal set the dialog may not
    // offer to continue, and the answer does not count.
    const Case cases[] = {
        {ERROR_DIALOG_IGNORE, false, true, false},
        {ERROR_DIALOG_ABORT, false, true, true},
        {ERROR_DIALOG_IGNORE, true, false, true},
    };
    for (const Case& c : cases) {
        ResetErrorReporting();
        ErrorDialog_SetHandler(RecordDialog);
        g_dialog = DialogLog();
        g_dialog.answer = c.answer;
        Runtime_Settings().allErrorsFatal = c.allErrorsFatal;
        testing::internal::CaptureStdout();
        Error_ShowText("a warning\n", false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!!! :: a warning\n\n");
        EXPECT_EQ(g_dialog.mayContinue, c.expectMayContinue);
        // An ignored error still counts as having occurred; only the ending depends on the answer.
        EXPECT_TRUE(Error_Occurred());
        EXPECT_EQ(Error_IsAborting(), c.expectEnd);
        EXPECT_EQ(RoomTarget, c.expectEnd ? ROOM_TARGET_END_GAME : ROOM_TARGET_NONE);
        EXPECT_EQ(Run_QuitPosted(), c.expectEnd);
    }
}

TEST_F(ErrorReportTest, NoThrowShowsEvenInsideTry) {
    testing::internal::CaptureStdout();
    {
        ErrorTryScope scope;
        // The last argument is what stops the throw that the surrounding try scope would otherwise
        // cause.
        Error_Show("boom", false, true);
    }
    EXPECT_NE(testing::internal::GetCapturedStdout().find("boom"), std::string::npos);
    EXPECT_TRUE(Error_Occurred());
}

TEST_F(ErrorReportTest, DialogTextIsFramedWithCrLfBreaksAndBlanksForTabs) {
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* text;
        const char* framed;
    };
    // A pair of differing break characters counts as one break, in either order. So "\n\r\n" reads
    // as "\n\r" and then "\n", giving two breaks, just as "\n\n" does.
    const Case cases[] = {
        {"a\tb", "a       b"},
        {"one\r\ntwo\n\rthree\rfour\nfive", "one\r\ntwo\r\nthree\r\nfour\r\nfive"},
        {"x\n\ny", "x\r\n\r\ny"},
        {"x\r\n\r\ny", "x\r\n\r\ny"},
        {"x\n\r\ny", "x\r\n\r\ny"},
        {"end\n", "end\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        g_dialog = DialogLog();
        // The return value tells whether to abort: true with the log's default answer, false once
        // the answer is Ignore.
        EXPECT_TRUE(Error_FrameDialogText(c.text, true));
        EXPECT_EQ(g_dialog.text, rule + c.framed) << c.text;
        EXPECT_TRUE(g_dialog.mayContinue);
    }
    g_dialog.answer = ERROR_DIALOG_IGNORE;
    EXPECT_FALSE(Error_FrameDialogText("x", true));
}

TEST_F(ErrorReportTest, DialogFramingKeepsEveryTabOfATabHeavyText) {
    // Seven blanks per tab outgrow twice the text's length; nothing may be lost or overrun.
    std::string tabs(500, '\t');
    Error_FrameDialogText(tabs.c_str(), false);
    // 500 tabs at seven blanks each make 3500, after the same rule line.
    EXPECT_EQ(g_dialog.text, "\r\n" + std::string(43, '_') + "\r\n" + std::string(3500, ' '));
}

}  // namespace error_report_test
