// The demo that scripts/play.sh starts, made from content/demo.manifest by the writer and run with
// the game's own compiled code: a recorded drive to the right carries the car over a parcel, which
// disappears, and up against the block in its way, where it stops.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "content/Demo_Assets.h"
#include "runner/input/Window_Main.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Query.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace demo_game_test {

constexpr int32_t VK_RIGHT = int32_t(qn::vk_right);
constexpr float BLOCK_LEFT = 448;  // the block in the car's way
constexpr int32_t FRAMES = 60;

struct Seen {
    float carX, carRight;
    int32_t parcels;
    bool parcelOnRoad;
};
std::vector<Seen> g_seen;

// After each frame's step: where the car is and which parcels are left.
void Observe() {
    InstanceIterator it;
    InstanceIterator_Begin(&it, demo_asset::obj_car, nullptr, nullptr);
    CInstance* car = Instance_FromObject(InstanceIterator_Get(&it));
    const bool onRoad = Instance_Position(400, 240, demo_asset::obj_parcel, nullptr) != nullptr;
    g_seen.push_back({car != nullptr ? car->x : -1, car != nullptr ? car->bbox_right : -1,
                      Instance_Number(demo_asset::obj_parcel), onRoad});
    if (int32_t(g_seen.size()) == FRAMES) Window_Inject(window::Event{window::EventKind::Close});
}

class DemoGame : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        g_seen.clear();
    }
    void TearDown() override {
        PassFixture::TearDown();
    }

    static DataFileDesc Demo() {
        return ManifestGame(ContentText("demo.manifest"));
    }
};

TEST_F(DemoGame, TheCarPicksUpTheParcelOnItsWayAndStopsAgainstTheBlock) {
    const std::string recording = Recording({[](IOFrameInput& f) { f.keyDown[VK_RIGHT] = f.keyPressed[VK_RIGHT] = 1; },
                                             [](IOFrameInput& f) { f.keyDown[VK_RIGHT] = 1; }});
    Run_FrameHooks().draw = Observe;
    ASSERT_EQ(Run("-game " + Write(Demo()) + " -playback " + recording), CLOSED_WINDOW) << output;
    EXPECT_FALSE(Printed("Link:")) << "every code entry has its function:\n" << output;
    ASSERT_EQ(int32_t(g_seen.size()), FRAMES) << output;

    EXPECT_EQ(g_seen.front().carX, 324) << "one step right in the first frame";
    EXPECT_EQ(g_seen.front().parcels, 3);
    EXPECT_TRUE(g_seen.front().parcelOnRoad);

    const Seen& last = g_seen.back();
    EXPECT_EQ(last.parcels, 2) << "the parcel on the road was picked up";
    EXPECT_FALSE(last.parcelOnRoad);
    EXPECT_LE(last.carRight, BLOCK_LEFT) << "the car at most touches the block";
    EXPECT_GT(last.carRight + 4, BLOCK_LEFT) << "one more step would enter it";
    // Stopped: the last frames all see it at the same place, with right still held.
    EXPECT_EQ(g_seen[FRAMES - 10].carX, last.carX);
}

// The manifest's sprites: a mask over every pixel, the origin, and the objects that name them.
TEST(DemoManifest, SpritesAreSolidRectanglesThatObjectsName) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("sprite spr_a 10 3 origin=5,1\nsprite spr_b 8 8\nobject obj_a sprite=spr_b\n", &d,
                                       &error))
        << error;
    ASSERT_EQ(d.sprites.size(), 2u);
    const DataFileSprite& a = d.sprites[0];
    EXPECT_EQ(a.originX, 5);
    EXPECT_EQ(a.originY, 1);
    EXPECT_EQ(a.bboxRight, 9);
    EXPECT_EQ(a.bboxBottom, 2);
    // Two bytes a row for ten pixels: the first full, the second's two high bits.
    EXPECT_EQ(a.masks, (std::vector<std::vector<uint8_t>>{{0xFF, 0xC0, 0xFF, 0xC0, 0xFF, 0xC0}}));
    EXPECT_EQ(d.objects[0].sprite, 1);
    for (const char* bad : {"object obj_a sprite=spr_none\n", "sprite s 0 4\n", "sprite s 4 4 origin=1\n",
                            "sprite s 4 4 pivot=1,1\n", "sprite s 99999 4\n"}) {
        DataFileDesc spoiled;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &spoiled, &error)) << bad;
    }
}

}  // namespace demo_game_test
