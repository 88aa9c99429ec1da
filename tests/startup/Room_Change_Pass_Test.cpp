// A room change asked for inside a frame is carried out by the main loop after that frame: the
// rest of the frame sees the old room (its draw is skipped), the next frame runs in the new one,
// and the game end at the close of the pass runs the last room's Room End and Game End. The frame
// in the new room runs a collector step: its instance has to survive it to see the game end.
#include <cstdlib>

#include "runner/instances/step/Step_Requests.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/startup/Run_Loop.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace room_change_pass_test {

namespace {
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}
void NoteInRoom(const char* what) { Log().push_back(std::string(what) + " " + std::to_string(CurrentRoomIndex)); }

void qnl_Object_pass_car_RoomStart(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_pass_car_RoomStart", self);
    NoteInRoom("room start");
}
QN_REGISTER(qnl_Object_pass_car_RoomStart);
void qnl_Object_pass_car_RoomEnd(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_pass_car_RoomEnd", self);
    NoteInRoom("room end");
}
QN_REGISTER(qnl_Object_pass_car_RoomEnd);
void qnl_Object_pass_car_GameEnd(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_pass_car_GameEnd", self);
    NoteInRoom("game end");
}
QN_REGISTER(qnl_Object_pass_car_GameEnd);

// A persistent keeper leaves a method bound to itself in a global, as a sign-in callback does.
QN_GLOBAL(passKept);
RValue* qnl_Script_pass_keeper_Bound(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_pass_keeper_Bound", self);
    return result;
}
QN_REGISTER(qnl_Script_pass_keeper_Bound);
void qnl_Object_pass_keeper_Create(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_pass_keeper_Create", self);
    qn::SetGlobal(global_passKept, qn::MethodValue(qnl_Script_pass_keeper_Bound, self));
}
QN_REGISTER(qnl_Object_pass_keeper_Create);

DataFileDesc TwoRoomGame() {
    DataFileDesc d;
    d.gameName = "room_change_pass";
    d.gameSpeed = 30;
    DataFileObject car;
    car.name = "pass_car";
    car.events = {{7, 4, "qnl_Object_pass_car_RoomStart"},
                  {7, 5, "qnl_Object_pass_car_RoomEnd"},
                  {7, 3, "qnl_Object_pass_car_GameEnd"}};
    d.objects.push_back(car);
    for (const char* name : {"rm_first", "rm_second"}) d.rooms.push_back(RoomWithOne(name, "pass_car"));
    return d;
}
}  // namespace

class RoomChangePass : public PassFixture {
protected:
    void SetUp() override {
        PassFixture::SetUp();
        Log().clear();
        frames = 0;
    }
    void TearDown() override {
        PassFixture::TearDown();
    }
    static inline int32_t frames = 0;
};

TEST_F(RoomChangePass, ARoomGotoTakesEffectAfterTheFrameThatAskedForIt) {
    Run_FrameHooks().step = [] {
        ++frames;
        NoteInRoom("step");
        if (frames == 1) {
            RoomTarget = 1;
            NoteInRoom("asked, still");
        }
        if (frames == 3) RoomTarget = ROOM_TARGET_END;
    };
    Run_FrameHooks().draw = [] { NoteInRoom("draw"); };
    ASSERT_EQ(Run("-game " + Write(TwoRoomGame())), 0) << output;
    EXPECT_EQ(Log(), (std::vector<std::string>{"room start 0", "step 0", "asked, still 0", "room end 0",
                                               "room start 1", "step 1", "draw 1", "step 1", "room end 1",
                                               "game end 1"}));
}

TEST_F(RoomChangePass, TheLoopPacesByThePlayingRoomsSpeedNotItsTemplates) {
    static int32_t paced = 0, corrected = 0, stored = 0, templateSpeed = 0;
    Run_FrameHooks().step = [] {
        if (++frames != 1) return;
        // As room_speed changes it: in the room that plays.
        Room_Current()->speed = 12;
        paced = Run_CurrentRate();
        Room_Current()->speed = 0;
        corrected = Run_CurrentRate();
        stored = Room_Current()->speed;
        templateSpeed = Room_Get(CurrentRoomIndex)->speed;
        RoomTarget = ROOM_TARGET_END;
    };
    ASSERT_EQ(Run("-game " + Write(TwoRoomGame())), 0) << output;
    EXPECT_EQ(paced, 12);
    EXPECT_EQ(corrected, 1) << "a speed of 0 paces as 1";
    EXPECT_EQ(stored, 1) << "and is stored back into the playing room";
    EXPECT_EQ(templateSpeed, 60) << "the template keeps its own";
}

// The game end lets go of the persistent instance while a global still holds a method bound to it:
// the last collections of the shut-down mark it through that method, so it must still be whole.
TEST_F(RoomChangePass, APersistentInstanceThatAGlobalMethodIsBoundToOutlivesTheGameEnd) {
    DataFileDesc game = TwoRoomGame();
    DataFileObject keeper;
    keeper.name = "pass_keeper";
    keeper.persistent = true;
    keeper.events = {{0, 0, "qnl_Object_pass_keeper_Create"}};
    game.objects.push_back(keeper);
    DataFileInstance instance;
    instance.object = "pass_keeper";
    game.rooms[0].instances.push_back(instance);
    Run_FrameHooks().step = [] {
        if (++frames == 2) RoomTarget = ROOM_TARGET_END;
    };
    ASSERT_EQ(Run("-game " + Write(game)), 0) << output;
    EXPECT_EQ(frames, 2);
}

}  // namespace room_change_pass_test
