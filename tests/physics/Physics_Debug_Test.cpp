// Debug drawing of a world, as the batch receives it (recording back end): the shapes Box2D hands
// the drawer become filled fans in its colours, in pixels; flags that map to nothing draw nothing;
// an instance's own outline draws a circle around the body origin, whatever the circle's offset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "runner/graphics/Colour.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_UpHooks.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

class PhysicsDebugDrawing : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        Physics_ResetUpHooks();
        StartRecording(128, 128);
        Draw_Init();
        Draw_SetAlpha(1);
        Draw_SetColour(0xFFFFFF);
        m_world = PhysicsWorld_Construct(0.1f, 60);
    }
    void TearDown() override {
        PhysicsWorld_Destroy(m_world);
        delete m_record;
        PhysicsFixture_DeleteAll();
        Draw_SetColour(0xFFFFFF);
        DisplayFixture::TearDown();
    }
    // A body at (x, y) pixels with the fixture bound; the owner is only a tag here.
    void Bind(CPhysicsFixture* f, float x, float y, float ox = 0, float oy = 0) {
        ASSERT_GE(PhysicsWorld_BindFixture(m_world, f, &m_owner, &m_record, 0, x, y, 0, ox, oy, false), 0);
    }
    static uint32_t Count() { return g_vertexBatch.count; }
    static const Vertex24* Vertices() { return reinterpret_cast<const Vertex24*>(g_vertexBatch.memory); }

    CPhysicsWorld* m_world = nullptr;
    CPhysicsObject* m_record = nullptr;
    int m_owner = 0;
};

TEST_F(PhysicsDebugDrawing, ShapesAreFilledFansInTheLibrarysColoursInPixels) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    ASSERT_TRUE(PhysicsFixture_SetBox(f, 0.5f, 0.5f));
    Bind(f, 50, 50);
    const uint32_t before = Count();
    PhysicsWorld_DrawDebug(m_world, 0);
    PhysicsWorld_DrawDebug(m_world, 16 | 32 | 128);  // obb, core shapes and others map to nothing
    EXPECT_EQ(Count(), before);
    PhysicsWorld_DrawDebug(m_world, 1);
    ASSERT_EQ(Count(), before + 6) << "a box is two triangles";
    const Vertex24* v = Vertices() + before;
    // A static body in Box2D's colour (0.5, 0.9, 0.5): each component times 256, low byte kept.
    const uint32_t expected = 0xFF000000u | Colour_MakeRGB(128, 230, 128);
    const float ox = v[0].x - 45, oy = v[0].y - 45;  // the drawing primitives' pixel offset
    const float corners[6][2] = {{45, 45}, {55, 45}, {55, 55}, {45, 45}, {55, 55}, {45, 55}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].colour, expected);
        EXPECT_NEAR(v[i].x - ox, corners[i][0], 1e-3);
        EXPECT_NEAR(v[i].y - oy, corners[i][1], 1e-3);
    }
}

TEST_F(PhysicsDebugDrawing, AnInstancesOutlineDrawsItsCircleAroundTheBodyOrigin) {
    CPhysicsFixture* f = PhysicsFixture_Create();
    ASSERT_TRUE(PhysicsFixture_SetCircle(f, 1.0f));
    Bind(f, 60, 60, 20, 0);  // the circle's centre 20 pixels right of the body
    Draw_SetColour(0x123456);
    const uint32_t before = Count();
    PhysicsObject_DrawDebug(m_record, 10.0f);
    ASSERT_GT(Count(), before);
    // An outline ellipse is a line strip of the 16-byte format.
    float minX = 1e9f, maxX = -1e9f;
    const Vertex16* v = reinterpret_cast<const Vertex16*>(g_vertexBatch.memory) + before;
    const uint32_t n = Count() - before;
    for (uint32_t i = 0; i < n; ++i) {
        minX = std::min(minX, v[i].x), maxX = std::max(maxX, v[i].x);
        EXPECT_EQ(v[i].colour & 0xFFFFFFu, 0x123456u) << "the current colour";
    }
    EXPECT_NEAR((minX + maxX) / 2, 60, 1.5);
    EXPECT_NEAR(maxX - minX, 20, 1.5) << "radius 10 pixels";
}

}  // namespace
