// Background, sprite and tile elements through their built-ins over a writer-made room: creation
// defaults, kind checks (another kind's id counts as not found), frame wrapping, the per-step
// animation, the count messages and the tile rules (one- and two-argument exists, visibility,
// region).
#include <cmath>
#include <string>
#include <vector>

#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Function_LayerElements.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"

namespace layer_elements_test {

namespace {

RValue R(double d) { return RValue_MakeReal(d); }
RValue S(const char* text) { return MakeString(text); }

// Gives each test a started room with one layer, "Assets" at depth 10, and a sprite of four
// frames. The built-ins are called by name through BuiltinCalls, so argument handling is tested
// along with the element code.
class LayerElementsTest : public ObjectGameFixture, protected BuiltinCalls<> {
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
        // Later numbers rest on these two values: indexes wrap at 4 frames, and 30 is the playback
        // rate in the frames-per-second case.
        CSprite fourFrames;
        fourFrames.frameCount = 4;
        fourFrames.playbackSpeed = 30;
        m_sprite = Sprite_Add(fourFrames);
        // Starting the game makes the loaded room current. The layer built-ins look for their
        // layers there, so they would find nothing before this.
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
    }
    void TearDown() override {
        // The rooms go first, since their elements still refer to the sprite by index.
        FreeRoomsAndLayers();
        Sprite_FreeAll();
        ObjectGameFixture::TearDown();
    }


    int32_t m_sprite = -1;
};

TEST_F(LayerElementsTest, BackgroundIndexWrapsIntoTheFrameCountAndBlendKeepsAllBits) {
    // The layer is called "Assets" in the data, so this also shows that the name is matched
    // without regard to case.
    const double id = Real("layer_background_create", {S("assets"), R(m_sprite)});
    ASSERT_GE(id, 0);
    // The default blend has all 32 bits set and must read back as an unsigned number. Read as
    // signed it would give -1.
    EXPECT_EQ(Real("layer_background_get_blend", {R(id)}), 4294967295.0);
    Real("layer_background_blend", {R(id), R(255)});
    EXPECT_EQ(Real("layer_background_get_blend", {R(id)}), 255);
    // The fraction is dropped and the rest wrapped into 0 to 3: 7.9 becomes 7 and then 3, -1 wraps
    // up to 3, and 9 leaves 1.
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
    // The getters answer a sprite's id with their not-found values, which differ by property: 1
    // for visible but 0 for alpha.
    EXPECT_EQ(Real("layer_background_get_visible", {R(sprite)}), 1);
    EXPECT_EQ(Real("layer_background_get_alpha", {R(sprite)}), 0);
    Real("layer_background_alpha", {R(sprite), R(0.25)});
    // The sprite's alpha is still its default of 1, so the background setter above did not write
    // 0.25 into an element of another kind.
    EXPECT_EQ(Real("layer_sprite_get_alpha", {R(sprite)}), 1);
    // The not-found values for sprites are 1 for a scale and 0 for a position. The sprite's real x
    // of 5 below shows that 0 is not simply what the getter returns.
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
    // With speed type 1 the image speed is added as frames per step, whatever the game speed
    // passed to the animation. Both fields are written straight into the element.
    b->background->speedType = 1, b->background->imageSpeed = 2.5f;
    std::vector<float> frames;
    for (int step = 0; step < 4; ++step) {
        LayerElements_Animate(Room_Current(), 60);
        frames.push_back(b->background->imageIndex);
    }
    // Starting from 0: 2.5, then 5 wraps to 1, then 3.5, then 6 wraps to 2.
    EXPECT_EQ(frames, (std::vector<float>{2.5f, 1, 3.5f, 2}));

    const double sprite = Real("layer_sprite_create", {S("Assets"), R(0), R(0), R(m_sprite)});
    // At speed 0 a step adds nothing, which leaves the wrapping alone to be seen.
    Real("layer_sprite_speed", {R(sprite), R(0)});
    Real("layer_sprite_index", {R(sprite), R(9.5)});
    // The sprite setter stores the index as given, fraction included and past the last frame,
    // where the background setter wraps and truncates it.
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 9.5);
    LayerElements_Animate(Room_Current(), 60);
    // One step takes off a single frame count, 9.5 - 4 = 5.5, although that is still beyond the
    // last frame. A full modulo would have given 1.5 at once, and the second step is what reaches
    // it.
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 5.5);
    LayerElements_Animate(Room_Current(), 60);
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 1.5);
    // Frames per second: playback 30 times image speed 0.5 at 60 frames per second.
    Real("layer_sprite_index", {R(sprite), R(0)});
    Real("layer_sprite_speed", {R(sprite), R(0.5)});
    LayerElements_Animate(Room_Current(), 60);
    // The speed type was left at its default here, so the rate is divided by the game speed: 30 *
    // 0.5 / 60 = 0.25 frames a step.
    EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), 0.25);
}

// The animation walk passes over layers that hold instance elements alone, so each layer's count
// of them must follow every way an element comes, goes or moves; a sprite among instances, or
// moved onto their layer, still animates.
TEST_F(LayerElementsTest, ASpriteAmongInstanceElementsAnimatesWhereverElementsMove) {
    CRoom* room = Room_Current();
    RoomLayer* assets = Layer_FindByName(room, "Assets");
    RoomLayer* crowd = Layer_CreateInRoom(room, 20, "Crowd");
    ASSERT_NE(assets, nullptr);
    std::vector<int32_t> instanceElements;
    // These elements are built by hand with made-up instance ids and no preparation. The test
    // needs their kind and their place in the list, not real instances.
    for (int32_t k = 0; k < 3; ++k) {
        RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_INSTANCE);
        e->instanceId = 900000 + k;
        instanceElements.push_back(Layer_AddElement(room, crowd, e, LayerPrepare::No));
    }
    // Counts again by walking the element list, as an independent check on the total the layer
    // keeps. If that total were too high, a layer with a sprite could be taken for one of
    // instances alone and be passed over.
    auto instancesCounted = [](const RoomLayer* layer) {
        int32_t n = 0;
        for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next) n += e->kind == LAYER_ELEMENT_INSTANCE;
        return n;
    };
    const double sprite = Real("layer_sprite_create", {S("Crowd"), R(0), R(0), R(m_sprite)});
    RoomLayerElement* s = Layer_FindElementByID(room, int32_t(sprite));
    // One frame a step makes the index a step counter, so a step in which the sprite was skipped
    // leaves it one behind for the rest of the test.
    s->speedType = 1, s->imageSpeed = 1;
    float expected = 0;
    // Each call advances the room by exactly one step and expects the sprite to follow: over the
    // six calls the index runs 1, 2, 3, 0, 1, 2. Everything is captured by reference, so
    // reassigning assets further down changes which layer is checked.
    auto animatesOnce = [&](const char* after) {
        EXPECT_EQ(assets->instanceElementCount, instancesCounted(assets)) << after;
        EXPECT_EQ(crowd->instanceElementCount, instancesCounted(crowd)) << after;
        LayerElements_Animate(room, 60);
        expected = std::fmod(expected + 1, 4.0f);
        EXPECT_EQ(Real("layer_sprite_get_index", {R(sprite)}), expected) << after;
    };
    animatesOnce("made among three instance elements");
    // Crowd is left with its three instance elements alone and may be passed over, while Assets
    // now holds the sprite and no instance element.
    Real("layer_element_move", {R(sprite), R(assets->id)});
    animatesOnce("moved to a layer of its own");
    // The instance element leaves Crowd's count and joins that of Assets, giving 2 and 1. The
    // sprite beside it must still be seen.
    Real("layer_element_move", {R(instanceElements[0]), R(assets->id)});
    animatesOnce("an instance element moved to its layer");
    // The sprite goes back to Crowd's two remaining instance elements, and Assets keeps the single
    // one that was moved there.
    Real("layer_element_move", {R(sprite), R(crowd->id)});
    animatesOnce("moved back among the instance elements");
    // Destroying is another way out of a layer and must lower the count too: Crowd goes from two
    // instance elements to one.
    Layer_DestroyElement(room, instanceElements[1], EmptyManagedLayer::Keep, InstanceFate::Keep);
    animatesOnce("an instance element destroyed");
    // Two managed layers meeting at one depth merge, instance elements and all.
    RoomLayer* near = Layer_CreateManaged(room, 30);
    RoomLayer* far = Layer_CreateManaged(room, 40);
    RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_INSTANCE);
    e->instanceId = 900009;
    Layer_AddElement(room, near, e, LayerPrepare::No);
    // The sprite waits alone on the far layer, so the merge brings an instance element to a layer
    // whose instance count was 0.
    Real("layer_element_move", {R(sprite), R(far->id)});
    // The near layer reaches depth 40, where the far one already stands, and its element is taken
    // over. The near pointer is not used after this, since the far layer is the one that remains.
    Layer_SetDepth(room, near, 40, LayerMerge::Allowed);
    EXPECT_EQ(far->elementCount, 2);
    EXPECT_EQ(far->instanceElementCount, 1);
    assets = far;  // the counts checked next: the merged layer's and Crowd's
    animatesOnce("merged with a layer of one instance element");
}

TEST_F(LayerElementsTest, TileRules) {
    // The arguments after the layer are x, y and the sprite, then the region as left, top, width
    // and height. Those last four come back from the region getter below.
    const double tile = Real("layer_tile_create", {S("Assets"), R(1), R(2), R(m_sprite), R(16), R(32), R(8), R(8)});
    const double sprite = Real("layer_sprite_create", {S("Assets"), R(0), R(0), R(m_sprite)});
    RValue region = Call("layer_tile_get_region", {R(tile)});
    // The kind is asserted before pArray is read, because that member holds an array only for an
    // array value.
    ASSERT_EQ(RValue_Kind(&region), VALUE_ARRAY);
    std::vector<double> values;
    for (int i = 0; i < 4; ++i) values.push_back(RValue_ToReal(region.pArray->ElementAt(i)));
    EXPECT_EQ(values, (std::vector<double>{16, 32, 8, 8}));
    // The built-in returned an array that the caller must release. The four numbers were copied
    // out first.
    RValue_Free(&region);

    EXPECT_EQ(Real("layer_tile_exists", {R(sprite)}), 1) << "one argument: an element of any kind";
    // Given a layer as well, the function also checks the kind, so the sprite that passed with one
    // argument fails here.
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), R(sprite)}), 0);
    EXPECT_EQ(Real("layer_tile_exists", {S("Assets"), R(tile)}), 1);
    // A tile is visible for any non-zero number tried here: 0.2 shows it. The background flags in
    // the next test read differently, with 0.4 counting as false.
    for (auto [given, shown] : {std::pair{0.2, 1.0}, std::pair{0.0, 0.0}}) {
        Real("layer_tile_visible", {R(tile), R(given)});
        EXPECT_EQ(Real("layer_tile_get_visible", {R(tile)}), shown) << given;
    }
    Real("layer_tile_blend", {R(tile), R(16777215)});
    EXPECT_EQ(Real("layer_tile_get_blend", {R(tile)}), 16777215);

    testing::internal::CaptureStdout();
    const double missing = Real("layer_tile_create", {S("Nowhere"), R(0), R(0), R(0), R(0), R(0), R(1), R(1)});
    // The capture ends before the checks, so that a failure message is printed and not swallowed.
    // The text goes to standard output here, while the sprite version's message is read through
    // Reported in the last test.
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(missing, -1);
    EXPECT_NE(printed.find("layer_tile_create() - could not find specified layer in current room"), std::string::npos);
}

// Each setter writes the field its getter reads: distinct values per field, flags read as truth.
TEST_F(LayerElementsTest, EverySetterWritesTheFieldItsGetterReads) {
    const double background = Real("layer_background_create", {S("Assets"), R(m_sprite)});
    const double sprite = Real("layer_sprite_create", {S("Assets"), R(0), R(0), R(m_sprite)});
    const double tile = Real("layer_tile_create", {S("Assets"), R(0), R(0), R(m_sprite), R(0), R(0), R(8), R(8)});
    // The flag rows show where truth begins for backgrounds: 0.4 reads as 0, 0.6 as 1, and 2 comes
    // back as plain 1. The fractions used elsewhere, such as 0.375 and 2.5, are exact in a float,
    // so they can be compared without a tolerance. Two setters write the background's sprite, and
    // the values 7 and 8 tell them apart.
    struct Case {
        double element;
        const char* setter;
        const char* getter;
        double given, read;
    } cases[] = {
        {background, "layer_background_visible", "layer_background_get_visible", 0.4, 0},
        {background, "layer_background_htiled", "layer_background_get_htiled", 0.6, 1},
        {background, "layer_background_vtiled", "layer_background_get_vtiled", 1, 1},
        {background, "layer_background_stretch", "layer_background_get_stretch", 2, 1},
        {background, "layer_background_xscale", "layer_background_get_xscale", 2.5, 2.5},
        {background, "layer_background_yscale", "layer_background_get_yscale", 3.5, 3.5},
        {background, "layer_background_blend", "layer_background_get_blend", 65280, 65280},
        {background, "layer_background_alpha", "layer_background_get_alpha", 0.5, 0.5},
        {background, "layer_background_speed", "layer_background_get_speed", 0.25, 0.25},
        {background, "layer_background_sprite", "layer_background_get_sprite", 7, 7},
        {background, "layer_background_change", "layer_background_get_sprite", 8, 8},
        {sprite, "layer_sprite_change", "layer_sprite_get_sprite", 9, 9},
        {sprite, "layer_sprite_index", "layer_sprite_get_index", 1.5, 1.5},
        {sprite, "layer_sprite_speed", "layer_sprite_get_speed", 0.75, 0.75},
        {sprite, "layer_sprite_xscale", "layer_sprite_get_xscale", 4.5, 4.5},
        {sprite, "layer_sprite_yscale", "layer_sprite_get_yscale", 5.5, 5.5},
        {sprite, "layer_sprite_angle", "layer_sprite_get_angle", 45, 45},
        {sprite, "layer_sprite_blend", "layer_sprite_get_blend", 255, 255},
        {sprite, "layer_sprite_alpha", "layer_sprite_get_alpha", 0.125, 0.125},
        {sprite, "layer_sprite_x", "layer_sprite_get_x", 12, 12},
        {sprite, "layer_sprite_y", "layer_sprite_get_y", 13, 13},
        {tile, "layer_tile_change", "layer_tile_get_sprite", 3, 3},
        {tile, "layer_tile_x", "layer_tile_get_x", 14, 14},
        {tile, "layer_tile_y", "layer_tile_get_y", 15, 15},
        {tile, "layer_tile_xscale", "layer_tile_get_xscale", 6.5, 6.5},
        {tile, "layer_tile_yscale", "layer_tile_get_yscale", 7.5, 7.5},
        {tile, "layer_tile_alpha", "layer_tile_get_alpha", 0.375, 0.375},
    };
    // All rows work on the same three elements in order, so a row also runs on top of what the
    // earlier ones wrote. The setters themselves give -1 as their result.
    for (const Case& c : cases) {
        EXPECT_EQ(Real(c.setter, {R(c.element), R(c.given)}), -1) << c.setter;
        EXPECT_EQ(Real(c.getter, {R(c.element)}), c.read) << c.setter;
    }
}

TEST_F(LayerElementsTest, WrongArgumentCountsAreReported) {
    // The messages are compared whole, so their differences count: layer_tile_x puts its own name
    // in quotes, and the sprite creation text ends in a line break. That last row has the right
    // number of arguments and fails on the layer name instead.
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
    // The id 0 in these calls need not belong to an element, as the argument count is what gets
    // reported.
    for (const Case& c : cases) EXPECT_EQ(Reported(c.name, c.args), c.message) << c.name;
}

}  // namespace

}  // namespace layer_elements_test
