// Sequences placed in a writer-made room: the room start makes an instance for each sequence
// element, the step's sequence phase advances it at the sequence's speed, and the room end frees it.
#include <vector>

#include "runner/instances/GameTimer.h"
#include "runner/instances/Step_Main.h"
#include "runner/rooms/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Sequences.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"

namespace {

class SequenceRoomTest : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        m_rate = GameTimer_Get().rate;
        GameTimer_SetFPS(60);
        DataFileDesc d;
        DataFileSequence once;
        once.name = "sq_once", once.length = 10, once.speed = 30;
        DataFileSequence looping;
        looping.name = "sq_loop", looping.length = 10, looping.speed = 30, looping.loopMode = 1;
        d.sequences = {once, looping};
        DataFileRoom room;
        room.name = "rm_sequences";
        DataFileLayer assets;
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        assets.sequences = {{"once", 0, 5, 6, 1, 0}, {"loop", 1, 0, 0, 1, 9.7f}, {"missing", 7, 0, 0, 1, 3}};
        room.layers = {assets};
        d.rooms = {room};
        ASSERT_TRUE(Load(d)) << output;
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
    }
    void TearDown() override {
        Room_DeleteInstances();
        Room_FreeAll();
        Layer_ResetForTest();
        SequenceSystem_Shutdown();
        GameTimer_SetFPS(m_rate);
        ObjectGameFixture::TearDown();
    }
    // The instances of the room's sequence elements, in the room's list order.
    static std::vector<CSequenceInstance*> Playing() {
        std::vector<CSequenceInstance*> out;
        for (int32_t id : Room_Current()->sequenceElements)
            out.push_back(SequenceManager_GetInstance(Layer_FindElementByID(Room_Current(), id)->sequenceInstanceId));
        return out;
    }
    double m_rate = 0;
};

TEST_F(SequenceRoomTest, TheRoomStartGivesEachSequenceElementAnInstanceWithItsHead) {
    const std::vector<CSequenceInstance*> playing = Playing();
    ASSERT_EQ(playing.size(), 3u);
    EXPECT_EQ(SequenceManager_InstanceCount(), 3);
    EXPECT_EQ(playing[0]->sequenceId, 0);
    EXPECT_EQ(playing[1]->headPosition, 9.7f);
    EXPECT_EQ(playing[2]->sequenceId, 7) << "a missing sequence still gets an instance";
}

TEST_F(SequenceRoomTest, EachStepAdvancesTheHeadsHalfAFrameAndWrapsTheLoop) {
    const std::vector<CSequenceInstance*> playing = Playing();
    ASSERT_EQ(playing.size(), 3u);
    Rooms_InstallHooks();
    Run_Step();
    EXPECT_FLOAT_EQ(playing[0]->headPosition, 0.5f);
    EXPECT_NEAR(playing[1]->headPosition, 0.2f, 1e-5);
    EXPECT_TRUE(playing[1]->wrapped);
    EXPECT_EQ(playing[2]->headPosition, 3) << "without its sequence it never moves";
    EXPECT_TRUE(playing[2]->initialised);
    for (int step = 0; step < 19; ++step) SequenceManager_Update(Room_Current());
    EXPECT_EQ(playing[0]->headPosition, 10);
    EXPECT_TRUE(playing[0]->finished);
}

TEST_F(SequenceRoomTest, AMovedElementForcesOneUpdateOfAPausedInstance) {
    CSequenceInstance* once = Playing()[0];
    SequenceManager_Update(Room_Current());
    SequenceInstance_Pause(once);
    SequenceManager_Update(Room_Current());
    EXPECT_FLOAT_EQ(once->headPosition, 0.5f);
    RoomLayerElement* element = Layer_FindElementByID(Room_Current(), Room_Current()->sequenceElements[0]);
    once->wrapped = true;
    element->sequenceChangeMask = 0x4000;
    SequenceManager_Update(Room_Current());
    EXPECT_FALSE(once->wrapped) << "updated";
    EXPECT_FLOAT_EQ(once->headPosition, 0.5f) << "but not advanced";
    EXPECT_EQ(element->sequenceChangeMask, 0u);
}

TEST_F(SequenceRoomTest, ReleasingTheRoomsElementsFreesTheirInstances) {
    ASSERT_EQ(SequenceManager_InstanceCount(), 3);
    Layer_ReleaseRoomElements(Room_Current());
    EXPECT_EQ(SequenceManager_InstanceCount(), 0);
    EXPECT_TRUE(Room_Current()->sequenceElements.empty());
    SequenceManager_Update(Room_Current());  // nothing left to read
    SequenceManager_Update(nullptr);
}

}  // namespace
