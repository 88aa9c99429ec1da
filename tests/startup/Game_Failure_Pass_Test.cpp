// How a game that fails ends: an uncaught throw, a reported error answered Abort or shown where no
// box can be asked, and an uncaught throw the game's own unhandled-exception handler answers, each
// end the pass through the runner's shut-down (the pass returns, after shut-down's lines) with the
// exit code the game is owed.
#include <cstdlib>
#include <string>

#include "runner/input/Window_Main.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

enum class Failure { Throw, ThrowToHandler, ErrorAnsweredAbort, ErrorWithoutBox };
Failure g_failure = Failure::Throw;
int g_boxes = 0;

int AnswerAbort(const ErrorDialogRecord*) {
    ++g_boxes;
    return ERROR_DIALOG_ABORT;
}

// The game's global script: what the case asks of the runner before the first room.
QN_GLOBAL_SCRIPT_FUNCTION(fail_init) {
    qn::Frame frame(__func__, self);
    if (g_failure == Failure::ErrorAnsweredAbort) ErrorDialog_SetHandler(AnswerAbort);
    if (g_failure == Failure::ThrowToHandler)
        Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return e.Message() == "lost wheel" ? 3 : 4; });
    return result;
}

QN_EVENT_FUNCTION(fail_car_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(7);
    if (g_failure == Failure::Throw || g_failure == Failure::ThrowToHandler) {
        qn::Value wheel = qn::Value::String("lost wheel");
        qn::Throw(wheel.Get());
    }
    Error_Report("the car has no engine");
}

DataFileDesc FailingGame() {
    DataFileDesc d;
    d.gameName = "failing_game";
    d.globalScripts = {"qnl_GlobalScript_fail_init"};
    d.objects.push_back(ObjectWithEvents("fail_car", {{0, 0, "qnl_Object_fail_car_Create_0"}}));
    d.rooms.push_back(RoomWithOne("rm_fail", "fail_car"));
    return d;
}

class GameFailurePass : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_boxes = 0;
        // A game that did not end at once would still end, after a second of frames.
        Run_FrameHooks().draw = [] {
            if (Run_LoopTiming().drawnFrames >= 60) Window_Inject(window::Event{window::EventKind::Close});
        };
    }
    void TearDown() override {
        PassFixture::TearDown();
    }
};

TEST_F(GameFailurePass, EachFailureEndsThroughShutDownWithTheExitCodeOwed) {
    struct Case {
        const char* name;
        Failure failure;
        int exitCode;
        const char* shown;  // the error line, or null when none is shown
        int boxes;
    };
    const Case cases[] = {
        {"uncaught throw", Failure::Throw, 1, "ERROR!!! :: lost wheel\n", 0},
        {"throw the game's handler answers", Failure::ThrowToHandler, 3, nullptr, 0},
        {"error answered Abort", Failure::ErrorAnsweredAbort, 1, "the car has no engine", 1},
        {"error where no box can be asked", Failure::ErrorWithoutBox, 1, "the car has no engine", 0},
    };
    const std::string game = Write(FailingGame());
    ExpectError("lost wheel");  // the uncaught throw's, shown as the game ends
    for (const Case& c : cases) {
        g_failure = c.failure;
        g_boxes = 0;
        EXPECT_EQ(Run("-game " + game + " -verbose"), c.exitCode) << c.name << "\n" << output;
        if (c.shown != nullptr)
            EXPECT_TRUE(Printed(std::string("ERROR!!! :: ")) && Printed(c.shown)) << c.name << "\n" << output;
        else
            EXPECT_FALSE(Printed("ERROR!!!")) << c.name << "\n" << output;
        EXPECT_TRUE(Printed("Script_Free called with")) << c.name << ": the runner's shut-down ran\n" << output;
        EXPECT_EQ(g_boxes, c.boxes) << c.name;
        EXPECT_EQ(Run_LoopTiming().drawnFrames, 0) << c.name << ": the game ended before its first frame";
        ErrorDialog_SetHandler(nullptr);
    }
}

}  // namespace
