// A cell grid as drawn: one filled rectangle per cell, column by column, red (blue-green-red word
// 0x0000FF) where blocked and green (0x008000) where free, as the batch receives them.
#include <gtest/gtest.h>

#include <vector>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/instances/motion/Motion_Grid.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

class GridDraw : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        Draw_Init();
        Draw_SetAlpha(1);
    }
    void TearDown() override {
        MotionGrid_DestroyAll();
        DisplayFixture::TearDown();
    }
};

// A fan is drawn before the next one starts, so the batch holds the last cell drawn and the
// device's count holds them all.
TEST_F(GridDraw, EachCellIsAFilledRectangleColouredByItsState) {
    StartRecording();
    const int32_t grid = MotionGrid_Create(10, 20, 2, 2, 8, 6);
    MotionGrid_AddCell(grid, 1, 1);
    VertexBuilder_Flush();
    const uint64_t drawn = g_vertexBatch.verticesDrawn;
    MotionGrid_Draw(grid);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_TRIANGLEFAN);
    ASSERT_EQ(g_vertexBatch.count, 5u);
    const Vertex24* last = reinterpret_cast<const Vertex24*>(g_vertexBatch.memory);
    // The last cell, (1, 1), from (18, 26); blocked, so red on every corner.
    EXPECT_EQ(last[0].x, 18);
    EXPECT_EQ(last[0].y, 26);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(last[i].colour, 0xFF0000FFu) << i;
    VertexBuilder_Flush();
    EXPECT_EQ(g_vertexBatch.verticesDrawn - drawn, 4u * 9u) << "four cells, each fan drawn as three triangles";

    MotionGrid_ClearCell(grid, 1, 1);
    MotionGrid_Draw(grid);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(last[i].colour, 0xFF008000u) << i << ": free is green";
    VertexBuilder_Flush();
    const uint64_t after = g_vertexBatch.verticesDrawn;
    MotionGrid_Draw(grid + 1);  // no such grid: nothing drawn
    VertexBuilder_Flush();
    EXPECT_EQ(g_vertexBatch.verticesDrawn, after);
}

}  // namespace
