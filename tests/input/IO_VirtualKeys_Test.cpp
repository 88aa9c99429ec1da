/*
 * Places keys on a virtual on-screen keyboard and checks that touches inside them act as key or
 * mouse button input. Each case fills table entries directly, puts pointers down and runs Frame,
 * which snapshots the pointers before the update that tests them against the keys. The last case
 * saves the table to a buffer and loads it back.
 */
#include <cstring>

#include "runner/input/IO_VirtualKeys.h"
#include "tests/input/Input_TestSupport.h"

class VirtualKeys : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // The mapping from window to GUI is shared state that one case changes, so it is reset to
        // the default before and after each case.
        Input_SetWindowToGui(WindowToGui{});
    }
    void TearDown() override {
        Input_SetWindowToGui(WindowToGui{});
        InputFixture::TearDown();
    }
    static VirtualKey& Add(int32_t index, int32_t x, int32_t y, int32_t key, int32_t button = 0) {
        VirtualKey& k = VirtualKey_Table()[index];
        k.flags = VIRTUAL_KEY_IN_USE | VIRTUAL_KEY_SHOWN;
        // The right and bottom edges are stored, not worked out from the size later, so they must
        // be set together with x and y.
        k.x = x, k.y = y, k.width = 50, k.height = 50, k.right = x + 50, k.bottom = y + 50;
        k.key = key;
        k.button = button;
        return k;
    }
    // The main loop's order: snapshot the pointers, then the frame's update.
    static void Frame() {
        IO_SnapshotPointers();
        NextFrame();
    }
};

TEST_F(VirtualKeys, TouchHeldOnAKeyIsPressedThenDownThenReleased) {
    Add(0, 100, 100, 65);
    IO_OnPointerDown(8, 400, 400);  // record 0, which also follows the mouse
    IO_OnPointerDown(9, 120, 120);
    Frame();
    EXPECT_TRUE(IO_KeyPressed(65));
    EXPECT_FALSE(IO_KeyDown(65)) << "the latch set the key bytes before the hit";
    for (int frame = 2; frame <= 3; ++frame) {
        Frame();
        EXPECT_FALSE(IO_KeyPressed(65)) << frame;
        EXPECT_TRUE(IO_KeyDown(65)) << frame;
    }
    IO_OnPointerUp(9, 120, 120);
    Frame();
    EXPECT_TRUE(IO_KeyReleased(65));
    EXPECT_FALSE(IO_KeyDown(65));
}

// The pointer at 10, 10 lies inside the key at index 40, which spans 0 to 50, so only its index
// keeps it from being hit. The pointer at 210, 10 hits the key at index 1, whose button 2 is the
// right one.
TEST_F(VirtualKeys, KeysPastIndex31AreNeverHitAndButtonsActAsMouseButtons) {
    Add(40, 0, 0, 66);
    Add(1, 200, 0, 0, 2);
    IO_OnPointerDown(2, 400, 400);  // record 0, which also follows the mouse
    IO_OnPointerDown(3, 10, 10);
    IO_OnPointerDown(4, 210, 10);
    Frame();
    EXPECT_FALSE(IO_KeyPressed(66));
    EXPECT_TRUE(IO_MouseButtonPressed(qn::mb_right, 0));
}

TEST_F(VirtualKeys, PointersAreMappedToGuiCoordinates) {
    Add(0, 100, 100, 70);
    WindowToGui half;
    half.m00 = half.m11 = 0.5f;
    Input_SetWindowToGui(half);
    IO_OnPointerDown(2, 900, 900);  // record 0, which also follows the mouse
    // Halved, 240 becomes 120, inside the key's 100 to 150. Unmapped it would miss, so a hit
    // proves that the mapping was applied.
    IO_OnPointerDown(1, 240, 240);  // 120, 120 on the GUI
    Frame();
    EXPECT_TRUE(IO_KeyPressed(70));
}

TEST_F(VirtualKeys, SaveAndLoadRoundTripAndRefuseBadSaves) {
    Add(5, 10, 20, 71);
    IBuffer buffer(0, BUFFER_GROW, 1);
    IO_SaveState(&buffer);
    // Two 32-bit numbers, the tag at 0 and the count at 4, come first; then each key takes 44
    // bytes.
    EXPECT_EQ(buffer.m_usedSize, 8 + VIRTUAL_KEY_COUNT * 44);
    VirtualKey_DeleteAll();
    buffer.Seek(BUFFER_SEEK_START, 0);
    ASSERT_TRUE(IO_LoadState(&buffer));
    EXPECT_EQ(VirtualKey_Table()[5].key, 71);
    EXPECT_EQ(VirtualKey_Table()[5].bottom, 70);

    const struct {
        const char* label;
        // A cut of -1 keeps the whole save. 100 bytes hold the header and two whole keys, 8 + 2 *
        // 44 = 96, and end inside the third.
        int32_t tag, count, cutTo;
    } bad[] = {{"tag 851", 851, 128, -1}, {"count above the table", 852, 129, -1}, {"cut short", 852, 128, 100}};
    for (const auto& b : bad) {
        IBuffer save(0, BUFFER_GROW, 1);
        IO_SaveState(&save);
        const RValue tag = RValue_MakeReal(b.tag), count = RValue_MakeReal(b.count);
        save.Poke(0, eBuffer_S32, &tag);
        save.Poke(4, eBuffer_S32, &count);
        const int32_t size = b.cutTo >= 0 ? b.cutTo : save.m_usedSize;
        // A fixed buffer of exactly this size cannot grow, so a load of the cut save runs out of
        // data.
        IBuffer given(size, BUFFER_FIXED, 1);
        std::memcpy(given.m_data, save.m_data, size_t(size));
        VirtualKey_Table()[5].key = 99;
        EXPECT_FALSE(IO_LoadState(&given)) << b.label;
        EXPECT_EQ(VirtualKey_Table()[5].key, 99) << b.label << ": the table is unchanged";
    }
}
