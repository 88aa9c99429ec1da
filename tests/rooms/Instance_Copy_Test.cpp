// Moving an instance's whole state: copying one live instance into another, and its save record
// written and read back (whole, or refused without a change when cut short or corrupt).
#include <cstring>
#include <vector>

#include "runner/instances/Instance_Save.h"
#include "runner/instances/Instance_SavedState.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"
#include "tests/rooms/Rooms_TestSupport.h"

namespace {

// The ids are arbitrary but must differ from each other and from 123, which the tests give only to
// the target to see whether its own variables go or stay.
constexpr int32_t VAR_NAME = 7, VAR_SCORE = 9;

class InstanceCopy : public RoomFixture {
protected:
    // An instance that differs from a fresh one in every group of fields a copy must carry.
    CInstance* Busy(float x, float y) {
        // The instance is handed to the object container, and the tests do not delete it. Every
        // instance made here has id 4242, while the targets are made with id 1, so a copied id can
        // be told from a kept one.
        auto* i = new CInstance(x, y, 4242, -1, false);
        ObjectContainer_Add(i);
        i->image_index = 3;
        i->image_speed = 0.25f;
        i->SetImageXScale(2);
        i->image_blend = 0x00FF00;
        i->image_alpha = 0.5f;
        i->mask_index = 6;
        i->depth = -30;
        // The start and previous positions all differ from x and y, so a copy that filled them
        // from the current position would be caught.
        i->xstart = 1, i->ystart = 2, i->xprevious = x - 1, i->yprevious = y - 1;
        i->friction = 0.5f;
        i->gravity = 0.2f;
        i->gravity_direction = 180;
        // Components of 3 and -4 make a velocity of length 5 that lies on neither axis, so speed
        // and direction both hold telling values when they are compared.
        i->SetHSpeed(3);
        i->SetVSpeed(-4);
        // These edges are made up and match no sprite. Clearing the stale bit afterwards marks
        // them as current, so they are not worked out anew before the comparison.
        i->bbox_left = 10, i->bbox_right = 20, i->bbox_top = 30, i->bbox_bottom = 40;
        i->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
        // The first and the last alarm are set, so a copy that stops one short is noticed.
        i->SetAlarm(0, 5);
        i->SetAlarm(11, 99);
        // A fresh instance has no path record, and m_pPathTimeline is null until path or timeline
        // setters like these are used. Every Busy instance therefore has one.
        i->SetPathIndex(2);
        i->SetPathPosition(0.75f);
        i->SetPathSpeed(-2);
        i->SetPathEndAction(3);
        i->SetPathOriginX(300);
        i->SetPathOriginY(400);
        i->SetTimelineIndex(1);
        i->SetTimelinePosition(12);
        i->layer = 77;
        i->m_instanceFlags |= INSTANCE_PERSISTENT;
        // One variable holds counted text and the other a plain number, so both ways of carrying a
        // value are covered.
        RValue_SetString(i->GetMapVarSlot(VAR_NAME), "car");
        *i->GetMapVarSlot(VAR_SCORE) = RValue_MakeReal(1250);
        return i;
    }

    // The argument a is the original and must have a path record, since it is read without a
    // check; only b is checked. A failed ASSERT leaves this helper but not the test that called
    // it.
    static void ExpectSameState(const CInstance& a, const CInstance& b) {
        EXPECT_EQ(a.id, b.id);
        // The leading std::pair fixes the element type for the whole list, and the later braces
        // convert to it. The comparison is exact because a copy does no arithmetic that could
        // round.
        for (auto [u, v] : {std::pair{a.image_index, b.image_index}, {a.image_speed, b.image_speed},
                            {a.image_xscale, b.image_xscale}, {a.image_alpha, b.image_alpha}, {a.depth, b.depth},
                            {a.x, b.x}, {a.y, b.y}, {a.xstart, b.xstart}, {a.yprevious, b.yprevious},
                            {a.direction, b.direction}, {a.speed, b.speed}, {a.friction, b.friction},
                            {a.gravity, b.gravity}, {a.gravity_direction, b.gravity_direction},
                            {a.hspeed, b.hspeed}, {a.vspeed, b.vspeed}, {a.bbox_left, b.bbox_left},
                            {a.bbox_bottom, b.bbox_bottom}})
            EXPECT_EQ(u, v);
        EXPECT_EQ(a.image_blend, b.image_blend);
        EXPECT_EQ(a.mask_index, b.mask_index);
        EXPECT_EQ(a.GetAlarm(0), b.GetAlarm(0));
        EXPECT_EQ(a.GetAlarm(11), b.GetAlarm(11));
        EXPECT_EQ(a.layer, b.layer);
        // Only the persistent bit is compared, as other bits describe where an instance stands in
        // its room and may rightly differ between the two.
        EXPECT_EQ(a.m_instanceFlags & INSTANCE_PERSISTENT, b.m_instanceFlags & INSTANCE_PERSISTENT);
        ASSERT_NE(b.m_pPathTimeline, nullptr);
        const InstancePathTimeline &p = *a.m_pPathTimeline, &q = *b.m_pPathTimeline;
        EXPECT_EQ(p.path_index, q.path_index);
        EXPECT_EQ(p.path_position, q.path_position);
        EXPECT_EQ(p.path_speed, q.path_speed);
        EXPECT_EQ(p.path_endaction, q.path_endaction);
        EXPECT_EQ(p.path_xstart, q.path_xstart) << "the path's origin";
        EXPECT_EQ(p.path_ystart, q.path_ystart);
        EXPECT_EQ(p.timeline_index, q.timeline_index);
        EXPECT_EQ(p.timeline_position, q.timeline_position);
        ASSERT_NE(b.FindOwnSlot(VAR_NAME), nullptr);
        EXPECT_STREQ(b.FindOwnSlot(VAR_NAME)->pRefString->text, "car");
        EXPECT_EQ(b.FindOwnSlot(VAR_SCORE)->val, 1250);
    }
};

TEST_F(InstanceCopy, ACopyTakesTheWholeStateSharesReferencesAndDropsItsOwnVariables) {
    CInstance* source = Busy(50, 60);
    auto* target = new CInstance(0, 0, 1, -1, false);
    ObjectContainer_Add(target);
    *target->GetMapVarSlot(123) = RValue_MakeReal(1);
    // The bit is set on the target alone, so finding it after the copy shows that it was kept and
    // not taken from the source.
    target->m_instanceFlags |= INSTANCE_IN_COLLISION_TREE;

    target->CopyFrom(source, false);
    ExpectSameState(*source, *target);
    EXPECT_EQ(target->FindOwnSlot(123), nullptr) << "the copy holds the source's variables, no others";
    EXPECT_EQ(target->FindOwnSlot(VAR_NAME)->pRefString, source->FindOwnSlot(VAR_NAME)->pRefString);
    // The two holders are the source's slot and the target's slot. A count of 1 here would let the
    // text be freed while one of them still pointed to it.
    EXPECT_EQ(source->FindOwnSlot(VAR_NAME)->pRefString->count, 2) << "one text, held twice";
    EXPECT_NE(target->m_instanceFlags & INSTANCE_IN_COLLISION_TREE, 0u) << "its own place in the tree stays";
    EXPECT_NE(target->m_pPathTimeline, source->m_pPathTimeline) << "a record of its own";

    // Changing one afterwards leaves the other alone.
    RValue_SetString(target->GetMapVarSlot(VAR_NAME), "van");
    // Setting the target's variable puts a new text in its slot and does not write into the shared
    // one.
    EXPECT_STREQ(source->FindOwnSlot(VAR_NAME)->pRefString->text, "car");
    target->SetPathOriginX(1);
    EXPECT_EQ(source->m_pPathTimeline->path_xstart, 300);
}

// The copy reads the saved-state table: every field a save or a rollback holds comes over, the
// sort depth and the mouse-over bits among them, and a path the target had and the source has not
// goes, as applying a saved state drops it. A field added to the table is copied without more.
TEST_F(InstanceCopy, ACopyCarriesEveryFieldOfTheSavedStateTable) {
    CInstance* source = Busy(50, 60);
    // Busy leaves these six fields alone, so they get values here that a fresh target would not
    // have by chance.
    source->m_sortDepth = -31.5f;
    source->m_stepWord = 0x5;
    source->m_sequencePosition = 4.5f;
    source->m_sequenceDirection = -1;
    source->m_cachedFrameCount = 8;
    source->m_imageSpeedScale = 0.5f;
    auto* target = new CInstance(0, 0, 1, -1, false);
    ObjectContainer_Add(target);

    std::vector<SavedFieldEntry> everyField;
    for (size_t f = 0; f < size_t(SavedField::Count); ++f) everyField.push_back({SavedField(f)});
    // One layout serves both captures, so the same offset means the same field in both buffers and
    // the bytes can be compared directly.
    const InstanceFieldsLayout layout = InstanceFields_Layout(everyField, {}, 0);

    target->CopyFrom(source, false);
    const InstanceFields want = InstanceFields_Capture(*source, layout);
    const InstanceFields got = InstanceFields_Capture(*target, layout);
    // The second buffer takes its size from the first, declared just before it. Both start zeroed,
    // so any byte that packing leaves untouched is equal in the two and cannot cause a false
    // difference.
    std::vector<uint8_t> wantBytes(InstanceFields_Bytes(layout, true)), gotBytes(wantBytes.size());
    InstanceFields_Pack(layout, want, wantBytes.data());
    InstanceFields_Pack(layout, got, gotBytes.data());
    // The offset follows the order of everyField, the order the fields are packed in. A 4-byte
    // field followed by an 8-byte one puts the third at offset 12. Comparing field by field lets a
    // failure name the member that was missed.
    size_t at = 0;
    for (const SavedFieldEntry& entry : everyField) {
        const SavedFieldRow& row = SavedField_Row(entry.field);
        const size_t bytes = SavedItem_Bytes(row.item);
        EXPECT_EQ(std::memcmp(&wantBytes[at], &gotBytes[at], bytes), 0)
            << (row.member != nullptr ? row.member : "(a field of no member)") << " was not copied";
        at += bytes;
    }
    // After the loop the offset stands just past the last table field, so this compares everything
    // that remains in one piece.
    EXPECT_EQ(std::memcmp(wantBytes.data() + at, gotBytes.data() + at, wantBytes.size() - at), 0)
        << "the alarms or the path record";
    EXPECT_EQ(target->m_imageSpeedScale, 0.5f) << "carried apart from the table";

    // A source without a path: the target's path goes.
    CInstance* walker = Busy(1, 2);
    // The record is deleted by hand, so the pointer must be cleared on the next line; otherwise
    // the copy would read freed memory. The walker still has its own record from Busy.
    delete source->m_pPathTimeline;
    source->m_pPathTimeline = nullptr;
    walker->CopyFrom(source, false);
    EXPECT_EQ(walker->m_pPathTimeline, nullptr) << "the target kept a path the source does not have";
}

TEST_F(InstanceCopy, TheSaveRecordComesBackWhole) {
    CInstance* source = Busy(50, 60);
    // The bit is set so that the record is written by an instance on a layer, and the checks below
    // can show that reading it back does not claim a place on one.
    source->m_instanceFlags |= INSTANCE_ON_LAYER;
    SaveWriter_Memory writer;
    source->Serialise(&writer);

    auto* back = new CInstance(0, 0, 1, -1, false);
    ObjectContainer_Add(back);
    // The reader works on the writer's bytes, so the writer has to stay alive until reading is
    // done.
    SaveReader_Memory reader(writer.Data(), writer.Size());
    ASSERT_TRUE(back->Deserialise(&reader, false)) << reader.Error();
    // Nothing left over means that reading consumed exactly what writing produced. A field added
    // to only one side would upset this or the values compared next.
    EXPECT_EQ(reader.Remaining(), 0u);
    ExpectSameState(*source, *back);
    EXPECT_EQ(back->m_instanceFlags & INSTANCE_ON_LAYER, 0u) << "where it stands now is its own";
    // Stricter than the shared check: every flag other than the layer bit must match, not just the
    // persistent one.
    EXPECT_EQ(back->m_instanceFlags & ~INSTANCE_ON_LAYER, source->m_instanceFlags & ~INSTANCE_ON_LAYER);
}

TEST_F(InstanceCopy, ARecordCutShortOrClaimingTooManyMembersChangesNothing) {
    CInstance* source = Busy(50, 60);
    SaveWriter_Memory writer;
    source->Serialise(&writer);
    // A copy of the record, because the member count inside it is overwritten further down.
    std::vector<uint8_t> bytes(writer.Data(), writer.Data() + writer.Size());

    auto* target = new CInstance(5, 6, 1, -1, false);
    ObjectContainer_Add(target);
    *target->GetMapVarSlot(123) = RValue_MakeReal(1);
    // Every length from 0 to one byte short of the whole is tried on the same target. Nothing is
    // reset in between, so a partial change made by any one attempt would remain for the checks at
    // the end.
    for (size_t length = 0; length < bytes.size(); ++length) {
        SaveReader_Memory reader(bytes.data(), length);
        ASSERT_FALSE(target->Deserialise(&reader, false)) << length;
        EXPECT_NE(reader.Error(), nullptr);
    }
    // The member count sits just before the two (id, value) pairs at the end.
    const size_t pairs = (4 + 4 + sizeof "car") + (4 + 4 + 8);
    // The text "car" takes 4 bytes with its terminator, so the pairs are 12 and 16 bytes, 28
    // together, and the count begins 32 bytes before the end.
    const size_t countAt = bytes.size() - pairs - 4;
    int32_t count;
    std::memcpy(&count, &bytes[countAt], 4);
    // Guards the offset worked out above: if the record's layout changes, the test stops here
    // instead of damaging some other field and passing for the wrong reason.
    ASSERT_EQ(count, 2);
    // One count is negative and the other is 268435456, far more members than the 28 bytes after
    // it can hold.
    for (int32_t bad : {-1, 1 << 28}) {
        std::memcpy(&bytes[countAt], &bad, 4);
        SaveReader_Memory reader(bytes.data(), bytes.size());
        EXPECT_FALSE(target->Deserialise(&reader, false)) << bad;
    }
    // These are the values the target was made with, and variable 123 must still be there, so a
    // refused record neither overwrites fields nor clears variables.
    EXPECT_EQ(target->id, 1);
    EXPECT_EQ(target->x, 5);
    EXPECT_EQ(target->m_pPathTimeline, nullptr);
    EXPECT_EQ(target->FindOwnSlot(VAR_NAME), nullptr);
    ASSERT_NE(target->FindOwnSlot(123), nullptr);
}

TEST_F(InstanceCopy, ACopiedRoomTakesTheSourcesLiveInstancesOnceEachAndRegistersThemOnlyToRun) {
    CRoom source;
    // The source is the running room while its instances are made, so the lookup by id further
    // down finds them.
    Common_SetCurrentRoom(&source);
    RoomLayer* layer = Layer_CreateInRoom(&source, 0, "Cars");
    CInstance* moving = Room_CreateInstanceOnLayer(&source, 10, 20, layer, -1);
    CInstance* parked = Room_CreateInstanceOnLayer(&source, 30, 40, layer, -1);
    *moving->GetMapVarSlot(VAR_SCORE) = RValue_MakeReal(7);
    parked->SetDeactivated(true);
    // Applies the pending change, so that the parked instance is in the deactivated list before
    // the room is copied.
    source.ApplyActivationChanges();

    // A room that does not run keeps its copies to itself: the running room's instances still
    // answer to their ids.
    CRoom waiting;
    // CopyInstances::No does not leave the instances out, as the counts below show. It only keeps
    // the copies from answering to their ids.
    Room_CopyFrom(&waiting, &source, CopyReset::No, CopyInstances::No);
    ASSERT_EQ(waiting.active.count, 1);
    ASSERT_EQ(waiting.deactivated.count, 1);
    CInstance* copy = waiting.active.head;
    EXPECT_NE(copy, moving);
    EXPECT_EQ(copy->id, moving->id);
    EXPECT_EQ(copy->x, 10);
    EXPECT_EQ(copy->FindOwnSlot(VAR_SCORE)->val, 7);
    EXPECT_EQ(copy->layer, layer->id);
    EXPECT_EQ(copy->m_instanceFlags & INSTANCE_ON_LAYER, 0u) << "it is on no layer of the copy yet";
    EXPECT_EQ(waiting.deactivated.head->id, parked->id);
    EXPECT_NE(waiting.deactivated.head->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST, 0u);
    // The copy has the same id, yet the lookup must still give the source's instance.
    EXPECT_EQ(Instance_FindById(moving->id), moving);

    // Copying again adds no second instance of an id the room holds.
    Room_CopyFrom(&waiting, &source, CopyReset::No, CopyInstances::No);
    // One active and one deactivated, not four: an id already held in either list is skipped.
    EXPECT_EQ(waiting.active.count + waiting.deactivated.count, 2);

    // A room made to run takes the ids over.
    CRoom running;
    Room_CopyFrom(&running, &source, CopyReset::No, CopyInstances::Yes);
    ASSERT_EQ(running.active.count, 1);
    // The lookup now gives this room's copy, although the source still holds an instance with the
    // same id.
    EXPECT_EQ(Instance_FindById(moving->id), running.active.head);
    // The rooms are locals that end with this test, so the current room is cleared first and does
    // not point to a destroyed one.
    Common_SetCurrentRoom(nullptr);
}

}  // namespace
