// Sprites duplicated, assigned, merged and deleted by game code, the collision-mask and cache-size
// rows, and hostile indices for each: refusals in their order, copies that own their frames, and a
// deleted slot that nothing reaches.
#include <cmath>
#include <limits>
#include <vector>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Function_SpriteResource.h"
#include "runner/sprites/Sprite_Frames.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

// Indices of the table the fixture makes.
constexpr double FILE_CAR = 0, FILE_SPINE = 1, RUN_WIDE = 2, RUN_DOT = 3;

// Gives each test the same four-slot table: a sprite with a data-file image and a skeleton one
// from the file, then two bitmap sprites added at run time. The tests call the built-ins by name,
// as game code would, and check the table directly through Sprite_Get.
class SpriteCopy : public ScriptObjectTest {
protected:
    // The order fixes the indices: the file fills slots 0 and 1, and the two Sprite_Add calls
    // append 2 and 3. The assertions tie those results to the constants above, so a change in the
    // file's sprite count fails here and not in some later test.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        SpriteResource_RegisterBuiltins();
        // The loader's console lines are captured and dropped, so they stay out of the test
        // output.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadSprites(CarAndSpineFile(), &m_image));
        testing::internal::GetCapturedStdout();
        // One 4 x 2 frame. Its speed of 12 differs from the 30 of a new sprite, which lets the
        // tests tell a kept speed from a copied one.
        CSprite wide = BitmapSprite({{"####", "#..#"}});
        wide.name = "sprWide";
        wide.playbackSpeed = 12;
        ASSERT_EQ(Sprite_Add(wide), int32_t(RUN_WIDE));
        // Two frames of one row each, 2 x 1, so size and frame count both differ from sprWide's.
        CSprite dot = BitmapSprite({{"#."}, {".#"}});
        dot.name = "sprDot";
        ASSERT_EQ(Sprite_Add(dot), int32_t(RUN_DOT));
    }
    // Sprites go first because their frames refer to texture pages and, for data-file sprites, to
    // entries borrowed from the image. The header flag is global and would carry over into the
    // next test.
    void TearDown() override {
        Sprite_FreeAll();
        Texture_FreeAll();  // the pages made for copied and merged frames
        GameData_SetImage(nullptr, 0);
        Game_Header().version2 = false;
        ScriptObjectTest::TearDown();
    }
    // A result that is not a real becomes -99, which no test expects, so it cannot pass for the
    // -1, 0 or 1 of a built-in.
    static double Real(const char* name, std::vector<RValue> values) {
        HeldValue r;
        Call(name, &r.value, std::move(values));
        return RValue_Kind(&r.value) == VALUE_REAL ? r.value.val : -99;
    }
    static void Do(const char* name, std::vector<RValue> values) {
        HeldValue r;
        Call(name, &r.value, std::move(values));
    }
    // Returns the error text the call raised; an empty string means that it reported nothing.
    static std::string ReportedFrom(const char* name, std::vector<RValue> values) {
        return ReportedBy([&] {
            HeldValue r;
            Call(name, &r.value, values);
        });
    }
    // Holds the loaded file's bytes for the whole test; TearDown withdraws the image before this
    // vector is destroyed.
    std::vector<uint8_t> m_image;
};

RValue N(double v) { return RValue_MakeReal(v); }

TEST_F(SpriteCopy, DuplicateMakesANamedSlotThatOwnsItsFrames) {
    const double copy = Real("sprite_duplicate", {N(RUN_WIDE)});
    ASSERT_EQ(copy, 4);
    const CSprite* made = Sprite_Get(4);
    EXPECT_STREQ(Sprite_GetName(4), "__newsprite4");
    EXPECT_EQ(Sprite_FindByName("__newsprite4"), 4);
    EXPECT_EQ(made->index, 4);
    EXPECT_EQ(made->width, 4);
    EXPECT_EQ(made->frameCount, 1);
    EXPECT_EQ(made->playbackSpeed, 30) << "the new slot keeps its own speed";
    ASSERT_EQ(made->frameBitmaps.size(), 1u);
    EXPECT_EQ(made->frameBitmaps[0].pixels, Sprite_Get(int32_t(RUN_WIDE))->frameBitmaps[0].pixels);
    // Its entries are its own: deleting the source leaves them whole.
    EXPECT_NE(made->ownItems, Sprite_Get(int32_t(RUN_WIDE))->ownItems);
    EXPECT_EQ(Real("sprite_delete", {N(RUN_WIDE)}), 1);
    // The pointer taken before the delete is still used here: deleting one slot must not move or
    // free another slot's record.
    ASSERT_EQ(made->frameItems.size(), 1u);
    EXPECT_EQ(TexturePageEntry_Word(made->frameItems[0], TPE_TARGET_WIDTH), 4) << "the entry's width";

    // A data-file sprite's copy draws from the same (borrowed) entries.
    const double fileCopy = Real("sprite_duplicate", {N(FILE_CAR)});
    ASSERT_EQ(fileCopy, 5);
    EXPECT_EQ(Sprite_Get(5)->frameItems, Sprite_Get(int32_t(FILE_CAR))->frameItems);
    EXPECT_EQ(Sprite_Get(5)->textures, std::vector<int32_t>{}) << "no textures of the source's to free twice";

    EXPECT_EQ(Real("sprite_duplicate", {N(77)}), -1);
    EXPECT_EQ(ReportedFrom("sprite_duplicate", {N(FILE_SPINE)}), "sprite_duplicate: not supported for skeleton based sprites");
    // Four slots from SetUp plus copies 4 and 5. Deleted sprite 2 still counts, because
    // Sprite_Count counts slots and not living sprites.
    EXPECT_EQ(Sprite_Count(), 6) << "a refused duplicate makes no slot";
}

TEST_F(SpriteCopy, AssignCopiesIntoTheSlotKeepingItsNameAndSpeed) {
    Do("sprite_assign", {N(RUN_WIDE), N(RUN_DOT)});
    const CSprite* wide = Sprite_Get(int32_t(RUN_WIDE));
    EXPECT_STREQ(wide->name, "sprWide");
    EXPECT_EQ(wide->index, int32_t(RUN_WIDE));
    EXPECT_EQ(wide->playbackSpeed, 12);
    EXPECT_EQ(wide->frameCount, 2);
    EXPECT_EQ(wide->width, 2);
    // Both names must still find their own slots; copying the source's name along with its frames
    // would break one of these lookups.
    EXPECT_EQ(Sprite_FindByName("sprWide"), int32_t(RUN_WIDE));
    EXPECT_EQ(Sprite_FindByName("sprDot"), int32_t(RUN_DOT));
    // Onto itself: nothing changes.
    Do("sprite_assign", {N(RUN_DOT), N(RUN_DOT)});
    // An assign that cleared the destination before reading the source would leave no frames here.
    EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT))->frameCount, 2);

    // Each row has one bad argument, so the message shows which check refused it. Sprite RUN_DOT
    // takes part in every row, which is why its frame count is checked after each.
    const struct {
        double dest, source;
        const char* error;
    } refused[] = {
        {77, RUN_DOT, "Cannot assign to or from non-existing sprite"},
        {RUN_DOT, -1, "Cannot assign to or from non-existing sprite"},
        {FILE_SPINE, RUN_DOT, "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {RUN_DOT, FILE_SPINE, "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(ReportedFrom("sprite_assign", {N(c.dest), N(c.source)}), c.error) << c.dest << " " << c.source;
        EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT))->frameCount, 2);
    }
}

TEST_F(SpriteCopy, MergeAppendsTheSourcesFramesAtTheDestinationsSize) {
    Do("sprite_merge", {N(RUN_WIDE), N(RUN_DOT)});
    const CSprite* wide = Sprite_Get(int32_t(RUN_WIDE));
    // One frame of its own plus two from sprDot. Frame 0 stays the destination's, so frame 1 is
    // the first one appended.
    ASSERT_EQ(wide->frameCount, 3);
    ASSERT_EQ(wide->frameBitmaps.size(), 3u);
    EXPECT_EQ(wide->frameItems.size(), 3u);
    // "#." stretched to 4 x 2: two solid columns, then two clear, on both rows.
    EXPECT_EQ(wide->frameBitmaps[1].width, 4);
    EXPECT_EQ(wide->frameBitmaps[1].pixels, Frame({"##..", "##.."}).pixels);
    // Into itself: the frames double.
    Do("sprite_merge", {N(RUN_DOT), N(RUN_DOT)});
    // 2 + 2 frames. The source count has to be fixed before appending, since here the list being
    // read is the list that grows.
    EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT))->frameCount, 4);

    // The skeleton sprite also comes from the data file, so its rows expect the skeleton refusal
    // ahead of the one about duplication.
    const struct {
        double dest, source;
        const char* error;
    } refused[] = {
        {RUN_WIDE, 99, "Cannot merge to or from non-existing sprite"},
        {FILE_SPINE, RUN_DOT, "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {RUN_DOT, FILE_SPINE, "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {FILE_CAR, RUN_DOT, "sprite_merge() requires the destination sprite to have been duplicated"},
        {RUN_WIDE, FILE_CAR, "sprite_merge() requires the source sprite to have been duplicated"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(ReportedFrom("sprite_merge", {N(c.dest), N(c.source)}), c.error) << c.dest << " " << c.source;
    // Still the 3 frames of the first merge: no refused call appended anything.
    EXPECT_EQ(Sprite_Get(int32_t(RUN_WIDE))->frameCount, 3);
    EXPECT_EQ(Sprite_Get(int32_t(FILE_CAR))->frameCount, 2);
    EXPECT_EQ(Sprite_Get(int32_t(FILE_CAR))->width, 16);
}

TEST_F(SpriteCopy, DeleteEmptiesTheSlotAndForgetsTheName) {
    EXPECT_EQ(Real("sprite_delete", {N(RUN_DOT)}), 1);
    EXPECT_EQ(Real("sprite_exists", {N(RUN_DOT)}), 0);
    EXPECT_EQ(Sprite_FindByName("sprDot"), -1);
    EXPECT_EQ(Real("sprite_get_number", {N(RUN_DOT)}), -1);
    // A second delete finds an empty slot and answers as for a missing sprite.
    EXPECT_EQ(Real("sprite_delete", {N(RUN_DOT)}), -1);
    // A slot emptied is not reused: the next sprite is appended.
    EXPECT_EQ(Real("sprite_duplicate", {N(RUN_WIDE)}), 4);
    EXPECT_EQ(Real("sprite_delete", {N(FILE_CAR)}), 1);
    EXPECT_EQ(Sprite_FindByName("sprCar"), -1);
}

// Lookups read the table's slots where the table last published them: a table that grows many
// times over, loses slots or is emptied must never leave a lookup reading its old storage.
TEST_F(SpriteCopy, LookupsFollowTheTableAsItGrowsAndEmpties) {
    std::vector<const CSprite*> added;
    // Each pointer is taken while the table is still growing, so comparing it with a later lookup
    // shows that records keep their address.
    for (int32_t k = 0; k < 200; ++k) added.push_back(Sprite_Get(Sprite_Add(CSprite{})));
    for (int32_t k = 0; k < 200; ++k) {
        // Without this check, two null pointers would compare equal below and the test would pass
        // on a failed lookup.
        ASSERT_NE(added[size_t(k)], nullptr) << k;
        EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT) + 1 + k), added[size_t(k)]) << k;
    }
    // 4 + 200 slots take indices 0 to 203, so 204 is the first one past the end.
    EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT) + 201), nullptr);
    // Index 103 holds added[99]; its neighbour 104 must still give added[100].
    EXPECT_EQ(Real("sprite_delete", {N(RUN_DOT + 100)}), 1);
    EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT) + 100), nullptr);
    EXPECT_EQ(Sprite_Get(int32_t(RUN_DOT) + 101), added[100]);
    Sprite_FreeAll();
    EXPECT_EQ(Sprite_Count(), 0);
    for (int32_t index : {0, int32_t(RUN_DOT), int32_t(RUN_DOT) + 101}) EXPECT_EQ(Sprite_Get(index), nullptr) << index;
    // Emptying the whole table restarts the indices at 0, unlike deleting a single sprite.
    EXPECT_EQ(Sprite_Get(Sprite_Add(CSprite{}))->index, 0);
}

TEST_F(SpriteCopy, CollisionMaskAndCacheSizeRows) {
    // The box (0, 0) to (3, 1) includes its last column and row, so it covers the whole 4 x 2
    // frame. The kind is the eighth argument.
    Do("sprite_collision_mask", {N(RUN_WIDE), N(0), N(1), N(0), N(0), N(3), N(1), N(1), N(0)});
    EXPECT_FALSE(Sprite_Get(int32_t(RUN_WIDE))->precise) << "kind 1 is a box: no per-pixel masks";
    Do("sprite_collision_mask", {N(RUN_WIDE), N(1), N(1), N(0), N(0), N(3), N(1), N(0), N(10)});
    EXPECT_TRUE(Sprite_Get(int32_t(RUN_WIDE))->precise);
    EXPECT_EQ(ReportedFrom("sprite_collision_mask", {N(FILE_SPINE), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(0)}),
              "sprite_collision_mask: not supported for vector sprites");
    EXPECT_EQ(Real("sprite_set_cache_size", {N(RUN_WIDE), N(100)}), 0);
    EXPECT_EQ(Real("sprite_set_cache_size_ext", {N(RUN_WIDE), N(1), N(100)}), 0);
}

TEST_F(SpriteCopy, HostileIndicesAreMissingSprites) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values include both ends of the int32_t range, where index arithmetic could overflow,
    // and 99, a plain index past the four slots.
    for (double bad : {-1.0, -1e9, 2147483647.0, -2147483648.0, 99.0}) {
        EXPECT_EQ(Real("sprite_delete", {N(bad)}), -1) << bad;
        EXPECT_EQ(Real("sprite_duplicate", {N(bad)}), -1) << bad;
        EXPECT_EQ(ReportedFrom("sprite_assign", {N(bad), N(bad)}), "Cannot assign to or from non-existing sprite") << bad;
        EXPECT_EQ(ReportedFrom("sprite_merge", {N(RUN_DOT), N(bad)}), "Cannot merge to or from non-existing sprite") << bad;
        // Unlike assign and merge, this built-in ignores a missing sprite silently.
        EXPECT_EQ(ReportedFrom("sprite_collision_mask", {N(bad), N(0), N(0), N(0), N(0), N(0), N(0), N(0), N(0)}), "") << bad;
    }
    RValue word = RValue_MakeUndefined();
    RValue_InitString(&word, "abc");
    EXPECT_EQ(ReportedFrom("sprite_delete", {word}), "sprite_delete argument 1 incorrect type (string) expecting a Number (ZKGI32)");
    RValue_Free(&word);
    // NaN box values on a real sprite: the mask is built without a fault.
    Do("sprite_collision_mask", {N(RUN_WIDE), N(1), N(2), N(nan), N(nan), N(1e30), N(-1e30), N(0), N(-5)});
    EXPECT_EQ(Sprite_Get(int32_t(RUN_WIDE))->frameCount, 1);
    // None of the bad calls above added a slot.
    EXPECT_EQ(Sprite_Count(), 4);
}

}  // namespace
