// The "Code Error" dialog start-up puts in the runtime: asked over the game window, Ignore offered
// only for an error the game can go on after, Copy and Clear keeping it open, and Abort whenever
// nobody can be asked.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/window/Window.h"
#include "runner/input/Input_Floor.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "tests/input/Window_TestSupport.h"
#include "tests/support/Xvfb_Display.h"

namespace {

struct Asked {
    std::string title, text;
    std::vector<std::string> buttons;
    std::vector<std::string> texts;  // every time it was asked
    int32_t calls = 0;
};
Asked g_asked;
// The labels chosen in turn; with none left the box is closed without a choice.
std::deque<std::string> g_answers;

// A window, the off-screen one unless given another, with someone at it who answers the box.
class AnsweringWindow : public DelegatingWindow {
public:
    using DelegatingWindow::DelegatingWindow;
    const char* BackendName() const override { return "answering"; }
    int32_t AskChoice(const char* title, const char* text, const char* const* buttons, int32_t count) override {
        ++g_asked.calls;
        g_asked.title = title, g_asked.text = text;
        g_asked.texts.push_back(text);
        g_asked.buttons.assign(buttons, buttons + count);
        if (g_answers.empty()) return -1;
        const std::string wanted = g_answers.front();
        g_answers.pop_front();
        for (int32_t i = 0; i < count; ++i)
            if (wanted == buttons[i]) return i;
        return count;  // not a button of this box
    }
};

struct Clock {
    static inline int64_t now = 0;
    static int64_t Now() { return now; }
    static void Wait(int64_t us) { now += us; }
};

class ErrorDialogWindow : public ::testing::Test {
protected:
    void SetUp() override {
        g_asked = Asked{};
        g_answers.clear();
        Timing_SetBackend(TimingBackend{Clock::Now, Clock::Wait});
        Timing_Init();
        Input_InstallHooks();
    }
    void TearDown() override {
        Window_Destroy();
        ErrorDialog_SetHandler(nullptr);
        Timing_SetBackend(Timing_SystemBackend());
        Timing_Init();
    }
};

}  // namespace

TEST_F(ErrorDialogWindow, TheWindowIsAskedAndItsAnswerIsTheDialogs) {
    ASSERT_TRUE(Window_CreateWith(std::make_unique<AnsweringWindow>(), 0, "dialog test"));
    const ErrorDialogRecord mayContinue{"something went wrong", true};
    g_answers = {"Ignore"};
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_IGNORE);
    EXPECT_EQ(g_asked.title, "Code Error");
    EXPECT_EQ(g_asked.text, "something went wrong");
    EXPECT_EQ(g_asked.buttons, (std::vector<std::string>{"Abort", "Ignore", "Copy", "Clear"}));
    g_answers = {"Abort"};
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
    g_answers = {};  // closed without a choice
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
}

TEST_F(ErrorDialogWindow, AFatalErrorOffersNoIgnore) {
    ASSERT_TRUE(Window_CreateWith(std::make_unique<AnsweringWindow>(), 0, "dialog test"));
    const ErrorDialogRecord fatal{"the end", false};
    g_answers = {"Ignore"};  // not there to choose: the box answers something else
    EXPECT_EQ(ErrorDialog_Show(&fatal), ERROR_DIALOG_ABORT);
    EXPECT_EQ(g_asked.buttons, (std::vector<std::string>{"Abort", "Copy", "Clear"}));
}

TEST_F(ErrorDialogWindow, ClearEmptiesTheTextAndCopyThenLeavesTheClipboardAlone) {
    ASSERT_TRUE(Window_CreateWith(std::make_unique<AnsweringWindow>(), 0, "dialog test"));
    Window_Get()->SetClipboardText("kept");
    const ErrorDialogRecord error{"an error", true};
    g_answers = {"Clear", "Copy", "Ignore"};
    EXPECT_EQ(ErrorDialog_Show(&error), ERROR_DIALOG_IGNORE);
    EXPECT_EQ(g_asked.texts, (std::vector<std::string>{"an error", " ", " "}));
    EXPECT_EQ(Window_Get()->ClipboardText(), "kept");
}

TEST_F(ErrorDialogWindow, WithoutAWindowNobodyIsAskedAndTheAnswerIsAbort) {
    const ErrorDialogRecord mayContinue{"no window", true};
    g_answers = {"Ignore"};
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
    EXPECT_EQ(g_asked.calls, 0);
}

// The system clipboard itself: SDL's, on an X display (a private Xvfb when none is named).
TEST_F(ErrorDialogWindow, CopyLeavesTheErrorTextOnTheSystemClipboard) {
    XvfbDisplay display;
    if (!display.Ready()) GTEST_SKIP() << display.Why();
    std::string why;
    std::unique_ptr<window::Window> sdl = window::CreateSDLWindow(window::WindowDesc{}, &why);
    if (sdl == nullptr) GTEST_SKIP() << "SDL could not open a window on the display: " << why;
    ASSERT_TRUE(Window_CreateWith(std::make_unique<AnsweringWindow>(std::move(sdl)), 0, "dialog test"));
    const std::string text = "ERROR in action number 1\nof Step Event0 for object objCar:\nüber £5";
    const ErrorDialogRecord error{text.c_str(), false};
    g_answers = {"Copy", "Abort"};
    EXPECT_EQ(ErrorDialog_Show(&error), ERROR_DIALOG_ABORT);
    EXPECT_EQ(g_asked.calls, 2) << "Copy keeps the dialog open";
    EXPECT_EQ(Window_Get()->ClipboardText(), text);
    Window_Destroy();
}
