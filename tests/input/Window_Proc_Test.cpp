/*
 * Drives the game window with made-up events and checks what reaches the input state, the display
 * reset and the consoles. An event is injected into the window, pumped through the message handler
 * into the live input, and becomes visible to the queries after NextFrame. Window changes asked
 * for by the game or by a key wait until they are applied with the back buffer. The last cases
 * replace the SDL functions and the environment to see how creating a window falls back to the
 * off-screen one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/window/Window_Keys.h"
#include "platform/window/Window_SDL_Library.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "tests/input/Input_TestSupport.h"

using window::Event;
using window::EventKind;

// Runs the cases on an off-screen window, so they need no display.
class WindowProc : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // The quit request and the permission to switch full screen outlive a case, so both are
        // put back to a known value first.
        Run_ClearQuit();
        Window_SetAllowFullscreenSwitch(true);
        Window_CreateWith(window::CreateOffscreenWindow(window::WindowDesc{}), WINDOW_FLAG_RESIZABLE, "Test");
        // Without this pump the first size would still be queued, and a case's own resize would
        // not be the first one after it.
        Window_Pump();  // the first size, from showing the window
    }
    void TearDown() override {
        Window_Destroy();
        Run_ClearQuit();
        InputFixture::TearDown();
    }
    // Handles the event at once, but only in the live input: key and mouse queries need a
    // NextFrame after it.
    static void Send(Event e) {
        Window_Inject(e);
        Run_PumpMessages();
    }
    // The extended flag tells the right-hand key from the left one where both share a code; alt
    // says that Alt was held with it.
    static Event Key(EventKind kind, int32_t code, bool extended = false, bool alt = false) {
        Event e{kind, code};
        e.extended = extended;
        e.alt = alt;
        return e;
    }
};

TEST(WindowFit, RequestedSizeIsFittedToTheScreen) {
    // A screen of 1920 by 1080, with 31 as the height the window frame takes: a window with a
    // frame has 1080 - 31 = 1049 left.
    const window::ScreenInfo screen{1920, 1080, 60, 31};
    const struct {
        int32_t w, h;
        uint32_t flags;
        int32_t fitW, fitH;
    } cases[] = {
        {2560, 1440, WINDOW_FLAG_KEEP_ASPECT, 1864, 1049},  // width cut, then height less the frame
        {2560, 1440, 0, 1920, 1049},                         // only the too-large sides are cut
        {2560, 1440, WINDOW_FLAG_KEEP_ASPECT | WINDOW_FLAG_BORDERLESS, 1920, 1080},
        {800, 600, WINDOW_FLAG_KEEP_ASPECT, 800, 600},
    };
    for (auto c : cases) {
        int32_t w = c.w, h = c.h;
        Window_FitSize(&w, &h, c.flags, screen);
        EXPECT_EQ(w, c.fitW) << c.flags;
        EXPECT_EQ(h, c.fitH) << c.flags;
    }
}

// SDL gives letters in lower case, so 'a', 97, must become 65. Keys that have no character carry
// bit 30 together with their scan code, hence the 0x40000000 values. A key without a counterpart
// gives 0.
TEST(WindowKeys, SDLKeysMapToVirtualKeyNumbers) {
    const struct {
        int32_t sdl;
        int32_t vk;
        bool right;
    } cases[] = {{'a', 65, false}, {'z', 90, false}, {'7', 55, false}, {0x4000003A /*F1*/, 112, false},
                 {0x4000004F /*right*/, 39, false}, {0x40000052 /*up*/, 38, false}, {27, 27, false},
                 {0x400000E4 /*right ctrl*/, 17, true}, {0x400000E1 /*left shift*/, 16, false},
                 {0x40000058 /*keypad enter*/, 13, true}, {0x40000062 /*keypad 0*/, 96, false},
                 {0x40000101 /*mode*/, 0, false}};
    for (auto c : cases) {
        const window::KeyCode code = window::VirtualKeyFromSDL(c.sdl);
        EXPECT_EQ(code.virtualKey, c.vk) << std::hex << c.sdl;
        EXPECT_EQ(code.rightSide, c.right) << std::hex << c.sdl;
    }
}

TEST_F(WindowProc, CloseWritesTheGameEndLineAndQuits) {
    // The second close arrives when quitting has already been asked for and must not write the
    // line again.
    Send(Event{EventKind::Close});
    Send(Event{EventKind::Close});
    EXPECT_EQ(Console(), "###game_end###254\n") << "once, on the main console (standard output)";
    EXPECT_TRUE(Run_QuitPosted());
}

TEST_F(WindowProc, AltF4ClosesTheWindow) {
    // Alt with F4 takes the same path as a close event, down to the line on the console.
    Send(Key(EventKind::KeyDown, window::vk_f4, false, true));
    EXPECT_EQ(Console(), "###game_end###254\n");
    EXPECT_TRUE(Run_QuitPosted());
}

TEST_F(WindowProc, RightControlSetsTheGenericAndTheSideCode) {
    // One event sets two codes: the generic control and, because of the extended flag, the right
    // one. The release has to clear both, or the side code would stay down.
    Send(Key(EventKind::KeyDown, window::vk_control, true));
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(qn::vk_control));
    EXPECT_TRUE(IO_KeyDown(qn::vk_rcontrol));
    EXPECT_FALSE(IO_KeyDown(qn::vk_lcontrol));
    Send(Key(EventKind::KeyUp, window::vk_control, true));
    NextFrame();
    EXPECT_FALSE(IO_KeyDown(qn::vk_control));
    EXPECT_FALSE(IO_KeyDown(qn::vk_rcontrol));
}

TEST_F(WindowProc, ShiftSidesComeFromThePhysicalKeys) {
    // The extended flag marks the right shift; the left side must stay up although the generic
    // code is down.
    Send(Key(EventKind::KeyDown, window::vk_shift, true));
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(qn::vk_shift));
    EXPECT_TRUE(IO_KeyDown(qn::vk_rshift));
    EXPECT_FALSE(IO_KeyDown(qn::vk_lshift));
}

TEST_F(WindowProc, AltEnterSwitchesFullScreenOnlyWhenAllowedAndIsNotPassedOn) {
    // With the switch forbidden the key press is still swallowed: enter does not show as down, and
    // the window stays as it is.
    Window_SetAllowFullscreenSwitch(false);
    Send(Key(EventKind::KeyDown, window::vk_enter, false, true));
    NextFrame();
    EXPECT_FALSE(Window_Get()->IsFullscreen());
    EXPECT_FALSE(IO_KeyDown(qn::vk_enter));
    Window_SetAllowFullscreenSwitch(true);
    // The switch is asked for at once and carried out with the back buffer when the countdown ends.
    int32_t w = 0, h = 0;
    Send(Key(EventKind::KeyDown, window::vk_enter, false, true));
    // The wanted mode already reads as full screen here, while the window itself changes only when
    // the pending change is applied.
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(Window_DisplayReset().countdown, DISPLAY_RESET_FRAMES);
    // Applied directly instead of running the countdown's frames. The width and height are outputs
    // that this case does not look at.
    Window_ApplyPendingChange(&w, &h);
    EXPECT_TRUE(Window_Get()->IsFullscreen());
    Send(Key(EventKind::KeyDown, window::vk_enter, false, true));
    Window_ApplyPendingChange(&w, &h);
    EXPECT_FALSE(Window_Get()->IsFullscreen());
}

// Going full screen and coming back, or taking a new size, say so on the debug console; a window
// that changed its size or left full screen is centred on the screen. The same size again moves
// nothing.
TEST_F(WindowProc, AWindowThatChangesSizeOrModeIsCentredAndSaysSo) {
    // The debug console keeps growing through the case, so only the text added by this one call is
    // returned.
    auto apply = [this] {
        const size_t before = DebugText().size();
        int32_t w = 0, h = 0;
        Window_ApplyPendingChange(&w, &h);
        return DebugText().substr(before);
    };
    const window::ScreenInfo screen = Window_Get()->Screen();
    Window_SetFullscreen(true);
    EXPECT_EQ(apply(), "Resizing fullscreen window...\n");
    Window_SetFullscreen(false);
    EXPECT_EQ(apply(), "Resizing window...\n");
    Window_SetSize(300, 200);
    EXPECT_EQ(apply(), "Resizing window...\n");
    EXPECT_EQ(Window_GetClientWidth(), 300);
    // Half the space left over on each axis: on a screen 1920 wide this would be (1920 - 300) / 2
    // = 810.
    EXPECT_EQ(Window_GetX(), (screen.width - 300) / 2);
    EXPECT_EQ(Window_GetY(), (screen.height - 200) / 2);
    // Moved away from the centre first, so that centring the window again would show in its
    // position.
    Window_SetPosition(5, 6);
    Window_SetSize(300, 200);
    EXPECT_EQ(apply(), "") << "the size it has: the window stays where it is";
    EXPECT_EQ(Window_GetX(), 5);
}

TEST_F(WindowProc, MouseButtonsWheelAndCapture) {
    Send(Event{EventKind::MouseMove, 0, 12, 34});
    Send(Event{EventKind::ButtonDown, window::mb_left, 12, 34});
    Send(Event{EventKind::Wheel, 0});  // no turn: nothing
    NextFrame();
    EXPECT_TRUE(IO_MouseButtonDown(qn::mb_left, 0));
    EXPECT_FALSE(IO_MouseWheelUp(0) || IO_MouseWheelDown(0));
    EXPECT_EQ(Input_GetTouchWindowX(0), 12);
    // The release counts even outside the window, or the button would stay down after a drag out
    // of it. Record 0 still reads 12, so the -50 of this event does not reach it.
    Send(Event{EventKind::ButtonUp, window::mb_left, -50, -60});  // released outside the window
    // A negative turn is downwards; the zero above counted as neither direction.
    Send(Event{EventKind::Wheel, -120});
    NextFrame();
    EXPECT_TRUE(IO_MouseButtonReleased(qn::mb_left, 0));
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_EQ(IO_Pointers()[0].x, 12) << "the latch moves record 0 to the mouse position";
}

TEST_F(WindowProc, ResizeSchedulesTheDisplayResetAfterTheFirstSize) {
    EXPECT_EQ(Window_DisplayReset().countdown, 0) << "the size from showing the window changes nothing";
    Send(Event{EventKind::Resized, 0, 640, 360});
    EXPECT_EQ(Window_DisplayReset().countdown, DISPLAY_RESET_FRAMES);
    EXPECT_EQ(Window_DisplayReset().pendingWidth, 640);
    // While a countdown runs the first size is kept, so 640 stays and 700 is dropped.
    Send(Event{EventKind::Resized, 0, 700, 400});
    EXPECT_EQ(Window_DisplayReset().pendingWidth, 640) << "ignored while a reset is counting down";
    // Ends the running reset by hand, so that the next size is not ignored for that reason.
    Window_DisplayReset().countdown = 0;
    // A size with a zero side is not taken up: both pending values become -1, the usable height of
    // 400 included.
    Send(Event{EventKind::Resized, 0, 0, 400});
    EXPECT_EQ(Window_DisplayReset().pendingWidth, -1);
    EXPECT_EQ(Window_DisplayReset().pendingHeight, -1);
}

TEST_F(WindowProc, FocusChangesClearTheKeyboardAndMouse) {
    Send(Key(EventKind::KeyDown, 65));
    Send(Event{EventKind::ButtonDown, window::mb_left, 0, 0});
    // The key and the button are latched as down first, so the checks after the loss of focus show
    // a real change. No release is sent for either.
    NextFrame();
    Send(Event{EventKind::FocusLost});
    EXPECT_FALSE(Window_HasFocus());
    NextFrame();
    EXPECT_FALSE(IO_KeyDown(65));
    EXPECT_FALSE(IO_MouseButtonDown(qn::mb_left, 0));
    Send(Event{EventKind::FocusGained});
    EXPECT_TRUE(Window_HasFocus());
}

TEST_F(WindowProc, CharactersAndTouchesReachTheInputState) {
    for (int32_t c : {'o', 'k'}) Send(Event{EventKind::Char, c});
    Send(Event{EventKind::PointerDown, 7, 100, 200});
    // The second touch takes record 1 and so acts as mouse device 1, apart from record 0, which
    // also follows the mouse.
    Send(Event{EventKind::PointerDown, 8, 110, 210});
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "ok");
    EXPECT_TRUE(IO_MouseButtonPressed(qn::mb_left, 1));
    EXPECT_EQ(Input_GetTouchWindowY(1), 210);
}

TEST_F(WindowProc, ScriptKeyPressesArriveAsKeyMessages) {
    // The built-in does not touch the input state itself: it posts a key message, so the press
    // needs a pump and then a latch before it is seen.
    Call("keyboard_key_press", {R(66)});
    Run_PumpMessages();
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(66));
    EXPECT_EQ(Num("keyboard_check_direct", {R(66)}), 1);
    Call("keyboard_key_release", {R(66)});
    Run_PumpMessages();
    NextFrame();
    EXPECT_FALSE(IO_KeyDown(66));
}

// SDL as version 2.26 behaves when the X11 display cannot be opened: left to choose, it starts on
// its "offscreen" driver with no complaint; asked for "x11" by name, it fails and says why.
namespace fake_sdl {
// The whole state of the fake: an empty hint means that SDL was left to choose, any other value
// that a driver was asked for by name.
std::string g_driverHint;
// As in SDL, 0 is success and a negative number a failure, after which GetError gives the reason.
int InitSubSystem(Uint32) { return g_driverHint.empty() ? 0 : -1; }
void QuitSubSystem(Uint32) {}
const char* GetError() { return "x11 not available"; }
SDL_bool SetHint(const char* name, const char* value) {
    if (std::string(name) == SDL_HINT_VIDEODRIVER) g_driverHint = value;
    return SDL_TRUE;
}
const char* GetCurrentVideoDriver() { return g_driverHint.empty() ? "offscreen" : nullptr; }
}  // namespace fake_sdl

// Creates windows through a table of fake SDL functions and with the display variables removed, so
// the result does not depend on the machine's desktop. Both are put back afterwards.
class WindowFallback : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        for (const char* name : VARIABLES) {
            const char* value = std::getenv(name);
            // An unset variable is kept apart from one set to an empty text, so that each can be
            // restored exactly as it was.
            m_saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        fake_sdl::g_driverHint.clear();
        m_sdl.InitSubSystem = fake_sdl::InitSubSystem;
        m_sdl.QuitSubSystem = fake_sdl::QuitSubSystem;
        m_sdl.GetError = fake_sdl::GetError;
        m_sdl.SetHint = fake_sdl::SetHint;
        m_sdl.GetCurrentVideoDriver = fake_sdl::GetCurrentVideoDriver;
        window::UseSDLLibrary(&m_sdl);
    }
    void TearDown() override {
        // The window goes first, while the fake functions it was created with are still in place.
        // The table is a member of this fixture, so it must be taken out of use before the fixture
        // ends.
        Window_Destroy();
        window::UseSDLLibrary(nullptr);
        for (size_t i = 0; i < std::size(VARIABLES); ++i) {
            if (m_saved[i]) setenv(VARIABLES[i], m_saved[i]->c_str(), 1);
            else unsetenv(VARIABLES[i]);
        }
        InputFixture::TearDown();
    }
    // One list serves saving and restoring: entry i of the saved values belongs to name i here.
    static constexpr const char* VARIABLES[] = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    std::vector<std::optional<std::string>> m_saved;
    window::SDLLibrary m_sdl;
};

TEST_F(WindowFallback, ANamedDisplayThatCannotBeOpenedIsReportedWithSDLsReason) {
    // The variable is set after the fixture removed it. Naming a display is what turns a silent
    // fallback into a reported failure.
    setenv("DISPLAY", ":99", 1);
    Window_Create(800, 600, 0, "Test");
    ASSERT_NE(Window_Get(), nullptr);
    EXPECT_STREQ(Window_Get()->BackendName(), "offscreen") << "the game still runs";
    EXPECT_EQ(fake_sdl::g_driverHint, "x11") << "SDL is asked for the named desktop, not left to pick an invisible driver";
    EXPECT_EQ(Console(),
              "Failed to create mainwindow\n"
              "Window: no window could be opened on the display DISPLAY=:99 (SDL_InitSubSystem failed: x11 not "
              "available); running off-screen, nothing is shown\n");
}

TEST_F(WindowFallback, WithoutANamedDisplayTheStandInIsOnlyNoted) {
    // SDL's own choice when nothing is named (a graphics card without a desktop): its driver that
    // shows nothing, which the stand-in replaces.
    Window_Create(800, 600, 0, "Test");
    ASSERT_NE(Window_Get(), nullptr);
    EXPECT_STREQ(Window_Get()->BackendName(), "offscreen");
    // No driver was asked for by name, so SDL's own choice was left to it and the start succeeded.
    EXPECT_EQ(fake_sdl::g_driverHint, "");
    // Nobody named a display, so nothing went wrong: the main console stays empty and the note
    // goes to the debug console.
    EXPECT_EQ(Console(), "");
    EXPECT_NE(DebugText().find("Window: running off-screen (no display"), std::string::npos) << DebugText();
}
