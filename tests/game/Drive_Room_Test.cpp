// The drive room (content/game.manifest followed by content/drive.manifest, where a run starts on
// day 3) in the rig: the player's car driven flat out, straight and then turning, crosses
// the town and never leaves the room.
#include <fstream>
#include <sstream>
#include <string>

#include "content/Game_Assets.h"
#include "tests/rig/Game_Rig.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace drive_room_test {

constexpr int32_t VK_UP = int32_t(qn::vk_up), VK_LEFT = int32_t(qn::vk_left), VK_SPACE = int32_t(qn::vk_space);
constexpr double ROOM_SIZE = 10240;  // rmGame, the drive room's first room

DataFileDesc DriveRoomGame() {
    return ManifestGameWithArt(ContentText("game.manifest") + ContentText("drive.manifest"));
}

class DriveRoom : public rig::GameRig {};

TEST_F(DriveRoom, TheCarDrivenFlatOutStaysInsideTheRoom) {
    rig::RigOptions options;
    options.logged = {};
    options.keepDraws = false;
    ASSERT_TRUE(Start(DriveRoomGame(), options)) << output;
    Step(2);
    ASSERT_GE(FirstOf(asset::objCarPlayer), 0) << "the run made the car";
    // The run waits for the start press before the day is driven.
    KeyDown(VK_SPACE);
    Step();
    KeyUp(VK_SPACE);
    Step();
    KeyDown(VK_UP);
    double lowest = ROOM_SIZE, highest = 0;
    for (int32_t second = 0; second < 40 && Running(); ++second) {
        if (second == 20) KeyDown(VK_LEFT);  // then round in circles, wherever it got to
        Step(60);
        const double car = FirstOf(asset::objCarPlayer);
        ASSERT_GE(car, 0) << "second " << second;
        const double x = rig::Real(Get(car, "x")), y = rig::Real(Get(car, "y"));
        lowest = std::min({lowest, x, y});
        highest = std::max({highest, x, y});
        ASSERT_TRUE(x >= 0 && x <= ROOM_SIZE && y >= 0 && y <= ROOM_SIZE) << "second " << second << ": " << x << ", " << y;
    }
    // The drive went far across the town (fences, yards and enemies decide where it ends up).
    EXPECT_GT(highest - lowest, 2000) << "the car hardly moved: " << lowest << " to " << highest;
}

}  // namespace drive_room_test
