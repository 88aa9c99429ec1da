// Particles drawn as sprite quads, as the batch receives them (recording back end): which
// particles a type-flag and category filter draws, where each quad's corners land around the
// particle and the sprite's origin, and the colour each takes (its own, or the extended draw's).
#include <gtest/gtest.h>

#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/physics/Physics_Main.h"
#include "runner/physics/Physics_Particle.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

class PhysicsParticleDrawing : public graphics_test::DisplayFixture {
protected:
    void SetUp() override {
        Physics_ResetUpHooks();
        StartRecording(128, 128);
        m_world = PhysicsWorld_Construct(0.1f, 60);
        // An 8 x 8 frame with its origin at (4, 2).
        std::vector<uint32_t> pixels(64, 0xFFFFFFFFu);
        m_sprite.frameCount = 1;
        m_sprite.width = m_sprite.height = 8;
        m_sprite.originX = 4, m_sprite.originY = 2;
        m_sprite.frameBitmaps = {SpriteBitmap{8, 8, pixels}};
        m_sprite.textures = {Texture_CreateFromDeviceTexture(DeviceTexture_Create(8, 8, pixels.data()), 8, 8)};
        Sprite_MakeFrameItems(m_sprite);
    }
    void TearDown() override {
        PhysicsWorld_Destroy(m_world);
        Texture_FreeAll();
        DisplayFixture::TearDown();
    }
    static uint32_t Count() { return g_vertexBatch.count; }
    static const Vertex24* Vertices() { return reinterpret_cast<const Vertex24*>(g_vertexBatch.memory); }

    CPhysicsWorld* m_world = nullptr;
    CSprite m_sprite;
};

TEST_F(PhysicsParticleDrawing, TypeFlagsAndCategoryChooseTheParticlesDrawn) {
    PhysicsParticle_Create(m_world, PARTICLE_FLAG_WATER, 20, 30, 0, 0, 0x332211, 0.5f, 1);
    PhysicsParticle_Create(m_world, PARTICLE_FLAG_WALL, 40, 30, 0, 0, 0xFFFFFF, 1, 2);
    PhysicsParticle_Create(m_world, PARTICLE_FLAG_POWDER, 60, 30, 0, 0, 0xFFFFFF, 1, 1);
    struct Case {
        uint32_t typeFlags;
        int32_t category;
        uint32_t quads;
    };
    for (const Case c : {Case{0, 0, 1}, Case{PARTICLE_FLAG_WALL, 0, 2}, Case{PARTICLE_FLAG_WALL | PARTICLE_FLAG_POWDER, 1, 2},
                         Case{PARTICLE_FLAG_POWDER, 2, 0}, Case{~0u, 0, 3}}) {
        SCOPED_TRACE(c.typeFlags);
        const uint32_t before = Count();
        PhysicsParticle_Draw(m_world, c.typeFlags, c.category, m_sprite, 0);
        EXPECT_EQ(Count() - before, 6 * c.quads);
    }
    // The water particle's quad: the frame's 8 x 8 around the origin, in its own colour bytes.
    const uint32_t before = Count();
    PhysicsParticle_Draw(m_world, 0, 0, m_sprite, 5);  // sub-image 5 of one frame is frame 0
    ASSERT_EQ(Count() - before, 6u);
    const Vertex24* v = Vertices() + before;
    const float corners[6][2] = {{16, 28}, {24, 28}, {24, 36}, {24, 36}, {16, 36}, {16, 28}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(v[k].x, corners[k][0], 1e-4);
        EXPECT_NEAR(v[k].y, corners[k][1], 1e-4);
        EXPECT_EQ(v[k].colour, 0x7F332211u);
    }
    EXPECT_EQ(v[0].u, 0);
    EXPECT_EQ(v[2].u, 1);
}

TEST_F(PhysicsParticleDrawing, TheExtendedDrawScalesTurnsAndTintsEveryQuad) {
    PhysicsParticle_Create(m_world, 0, 50, 50, 0, 0, 0x332211, 0.5f, 0);
    const uint32_t before = Count();
    PhysicsParticle_DrawExt(m_world, 0, 0, m_sprite, 0, 2, 1, 0, 0x00FF00, 2);
    ASSERT_EQ(Count() - before, 6u);
    const Vertex24* v = Vertices() + before;
    EXPECT_EQ(v[0].colour, 0xFF00FF00u) << "the given colour, alpha clamped to 255";
    EXPECT_NEAR(v[0].x, 42, 1e-4);
    EXPECT_NEAR(v[1].x, 58, 1e-4) << "twice as wide";
    EXPECT_NEAR(v[2].y, 56, 1e-4);
    // A quarter turn: the top-left offset (-8, -2) lands at (cx - 2, cy + 8).
    const uint32_t turned = Count();
    PhysicsParticle_DrawExt(m_world, 0, 0, m_sprite, 0, 2, 1, 1.5707964f, 0xFFFFFF, 1);
    const Vertex24* t = Vertices() + turned;
    EXPECT_NEAR(t[0].x, 48, 1e-3);
    EXPECT_NEAR(t[0].y, 58, 1e-3);
}

}  // namespace
