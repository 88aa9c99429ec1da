// The room's built-in variables over a writer-made game: the room and its order, size, caption,
// speed and persistence, its active instances, its eight backgrounds, and lives and health
// performing their events on the active instances only when they run out. Each row is read and
// written as compiled code does, through the table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Room_Target.h"
#include "runner/library/async/Other_Events.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/Room_Variables.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

RValue Num(double d) { return RValue_MakeReal(d); }

// The depot places these ids in this order, and the tests expect that order back: instance_id at
// index 0 is TRUCK_A and at index 2 is TRUCK_C.
constexpr int32_t TRUCK_A = 100001, TRUCK_B = 100002, TRUCK_C = 100003;

// Shared log of the two handlers below. They are plain functions with no fixture to write to, so
// the list is static and must be cleared before each test that reads it.
std::vector<std::string>& TruckEventsRan() {
    static std::vector<std::string> ran;
    return ran;
}
// Records the id of self, so the log shows which instances ran the event, how often and in what
// order.
void rv_truck_NoMoreLives(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame(__func__, self);
    TruckEventsRan().push_back("lives:" + std::to_string(Instance_GetId(self)));
}
// RoomsGame names this handler by the same text as a string, so renaming the function means
// changing the string there too.
QN_REGISTER(rv_truck_NoMoreLives);
void rv_truck_NoMoreHealth(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame(__func__, self);
    TruckEventsRan().push_back("health:" + std::to_string(Instance_GetId(self)));
}
QN_REGISTER(rv_truck_NoMoreHealth);

// The room order fixes the room numbers: rm_depot is 0 and rm_yard is 1, which is what room_first,
// room_last and the write of 0.6 to room rely on. The yard has no instances, so the depot alone
// supplies the trucks.
DataFileDesc RoomsGame() {
    DataFileDesc d;
    d.gameName = "room_variables_game";
    DataFileObject truck;
    truck.name = "rv_truck";
    truck.events = {{EVENT_TYPE_OTHER, EVENT_OTHER_NO_MORE_LIVES, "rv_truck_NoMoreLives"},
                    {EVENT_TYPE_OTHER, EVENT_OTHER_NO_MORE_HEALTH, "rv_truck_NoMoreHealth"}};
    d.objects = {truck};
    DataFileLayer layer;
    layer.name = "Instances";
    DataFileRoom depot;
    depot.name = "rm_depot";
    depot.width = 800;
    depot.height = 600;
    // Differs from the 50 that the speed test gives the game timer, so a read shows which of the
    // two it came from.
    depot.speed = 45;
    depot.layers = {layer};
    for (int32_t id : {TRUCK_A, TRUCK_B, TRUCK_C}) {
        DataFileInstance placed;
        placed.object = "rv_truck";
        placed.id = id;
        placed.layer = "Instances";
        depot.instances.push_back(placed);
    }
    DataFileRoom yard;
    yard.name = "rm_yard";
    d.rooms = {depot, yard};
    return d;
}

// Loads the game without starting it. A test that needs a current room calls Run_GameStart itself,
// and the test without a room leaves that call out.
class RoomVariables : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        ResetRunningGame();
        TruckEventsRan().clear();
        // A fatal failure inside a helper returns from that helper alone; the macro makes SetUp
        // stop as well, so nothing below runs on a game that did not load.
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(RoomsGame(), &m_image));
        Variable_InitBuiltIns();
        Room_RegisterBuiltInVariables();
        Common_Init();
        Common_RegisterBuiltInVariables();
        // Lives and health reach the event system through this hook. It passes on the sub-kind
        // alone, so the event type is added here.
        Common_Hooks().performOtherEvent = [](int32_t subKind) { Event_PerformAll(EVENT_TYPE_OTHER, subKind); };
        Error_ResetForTest();
    }
    void TearDown() override {
        // The test without a room never starts the game, so there is nothing to end in that case.
        if (Room_Current() != nullptr) Run_GameEnd();
        RoomTarget = ROOM_TARGET_NONE;
        Common_Hooks() = CommonHooks{};
        Common_Init();
        Variable_FreeBuiltIns();
        ResetRunningGame();
        // The global image pointer is dropped here, while m_image still exists, because the vector
        // goes away with the fixture.
        GameData_SetImage(nullptr, 0);
        Error_ResetForTest();
        InstanceObjectFixture::TearDown();
    }

    // INT32_MIN stands for an access without an index. The check is EXPECT because ASSERT cannot
    // be used in a function that returns a value. The caller owns the result and wraps it in a
    // HeldValue.
    static RValue Read(const char* name, int32_t index = INT32_MIN) {
        RValue v = RValue_MakeUnset();
        EXPECT_TRUE(Variable_GetBuiltIn(nullptr, Variable_FindBuiltIn(name), index, &v)) << name;
        return v;
    }
    // Takes val without looking at the kind, so it suits rows that answer numbers; room_caption is
    // read through Read instead.
    static double Number(const char* name, int32_t index = INT32_MIN) {
        HeldValue v(Read(name, index));
        return v.value.val;
    }
    // Frees the value once the setter has returned, whether it was taken or not. The caller hands
    // its value over and must not use or free it afterwards.
    static bool Write(const char* name, RValue value, int32_t index = INT32_MIN) {
        const bool taken = Variable_SetBuiltIn(nullptr, Variable_FindBuiltIn(name), index, &value);
        RValue_Free(&value);
        return taken;
    }

    std::vector<uint8_t> m_image;
};

}  // namespace

TEST_F(RoomVariables, WithoutARoomGettersAnswerTheirNoRoomValuesAndSettersChangeNothing) {
    struct Case {
        const char* name;
        double read;
    };
    // The first entry spells out Case so that the loop can deduce the element type of the list;
    // the others can then be bare braces.
    for (const Case c : {Case{"room_width", -1}, {"room_height", -1}, {"room_persistent", -1},
                         {"instance_count", -1}, {"instance_id", -4}, {"background_color", -1},
                         {"background_showcolour", -1}, {"background_visible", -1}, {"background_x", -1},
                         {"background_index", -1}, {"background_blend", -1}, {"background_width", 0},
                         {"background_height", 0}}) {
        EXPECT_EQ(Number(c.name, 0), c.read) << c.name;
        // Rows without a setter, by their canSet flag, are only read. The others must still answer
        // true although there is no room to write to.
        if (Variable_GetBuiltInRow(Variable_FindBuiltIn(c.name))->canSet) {
            EXPECT_TRUE(Write(c.name, Num(5), 0)) << c.name;
        }
    }
    HeldValue caption(Read("room_caption"));
    EXPECT_EQ(StringText(caption.value), "");
    // The older game takes room_speed from the room, so only this mode has a no-room answer. The
    // header is global, hence the switch back below.
    Game_Header().version2 = false;
    EXPECT_EQ(Number("room_speed"), -1);
    Game_Header().version2 = true;
}

TEST_F(RoomVariables, RoomRowsReadAndWriteTheCurrentRoom) {
    Run_GameStart();
    ASSERT_NE(Room_Current(), nullptr);
    // Each case writes one value (unless it is undefined) and reads the row back.
    struct Case {
        const char* name;
        RValue written;
        double read;
        int32_t index = INT32_MIN;
    };
    // The cases run in order on one room, and later ones read what earlier ones wrote:
    // background_colour finds the 256 written as background_color, and background_visible at 0
    // finds the 1 written at index 9.
    const Case cases[] = {
        {"room", RValue_MakeUndefined(), 0},
        {"room_first", RValue_MakeUndefined(), 0},
        {"room_last", RValue_MakeUndefined(), 1},
        {"room_width", RValue_MakeUndefined(), 800},
        {"room_width", Num(320.5), 320},         // halves to even
        {"room_height", Num(241.5), 242},
        {"room_height", MakeString("17"), 17},  // a string holding a number is the number
        {"room_persistent", Num(0.6), 1},         // rounds to 1: set
        {"room_persistent", Num(0.4), 0},
        {"room_persistent", Num(-2), 0},
        {"instance_count", RValue_MakeUndefined(), 3},
        {"instance_id", RValue_MakeUndefined(), TRUCK_A, 0},
        {"instance_id", RValue_MakeUndefined(), TRUCK_C, 2},
        {"instance_id", RValue_MakeUndefined(), -4, 3},
        {"instance_id", RValue_MakeUndefined(), -4, -1},
        {"instance_id", RValue_MakeUndefined(), -4},
        {"background_color", Num(255.5), 256},
        {"background_colour", RValue_MakeUndefined(), 256},  // one colour, two spellings
        {"background_showcolor", Num(0), 0},
        {"background_showcolour", RValue_MakeUndefined(), 0},
        {"background_visible", Num(1), 1, 3},
        {"background_visible", RValue_MakeUndefined(), 0, 2},
        {"background_visible", Num(1.4), 1, 9},  // past 7: background 0
        {"background_visible", RValue_MakeUndefined(), 1, 0},
        {"background_foreground", Num(0.5), 0, 1},  // 0.5 rounds to 0
        {"background_htiled", RValue_MakeUndefined(), 1, 5},
        {"background_vtiled", Num(0), 0, 5},
        {"background_index", Num(2.5), 2, 4},
        {"background_index", RValue_MakeUndefined(), -1, 6},
        {"background_x", Num(10.25), 10.25, 7},
        {"background_y", Num(0.1), double(0.1f), -5},  // stored as a float; a negative index selects 0
        {"background_xscale", RValue_MakeUndefined(), 1, 1},
        {"background_yscale", Num(-2), -2, 1},
        {"background_hspeed", Num(1.5), 1.5, 2},
        {"background_vspeed", Num(-0.5), -0.5, 2},
        {"background_blend", Num(0x00FF00), 0x00FF00, 3},
        {"background_alpha", Num(0.25), 0.25, 3},
        {"background_width", RValue_MakeUndefined(), 0, 4},  // names no background resource
        {"background_height", RValue_MakeUndefined(), 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.index));
        // Undefined marks a case that only reads, so this table cannot test writing undefined
        // itself.
        if (RValue_Kind(&c.written) != VALUE_UNDEFINED) {
            EXPECT_TRUE(Write(c.name, c.written, c.index));
        }
        EXPECT_EQ(Number(c.name, c.index), c.read);
    }
    // The read at index 9 is redirected just as the write was, so the table alone cannot tell
    // which background changed; the room is looked at directly.
    EXPECT_TRUE(Room_Current()->backgrounds[0].visible) << "index 9 wrote background 0";
    EXPECT_EQ(Room_Current()->backgrounds[0].y, 0.1f) << "index -5 wrote background 0";
}

TEST_F(RoomVariables, CaptionTakesAStringAndAnythingElseClearsIt) {
    Run_GameStart();
    ASSERT_TRUE(Write("room_caption", MakeString("Depot")));
    HeldValue text(Read("room_caption"));
    EXPECT_EQ(StringText(text.value), "Depot");
    // The number is accepted, not refused: the write answers true and the stored pointer becomes
    // null, yet the getter still answers an empty string.
    ASSERT_TRUE(Write("room_caption", Num(4)));
    EXPECT_EQ(Room_Current()->caption, nullptr);
    HeldValue empty(Read("room_caption"));
    EXPECT_EQ(StringText(empty.value), "");
}

TEST_F(RoomVariables, RoomSpeedSetsTheGameTimerOrTheRoomAndRefusesNonPositiveSpeeds) {
    Run_GameStart();
    ASSERT_TRUE(Write("room_speed", Num(50)));
    EXPECT_EQ(GameTimer_GetFPS(), 50) << "a version-2 game sets the game timer";
    EXPECT_EQ(Number("room_speed"), 50);
    // 0.4 is above zero but becomes 0 as a whole number, so it is refused just as -3 is.
    EXPECT_EQ(ReportedBy([] { Write("room_speed", Num(0.4)); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(ReportedBy([] { Write("room_speed", Num(-3)); }), "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(GameTimer_GetFPS(), 50) << "unchanged";

    // The game timer still runs at 50 here, so reading 45 proves the value comes from the room and
    // that the earlier write left the room alone.
    Game_Header().version2 = false;
    EXPECT_EQ(Number("room_speed"), 45) << "an older game reads its room's speed";
    ASSERT_TRUE(Write("room_speed", Num(24.9)));
    EXPECT_EQ(Room_Current()->speed, 24) << "truncated";
    EXPECT_EQ(ReportedBy([] { Write("room_speed", MakeString("fast")); }), "unable to convert string \"fast\" to number");
    EXPECT_EQ(Room_Current()->speed, 24);
    Game_Header().version2 = true;
    GameTimer_SetFPS(0);
}

TEST_F(RoomVariables, WritingRoomAsksForTheRoundedRoomAndAMissingRoomEndsTheGame) {
    Run_GameStart();
    // 0.6 rounds to 1, the yard. The write only leaves a request in RoomTarget.
    ASSERT_TRUE(Write("room", Num(0.6)));
    EXPECT_EQ(RoomTarget, 1);
    // Cleared so that the next check sees only what the second write asked for.
    RoomTarget = ROOM_TARGET_NONE;
    EXPECT_EQ(ReportedBy([] { Write("room", Num(7)); }), "Unexisting room number: 7");
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME);
    RoomTarget = ROOM_TARGET_NONE;
}

TEST_F(RoomVariables, AWrongKindIsRefusedAndChangesNothing) {
    Run_GameStart();
    for (const char* name : {"room_width", "room_persistent", "background_visible", "background_x",
                             "background_index", "background_color", "score", "lives", "health", "show_score",
                             "cursor_sprite"}) {
        HeldValue before(Read(name, 0));
        // "lots" holds no number, unlike the "17" that room_height accepts. Any report will do,
        // since the wording is not the point here.
        EXPECT_NE(ReportedBy([name] { Write(name, MakeString("lots"), 0); }), "") << name;
        HeldValue after(Read(name, 0));
        EXPECT_EQ(after.value.val, before.value.val) << name;
    }
    // A refused write to lives or health must not reach the events either.
    EXPECT_TRUE(TruckEventsRan().empty());
}

// The event runs when the old value was above 0 and the new one is not. Lives are rounded first,
// so 0.5 counts as 0 and 1.5 as 2. Health keeps its fraction: 0.5 is still above 0, and the step
// to -0.001 runs the event.
TEST_F(RoomVariables, LivesAndHealthPerformTheirEventsOnlyWhenTheyRunOut) {
    Run_GameStart();
    struct Case {
        const char* name;
        double written;
        std::vector<std::string> ran;
    };
    const std::vector<std::string> livesRan = {"lives:" + std::to_string(TRUCK_A), "lives:" + std::to_string(TRUCK_B),
                                               "lives:" + std::to_string(TRUCK_C)};
    const std::vector<std::string> healthRan = {"health:" + std::to_string(TRUCK_A),
                                                "health:" + std::to_string(TRUCK_B),
                                                "health:" + std::to_string(TRUCK_C)};
    // Each case starts from the value the one before it left, so reordering or removing one
    // changes what the next should run.
    const Case cases[] = {
        {"lives", 0, {}},          // from -1 (the start): was not above 0
        {"lives", 1, {}},
        {"lives", 0.4, livesRan},  // 1 to 0: once on every instance
        {"lives", -1, {}},         // 0 to -1: already out
        {"lives", 2, {}},
        {"lives", 0.5, livesRan},  // rounds to 0
        {"lives", 3, {}},
        {"lives", 1.5, {}},        // rounds to 2: still some
        {"health", 10, {}},
        {"health", 0, healthRan},
        {"health", -5, {}},
        {"health", 0.5, {}},
        {"health", -0.001, healthRan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.written));
        TruckEventsRan().clear();
        // Fatal on purpose: after a failed write the following cases would start from the wrong
        // value.
        ASSERT_TRUE(Write(c.name, Num(c.written)));
        EXPECT_EQ(TruckEventsRan(), c.ran);
    }
}
