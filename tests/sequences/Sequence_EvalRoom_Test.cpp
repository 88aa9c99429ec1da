// Instance tracks in a writer-made room stepped through the frame: the sequence makes the instance
// its key names, moves it along its position track every step, and tearing down the sequence, its
// layer or the driven instance while it plays stays safe.
#include <cmath>
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/layers/Room_Sequences.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Rooms_Floor.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/sequences/Sequence_Room_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Starts a room that plays one sequence of 40 frames, whose single instance track makes obj_driven
// and steers it through a position and a rotation sub-track. The tests step the whole room frame
// instead of calling the evaluator, then look the playing instance and the driven instances up
// again through the room.
class SequenceDriveRoom : public SequenceRoomFixture {
protected:
    void SetUp() override {
        SequenceRoomFixture::SetUp();
        DataFileDesc d;
        d.objects.push_back(DataFileObject{"obj_driven"});
        DataFileSequence drive;
        // At this speed the head moves half a frame a step, so the 40 frames last 80 steps and the
        // longest run here, 44 steps, ends at head 22.
        drive.name = "sq_drive", drive.length = 40, drive.speed = 30;
        DataFileSeqTrack instanceTrack;
        instanceTrack.kind = "InstanceTrack";
        instanceTrack.name = "car";
        DataFileSeqChannel driven;
        driven.a = 0;  // obj_driven
        // The instance key covers frames 0 to 30 of the 40, which leaves a stretch at the end
        // where the sequence still plays but no instance key is under the head.
        instanceTrack.keyframes = {{0, 30, false, false, {driven}}};
        DataFileSeqTrack position;
        position.kind = "RealTrack", position.name = "position", position.subType = 14, position.interpolation = 1;
        DataFileSeqChannel x0, y0, x1, y1;
        x0.channel = 0, x0.value = 10, y0.channel = 1, y0.value = 20;
        x1.channel = 0, x1.value = 50, y1.channel = 1, y1.value = 100;
        // Channel 0 is x and channel 1 is y. From (10, 20) at frame 0 to (50, 100) at frame 20 the
        // position moves 2 across and 4 down per frame, and it stays at the second key after that.
        position.keyframes = {{0, 1, false, false, {x0, y0}}, {20, 1, false, false, {x1, y1}}};
        DataFileSeqTrack rotation;
        rotation.kind = "RealTrack", rotation.name = "rotation", rotation.subType = 8;
        DataFileSeqChannel angle;
        angle.value = 90;
        rotation.keyframes = {{0, 40, false, false, {angle}}};
        // Each description is copied into the one that holds it, so the sub-tracks must be set
        // before the track goes into the sequence, and the sequence must be complete before it
        // goes into the data file.
        instanceTrack.subTracks = {position, rotation};
        drive.tracks = {instanceTrack};
        d.sequences = {drive};
        d.rooms = {RoomPlaying("rm_drive", {"drive", 0, 5, 6, 1, 0})};
        // A fatal check that fails inside the helper returns only from the helper; this wrapper
        // stops SetUp as well.
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
        Rooms_InstallHooks();
    }
    // Goes from the room's first sequence element to the instance it plays, and gives null when
    // the room has no such element. It looks everything up anew on each call, so it never hands
    // out a pointer kept from before a teardown.
    static CSequenceInstance* Drive() {
        const std::vector<int32_t>& ids = Room_Current()->sequenceElements;
        if (ids.empty()) return nullptr;
        RoomLayerElement* element = Layer_FindElementByID(Room_Current(), ids[0]);
        return element != nullptr ? SequenceManager_GetInstance(element->sequenceInstanceId) : nullptr;
    }
    // The instances of obj_driven in the room.
    static std::vector<CInstance*> DrivenInstances() {
        std::vector<CInstance*> out;
        // Index 0 is obj_driven, the only object in the data file. An instance that has been
        // destroyed can still be linked in the room's list until the dead ones are removed, so it
        // is filtered out here.
        for (CInstance* i = Room_Current()->active.head; i != nullptr; i = i->m_pRoomNext)
            if (i->object_index == 0 && Instance_IsLive(i)) out.push_back(i);
        return out;
    }
};

TEST_F(SequenceDriveRoom, AnInstanceTrackCreatesItsInstanceAndMovesItEveryStep) {
    // Starting the room makes no driven instance; the first step does.
    EXPECT_TRUE(DrivenInstances().empty());
    // The head reaches the key at frame 20 on step 40, so the last four steps check that the
    // position is held. On step 10 the head is at 5, which puts the instance at x = 5 + 10 + 10 =
    // 25 and y = 6 + 20 + 20 = 46.
    for (int step = 1; step <= 44; ++step) {
        Run_Step();
        const std::vector<CInstance*> driven = DrivenInstances();
        // Exactly one on each step: the sequence keeps using the instance from the first step and
        // does not make another.
        ASSERT_EQ(driven.size(), 1u) << "step " << step;
        CInstance* car = driven[0];
        // Head 0.5 a step; x = 10 + 2 h and y = 20 + 4 h up to the key at 20, then held there;
        // the element sits at (5, 6).
        const float h = std::min(0.5f * float(step), 20.0f);
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_NEAR(car->x, 5 + 10 + 2 * h, 1e-3);
        EXPECT_NEAR(car->y, 6 + 20 + 4 * h, 1e-3);
        EXPECT_NEAR(car->image_angle, 90, 1e-3);
        EXPECT_TRUE((car->m_instanceFlags & INSTANCE_IN_SEQUENCE) != 0);
        EXPECT_EQ(car->m_pSequenceInstance, Drive());
        // The node and the instance refer to each other: the node holds the instance's id, and the
        // instance points back to the sequence instance.
        EXPECT_EQ(Drive()->activeTracks->instanceID, car->id);
        EXPECT_TRUE((car->m_instanceFlags & INSTANCE_VISIBLE) != 0);
    }
}

TEST_F(SequenceDriveRoom, AnInstanceWhoseKeyIsNotUnderTheHeadIsHiddenButStaysInTheSequence) {
    CSequenceInstance* drive = Drive();
    ASSERT_NE(drive, nullptr);
    Run_Step();
    // Moves the head directly, past the end of the instance key but before the sequence's end at
    // 40, so the next step still evaluates the track and finds no key.
    drive->headPosition = 35;  // past the key's 30 frames
    Run_Step();
    const std::vector<CInstance*> driven = DrivenInstances();
    ASSERT_EQ(driven.size(), 1u);
    EXPECT_FALSE((driven[0]->m_instanceFlags & INSTANCE_VISIBLE) != 0);
    EXPECT_TRUE((driven[0]->m_instanceFlags & INSTANCE_IN_SEQUENCE) != 0);
    // The node lets go of the id while the instance keeps its sequence flag, so hiding is not the
    // same as release.
    EXPECT_EQ(drive->activeTracks->instanceID, INSTANCE_ID_NOONE);
}

TEST_F(SequenceDriveRoom, FreeingTheSequenceInstanceDestroysTheInstanceItMade) {
    Run_Step();
    ASSERT_EQ(DrivenInstances().size(), 1u);
    Layer_ReleaseRoomElements(Room_Current());
    EXPECT_TRUE(DrivenInstances().empty());
    // Collecting and stepping once more would bring out a reference that the release left behind.
    GC_Collect(4);
    Run_Step();
}

TEST_F(SequenceDriveRoom, AnExistingInstanceTakenOverSurvivesTheSequenceInstanceUnflagged) {
    Run_Step();
    CSequenceInstance* drive = Drive();
    // It has the same object as the driven instance, so DrivenInstances counts both until the
    // takeover, and it starts at 300 so that being driven shows in its x.
    CInstance* own = Instance_CreateDepth(0, 300, 300, 0);
    ASSERT_NE(own, nullptr);
    {
        // The setup is called outside the sequence's own update, so the test puts the sequence on
        // the evaluation path itself for as long as the call lasts.
        SequenceEvalPathScope scope(SequenceManager_GetSequence(drive->sequenceId));
        SequenceInstance_SetupInstances(drive, SequenceManager_GetSequence(drive->sequenceId)->firstTrack, 0, own->id, -1);
    }
    EXPECT_EQ(DrivenInstances().size(), 1u) << "the instance the sequence made was destroyed";
    Run_Step();
    // This is the second step, so the head is at 1 and x is 5 + 10 + 2 = 17, far from the 300 it
    // was created at.
    EXPECT_NEAR(own->x, 5 + 10 + 2 * 1.0f, 1e-3) << "the taken-over instance is driven";
    Layer_ReleaseRoomElements(Room_Current());
    // Releasing the elements destroys an instance the sequence made but only lets go of one it
    // took over: the flag and the back pointer are cleared and the instance lives on.
    ASSERT_EQ(DrivenInstances().size(), 1u);
    EXPECT_EQ(DrivenInstances()[0], own);
    EXPECT_FALSE((own->m_instanceFlags & INSTANCE_IN_SEQUENCE) != 0);
    EXPECT_EQ(own->m_pSequenceInstance, nullptr);
}

// Each way of pulling something out from under a playing sequence; the steps that follow, with a
// collection between, must read nothing freed.
TEST_F(SequenceDriveRoom, DestroyingWhatAPlayingSequenceUsesIsSafe) {
    enum What { Sequence, Element, WholeLayer, Driven, TrackList };
    for (What what : {Sequence, Element, WholeLayer, Driven, TrackList}) {
        SCOPED_TRACE(int(what));
        // Each case needs a fresh room, so the fixture is torn down and set up by hand. The calls
        // still pair up, as the framework's own SetUp comes before the loop and its TearDown after
        // it.
        TearDown();
        SetUp();
        Run_Step();
        Run_Step();
        CSequenceInstance* drive = Drive();
        ASSERT_NE(drive, nullptr);
        // Fetched before the switch, because two of the cases change the sequence itself through
        // this pointer.
        CSequence* sequence = SequenceManager_GetSequence(drive->sequenceId);
        switch (what) {
            case Sequence:
                SequenceManager_RemoveSequence(sequence);
                break;
            case Element:
                // Both Keep arguments limit the removal to the element: the layer and the driven
                // instance stay, so the instance outlives the element that played its sequence.
                Layer_DestroyElement(Room_Current(), Room_Current()->sequenceElements[0], EmptyManagedLayer::Keep,
                                     InstanceFate::Keep);
                break;
            case WholeLayer:  // the driven instance sits on it too
                Room_Current()->DestroyLayer(Layer_FindByName(Room_Current(), "Assets")->id);
                EXPECT_TRUE(DrivenInstances().empty());
                break;
            case Driven:
                Instance_Destroy(DrivenInstances()[0]);
                // Takes the destroyed instance out of the room at once, so the next step meets an
                // id whose instance has already gone.
                Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
                break;
            case TrackList:
                // The sub-tracks are detached first, while the track can still be reached through
                // the sequence. Both ends of the list are then cleared together, since one left
                // set would still lead to the removed track.
                sequence->firstTrack->SetSubTracks({});
                sequence->firstTrack = sequence->lastTrack = nullptr;
                break;
        }
        // Collecting before the next step frees what the case cut loose, so a stale pointer would
        // be met by the steps below. The collection after each step does the same for what that
        // step lets go.
        GC_Collect(4);
        for (int step = 0; step < 3; ++step) {
            Run_Step();
            GC_Collect(4);
        }
    }
}

TEST_F(SequenceDriveRoom, TheInstanceScriptViewReadsAndLimitsItsFields) {
    Run_Step();
    CSequenceInstance* drive = Drive();
    ASSERT_NE(drive, nullptr);
    // The script properties live on the prototype, not on the instance, and each slot holds an
    // object that carries the getter and setter. A missing name fails the check and gives null.
    auto propertyOf = [](ZKObjectBase* o, const char* name) {
        ZKObjectBase* prototype = o->m_prototype;
        const RValue* slot = prototype != nullptr ? prototype->FindOwnSlot(Variable_FindId(prototype, name)) : nullptr;
        EXPECT_NE(slot, nullptr) << name;
        return slot != nullptr ? slot->pObj : nullptr;
    };
    auto read = [&](const char* name, int64_t index = PROPERTY_INDEX_WHOLE) {
        RValue r = RValue_MakeUndefined();
        Property_CallGetter(propertyOf(drive, name), drive, index, &r);
        return r;
    };
    // Frees the value only after converting it, so it also suits a getter that returns something
    // with storage.
    auto readReal = [&](const char* name) {
        RValue r = read(name);
        const double v = RValue_ToReal(&r);
        RValue_Free(&r);
        return v;
    };
    auto write = [&](const char* name, double value) {
        const RValue v = RValue_MakeReal(value);
        Property_CallSetter(propertyOf(drive, name), drive, int32_t(PROPERTY_INDEX_WHOLE), &v);
    };
    struct Case {
        const char* property;
        double written, read;
    };
    // The head is limited to 0..40, the sequence's length. A direction keeps only its sign, so
    // -0.1 reads -1; the row for 0 expects the -1 that the row before left, so keep those two in
    // this order. Volume stops at 0, while the speed scale may be negative.
    for (const Case& c : {Case{"headPosition", 100, 40}, Case{"headPosition", -5, 0}, Case{"headPosition", 12.5, 12.5},
                          Case{"headDirection", -0.1, -1}, Case{"headDirection", 0, -1}, Case{"volume", -1, 0},
                          Case{"speedScale", -2, -2}}) {
        write(c.property, c.written);
        EXPECT_EQ(readReal(c.property), c.read) << c.property << " = " << c.written;
    }
    // 12.5 is the last head value the table writes. With both heads equal, no span is left between
    // the old position and the new one.
    EXPECT_EQ(drive->previousHeadPosition, 12.5f) << "a head write moves both heads";

    RValue sequence = read("sequence");
    ASSERT_EQ(RValue_Kind(&sequence), VALUE_OBJECT);
    EXPECT_EQ(sequence.pObj, SequenceManager_GetSequence(0));
    RValue_Free(&sequence);
    testing::internal::CaptureStdout();
    // No sequence has id 42: the setter prints a message and keeps the old sequence, as the check
    // of sequenceId shows.
    write("sequence", 42);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("sequence property - specified sequence does not exist"),
              std::string::npos);
    EXPECT_EQ(drive->sequenceId, 0);

    RValue nodes = read("activeTracks");
    ASSERT_EQ(RValue_Kind(&nodes), VALUE_ARRAY);
    ASSERT_EQ(nodes.pArray->length, 1);
    // The array holds the node itself, not a copy, so a script that writes to it changes the node
    // being played.
    EXPECT_EQ(nodes.pArray->elements[0].pObj, drive->activeTracks);
    RValue_Free(&nodes);

    const int32_t element = Room_Current()->sequenceElements[0];
    EXPECT_EQ(readReal("elementID"), element);
    EXPECT_EQ(readReal("paused"), 0);
    Layer_DestroyElement(Room_Current(), element, EmptyManagedLayer::Keep, InstanceFate::Keep);
}

TEST_F(SequenceDriveRoom, AnInstanceWhoseElementIsGoneHasNoElementId) {
    Run_Step();
    CSequenceInstance* drive = Drive();
    ASSERT_NE(drive, nullptr);
    RoomLayerElement* element = Layer_FindElementByID(Room_Current(), Room_Current()->sequenceElements[0]);
    // Cuts the link by hand while both objects still exist. The lookup must then give -1, and must
    // find the element again once the link is back, so it goes by the element's present link.
    element->sequenceInstanceId = -1;  // the element no longer plays it
    EXPECT_EQ(SequenceInstance_Hooks().findElement(drive), -1);
    element->sequenceInstanceId = drive->id;
    EXPECT_EQ(SequenceInstance_Hooks().findElement(drive), element->id);
}

// A parameter sub-track with one key holding the channel values, over the whole sequence.
CSequenceBaseTrack* DriveParameterTrack(int32_t type, int32_t subType, std::vector<float> values, uint32_t colour = 0) {
    CSequenceBaseTrack* track = SequenceTrack_New(type);
    track->subType = subType;
    auto* map = new KeyframeChannelMap(4);
    // At least one key is made even for an empty list, because a colour track takes its value from
    // the colour argument. A real track must be given at least one value, since the loop reads
    // values[0].
    for (size_t c = 0; c < std::max<size_t>(values.size(), 1); ++c) {
        CTrackKeyBase* key = TrackKey_New(type);
        key->channel = int32_t(c);
        if (type == SEQ_TRACK_REAL) static_cast<CRealTrackKey*>(key)->value = values[c];
        if (type == SEQ_TRACK_COLOUR) static_cast<CColorTrackKey*>(key)->colour = colour;
        map->Insert(int32_t(c), key);
    }
    track->store->AddKeyframe(0, 40, false, false, map);
    return track;
}

TEST_F(SequenceDriveRoom, AMirroredTransformFlipsOneScaleOfTheDrivenInstance) {
    struct Case {
        float rotation, xscale, yscale;
        float angle, drivenX, drivenY;  // angle compared modulo 360
    };
    // A transform with one negative scale has two readings, because mirroring x equals mirroring y
    // and turning by 180. With rotation 0 and xscale -1 the matrix alone reads as angle 180; that
    // is 180 off the node's angle, so x is the flipped axis.
    const Case cases[] = {
        {90, -1, 1, 90, -1, 1},  // the angle comes out 180 off the node's: x flips
        {0, 1, -1, 0, 1, -1},    // the angle matches the node's: y flips
        {0, -1, 1, 0, -1, 1},
        {30, 2, 3, 30, 2, 3},    // not mirrored
    };
    CSequenceBaseTrack* instanceTrack = SequenceManager_GetSequence(0)->firstTrack;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rotation) + " " + std::to_string(c.xscale) + " " + std::to_string(c.yscale));
        // Replaces all the sub-tracks of the loaded track, the position included, so each case
        // runs with only its own rotation and scale.
        instanceTrack->SetSubTracks({DriveParameterTrack(SEQ_TRACK_REAL, 8, {c.rotation}),
                                     DriveParameterTrack(SEQ_TRACK_REAL, 15, {c.xscale, c.yscale})});
        Run_Step();
        const std::vector<CInstance*> driven = DrivenInstances();
        ASSERT_EQ(driven.size(), 1u);
        EXPECT_NEAR(driven[0]->image_xscale, c.drivenX, 1e-4);
        EXPECT_NEAR(driven[0]->image_yscale, c.drivenY, 1e-4);
        // Wraps the difference into 0..360, and the check then takes the shorter way round: a
        // difference of -0.0001 becomes 359.9999 and counts as 0.0001.
        const double angle = std::fmod(std::fmod(double(driven[0]->image_angle) - c.angle, 360.0) + 360.0, 360.0);
        EXPECT_NEAR(std::min(angle, 360 - angle), 0, 1e-3);
    }
}

TEST_F(SequenceDriveRoom, AColourMultiplyTintsTheDrivenInstanceWithTheElementsBlend) {
    CSequenceBaseTrack* instanceTrack = SequenceManager_GetSequence(0)->firstTrack;
    // The top byte 0x80 is the alpha and goes to image_alpha; the lower three bytes are the tint
    // and go to image_blend.
    instanceTrack->SetSubTracks({DriveParameterTrack(SEQ_TRACK_COLOUR, 10, {}, 0x80FF8040u)});
    Run_Step();
    CInstance* car = DrivenInstances().at(0);
    EXPECT_EQ(car->image_blend, 0xFF8040u);
    // The tolerance allows for one step of an 8-bit alpha.
    EXPECT_NEAR(car->image_alpha, 128 / 255.0, 1.01 / 255);
    // An instance with a tint must not stay marked for the simple draw.
    EXPECT_FALSE((car->m_instanceFlags & INSTANCE_SIMPLE_DRAW) != 0);

    RoomLayerElement* element = Layer_FindElementByID(Room_Current(), Room_Current()->sequenceElements[0]);
    // With the element at 128 in each channel, 255 x 128 / 255 gives 0x80, 128 x 128 / 255 = 64.25
    // gives 0x40 and 64 x 128 / 255 = 32.1 gives 0x20. The alpha is scaled by the element's 0.5 in
    // the same way.
    element->blend = 0x808080;  // half of each channel
    element->alpha = 0.5f;
    Run_Step();
    EXPECT_EQ(car->image_blend, 0x804020u) << "trunc(255 x multiply x element / 255) per channel";
    EXPECT_NEAR(car->image_alpha, 0.5 * 128 / 255.0, 1.01 / 255);
}

}  // namespace
