// The sprite-info built-ins on writer-made sprites: the info struct, texture handles and UVs, and
// the messages for missing and unsupported sprites.
#include <cmath>

#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/runtime/values/Array.h"
#include "runner/sprites/Function_Sprite.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "tests/sprites/Skeleton_TestData.h"
#include "tests/sprites/Sprite_TestSupport.h"

using namespace sprite_test;

namespace {

// Built-ins are called by name with Call and judged by the value they hand back and by the errors
// they report. SetUp writes a small data file and loads it, so the tests address sprites by table
// index: 0 is a bitmap sprite with three frames, 1 the same sprite marked skeletal but without
// skeleton data, and 2 one without frames or masks. The frame entries are read in place from the
// loaded image, so m_image has to outlive the sprite table.
class SpriteInfo : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        Sprite_RegisterBuiltins();
        // One page carries two page items, both on page 0. The frame list {0, 1, 0} below indexes
        // these items, not pages.
        DataFileDesc d;
        d.pages.push_back(DataFilePage{4, 4, {}});
        d.pageItems = {0, 0};
        DataFileSprite car;
        car.name = "sprCar";
        car.width = 16, car.height = 8, car.originX = 8, car.originY = 4;
        car.bboxLeft = 1, car.bboxTop = 2, car.bboxRight = 14, car.bboxBottom = 6;
        car.frames = {0, 1, 0};
        // A row of 16 pixels takes 2 bytes, and 2 x 8 rows makes the 16 bytes of this fully solid
        // mask. It is the only one for three frames.
        car.masks = {std::vector<uint8_t>(16, 0xFF)};
        // Copied before the kind changes, so the skeletal sprite still carries the car's frames
        // and mask. What the info struct says about it therefore follows from its kind, not from
        // empty lists.
        DataFileSprite spine = car;
        spine.name = "sprSpine";
        spine.kind = SPRITE_KIND_SKELETAL;
        DataFileSprite empty = car;
        empty.name = "sprEmpty";
        empty.frames.clear();
        empty.masks.clear();
        d.sprites = {car, spine, empty};
        // Loading a skeletal sprite without skeleton data prints an error banner, which is
        // captured here to keep it out of the test output.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(LoadSprites(d, &m_image));
        testing::internal::GetCapturedStdout();
    }
    // The sprites go first because their frame entries point into the image; only then is the
    // image detached. The version flag is global and is put back so that it does not carry over
    // into other tests.
    void TearDown() override {
        Sprite_FreeAll();
        GameData_SetImage(nullptr, 0);
        Game_Header().version2 = false;
        ScriptObjectTest::TearDown();
    }
    std::vector<uint8_t> m_image;
};

TEST_F(SpriteInfo, InfoDescribesTheWholeSprite) {
    HeldValue info;
    Call("sprite_get_info", &info.value, {RValue_MakeReal(0)});
    // The kind is asserted before pObj is read, since the pointer means something only when the
    // value holds an object.
    ASSERT_EQ(RValue_Kind(&info.value), VALUE_OBJECT);
    ZKObjectBase* o = info.value.pObj;
    const std::pair<const char*, double> reals[] = {
        {"width", 16},      {"height", 8},        {"xoffset", 8},      {"yoffset", 4},     {"type", 0},
        {"bbox_left", 1},   {"bbox_top", 2},      {"bbox_right", 14},  {"bbox_bottom", 6}, {"num_subimages", 3},
        {"frame_speed", -1}, {"frame_type", -1},  {"num_masks", 1},
    };
    for (const auto& [key, value] : reals) EXPECT_EQ(RealMember(o, key), value) << key;
    for (const char* flag : {"use_mask", "transparent", "preload"}) EXPECT_EQ(TextForm(*Member(o, flag)), "1") << flag;
    EXPECT_EQ(TextForm(*Member(o, "smooth")), "0");
    EXPECT_EQ(TextForm(*Member(o, "name")), "sprCar");
    const RValue* frames = Member(o, "frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(RValue_Kind(frames), VALUE_ARRAY);
    ASSERT_EQ(frames->pArray->length, 3);
    // Frame 1 uses page item 1, which lies on page 0, so the texture is 0 and not the item's own
    // index.
    EXPECT_EQ(RealMember(frames->pArray->ElementAt(1)->pObj, "texture"), 0);
    EXPECT_EQ(RValue_Kind(Member(o, "nineslice")), VALUE_UNDEFINED);

    // Code that walks the frames has to check the kind first: an array comes back only when the
    // sprite has frames.
    HeldValue empty;
    Call("sprite_get_info", &empty.value, {RValue_MakeReal(2)});
    EXPECT_EQ(RealMember(empty.value.pObj, "frames"), 0) << "an empty list is the number 0";
    HeldValue spine;
    Call("sprite_get_info", &spine.value, {RValue_MakeReal(1)});
    // This is the largest int32_t, even though the sprite was written with three frames. A loop up
    // to num_subimages is no way to walk a skeletal sprite, and the frames member is absent
    // altogether.
    EXPECT_EQ(RealMember(spine.value.pObj, "num_subimages"), 2147483647);
    EXPECT_EQ(Member(spine.value.pObj, "frames"), nullptr);

    // Index 9 is past the table. The info call answers undefined and reports nothing, unlike the
    // texture calls, which raise an error for a missing sprite.
    HeldValue missing;
    Call("sprite_get_info", &missing.value, {RValue_MakeReal(9)});
    EXPECT_EQ(RValue_Kind(&missing.value), VALUE_UNDEFINED);
    EXPECT_TRUE(CollectedReports().empty());
}

// A skeleton sprite lists its atlas pages and, its data loaded, its animations, skins, bones (the
// root without a parent) and slots.
TEST_F(SpriteInfo, ASkeletonSpriteListsItsAtlasAndItsData) {
    // This load replaces the table from SetUp, so index 0 is now sprHero.
    DataFileDesc d;
    DataFileSprite hero;
    hero.name = "sprHero";
    hero.kind = SPRITE_KIND_SKELETAL;
    hero.headerVersion = 3;
    hero.skeleton.version = 3;
    hero.skeleton.json = skeleton_test::SKELETON;
    hero.skeleton.atlas = skeleton_test::ATLAS;
    // The top byte is alpha, so the page is opaque. Its 64 x 64 size is repeated in the page
    // record and in the PNG encoding, and the three have to agree.
    const std::vector<uint32_t> pixels(64 * 64, 0xFF00FF00u);
    hero.skeleton.pages = {{64, 64, DataFile_EncodePng(pixels.data(), 64, 64)}};
    d.sprites = {hero};
    ASSERT_TRUE(LoadSprites(d, &m_image));
    // Without parsed skeleton data the members checked below would not be there, so the test stops
    // here if loading it failed.
    ASSERT_NE(Sprite_Get(0)->skeleton, nullptr);
    HeldValue info;
    Call("sprite_get_info", &info.value, {RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(&info.value), VALUE_OBJECT);
    ZKObjectBase* o = info.value.pObj;
    EXPECT_EQ(RealMember(o, "num_atlas"), 1);
    EXPECT_EQ(TextForm(*Member(o, "premultiplied")), "0");
    const RValue* atlas = Member(o, "atlas_textures");
    ASSERT_EQ(RValue_Kind(atlas), VALUE_ARRAY);
    ASSERT_EQ(atlas->pArray->length, 1);
    // The list holds the texture handle that the loaded atlas page was given, so it is compared
    // with the live atlas and not with a fixed number.
    EXPECT_EQ(RValue_ToReal(atlas->pArray->ElementAt(0)), Sprite_Get(0)->skeleton->atlas->pages[0].texture);
    // A missing member or one that is not an array yields an empty list, so the comparison fails
    // with readable output and no null pointer is followed.
    auto texts = [&](const char* key) {
        std::vector<std::string> out;
        const RValue* list = Member(o, key);
        for (int32_t i = 0; list != nullptr && RValue_Kind(list) == VALUE_ARRAY && i < list->pArray->length; ++i)
            out.push_back(TextForm(*list->pArray->ElementAt(i)));
        return out;
    };
    EXPECT_EQ(texts("animation_names"), (std::vector<std::string>{"bend", "pose_a", "pose_b"}));
    EXPECT_EQ(texts("skin_names"), (std::vector<std::string>{"default", "red"}));
    const RValue* bones = Member(o, "bones");
    ASSERT_EQ(RValue_Kind(bones), VALUE_ARRAY);
    ASSERT_EQ(bones->pArray->length, 3);
    // Bones keep their skeleton order, so the root is element 0 and arm is element 1, the same
    // number its index member holds.
    ZKObjectBase* root = bones->pArray->ElementAt(0)->pObj;
    ZKObjectBase* arm = bones->pArray->ElementAt(1)->pObj;
    // The root does have a parent member, holding undefined. Other bones give the parent's name,
    // not its index.
    EXPECT_EQ(RValue_Kind(Member(root, "parent")), VALUE_UNDEFINED);
    EXPECT_EQ(TextForm(*Member(arm, "parent")), "root");
    EXPECT_EQ(TextForm(*Member(arm, "name")), "arm");
    EXPECT_EQ(RealMember(arm, "index"), 1);
    EXPECT_EQ(RealMember(arm, "rotation"), 90);
    EXPECT_EQ(RealMember(root, "x"), 10);
    const RValue* slots = Member(o, "slots");
    ASSERT_EQ(RValue_Kind(slots), VALUE_ARRAY);
    ASSERT_EQ(slots->pArray->length, 3);
    ZKObjectBase* cloth = slots->pArray->ElementAt(2)->pObj;
    EXPECT_EQ(TextForm(*Member(cloth, "name")), "cloth");
    EXPECT_EQ(TextForm(*Member(cloth, "bone")), "arm");
    EXPECT_EQ(TextForm(*Member(cloth, "attachment")), "cloth");
    EXPECT_EQ(RealMember(cloth, "alpha"), 1);
    EXPECT_EQ(RealMember(cloth, "blend_mode"), 0);
    // Unlike the root bone's parent, an unused dark colour leaves the member out entirely, so
    // Member returns null.
    EXPECT_EQ(Member(cloth, "dark_red"), nullptr) << "no dark colour";
    EXPECT_EQ(RealMember(o, "frame_speed"), -1) << "no sequence";
    EXPECT_EQ(Member(o, "messages"), nullptr);
    EXPECT_TRUE(CollectedReports().empty());
    // The atlas page goes with the game's end, after the sprite let go of it.
    Sprite_FreeAll();
    Texture_FreeAll();
}

TEST_F(SpriteInfo, TexturesAreTheFramesPageEntries) {
    HeldValue texture;
    // Frame numbers wrap around the frame count: 4 % 3 = 1.
    Call("sprite_get_texture", &texture.value, {RValue_MakeReal(0), RValue_MakeReal(4)});
    ASSERT_EQ(RValue_Kind(&texture.value), VALUE_PTR);
    EXPECT_EQ(texture.value.ptr, Sprite_Get(0)->frameItems[1]) << "frame 4 of 3 is frame 1";
    Call("sprite_get_texture", &texture.value, {RValue_MakeReal(0), RValue_MakeReal(-1)});
    EXPECT_EQ(texture.value.ptr, Sprite_Get(0)->frameItems[0]) << "no instance: image index 0";
    // A sprite whose frames are plain pages gives the frame's page index; one without either -1.
    CSprite plain;
    plain.name = "sprPlain";
    plain.frameCount = 2;
    // This sprite has page indices in textures and no frameItems, which selects the other way of
    // answering.
    plain.textures = {5, 6};
    // The table already holds three sprites, so the index that Sprite_Add returns is used for the
    // calls.
    const int32_t made = Sprite_Add(plain);
    Call("sprite_get_texture", &texture.value, {RValue_MakeReal(made), RValue_MakeReal(3)});
    ASSERT_EQ(RValue_Kind(&texture.value), VALUE_PTR);
    // The page index travels in the pointer field itself: 3 % 2 = 1 picks textures[1], which is 6.
    // Such a value must be read as an integer and never dereferenced.
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.value.ptr), 6) << "frame 3 of 2 is frame 1";
    Call("sprite_get_texture", &texture.value, {RValue_MakeReal(2), RValue_MakeReal(0)});
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.value.ptr), -1) << "no frames";
    // No page is resident without the texture code: the whole-texture UVs.
    HeldValue uvs;
    Call("sprite_get_uvs", &uvs.value, {RValue_MakeReal(0), RValue_MakeReal(0)});
    ASSERT_EQ(RValue_Kind(&uvs.value), VALUE_ARRAY);
    // Elements 0 to 3 are the UV rectangle, here the whole texture from 0 to 1, and elements 6 and
    // 7 are size ratios, here 1.
    const double expected[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(uvs.value.pArray->ElementAt(i)->val, expected[i]) << i;
    // With a page of 64 x 32 texels the entry's rectangle is mapped onto it.
    DrawTextureHooks hooks;
    // The comma expression stores both sizes and then yields true, which says that the page is
    // resident.
    hooks.pageSize = [](int32_t, float* w, float* h) { return *w = 64, *h = 32, true; };
    Draw_SetTextureHooks(hooks);
    Call("sprite_get_uvs", &uvs.value, {RValue_MakeReal(0), RValue_MakeReal(0)});
    // The hooks are shared by the whole process, so empty ones go back in as soon as the call is
    // done.
    Draw_SetTextureHooks(DrawTextureHooks{});
    EXPECT_EQ(uvs.value.pArray->ElementAt(2)->val, 0.0) << "the writer's entries are all zero";
    // NaN compares unequal even to itself, so EXPECT_EQ could not check this element.
    EXPECT_TRUE(std::isnan(uvs.value.pArray->ElementAt(6)->val)) << "0 / 0 bounding width";
}

TEST_F(SpriteInfo, MissingAndUnsupportedSpritesAreReported) {
    // One index is past the table and the other is negative; both built-ins answer with the same
    // message, which does not name the caller.
    const std::pair<const char*, std::vector<RValue>> cases[] = {
        {"sprite_get_uvs", {RValue_MakeReal(7), RValue_MakeReal(0)}},
        {"sprite_get_texture", {RValue_MakeReal(-1), RValue_MakeReal(0)}},
    };
    for (const auto& [name, values] : cases)
        EXPECT_EQ(ReportedBy([&] {
                      HeldValue r;
                      Call(name, &r.value, values);
                  }),
                  "Trying to get texture from non-existing sprite.")
            << name;
    // Sprite 1 exists, so this message comes from its kind. The two built-ins word it differently,
    // and the whole text is compared.
    EXPECT_EQ(ReportedBy([&] {
                  HeldValue r;
                  Call("sprite_get_texture", &r.value, {RValue_MakeReal(1), RValue_MakeReal(0)});
              }),
              "sprite_get_texture: not supported for skeleton based sprites");
    EXPECT_EQ(ReportedBy([&] {
                  HeldValue r;
                  Call("sprite_get_uvs", &r.value, {RValue_MakeReal(1), RValue_MakeReal(0)});
              }),
              "sprite_get_uvs: not supported for vector sprites");
}

}  // namespace
