// Surfaces and the target stack: ids, the in-use rule, the stack limits and their messages, and,
// on GL, what is drawn into a surface and read back out of it.
#include <string>
#include <vector>

#include "runner/graphics/shaders/Shader_ErrorContext.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

using graphics_test::DisplayFixture;

namespace {

// The tests make surfaces, push and pop them as targets, and check the ids, the stack depth, the
// reported messages and the current device target. The rule tests run on the recording device,
// while those that compare pixels ask for GL and read back what was drawn. A surface set on slot 0
// stays the target until a matching reset, and drawing between the two lands in it. Surfaces live
// in texture pages, so TearDown frees the pages before the base class tears down.
class SurfaceStack : public DisplayFixture {
protected:
    void TearDown() override {
        // Surfaces are texture pages: freeing every page frees them and their records.
        Texture_FreeAll();
        // Freeing the pages does not stand in for this switch, so it is put back by hand for the
        // next test.
        Surface_SetDepthDisabled(false);
        DisplayFixture::TearDown();
    }
    // An opaque colour over the whole current target.
    static void Fill(uint32_t colour) {
        // Setting a surface target makes the viewport the surface's size, so the rectangle covers
        // whichever target is current. Colours hold red in the low byte and alpha in the high one.
        const ViewportRect v = Display_GetViewport();
        FillRect(0, 0, float(v.w), float(v.h), colour);
    }
};

TEST_F(SurfaceStack, NewIdsSkipLiveSurfacesAndReuseAFreedIdOnlyWhenTheCounterComesBack) {
    StartRecording();
    const int32_t a = Surface_Create(4, 4, -1), b = Surface_Create(4, 4, -1);
    EXPECT_EQ(b, a + 1);
    Surface_Free(a, false);
    EXPECT_FALSE(Surface_Exists(a));
    EXPECT_EQ(Surface_Create(4, 4, -1), b + 1) << "the counter has moved past the freed id";
    // A freed id still gets an answer: queries give -1 and do not fail.
    EXPECT_EQ(Surface_GetWidth(a), -1);
    EXPECT_EQ(Surface_GetPage(a), -1);
}

TEST_F(SurfaceStack, SizesOutsideOneToTheDeviceLimitMakeNoSurfaceAndLeaveNoRecord) {
    StartRecording();
    const int32_t limit = Display_GetMaxTextureSize();
    for (auto [w, h] : std::vector<std::pair<int32_t, int32_t>>{{0, 4}, {4, -1}, {limit + 1, 4}, {4, limit + 1}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        // A fresh surface is made in each round to learn where the id counter stands. The refused
        // attempt would take the following id, so next + 1 is the one that must not exist.
        const int32_t next = Surface_Create(1, 1, -1);
        EXPECT_EQ(Surface_Create(w, h, -1), -1);
        EXPECT_FALSE(Surface_Exists(next + 1)) << "the id tried for it is not left behind";
    }
}

TEST_F(SurfaceStack, TheSameSurfaceTwicePushesTwoEntriesAndNeedsTwoResets) {
    StartRecording();
    const int32_t s = Surface_Create(8, 8, -1);
    DeviceTexture* const frame = RenderTarget_Current();
    ASSERT_TRUE(Surface_SetTarget(0, s));
    // The target is already s, so this adds a stack entry without a device change. It still has to
    // be popped, or the stack would stay one deeper than the caller's resets.
    ASSERT_TRUE(Surface_SetTarget(0, s));
    EXPECT_EQ(Surface_StackDepth(), 2);
    EXPECT_EQ(Surface_GetTarget(), s);
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), s) << "the first reset pops the entry that did not change the target";
    EXPECT_TRUE(Surface_ResetTarget());
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_EQ(RenderTarget_Current(), frame);
    // With the stack empty the reset has nothing to pop and reports it.
    EXPECT_EQ(ReportedBy([] { Surface_ResetTarget(); }),
              "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
}

// 17 entries of one surface fit, the 18th does not; different surfaces run out of device pushes
// at the ninth.
TEST_F(SurfaceStack, TheStackHoldsSeventeenEntriesAndTheDeviceEightChanges) {
    StartRecording();
    const int32_t one = Surface_Create(4, 4, -1);
    DeviceTexture* const frame = RenderTarget_Current();
    // Setting one surface again and again changes the device target once, so the limit on entries
    // is reached before the limit on device changes.
    for (int i = 0; i < SURFACE_STACK_DEPTH; ++i) ASSERT_TRUE(Surface_SetTarget(0, one)) << i;
    EXPECT_EQ(ReportedBy([&] { Surface_SetTarget(0, one); }),
              "Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    while (Surface_StackDepth() > 0) ASSERT_TRUE(Surface_ResetTarget());

    std::vector<int32_t> surfaces;
    for (int i = 0; i < 9; ++i) surfaces.push_back(Surface_Create(4, 4, -1));
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Surface_SetTarget(0, surfaces[size_t(i)])) << i;
    // The message differs from the one above only in its small first letter, which tells the
    // device limit from the entry limit.
    EXPECT_EQ(ReportedBy([&] { Surface_SetTarget(0, surfaces[8]); }),
              "surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    EXPECT_EQ(Surface_GetTarget(), surfaces[7]);
    // The entry is pushed before the device is asked to change, so a refused change leaves nine
    // entries over eight device changes, with surfaces[7] still the target.
    EXPECT_EQ(Surface_StackDepth(), 9) << "the failed push's entry stays";
    // Popping the stranded entry changes nothing on the device; the eight pushed ones unwind.
    while (Surface_StackDepth() > 0) Surface_ResetTarget();
    EXPECT_EQ(RenderTarget_Current(), frame);
}

TEST_F(SurfaceStack, ASurfaceInUseIsNeitherResizedNorFreed) {
    StartRecording();
    const int32_t outer = Surface_Create(8, 8, -1), inner = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, outer));
    ASSERT_TRUE(Surface_SetTarget(0, inner));
    // Setting inner moved outer from the current target into a saved entry. A later reset goes
    // back to it, so it counts as in use although nothing is drawn into it now.
    EXPECT_TRUE(Surface_IsInUse(outer)) << "saved in an entry";
    EXPECT_TRUE(Surface_IsInUse(inner)) << "the current target";
    EXPECT_EQ(ReportedBy([&] { Surface_Resize(outer, 4, 4); }),
              "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface stack.");
    EXPECT_EQ(Surface_GetWidth(outer), 8);
    // Force does not override the in-use rule; the surface survives until the resets below release
    // it.
    Surface_Free(inner, true);
    EXPECT_TRUE(Surface_Exists(inner)) << "no target may name a freed texture";
    Surface_ResetTarget();
    Surface_ResetTarget();
    EXPECT_TRUE(Surface_Resize(outer, 4, 2));
    EXPECT_EQ(Surface_GetWidth(outer), 4);
    EXPECT_EQ(Surface_GetHeight(outer), 2);
}

TEST_F(SurfaceStack, SlotsOneToThreeKeepTheirIdsWithoutPushing) {
    StartRecording();
    const int32_t s = Surface_Create(4, 4, -1);
    // Slot 2 stores the id directly and leaves the stack at depth 0, yet the surface still counts
    // as in use.
    EXPECT_TRUE(Surface_SetTarget(2, s));
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_GetTargetExt(2), s);
    EXPECT_TRUE(Surface_IsInUse(s));
    // -1 and 4 lie just outside the valid slots 0 to 3: setting is refused, and asking gives -1
    // without reading past the slots.
    for (int32_t slot : {-1, 4}) {
        EXPECT_FALSE(Surface_SetTarget(slot, s));
        EXPECT_EQ(Surface_GetTargetExt(slot), -1);
    }
    EXPECT_EQ(ReportedBy([] { Surface_SetTarget(0, 12345); }), "Trying to set a surface target that does not exist.");
}

TEST_F(SurfaceStack, TheApplicationSurfaceAnswersItsStoredSizeAndIsFreedOnlyByForce) {
    StartRecording();
    const int32_t app = Surface_Create(32, 16, -1);
    Surface_SetApplicationSurface(app);
    EXPECT_EQ(Surface_GetWidth(app), 32);
    // Without force the call leaves the application surface alone. Resizing it is allowed, since
    // it is not a target here, and the width answered follows the new size.
    Surface_Free(app, false);
    EXPECT_TRUE(Surface_Exists(app));
    ASSERT_TRUE(Surface_Resize(app, 20, 10));
    EXPECT_EQ(Surface_GetWidth(app), 20);
    Surface_Free(app, true);
    EXPECT_FALSE(Surface_Exists(app));
}

TEST_F(SurfaceStack, ResettingRestoresTheViewportAndTheView) {
    StartRecording(64, 48);
    const int32_t s = Surface_Create(16, 8, -1);
    // The values differ from both the 64 x 48 frame and the 16 x 8 surface, so a reset that fell
    // back to a full-size default would be caught.
    Display_SetViewport(2, 3, 40, 30);
    Display_SetView2D(5, 6, 40, 30, 0);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    const ViewportRect inside = Display_GetViewport();
    EXPECT_EQ(inside.w, 16);
    EXPECT_EQ(inside.h, 8);
    ASSERT_TRUE(Surface_ResetTarget());
    const ViewportRect after = Display_GetViewport();
    EXPECT_EQ(std::vector<int32_t>({after.x, after.y, after.w, after.h}), std::vector<int32_t>({2, 3, 40, 30}));
    float view[5];
    // The five floats come back in the order Display_SetView2D takes them.
    Display_GetView2D(view);
    EXPECT_EQ(std::vector<float>(view, view + 5), std::vector<float>({5, 6, 40, 30, 0}));
}

TEST_F(SurfaceStack, FreeingEverythingEmptiesTheStackAndForgetsTheApplicationSurface) {
    StartRecording();
    const int32_t s = Surface_Create(4, 4, -1);
    DeviceTexture* const frame = RenderTarget_Current();
    Surface_SetApplicationSurface(s);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    // The surface is still the target at this point, so freeing has to unwind the stack and bring
    // the frame target back as well as drop the surface.
    Surface_FreeAll();
    EXPECT_EQ(Surface_StackDepth(), 0);
    EXPECT_EQ(Surface_GetTarget(), -1);
    EXPECT_EQ(RenderTarget_Current(), frame);
    EXPECT_EQ(Surface_GetApplicationSurface(), APP_SURFACE_NONE);
    EXPECT_FALSE(Surface_Exists(s));
}

TEST_F(SurfaceStack, FreeingEveryPageTakesTheSurfacesWithIt) {
    StartRecording();
    const int32_t s = Surface_Create(4, 4, -1);
    // This goes through the pages and not through the surface calls, the same route TearDown
    // relies on.
    Texture_FreeAll();
    EXPECT_FALSE(Surface_Exists(s)) << "no surface may name a page that is gone";
}

// ---- pixels (GL) ----

TEST_F(SurfaceStack, WhatIsDrawnIntoASurfaceIsDrawnWithItWholeScaledPartAndTiled) {
    QN_REQUIRE_GL(32, 32);
    const int32_t s = Surface_Create(4, 4, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Fill(0xFF0000FFu);                         // red
    FillRect(0, 0, 2, 2, 0xFF00FF00u);         // green top-left quarter
    ASSERT_TRUE(Surface_ResetTarget());
    // The frame is blacked out after the reset, so a pixel that no surface draw covers reads as
    // black; the case at (2, 8) depends on it.
    Fill(0xFF000000u);

    Surface_DrawSimple(s, 0, 0);
    Surface_DrawExt(s, 8, 0, 2, 2, 0, 0xFFFFFF, 1);         // 8 x 8 at (8, 0)
    Surface_DrawStretched(s, 16, 0, 8, 4, 0xFFFFFF, 1);     // 8 x 4 at (16, 0)
    Surface_DrawPart(s, 2, 2, 2, 2, 0, 8, 1, 1, 0xFFFFFF, 1);  // the red bottom-right quarter at (0, 8)
    Surface_DrawTiled(s, 0, 0, 1, 1, true, true, 0, 16, 32, 16, 0xFFFFFF, 1);  // tiles over the lower half
    // Quads are gathered before they are drawn, so they must be flushed before the frame is read.
    VertexBuilder_Flush();
    const std::vector<uint32_t> f = Frame();
    const struct {
        int x, y;
        uint32_t want;
    } cases[] = {
        {1, 1, 0xFF00FF00u},  {3, 3, 0xFF0000FFu},    // whole
        {11, 3, 0xFF00FF00u}, {13, 5, 0xFF0000FFu},   // scaled 2: the green quarter is 4 x 4
        {19, 1, 0xFF00FF00u}, {21, 1, 0xFF0000FFu},   // stretched 8 x 4: green is 4 x 2
        {0, 8, 0xFF0000FFu},  {2, 8, 0xFF000000u},    // the part, 2 x 2 only
        {1, 17, 0xFF00FF00u}, {6, 19, 0xFF0000FFu}, {29, 29, 0xFF00FF00u},  // tiles every 4 pixels
    };
    // A point maps back to the 4 x 4 surface, where green fills x and y below 2. For the tiles,
    // (6, 19) is 6 mod 4 = 2 and 19 - 16 = 3, a red pixel, while (29, 29) comes to (1, 1), a green
    // one.
    for (const auto& c : cases) EXPECT_EQ(At(f, c.x, c.y), c.want) << c.x << ", " << c.y;
}

TEST_F(SurfaceStack, AGrabOverTheEdgeKeepsTheInsideAndZeroesTheRest) {
    QN_REQUIRE_GL(32, 32);
    const int32_t s = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Fill(0xFFFFFFFFu);
    FillRect(0, 0, 1, 1, 0xFF0000FFu);  // the surface's top-left pixel is red
    ASSERT_TRUE(Surface_ResetTarget());

    // The grab starts 10 pixels left of and above the surface, so picture pixel (x, y) is surface
    // pixel (x - 10, y - 10), and (19, 19) shows (9, 9).
    const auto grab = Surface_GrabBitmap(s, -10, -10, 20, 20);
    ASSERT_NE(grab, nullptr);
    ASSERT_EQ(grab->width, 20);
    ASSERT_EQ(grab->height, 20);
    auto at = [&](int x, int y) { return grab->pixels[size_t(y) * 20 + size_t(x)]; };
    EXPECT_EQ(at(10, 10), 0xFF0000FFu) << "the surface's (0, 0) lands at (10, 10)";
    EXPECT_EQ(at(19, 19), 0xFFFFFFFFu);
    // Each of these has at least one coordinate below 10, which is enough to lie off the surface.
    for (auto [x, y] : std::vector<std::pair<int, int>>{{0, 0}, {9, 19}, {19, 9}, {9, 9}}) EXPECT_EQ(at(x, y), 0u) << x << ", " << y;

    const auto inside = Surface_GrabBitmap(s, 0, 0, 2, 1);
    ASSERT_NE(inside, nullptr);
    EXPECT_EQ(inside->pixels[0], 0xFF0000FFu);
    EXPECT_EQ(inside->pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(Surface_GrabBitmap(s, 100, 100, 4, 4)->pixels[0], 0u) << "wholly outside: all zero";
    // An empty size gives no picture at all, unlike a grab that merely misses the surface.
    EXPECT_EQ(Surface_GrabBitmap(s, 0, 0, 0, 4), nullptr);
}

// A side longer than any texture keeps no margin: the picture is the part on the surface, however
// much was asked for; a side of ordinary length keeps its margin as above.
TEST_F(SurfaceStack, AGrabLongerThanAnyTextureIsCutToTheSurface) {
    QN_REQUIRE_GL(32, 32);
    const int32_t s = Surface_Create(16, 16, -1);
    ASSERT_TRUE(Surface_SetTarget(0, s));
    Fill(0xFFFFFFFFu);
    FillRect(0, 0, 1, 1, 0xFF0000FFu);
    ASSERT_TRUE(Surface_ResetTarget());
    // At four bytes a pixel even one row of this length takes 4,000,000,000 bytes, more than an
    // int32_t can count.
    constexpr int32_t HUGE_SIDE = 1000000000;
    const struct {
        int32_t x, y, w, h;
        int32_t width, height;
        int32_t redX, redY;  // where the surface's (0, 0) lands
    } cases[] = {
        {0, 0, HUGE_SIDE, HUGE_SIDE, 16, 16, 0, 0},
        {-10, -10, HUGE_SIDE, HUGE_SIDE, 16, 16, 0, 0},
        {-10, 0, 20, HUGE_SIDE, 20, 16, 10, 0},
        {4, -HUGE_SIDE / 2, 2, HUGE_SIDE, 2, 16, -1, -1},
    };
    // Each side is judged by itself. In the third case the width of 20 keeps its margin, so red
    // lands at x = 10, while the huge height is cut to 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << ", " << c.w << ", " << c.h);
        const auto grab = Surface_GrabBitmap(s, c.x, c.y, c.w, c.h);
        ASSERT_NE(grab, nullptr);
        EXPECT_EQ(std::make_pair(grab->width, grab->height), std::make_pair(c.width, c.height));
        // The last case starts at x = 4, right of the red pixel, so there is no place to look for
        // it and -1 skips the check.
        if (c.redX >= 0) {
            EXPECT_EQ(grab->pixels[size_t(c.redY) * size_t(c.width) + size_t(c.redX)], 0xFF0000FFu);
        }
    }
    // The grab begins at x = 20, past the width of 16, so cutting the long side leaves nothing and
    // the result is null, where an ordinary grab outside gives zeros.
    EXPECT_EQ(Surface_GrabBitmap(s, 20, 0, HUGE_SIDE, 4), nullptr) << "nothing of the long side lies on the surface";
    EXPECT_TRUE(Display_ReadPixels(0, 0, HUGE_SIDE, 1).empty()) << "the frame target is read no larger either";
}

}  // namespace
