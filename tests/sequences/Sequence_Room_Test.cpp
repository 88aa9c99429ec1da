// Sequences placed in a writer-made room: the room start makes an instance for each sequence
// element, the step's sequence phase advances it at the sequence's speed, and the room end frees it.
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/layers/Room_Sequences.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RefString.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

// What the listener's Broadcast Message event and the moment script saw, in order.
std::vector<std::string> g_sequenceHeard;

// Turns an event map into one line of type, element and text, for example "sequence
// event|12|first|". A key that is not in the map gives "-", and so do all three when the id finds
// no map, so a wrong map shows up in the comparison and is not read through a null pointer.
std::string SeqHeardMap(double map) {
    std::string text;
    for (const char* key : {"event_type", "element_id", "message"}) {
        RValue k = RValue_MakeUndefined();
        RValue_InitString(&k, key);
        const CDS_Map* m = DsMap_Get(int32_t(map));
        const CDS_Map::Node* node = m != nullptr ? m->Find(&k) : nullptr;
        // The key was needed for the search alone; node belongs to the map and stays valid.
        RValue_Free(&k);
        if (node == nullptr) text += "-";
        else if (RValue_Kind(&node->value) == VALUE_STRING) text += TextForm(node->value);
        else text += std::to_string(int(RValue_ToReal(&node->value)));
        text += "|";
    }
    return text;
}

// When set, the listener destroys this element on hearing a message.
int32_t g_sequenceDestroyOnMessage = -1;

// Reads the event map while the message is being dispatched, because its id is cleared to -1
// afterwards.
QN_EVENT_FUNCTION(obj_listener_Other_76) {
    qn::Frame frame(__func__, self);
    g_sequenceHeard.push_back("message " + SeqHeardMap(double(DsMap_GetEventData())));
    // The element is destroyed from inside the dispatch that is still running for it. Resetting
    // the id keeps the next message from destroying it again, and the collection runs before the
    // handler returns, so whatever the dispatch still needs has to survive it.
    if (g_sequenceDestroyOnMessage >= 0) {
        Layer_DestroyElement(Room_Current(), g_sequenceDestroyOnMessage, EmptyManagedLayer::Keep, InstanceFate::Keep);
        g_sequenceDestroyOnMessage = -1;
        GC_Collect(4);
    }
}

QN_SCRIPT_FUNCTION(seq_moment) {
    qn::Frame frame(__func__, self);
    // self may be null, so that is tested before its kind is asked for.
    const bool selfIsInstance = self != nullptr && self->ObjectKind() == OBJECT_KIND_SEQUENCE_INSTANCE;
    // The event map id is logged as well: the expected -1 shows that no message map is set while a
    // moment runs.
    g_sequenceHeard.push_back(std::string("moment ") + (selfIsInstance ? "self" : "other") + " " +
                              std::to_string(DsMap_GetEventData()));
    *result = RValue_MakeUndefined();
    return result;
}

// Starts a room with three sequence elements and an object that listens for broadcasts, and calls
// built-ins by name through Real and Call. Tests mostly advance the sequences with
// SequenceManager_Update, which leaves out the rest of the game step, and read the order of
// messages and moments from g_sequenceHeard.
class SequenceRoomTest : public SequenceRoomFixture, protected BuiltinCalls<> {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        DataFileDesc d;
        DataFileSequence once;
        once.name = "sq_once", once.length = 10, once.speed = 30;
        DataFileSequence looping;
        looping.name = "sq_loop", looping.length = 10, looping.speed = 30, looping.loopMode = 1;
        // Messages at 1 (two texts) and 2, a moment at 1.5.
        once.messages = {{1, 0, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", {"first", "second"}}}},
                         {2, 0, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", {"third"}}}}};
        once.moments = {{1.5f, 0, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", {"seq_moment"}}}}};
        d.sequences = {once, looping};
                DataFileObject listener{"obj_listener"};
        // The name has to match the listener's event function above, with qnl_Object_ in front;
        // otherwise the data and the handler do not meet.
        listener.events.push_back({7, 76, "qnl_Object_obj_listener_Other_76"});
        d.objects.push_back(listener);
        DataFileRoom room;
        room.name = "rm_sequences";
        DataFileLayer assets;
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        // The second value is the sequence index and the last one the starting head. Index 7 does
        // not exist, since the data has sequences 0 and 1.
        assets.sequences = {{"once", 0, 5, 6, 1, 0}, {"loop", 1, 0, 0, 1, 9.7f}, {"missing", 7, 0, 0, 1, 3}};
        DataFileInstance heard;
        heard.object = "obj_listener";
        room.instances.push_back(heard);
        room.layers = {assets};
        d.rooms = {room};
        // The log is global and outlives each test, so it is emptied before the room starts.
        g_sequenceHeard.clear();
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
    }
    // The instances of the room's sequence elements, in the room's list order.
    static std::vector<CSequenceInstance*> Playing() {
        std::vector<CSequenceInstance*> out;
        for (int32_t id : Room_Current()->sequenceElements)
            out.push_back(SequenceManager_GetInstance(Layer_FindElementByID(Room_Current(), id)->sequenceInstanceId));
        return out;
    }
    static RValue SeqR(double d) { return RValue_MakeReal(d); }
    static RValue SeqS(const char* text) { return MakeString(text); }
    // A new element playing sq_once (length 10) on the asset layer of the current room.
    static double CreateOnce() { return Real("layer_sequence_create", {SeqS("Assets"), SeqR(3), SeqR(4), SeqS("sq_once")}); }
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
    // 9.7 + 0.5 = 10.2 passes the length 10, so the head goes on at 0.2.
    EXPECT_NEAR(playing[1]->headPosition, 0.2f, 1e-5);
    EXPECT_TRUE(playing[1]->wrapped);
    EXPECT_EQ(playing[2]->headPosition, 3) << "without its sequence it never moves";
    // The instance is still marked as set up, although it has no sequence to play.
    EXPECT_TRUE(playing[2]->initialised);
    // One step is done already; 19 more make 20 * 0.5 = 10, the length, where a sequence that does
    // not loop stops and is marked finished.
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
    // wrapped is set by hand as a marker: an update clears it, while a skipped instance would keep
    // it.
    once->wrapped = true;
    // A change bit on the element makes the update take in its paused instance. The update also
    // clears the mask, so one change does not keep forcing updates.
    element->sequenceChangeMask = 0x4000;
    SequenceManager_Update(Room_Current());
    EXPECT_FALSE(once->wrapped) << "updated";
    EXPECT_FLOAT_EQ(once->headPosition, 0.5f) << "but not advanced";
    EXPECT_EQ(element->sequenceChangeMask, 0u);
}

TEST_F(SequenceRoomTest, CrossedMessagesAreBroadcastInOrderThenCrossedMomentsRunWithTheInstanceAsSelf) {
    const int32_t element = Room_Current()->sequenceElements[0];
    {
        // The moment's method, bound to some other object: the call still runs on the instance.
        CSequence* s = SequenceManager_GetSequence(0);
        ASSERT_EQ(s->momentStore->GetKeyframeCount(), 1);
        CTrackKeyBase* key = s->momentStore->keyframes[0]->FirstChannelKey();
        ASSERT_NE(key, nullptr);
        RValue method = RValue_MakeUndefined();
        Method_Create(&method, qnl_Script_seq_moment, s);
        // The key holds the method under "event", which is what the moment calls. The barrier
        // tells the collector about the new reference from key to method, and the local value can
        // be freed because the key keeps its own.
        key->AddValue("event", &method, 0);
        GC_WriteBarrier(key, method.pObj);
        RValue_Free(&method);
    }
    std::vector<std::vector<std::string>> steps;
    for (int step = 0; step < 5; ++step) {
        // The log is emptied before each update, so each entry of steps holds what that one step
        // raised.
        g_sequenceHeard.clear();
        SequenceManager_Update(Room_Current());
        steps.push_back(g_sequenceHeard);
    }
    const std::string id = std::to_string(element);
    // Heads 0.5, 1, 1.5, 2, 2.5; a forward step crosses the keyframes from its previous head up
    // to (not at) its new one: the keyframe at 1 in the third step, the moment at 1.5 in the
    // fourth, the message at 2 in the fifth.
    EXPECT_EQ(steps[0], (std::vector<std::string>{}));
    EXPECT_EQ(steps[1], (std::vector<std::string>{}));
    EXPECT_EQ(steps[2], (std::vector<std::string>{"message sequence event|" + id + "|first|",
                                                  "message sequence event|" + id + "|second|"}));
    EXPECT_EQ(steps[3], (std::vector<std::string>{"moment self -1"}));
    EXPECT_EQ(steps[4], (std::vector<std::string>{"message sequence event|" + id + "|third|"}));
    EXPECT_EQ(DsMap_GetEventData(), -1) << "cleared after the dispatch";
}

TEST_F(SequenceRoomTest, AnElementDestroyedByAMessageHandlerGetsNoMomentAndTheRestOfItsTextsStillGo) {
    const std::vector<CSequenceInstance*> playing = Playing();
    CSequenceInstance* once = playing[0];
    // A scale of 2 makes the step 0.5 * 2 = 1, so the head goes from 1 to 2. The message at 2 is
    // not reached, because a forward step does not include its new position.
    once->headPosition = 1;
    once->speedScale = 2;  // one step crosses the message at 1 and the moment at 1.5
    g_sequenceDestroyOnMessage = Room_Current()->sequenceElements[0];
    SequenceManager_Update(Room_Current());
    // Clears the request in case no message was heard, so that a later test does not destroy an
    // element by surprise.
    g_sequenceDestroyOnMessage = -1;
    // The two entries are both texts of the keyframe at 1, the second heard after the destruction.
    // A third entry would be the moment at 1.5.
    ASSERT_EQ(g_sequenceHeard.size(), 2u);
    EXPECT_NE(g_sequenceHeard[1].find("second"), std::string::npos);
    EXPECT_EQ(SequenceManager_InstanceCount(), 2);
}

TEST_F(SequenceRoomTest, APausedInstanceCrossesNothing) {
    CSequenceInstance* once = Playing()[0];
    once->headPosition = once->previousHeadPosition = 1;
    SequenceInstance_Pause(once);
    // The message at 1 and the moment at 1.5 lie between the old head and 1.6, so both would be
    // heard if this jump counted as a step.
    once->headPosition = 1.6f;  // as if moved while paused
    SequenceManager_Update(Room_Current());
    EXPECT_TRUE(g_sequenceHeard.empty());
}

TEST_F(SequenceRoomTest, ReleasingTheRoomsElementsFreesTheirInstances) {
    ASSERT_EQ(SequenceManager_InstanceCount(), 3);
    Layer_ReleaseRoomElements(Room_Current());
    EXPECT_EQ(SequenceManager_InstanceCount(), 0);
    EXPECT_TRUE(Room_Current()->sequenceElements.empty());
    SequenceManager_Update(Room_Current());  // nothing left to read
    // A null room has to be accepted as well.
    SequenceManager_Update(nullptr);
}

TEST_F(SequenceRoomTest, ACreatedElementPlaysAtOnceInTheCurrentRoomAndItsGettersReadIt) {
    const double id = CreateOnce();
    ASSERT_GE(id, 0);
    // The layer is named "Assets" in the data, so this lookup shows that layer names match without
    // regard to case.
    EXPECT_EQ(Real("layer_sequence_exists", {SeqS("assets"), SeqR(id)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_x", {SeqR(id)}), 3);
    EXPECT_EQ(Real("layer_sequence_get_length", {SeqR(id)}), 10);
    EXPECT_EQ(Real("layer_sequence_get_headdir", {SeqR(id)}), 1);
    SequenceManager_Update(Room_Current());
    // The new instance takes part in the very next update without a room restart, and moves by 0.5
    // like the placed ones.
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), 0.5);
    RValue instance = Call("layer_sequence_get_instance", {SeqR(id)});
    ASSERT_EQ(RValue_Kind(&instance), VALUE_OBJECT);
    EXPECT_EQ(instance.pObj->ObjectKind(), OBJECT_KIND_SEQUENCE_INSTANCE);
    RValue_Free(&instance);
    Real("layer_sequence_destroy", {SeqR(id)});
    EXPECT_EQ(Real("layer_sequence_exists", {SeqS("assets"), SeqR(id)}), 0);
    EXPECT_EQ(SequenceManager_InstanceCount(), 3) << "its instance went with it";
    // The id no longer names an element; the getter answers -1 for it.
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), -1);
}

TEST_F(SequenceRoomTest, HeadPositionDirectionAndPlayFollowTheirRules) {
    const double id = CreateOnce();
    // The head is limited to the range from 0 to the length, 10 here: -5 becomes 0, 12.5 becomes
    // 10 and 4.25 stays as given.
    struct Case {
        double given, stored;
    } positions[] = {{-5, 0}, {12.5, 10}, {4.25, 4.25}};
    for (const Case& c : positions) {
        Real("layer_sequence_headpos", {SeqR(id), SeqR(c.given)});
        EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), c.stored) << c.given;
    }
    // The direction is stored as 1 or -1 according to the sign: 0 counts as forward, and -0.1
    // becomes a full -1.
    Real("layer_sequence_headdir", {SeqR(id), SeqR(0)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {SeqR(id)}), 1);
    Real("layer_sequence_headdir", {SeqR(id), SeqR(-0.1)});
    EXPECT_EQ(Real("layer_sequence_get_headdir", {SeqR(id)}), -1);
    // Run it backward to its start, then play again: it restarts at length - 1.
    for (int step = 0; step < 10 && Real("layer_sequence_is_finished", {SeqR(id)}) == 0; ++step)
        SequenceManager_Update(Room_Current());
    // Going back from 4.25 by 0.5 a step, the ninth step passes 0 and finishes the sequence. The
    // limit of 10 steps ends the loop even if the head were stuck.
    ASSERT_EQ(Real("layer_sequence_is_finished", {SeqR(id)}), 1);
    // Play on a finished instance clears the finished state and picks the restart by direction: 10
    // - 1 = 9 going backward.
    Real("layer_sequence_play", {SeqR(id)});
    EXPECT_EQ(Real("layer_sequence_is_finished", {SeqR(id)}), 0);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), 9);
    Real("layer_sequence_headdir", {SeqR(id), SeqR(1)});
    // With the head already on the end, one forward update is enough to finish the sequence again.
    Real("layer_sequence_headpos", {SeqR(id), SeqR(10)});
    SequenceManager_Update(Room_Current());
    Real("layer_sequence_play", {SeqR(id)});
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), 0) << "forward restarts at 0";

    Real("layer_sequence_pause", {SeqR(id)});
    EXPECT_EQ(Real("layer_sequence_is_paused", {SeqR(id)}), 1);
    SequenceManager_Update(Room_Current());
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), 0);
    Real("layer_sequence_play", {SeqR(id)});
    // At scale 2 one step moves the head by 0.5 * 2 = 1.
    Real("layer_sequence_speedscale", {SeqR(id), SeqR(2)});
    SequenceManager_Update(Room_Current());
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(id)}), 1);
}

TEST_F(SequenceRoomTest, TransformSettersMarkTheElementAndRefuseOtherKinds) {
    const double id = CreateOnce();
    Real("layer_sequence_x", {SeqR(id), SeqR(40)});
    Real("layer_sequence_angle", {SeqR(id), SeqR(90)});
    EXPECT_EQ(Real("layer_sequence_get_x", {SeqR(id)}), 40);
    EXPECT_EQ(Real("layer_sequence_get_angle", {SeqR(id)}), 90);
    // Each setter adds its own bit, and 0x4000 with 0x0100 gives 0x4100. No update may run before
    // this check, since it would clear the mask.
    EXPECT_EQ(Layer_FindElementByID(Room_Current(), int32_t(id))->sequenceChangeMask, 0x4100u);

    // A sprite element on the same layer gives an id that exists but is of the wrong kind.
    const double sprite = Real("layer_sprite_create", {SeqS("Assets"), SeqR(1), SeqR(2), SeqR(0)});
    testing::internal::CaptureStdout();
    Real("layer_sequence_x", {SeqR(sprite), SeqR(9)});
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("layer_sequence_x() - invalid sequence element specified"), std::string::npos) << printed;
    // The refused setter leaves the sprite's x at 1. The sequence getters fall back to fixed
    // values for an element of another kind: direction 1 and head position -1.
    EXPECT_EQ(Real("layer_sprite_get_x", {SeqR(sprite)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headdir", {SeqR(sprite)}), 1);
    EXPECT_EQ(Real("layer_sequence_get_headpos", {SeqR(sprite)}), -1);
}

TEST_F(SequenceRoomTest, CreateReportsAMissingLayerOrSequence) {
    // Sequence 0 exists, so the layer alone can cause this report; the next call has a good layer
    // and an unknown sequence name.
    EXPECT_NE(ReportedBy([] { Real("layer_sequence_create", {SeqS("nope"), SeqR(0), SeqR(0), SeqR(0)}); })
                  .find("could not find specified layer"),
              std::string::npos);
    EXPECT_NE(ReportedBy([] { Real("layer_sequence_create", {SeqS("Assets"), SeqR(0), SeqR(0), SeqS("sq_none")}); })
                  .find("couldn't find specified sequence"),
              std::string::npos);
    // Without arguments the built-in reports the wrong count instead of reading an id that was not
    // passed.
    EXPECT_NE(ReportedBy([] { Real("layer_sequence_play", {}); }).find("layer_sequence_play() - wrong number of arguments"),
              std::string::npos);
}

}  // namespace
