// The debugger's pick over the query room (sixteen instances on a grid, 640 x 480 in a window of
// the same size, so window pixels are room units): each new press of the left button picks the
// first instance whose precise mask holds the point; holding the button picks nothing new.
#include <string>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/extensions/Debug_Pick.h"
#include "runner/graphics/Display_Device.h"
#include "runner/input/IO_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

class DebugPick : public QueryRoomFixture {
protected:
    void SetUp() override {
        QueryRoomFixture::SetUp();
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(640, 480));
        IO_ResetAll();
        Debug_ResetPick();
    }
    void TearDown() override {
        Debug_ResetPick();
        IO_ResetAll();
        DrawRoom_ResetState();
        Display_Shutdown();
        QueryRoomFixture::TearDown();
    }
    static void Mouse(int32_t x, int32_t y, bool held) {
        IO_Live().mouseX = x, IO_Live().mouseY = y;
        IO_Live().buttonDown[0] = held ? 1 : 0;
        Debug_PickInstance();
    }
};

TEST_F(DebugPick, EachNewPressPicksTheFirstInstanceUnderTheMouse) {
    using namespace query_test;
    struct Step {
        const char* label;
        int32_t x, y;
        bool held;
        int32_t picked;
    };
    const Step steps[] = {
        {"a press on the first block", 70, 70, true, FIRST_ID},
        {"held and moved: no new pick", 200, 70, true, FIRST_ID},
        {"released: the pick stays", 200, 70, false, FIRST_ID},
        {"a press on the crate's solid edge", 182, 64, true, FIRST_ID + 1},
        {"released", 182, 64, false, FIRST_ID + 1},
        {"a press in the crate's hole: precise, nothing", 192, 64, true, -1},
        {"released", 0, 0, false, -1},
        {"a press on empty floor", 20, 20, true, -1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        Mouse(s.x, s.y, s.held);
        EXPECT_EQ(Debug_PickedInstanceId(), s.picked);
    }
}

TEST_F(DebugPick, DeactivatedAndDestroyedInstancesAreNotPicked) {
    using namespace query_test;
    At(0)->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    Mouse(70, 70, true);
    EXPECT_EQ(Debug_PickedInstanceId(), -1);
    Mouse(70, 70, false);
    At(0)->m_instanceFlags &= ~INSTANCE_MARKED_DELETED;
    Mouse(70, 70, true);
    EXPECT_EQ(Debug_PickedInstanceId(), FIRST_ID);
}

}  // namespace
