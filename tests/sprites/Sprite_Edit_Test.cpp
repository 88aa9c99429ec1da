// Sprites edited by game code: origin, box and box mode with the instances that draw them told,
// speed with and without a sequence, alpha taken from another sprite, a frame replaced from a file
// or saved to one, surfaces that cannot be read, and texture residency over a list of sprites
// that holds missing and skeleton sprites.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/sprites/Sprite_Copy.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Frames.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/runtime/TempFolder.h"
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

// Calls the sprite script functions by name, and two sprite editing functions directly, then
// checks the stored sprite, the returned number, the console text and the reported error. The
// fixture gives each test the same four sprites: ids 0 and 1 come from a loaded game file, ids 2
// and 3 are built in memory and own their pixels, which is what separates refused edits from
// accepted ones. Hooks write to the globals below, so a test can see which instances were told and
// what a sequence was given. The ids are doubles because script calls take reals; they are cast
// for direct lookups.
constexpr double EDIT_FILE_CAR = 0, EDIT_FILE_SPINE = 1, EDIT_RUN_WIDE = 2, EDIT_RUN_DOT = 3;

// Sprite ids in the order the invalidate hook received them, repeats included. It is global
// because the hook is a lambda without captures.
std::vector<int32_t> g_invalidated;

// Plays the part of a sequence's speed and type. The sequence hooks ignore the pointer they are
// handed and use the one global instance instead.
struct EditSequenceTiming {
    float speed = 0;
    int32_t type = 0;
};
EditSequenceTiming g_sequenceTiming;

class SpriteEdit : public ScriptObjectTest {
protected:
    // The order matters: the built-ins and the file's sprites must exist before the run-time
    // sprites are added, or those would not get ids 2 and 3. What loading prints is captured and
    // dropped, so it stays out of the text tests compare.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        SpriteResource_RegisterBuiltins();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadSprites(CarAndSpineFile(), &m_image));
        testing::internal::GetCapturedStdout();
        // One frame of 4 x 2 pixels, '#' opaque and '.' transparent. The dot sprite below has two
        // frames of 2 x 1 instead, so the tests can tell frames from rows.
        CSprite wide = BitmapSprite({{"####", "#..#"}});
        wide.name = "sprWide";
        // The id constants are only right if adding hands out the next index, so a different id
        // stops the setup here.
        ASSERT_EQ(Sprite_Add(wide), int32_t(EDIT_RUN_WIDE));
        CSprite dot = BitmapSprite({{"#."}, {".#"}});
        dot.name = "sprDot";
        ASSERT_EQ(Sprite_Add(dot), int32_t(EDIT_RUN_DOT));
        g_invalidated.clear();
        Sprite_UpHooks().invalidateInstances = [](int32_t sprite) { g_invalidated.push_back(sprite); };
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // getenv returned. The flag keeps "was unset" apart from "was set to an empty string", so
        // that TearDown can restore either.
        if (const char* old = std::getenv("XDG_DATA_HOME")) m_savedHome = old, m_hadHome = true;
        // Files saved by a test go under the temporary folder and not into the user's own data.
        // The variable is changed before the file area is reset, here and in TearDown, so that
        // what follows the reset sees the new value.
        setenv("XDG_DATA_HOME", m_folder.Path().c_str(), 1);
        FileArea_Reset();
        FileArea_SetGameName("SpriteEdit");
    }
    void TearDown() override {
        // The hooks go first, so that nothing done while freeing the sprites can reach this test's
        // lambdas.
        Sprite_UpHooks() = SpriteUpHooks{};
        if (m_hadHome)
            setenv("XDG_DATA_HOME", m_savedHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        FileArea_Reset();
        Sprite_FreeAll();
        Texture_FreeAll();
        // Detaches the game data while m_image is still alive: the fixture's members are destroyed
        // only after TearDown has run.
        GameData_SetImage(nullptr, 0);
        ScriptObjectTest::TearDown();
    }
    static double Real(const char* name, std::vector<RValue> values) {
        HeldValue r;
        Call(name, &r.value, std::move(values));
        // A result that is not a real becomes -99, a number no test here expects, so a wrong
        // result type fails the comparison instead of being read as a number.
        return RValue_Kind(&r.value) == VALUE_REAL ? r.value.val : -99;
    }
    // The result and what the console printed.
    static std::pair<double, std::string> RealPrinted(const char* name, std::vector<RValue> values) {
        testing::internal::CaptureStdout();
        // The call is finished and its result stored before the capture is ended, so the text
        // holds what this call printed.
        const double r = Real(name, std::move(values));
        return {r, testing::internal::GetCapturedStdout()};
    }
    // Gives the text of the error the call raised, or an empty string if it raised none, which the
    // tests use to check that a missing sprite is passed over quietly.
    static std::string ReportedFrom(const char* name, std::vector<RValue> values) {
        return ReportedBy([&] {
            HeldValue r;
            Call(name, &r.value, values);
        });
    }
    TempFolder m_folder;
    std::string m_savedHome;
    bool m_hadHome = false;
    std::vector<uint8_t> m_image;
};

RValue EN(double v) { return RValue_MakeReal(v); }

// A held string value for a call.
struct EditText {
    explicit EditText(const char* text) { RValue_InitString(&value, text); }
    ~EditText() { RValue_Free(&value); }
    // Starts as undefined so that the constructor fills a valid value. The destructor frees the
    // string, so an EditText has to stay in scope for the calls that are given its value.
    RValue value = RValue_MakeUndefined();
};

TEST_F(SpriteEdit, OffsetBoxAndModeTellTheInstancesEvenWhenTheBoxIsKept) {
    Real("sprite_set_offset", {EN(EDIT_RUN_WIDE), EN(2.9), EN(-1)});
    const CSprite& wide = *Sprite_Get(int32_t(EDIT_RUN_WIDE));
    EXPECT_EQ(wide.originX, 2) << "read as an integer";
    EXPECT_EQ(wide.originY, -1);
    EXPECT_EQ(Real("sprite_get_xoffset", {EN(EDIT_RUN_WIDE)}), 2);

    // Full-image mode keeps the box, but the instances are still told.
    Real("sprite_set_bbox", {EN(EDIT_RUN_WIDE), EN(1), EN(0), EN(2), EN(1)});
    // The box edges are inclusive, so the full image of a sprite 4 wide ends at 3; the requested 2
    // was not taken.
    EXPECT_EQ(Real("sprite_get_bbox_right", {EN(EDIT_RUN_WIDE)}), 3);
    Real("sprite_set_bbox_mode", {EN(EDIT_RUN_WIDE), EN(3)});
    EXPECT_EQ(Real("sprite_get_bbox_mode", {EN(EDIT_RUN_WIDE)}), BBOX_FULL_IMAGE) << "modes above 2 are ignored";
    // Only in manual mode is a box from the script kept, so the mode has to change before the next
    // call can have an effect.
    Real("sprite_set_bbox_mode", {EN(EDIT_RUN_WIDE), EN(BBOX_MANUAL)});
    Real("sprite_set_bbox", {EN(EDIT_RUN_WIDE), EN(-0.5), EN(0), EN(2.7), EN(1)});
    EXPECT_EQ(Real("sprite_get_bbox_left", {EN(EDIT_RUN_WIDE)}), 0) << "truncated towards zero";
    EXPECT_EQ(Real("sprite_get_bbox_right", {EN(EDIT_RUN_WIDE)}), 2) << "truncated";
    // One entry for each of the five setter calls above: the offset, two boxes and two modes. The
    // box that was not taken and the ignored mode 3 are among them.
    EXPECT_EQ(g_invalidated, (std::vector<int32_t>{2, 2, 2, 2, 2}));

    // A missing sprite changes nothing and tells nobody.
    g_invalidated.clear();
    // Below the list, past its end, and the largest int32_t, where a range check that added one to
    // the id would overflow.
    for (double bad : {-1.0, 99.0, 2147483647.0}) {
        Real("sprite_set_offset", {EN(bad), EN(1), EN(1)});
        Real("sprite_set_bbox", {EN(bad), EN(0), EN(0), EN(1), EN(1)});
        Real("sprite_set_bbox_mode", {EN(bad), EN(0)});
    }
    EXPECT_TRUE(g_invalidated.empty());
}

TEST_F(SpriteEdit, SpeedIsTheSequencesWhenTheSpriteHasOne) {
    // This sprite has no sequence, so the speed and type are kept by the sprite itself.
    Real("sprite_set_speed", {EN(EDIT_RUN_WIDE), EN(7.5), EN(1)});
    EXPECT_EQ(Real("sprite_get_speed", {EN(EDIT_RUN_WIDE)}), 7.5);
    EXPECT_EQ(Real("sprite_get_speed_type", {EN(EDIT_RUN_WIDE)}), 1);

    g_sequenceTiming = {};
    SpriteUpHooks& hooks = Sprite_UpHooks();
    hooks.sequenceSpeed = [](const CSequence*, float* speed, int32_t* type) {
        *speed = g_sequenceTiming.speed, *type = g_sequenceTiming.type;
        return true;
    };
    hooks.setSequenceSpeed = [](CSequence*, float speed, int32_t type) { g_sequenceTiming = {speed, type}; };
    // The pointer only has to be non-null to make the sprite count as having a sequence. It does
    // not point to a real CSequence, which works because both hooks leave it untouched.
    Sprite_Get(int32_t(EDIT_RUN_DOT))->sequence = reinterpret_cast<CSequence*>(&g_sequenceTiming);
    Real("sprite_set_speed", {EN(EDIT_RUN_DOT), EN(12), EN(0)});
    EXPECT_EQ(g_sequenceTiming.speed, 12);
    // Changed behind the sprite's back: reading 24 and not 12 shows that the getter asks the
    // sequence each time and keeps no copy.
    g_sequenceTiming.speed = 24;  // the sequence changed on its own
    EXPECT_EQ(Real("sprite_get_speed", {EN(EDIT_RUN_DOT)}), 24);
    // Cleared before TearDown frees the sprites, so that the made-up pointer is not taken for a
    // real sequence there.
    Sprite_Get(int32_t(EDIT_RUN_DOT))->sequence = nullptr;

    for (const char* row : {"sprite_get_speed", "sprite_get_speed_type"})
        EXPECT_EQ(RealPrinted(row, {EN(42)}), (std::pair<double, std::string>{-1, "Sprite id 42 not found\n"})) << row;
    testing::internal::CaptureStdout();
    Real("sprite_set_speed", {EN(-3), EN(1), EN(1)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sprite id -3 not found\n");
}

TEST_F(SpriteEdit, AlphaFromAnotherSpritesBrightness) {
    // Frame pixels are pure red: brightness (255 + 0 + 0) / 3 = 85 where the source is opaque.
    Real("sprite_set_alpha_from_sprite", {EN(EDIT_RUN_WIDE), EN(EDIT_RUN_DOT)});
    // Pixels are stored row by row, so index y * 4 + x: 0 to 3 are the top row, 4 to 7 the bottom
    // one. Alpha is the top byte.
    const SpriteBitmap& frame = Sprite_Get(int32_t(EDIT_RUN_WIDE))->frameBitmaps[0];
    ASSERT_EQ(frame.pixels.size(), 8u);
    EXPECT_EQ(frame.pixels[0] >> 24, 85u);
    EXPECT_EQ(frame.pixels[1] >> 24, 85u) << "the source's pixel is transparent but red: brightness 85";
    EXPECT_EQ(frame.pixels[2] >> 24, 255u) << "outside the source's 2 x 1 frame the alpha stays";
    // Row 1 lies below the source's single row, so both pixels keep what they had: 255 for the '#'
    // at index 4 and 0 for the '.' at index 5.
    EXPECT_EQ(frame.pixels[4] >> 24, 255u);
    EXPECT_EQ(frame.pixels[5] >> 24, 0u);

    EXPECT_EQ(ReportedFrom("sprite_set_alpha_from_sprite", {EN(EDIT_RUN_WIDE), EN(EDIT_FILE_SPINE)}),
              "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
              "vector sprite");
    EXPECT_EQ(ReportedFrom("sprite_set_alpha_from_sprite", {EN(EDIT_FILE_CAR), EN(EDIT_RUN_DOT)}),
              "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    // A missing source raises no error, unlike a vector source or a destination that came from the
    // file.
    EXPECT_EQ(ReportedFrom("sprite_set_alpha_from_sprite", {EN(EDIT_RUN_DOT), EN(99)}), "");
}

TEST_F(SpriteEdit, SaveWritesOneFrameAndReplaceReadsItBack) {
    EditText file("frames/wide.png");
    EXPECT_EQ(RealPrinted("sprite_save", {EN(EDIT_FILE_CAR), EN(0), file.value}).second,
              "sprite_save() failed - no bitmap data available\n")
        << "frames only on texture pages";
    // The sprite has one frame, so these are the nearest indices on either side of the valid 0.
    for (double frame : {-1.0, 1.0})
        EXPECT_EQ(RealPrinted("sprite_save", {EN(EDIT_RUN_WIDE), EN(frame), file.value}).second,
                  "sprite_save() failed - no bitmap data available\n")
            << frame;
    // The refused saves must not leave an empty or partial file behind.
    EXPECT_FALSE(LoadSave_SaveFileExists("frames/wide.png"));
    EXPECT_EQ(ReportedFrom("sprite_save", {EN(EDIT_FILE_SPINE), EN(0), file.value}),
              "sprite_save: not supported for vector sprites");

    Real("sprite_save", {EN(EDIT_RUN_WIDE), EN(0), file.value});
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadSaveFile("frames/wide.png", &size);
    ASSERT_NE(bytes, nullptr);
    int32_t w = 0, h = 0;
    uint8_t* pixels = ReadPNG(bytes, size_t(size), &w, &h, false);
    // The file's bytes belong to the caller and are no longer needed once decoded; the pixels are
    // a separate result.
    QN_FREE(bytes);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    ReadPNG_FreeState();

    // The saved frame replaces the dot sprite: 2 frames of 2 x 2, name and speed kept.
    Sprite_Get(int32_t(EDIT_RUN_DOT))->playbackSpeed = 9;
    // The saved image is 4 x 2, so cutting it into 2 frames gives 4 / 2 = 2 columns each. The 1
    // near the end is the x origin checked below.
    EXPECT_EQ(Real("sprite_replace", {EN(EDIT_RUN_DOT), file.value, EN(2), EN(0), EN(0), EN(1), EN(0)}), 1);
    const CSprite& dot = *Sprite_Get(int32_t(EDIT_RUN_DOT));
    EXPECT_EQ(dot.frameCount, 2);
    EXPECT_EQ(dot.width, 2);
    EXPECT_EQ(dot.originX, 1);
    EXPECT_TRUE(dot.precise) << "replaced sprites build per-pixel masks";
    EXPECT_STREQ(Sprite_GetName(int32_t(EDIT_RUN_DOT)), "sprDot");
    EXPECT_EQ(dot.playbackSpeed, 9);
    // One entry, for the dot sprite: replacing tells its instances once, and saving the wide
    // sprite told nobody.
    EXPECT_EQ(g_invalidated, std::vector<int32_t>{3});

    EditText missing("frames/none.png");
    EXPECT_EQ(Real("sprite_replace", {EN(EDIT_RUN_DOT), missing.value, EN(1), EN(0), EN(0), EN(0), EN(0)}), 0);
    EXPECT_EQ(Sprite_Get(int32_t(EDIT_RUN_DOT))->frameCount, 2) << "a failed load leaves the sprite";
    // A missing sprite answers -1, while a file that could not be loaded answers 0. The id is not
    // created either, although the file is good.
    EXPECT_EQ(Real("sprite_replace", {EN(77), file.value, EN(1), EN(0), EN(0), EN(0), EN(0)}), -1);
    EXPECT_FALSE(Sprite_Exists(77));
}

TEST_F(SpriteEdit, SurfacesThatCannotBeReadLeaveTheTarget) {
    // Headless: no surface can be read. The new sprite exists, empty.
    const double made = Real("sprite_create_from_surface", {EN(0), EN(0), EN(0), EN(4), EN(4), EN(0), EN(0), EN(0), EN(0)});
    // The next free id after the fixture's 0 to 3.
    EXPECT_EQ(made, 4);
    EXPECT_EQ(Real("sprite_get_number", {EN(made)}), 0);
    Real("sprite_add_from_surface", {EN(EDIT_RUN_WIDE), EN(0), EN(0), EN(0), EN(4), EN(4), EN(0), EN(0)});
    // Still the one frame from the setup: a failed read adds no blank frame.
    EXPECT_EQ(Sprite_Get(int32_t(EDIT_RUN_WIDE))->frameCount, 1);
    EXPECT_EQ(ReportedFrom("sprite_add_from_surface", {EN(EDIT_FILE_CAR), EN(0), EN(0), EN(0), EN(4), EN(4), EN(0), EN(0)}),
              "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    EXPECT_EQ(ReportedFrom("sprite_add_from_surface", {EN(EDIT_FILE_SPINE), EN(0), EN(0), EN(0), EN(4), EN(4), EN(0), EN(0)}),
              "sprite_add_from_surface: not supported with vector sprites");
    EXPECT_EQ(ReportedFrom("sprite_add_from_surface", {EN(99), EN(0), EN(0), EN(0), EN(4), EN(4), EN(0), EN(0)}), "");
}

// Sizes far beyond any texture take the surface, not the request.
TEST_F(SpriteEdit, SpritesFromSurfacesOfHugeSizesTakeTheSurface) {
    // A recording device takes the place of a real one, so this test has surfaces that can be
    // read, unlike the one before.
    ASSERT_TRUE(Display_Init([](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); }, 32,
                             32, 0));
    const int32_t surface = Surface_Create(6, 4, -1);
    ASSERT_GE(surface, 0);
    // The request for 1e9 x 1e9 is cut down to the surface's 6 x 4 before the sprite gets its
    // size.
    const double made =
        Real("sprite_create_from_surface", {EN(surface), EN(0), EN(0), EN(1e9), EN(1e9), EN(0), EN(0), EN(0), EN(0)});
    ASSERT_TRUE(Sprite_Exists(int32_t(made)));
    EXPECT_EQ(Sprite_Get(int32_t(made))->width, 6);
    EXPECT_EQ(Sprite_Get(int32_t(made))->height, 4);
    // From -1e9 with a width of 2e9 the right edge is at 1e9, so the area covers the whole surface
    // while each number still fits an int32_t.
    Real("sprite_add_from_surface", {EN(EDIT_RUN_WIDE), EN(surface), EN(-1e9), EN(0), EN(2e9), EN(1e9), EN(0), EN(0)});
    EXPECT_EQ(Sprite_Get(int32_t(EDIT_RUN_WIDE))->frameCount, 2);
    // Surfaces are freed while the device still exists, and the listeners are dropped so that
    // later tests start without them.
    Surface_FreeAll();
    Display_Shutdown();
    Display_RemoveAllDeviceListeners();
}

TEST_F(SpriteEdit, AddFrameRescalesAndSingleFrameReplacesEverything) {
    CSprite& wide = *Sprite_Get(int32_t(EDIT_RUN_WIDE));
    Sprite_AddFrame(wide, Frame({"##", ".."}), false, false);
    ASSERT_EQ(wide.frameCount, 2);
    EXPECT_EQ(wide.frameBitmaps[1].width, 4) << "rescaled to the sprite";
    // The 2 x 2 frame is stretched to 4 x 2, so its opaque top row fills indices 0 to 3 and its
    // transparent bottom row 4 to 7.
    EXPECT_EQ(wide.frameBitmaps[1].pixels[1] >> 24, 255u);
    EXPECT_EQ(wide.frameBitmaps[1].pixels[5] >> 24, 0u);
    CSprite& made = *Sprite_Get(int32_t(EDIT_RUN_DOT));
    // The sprite had two frames of 2 x 1. Unlike an added frame, this one is not rescaled: the
    // sprite takes its 3 x 1 size and the new origin.
    Sprite_SetSingleFrame(made, Frame({"###"}), false, false, 1, 0);
    EXPECT_EQ(made.frameCount, 1);
    EXPECT_EQ(made.width, 3);
    EXPECT_EQ(made.height, 1);
    EXPECT_EQ(made.originX, 1);
}

TEST_F(SpriteEdit, ResidencyOverAListStopsAtASkeletonSprite) {
    // For a single sprite, a missing id prints a line but still answers 0; only the skeleton
    // sprite without a skeleton answers -1.
    EXPECT_EQ(RealPrinted("sprite_flush", {EN(9999)}),
              (std::pair<double, std::string>{0, "sprite_flush: Sprite id 9999 not found\n"}));
    EXPECT_EQ(RealPrinted("sprite_prefetch", {EN(9999)}),
              (std::pair<double, std::string>{0, "sprite_prefetch: Sprite id 9999 not found\n"}));
    EXPECT_EQ(RealPrinted("sprite_prefetch", {EN(EDIT_RUN_WIDE)}).first, 0);
    EXPECT_EQ(RealPrinted("sprite_flush", {EN(EDIT_FILE_CAR)}).first, 0);
    EXPECT_EQ(RealPrinted("sprite_flush", {EN(EDIT_FILE_SPINE)}),
              (std::pair<double, std::string>{-1, "sprite_flush: spine sprite does not have skeleton (sprite id 1)\n"}));

    HeldValue list;
    // The missing id comes before the skeleton sprite, so seeing both lines in the output shows
    // that a missing sprite is reported and passed over, while the skeleton sprite makes the
    // answer -1.
    const double ids[] = {EDIT_RUN_WIDE, 9999, EDIT_FILE_SPINE, EDIT_RUN_DOT};
    RValue_CreateRealArray(&list.value, 4, ids);
    EXPECT_EQ(RealPrinted("sprite_flush_multi", {list.value}),
              (std::pair<double, std::string>{-1, "sprite_flush_multi: Sprite id 9999 not found\n"
                                                   "sprite_flush_multi: spine sprite does not have skeleton (sprite id 1)\n"}));
    HeldValue good;
    const double goodIds[] = {EDIT_RUN_WIDE, EDIT_FILE_CAR};
    RValue_CreateRealArray(&good.value, 2, goodIds);
    EXPECT_EQ(RealPrinted("sprite_prefetch_multi", {good.value}), (std::pair<double, std::string>{0, ""}));
    // A plain number is refused even though 2 is a valid sprite id: the list form does not accept
    // a single sprite.
    EXPECT_EQ(RealPrinted("sprite_prefetch_multi", {EN(2)}),
              (std::pair<double, std::string>{-1, "sprite_prefetch_multi: parameter should be array of sprite indices\n"}));
}

TEST_F(SpriteEdit, CacheRowsAnswerZero) {
    // Since the helper turns other result types into -99, a 0 here also shows that both functions
    // return a real.
    EXPECT_EQ(Real("sprite_get_tpe", {EN(EDIT_RUN_WIDE), EN(0)}), 0);
    EXPECT_EQ(Real("font_set_cache_size", {EN(0), EN(10)}), 0);
}

}  // namespace
