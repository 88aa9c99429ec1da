// The debugger's device views over loopback: texture pages and surfaces read back byte for byte,
// the render state and the lists of pages and surfaces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_link_test {

// Compares what the debugger client reports about textures with what the game was given. The first
// test fills a texture page and a surface with known bytes, asks for their pixels and compares the
// hex text of the replies. The second sets render state through the game's own builtins while the
// game is paused, then finds those values, and a new page and surface, in a frame reply.
TEST_F(DebuggerLink, TexturePagesAndSurfacesReadBackByteForByte) {
    const std::vector<uint8_t> pageBytes = KnownPixels(3, 2, 11);
    const int32_t page = Texture_CreateFromData(3, 2, pageBytes.data(), uint32_t(pageBytes.size()));
    ASSERT_GE(page, 0);
    const double surface = rig::Real(*CallBuiltin("surface_create", -4, 4.0, 2.0).value.Ptr());
    const std::vector<uint8_t> surfaceBytes = KnownPixels(4, 2, 200);
    // The surface takes 4 x 2 pixels of 4 bytes, so the buffer is 32 bytes long, with an alignment
    // of 1 to let each byte be poked at its own offset.
    const double buffer = rig::Real(*CallBuiltin("buffer_create", -4, 32.0, 0.0, 1.0).value.Ptr());
    for (size_t i = 0; i < surfaceBytes.size(); ++i)
        CallBuiltin("buffer_poke", -4, buffer, double(i), 1.0, double(surfaceBytes[i]));
    // The surface gets its content from the buffer, starting at offset 0, so it must come after
    // the pokes.
    CallBuiltin("buffer_set_surface", -4, buffer, surface, 0.0);

    json_object* fromPage = Ask("pixels " + std::to_string(page));
    ASSERT_NE(fromPage, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(fromPage, "page"), page);
    EXPECT_EQ(JsonNumber(fromPage, "width"), 3);
    EXPECT_EQ(JsonNumber(fromPage, "height"), 2);
    EXPECT_EQ(JsonText(fromPage, "bytes"), Hex(pageBytes));

    json_object* fromSurface = Ask("pixels " + std::to_string(int(surface)) + " surface");
    ASSERT_NE(fromSurface, nullptr) << m_client.Raw();
    EXPECT_EQ(JsonNumber(fromSurface, "surface"), surface);
    // A surface's reply also names the texture page behind it, which has its own number, apart
    // from the surface's.
    EXPECT_EQ(JsonNumber(fromSurface, "texture"), Surface_GetPage(int32_t(surface)));
    EXPECT_EQ(JsonText(fromSurface, "bytes"), Hex(surfaceBytes));

    // An id that names nothing still gets a reply, marked by a "missing" key. JsonAt gives null
    // for an absent key and for a null reply, so either one fails here.
    EXPECT_NE(JsonAt(Ask("pixels 9999"), "missing"), nullptr);
    EXPECT_NE(JsonAt(Ask("pixels 9999 surface"), "missing"), nullptr);
}

TEST_F(DebuggerLink, TheRenderStateAndTheTextureListsReadBack) {
    const std::vector<uint8_t> pageBytes = KnownPixels(2, 2, 1);
    const int32_t page = Texture_CreateFromData(2, 2, pageBytes.data(), uint32_t(pageBytes.size()));
    const double surface = rig::Real(*CallBuiltin("surface_create", -4, 8.0, 8.0).value.Ptr());
    // Held, so that no frame sets the state again before the reply.
    m_client.Send("pause");
    ASSERT_TRUE(Await(1));
    CallBuiltin("gpu_set_ztestenable", -4, 1.0);
    CallBuiltin("gpu_set_alphatestref", -4, 77.0);
    CallBuiltin("draw_set_colour", -4, double(0x123456));
    CallBuiltin("draw_set_alpha", -4, 0.5);

    json_object* state = Ask("frame 6");
    ASSERT_NE(state, nullptr) << m_client.Raw();
    // The 38 entries are 35 words of state at 0 to 34, then the three closing ones at 35 to 37.
    ASSERT_EQ(JsonLength(state, "renderStates"), 38u) << m_client.Raw();
    // Word n of the render state is entry n - 1; the draw colour, its alpha and a 0 close it.
    EXPECT_EQ(JsonNumber(state, "renderStates." + std::to_string(RS_ZTESTENABLE - 1)), 1);
    EXPECT_EQ(JsonNumber(state, "renderStates." + std::to_string(RS_ALPHAREF - 1)), 77);
    EXPECT_EQ(JsonNumber(state, "renderStates.35"), 0x123456);
    // Alpha comes back as a byte with its fraction cut off: 0.5 x 255 = 127.5 gives 127.
    EXPECT_EQ(JsonNumber(state, "renderStates.36"), 127);
    EXPECT_EQ(JsonNumber(state, "renderStates.37"), 0);
    bool pageListed = false;
    // The list may hold other pages too, so the test looks for its own at any place instead of
    // expecting a fixed index or length.
    for (size_t i = 0; i < JsonLength(state, "texturePages"); ++i)
        pageListed |= JsonNumber(state, "texturePages." + std::to_string(i)) == page;
    EXPECT_TRUE(pageListed) << m_client.Raw();
    bool surfaceListed = false;
    // Each entry is a pair of surface id and texture page, and both must match in the same entry.
    for (size_t i = 0; i < JsonLength(state, "surfaces"); ++i)
        surfaceListed |= JsonNumber(state, "surfaces." + std::to_string(i) + ".0") == surface &&
                         JsonNumber(state, "surfaces." + std::to_string(i) + ".1") == Surface_GetPage(int32_t(surface));
    EXPECT_TRUE(surfaceListed) << m_client.Raw();

    // Without their flags both sections are empty.
    json_object* plain = Ask("frame 0");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(JsonLength(plain, "renderStates"), 0u);
    EXPECT_EQ(JsonLength(plain, "texturePages"), 0u);
    EXPECT_EQ(JsonLength(plain, "surfaces"), 0u);
}

}  // namespace debugger_link_test
