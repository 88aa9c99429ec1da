/*
 * Feeds raw key, mouse, character and touch events into the input state and checks what the
 * queries answer a frame later. Events change a live state; NextFrame latches it into the frame
 * state that the queries read, and the one-frame edges come from that latch. Setters called by
 * scripts act on the frame state at once, and several cases check that they reach the live one
 * too. The order therefore matters throughout: events first, then NextFrame, then the queries.
 */
#include <string>

#include "tests/input/Input_TestSupport.h"

namespace {
constexpr int32_t A = 65, B = 66;
}

using IOState = InputFixture;

// Both events fall before a single latch. The edges are kept apart from the down state, so a tap
// shorter than a frame is still seen although the key is up again.
TEST_F(IOState, KeyTappedBetweenFramesShowsBothEdgesButIsNotDown) {
    IO_OnKeyDown(A, false);
    IO_OnKeyUp(A);
    NextFrame();
    EXPECT_TRUE(IO_KeyPressed(A));
    EXPECT_TRUE(IO_KeyReleased(A));
    EXPECT_FALSE(IO_KeyDown(A));
    NextFrame();
    EXPECT_FALSE(IO_KeyPressed(A)) << "edges last one frame";
    EXPECT_FALSE(IO_KeyReleased(A));
}

TEST_F(IOState, HeldKeyIsPressedOnceThenDownAutoRepeatsRaiseNoEdge) {
    IO_OnKeyDown(A, false);
    NextFrame();
    EXPECT_TRUE(IO_KeyPressed(A));
    EXPECT_TRUE(IO_KeyDown(A));
    // The second argument marks an auto-repeat of a key that is already held. It must not raise a
    // new pressed edge.
    IO_OnKeyDown(A, true);
    NextFrame();
    EXPECT_FALSE(IO_KeyPressed(A));
    EXPECT_TRUE(IO_KeyDown(A));
    EXPECT_EQ(IO_GetKeyboardKey(), A);
    IO_OnKeyUp(A);
    NextFrame();
    EXPECT_TRUE(IO_KeyReleased(A));
    // The current key goes back to 0 on release, while the last key keeps its value.
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
    EXPECT_EQ(IO_GetKeyboardLastKey(), A);
}

// One previous key is remembered next to the current one. A down, B down leaves B current with A
// before it, so releasing B returns to A.
TEST_F(IOState, CurrentKeyReturnsToTheHeldOneUnlessTheReleasedKeyRepeated) {
    IO_OnKeyDown(A, false);
    IO_OnKeyDown(B, false);
    IO_OnKeyUp(B);
    NextFrame();
    EXPECT_EQ(IO_GetKeyboardKey(), A);

    // A is still held from above. Pressing B and repeating it overwrites the remembered A with B,
    // so releasing B leaves nothing to return to and the current key is 0.
    IO_OnKeyDown(B, false);
    IO_OnKeyDown(B, true);  // the repeat makes B its own previous key
    IO_OnKeyUp(B);
    NextFrame();
    EXPECT_EQ(IO_GetKeyboardKey(), 0);
}

TEST_F(IOState, KeyMapRedirectsOrHidesKeys) {
    IO_SetKeyMap(A, B);
    // 300 is no key number, so mapping 67 to it swallows that key: its press changes neither the
    // down state nor the last key.
    IO_SetKeyMap(67, 300);
    IO_OnKeyDown(A, false);
    IO_OnKeyDown(67, false);
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(B));
    EXPECT_FALSE(IO_KeyDown(A));
    EXPECT_EQ(IO_GetKeyboardLastKey(), B) << "the key mapped to 300 was not seen at all";
    // Reading the map outside its range gives back the number asked for, which is also why the
    // ignored write below leaves the answer at 300.
    EXPECT_EQ(IO_GetKeyMap(300), 300);
    IO_SetKeyMap(300, 1);  // outside the map: ignored
    EXPECT_EQ(IO_GetKeyMap(300), 300);
}

// Unlike a key tapped within one frame, a mouse button that went down and up before the latch
// shows the release alone.
TEST_F(IOState, MouseClickBetweenFramesShowsOnlyTheRelease) {
    IO_OnMouseDown(qn::mb_left, 5, 6);
    IO_OnMouseUp(qn::mb_left, 5, 6);
    NextFrame();
    EXPECT_FALSE(IO_MouseButtonPressed(qn::mb_left, 0));
    EXPECT_TRUE(IO_MouseButtonReleased(qn::mb_left, 0));
    EXPECT_FALSE(IO_MouseButtonDown(qn::mb_left, 0));

    IO_OnMouseDown(qn::mb_right, 0, 0);
    IO_OnMouseMove(30, 40);
    IO_OnWheelDown();
    NextFrame();
    EXPECT_TRUE(IO_MouseButtonPressed(qn::mb_right, 0));
    EXPECT_TRUE(IO_MouseButtonDown(qn::mb_right, 0));
    // The right button reads as number 2 here; the left one reads as 1 in the out-of-range case
    // below.
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    EXPECT_TRUE(IO_MouseWheelDown(0));
    EXPECT_FALSE(IO_MouseWheelUp(0));
    EXPECT_EQ(Input_GetTouchWindowX(0), 30);
    EXPECT_EQ(Input_GetTouchWindowY(0), 40);
    NextFrame();
    EXPECT_FALSE(IO_MouseWheelDown(0)) << "a wheel turn lasts one frame";
}

TEST_F(IOState, OutOfRangeQueriesAnswerFalseOrZero) {
    IO_OnMouseDown(qn::mb_left, 0, 0);
    NextFrame();
    // The left button of device 0 really is down, so a number wrongly clamped into range could
    // answer true. Button numbers 0 and 6 and devices -1 and 10 lie just outside what is accepted.
    for (auto [button, device] : {std::pair{0, 0}, {6, 0}, {1, 10}, {1, -1}})
        EXPECT_FALSE(IO_MouseButtonDown(button, device)) << button << "," << device;
    EXPECT_EQ(Input_GetTouchWindowX(10), 0);
    EXPECT_EQ(IO_GetMouseButton(10), 0);
    EXPECT_FALSE(IO_KeyDown(256));
    EXPECT_FALSE(IO_KeyDown(-1));
    // A button number out of range is ignored rather than stored: the current button stays 1.
    IO_SetMouseButton(6, 0);
    EXPECT_EQ(IO_GetMouseButton(0), 1);
}

TEST_F(IOState, KeyboardStringEditing) {
    IO_OnChar('h');
    IO_OnChar('i');
    // Tab, enter and escape are not appended to the string.
    for (int32_t control : {9, 13, 27}) IO_OnChar(control);
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "hi");
    EXPECT_EQ(IO_GetKeyboardLastChar(), 27) << "control characters still set the last character";
    IO_OnChar(8);
    IO_OnChar(8);
    IO_OnChar(8);  // backspace on the empty string
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    IO_OnChar(0xD83D);  // a character outside the basic plane arrives as two code units
    IO_OnChar(0xDE00);
    NextFrame();
    // The stored code units are compared directly: the pair for U+1F600 takes two places and is
    // not joined into one.
    EXPECT_EQ(IO_Frame().string[0], 0xD83Du);
    EXPECT_EQ(IO_Frame().string[1], 0xDE00u);
}

TEST_F(IOState, FullStringRestartsFromItsLastCharacter) {
    // 1022 letters and the b make 1023, the length at which the string counts as full. The next
    // typed character drops all but the last one, b, and is added after it.
    IO_SetKeyboardString(std::string(1022, 'a').append("b").c_str());
    ASSERT_EQ(IO_Live().stringLength, 1023);
    IO_OnChar('c');
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "bc");
}

TEST_F(IOState, SetKeyboardStringDecodesCutsAndReachesTheLiveCopy) {
    // The text is given as UTF-8 bytes and read back as the same bytes, so a two-byte letter must
    // survive both conversions.
    IO_SetKeyboardString("d\xC3\xA9j\xC3\xA0");  // déjà
    EXPECT_STREQ(IO_GetKeyboardString(), "d\xC3\xA9j\xC3\xA0");
    IO_OnChar('!');
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "d\xC3\xA9j\xC3\xA0!") << "typing continues the string a script set";
    // A longer text is cut at 1024, one more than the 1023 at which a typed character restarts the
    // string.
    IO_SetKeyboardString(std::string(2000, 'x').c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1024u);
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(IOState, KeyboardKeyWritersFollowTheirRules) {
    IO_OnKeyDown(A, false);
    NextFrame();
    IO_SetKeyboardKey(300);
    EXPECT_EQ(IO_GetKeyboardKey(), A);
    // A is never released here, yet after this write and the next latch the current key reads 0.
    IO_SetKeyboardLastKey(B);
    EXPECT_EQ(IO_GetKeyboardLastKey(), B);
    NextFrame();
    EXPECT_EQ(IO_GetKeyboardKey(), 0) << "until another key goes down";
    // The byte 0xE9 is 233, which as a signed byte is 233 - 256 = -23. A null pointer afterwards
    // leaves that value in place.
    IO_SetKeyboardLastChar("\xE9");
    EXPECT_EQ(IO_GetKeyboardLastChar(), -23) << "first byte, sign-extended";
    IO_SetKeyboardLastChar(nullptr);
    EXPECT_EQ(IO_GetKeyboardLastChar(), -23);
}

TEST_F(IOState, ShiftSidesFollowThePhysicalKeysWhileShiftIsDown) {
    // Static, because the lambda below captures nothing and could not read an ordinary local.
    static bool leftDown = false;
    IOSystemQueries system{[](int32_t k) { return k == IO_KEY_LEFT_SHIFT && leftDown; },
                           [](int32_t* x, int32_t* y) { *x = 700, *y = 800; }, [] { return false; }, [] {},
                           [](int32_t, bool) {}};
    IOSystem_Install(system);
    leftDown = true;
    // Only the generic shift code is sent. Which side is down comes from asking the system, so
    // leftDown is set before the latch.
    IO_OnKeyDown(IO_KEY_SHIFT, false);
    NextFrame();
    EXPECT_TRUE(IO_KeyPressed(IO_KEY_LEFT_SHIFT));
    EXPECT_TRUE(IO_KeyDown(IO_KEY_LEFT_SHIFT));
    EXPECT_FALSE(IO_KeyDown(IO_KEY_RIGHT_SHIFT));
    EXPECT_EQ(IO_Frame().cursorX, 700);
    NextFrame();
    EXPECT_FALSE(IO_KeyPressed(IO_KEY_LEFT_SHIFT));
    leftDown = false;
    IO_OnKeyUp(IO_KEY_SHIFT);
    NextFrame();
    EXPECT_TRUE(IO_KeyReleased(IO_KEY_LEFT_SHIFT));
    EXPECT_FALSE(IO_KeyDown(IO_KEY_LEFT_SHIFT));
}

// A pointer's place in the table is its mouse device number. Ids 101 to 105 fill records 0 to 4,
// so device 3 is id 104, which went down at x = 4 * 10 = 40.
TEST_F(IOState, TouchPointersTakeFreeRecordsAndActAsMouseDevices) {
    for (int32_t id = 1; id <= 5; ++id) IO_OnPointerDown(100 + id, id * 10, id * 20);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(IO_Pointers()[i].id, 101 + i);
    IO_OnPointerUp(102, 1, 2);
    EXPECT_EQ(IO_Pointers()[1].state, POINTER_STATE_FREE);
    IO_OnPointerDown(106, 7, 8);
    EXPECT_EQ(IO_Pointers()[1].id, 106) << "the next touch takes the freed record";
    IO_OnPointerUpdate(999, 0, 0);  // no record holds it: ignored

    NextFrame();
    EXPECT_TRUE(IO_MouseButtonPressed(qn::mb_left, 3));
    EXPECT_TRUE(IO_MouseButtonDown(qn::mb_left, 3));
    EXPECT_EQ(Input_GetTouchWindowX(3), 40);
    NextFrame();
    EXPECT_FALSE(IO_MouseButtonPressed(qn::mb_left, 3)) << "pressed for one frame";
    EXPECT_TRUE(IO_MouseButtonDown(qn::mb_left, 3));
    IO_OnPointerUp(104, 41, 81);
    NextFrame();
    EXPECT_TRUE(IO_MouseButtonReleased(qn::mb_left, 3));
    EXPECT_FALSE(IO_MouseButtonDown(qn::mb_left, 3));
}

TEST_F(IOState, ClearsReachBothStates) {
    IO_OnKeyDown(A, false);
    IO_OnMouseDown(qn::mb_left, 0, 0);
    IO_OnChar('x');
    IO_OnPointerDown(7, 1, 1);
    // The second touch takes record 1, so its button belongs to device 1, which the clear leaves
    // alone.
    IO_OnPointerDown(8, 1, 1);
    NextFrame();
    IO_Clear();
    EXPECT_FALSE(IO_KeyDown(A));
    EXPECT_FALSE(IO_MouseButtonDown(qn::mb_left, 0));
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    EXPECT_TRUE(IO_MouseButtonDown(qn::mb_left, 1)) << "devices 1-9 are kept";
    // The checks above read the frame state directly. This latch copies the live state over it, so
    // a key left down there would come back.
    NextFrame();
    EXPECT_FALSE(IO_KeyDown(A)) << "the live state was cleared too";
    EXPECT_FALSE(IO_MouseButtonDown(qn::mb_left, 0));

    IO_OnKeyDown(B, false);
    NextFrame();
    IO_ClearKey(B);
    NextFrame();
    EXPECT_FALSE(IO_KeyDown(B));
}

TEST_F(IOState, FirstLatchKeepsWhatScriptsSetBeforeIt) {
    // The fixture has already spent its first latch, so the state is initialised again to get
    // another one.
    IO_Init(false, false, nullptr);
    IO_SetKeyboardString("start");
    // Written into the frame state alone. An ordinary latch would replace it with the live state;
    // the first one goes the other way.
    IO_Frame().keyDown[A] = 1;
    NextFrame();
    EXPECT_STREQ(IO_GetKeyboardString(), "start");
    EXPECT_TRUE(IO_KeyDown(A));
}
