// How the debug objects come into the game: only the debug build of the data file (the game's
// manifest with content/debug.manifest after it) places them, in the town room; a player's build
// places none. In the debug build a started run's day has the debug object's tools and the run
// window, and R and T start a new run and a new level of it.
#include <algorithm>

#include "content/Game_Assets.h"
#include "tests/game/Delivery_Run_Fixture.h"
#include "tests/game/Content_TestSupport.h"

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_debug_build_test {

using namespace delivery_run_fixture;

constexpr int32_t OBJ_RUN_WINDOW = 47;
constexpr int32_t VK_R = 82, VK_T = 84;

DataFileDesc Build(bool debug) {
    return ManifestGameWithArt(ContentText("game.manifest") + (debug ? ContentText("debug.manifest") : ""));
}

// The objects placed in any room of the build.
std::vector<std::string> Placed(const DataFileDesc& d) {
    std::vector<std::string> out;
    for (const DataFileRoom& room : d.rooms)
        for (const DataFileInstance& instance : room.instances) out.push_back(instance.object);
    return out;
}

TEST(DebugBuild, OnlyTheDebugBuildPlacesTheDebugObjects) {
    const std::vector<std::string> player = Placed(Build(false)), debug = Placed(Build(true));
    for (const char* object : {"objDebug", "objDebugRunWindow"}) {
        EXPECT_EQ(std::count(player.begin(), player.end(), object), 0) << object;
        EXPECT_EQ(std::count(debug.begin(), debug.end(), object), 1) << object;
    }
    EXPECT_EQ(debug.size(), player.size() + 2) << "nothing else differs";
}

class DebugDay : public RunRig {};

TEST_F(DebugDay, ADayOfTheDebugBuildHasTheToolsAndTheKeysDriveTheRun) {
    ASSERT_TRUE(OpenGame(Build(true)));
    // The window manager's first look for its state file, which no run has written yet: the parse
    // error its reader swallows.
    ExpectReports(1);
    for (int32_t object : {asset::objDebug, OBJ_RUN_WINDOW, asset::__obj_gdt_dud, asset::obj_gizmos,
                           asset::objDebugFpsMeter, asset::obj_hotloom})
        EXPECT_EQ(Count(object), 0) << "none in the menu: " << object;
    Press(VK_N);
    Press(VK_SPACE);
    Step();
    ASSERT_EQ(CurrentRoomIndex, asset::rmGame);
    for (int32_t object :
         {asset::objDebug, OBJ_RUN_WINDOW, asset::__obj_gdt_dud, asset::obj_gizmos, asset::objDebugFpsMeter,
          asset::obj_hotloom, asset::__obj_gdt_window, asset::__obj_gdt_window_manager})
        EXPECT_EQ(Count(object), 1) << object;
    StartDay();
    Step(30);
    EXPECT_EQ(State(), DAY_STARTED);
    // The run window's content surface is on screen at draw-GUI end, opaque once it is clicked.
    const double window = All(asset::__obj_gdt_window).front();
    EXPECT_TRUE(qn::Truth(CallBuiltin("surface_exists", qn::noone, Get(window, "content_surface")).value));

    const double run = RunId(), dud = All(asset::__obj_gdt_dud).front();
    Press(VK_T);
    Step();
    EXPECT_EQ(RunId(), run) << "T: the same run";
    EXPECT_NE(All(asset::__obj_gdt_dud).front(), dud) << "a new level: the room was built again";
    EXPECT_EQ(State(), WAITING_TO_START);
    Press(VK_R);
    Step();
    EXPECT_NE(RunId(), run) << "R: a new run";
    EXPECT_EQ(Count(asset::objRun), 1);
    EXPECT_EQ(Count(asset::objDebug), 1);
    EXPECT_EQ(Count(asset::__obj_gdt_window), 1) << "the run window went with its room and came back";
}

}  // namespace debug_tools_debug_build_test
