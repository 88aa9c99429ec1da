// draw_path: a path drawn as one line strip in the draw colour at the draw depth, where it lies or
// moved to start at (x, y); a missing path is reported and draws nothing.
#include <gtest/gtest.h>

#include <vector>

#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/rooms/drawing/Function_DrawRoom.h"
#include "runner/runtime/code/Function_Table.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

class DrawPath : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0x0000FF);
        DrawRoom_RegisterBuiltins();
        // A straight open path along two sides of a 40 x 20 box: 60 pixels long.
        m_path = Path_Add();
        CPath* path = Path_GetData(m_path);
        path->SetClosed(false);
        path->AddPoint(10, 10, 100);
        path->AddPoint(50, 10, 100);
        path->AddPoint(50, 30, 100);
    }
    void TearDown() override {
        Function_FreeTable();
        Path_FreeAll();
        Draw_SetColour(0xFFFFFF);
        Draw_SetCurrentDepth(0);
        DisplayFixture::TearDown();
    }

    static void DrawPathBuiltin(std::vector<RValue> values) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId("draw_path", &id));
        BuiltinHandler handler = nullptr;
        int32_t count = 0;
        Function_GetRow(id, nullptr, &handler, &count);
        EXPECT_EQ(count, 4);
        RValue result = RValue_MakeUndefined();
        handler(&result, nullptr, nullptr, int32_t(values.size()), values.data());
    }
    static std::vector<Vertex16> Batch() {
        const VertexBatch& b = g_vertexBatch;
        const Vertex16* all = reinterpret_cast<const Vertex16*>(b.memory);
        return std::vector<Vertex16>(all, all + b.count);
    }

    int32_t m_path = -1;
};

}  // namespace

TEST_F(DrawPath, ThePathIsOneLineStripWhereItLiesOrMovedToStartAtThePoint) {
    struct Case {
        double x, y;
        bool absolute;
        float dx, dy;  // how far the drawing lies from the path
    };
    // An absolute path is drawn where it lies whatever x and y say.
    for (const Case c : {Case{0, 0, true, 0, 0}, {100, 200, true, 0, 0}, {0, 0, false, -10, -10},
                         {70, 5, false, 60, -5}}) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y) + (c.absolute ? " absolute" : " moved"));
        StartRecording();
        Draw_SetCurrentDepth(7);
        DrawPathBuiltin({RValue_MakeReal(m_path), RValue_MakeReal(c.x), RValue_MakeReal(c.y), RValue_MakeBool(c.absolute)});
        EXPECT_EQ(g_vertexBatch.kind, PRIM_LINESTRIP);
        const std::vector<Vertex16> v = Batch();
        ASSERT_EQ(v.size(), 15u) << "60 pixels make 15 vertices of an open path";
        const std::vector<PathPoint> expected = Path_DrawVertices(m_path, 0, 0, true);
        ASSERT_EQ(expected.size(), v.size());
        for (size_t j = 0; j < v.size(); ++j) {
            EXPECT_FLOAT_EQ(v[j].x, expected[j].x + c.dx) << j;
            EXPECT_FLOAT_EQ(v[j].y, expected[j].y + c.dy) << j;
            EXPECT_EQ(v[j].z, 7.0f);
            EXPECT_EQ(v[j].colour, 0xFF0000FFu);
        }
        Display_Shutdown();
    }
}

TEST_F(DrawPath, AMissingOrTooShortPathDrawsNothing) {
    StartRecording();
    EXPECT_EQ(ReportedBy([] { DrawPathBuiltin({RValue_MakeReal(99), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeBool(true)}); }),
              "Trying to drawn non-existing path.");
    EXPECT_EQ(g_vertexBatch.count, 0u);
    const int32_t dot = Path_Add();
    Path_GetData(dot)->AddPoint(5, 5, 100);
    Path_GetData(dot)->AddPoint(6, 5, 100);  // 1 pixel: rounds to no vertex
    DrawPathBuiltin({RValue_MakeReal(dot), RValue_MakeReal(0), RValue_MakeReal(0), RValue_MakeBool(false)});
    EXPECT_EQ(g_vertexBatch.count, 0u);
}
