// The "Code Error" dialog start-up puts in the runtime: asked over the game window, Ignore offered
// only for an error the game can go on after, and Abort whenever nobody can be asked.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window/Window.h"
#include "runner/input/IO_Input.h"
#include "runner/input/Window_Main.h"
#include "runner/runtime/errors/ErrorDialog.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"

namespace {

struct Asked {
    std::string title, text;
    int32_t buttons = 0;
    std::string lastButton;
    int32_t calls = 0;
};
Asked g_asked;
int32_t g_answer = 0;

// The off-screen window, with someone at it who answers the box.
class AnsweringWindow : public window::Window {
public:
    AnsweringWindow() : m_inner(window::CreateOffscreenWindow(window::WindowDesc{})) {}
    bool PollEvent(window::Event* out) override { return m_inner->PollEvent(out); }
    void Inject(const window::Event& event) override { m_inner->Inject(event); }
    void ClientSize(int32_t* width, int32_t* height) const override { m_inner->ClientSize(width, height); }
    window::ScreenInfo Screen() const override { return m_inner->Screen(); }
    bool KeyDownNow(int32_t key) const override { return m_inner->KeyDownNow(key); }
    void CursorScreenPosition(int32_t* x, int32_t* y) const override { m_inner->CursorScreenPosition(x, y); }
    bool NumLockOn() const override { return m_inner->NumLockOn(); }
    void ToggleNumLock() override { m_inner->ToggleNumLock(); }
    void SetTitle(const char* title) override { m_inner->SetTitle(title); }
    void Show() override { m_inner->Show(); }
    void SetCursor(window::CursorShape shape) override { m_inner->SetCursor(shape); }
    window::CursorShape Cursor() const override { return m_inner->Cursor(); }
    void CaptureMouse(bool on) override { m_inner->CaptureMouse(on); }
    void SetFullscreen(bool on) override { m_inner->SetFullscreen(on); }
    bool IsFullscreen() const override { return m_inner->IsFullscreen(); }
    void* NativeHandle() const override { return nullptr; }
    const char* BackendName() const override { return "answering"; }
    int32_t AskChoice(const char* title, const char* text, const char* const* buttons, int32_t count) override {
        ++g_asked.calls;
        g_asked.title = title, g_asked.text = text, g_asked.buttons = count;
        g_asked.lastButton = count > 0 ? buttons[count - 1] : "";
        return g_answer;
    }

private:
    std::unique_ptr<window::Window> m_inner;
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
    g_answer = 1;
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_IGNORE);
    EXPECT_EQ(g_asked.title, "Code Error");
    EXPECT_EQ(g_asked.text, "something went wrong");
    EXPECT_EQ(g_asked.buttons, 2);
    EXPECT_EQ(g_asked.lastButton, "Ignore");
    g_answer = 0;
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
    g_answer = -1;  // closed without a choice
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
}

TEST_F(ErrorDialogWindow, AFatalErrorOffersNoIgnore) {
    ASSERT_TRUE(Window_CreateWith(std::make_unique<AnsweringWindow>(), 0, "dialog test"));
    const ErrorDialogRecord fatal{"the end", false};
    g_answer = 1;  // whatever comes back, there was no Ignore to choose
    EXPECT_EQ(ErrorDialog_Show(&fatal), ERROR_DIALOG_ABORT);
    EXPECT_EQ(g_asked.buttons, 1);
    EXPECT_EQ(g_asked.lastButton, "Abort");
}

TEST_F(ErrorDialogWindow, WithoutAWindowNobodyIsAskedAndTheAnswerIsAbort) {
    const ErrorDialogRecord mayContinue{"no window", true};
    g_answer = 1;
    EXPECT_EQ(ErrorDialog_Show(&mayContinue), ERROR_DIALOG_ABORT);
    EXPECT_EQ(g_asked.calls, 0);
}
