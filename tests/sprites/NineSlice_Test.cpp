// Nine-slice sprites: the cut of a 32 x 32 frame with guides 8, 8, 8, 8 drawn wider, narrower,
// much narrower and mirrored, repeat and mirror tiling of an edge, in pixels on the GL off-screen
// device against the column each pixel must show; the script properties and their reports; the
// sprite built-ins; the refusals of part draws; the scaled bounding box; and the settings read
// back from a writer-made SPRT chunk.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/sprites/Function_Sprite.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Sprite_Copy.h"
#include "runner/sprites/Sprite_Draw.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/sprites/Sprite_TestSupport.h"

namespace {

// The guides cut the 32-pixel frame into slices of 8, 16 and 8, so the right slice starts at frame
// column 24. The expected-column formulas below write 8, 16 and 24 out as plain numbers and must
// change together with these constants.
constexpr int32_t FRAME = 32, GUIDE = 8;
// The target must hold the largest drawing whole: 64 pixels from x = 4 end at 68, the mirrored one
// spans pixels 36 to 99, and the 32 rows from y = 8 end at 40.
constexpr int32_t TARGET_W = 128, TARGET_H = 48;
constexpr float AT_X = 4, AT_Y = 8;
// Opaque black serves both as the clear colour and as the expected value for "nothing drawn".
// FrameTexel can't produce it, since its red and green are at least 4; the largest, 31 * 8 + 4 =
// 252, still fits a byte.
constexpr uint32_t NS_BLACK = 0xFF000000u;

// Every texel of the frame names its column and row.
uint32_t FrameTexel(int32_t x, int32_t y) { return NS_BLACK | uint32_t(x * 8 + 4) | uint32_t(y * 8 + 4) << 8; }

// Fixture that makes one nine-slice sprite per test and offers two ways to look at it: WrongPixels
// compares what a draw leaves on the target, while Read and Write reach the settings through the
// script property objects.
class NineSliceTest : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        SpriteResource_RegisterBuiltins();
        Sprite_RegisterBuiltins();
    }
    // Release runs from user to owner: sprites before the texture pages they draw from, both
    // before the display, and the script base last. The display is shut down only where a test
    // started it, as several tests run without a device.
    void TearDown() override {
        Sprite_FreeAll();
        Texture_FreeAll();
        if (m_display) Display_Shutdown();
        ScriptObjectTest::TearDown();
    }

    // The result also lands in m_display, which tells TearDown whether there is a display to shut
    // down. Callers skip the test on false, so a machine without GL doesn't fail.
    bool StartGL() {
        m_display = graphics_test::StartOffscreenDisplay(TARGET_W, TARGET_H);
        return m_display;
    }

    // A 32 x 32 one-frame sprite (origin 0, 0) with guides 8 on every side, enabled.
    CNineSliceData* MakeSprite(bool withTexture) {
        CSprite s;
        s.frameCount = 1;
        s.width = s.height = FRAME;
        // The box edges are inclusive, so a full 32-pixel frame ends at 31.
        s.bboxRight = s.bboxBottom = FRAME - 1;
        s.cullRadius = Sprite_CullRadius(0, 0, FRAME, FRAME);
        // Without a texture the sprite needs no device, which lets the property, built-in and
        // bounding box tests run without a display.
        if (withTexture) {
            // Texels are stored row by row: column 5 of row 2 lies at 2 * 32 + 5 = 69.
            std::vector<uint32_t> pixels(size_t(FRAME * FRAME));
            for (int32_t y = 0; y < FRAME; ++y)
                for (int32_t x = 0; x < FRAME; ++x) pixels[size_t(y * FRAME + x)] = FrameTexel(x, y);
            s.textures = {Texture_CreateFromDeviceTexture(DeviceTexture_Create(FRAME, FRAME, pixels.data()), FRAME,
                                                          FRAME)};
        }
        m_sprite = Sprite_Add(s);
        // The settings are attached to the stored sprite, not to the local s, so this has to
        // follow Sprite_Add. Tests change the returned object through the pointer and don't delete
        // it.
        auto* d = new CNineSliceData();
        d->left = d->top = d->right = d->bottom = GUIDE;
        d->enabled = true;
        Sprite_SetNineSlice(Sprite_Get(m_sprite), d);
        return d;
    }

    // Draws the sprite at (AT_X, AT_Y) scaled to `width` and compares every pixel with the frame
    // column `column(i)` shows at target column i (-1: nothing), rows unscaled.
    template <typename Column>
    int32_t WrongPixels(float width, Column column, float drawX = AT_X) {
        // Clearing first keeps the pixels of an earlier call in the same test from counting in
        // this one.
        Display_Clear(NS_BLACK, 1, 1);
        // The wanted width becomes a scale of the 32-pixel frame: 64 gives 2, 12 gives 0.375 and
        // -64 gives -2.
        Sprite_DrawExt(*Sprite_Get(m_sprite), 0, drawX, AT_Y, width / FRAME, 1, 0, 0xFFFFFF, 1);
        // Vertices are queued, so they must be flushed before the pixels are read back.
        VertexBuilder_Flush();
        const std::vector<uint32_t> pixels = Display_ReadPixels(0, 0, TARGET_W, TARGET_H);
        int32_t wrong = 0;
        for (int32_t py = 0; py < TARGET_H; ++py) {
            for (int32_t px = 0; px < TARGET_W; ++px) {
                // Columns are counted from AT_X even when drawX moves the drawing, so a caller
                // that passes its own drawX has to allow for the difference in its column
                // function.
                const int32_t i = px - int32_t(AT_X), row = py - int32_t(AT_Y);
                // The column function is asked only for i >= 0 and rows 0 to 31; it must itself
                // return -1 past the right end of the drawing. The rest of the target is expected
                // to stay black.
                const int32_t c = i >= 0 && row >= 0 && row < FRAME ? column(i, row) : -1;
                const uint32_t expected = c >= 0 ? FrameTexel(c, row) : NS_BLACK;
                const uint32_t got = pixels[size_t(py * TARGET_W + px)];
                // Each mismatch is counted, but only the first four are reported, so a wholly
                // wrong picture doesn't flood the log.
                if (got != expected && ++wrong <= 4)
                    ADD_FAILURE() << "width " << width << " pixel (" << px << ", " << py << "): " << std::hex << got
                                  << " instead of " << expected;
            }
        }
        return wrong;
    }

    // Looks the property up on the object's prototype, where the property objects live. A missing
    // name is reported with EXPECT because gtest's ASSERT can't be used in a function that returns
    // a value.
    static ZKObjectBase* PropertyOf(ZKObjectBase* o, const char* name) {
        const RValue* slot = o->m_prototype->FindOwnSlot(Variable_FindId(o->m_prototype, name));
        EXPECT_NE(slot, nullptr) << name;
        return slot != nullptr ? slot->pObj : nullptr;
    }
    // Calls the property's getter the way a script read does. The default index asks for the whole
    // property; another index asks for one element, which only tilemode accepts. An array result
    // is for the caller to free.
    static RValue Read(ZKObjectBase* o, const char* name, int64_t index = PROPERTY_INDEX_WHOLE) {
        RValue r = RValue_MakeUndefined();
        Property_CallGetter(PropertyOf(o, name), o, index, &r);
        return r;
    }
    // Goes through the setter, so its checks and its marking of the cached grid as stale take
    // part. Assigning a field of the object directly skips both.
    static void Write(ZKObjectBase* o, const char* name, const RValue& v, int32_t index = int32_t(PROPERTY_INDEX_WHOLE)) {
        Property_CallSetter(PropertyOf(o, name), o, index, &v);
    }
    // Builds a script array of reals, one per tile mode slot. The tests rely on slot 1 being the
    // top edge and slot 4 the centre.
    static RValue Modes(std::vector<double> modes) {
        RValue v = RValue_MakeUndefined();
        RValue_CreateRealArray(&v, int32_t(modes.size()), modes.data());
        return v;
    }

    bool m_display = false;
    int32_t m_sprite = -1;
    // frameItems stores the address of this entry, so it is a member: a local of the test would be
    // gone while the sprite still exists in TearDown.
    TexturePageEntry m_entry{};
};

// The expected columns are worked out by integer division: at 64 wide, target columns 8, 9 and 10
// show frame column 8, and column 55 shows 8 + 47 / 3 = 23, the last one of the centre.
TEST_F(NineSliceTest, StretchedColumnsFollowTheGuides) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    MakeSprite(true);
    // 64 wide: columns 8, 48, 8; the centre stretched three times.
    EXPECT_EQ(WrongPixels(64, [](int32_t i, int32_t) { return i < 8 ? i : i < 56 ? 8 + (i - 8) / 3 : i < 64 ? 24 + i - 56 : -1; }), 0);
    // 12 wide: the left column whole, then the left 4 pixels of the right slice; no centre.
    EXPECT_EQ(WrongPixels(12, [](int32_t i, int32_t) { return i < 8 ? i : i < 12 ? 24 + i - 8 : -1; }), 0);
    // 6 wide: only the first 6 pixels of the left slice.
    EXPECT_EQ(WrongPixels(6, [](int32_t i, int32_t) { return i < 6 ? i : -1; }), 0);
    // -64 wide at x = 100: the 64-wide grid mirrored about the drawing position.
    const int32_t mirrorAt = 100;
    // The draw is moved to x = 100 because a negative scale extends to the left; from AT_X most of
    // it would fall off the target.
    EXPECT_EQ(WrongPixels(
                  -64,
                  [&](int32_t i, int32_t) {
                      // Undoes the AT_X base of i and reverses the direction: pixel 99 has i = 95
                      // and j = 0, pixel 36 has i = 32 and j = 63.
                      const int32_t j = mirrorAt - int32_t(AT_X) - 1 - i;  // distance left of the drawing point
                      if (j < 0 || j >= 64) return -1;
                      return j < 8 ? j : j < 56 ? 8 + (j - 8) / 3 : 24 + j - 56;
                  },
                  float(mirrorAt)),
              0);
}

// A frame stored cropped on a page entry (2, 3 in, 28 x 26, at (5, 4) of the page): the cut is the
// same, and what the crop left out stays empty.
TEST_F(NineSliceTest, ACroppedFrameKeepsItsCutAndLeavesTheCropEmpty) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    // The crop leaves out 2 columns on the left and 32 - 2 - 28 = 2 on the right, and 3 rows at
    // the top and 32 - 3 - 26 = 3 at the bottom. On the page it ends at column 33 and row 30,
    // inside the 40 x 40.
    constexpr int32_t CX = 2, CY = 3, CW = 28, CH = 26, PX = 5, PY = 4, PAGE = 40;
    // The page around the crop is green with no red in it, a colour FrameTexel can't give. Any
    // sampling beyond the stored crop therefore shows up as a wrong pixel.
    std::vector<uint32_t> page(size_t(PAGE * PAGE), 0xFF00FF00u);
    for (int32_t y = 0; y < CH; ++y)
        for (int32_t x = 0; x < CW; ++x) page[size_t((PY + y) * PAGE + PX + x)] = FrameTexel(CX + x, CY + y);
    const int32_t pageIndex =
        Texture_CreateFromDeviceTexture(DeviceTexture_Create(PAGE, PAGE, page.data()), PAGE, PAGE);
    m_entry = TexturePageEntry{PX, PY, CW, CH, CX, CY, CW, CH, FRAME, FRAME, int16_t(pageIndex)};
    // The sprite gets no texture of its own; its only frame is the page entry set on the next
    // line.
    MakeSprite(false);
    Sprite_Get(m_sprite)->frameItems = {&m_entry};
    EXPECT_EQ(WrongPixels(64,
                          [](int32_t i, int32_t row) {
                              const int32_t c = i < 8 ? i : i < 56 ? 8 + (i - 8) / 3 : i < 64 ? 24 + i - 56 : -1;
                              // Columns 2 to 29 and rows 3 to 28 were kept. At 64 wide, target
                              // columns 0, 1, 62 and 63 map to frame columns 0, 1, 30 and 31 and
                              // must stay black.
                              const bool kept = c >= CX && c < CX + CW && row >= CY && row < CY + CH;
                              return kept ? c : -1;
                          }),
              0);
}

TEST_F(NineSliceTest, RepeatAndMirrorTileAnEdgeAtNaturalSize) {
    if (!StartGL()) GTEST_SKIP() << "no GL context";
    CNineSliceData* d = MakeSprite(true);
    // 56 wide: the 16-pixel top edge covers 40 pixels with tiles at 0, 16 and 32, the last cut to 8.
    // The edges and centre but the top are hidden; the four corners always stretch.
    Write(d, "tilemode", Modes({NINESLICE_HIDE, NINESLICE_REPEAT, NINESLICE_HIDE, NINESLICE_HIDE, NINESLICE_HIDE}));
    // Returns the expected-column function for the top edge, tiled plainly or with each odd tile
    // reversed. The order of its tests matters: the corner columns are answered before the bottom
    // edge is ruled out, as the bottom corners are drawn too.
    auto topRow = [](bool mirror) {
        return [mirror](int32_t i, int32_t row) {
            if (row >= 8 && row < 24) return -1;
            if (i < 8) return i;
            if (i >= 48 && i < 56) return 24 + i - 48;
            if (i >= 56 || row >= 24) return -1;
            // The edge starts at target column 8. Column 40 is tile 2, position 0, and column 47
            // is tile 2, position 7, where the cut tile ends at frame column 15.
            const int32_t tile = (i - 8) / 16, within = (i - 8) % 16;
            // In the mirrored tile 1, target column 24 shows frame column 23 and column 39 shows
            // column 8, so neighbouring tiles meet on equal columns.
            return mirror && (tile & 1) != 0 ? 23 - within : 8 + within;
        };
    };
    EXPECT_EQ(WrongPixels(56, topRow(false)), 0);
    // The draw just made has built the grid, which clears the stale mark.
    EXPECT_FALSE(d->CacheStale());
    const int32_t built = d->CachedVertexCount();
    // Each piece is a quad of two triangles, six vertices, so 7 pieces give 42. Hidden slices add
    // no vertices at all.
    EXPECT_EQ(built, (4 + 3) * 6) << "four corners and three tiles";

    // Switching drawing on again does not rebuild; changing a guide does, on the next draw.
    Write(d, "enabled", RValue_MakeReal(1));
    EXPECT_FALSE(d->CacheStale());
    // With a slot index the setter takes a single mode instead of an array and leaves the other
    // slots as they were.
    Write(d, "tilemode", RValue_MakeReal(NINESLICE_MIRROR), NINESLICE_TOP);
    EXPECT_TRUE(d->CacheStale());
    EXPECT_EQ(WrongPixels(56, topRow(true)), 0);
    // The guide is already 8, yet the cache goes stale: the setter marks it on writing, without
    // comparing old and new values.
    Write(d, "left", RValue_MakeReal(GUIDE));
    EXPECT_TRUE(d->CacheStale());
}

// Hostile sizes and settings (run under ASan): nothing is drawn that cannot be, memory stays
// bounded, and every vertex that is written is finite.
TEST_F(NineSliceTest, HostileSizesAndSettingsDrawNothingOrSomethingFinite) {
    // The recording device needs no GL context, so this test isn't skipped where the pixel tests
    // are.
    m_display = Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); },
                             TARGET_W, TARGET_H, 0);
    ASSERT_TRUE(m_display);
    Display_BeginFrame();
    Display_SetView2D(0, 0, float(TARGET_W), float(TARGET_H), 0);
    // Culling is off so that the extreme sizes reach the nine-slice code instead of being dropped
    // beforehand. It is switched back on at the end, and no ASSERT in between can leave early and
    // keep it off.
    Sprite_SetNoCull(true);
    CNineSliceData* d = MakeSprite(true);
    // One set of settings and a drawn size. The guides are in the order left, top, right, bottom,
    // the mode goes into all the slots, and draws says whether any vertex is expected.
    struct HostileCase {
        const char* label;
        int32_t guides[4];
        int32_t mode;
        float width, height;
        bool draws;
    };
    const float nan = std::nanf("");
    // In the first case the guides leave a 30-column centre slice, so a width of 1e7 would need
    // about 333,000 tiles in a single row; the draw is expected to give nothing rather than a part
    // of them.
    const HostileCase cases[] = {
        {"a huge repeat of one-pixel slices", {1, 1, 1, 1}, NINESLICE_REPEAT, 1e7f, 32, false},
        {"an infinite width", {8, 8, 8, 8}, NINESLICE_MIRROR, INFINITY, 32, false},
        {"a NaN height", {8, 8, 8, 8}, NINESLICE_STRETCH, 64, nan, false},
        {"guides past the frame", {100, 100, 100, 100}, NINESLICE_REPEAT, 64, 64, true},
        {"negative guides", {-5, -5, -40, -40}, NINESLICE_REPEAT, 64, 64, true},
        {"an unknown mode drawn as stretch", {8, 8, 8, 8}, 99, 64, 64, true},
        {"a zero size", {8, 8, 8, 8}, NINESLICE_BLANK, 0, 0, false},
    };
    for (const HostileCase& c : cases) {
        d->left = c.guides[0], d->top = c.guides[1], d->right = c.guides[2], d->bottom = c.guides[3];
        // The fields are set directly because the tilemode setter would repair mode 99 to stretch.
        // That also skips the setter's stale mark, so MarkStale has to follow or the previous
        // case's grid would be drawn.
        for (int32_t& mode : d->tileModes) mode = c.mode;
        d->MarkStale();
        // Flushing before the counter is read keeps vertices still waiting from being counted to
        // this case; the flush after the draw brings its own vertices in.
        VertexBuilder_Flush();
        const uint64_t before = g_vertexBatch.verticesDrawn;
        Sprite_DrawExt(*Sprite_Get(m_sprite), 0, 10, 10, c.width / FRAME, c.height / FRAME, 0, 0xFFFFFF, 1);
        VertexBuilder_Flush();
        const uint64_t drawn = g_vertexBatch.verticesDrawn - before;
        EXPECT_EQ(drawn > 0, c.draws) << c.label << ": " << drawn << " vertices";
        // 6 << 18 is 1,572,864 vertices, or 262,144 quads, the most one draw may produce here.
        EXPECT_LE(drawn, uint64_t(6) << 18) << c.label;
    }
    Sprite_SetNoCull(false);
}

TEST_F(NineSliceTest, PropertiesReadAndRefuseAsScriptsSeeThem) {
    CNineSliceData* d = MakeSprite(false);
    EXPECT_STREQ(d->m_className, "NineSlice");
    EXPECT_EQ(Read(d, "left").val, GUIDE);
    EXPECT_EQ(Read(d, "enabled").val, 1);
    RValue modes = Read(d, "tilemode");
    ASSERT_EQ(RValue_Kind(&modes), VALUE_ARRAY);
    EXPECT_EQ(modes.pArray->length, NINESLICE_SLOTS);
    RValue_Free(&modes);

    // An out-of-range mode in an array is repaired to stretch with a console line.
    testing::internal::CaptureStdout();
    Write(d, "tilemode", Modes({1, 1, 1, 1, 7}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n");
    EXPECT_EQ(d->tileModes[NINESLICE_CENTRE], NINESLICE_STRETCH);
    // Only the bad entry is replaced; the valid modes of the same array are taken over.
    EXPECT_EQ(d->tileModes[NINESLICE_LEFT], NINESLICE_REPEAT);

    // A call that must raise a script error, with the exact text expected. The calls capture by
    // reference and run inside this test, while d is still there.
    struct Refusal {
        const char* label;
        std::function<void()> call;
        std::string report;
    };
    // Index -1 is reported like any other bad index, so PROPERTY_INDEX_WHOLE must be a different
    // value. A guide refuses even index 0, since it isn't an array.
    const Refusal refusals[] = {
        {"too small", [&] { Write(d, "tilemode", Modes({2, 2, 2, 2})); },
         "Array passed to tilemode property is too small - should have 5 elements"},
        {"index 5", [&] { Read(d, "tilemode", 5); }, "trying to access index 5 from an array with 5 elements"},
        {"index -1", [&] { Write(d, "tilemode", RValue_MakeReal(1), -1); },
         "trying to access index -1 from an array with 5 elements"},
        {"indexed guide", [&] { Read(d, "top", 0); }, "trying to index a property which is not an array"},
    };
    for (const Refusal& r : refusals) EXPECT_EQ(ReportedBy(r.call), r.report) << r.label;
    // The short array held 2s, while top still has the repeat from the earlier write, so the
    // length is checked before any slot is changed.
    EXPECT_EQ(d->tileModes[NINESLICE_TOP], NINESLICE_REPEAT) << "the refused array changed nothing";
}

TEST_F(NineSliceTest, SpriteBuiltinsAttachShareAndDetach) {
    CNineSliceData* d = MakeSprite(false);
    RValue got = BuiltinCalls<>::Call("sprite_get_nineslice", {RValue_MakeReal(m_sprite)});
    ASSERT_EQ(RValue_Kind(&got), VALUE_OBJECT);
    // Comparing the pointers shows that a script receives the live settings, not a copy: what it
    // changes on them changes the sprite.
    EXPECT_EQ(got.pObj, d) << "the attached object itself";
    RValue info = BuiltinCalls<>::Call("sprite_get_info", {RValue_MakeReal(m_sprite)});
    ASSERT_EQ(RValue_Kind(&info), VALUE_OBJECT);
    const RValue* member = Member(info.pObj, "nineslice");
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(RValue_Kind(member) == VALUE_OBJECT ? member->pObj : nullptr, d) << "the sprite info shows it";

    // This sprite has no settings yet, so the getter has to make them. They start disabled, so
    // asking for them doesn't switch nine-slice drawing on.
    CSprite plain;
    plain.frameCount = 1;
    const int32_t other = Sprite_Add(plain);
    RValue made = BuiltinCalls<>::Call("sprite_get_nineslice", {RValue_MakeReal(other)});
    ASSERT_EQ(RValue_Kind(&made), VALUE_OBJECT);
    EXPECT_EQ(Sprite_GetNineSlice(*Sprite_Get(other)), made.pObj) << "made and attached on first ask";
    EXPECT_EQ(static_cast<CNineSliceData*>(made.pObj)->enabled, false);

    // Shared, then detached from one sprite: the other keeps it.
    BuiltinCalls<>::Call("sprite_set_nineslice", {RValue_MakeReal(other), RValue_MakeObject(d)});
    EXPECT_EQ(Sprite_GetNineSlice(*Sprite_Get(other)), d);
    // The number -1 stands for "no nine-slice" and detaches. Another number, such as the 3 passed
    // below, is refused with a console line and leaves the sprite as it was.
    BuiltinCalls<>::Call("sprite_set_nineslice", {RValue_MakeReal(m_sprite), RValue_MakeReal(-1)});
    EXPECT_EQ(Sprite_GetNineSlice(*Sprite_Get(m_sprite)), nullptr);
    EXPECT_EQ(Sprite_GetNineSlice(*Sprite_Get(other)), d);

    testing::internal::CaptureStdout();
    BuiltinCalls<>::Call("sprite_set_nineslice", {RValue_MakeReal(other), RValue_MakeReal(3)});
    BuiltinCalls<>::Call("sprite_get_nineslice", {RValue_MakeReal(99)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice object\n"
              "Sprite id 99 not found\n");
    // A wrong argument count is a script error, unlike the wrong argument or sprite id above,
    // which only print a line.
    EXPECT_EQ(ReportedBy([&] { BuiltinCalls<>::Call("sprite_set_nineslice", {RValue_MakeReal(other)}); }),
              "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    // A duplicate gets settings of its own with the same values.
    d->tileModes[NINESLICE_TOP] = NINESLICE_BLANK;
    // The sprite other still holds d here, because the refused call above didn't detach it, so the
    // copy is compared with d's values.
    const int32_t copy = Sprite_Duplicate(other);
    ASSERT_GE(copy, 0);
    const CNineSliceData* copied = Sprite_GetNineSlice(*Sprite_Get(copy));
    ASSERT_NE(copied, nullptr);
    // A separate object means that later changes to either sprite's settings don't reach the
    // other, unlike settings shared through sprite_set_nineslice.
    EXPECT_NE(copied, d);
    EXPECT_EQ(copied->left, GUIDE);
    EXPECT_EQ(copied->tileModes[NINESLICE_TOP], NINESLICE_BLANK);
    RValue fresh = BuiltinCalls<>::Call("sprite_nineslice_create", {});
    ASSERT_EQ(RValue_Kind(&fresh), VALUE_OBJECT);
    EXPECT_EQ(fresh.pObj->ObjectKind(), OBJECT_KIND_NINESLICE);
}

TEST_F(NineSliceTest, PartDrawsAreRefusedAndTheBoxFollowsTheSlices) {
    CNineSliceData* d = MakeSprite(false);
    EXPECT_EQ(ReportedBy([&] { Sprite_DrawPart(*Sprite_Get(m_sprite), 0, 0, 0, 4, 4, 0, 0, 1, 1, 0xFFFFFF, 1); }),
              "This function can't be used to draw sprites that have nine-slice drawing enabled");

    CSprite& s = *Sprite_Get(m_sprite);
    s.originX = 4, s.originY = 2;
    float box[4];
    // Horizontally (0 - 4) * 2 = -8 and (32 - 4) * 2 = 56, vertically (0 - 2) * 2 = -4 and (32 -
    // 2) * 2 = 60. The inclusive edge 31 counts as 32.
    Sprite_ComputeBoundingBox(s, 2, 2, false, box);
    EXPECT_EQ(std::vector<float>(box, box + 4), (std::vector<float>{-8, -4, 56, 60})) << "full box: twice the frame";
    // A partial box moves with the slices: 10..20 of a 32-wide frame drawn 64 wide.
    s.bboxLeft = 10, s.bboxRight = 19, s.bboxTop = 0, s.bboxBottom = 31;
    // With the origin at zero the box values below are plain distances from the sprite's left
    // edge.
    s.originX = s.originY = 0;
    Sprite_ComputeBoundingBox(s, 2, 1, false, box);
    // The centre grows from 16 to 64 - 16 = 48 pixels, a factor of 3. Left edge 10 lies 2 into the
    // centre, giving 8 + 6 = 14.
    EXPECT_FLOAT_EQ(box[0], 8 + 2 * 3.0f) << "centre pixels scale by the centre's factor 3";
    // The inclusive right edge 19 ends at 20, which is 12 into the centre, giving 8 + 36 = 44.
    EXPECT_FLOAT_EQ(box[2], 8 + 12 * 3.0f);
    d->enabled = false;
    Sprite_ComputeBoundingBox(s, 2, 1, false, box);
    EXPECT_FLOAT_EQ(box[0], 20) << "without nine-slice the box just scales";
}

TEST_F(NineSliceTest, SettingsAreReadFromTheSpriteChunk) {
    DataFileDesc d;
    d.pages.push_back(DataFilePage{4, 4, {}});
    d.pageItems = {0};
    DataFileSprite panel;
    panel.name = "sprPanel";
    panel.width = panel.height = FRAME;
    panel.frames = {0};
    panel.headerVersion = 3;
    panel.nineSlice = true;
    // Four different guides, so that two fields read in the wrong order can't go unnoticed.
    panel.sliceLeft = 3, panel.sliceTop = 4, panel.sliceRight = 5, panel.sliceBottom = 6;
    panel.sliceModes[NINESLICE_CENTRE] = NINESLICE_MIRROR;
    // The second sprite keeps the same guides and modes and differs only in its name and the flag,
    // so the flag alone decides that it gets no settings.
    DataFileSprite plain = panel;
    plain.name = "sprPlain";
    plain.nineSlice = false;
    d.sprites = {panel, plain};
    std::vector<uint8_t> image;
    // The capture keeps the loader's console lines out of the test log; its text is dropped after
    // the load.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(sprite_test::LoadSprites(d, &image));
    testing::internal::GetCapturedStdout();
    const CNineSliceData* read = Sprite_GetNineSlice(*Sprite_Get(0));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(std::vector<int32_t>({read->left, read->top, read->right, read->bottom}),
              (std::vector<int32_t>{3, 4, 5, 6}));
    EXPECT_TRUE(read->enabled);
    EXPECT_EQ(read->tileModes[NINESLICE_CENTRE], NINESLICE_MIRROR);
    // Settings read from the file have no grid yet; the stale mark makes the first draw build it.
    EXPECT_TRUE(read->CacheStale());
    EXPECT_EQ(Sprite_GetNineSlice(*Sprite_Get(1)), nullptr);
    // Takes the image out of the game data before the local vector that holds its bytes goes away.
    GameData_SetImage(nullptr, 0);
}

}  // namespace
