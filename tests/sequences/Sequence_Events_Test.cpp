// A sequence's event members in a writer-made room: create at room start, the three steps in the
// step's order, destroy and clean-up when the element goes, asynchronous and broadcast events for
// the room's playing instances; and the script view of a sequence instance.
#include <algorithm>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/layers/Room_Sequences.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// What the members saw: "<member> <element of self>".
std::vector<std::string> g_seqEventsHeard;
// When set, the first clean-up member to run destroys this element, or the layer of this id.
int32_t g_seqEventsDestroyInCleanUp = -1;
int32_t g_seqEventsDestroyLayerInCleanUp = -1;

// The kind is checked before the cast, so a member run with no self or with some other object
// records "not-an-instance". The comparison in the test then fails, where a blind cast would read
// a foreign object as an instance.
std::string SeqEventsSelf(ZKObjectBase* self) {
    if (self == nullptr || self->ObjectKind() != OBJECT_KIND_SEQUENCE_INSTANCE) return "not-an-instance";
    return std::to_string(static_cast<CSequenceInstance*>(self)->id);
}

// One recorder per member. The stringised member name becomes the first word of the entry, and the
// function name has to stay seqev_ plus that member, because SetUp builds the names it puts in the
// data file from the same two pieces.
#define QN_SEQ_EVENT_RECORDER(member)                                                \
    QN_SCRIPT_FUNCTION(seqev_##member) {                                             \
        qn::Frame frame(__func__, self);                                             \
        g_seqEventsHeard.push_back(#member " " + SeqEventsSelf(self));               \
        *result = RValue_MakeUndefined();                                            \
        return result;                                                               \
    }
QN_SEQ_EVENT_RECORDER(create)
QN_SEQ_EVENT_RECORDER(destroy)
QN_SEQ_EVENT_RECORDER(step)
QN_SEQ_EVENT_RECORDER(begin)
QN_SEQ_EVENT_RECORDER(end)
QN_SEQ_EVENT_RECORDER(async)
#undef QN_SEQ_EVENT_RECORDER

QN_SCRIPT_FUNCTION(seqev_cleanup) {
    qn::Frame frame(__func__, self);
    // Recorded first, while self can still be read and before a destroy below can add entries of
    // its own, so the list keeps the order in which the members were entered.
    g_seqEventsHeard.push_back("cleanup " + SeqEventsSelf(self));
    if (g_seqEventsDestroyInCleanUp >= 0) {
        const int32_t id = g_seqEventsDestroyInCleanUp;
        // Reset before the destroy, not after: the destroy can run clean-up members again, and a
        // nested call that still saw the id would try to destroy the same element once more.
        g_seqEventsDestroyInCleanUp = -1;
        Layer_DestroyElement(Room_Current(), id, EmptyManagedLayer::Keep, InstanceFate::Keep);
        // Collects while the code that called this member is still running, so an object that code
        // goes on to use must still be held by something.
        GC_Collect(4);
    }
    if (g_seqEventsDestroyLayerInCleanUp >= 0) {
        const int32_t id = g_seqEventsDestroyLayerInCleanUp;
        // The same order as above. Destroying a layer can also clean up the other element on it,
        // which enters this function again.
        g_seqEventsDestroyLayerInCleanUp = -1;
        Room_Current()->DestroyLayer(id);
        GC_Collect(4);
    }
    *result = RValue_MakeUndefined();
    return result;
}

// The broadcast member reads event_data through the instance's own property.
QN_SCRIPT_FUNCTION(seqev_broadcast) {
    qn::Frame frame(__func__, self);
    std::string seen = "broadcast " + SeqEventsSelf(self);
    if (self != nullptr && self->ObjectKind() == OBJECT_KIND_SEQUENCE_INSTANCE) {
        // Properties live on the instance's prototype as property objects. The slot found here
        // holds the getter, which is then called with the instance as self.
        const RValue* slot = self->m_prototype->FindOwnSlot(Variable_FindId(self->m_prototype, "event_data"));
        RValue data = RValue_MakeUndefined();
        Property_CallGetter(slot->pObj, self, PROPERTY_INDEX_WHOLE, &data);
        // The test for 0 or more comes first because -1 stands for no map: without it, -1 on both
        // sides would compare equal and be recorded as " map".
        seen += RValue_ToReal(&data) >= 0 && RValue_ToReal(&data) == DsMap_GetEventData() ? " map" : " no-map";
    }
    g_seqEventsHeard.push_back(seen);
    *result = RValue_MakeUndefined();
    return result;
}

// Loads a small data file with one sequence and two rooms and starts the game in the first room,
// where two elements, a and b, play that same sequence. The helpers go from an element's place in
// the room's list to its instance, and reach properties through the prototype as a script's access
// would.
class SequenceEventsTest : public SequenceRoomFixture {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        DataFileDesc d;
        DataFileSequence seq;
        seq.name = "sq_events", seq.length = 10, seq.speed = 30;
        // The position in this list is the event id written to the data file, from create as 0 to
        // async as 6, so the order must not change.
        const char* members[] = {"create", "destroy", "cleanup", "step", "begin", "end", "async"};
        for (int32_t id = 0; id < 7; ++id) {
            const std::string function = std::string("qnl_Script_seqev_") + members[id];
            d.scripts.push_back({function, function});
            seq.eventFunctions.push_back({id, function});
        }
        // One message, "hello", keyed at position 1 of the sequence. The broadcast test places the
        // head just before it.
        seq.messages = {{1, 0, false, false, {{0, -1, -1, 0, 0, 0xFFFFFFFFu, -1, {}, "", {"hello"}}}}};
        d.sequences = {seq};
        DataFileRoom room;
        room.name = "rm_events";
        DataFileLayer assets;
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        assets.sequences = {{"a", 0, 0, 0, 1, 0}, {"b", 0, 0, 0, 1, 0}};
        room.layers = {assets};
        // A second room lists the sequence twice beside its own asset layer.
        DataFileRoom listed;
        listed.name = "rm_listed";
        listed.layers = {assets};
        listed.sequences = {"sq_events", "sq_events"};
        d.rooms = {room, listed};
        // Cleared before the game starts, so that the create entries made at room start are the
        // first ones in the list.
        g_seqEventsHeard.clear();
        g_seqEventsDestroyInCleanUp = -1;
        ASSERT_TRUE(Load(d)) << output;
        // The sequences have to be ready before the game starts, since entering the room creates
        // instances of them and runs their create members.
        ASSERT_TRUE(Sequences_Prepare());
        Run_GameStart();
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_EQ(Room_Current()->sequenceElements.size(), 2u);
    }
    // Gives the element's id, which is a different number from the id of the instance it plays;
    // InstanceAt follows the link from one to the other.
    static int32_t ElementAt(size_t i) { return Room_Current()->sequenceElements[i]; }
    static CSequenceInstance* InstanceAt(size_t i) {
        return SequenceManager_GetInstance(Layer_FindElementByID(Room_Current(), ElementAt(i))->sequenceInstanceId);
    }
    // Builds the same text as the recorders. It reads the instance, so call it before anything
    // that may destroy that instance.
    static std::string Heard(const char* member, const CSequenceInstance* instance) {
        return std::string(member) + " " + std::to_string(instance->id);
    }
    // The broadcast member is not among the data file's event functions: scripts assign it.
    static void AssignBroadcastMember() {
        // The method goes on the sequence, not on an instance, so both elements' instances share
        // it. The write barrier tells the collector about the new reference from sequence to
        // method, and the local value is freed once the sequence holds its own.
        CSequence* sequence = SequenceManager_GetSequence(0);
        RValue method = RValue_MakeUndefined();
        Method_Create(&method, qnl_Script_seqev_broadcast, sequence);
        sequence->AddValue("event_broadcast_message", &method, 0);
        GC_WriteBarrier(sequence, method.pObj);
        RValue_Free(&method);
    }
    // A property the prototype lacks reads as undefined. The caller frees the value returned.
    static RValue SeqEvRead(CSequenceInstance* o, const char* name, int64_t index = PROPERTY_INDEX_WHOLE) {
        const RValue* slot = o->m_prototype->FindOwnSlot(Variable_FindId(o->m_prototype, name));
        RValue r = RValue_MakeUndefined();
        if (slot != nullptr) Property_CallGetter(slot->pObj, o, index, &r);
        return r;
    }
    static double SeqEvReal(CSequenceInstance* o, const char* name) {
        RValue r = SeqEvRead(o, name);
        // A value that is not a real becomes -12345, which no test expects, so a missing property
        // cannot pass for a genuine 0 or -1.
        const double d = RValue_Kind(&r) == VALUE_REAL ? r.val : -12345;
        RValue_Free(&r);
        return d;
    }
    // Takes over the value passed in and frees it after the setter has run, so callers can hand
    // over a temporary.
    static void SeqEvWrite(CSequenceInstance* o, const char* name, RValue v) {
        const RValue* slot = o->m_prototype->FindOwnSlot(Variable_FindId(o->m_prototype, name));
        ASSERT_NE(slot, nullptr) << name;
        Property_CallSetter(slot->pObj, o, PROPERTY_INDEX_WHOLE, &v);
        RValue_Free(&v);
    }
};

TEST_F(SequenceEventsTest, TheRoomStartRunsEachInstancesCreateMemberWithTheInstanceAsSelf) {
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{Heard("create", InstanceAt(0)), Heard("create", InstanceAt(1))}));
}

TEST_F(SequenceEventsTest, StepsReachPlayingInstancesOnlyInTheStepsOrder) {
    SequenceInstance_Pause(InstanceAt(1));
    g_seqEventsHeard.clear();
    Run_Step();
    const CSequenceInstance* a = InstanceAt(0);
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{Heard("begin", a), Heard("step", a), Heard("end", a)}));

    // With a finished and b still paused from above, no instance is left to receive a step.
    InstanceAt(0)->finished = true;
    g_seqEventsHeard.clear();
    Run_Step();
    EXPECT_TRUE(g_seqEventsHeard.empty()) << "finished and paused instances get no step";
}

TEST_F(SequenceEventsTest, OnlyAsyncSystemOfTheAsynchronousEventsHasAMember) {
    g_seqEventsHeard.clear();
    Event_DispatchOtherAsync(62);
    EXPECT_TRUE(g_seqEventsHeard.empty());
    Event_DispatchOtherAsync(75);
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{Heard("async", InstanceAt(0)), Heard("async", InstanceAt(1))}));
}

TEST_F(SequenceEventsTest, BroadcastMessagesReachThePlayingSequencesWithTheirMapInEventData) {
    AssignBroadcastMember();
    // Both positions are set, so the step begins at 0.75 with no earlier stretch of the sequence
    // left to cross.
    InstanceAt(0)->headPosition = InstanceAt(0)->previousHeadPosition = 0.75f;  // crosses 1 next step
    SequenceInstance_Pause(InstanceAt(1));
    g_seqEventsHeard.clear();
    // Updates the sequences directly, because a whole Run_Step would add begin, step and end
    // entries to the list.
    SequenceManager_Update(Room_Current());
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{Heard("broadcast", InstanceAt(0)) + " map"}))
        << "the paused one does not hear it";
    // The map belongs to the broadcast alone: once the member has returned, event_data reads -1
    // again.
    EXPECT_EQ(SeqEvReal(InstanceAt(0), "event_data"), -1);
}

TEST_F(SequenceEventsTest, DestroyingAnElementRunsDestroyThenCleanUpAndReleasingOnlyCleanUp) {
    const CSequenceInstance* a = InstanceAt(0);
    // The expected texts are made now, since the instances they name are gone by the time the
    // lists are compared.
    const std::string destroy = Heard("destroy", a), cleanup = Heard("cleanup", a);
    const CSequenceInstance* b = InstanceAt(1);
    const std::string cleanupB = Heard("cleanup", b);
    g_seqEventsHeard.clear();
    RValue id = RValue_MakeReal(ElementAt(0));
    int32_t row = -1;
    // Finds the built-in by name and calls it by its index, so the destroy goes through the
    // function that scripts use.
    ASSERT_TRUE(Function_FindId("layer_sequence_destroy", &row));
    RValue result = RValue_MakeUndefined();
    RValue* args[] = {&id};
    Builtin_CallByIndex(nullptr, nullptr, &result, 1, row, args);
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{destroy, cleanup}));
    g_seqEventsHeard.clear();
    // Only b is left at this point. Releasing the room's elements gives it a clean-up entry but no
    // destroy entry.
    Layer_ReleaseRoomElements(Room_Current());
    EXPECT_EQ(g_seqEventsHeard, (std::vector<std::string>{cleanupB}));
    EXPECT_EQ(SequenceManager_InstanceCount(), 0);
}

TEST_F(SequenceEventsTest, ACleanUpMemberThatDestroysItsElementOrLayerLeavesNothingHalfFreed) {
    enum class What { OwnElement, Layer };
    struct Case {
        What what;
        bool byBuiltIn;  // layer_sequence_destroy, else the room's release of its elements
    } cases[] = {{What::OwnElement, false}, {What::Layer, false}, {What::Layer, true}};
    for (const Case& c : cases) {
        // Every case needs a fresh room, so the fixture is taken down and set up by hand. The
        // first pass discards the room made for the test itself, and the last room is taken down
        // by the framework as usual.
        TearDown();
        SetUp();
        // Both elements sit on this one layer, so destroying it from a's clean-up would take b
        // along as well.
        const int32_t layer = Layer_FindElementByID(Room_Current(), ElementAt(0))->layer->id;
        if (c.what == What::OwnElement) g_seqEventsDestroyInCleanUp = ElementAt(0);
        else g_seqEventsDestroyLayerInCleanUp = layer;
        if (c.byBuiltIn) {
            // The layer outlives the release that runs the member: destroying it then is refused.
            Layer_DestroyElement(Room_Current(), ElementAt(0), EmptyManagedLayer::Keep, InstanceFate::Keep);
            EXPECT_NE(Layer_FindByID(Room_Current(), layer), nullptr);
            // Only the first element went; b keeps its instance because its layer is still there.
            EXPECT_EQ(SequenceManager_InstanceCount(), 1);
        } else {
            // The member destroys its element or layer in the middle of this walk over the
            // elements, and the walk must still end with nothing left.
            Layer_ReleaseRoomElements(Room_Current());
            EXPECT_EQ(SequenceManager_InstanceCount(), 0);
            EXPECT_TRUE(Room_Current()->sequenceElements.empty());
        }
        // A collection and a full step afterwards would run into any dangling reference to the
        // freed element, layer or instance.
        GC_Collect(4);
        Run_Step();
        g_seqEventsDestroyInCleanUp = g_seqEventsDestroyLayerInCleanUp = -1;
    }
}

TEST_F(SequenceEventsTest, ARoomsListedSequencesArePlacedOnceTheSequencesAreRead) {
    // The rooms were read before the sequences: the layer is there, the elements are not yet.
    CRoom* listed = Room_Get(1);
    ASSERT_NE(listed, nullptr);
    RoomLayer* layer = Layer_FindByName(listed, "Sequence");
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->depth, 0);
    EXPECT_EQ(layer->elementCount, 0);
    Rooms_AddListedSequences();
    Rooms_AddListedSequences();  // a second pass adds nothing
    // Two, not one: a name repeated in the room's list gets an element for each entry, while the
    // repeated pass adds none.
    ASSERT_EQ(layer->elementCount, 2);
    for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
        EXPECT_EQ(e->kind, uint32_t(LAYER_ELEMENT_SEQUENCE));
        EXPECT_EQ(e->sequenceIndex, 0);
        // No instance yet, as instances are made when the room is entered.
        EXPECT_EQ(e->sequenceInstanceId, -1);
    }
    g_seqEventsHeard.clear();
    Room_Switch(1);
    // The assets layer's two elements and the two listed ones each get an instance.
    EXPECT_EQ(Room_Current()->sequenceElements.size(), 4u);
    // Counts create entries alone, since leaving the first room can record entries for its own
    // instances. Finding "create " at index 0 is a prefix test.
    EXPECT_EQ(std::count_if(g_seqEventsHeard.begin(), g_seqEventsHeard.end(),
                            [](const std::string& h) { return h.rfind("create ", 0) == 0; }),
              4);
}

TEST_F(SequenceEventsTest, TheInstancesScriptViewClampsItsWrites) {
    CSequenceInstance* a = InstanceAt(0);
    // The rows run in order on one instance, and the order matters for headDirection: -0.1 gives
    // -1, 0 then leaves that -1 in place, and 3 gives 1. speedScale is there to show a negative
    // value passing through unchanged.
    struct Case {
        const char* property;
        double written;
        double read;
    } cases[] = {
        {"headPosition", 12.5, 10},  // lowered to the length
        {"headPosition", -5, 0},
        {"headPosition", 4.5, 4.5},
        {"headDirection", -0.1, -1},
        {"headDirection", 0, -1},    // 0 keeps the direction
        {"headDirection", 3, 1},
        {"volume", -1, 0},
        {"speedScale", -2, -2},
    };
    for (const Case& c : cases) {
        SeqEvWrite(a, c.property, RValue_MakeReal(c.written));
        EXPECT_EQ(SeqEvReal(a, c.property), c.read) << c.property << " = " << c.written;
    }
    // 4.5 is the last head position written in the table. The setter moved the previous position
    // along with the head, so the next step does not treat the jump as a stretch that was played.
    EXPECT_EQ(a->previousHeadPosition, 4.5f) << "the head moves without crossing anything";
    EXPECT_EQ(SeqEvReal(a, "paused"), 0);
    EXPECT_EQ(SeqEvReal(a, "elementID"), ElementAt(0));
    EXPECT_EQ(SeqEvReal(InstanceAt(1), "elementID"), ElementAt(1));
}

TEST_F(SequenceEventsTest, TheSequencePropertyTakesOnlyExistingSequences) {
    CSequenceInstance* a = InstanceAt(0);
    // The property reads as the sequence object itself, not as its index.
    RValue read = SeqEvRead(a, "sequence");
    EXPECT_EQ(RValue_Kind(&read), VALUE_OBJECT);
    EXPECT_EQ(read.pObj, SequenceManager_GetSequence(0));
    RValue_Free(&read);
    ::testing::internal::CaptureStdout();
    // Index 7 does not exist, as 0 is the only sequence loaded. The next write passes an object
    // that does exist but is an instance, which is refused with a different message.
    SeqEvWrite(a, "sequence", RValue_MakeReal(7));
    SeqEvWrite(a, "sequence", RValue_MakeObject(a));
    const std::string console = ::testing::internal::GetCapturedStdout();
    // Both refused writes leave the instance on the sequence it had.
    EXPECT_EQ(a->sequenceId, 0);
    EXPECT_NE(console.find("sequence property - specified sequence does not exist"), std::string::npos) << console;
    EXPECT_NE(console.find("sequence property - specified object is not a sequence"), std::string::npos) << console;
}

TEST_F(SequenceEventsTest, AnInstanceWhoseElementIsGoneHasNoElement) {
    CSequenceInstance* a = InstanceAt(0);
    EXPECT_EQ(SeqEvReal(a, "elementID"), ElementAt(0));
    // Kept alive by the read below only through this test's own reference.
    Layer_FindElementByID(Room_Current(), ElementAt(0))->sequenceInstanceId = -1;
    // The id is found through the element's link to the instance: the instance itself was not
    // touched, yet cutting that link is enough to make it read -1.
    EXPECT_EQ(SeqEvReal(a, "elementID"), -1);
}

}  // namespace
