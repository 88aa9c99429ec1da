/*
 * Drives the keyboard and mouse built-ins with simulated input and checks what a script would
 * read. Most tests feed events through the IO_On functions, move on with NextFrame so that the
 * queries can see them, and then call the built-ins by name. The clearing built-ins take effect at
 * once, without another frame. Direct key checks, num lock and sent key presses go to the window
 * layer instead, which the last test replaces with its own functions.
 */
#include "runner/runtime/code/Function_Table.h"
#include "tests/input/Input_TestSupport.h"

using InteractionBuiltins = InputFixture;

TEST_F(InteractionBuiltins, RegisteredWithTheirArgumentCounts) {
    const std::pair<const char*, int32_t> rows[] = {
        {"keyboard_check", 1},        {"keyboard_check_pressed", 1}, {"keyboard_check_released", 1},
        {"keyboard_check_direct", 1}, {"keyboard_set_map", 2},       {"keyboard_get_map", 1},
        {"keyboard_unset_map", 0},    {"mouse_check_button", 1},     {"mouse_check_button_pressed", 1},
        {"mouse_check_button_released", 1}, {"mouse_wheel_up", 0},   {"mouse_wheel_down", 0},
        {"keyboard_clear", 1},        {"mouse_clear", 1},            {"io_clear", 0},
        {"keyboard_virtual_show", 4}, {"keyboard_get_numlock", 0},   {"keyboard_key_press", 1},
    };
    for (auto [name, count] : rows) {
        // No row has -9 arguments, so a count that was never filled in fails the comparison.
        int32_t argumentCount = -9;
        int32_t row = -1;
        ASSERT_TRUE(Function_FindId(name, &row)) << name;
        Function_GetRow(row, nullptr, nullptr, &argumentCount);
        EXPECT_EQ(argumentCount, count) << name;
    }
}

TEST_F(InteractionBuiltins, VirtualKeyboardRowsOnlyInLayerGames) {
    // The fixture's table already holds the virtual keyboard rows, so it is emptied before
    // registering again without them.
    Function_FreeTable();
    Interaction_RegisterBuiltins(false);
    int32_t id = -1;
    EXPECT_FALSE(Function_FindId("keyboard_virtual_show", &id));
    EXPECT_TRUE(Function_FindId("keyboard_check", &id));
}

TEST_F(InteractionBuiltins, KeyboardCheckReadsNoKeyAnyKeyAndSingleKeys) {
    NextFrame();
    // Key 0 asks whether no key is down and key 1 whether any key is, so with nothing held they
    // answer 1 and 0.
    EXPECT_EQ(Num("keyboard_check", {R(0)}), 1);
    EXPECT_EQ(Num("keyboard_check", {R(1)}), 0);
    IO_OnKeyDown(90, false);
    NextFrame();
    const struct {
        double key;
        // With key 90 held the answers for 0 and 1 swap. The codes 300 and -1 name no key and
        // answer 0 without an error.
        double answer;
    } cases[] = {{0, 0}, {1, 1}, {90, 1}, {91, 0}, {300, 0}, {-1, 0}};
    for (auto c : cases) EXPECT_EQ(Num("keyboard_check", {R(c.key)}), c.answer) << c.key;
    EXPECT_TRUE(Keyboard_CheckDirect(90));
    EXPECT_FALSE(Keyboard_CheckDirect(256));
}

TEST_F(InteractionBuiltins, TapBetweenFramesReadsPressedAndReleased) {
    // Both events fall before one frame, so the tap is seen as an edge in each direction although
    // the key never reads as held.
    IO_OnKeyDown(qn::vk_space, false);
    IO_OnKeyUp(qn::vk_space);
    NextFrame();
    EXPECT_EQ(Num("keyboard_check_pressed", {R(32)}), 1);
    EXPECT_EQ(Num("keyboard_check_released", {R(32)}), 1);
    EXPECT_EQ(Num("keyboard_check", {R(32)}), 0);
    EXPECT_EQ(Num("keyboard_check_pressed", {R(1)}), 1) << "any key went down";
}

TEST_F(InteractionBuiltins, MouseButtonsWheelAndClears) {
    IO_OnMouseDown(qn::mb_left, 0, 0);
    IO_OnMouseUp(qn::mb_left, 0, 0);
    IO_OnWheelUp();
    NextFrame();
    // Unlike a key tapped within one frame, a button pressed and released in one frame reports
    // only the release.
    EXPECT_EQ(Num("mouse_check_button_pressed", {R(1)}), 0);
    EXPECT_EQ(Num("mouse_check_button_released", {R(1)}), 1);
    // For buttons -1 means any and 0 means none, so 0 answers 1 while nothing is held.
    EXPECT_EQ(Num("mouse_check_button_released", {R(-1)}), 1);
    EXPECT_EQ(Num("mouse_check_button", {R(0)}), 1);
    EXPECT_EQ(Num("mouse_check_button", {R(7)}), 0);
    EXPECT_EQ(Num("mouse_wheel_up"), 1);
    EXPECT_EQ(Num("mouse_wheel_down"), 0);

    IO_OnMouseDown(qn::mb_right, 0, 0);
    IO_OnMouseDown(qn::mb_middle, 0, 0);
    NextFrame();
    EXPECT_EQ(Num("mouse_check_button", {R(-1)}), 1);
    // Clears button 2, the right one, and leaves the middle one, 3, held. The clear with -1 below
    // drops every button, after which 0 answers 1 again.
    Call("mouse_clear", {R(2)});
    EXPECT_EQ(Num("mouse_check_button", {R(2)}), 0);
    EXPECT_EQ(Num("mouse_check_button", {R(3)}), 1);
    Call("mouse_clear", {R(-1)});
    EXPECT_EQ(Num("mouse_check_button", {R(0)}), 1);

    IO_OnKeyDown(70, false);
    NextFrame();
    Call("keyboard_clear", {R(70)});
    EXPECT_EQ(Num("keyboard_check", {R(70)}), 0);
    IO_OnKeyDown(71, false);
    NextFrame();
    Call("io_clear");
    EXPECT_EQ(Num("keyboard_check", {R(1)}), 0);
}

TEST_F(InteractionBuiltins, KeyMapBuiltins) {
    // The mapping applies to incoming presses: pressing 65 reads as 66. Once unset, each key maps
    // to itself again, so 65 gives 65.
    Call("keyboard_set_map", {R(65), R(66)});
    EXPECT_EQ(Num("keyboard_get_map", {R(65)}), 66);
    IO_OnKeyDown(65, false);
    NextFrame();
    EXPECT_EQ(Num("keyboard_check", {R(66)}), 1);
    Call("keyboard_unset_map");
    EXPECT_EQ(Num("keyboard_get_map", {R(65)}), 65);
}

TEST_F(InteractionBuiltins, SystemKeysGoThroughTheWindowLayer) {
    // Static because the hooks are lambdas without captures and could not reach local variables.
    static std::vector<std::pair<int32_t, bool>> sent;
    static bool numLock = false;
    sent.clear();
    // These hooks answer the key state, the mouse position and the num lock state, toggle num lock
    // and receive sent keys. Only key 20 counts as down.
    IOSystemQueries system{[](int32_t k) { return k == 20; }, [](int32_t* x, int32_t* y) { *x = *y = 0; },
                           [] { return numLock; }, [] { numLock = !numLock; },
                           [](int32_t k, bool down) { sent.emplace_back(k, down); }};
    IOSystem_Install(system);
    EXPECT_EQ(Num("keyboard_check_direct", {R(20)}), 1);
    // Keys 1 and 0 keep their meaning of any and none here too: key 20 is down, so they answer 1
    // and 0.
    EXPECT_EQ(Num("keyboard_check_direct", {R(1)}), 1);
    EXPECT_EQ(Num("keyboard_check_direct", {R(0)}), 0);
    // The layer can only toggle num lock, so the setter compares the current state first: off
    // becomes on here, and the second call finds it on and leaves it.
    Call("keyboard_set_numlock", {R(1)});
    EXPECT_EQ(Num("keyboard_get_numlock"), 1);
    Call("keyboard_set_numlock", {R(1)});
    EXPECT_EQ(Num("keyboard_get_numlock"), 1) << "no toggle when it already matches";
    Call("keyboard_key_press", {R(65)});
    Call("keyboard_key_release", {R(65)});
    EXPECT_EQ(sent, (std::vector<std::pair<int32_t, bool>>{{65, true}, {65, false}}));
}
