// Primitives as the batch receives them (recording back end) and as GL draws them (off-screen):
// the rectangle corner rule, ellipse and round-rectangle vertex layouts, the health bar's colours,
// and the user primitive buffer.
#include <algorithm>
#include <cmath>

#include "runner/graphics/Colour.h"
#include "runner/graphics/Draw_Depth.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/Function_Draw.h"
#include "runner/runtime/code/Function_Table.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

using graphics_test::DisplayFixture;

namespace {

constexpr uint32_t BLACK = 0xFF000000u;
constexpr uint32_t WHITE = 0xFFFFFFFFu;

class DrawPrimitives : public DisplayFixture {
protected:
    void SetUp() override {
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        Draw_SetCirclePrecision(24);
    }
    void TearDown() override {
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        Draw_SetCirclePrecision(24);
        Draw_SetCurrentDepth(0);
        DisplayFixture::TearDown();
    }
    // The last n vertices reserved in the batch, with the batch's kind.
    template <typename V>
    static std::vector<V> Last(uint32_t n) {
        const VertexBatch& b = g_vertexBatch;
        EXPECT_GE(b.count, n);
        const V* all = reinterpret_cast<const V*>(b.memory);
        return std::vector<V>(all + (b.count - n), all + b.count);
    }
    // The set of pixels whose colour is not black.
    static std::vector<std::pair<int, int>> Lit(const std::vector<uint32_t>& pixels) {
        std::vector<std::pair<int, int>> lit;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (pixels[i] != BLACK) lit.emplace_back(int(i % Display_GetWidth()), int(i / Display_GetWidth()));
        return lit;
    }
    static std::vector<std::pair<int, int>> Block(int x0, int y0, int x1, int y1) {
        std::vector<std::pair<int, int>> cells;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cells.emplace_back(x, y);
        std::sort(cells.begin(), cells.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
        return cells;
    }
};

TEST_F(DrawPrimitives, RectangleFillsExactlyThePixelsTheCornerRuleImplies) {
    QN_REQUIRE_GL();
    struct Case { float x1, y1, x2, y2; int px0, py0, px1, py1; };
    const Case cases[] = {
        {10, 10, 20, 20, 10, 10, 20, 20},  // right edge 21.01: pixels 10..20
        {20, 20, 10, 10, 11, 11, 19, 19},  // reversed: only the second corner is offset
        {5, 5, 5, 5, 5, 5, 5, 5},          // one pixel
        {2.5f, 3, 6.4f, 3, 2, 3, 6, 3},    // a left edge on a pixel centre takes it; 7.4 is not pushed on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        Draw_Clear(BLACK);
        Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, false);
        EXPECT_EQ(Lit(Frame()), Block(c.px0, c.py0, c.px1, c.py1));
    }
}

TEST_F(DrawPrimitives, OutlineRectangleIsAClosedStripAndFourCornerPoints) {
    StartRecording();
    Draw_SetCurrentDepth(7);
    Draw_RectangleColour(10, 10, 20, 30, 0x11, 0x22, 0x33, 0x44, true);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_POINTLIST);
    const auto points = Last<Vertex24>(4);
    EXPECT_EQ(points[2].x, 21.01f);
    EXPECT_EQ(points[2].y, 31.01f);
    EXPECT_EQ(points[3].colour, 0xFF000044u);
    EXPECT_EQ(points[0].z, 7.0f);
    // The strip went before the points: drawn when the points changed the kind.
    VertexBuilder_Flush();
    const uint64_t drawn = g_vertexBatch.verticesDrawn;
    Draw_Rectangle(0, 0, 4, 4, true);
    EXPECT_EQ(g_vertexBatch.verticesDrawn - drawn, 5u);
    EXPECT_EQ(g_vertexBatch.count, 4u);
}

// Whole-number corners put the outline's unshifted first corner on a pixel edge, which belongs to
// the pixel before it, as draw_point's and draw_line's shifted ones do: the outline is the closed
// ring of pixels just around the filled rectangle of the same corners, its four corners lit by
// the corner points, nothing outside it.
TEST_F(DrawPrimitives, AnOutlineRectangleIsTheClosedRingAroundTheFilledOne) {
    QN_REQUIRE_GL();
    struct Case { float x1, y1, x2, y2; };
    const Case cases[] = {{10, 10, 20, 20}, {20, 20, 10, 10}, {5, 5, 5, 5}, {1, 30, 61, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        Draw_Clear(BLACK);
        Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, false);
        const auto fill = Lit(Frame());
        ASSERT_FALSE(fill.empty());
        const int left = fill.front().first - 1, top = fill.front().second - 1;
        const int right = fill.back().first + 1, bottom = fill.back().second + 1;
        std::vector<std::pair<int, int>> ring;
        for (const auto& cell : Block(left, top, right, bottom))
            if (cell.first == left || cell.first == right || cell.second == top || cell.second == bottom) ring.push_back(cell);
        Draw_Clear(BLACK);
        Draw_Rectangle(c.x1, c.y1, c.x2, c.y2, true);
        EXPECT_EQ(Lit(Frame()), ring);
    }
}

TEST_F(DrawPrimitives, EllipsesFollowThePrecisionClockwiseFromTheRight) {
    StartRecording();
    Draw_SetCirclePrecision(8);
    Draw_CircleColour(20, 20, 10, 0x0000FF, 0x00FF00, false);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_TRIANGLELIST);
    const auto fan = Last<Vertex16>(24);
    EXPECT_EQ(fan[0].x, 21.0f);
    EXPECT_EQ(fan[0].colour, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(fan[1].x, 31.0f);  // the right-most point first
    EXPECT_FLOAT_EQ(fan[5].y, 31.0f);  // a quarter on: straight down
    EXPECT_EQ(fan[1].colour, 0xFF00FF00u);
    VertexBuilder_Flush();
    Draw_Ellipse(0, 0, 10, 4, true);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_LINESTRIP);
    EXPECT_EQ(g_vertexBatch.count, 9u);
}

TEST_F(DrawPrimitives, RoundRectangleWithLargeRadiiIsTheInscribedEllipse) {
    StartRecording();
    Draw_SetCirclePrecision(8);
    Draw_RoundRect(0, 0, 10, 6, 100, 100, false);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_TRIANGLEFAN);
    const auto v = Last<Vertex24>(8 + 6);
    // Box 1..11.01 x 1..7.01 after the offsets; radii cut to the box act as diameters.
    EXPECT_FLOAT_EQ(v[0].x, 6.005f);
    EXPECT_FLOAT_EQ(v[0].y, 4.005f);
    EXPECT_FLOAT_EQ(v[1].x, 11.01f);
    EXPECT_FLOAT_EQ(v[1].x, v[13].x);
    for (const Vertex24& p : v) {
        EXPECT_GE(p.x, 0.99f);
        EXPECT_LE(p.x, 11.02f);
    }
    VertexBuilder_Flush();
    Draw_RoundRect(0, 0, 10, 6, 4, 4, true);
    const auto outline = Last<Vertex24>(14);
    EXPECT_EQ(g_vertexBatch.kind, PRIM_LINESTRIP);
    EXPECT_EQ(outline[0].x, outline[1].x) << "an outline starts on the perimeter, not the centre";
}

TEST_F(DrawPrimitives, HealthbarColourAndExtentFollowTheAmount) {
    StartRecording();
    const uint32_t red = 0x0000FF, green = 0x00FF00;
    const uint32_t mid = Colour_Merge(red, green, 0.5f);
    struct Case { float amount; uint32_t colour; float right; };
    const Case cases[] = {
        {50, mid, 51.01f},
        {75, Colour_Merge(mid, green, 0.5f), 76.01f},
        {150, green, 101.01f},
        {25, Colour_Merge(red, mid, 0.5f), 26.01f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        VertexBuilder_Flush();
        Draw_Healthbar(0, 0, 100, 10, c.amount, 0x333333, red, mid, green, 0, false, false);
        const auto v = Last<Vertex24>(5);
        EXPECT_EQ(v[0].colour, 0xFF000000u | c.colour);
        EXPECT_FLOAT_EQ(v[1].x, c.right);
    }
    // Amount 0: the back and its border only.
    VertexBuilder_Flush();
    const uint64_t before = g_vertexBatch.allocations;
    Draw_Healthbar(0, 0, 100, 10, 0, 0x333333, red, mid, green, 0, true, true);
    EXPECT_EQ(g_vertexBatch.allocations - before, 3u) << "back fill, border strip, border points";
    // Direction 3 fills from the bottom.
    VertexBuilder_Flush();
    Draw_Healthbar(0, 0, 10, 100, 25, 0, red, mid, green, 3, false, false);
    EXPECT_FLOAT_EQ(Last<Vertex24>(5)[0].y, 75.0f);
}

TEST_F(DrawPrimitives, ThickLinesAndArrowsSkipZeroLengths) {
    StartRecording();
    const uint64_t before = g_vertexBatch.allocations;
    Draw_LineWidth(5, 5, 5, 5, 3);
    Draw_Arrow(5, 5, 5, 5, 3);
    EXPECT_EQ(g_vertexBatch.allocations, before);
    Draw_LineWidth(0, 0, 10, 0, 4);
    const auto quad = Last<Vertex16>(4);
    EXPECT_EQ(quad[0].y, 3.0f);
    EXPECT_EQ(quad[2].y, -1.0f);
    EXPECT_EQ(quad[1].x, 11.0f);
    Draw_Arrow(0, 0, 30, 0, 6);
    const auto head = Last<Vertex24>(3);
    EXPECT_FLOAT_EQ(head[0].x, 25.0f);
    EXPECT_FLOAT_EQ(head[0].y, 3.0f);
    EXPECT_FLOAT_EQ(head[2].y, -1.0f);
}

TEST_F(DrawPrimitives, UserPrimitivesSubmitWholeBuffersAndKeepThem) {
    StartRecording();
    Draw_SetColour(0x123456);
    Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    for (int i = 0; i < 5; ++i) Draw_Vertex(float(i), 0);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_vertexBatch.count, 5u) << "a triangle list of 5 submits all 5";
    EXPECT_EQ(Last<Vertex24>(5)[4].x, 4.0f) << "no pixel offset";
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_vertexBatch.count, 10u) << "the buffer stays until the next begin";

    VertexBuilder_Flush();
    Draw_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    Draw_Vertex(0, 0);
    Draw_VertexColour(1, 0, 0x00FF00, 0.5f);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_vertexBatch.count, 0u) << "two vertices make no triangle";

    Draw_PrimitiveBegin(PRIM_POINTLIST, -1);
    for (int i = 0; i < 1200; ++i) Draw_Vertex(float(i), 0);
    EXPECT_EQ(Draw_PrimitiveVertexCount(), DRAW_PRIMITIVE_MAX_VERTICES);
    Draw_PrimitiveBegin(9, -1);
    Draw_Vertex(0, 0);
    Draw_PrimitiveEnd();
    EXPECT_EQ(g_vertexBatch.count, 0u) << "an unknown kind draws nothing";
}

TEST_F(DrawPrimitives, ATextureThatIsNeitherAPageNorAnEntryIsRefused) {
    StartRecording();
    for (intptr_t texture : {intptr_t(500), intptr_t(100000), intptr_t(-7)}) {
        SCOPED_TRACE(texture);
        EXPECT_EQ(ReportedBy([&] { Draw_PrimitiveBegin(PRIM_TRIANGLELIST, texture); }), "Illegal texture supplied.");
        Draw_VertexTexture(0, 0, 0.5f, 0.5f);
        EXPECT_EQ(Draw_PrimitiveVertexCount(), 1);
    }
}

// Calls a registered built-in's handler with the values given.
void CallBuiltin(const char* name, std::vector<RValue> values) {
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId(name, &id)) << name;
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    RValue result = RValue_MakeUndefined();
    handler(&result, nullptr, nullptr, int32_t(values.size()), values.data());
}

TEST_F(DrawPrimitives, OutlineFlagsAreReadAsTheirBuiltinsSay) {
    StartRecording();
    Draw_RegisterBuiltins();
    auto r = [](double d) { return RValue_MakeReal(d); };
    // draw_triangle tests its outline as a float above 0; draw_rectangle uses the truth test.
    CallBuiltin("draw_triangle", {r(0), r(0), r(9), r(0), r(0), r(9), r(0.3)});
    EXPECT_EQ(g_vertexBatch.kind, PRIM_LINESTRIP);
    CallBuiltin("draw_rectangle", {r(0), r(0), r(9), r(9), r(0.3)});
    EXPECT_EQ(g_vertexBatch.kind, PRIM_TRIANGLEFAN);
    CallBuiltin("draw_roundrect_ext", {r(0), r(0), r(9), r(9), r(4), r(4), r(0.3)});
    EXPECT_EQ(g_vertexBatch.kind, PRIM_LINESTRIP);
    // A call with fewer arguments than the row reads gets undefined for the rest, not what lies
    // past the caller's values, and the wrong kind is reported.
    EXPECT_NE(ReportedBy([&] { CallBuiltin("draw_line_colour", {r(0), r(0)}); }).find("incorrect type (undefined)"),
              std::string::npos);
    Function_FreeTable();
}

// A page entry: source (8, 4, 16, 16), target (0, 0, 16, 8), page 3, on a 64 x 32 page.
const uint8_t ENTRY[22] = {8, 0, 4, 0, 16, 0, 16, 0, 0, 0, 0, 0, 16, 0, 8, 0, 16, 0, 16, 0, 3, 0};

TEST_F(DrawPrimitives, TexturedPrimitivesMapUVsOntoTheEntrysRectangle) {
    StartRecording();
    DrawTextureHooks hooks;
    hooks.requestPage = [](int64_t value) { return value == 5; };
    hooks.entryFromHandle = [](intptr_t handle) {
        return handle == intptr_t(ENTRY) ? reinterpret_cast<const TexturePageEntry*>(ENTRY) : nullptr;
    };
    hooks.pageSize = [](int32_t page, float* w, float* h) { return page == 3 && (*w = 64, *h = 32, true); };
    Draw_SetTextureHooks(hooks);
    Draw_PrimitiveBegin(PRIM_TRIANGLELIST, intptr_t(ENTRY));
    Draw_VertexTexture(0, 0, 0.5f, 1.0f);
    Draw_VertexTextureColour(1, 0, 1.0f, 0.0f, 0x00FF00, 0.5f);
    Draw_VertexTexture(0, 1, 0, 0);
    Draw_PrimitiveEnd();
    const auto v = Last<Vertex24>(3);
    EXPECT_FLOAT_EQ(v[0].u, (16 * 0.5f + 8) / 64);
    EXPECT_FLOAT_EQ(v[0].v, (8 * 1.0f + 4) / 32);
    EXPECT_FLOAT_EQ(v[1].u, 24.0f / 64);
    EXPECT_EQ(v[1].colour, 0x7F00FF00u);
    // A page index is taken as it is: u and v stay as given.
    Draw_PrimitiveBegin(PRIM_POINTLIST, 5);
    Draw_VertexTexture(0, 0, 0.25f, 0.75f);
    Draw_PrimitiveEnd();
    EXPECT_EQ(Last<Vertex24>(1)[0].u, 0.25f);
    Draw_SetTextureHooks(DrawTextureHooks{});
}

TEST_F(DrawPrimitives, FilledShapesDrawWhereTheyAreQueued) {
    QN_REQUIRE_GL();
    RenderState().SetRenderState(RS_BLENDENABLE, 0);
    Draw_Clear(BLACK);
    Draw_SetCirclePrecision(64);
    Draw_Circle(32, 32, 10, false);
    auto frame = Frame();
    EXPECT_EQ(At(frame, 33, 33), WHITE);
    EXPECT_EQ(At(frame, 33, 24), WHITE);
    EXPECT_EQ(At(frame, 33, 20), BLACK);
    EXPECT_EQ(At(frame, 25, 25), BLACK) << "the corner of the bounding box lies outside";

    Draw_Clear(BLACK);
    Draw_PrimitiveBegin(PRIM_TRIANGLESTRIP, -1);
    Draw_VertexColour(4, 4, 0x0000FF, 1);
    Draw_VertexColour(12, 4, 0x0000FF, 1);
    Draw_VertexColour(4, 12, 0x0000FF, 1);
    Draw_VertexColour(12, 12, 0x0000FF, 1);
    Draw_PrimitiveEnd();
    frame = Frame();
    EXPECT_EQ(Lit(frame), Block(4, 4, 11, 11));
    EXPECT_EQ(At(frame, 4, 4), 0xFF0000FFu);

    // The offset puts the point's square on pixel edges: the pixel whose centre lies on its left
    // and top edges takes it, the one at (x, y).
    for (const auto& [x, y] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{63, 63}, std::pair{17, 40}}) {
        Draw_Clear(BLACK);
        Draw_Point(float(x), float(y));
        EXPECT_EQ(Lit(Frame()), Block(x, y, x, y)) << "draw_point(" << x << ", " << y << ")";
    }
}

}  // namespace
