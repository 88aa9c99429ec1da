// The runner as a process, on a game in a window (the off-screen stand-in, with the device on its
// render thread): how it ends after an uncaught throw, that a write to a peer that has gone fails
// instead of ending it, and its answer to SIGTERM, SIGINT and SIGHUP while the game runs, while the error
// box waits for the user and while a dialog the game waits on is up; and, in a real window on an
// Xvfb of the test's own, how it ends when that display goes away. Each case is this test
// program started again as the runner (Runner_Child.h).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "runner/input/Dialog_Main.h"
#include "runner/instances/step/Step_Requests.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Runner_Child.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"
#include "tests/support/Xvfb_Display.h"

namespace {

// What the child's game does; its set-up picks it.
enum class ChildGame { Runs, Throws, ErrorBoxWaits, DialogWaits, WritesToAClosedPipe };
ChildGame g_game = ChildGame::Runs;

void Say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// As a socket whose peer has gone: the write fails, and the game goes on to its end.
void WriteToAClosedPipe() {
    int ends[2];
    if (::pipe(ends) != 0) return;
    ::close(ends[0]);
    const char byte = 1;
    const bool failed = ::write(ends[1], &byte, 1) < 0 && errno == EPIPE;
    ::close(ends[1]);
    Say(failed ? "the write failed with EPIPE\n" : "the write did not fail\n");
    Game_End();
}

// A box the user never answers.
int WaitingBox(const ErrorDialogRecord*) {
    Say("error box up\n");
    for (;;) pause();
}

// The dialog program: says it is up (on the runner's output, which its standard error shares) and
// waits until it is ended.
const char* const DIALOG_PROGRAM = "#!/bin/sh\necho \"dialog up $$\" >&2\nexec sleep 600\n";
std::string DialogProgramPath(const std::string& home) { return home + "/dialog.sh"; }

QN_GLOBAL_SCRIPT_FUNCTION(child_init) {
    qn::Frame frame(__func__, self);
    // The window layer put its own box in at start-up; this game's box replaces it.
    if (g_game == ChildGame::ErrorBoxWaits) ErrorDialog_SetHandler(WaitingBox);
    if (g_game == ChildGame::DialogWaits) Dialog_SetProgram(DialogProgramPath(std::getenv("HOME")).c_str());
    return result;
}

QN_EVENT_FUNCTION(child_car_Create_0) {
    qn::Frame frame(__func__, self);
    switch (g_game) {
        case ChildGame::Runs: break;
        case ChildGame::Throws: {
            qn::Value wheel = qn::Value::String("lost wheel");
            qn::Throw(wheel.Get());
        }
        case ChildGame::ErrorBoxWaits: Error_Report("the car has no engine"); break;
        case ChildGame::DialogWaits: Dialog_Message("Delivery", "Waiting for the driver"); break;
        case ChildGame::WritesToAClosedPipe: WriteToAClosedPipe(); break;
    }
}

const RunnerChildSetupRegistration kRuns{"runs", [] { g_game = ChildGame::Runs; }};
const RunnerChildSetupRegistration kThrows{"throws", [] { g_game = ChildGame::Throws; }};
const RunnerChildSetupRegistration kErrorBox{"error box waits", [] { g_game = ChildGame::ErrorBoxWaits; }};
const RunnerChildSetupRegistration kDialog{"dialog waits", [] { g_game = ChildGame::DialogWaits; }};
const RunnerChildSetupRegistration kPipe{"writes to a closed pipe", [] { g_game = ChildGame::WritesToAClosedPipe; }};

DataFileDesc ChildGameDesc() {
    DataFileDesc d;
    d.gameName = "child_game";
    d.globalScripts = {"qnl_GlobalScript_child_init"};
    d.objects.push_back(ObjectWithEvents("child_car", {{0, 0, "qnl_Object_child_car_Create_0"}}));
    d.rooms.push_back(RoomWithOne("rm_child", "child_car"));
    return d;
}

// Lines that say the process went wrong on its way out.
bool SaysItWentWrong(const std::string& output) {
    return output.find("Sanitizer") != std::string::npos || output.find("runtime error:") != std::string::npos ||
           output.find("free(): ") != std::string::npos || output.find("terminate called") != std::string::npos;
}

class RunnerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        home = folder.Path() + "/home";
        ::mkdir(home.c_str(), 0700);
        game = folder.Path() + "/child.win";
        std::string error;
        ASSERT_TRUE(DataFile_WriteFile(ChildGameDesc(), game, &error)) << error;
    }
    RunnerChild* Start(const char* setup, const std::vector<std::string>& environment = {}) {
        // -verbose: the start-up and shut-down steps tell how far the child got.
        child = std::make_unique<RunnerChild>(setup, std::vector<std::string>{"-game", game, "-verbose"}, home,
                                              std::string{}, environment);
        return child.get();
    }

    TempFolder folder;
    std::string home, game;
    std::unique_ptr<RunnerChild> child;
};

bool ExitedWith(const RunnerChild& c, int code) { return WIFEXITED(c.Status()) && WEXITSTATUS(c.Status()) == code; }
bool EndedBy(const RunnerChild& c, int signalNumber) {
    return WIFSIGNALED(c.Status()) && WTERMSIG(c.Status()) == signalNumber;
}

}  // namespace

// The throw ends the game; the runner shuts down in order (its last lines are printed) while the
// render thread is still there to be stopped, and the process exits with 1.
TEST_F(RunnerProcess, AnUncaughtThrowInAWindowedGameEndsThroughShutDownWithOne) {
    RunnerChild* c = Start("throws");
    ASSERT_TRUE(c->WaitForEnd()) << c->Output();
    EXPECT_TRUE(ExitedWith(*c, 1)) << c->Ending() << "\n" << c->Output();
    EXPECT_NE(c->Output().find("ERROR!!! :: lost wheel\n"), std::string::npos) << c->Output();
    EXPECT_NE(c->Output().find("Script_Free called with"), std::string::npos) << "no shut-down\n" << c->Output();
    EXPECT_FALSE(SaysItWentWrong(c->Output())) << c->Output();
}

// A hang-up (the terminal the game was started from was closed) is a request like the other two:
// the game's end still runs and writes what it keeps.
TEST_F(RunnerProcess, ARequestToEndWhileTheGameRunsEndsItInOrder) {
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signalNumber));
        RunnerChild* c = Start("runs");
        ASSERT_TRUE(c->WaitForOutput("Entering main loop.")) << c->Output();
        c->Signal(signalNumber);
        ASSERT_TRUE(c->WaitForEnd()) << c->Output();
        // As the window's close button: the game-end line and the exit code say 254.
        EXPECT_TRUE(ExitedWith(*c, 254)) << c->Ending() << "\n" << c->Output();
        EXPECT_NE(c->Output().find("Script_Free called with"), std::string::npos) << "no shut-down\n" << c->Output();
        EXPECT_FALSE(SaysItWentWrong(c->Output())) << c->Output();
    }
}

// Xlib's own answer to a broken connection is exit(), whose destructors then closed the window on
// the dead display and waited there for ever, at full speed and deaf to SIGTERM. The display goes
// while the game runs, or while the runner is held stopped with a SIGTERM waiting for it, so that
// the request, not the loss, is the first it learns of when it goes on (it meets the loss only at
// its next call to the display). Either way the game ends as the window's close button ends it.
TEST_F(RunnerProcess, ALostDisplayEndsTheGameInOrderAsAClosedWindowWould) {
    struct Case {
        const char* label;
        bool terminatedWhileGone;
        const char* says;  // what the runner prints on its way out, beside the shut-down
    };
    const Case cases[] = {
        {"the display goes", false, "Window: the display was lost; closing the window\n"},
        {"SIGTERM once the display has gone", true, "###game_end###254"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        XvfbDisplay display(XvfbDisplay::OWN);
        if (!display.Ready()) {
            GTEST_SKIP() << display.Why();
        }
        RunnerChild* c = Start("runs", {"DISPLAY=" + display.Name()});
        ASSERT_TRUE(c->WaitForOutput("Entering main loop.")) << c->Output();
        if (c->Output().find("no window could be opened on the display") != std::string::npos) {
            GTEST_SKIP() << "SDL could not open a window on the display\n" << c->Output();
        }

        if (k.terminatedWhileGone) {
            ASSERT_TRUE(c->Pause()) << c->Ending() << "\n" << c->Output();
        }
        display.Stop();
        if (k.terminatedWhileGone) {
            c->Signal(SIGTERM);
            c->Resume();
        }
        ASSERT_TRUE(c->WaitForEnd()) << "the lost display kept the process\n" << c->Output();
        EXPECT_TRUE(ExitedWith(*c, 254)) << c->Ending() << "\n" << c->Output();
        EXPECT_NE(c->Output().find(k.says), std::string::npos) << c->Output();
        EXPECT_NE(c->Output().find("Script_Free called with"), std::string::npos) << "no shut-down\n" << c->Output();
        EXPECT_FALSE(SaysItWentWrong(c->Output())) << c->Output();
    }
}

TEST_F(RunnerProcess, AWriteToAPeerThatHasGoneFailsInsteadOfEndingTheProcess) {
    RunnerChild* c = Start("writes to a closed pipe");
    ASSERT_TRUE(c->WaitForEnd()) << c->Output();
    EXPECT_TRUE(ExitedWith(*c, 0)) << c->Ending() << "\n" << c->Output();
    EXPECT_NE(c->Output().find("the write failed with EPIPE\n"), std::string::npos) << c->Output();
}

// Nobody will answer the box: the request ends the process at once.
TEST_F(RunnerProcess, SigtermWhileTheErrorBoxWaitsEndsTheProcess) {
    RunnerChild* c = Start("error box waits");
    ASSERT_TRUE(c->WaitForOutput("error box up\n")) << c->Output();
    c->Signal(SIGTERM);
    ASSERT_TRUE(c->WaitForEnd()) << "the box kept the process\n" << c->Output();
    EXPECT_TRUE(EndedBy(*c, SIGTERM)) << c->Ending() << "\n" << c->Output();
}

// The dialog program goes with the runner, so no dialog stays on screen.
TEST_F(RunnerProcess, SigintWhileADialogWaitsEndsTheProcessAndTheDialog) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal until the call it interrupts returns, and the dialog's read "
                    "restarts without returning";
#endif
    {
        std::ofstream program(DialogProgramPath(home));
        program << DIALOG_PROGRAM;
    }
    ::chmod(DialogProgramPath(home).c_str(), 0700);
    RunnerChild* c = Start("dialog waits");
    ASSERT_TRUE(c->WaitForOutput("dialog up ")) << c->Output();
    const size_t at = c->Output().find("dialog up ") + std::strlen("dialog up ");
    const pid_t dialog = pid_t(std::atoi(c->Output().c_str() + at));
    ASSERT_GT(dialog, 0) << c->Output();
    const int dialogFd = int(::syscall(SYS_pidfd_open, dialog, 0));
    ASSERT_GE(dialogFd, 0) << "the dialog program is gone already";

    c->Signal(SIGINT);
    ASSERT_TRUE(c->WaitForEnd()) << "the dialog kept the process\n" << c->Output();
    EXPECT_TRUE(EndedBy(*c, SIGINT)) << c->Ending() << "\n" << c->Output();
    pollfd ended{dialogFd, POLLIN, 0};
    EXPECT_EQ(::poll(&ended, 1, RunnerChild::DEFAULT_BOUND_MS), 1) << "the dialog program was left running";
    ::kill(dialog, SIGKILL);  // should it have been left
    ::close(dialogFd);
}
