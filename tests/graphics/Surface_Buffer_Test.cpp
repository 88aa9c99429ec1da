// Buffers read and write surfaces once the graphics floor has put its services in: the bytes
// a buffer holds are the surface's pixels, R, G, B, A each, rows from the top.
#include <cstring>

#include "runner/graphics/Graphics_Floor.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/buffers/Buffer.h"
#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

class SurfaceBuffers : public DisplayFixture {
protected:
    void TearDown() override {
        // Surfaces are texture pages: freeing every page frees them and their records.
        Texture_FreeAll();
        Buffer_SetSurfaceServices(nullptr);
        DisplayFixture::TearDown();
    }
};

TEST_F(SurfaceBuffers, ABufferWritesASurfaceAndReadsTheSamePixelsBack) {
    QN_REQUIRE_GL();
    Graphics_InstallHooks();
    const int32_t surface = Surface_Create(3, 2);
    ASSERT_TRUE(Buffer_SurfaceServices().exists(surface)) << "a surface that exists is one to buffers too";
    EXPECT_FALSE(Buffer_SurfaceServices().exists(surface + 1));

    const uint32_t pixels[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu, 0x80402010u, 0xFF000000u};
    IBuffer source(1 + sizeof pixels, BUFFER_FIXED, 1);
    std::memcpy(source.m_data + 1, pixels, sizeof pixels);  // at an odd offset
    source.SetSurface(surface, 1);

    IBuffer copy(sizeof pixels, BUFFER_FIXED, 1);
    copy.GetSurface(surface);
    EXPECT_EQ(std::memcmp(copy.m_data, pixels, sizeof pixels), 0);
}

TEST_F(SurfaceBuffers, ABufferTooSmallForTheSurfaceLeavesItAlone) {
    QN_REQUIRE_GL();
    Graphics_InstallHooks();
    const int32_t surface = Surface_Create(2, 2);
    const uint32_t before[4] = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    IBuffer full(sizeof before, BUFFER_FIXED, 1);
    std::memcpy(full.m_data, before, sizeof before);
    full.SetSurface(surface, 0);
    IBuffer shortOne(sizeof before - 1, BUFFER_FIXED, 1);
    shortOne.SetSurface(surface, 0);
    IBuffer copy(sizeof before, BUFFER_FIXED, 1);
    copy.GetSurface(surface);
    EXPECT_EQ(std::memcmp(copy.m_data, before, sizeof before), 0);
}

}  // namespace
