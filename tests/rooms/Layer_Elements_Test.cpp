// Background, sprite and tile elements through their built-ins over a writer-made room: creation
// defaults, kind checks (another kind's id counts as not found), frame wrapping, the per-step
// animation, the count messages and the tile rules (one- and two-argument exists, visibility,
// region).
#include <string>
#include <vector>

#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Draw_Room.h"
#include "runner/rooms/Function_LayerElements.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

RValue R(double d) { return RValue_MakeReal(d); }
RValue S(const char* text) {
    RValue v = RValue_MakeUndefined();
    RValue_InitString(&v, text);
    return v;
}

class LayerElementsTest : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        DataFileDesc d;
        DataFileRoom room;
        room.name = "rm_elements";
        DataFileLayer assets;
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        room.layers = {assets};
        d.rooms = {room};
        ASSERT_TRUE(Load(d)) << output;
        CSprite fourFrames;
        fourFrames.frameCount = 4;
        fourFrames.playbackSpeed = 30;
        m_sprite = Sprite_Add(fourFrames);
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
    }
    void TearDown() override {
        Room_DeleteInstances();
        Room_FreeAll();
        Layer_ResetForTest();
        Sprite_FreeAll();
        ObjectGameFixture::TearDown();
    }

    static RValue Call(const char* name, std::vector<RValue> values) {
        int32_t row = -1;
        EXPECT_TRUE(Function_FindId(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : values) pointers.push_back(&v);
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(nullptr, nullptr, &result, int32_t(values.size()), row, pointers.data());
        for (RValue& v : values) RValue_Free(&v);
        return result;
    }
    static double Real(const char* name, std::vector<RValue> values) {
        RValue result = Call(name, std::move(values));
        const double d = RValue_ToReal(&result);
        RValue_Free(&result);
        return d;
    }
    static std::string Reported(const char* name, std::vector<RValue> values) {
        return ReportedBy([&] {
            RValue result = Call(name, values);
            RValue_Free(&result);
        });
    }

    int32_t m_sprite = -1;
};

TEST_F(LayerElementsTest, BackgroundIndexWrapsIntoTheFrameCountAndBlendKeepsAllBits) {
    const double id = Real("layer_background_create", {S("assets"), R(m_sprite)});
    ASSERT_GE(id, 0);
    EXPECT_EQ(Real("layer_background_get_blend", {R(id)}), 4294967295.0);
    Real("layer_background_blend", {R(id), R(255)});
    EXPECT_EQ(Real("layer_background_get_blend", {R(id)}), 255);
    struct Case {
        double given, stored;
    } cases[] = {{7.9, 3}, {-1, 3}, {9, 1}};
    for (const Case& c : cases) {
        Real("layer_background_index", {R(id), R(c.given)});
        EXPECT_EQ(Real("layer_background_get_index", {R(id)}), c.stored) << c.given;
    }
}

TEST_F(LayerElementsTest, AnElementOfAnotherKindCountsAsNotFound) {
    const double sprite = Real("layer_sprite_create", {S("Assets"), R(5), R(6), R(m_sprite)});
    const double background = Real("layer_background_create", {S("Assets"), R(m_sprite)});
    EXPECT_EQ(Real("layer_background_get_visible", {R(sprite)}), 1);
    EXPECT_EQ(Real("layer_background_get_alpha", {R(sprite)}), 0);
    Real("layer_background_alpha", {R(sprite), R(0.25)});
    EXPECT_EQ(Real("layer_sprite_get_alpha", {R(sprite)}), 1);
    EXPECT_EQ(Real("layer_sprite_get_xscale", {R(background)}), 1);
    EXPECT_EQ(Real("layer_sprite_get_x", {R(background)}), 0);
    EXPECT_EQ(Real("layer_sprite_get_x", {R(sprite)}), 5);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 0);
    // The data file's background has no element here, and a background's name is its layer's.
    EXPECT_EQ(Real("layer_sprite_get_id", {S("Assets"), S("Assets")}), -1);
    EXPECT_EQ(Real("layer_background_exists", {S("Assets"), R(background)}), 1);
    EXPECT_EQ(Real("layer_background_exists", {S("Assets"), R(sprite)}), 0);
}

TEST_F(LayerElementsTest, ElementsAnimateOnceAStepAndWrapOneCountAtATime) {
    const double background = Real("layer_background_create", {S("Assets"), R(m_sprite)});
    RoomLayerElement* b = Layer_FindElementByID(Room_Current(), int32_t(background));
    b->background->speedType = 1, b->background->imageSpeed = 2.5f;
    std::vector<float> frames;
    for (int step = 0; step < 4; ++step) {
        LayerElements_Animate(Room_Current(), 60);
        frames.push_back(b->background->imageIndex);
    }
    EXPECT_EQ(frames, (std::vector<float>{2.5f, 1, 3.5f, 2}));

    const double sprite = Real("layer_sprite_create", {S("Assets"), R(0), R(0), R(m_sprite)});
    Real("layer_sprite_speed", {R(sprite), R(0)});
    Real("layer_sprite_index", {R(sprite), R(9.5)});
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 9.5);
    LayerElements_Animate(Room_Current(), 60);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 5.5);
    LayerElements_Animate(Room_Current(), 60);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 1.5);
    // Frames per second: playback 30 times image speed 0.5 at 60 frames per second.
    Real("layer_sprite_index", {R(sprite), R(0)});
    Real("layer_sprite_speed", {R(sprite), R(0.5)});
    LayerElements_Animate(Room_Current(), 60);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 0.25);
}

TEST_F(LayerElementsTest, TileRules) {
    const double tile = Real("layer_tile_create", {S("Assets"), R(1), R(2), R(m_sprite), R(16), R(32), R(8), R(8)});
    const double sprite = Real("layer_sprite_create", {S("Assets"), R(0), R(0), R(m_sprite)});
    RValue region = Call("layer_tile_get_region", {R(tile)});
    ASSERT_EQ(RValue_Kind(&region), VALUE_ARRAY);
    std::vector<double> values;
    for (int i = 0; i < 4; ++i) values.push_back(RValue_ToReal(region.pArray->ElementAt(i)));
    EXPECT_EQ(values, (std::vector<double>{16, 32, 8, 8}));
    RValue_Free(&region);

    EXPECT_EQ(Real("layer_tile_exists", {R(sprite)}), 1) << "one argument: an element of any kind";
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), R(sprite)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), R(tile)}), 1);
    for (auto [given, shown] : {std::pair{0.2, 1.0}, std::pair{0.0, 0.0}}) {
        Real("layer_tile_visible", {R(tile), R(given)});
        EXPECT_EQ(Real("layer_tile_get_visible", {R(tile)}), shown) << given;
    }
    Real("layer_tile_blend", {R(tile), R(16777215)});
    EXPECT_EQ(Real("layer_tile_get_blend", {R(tile)}), 16777215);

    testing::internal::CaptureStdout();
    const double missing = Real("layer_tile_create", {S("Nowhere"), R(0), R(0), R(0), R(0), R(0), R(1), R(1)});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, -1);
    EXPECT_NE(printed.find("layer_tile_create() - could not find specified layer in current room"), std::string::npos);
}

TEST_F(LayerElementsTest, WrongArgumentCountsAreReported) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    } cases[] = {
        {"layer_background_alpha", {R(0)}, "layer_background_alpha() - wrong number of arguments"},
        {"layer_sprite_x", {R(0)}, "layer_sprite_x() - wrong number of arguments"},
        {"layer_tile_x", {R(0)}, "\"layer_tile_x\"() - wrong number of arguments"},
        {"layer_tile_region", {R(0)}, "layer_tile_region() - wrong number of arguments"},
        {"layer_tile_exists", {R(0), R(0), R(0)}, "layer_tile_exists() - takes one or two parameters"},
        {"layer_sprite_create", {S("Nowhere"), R(0), R(0), R(0)},
         "layer_sprite_create() - could not find specified layer in current room\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Reported(c.name, c.args), c.message) << c.name;
}

}  // namespace
