// The sequence object model without the data file: keyframe stores (order, duplicates, spans and the
// searches by head position), tracks (ids, links, lists, tags), the sequence table and the stamps.
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/Sequences_Floor.h"
#include "runner/sprites/Sprite_Edit.h"
#include "tests/sequences/Sequence_TestSupport.h"

namespace {

// Builds keyframe stores, tracks and sequences in memory and checks what lookups on them answer.
// StoreWith fills a store through AddKeyframe and Frames reads back the order it kept; the
// position, length and crossing tests query such stores. The rest link tracks by id, fill and
// empty the sequence table, compare change stamps and run a full collection. The id counter, the
// table and the change counter are shared state: track ids are compared relative to each other,
// while the table test needs an empty table at its start.
class SequenceModel : public SequenceFixture {
protected:
    // A store of the type with keyframes at the frames (length, stretch as given), each with one key.
    static CKeyFrameStore* StoreWith(int32_t type, std::vector<std::tuple<float, float, bool>> keyframes) {
        auto* store = new CKeyFrameStore(type);
        for (auto [frame, length, stretch] : keyframes) {
            auto* map = new KeyframeChannelMap(1);
            CTrackKeyBase* key = TrackKey_New(type);
            key->channel = 0;
            map->Insert(0, key);
            // An accepted map belongs to the store from here on. Expecting success also means that
            // a frame listed twice fails the test that listed it.
            EXPECT_TRUE(store->AddKeyframe(frame, length, stretch, false, map));
        }
        return store;
    }
    static std::vector<float> Frames(const CKeyFrameStore* store) {
        std::vector<float> frames;
        for (const CKeyframe* k : store->keyframes) frames.push_back(k->frame);
        return frames;
    }
};

TEST_F(SequenceModel, KeyframesAreKeptInFrameOrderAndADuplicateFrameIsRefused) {
    CKeyFrameStore* store = StoreWith(SEQ_TRACK_GRAPHIC, {{10, 1, false}, {0, 1, false}, {5, 1, false}});
    EXPECT_EQ(Frames(store), (std::vector<float>{0, 5, 10}));
    EXPECT_EQ(store->Capacity(), 4) << "1, 2, 4 as the keyframes came";
    auto* map = new KeyframeChannelMap(1);
    // The frame alone decides the refusal: the length here is 3 against the stored 1, and frame 5
    // still counts as taken.
    EXPECT_FALSE(store->AddKeyframe(5, 3, false, false, map));
    EXPECT_EQ(store->GetKeyframeCount(), 3);
    delete map;  // a refused map stays the caller's
}

TEST_F(SequenceModel, SpansAndTheKeyframeAtAHeadPosition) {
    // The keyframe covers positions from 0 up to but not including 10. The second argument of the
    // search is the sequence length, which matters for the end case below.
    CKeyFrameStore* single = StoreWith(SEQ_TRACK_GRAPHIC, {{0, 10, false}});
    EXPECT_EQ(single->FindKeyframeAt(9.99f, 100), 0);
    EXPECT_EQ(single->FindKeyframeAt(10, 100), -1);
    EXPECT_EQ(single->FindKeyframeAt(10, 10), 0) << "the end of the sequence belongs to a last keyframe reaching it";

    // A stretched keyframe runs to the start of the next one whatever its own length, so the spans
    // are 5 to 10, 10 to 20 and, unstretched, 20 to 21.
    CKeyFrameStore* store = StoreWith(SEQ_TRACK_GRAPHIC, {{5, 1, true}, {10, 1, true}, {20, 1, false}});
    struct Case {
        float position;
        int32_t found;
    };
    // 12 falls in the span 10 to 20 of index 1, 25 is beyond 21, and 4.9 comes before the first
    // start; -1 means that no keyframe is found.
    for (const Case& c : {Case{12, 1}, Case{25, -1}, Case{1000, -1}, Case{5, 0}, Case{4.9f, -1}})
        EXPECT_EQ(store->FindKeyframeAt(c.position, 100), c.found) << c.position;
    // The flag is read at the search, so changing it on a stored keyframe takes effect without
    // inserting it again.
    store->keyframes[2]->stretch = true;
    EXPECT_EQ(store->FindKeyframeAt(1000, 100), 2) << "a stretched last keyframe has no end";

    CKeyFrameStore* two = StoreWith(SEQ_TRACK_GRAPHIC, {{5, 1, true}, {10, 1, false}});
    // For a stretched keyframe the reported length is one less than its span: 10 - 5 - 1 = 4, and
    // for a last one in a sequence of length 30, 30 - 5 - 1 = 24.
    EXPECT_EQ(two->GetKeyframeLength(0, 30), 4);
    CKeyFrameStore* last = StoreWith(SEQ_TRACK_GRAPHIC, {{5, 1, true}});
    EXPECT_EQ(last->GetKeyframeLength(0, 30), 24);
    EXPECT_EQ(last->GetKeyframeLength(1, 30), 0);
}

TEST_F(SequenceModel, KeyframesTheHeadCrossedInOneStep) {
    CKeyFrameStore* store = StoreWith(SEQ_TRACK_MESSAGE, {{0, 1, false}, {3, 1, false}});
    // A step that wraps or bounces covers two stretches of the timeline, so the results come as
    // two ranges of keyframe indexes, a first and a last for each.
    int32_t firsts[2], lasts[2];
    ASSERT_TRUE(store->GetKeyframeRanges(0, 1, 60, 0, 3, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(lasts[0], 0) << "one-shot from 0 to 3 meets the keyframe at 0 only";
    ASSERT_TRUE(store->GetKeyframeRanges(0, 1, 3, 0, 3, 1, firsts, lasts, true, false));
    EXPECT_EQ(lasts[0], 1) << "with 3 the length and the ends included, both";

    CKeyFrameStore* loop = StoreWith(SEQ_TRACK_MESSAGE, {{1, 0, false}, {59, 0, false}, {60, 0, false}});
    // A forward step whose new position is below the old one has wrapped: the keyframes at 59 and
    // 60 fall before the wrap, the one at 1 after it.
    ASSERT_TRUE(loop->GetKeyframeRanges(1, 1, 60, 58, 2, 1, firsts, lasts, true, true));
    EXPECT_EQ(firsts[0], 1);
    EXPECT_EQ(lasts[0], 2) << "range 0 runs from 58 up to and including 60";
    EXPECT_EQ(firsts[1], 0);
    EXPECT_EQ(lasts[1], 0) << "range 1 from 0 up to but not including 2";
    // The call above already reported the keyframe at 60, and starting from 60 does not report it
    // again; -1 marks a range that meets nothing.
    ASSERT_TRUE(loop->GetKeyframeRanges(1, 1, 60, 60, 2, 1, firsts, lasts, true, true));
    EXPECT_EQ(firsts[0], -1) << "from exactly 60 range 0 is skipped";
    EXPECT_EQ(firsts[1], 0);

    // Ping-pong forward by less than 0.99 of a step: a bounce at 0, so range 0 walks back to 0.
    CKeyFrameStore* pong = StoreWith(SEQ_TRACK_MESSAGE, {{0, 1, false}, {1, 1, false}});
    // The step is 0.9 - 0.5 = 0.4 long. Both ranges start with the keyframe at 0, the first on the
    // way back and the second on the way forward again.
    ASSERT_TRUE(pong->GetKeyframeRanges(2, 1, 10, 0.5f, 0.9f, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], 0);
    EXPECT_EQ(firsts[1], 0);
    // 7 is no known play mode: the call returns false and still sets firsts[0] to -1, so the index
    // from the previous call does not linger.
    EXPECT_FALSE(pong->GetKeyframeRanges(7, 1, 10, 0, 1, 1, firsts, lasts, false, false));
    EXPECT_EQ(firsts[0], -1);
}

TEST_F(SequenceModel, TracksTakeRisingIdsAndLinksResolveOnceTheTrackExists) {
    CSequenceBaseTrack* a = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* b = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_TRUE(a->IsVisible() && a->IsEnabled());
    EXPECT_EQ(TrackIdMap_Find(a->id), a);

    // Reading the next id does not use it up. The group track made below takes that id, and the
    // graphic track after it gets this one.
    const int32_t futureId = Sequence_NextTrackId() + 1;
    a->AddTag(new TagLink(b->id));
    b->AddTag(new TagLink(futureId));
    EXPECT_EQ(a->GetLinkedTrack(), b);
    EXPECT_EQ(b->GetLinkedTrack(), nullptr) << "no track has that id yet";
    SequenceTrack_New(SEQ_TRACK_GROUP);
    CSequenceBaseTrack* c = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    ASSERT_EQ(c->id, futureId);
    EXPECT_EQ(b->GetLinkedTrack(), c) << "found once made, and kept";
    c->store->AddKeyframe(0, 1, false, false, new KeyframeChannelMap(1));
    // The link is followed to its end, A to B to C, so B's own store is passed over as well.
    EXPECT_EQ(a->GetEffectiveKeyframeStore(), c->store);
    EXPECT_EQ(a->GetKeyframeCount(), 1) << "A plays C's keyframes, not its own";

    // The factory gives null for these types, so a caller with an unchecked type has to test the
    // result before using it.
    for (int32_t type : {0, 12, 15, 16, 18}) EXPECT_EQ(SequenceTrack_New(type), nullptr) << type;
    // A group track has no keyframe store, so code that walks tracks must allow for a null one.
    EXPECT_EQ(SequenceTrack_New(SEQ_TRACK_GROUP)->store, nullptr);
    EXPECT_EQ(SequenceTrack_New(SEQ_TRACK_TEXT)->store->keyType, SEQ_TRACK_TEXT);
}

TEST_F(SequenceModel, SpriteFramesGiveTheImageIndexAtAHeadPosition) {
    CSequenceBaseTrack* track = SequenceTrack_New(SEQ_TRACK_SPRITEFRAMES);
    // Each keyframe lasts 5 frames, so positions from 5 up to 10 are covered by neither.
    for (auto [frame, image] : {std::pair{0.0f, 2}, std::pair{10.0f, 6}}) {
        auto* map = new KeyframeChannelMap(1);
        auto* key = static_cast<CSpriteFramesTrackKey*>(TrackKey_New(SEQ_TRACK_SPRITEFRAMES));
        key->channel = 0;
        key->imageIndex = image;
        map->Insert(0, key);
        track->store->AddKeyframe(frame, 5, false, false, map);
    }
    // The index is fractional. 2.8 agrees with moving from image 2 towards image 6 over 10 frames:
    // 2 + (6 - 2) * 2 / 10. The last keyframe has no next image, and 6.4 agrees with one image
    // over its own 5 frames: 6 + 2 / 5.
    EXPECT_FLOAT_EQ(track->GetImageIndex(2), 2.8f);
    EXPECT_FLOAT_EQ(track->GetImageIndex(12), 6.4f);
    EXPECT_EQ(track->GetImageIndex(7), -1);
}

TEST_F(SequenceModel, TheSequenceTableGrowsByDoublingAndReusesFreedSlots) {
    std::vector<int32_t> capacities;
    std::vector<CSequence*> made;
    // Capacity is read after each creation: the third sequence takes it from 2 to 4, the fourth
    // fits, and the fifth takes it to 8.
    for (int i = 0; i < 5; ++i) {
        made.push_back(SequenceManager_CreateSequence());
        capacities.push_back(SequenceManager_Capacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{1, 2, 4, 4, 8}));
    // Removal leaves slot 2 empty, and the next sequence takes it with id 2 instead of 5. An id
    // kept from before the removal then names a different sequence.
    SequenceManager_RemoveSequence(made[2]);
    EXPECT_EQ(SequenceManager_GetSequence(2), nullptr);
    EXPECT_EQ(SequenceManager_CreateSequence()->id, 2);
    EXPECT_EQ(SequenceManager_Capacity(), 8);

    made[1]->SetName("twin");
    made[3]->SetName("twin");
    EXPECT_EQ(SequenceManager_FindSequenceByName("twin"), made[1]) << "the lower id wins";
    EXPECT_EQ(SequenceManager_FindIndexByName("Twin"), -1) << "names compare case-sensitively";
    EXPECT_EQ(SequenceManager_GetSequence(-1), nullptr);
    EXPECT_EQ(SequenceManager_GetSequence(8), nullptr);
    auto* loose = new CSequence();
    EXPECT_FALSE(SequenceManager_Contains(loose));
    EXPECT_TRUE(SequenceManager_Contains(made[0]));
}

TEST_F(SequenceModel, ObjectsOfInstanceTracksAreListedOnceThroughNestedSequences) {
    CSequence* outer = SequenceManager_CreateSequence();
    CSequence* inner = SequenceManager_CreateSequence();
    // Makes an instance track with one key per object on the frames 0, 1, 2 and so on, since a
    // second keyframe on the same frame would be refused.
    auto instanceTrack = [](std::vector<int32_t> objects) {
        CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_INSTANCE);
        float frame = 0;
        for (int32_t object : objects) {
            auto* map = new KeyframeChannelMap(1);
            auto* key = static_cast<CInstanceTrackKey*>(TrackKey_New(SEQ_TRACK_INSTANCE));
            key->objectIndex = object;
            map->Insert(0, key);
            t->store->AddKeyframe(frame++, 1, false, false, map);
        }
        return t;
    };
    inner->PushTrack(instanceTrack({7, 3}));
    CSequenceBaseTrack* nest = SequenceTrack_New(SEQ_TRACK_SEQUENCE);
    // The entry for outer makes it contain itself; a walk that followed it would not end.
    for (int32_t target : {inner->id, outer->id, 99}) {  // itself and a missing one are skipped
        auto* map = new KeyframeChannelMap(1);
        auto* key = static_cast<CSequenceTrackKey*>(TrackKey_New(SEQ_TRACK_SEQUENCE));
        key->sequenceId = target;
        map->Insert(0, key);
        // The target doubles as the frame, which keeps the three keyframes on different frames.
        nest->store->AddKeyframe(float(target), 1, false, false, map);
    }
    outer->PushTrack(nest);
    // -1 names no object and is left out; 3 also occurs in the nested sequence and is listed once.
    // The result is in rising order, although the nested track names 7 before 3.
    outer->PushTrack(instanceTrack({3, -1, 5}));
    EXPECT_EQ(Sequence_GetObjects(outer), (std::vector<int32_t>{3, 5, 7}));
    EXPECT_TRUE(Sequence_GetObjects(SequenceManager_CreateSequence()).empty());
}

TEST_F(SequenceModel, StampsRiseOnlyWhenSomethingBelowChanged) {
    auto* store = new CKeyFrameStore(SEQ_TRACK_GRAPHIC);
    auto* later = new CKeyFrameStore(SEQ_TRACK_GRAPHIC);
    EXPECT_GT(later->m_changeStamp, store->m_changeStamp);
    const int32_t before = Sequence_ChangeCounter();
    // The question compares stamps and changes nothing. The store was made before the counter was
    // read, so it counts as unchanged since then.
    EXPECT_FALSE(store->HasChangedSince(before));
    EXPECT_FALSE(store->HasChangedSince(before)) << "asked twice, the same answer";
    store->AddKeyframe(1, 1, false, false, new KeyframeChannelMap(1));
    EXPECT_TRUE(store->HasChangedSince(before));

    // A real keyframe follows the curves its keys name, not the keys.
    CAnimCurve* curve = AnimCurveManager_Create();
    auto* real = new CKeyFrameStore(SEQ_TRACK_REAL);
    auto* map = new KeyframeChannelMap(1);
    auto* key = static_cast<CRealTrackKey*>(TrackKey_New(SEQ_TRACK_REAL));
    key->curveIndex = curve->id;
    map->Insert(0, key);
    real->AddKeyframe(0, 1, false, false, map);
    CKeyframe* keyframe = real->keyframes[0];
    // The counter is read after the key, map and keyframe are in place, so building them does not
    // count as a change.
    const int32_t taken = Sequence_ChangeCounter();
    key->MarkChanged();
    EXPECT_FALSE(keyframe->HasChangedSince(taken));
    curve->MarkChanged();
    EXPECT_TRUE(keyframe->HasChangedSince(taken));
}

TEST_F(SequenceModel, AFreedTrackLeavesTheIdMapAndALinkedTrackLivesWhileItsLinkerDoes) {
    CSequenceBaseTrack* linker = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* linked = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    CSequenceBaseTrack* loose = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
    // The ids are copied now because the collection frees loose, and its fields must not be read
    // after that.
    const int32_t linkedId = linked->id, looseId = loose->id;
    linker->AddTag(new TagLink(linkedId));
    // The container is what the global struct keeps, as in a game.
    const RValue held = RValue_MakeObject(ObjectContainer_Get());
    Variable_GlobalObject()->SetVariable(Variable_GetOrAddId(nullptr, "ObjectContainer"), ARRAY_INDEX_WHOLE, &held);
    // The container keeps the linker reachable. The linked track is not added to it, so its
    // survival rests on the tag.
    ObjectContainer_Add(linker);
    CWeakRef* weak = WeakRef_Create(loose);
    // The weak reference has to be reachable too, otherwise the same collection could free it
    // before m_target is read.
    ObjectContainer_Add(weak);
    GC_FullCollect();
    EXPECT_EQ(TrackIdMap_Find(looseId), nullptr) << "a freed track is no longer found";
    EXPECT_EQ(weak->m_target, nullptr) << "weak references to a freed track read dead";
    EXPECT_EQ(TrackIdMap_Find(linkedId), linked) << "the link keeps the track it names alive";
    EXPECT_EQ(linker->GetLinkedTrack(), linked);
}

}  // namespace

// A sprite that a sequence drives keeps its speed in the sequence, so sprite_set_speed and
// sprite_get_speed reach the sequence's playback through the hooks start-up installs.
TEST_F(SequenceModel, TheSpriteSpeedHooksReadAndSetTheSequencesPlayback) {
    SequenceSprites_InstallHooks();
    CSequence* sequence = SequenceManager_CreateSequence();
    const SpriteUpHooks& hooks = Sprite_UpHooks();
    hooks.setSequenceSpeed(sequence, 12.5f, 1);
    EXPECT_EQ(sequence->playbackSpeed, 12.5f);
    EXPECT_EQ(sequence->playbackSpeedType, 1);
    // Setting the field directly shows that the getter reads the sequence itself and not the value
    // last passed to the setter.
    sequence->playbackSpeed = 24;
    float speed = 0;
    int32_t type = -1;
    ASSERT_TRUE(hooks.sequenceSpeed(sequence, &speed, &type));
    EXPECT_EQ(speed, 24.0f);
    EXPECT_EQ(type, 1);
    // The hook table outlives the test, so it is emptied to keep these hooks out of later tests.
    Sprite_UpHooks() = {};
}
