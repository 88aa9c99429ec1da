// sequence_instance_override_object in a writer-made room: the keys of an object drive an
// instance the game made in place of the one the sequence made, or make instances of another
// object; anything but a sequence instance is refused.
#include <string>
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/collector/GC.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Calls sequence_instance_override_object through the function table and checks which instances
// the room then holds. SetUp starts a room playing one sequence whose instance track names
// obj_made, object 0, from frame 0 for 30 frames. Playing finds the sequence instance, Override
// calls the built-in and LiveOf collects the live instances of an object. Whether a step ran
// before the override matters: after one, the made instance already exists and has to give way.
class SequenceOverrideTest : public SequenceRoomFixture {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        DataFileDesc d;
        d.objects = {DataFileObject{"obj_made"}, DataFileObject{"obj_other"}};
        DataFileSequence seq;
        seq.name = "sq_override", seq.length = 40, seq.speed = 30;
        DataFileSeqTrack track;
        track.kind = "InstanceTrack";
        DataFileSeqChannel made;
        made.a = 0;  // obj_made
        track.keyframes = {{0, 30, false, false, {made}}};
        seq.tracks = {track};
        d.sequences = {seq};
        d.rooms = {RoomPlaying("rm_override", {"s", 0, 0, 0, 1, 0})};
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
        Rooms_InstallHooks();
    }
    // Looks the instance up anew through the room's first sequence element. It must not be called
    // once the room's elements are released, because the list is empty then and has no index 0.
    static CSequenceInstance* Playing() {
        RoomLayerElement* e = Layer_FindElementByID(Room_Current(), Room_Current()->sequenceElements[0]);
        return SequenceManager_GetInstance(e->sequenceInstanceId);
    }
    // Being in the active list is not enough: an instance also has to be live, so destroyed ones
    // are not counted.
    static std::vector<CInstance*> LiveOf(int32_t object) {
        std::vector<CInstance*> out;
        for (CInstance* i = Room_Current()->active.head; i != nullptr; i = i->m_pRoomNext)
            if (i->object_index == object && Instance_IsLive(i)) out.push_back(i);
        return out;
    }
    // The target is passed on as it comes, so wrong kinds can be tried. A failed lookup returns
    // from this helper alone, and the calling test goes on.
    static void Override(RValue target, int32_t object, int32_t binding) {
        int32_t row = -1;
        ASSERT_TRUE(Function_FindId("sequence_instance_override_object", &row));
        RValue a = RValue_MakeReal(object), b = RValue_MakeReal(binding);
        RValue* args[] = {&target, &a, &b};
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(nullptr, nullptr, &result, 3, row, args);
        RValue_Free(&result);
    }
};

TEST_F(SequenceOverrideTest, AGameInstanceTakesOverTheKeysOfItsObjectAndOutlivesTheSequence) {
    Run_Step();
    ASSERT_EQ(LiveOf(0).size(), 1u);
    // This instance is of object 1, not of the object the keys name, and the override accepts it
    // all the same.
    CInstance* own = Instance_CreateDepth(1, 300, 300, 0);
    ASSERT_NE(own, nullptr);
    Override(RValue_MakeObject(Playing()), 0, own->id);
    EXPECT_TRUE(LiveOf(0).empty()) << "the instance the sequence made is destroyed";
    Run_Step();
    EXPECT_EQ(Playing()->activeTracks->instanceID, own->id);
    Layer_ReleaseRoomElements(Room_Current());
    ASSERT_EQ(LiveOf(1).size(), 1u) << "a taken-over instance survives the sequence instance";
    GC_Collect(4);
}

TEST_F(SequenceOverrideTest, BeforeTheFirstUpdateEveryObjectsKeysCanBeGivenAnotherObject) {
    // -3 as the object matches the keys of every object, and 1 is the index of obj_other. No step
    // has run, so there is no made instance to destroy yet.
    Override(RValue_MakeObject(Playing()), -3, 1);
    Run_Step();  // the first update's set-up makes what the keys now name
    EXPECT_TRUE(LiveOf(0).empty());
    EXPECT_EQ(LiveOf(1).size(), 1u);
}

TEST_F(SequenceOverrideTest, OnlyASequenceInstanceIsAccepted) {
    Run_Step();
    // The first target is the sequence itself, the second a plain number holding the right
    // instance's id; neither is converted to the instance.
    const RValue targets[] = {RValue_MakeObject(SequenceManager_GetSequence(0)), RValue_MakeReal(Playing()->id)};
    for (const RValue& target : targets)
        EXPECT_EQ(ReportedBy([&] { Override(target, 0, 1); }),
                  "sequence_instance_override_object() - specified sequence instance is not valid");
    EXPECT_EQ(LiveOf(0).size(), 1u) << "nothing changed";
    // A sequence instance whose sequence is gone is passed over without a word.
    Playing()->sequenceId = 7;
    // The data has one sequence, with id 0, so id 7 finds none.
    EXPECT_EQ(ReportedBy([&] { Override(RValue_MakeObject(Playing()), 0, 1); }), "");
    EXPECT_EQ(LiveOf(0).size(), 1u);
}

}  // namespace
