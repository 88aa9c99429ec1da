#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/collector/Function_GC.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/script_objects/Method.h"
#include "tests/runtime/GC_TestSupport.h"

namespace gc_collector_test {

namespace {

class GCCollector : public GCFixture {
protected:
    // A struct held by the global struct and moved to the oldest generation, so that what it
    // comes to hold is young and listed in a referenced set.
    ZKObjectBase* OldContainer() {
        ZKObjectBase* container = NewStruct();
        Store(global, "container", container);
        GC_Collect(3);
        return container;
    }
    // An array of length elements held by the global struct and aged by two generation-3
    // collections to generation 2, so that the structs stored into it later are younger.
    RefDynamicArrayOfRValue* OldArray(int32_t length) {
        const RValue big = NewArrayValue(length);
        Store(global, "big", big);
        GC_Collect(3);
        GC_Collect(3);
        return big.pArray;
    }
};

int32_t g_disposeCalls = 0;
ZKObjectBase* g_disposedSelf = nullptr;

bool CountDispose(ZKObjectBase* self, const RValue*) {
    ++g_disposeCalls;
    g_disposedSelf = self;
    return true;
}

ZKObjectBase* g_resurrectInto = nullptr;

// A native dispose method called through the method layer; with g_resurrectInto set it stores
// its struct there again.
void NativeDispose(RValue*, ZKObjectBase* self, ZKObjectBase*, int32_t, RValue*) {
    ++g_disposeCalls;
    g_disposedSelf = self;
    if (g_resurrectInto != nullptr) {
        RValue value = RValue_MakeUndefined();
        value.pObj = self;
        value.kind = VALUE_OBJECT;
        g_resurrectInto->SetVariable(Variable_GetOrAddId(nullptr, "saved"), ARRAY_INDEX_WHOLE, &value);
    }
}

double RealMember(ZKObjectBase* object, const char* name) {
    const RValue* slot = object->FindOwnSlot(Variable_GetOrAddId(nullptr, name));
    return slot != nullptr && RValue_Kind(slot) == VALUE_REAL ? slot->val : -1.0;
}

}  // namespace

TEST_F(GCCollector, StoringIntoTheGlobalStructRecordsBothSides) {
    EXPECT_EQ(global->m_generation, GC_OLDEST_GENERATION);
    EXPECT_TRUE(GC_IsInReferencedSet(GC_OLDEST_GENERATION, global));

    ZKObjectBase* young = NewStruct();
    Store(global, "young", young);

    EXPECT_TRUE(GC_IsInReferencedSet(0, young));
    for (int32_t g = 1; g <= 3; ++g) {
        EXPECT_TRUE(GC_IsInReferencedSet(g, global)) << "generation " << g;
        EXPECT_FALSE(GC_IsInReferencedSet(g, young)) << "generation " << g;
    }
    EXPECT_FALSE(GC_IsInReferencedSet(0, global));

    // A young object stored into a young one needs no record.
    ZKObjectBase* inner = NewStruct();
    Store(young, "inner", inner);
    EXPECT_FALSE(GC_IsInReferencedSet(0, inner));

    RValue stats = RValue_MakeUndefined();
    F_GCGetStats(&stats, nullptr, nullptr, 0, nullptr);
    ASSERT_EQ(RValue_Kind(&stats), VALUE_OBJECT);
    EXPECT_EQ(RealMember(stats.pObj, "num_generations"), 5.0);
    const RValue* counts = stats.pObj->FindOwnSlot(Id("num_objects_in_generation"));
    ASSERT_NE(counts, nullptr);
    ASSERT_EQ(RValue_Kind(counts), VALUE_ARRAY);
    ASSERT_EQ(counts->pArray->length, 5);
    EXPECT_EQ(counts->pArray->elements[4].val, 1.0) << "the global struct";
    EXPECT_GE(counts->pArray->elements[0].val, 2.0);
}

TEST_F(GCCollector, ObjectHeldOnlyByALocalIsFreedAndItsRecordReused) {
    ZKObjectBase* kept = NewStruct();
    Store(global, "kept", kept);
    ZKObjectBase* local = NewStruct();
    Store(local, "payload", RValue_MakeReal(7));

    Frame();
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(GC_GetStats().generationCollected, 0);
    EXPECT_TRUE(InTable(kept));
    EXPECT_FALSE(InTable(local));
    EXPECT_EQ(GC_GetStats().objectsCollected, 1);

    ZKObjectBase* next = NewStruct();
    EXPECT_EQ(next, local) << "the struct record comes back from the free list";
    EXPECT_EQ(next->FindOwnSlot(Id("payload")), nullptr) << "with its members released";
}

TEST_F(GCCollector, AStepWithNothingUnreachableOnlyAdvancesTheFrame) {
    std::vector<ZKObjectBase*> objects;
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < 20; ++i) {
        objects.push_back(NewStruct());
        Store(global, ("m" + std::to_string(i)).c_str(), objects.back());
        slots.push_back(objects.back()->m_slot);
    }
    const int32_t frame = GC_FrameNumber();
    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(GC_FrameNumber(), frame + 1);
    EXPECT_EQ(GC_GetStats().objectsCollected, 0);
    for (size_t i = 0; i < objects.size(); ++i) EXPECT_EQ(objects[i]->m_slot, slots[i]);
}

TEST_F(GCCollector, DisposeMethodRunsOnceAndTheStructGoesLater) {
    SetMainLoopRunningForTest(true);
    GC_SetDisposeCaller(&CountDispose);
    g_disposeCalls = 0;
    g_disposedSelf = nullptr;

    ZKObjectBase* doomed = NewStruct();
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    Store(doomed, "@@Dispose@@", method);

    Frame();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposedSelf, doomed);
    EXPECT_TRUE(GC_LastStepCompleted()) << "the collection ends, without the struct";
    EXPECT_TRUE(InTable(doomed)) << "kept until a later collection";
    EXPECT_TRUE(InTable(method)) << "with what it reaches";
    EXPECT_NE(doomed->m_flags & OBJECT_FLAG_DISPOSED, 0);

    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(doomed));
    EXPECT_FALSE(InTable(method));
    for (int32_t i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(g_disposeCalls, 1);
}

// A game that drops a struct with a dispose method every frame: each collection finds a new one
// to dispose of. Those disposed of earlier must still go (every collection once stopped at the
// first dispose method it ran, so none was ever freed).
TEST_F(GCCollector, StructsWithDisposeMethodsDroppedEveryFrameAreStillFreed) {
    SetMainLoopRunningForTest(true);
    GC_SetDisposeCaller(&CountDispose);
    g_disposeCalls = 0;
    const int32_t liveBefore = ObjectSlots_LiveCount();
    for (int32_t frame = 0; frame < 40; ++frame) {
        ZKObjectBase* doomed = NewStruct();
        Store(doomed, "@@Dispose@@", new CScriptRef(0, MEMBER_KIND_UNSET));
        Frame();
    }
    EXPECT_EQ(g_disposeCalls, 40) << "each once";
    // The last frame's struct and its method wait for a later collection, and a few more may
    // wait for the generation they reached.
    EXPECT_LE(ObjectSlots_LiveCount() - liveBefore, 8);
}

// The collection that runs dispose methods sweeps the rest of the unreachable, but nothing a
// method could reach through its struct: not what it holds (which the method may store away), nor
// a struct disposed of earlier, whose method must not run again while it stays unreachable.
TEST_F(GCCollector, WhatADisposeMethodCanReachStaysAndEachMethodRunsOnce) {
    SetMainLoopRunningForTest(true);
    g_disposeCalls = 0;
    g_resurrectInto = nullptr;
    ZKObjectBase* first = NewStruct();
    Store(first, "@@Dispose@@", Function_CreateNative(&NativeDispose, 0, false));
    ZKObjectBase* garbage = NewStruct();
    Frame();
    ASSERT_EQ(g_disposeCalls, 1);
    EXPECT_FALSE(InTable(garbage)) << "swept in the same collection";
    ASSERT_TRUE(InTable(first));

    // A second struct holds the first (already disposed of) and a child.
    ZKObjectBase* second = NewStruct();
    ZKObjectBase* child = NewStruct();
    Store(child, "tag", RValue_MakeReal(9));
    Store(second, "held", first);
    Store(second, "child", child);
    Store(second, "@@Dispose@@", Function_CreateNative(&NativeDispose, 0, false));
    g_resurrectInto = global;
    Frame();
    g_resurrectInto = nullptr;
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_EQ(g_disposedSelf, second) << "the first's method does not run again";
    EXPECT_TRUE(InTable(first)) << "reachable from the method that ran";
    ASSERT_TRUE(InTable(child));
    EXPECT_EQ(RealMember(child, "tag"), 9.0);

    // The second is kept by the global now, and through it the first and the child.
    Frame();
    EXPECT_TRUE(InTable(first) && InTable(child));
    Store(global, "saved", nullptr);
    for (int32_t i = 0; i < 4; ++i) GC_Collect(3);
    EXPECT_FALSE(InTable(second));
    EXPECT_FALSE(InTable(first));
    EXPECT_FALSE(InTable(child));
    EXPECT_EQ(g_disposeCalls, 4) << "each once more, having been reachable again";
}

TEST_F(GCCollector, DisposeMethodRunsThroughTheMethodLayerAndMayKeepItsStruct) {
    SetMainLoopRunningForTest(true);
    g_disposeCalls = 0;
    g_resurrectInto = global;
    ZKObjectBase* doomed = NewStruct();
    Store(doomed, "tag", RValue_MakeReal(5));
    Store(doomed, "@@Dispose@@", Function_CreateNative(&NativeDispose, 0, false));

    Frame();
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposedSelf, doomed);
    g_resurrectInto = nullptr;
    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(RealMember(doomed, "tag"), 5.0) << "what the dispose method stored is seen";
    EXPECT_EQ(Member(global, "saved")->pObj, doomed);

    // Unreachable again: marking cleared its disposed flag, so the method runs once more.
    Store(global, "saved", nullptr);
    GC_Collect(3);
    EXPECT_EQ(g_disposeCalls, 2);
    GC_Collect(3);
    EXPECT_FALSE(InTable(doomed));
    EXPECT_EQ(g_disposeCalls, 2);
}

TEST_F(GCCollector, DisposeMethodsAreNotLookedUpOutsideTheMainLoop) {
    GC_SetDisposeCaller(&CountDispose);
    g_disposeCalls = 0;
    ZKObjectBase* doomed = NewStruct();
    Store(doomed, "@@Dispose@@", new CScriptRef(0, MEMBER_KIND_UNSET));
    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(g_disposeCalls, 0);
    EXPECT_FALSE(InTable(doomed));
}

// The dispose names are looked up once and kept: a name that appears after objects were released
// without it must still be found.
TEST_F(GCCollector, DisposeMethodsNamedAfterEarlierReleasesAreFound) {
    SetMainLoopRunningForTest(true);
    GC_SetDisposeCaller(&CountDispose);
    g_disposeCalls = 0;
    g_disposedSelf = nullptr;
    NewStruct()->FreeNow(false);
    NewStruct();
    Frame();
    ASSERT_EQ(g_disposeCalls, 0) << "neither name exists yet";

    ZKObjectBase* released = NewStruct();
    Store(released, "dispose", Function_CreateNative(&NativeDispose, 0, false));
    released->FreeNow(false);
    EXPECT_EQ(g_disposeCalls, 1);
    EXPECT_EQ(g_disposedSelf, released);

    ZKObjectBase* swept = NewStruct();
    Store(swept, "@@Dispose@@", new CScriptRef(0, MEMBER_KIND_UNSET));
    Frame();
    EXPECT_EQ(g_disposeCalls, 2);
    EXPECT_EQ(g_disposedSelf, swept);
}

TEST_F(GCCollector, CollectRequestFinishesGenerationThreeWhateverTheBudget) {
    for (int32_t i = 0; i < 2000; ++i) Store(global, ("m" + std::to_string(i)).c_str(), NewStruct());
    GC_SetTargetFrameTime(0);
    SetTick(50);

    Frame();
    EXPECT_FALSE(GC_LastStepCompleted()) << "the budget stops an ordinary step";
    EXPECT_TRUE(GC_IsCollecting());

    RValue unused = RValue_MakeUndefined();
    F_GCCollect(&unused, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(GC_NextGeneration(), 3);
    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(GC_IsCollecting());
    EXPECT_EQ(GC_GetStats().generationCollected, 3);
}

TEST_F(GCCollector, DisabledCollectorRunsOnlyRequestedCollections) {
    ZKObjectBase* local = NewStruct();
    GC_Enable(false);
    Frame();
    EXPECT_FALSE(GC_LastStepCompleted());
    EXPECT_TRUE(InTable(local));
    GC_RequestCollect();
    Frame();
    EXPECT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(local));
}

TEST_F(GCCollector, WeakReferenceReadsUndefinedOnceItsTargetIsFreed) {
    ZKObjectBase* target = NewStruct();
    Store(global, "target", target);
    CWeakRef* weak = WeakRef_Create(target);
    Store(global, "weak", weak);

    RValue temporary = RValue_MakeUndefined();
    Frame();
    ASSERT_TRUE(GC_LastStepCompleted());
    RValue* read = weak->GetVarForRead(Id("ref"), &temporary);
    ASSERT_EQ(RValue_Kind(read), VALUE_OBJECT);
    EXPECT_EQ(read->pObj, target) << "a weak reference does not keep its target, the global does";

    Store(global, "target", nullptr);
    GC_Collect(4);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(target));
    EXPECT_TRUE(InTable(weak));
    EXPECT_EQ(RValue_Kind(weak->GetVarForRead(Id("ref"), &temporary)), VALUE_UNDEFINED);
    RValue_Free(&temporary);
}

TEST_F(GCCollector, IncrementalMarkingKeepsWhatTheMutatorMoves) {
    // Two chains hang from the global struct; while marking is under way the tail of the second
    // one moves into an object the collector has already marked.
    ZKObjectBase* first = NewStruct();
    ZKObjectBase* second = NewStruct();
    Store(global, "first", first);
    Store(global, "second", second);
    std::vector<ZKObjectBase*> chain;
    ZKObjectBase* link = second;
    for (int32_t i = 0; i < 3000; ++i) {
        ZKObjectBase* next = NewStruct();
        Store(link, "next", next);
        link = next;
        chain.push_back(next);
    }
    SetTick(40);
    GC_SetTargetFrameTime(100);
    ZKObjectBase* moved = nullptr;
    for (int32_t frame = 0; frame < 200; ++frame) {
        Frame();
        if (GC_IsCollecting() && moved == nullptr && first->m_lastMark == GC_CollectionNumber()) {
            moved = chain.back();
            Store(moved, "tag", RValue_MakeReal(42));
            Store(first, "moved", moved);
            Store(chain[chain.size() - 2], "next", nullptr);
        }
        ZKObjectBase* fresh = NewStruct();  // made while marking: outside the collected slots
        Store(first, "fresh", fresh);
    }
    ASSERT_NE(moved, nullptr) << "some step has to stop half-way";
    // A swept struct's record is soon handed out again: its members tell whether it is the same.
    EXPECT_TRUE(InTable(moved));
    EXPECT_EQ(RealMember(moved, "tag"), 42.0);
    EXPECT_EQ(Member(first, "moved")->pObj, moved);
    SetTick(0);
    GC_Collect(4);
    EXPECT_EQ(RealMember(moved, "tag"), 42.0);
    EXPECT_TRUE(InTable(Member(first, "fresh")->pObj));
}

TEST_F(GCCollector, GenerationTwoPromotesSurvivorsAndCompacts) {
    std::vector<ZKObjectBase*> objects;
    for (int32_t i = 0; i < 40; ++i) objects.push_back(NewStruct());
    // Every other one is kept.
    for (int32_t i = 0; i < 40; i += 2) Store(global, ("k" + std::to_string(i)).c_str(), objects[i]);
    GC_Collect(2);
    ASSERT_TRUE(GC_LastStepCompleted());
    int32_t highest = -1;
    for (int32_t i = 0; i < 40; i += 2) {
        EXPECT_EQ(objects[i]->m_generation, 1);
        highest = std::max(highest, objects[i]->m_slot);
    }
    EXPECT_EQ(highest, ObjectSlots_LiveCount() - 1) << "the survivors fill the lowest slots";
    for (int32_t slot = 0; slot < ObjectSlots_LiveCount(); ++slot) EXPECT_NE(ObjectSlots_Get(slot), nullptr);
    EXPECT_EQ(ObjectSlots_FreeStackCount(), 0);
    const int32_t survivors = ObjectSlots_LiveCount();
    EXPECT_EQ(NewStruct()->m_slot, survivors) << "the next object takes the first slot past them";
    EXPECT_EQ(global->m_generation, GC_OLDEST_GENERATION);
    EXPECT_TRUE(GC_IsInReferencedSet(1, objects[0])) << "set 0 has aged into set 1";
    EXPECT_EQ(GC_ReferencedSetCount(0), 0);
}

// Compaction leaves the survivors below the first free slot where they are and moves the rest
// down; both kinds end in the slot they record, in the range of their generation, so a later
// collection of that generation still frees them once they are dropped.
TEST_F(GCCollector, CompactionKeepsTheSurvivorsBeforeTheFirstHoleAndMovesTheRest) {
    ZKObjectBase* container = OldContainer();
    // A young holder: what the global struct itself holds stays listed (and kept) until the oldest
    // collection.
    ZKObjectBase* holder = NewStruct();
    Store(global, "holder", holder);
    std::vector<ZKObjectBase*> objects;
    for (int32_t i = 0; i < 10; ++i) objects.push_back(NewStruct());
    ASSERT_TRUE(std::is_sorted(objects.begin(), objects.end(),
                               [](ZKObjectBase* a, ZKObjectBase* b) { return a->m_slot < b->m_slot; }));
    for (int32_t i = 0; i < 10; ++i)
        if (i != 3 && i != 6) Store(holder, ("k" + std::to_string(i)).c_str(), objects[size_t(i)]);
    // One survivor that moves is listed in a referenced set as well.
    Store(container, "young", objects[8]);
    const int32_t firstHole = objects[3]->m_slot;
    GC_Collect(2);
    ASSERT_TRUE(GC_LastStepCompleted());
    for (int32_t i = 0; i < 3; ++i) EXPECT_LT(objects[size_t(i)]->m_slot, firstHole) << "before the hole";
    EXPECT_EQ(objects[4]->m_slot, firstHole) << "the first survivor past the hole takes it";
    for (int32_t slot = 0; slot < ObjectSlots_LiveCount(); ++slot) {
        ZKObjectBase* object = ObjectSlots_Get(slot);
        ASSERT_NE(object, nullptr) << "slot " << slot;
        EXPECT_EQ(object->m_slot, slot);
    }
    EXPECT_TRUE(GC_ReferencedSetsAgree());
    EXPECT_TRUE(GC_IsInReferencedSet(1, objects[8]));

    // One dropped from before the hole, one that moved: a collection of their generation frees both.
    Store(holder, "k1", RValue_MakeUndefined());
    Store(holder, "k7", RValue_MakeUndefined());
    ASSERT_EQ(objects[1]->m_generation, 1);
    ASSERT_EQ(objects[7]->m_generation, 1);
    GC_Collect(1);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_FALSE(InTable(objects[1]));
    EXPECT_FALSE(InTable(objects[7]));
    for (const int32_t kept : {0, 2, 4, 5, 8, 9}) EXPECT_TRUE(InTable(objects[size_t(kept)])) << "object " << kept;
}

// A young generation that was empty at its first collections (as at start-up) still gets its
// baseline once it fills, so that a steady population of survivors is promoted instead of being
// marked again by every young collection.
TEST_F(GCCollector, SurvivorsOfAGenerationFirstFoundEmptyArePromoted) {
    for (int32_t i = 0; i < 3; ++i) Frame();
    std::vector<ZKObjectBase*> kept;
    for (int32_t i = 0; i < 300; ++i) {
        kept.push_back(NewStruct());
        Store(global, ("s" + std::to_string(i)).c_str(), kept.back());
    }
    int32_t frames = 0;
    while (kept[0]->m_generation == 0 && frames < 50) {
        Frame();
        ++frames;
    }
    EXPECT_GE(kept[0]->m_generation, 1) << "still young after " << frames << " frames";
    for (ZKObjectBase* object : kept) EXPECT_TRUE(InTable(object));
}

TEST_F(GCCollector, YoungCollectionsLeaveOlderGenerationsAlone) {
    ZKObjectBase* holder = NewStruct();
    ZKObjectBase* older = NewStruct();
    Store(global, "holder", holder);
    Store(holder, "older", older);
    GC_Collect(2);  // promotes both to generation 1
    ASSERT_EQ(older->m_generation, 1);
    Store(holder, "older", nullptr);
    GC_Collect(0);
    EXPECT_TRUE(InTable(older)) << "generation 0 does not sweep generation 1";
    GC_Collect(1);
    EXPECT_FALSE(InTable(older));
    EXPECT_TRUE(InTable(holder));
}

TEST_F(GCCollector, OlderObjectsKeepYoungerOnesThroughTheSets) {
    ZKObjectBase* older = NewStruct();
    Store(global, "older", older);
    GC_Collect(3);
    GC_Collect(3);
    ASSERT_EQ(older->m_generation, 2);
    ZKObjectBase* young = NewStruct();
    Store(older, "young", young);
    EXPECT_TRUE(GC_IsInReferencedSet(0, young));
    EXPECT_TRUE(GC_IsInReferencedSet(1, older));
    GC_Collect(0);
    GC_Collect(1);
    EXPECT_TRUE(InTable(young));
    GC_Collect(2);
    EXPECT_TRUE(InTable(young));
    EXPECT_EQ(young->m_generation, 1);
}

// An old array that young structs are stored into is walked by young collections only where they
// were stored (its 64-element cards), keeps what those cards hold, lets an overwritten young
// struct go at the next young collection, and is not walked at all once nothing in it is younger.
TEST_F(GCCollector, AnOldArrayIsWalkedOnlyWhereYoungObjectsWereStored) {
    constexpr int32_t CARD = RefDynamicArrayOfRValue::ARRAY_CARD_ELEMENTS;
    RefDynamicArrayOfRValue* array = OldArray(10000);
    ASSERT_EQ(array->m_generation, 2);
    auto scannedBy = [](int32_t generation) {
        GC_Collect(generation);
        return GC_MarkState().elementsScanned;
    };

    ZKObjectBase* kept = NewStruct();
    StoreElement(array, 5000, ObjectValue(kept));
    EXPECT_TRUE(GC_IsInReferencedSet(0, array));
    EXPECT_FALSE(GC_IsInReferencedSet(0, kept)) << "the array stands for what it holds";
    EXPECT_EQ(scannedBy(0), 10000) << "the first young walk covers the whole array";
    ZKObjectBase* overwritten = NewStruct();
    StoreElement(array, 9000, ObjectValue(overwritten));
    EXPECT_EQ(scannedBy(0), 2 * CARD);
    EXPECT_EQ(scannedBy(1), 2 * CARD);
    EXPECT_TRUE(InTable(kept));
    EXPECT_TRUE(InTable(overwritten));
    EXPECT_EQ(array->ElementAt(5000)->pObj, kept);

    StoreElement(array, 9000, RValue_MakeReal(1));
    GC_Collect(0);
    EXPECT_FALSE(InTable(overwritten)) << "a young collection frees what the array no longer holds";
    EXPECT_TRUE(InTable(kept));

    // Two older collections age the kept struct to the array's generation: young collections
    // then leave the array alone until a young struct is stored again. The older collections'
    // whole walks made the kept struct's card at the generation their promotion gave it, so a
    // young collection walks only the new struct's card.
    GC_Collect(3);
    GC_Collect(3);
    ASSERT_EQ(kept->m_generation, array->m_generation);
    EXPECT_EQ(scannedBy(0), 0);
    EXPECT_EQ(scannedBy(1), 0);
    ZKObjectBase* later = NewStruct();
    StoreElement(array, 100, ObjectValue(later));
    EXPECT_EQ(scannedBy(0), CARD);
    EXPECT_EQ(scannedBy(0), CARD);
    EXPECT_TRUE(InTable(kept));
    EXPECT_TRUE(InTable(later));
    EXPECT_TRUE(GC_ReferencedSetsAgree());
}

// A whole walk by a collection that promotes makes the cards at the generations the promotion will
// give: a young collection after it passes over a card whose structs moved up, while a card
// holding a struct born after the walk is walked. When the collection is dropped before its
// promotion (a forced step abandons it), no card it made is trusted: the struct it would have
// promoted, still of generation 0, is found and kept.
TEST_F(GCCollector, CardsMadeAheadOfAPromotionStandOnlyOnceItHasRun) {
    constexpr int32_t CARD = RefDynamicArrayOfRValue::ARRAY_CARD_ELEMENTS;
    RefDynamicArrayOfRValue* array = OldArray(4000);
    ASSERT_EQ(array->m_generation, 2);
    // More than the cheap count of young structs, so that generations 0 and 1 escalate.
    std::vector<ZKObjectBase*> young;
    for (int32_t i = 0; i < 400; ++i) {
        young.push_back(NewStruct());
        StoreElement(array, i, ObjectValue(young.back()));
    }
    GC_Collect(0);  // the first young walk makes the cards
    GC_Collect(2);  // its whole walk makes them again, at generation 1
    ASSERT_EQ(young[0]->m_generation, 1);
    ZKObjectBase* later = NewStruct();
    StoreElement(array, 3000, ObjectValue(later));
    GC_Collect(0);
    EXPECT_EQ(GC_MarkState().elementsScanned, CARD) << "only the card stored into since";
    EXPECT_TRUE(InTable(later));

    // A generation-2 collection in steps, stopped by its budget after its walk of the first chunk.
    ZKObjectBase* unpromoted = NewStruct();
    StoreElement(array, 0, ObjectValue(unpromoted));
    GC_Collect(0);
    GC_Collect(1);
    ASSERT_EQ(GC_NextGeneration(), 2);
    GC_SetTargetFrameTime(0);
    SetTick(50);
    Frame();
    ASSERT_TRUE(GC_IsCollecting());
    ASSERT_FALSE(GC_LastStepCompleted());
    SetTick(0);
    GC_Collect(0);  // forced: drops the collection in progress
    ASSERT_TRUE(GC_LastStepCompleted());
    ASSERT_EQ(unpromoted->m_generation, 0);
    EXPECT_TRUE(InTable(unpromoted)) << "the card made ahead of the dropped promotion is not trusted";
    EXPECT_EQ(array->ElementAt(0)->pObj, unpromoted);
    GC_Collect(0);
    EXPECT_TRUE(InTable(unpromoted));
    EXPECT_TRUE(GC_ReferencedSetsAgree());
}

// A card remembers the youngest generation it holds: a generation-0 collection passes over a card
// whose struct has been promoted to generation 1, and a generation-1 collection still walks it,
// keeping the struct while the card holds it and freeing it once it does not.
TEST_F(GCCollector, ACardOfAnOldArrayIsWalkedByTheCollectionsOfTheGenerationsItHolds) {
    constexpr int32_t CARD = RefDynamicArrayOfRValue::ARRAY_CARD_ELEMENTS;
    RefDynamicArrayOfRValue* array = OldArray(1000);
    ASSERT_EQ(array->m_generation, 2);
    ZKObjectBase* promoted = NewStruct();
    StoreElement(array, 10, ObjectValue(promoted));
    GC_Collect(0);
    ASSERT_EQ(GC_MarkState().elementsScanned, 1000) << "the first young walk covers the whole array";
    // Generation 2 walks the array whole, promotes the struct and makes its card at generation 1:
    // a young walk (once a young store lists the array again) passes over it.
    GC_Collect(2);
    ASSERT_EQ(promoted->m_generation, 1);
    ZKObjectBase* young = NewStruct();
    StoreElement(array, 500, ObjectValue(young));
    GC_Collect(0);
    EXPECT_EQ(GC_MarkState().elementsScanned, CARD);
    GC_Collect(0);
    EXPECT_EQ(GC_MarkState().elementsScanned, CARD) << "only the card that holds generation 0";
    GC_Collect(1);
    EXPECT_EQ(GC_MarkState().elementsScanned, 2 * CARD);
    EXPECT_TRUE(InTable(promoted));
    EXPECT_TRUE(InTable(young));
    EXPECT_EQ(array->ElementAt(10)->pObj, promoted);

    // The struct's generation-1 place is taken by a number: no store the barrier sees, and the
    // card still says generation 1, so the next generation-1 collection walks it and frees the
    // struct.
    StoreElement(array, 10, RValue_MakeReal(1));
    GC_Collect(0);
    EXPECT_TRUE(InTable(promoted));
    GC_Collect(1);
    EXPECT_FALSE(InTable(promoted));
    EXPECT_TRUE(InTable(young));
    EXPECT_TRUE(GC_ReferencedSetsAgree());
}

// Elements moved inside an old array without a store (an insertion at its front here) may carry
// a young reference into a card the barrier never marked: the next young walk covers the array.
TEST_F(GCCollector, ElementsMovedInsideAnOldArrayAreWalkedWhole) {
    RefDynamicArrayOfRValue* array = OldArray(1000);
    ZKObjectBase* young = NewStruct();
    StoreElement(array, 63, ObjectValue(young));
    GC_Collect(0);
    ASSERT_EQ(GC_MarkState().elementsScanned, 1000);
    GC_Collect(0);
    ASSERT_EQ(GC_MarkState().elementsScanned, RefDynamicArrayOfRValue::ARRAY_CARD_ELEMENTS);

    std::memmove(static_cast<void*>(array->elements + 1), array->elements, 999 * sizeof(RValue));
    array->elements[0] = RValue_MakeReal(0);
    array->NoteElementsMoved();
    GC_Collect(0);
    EXPECT_EQ(GC_MarkState().elementsScanned, 1000);
    EXPECT_TRUE(InTable(young));
    EXPECT_EQ(array->ElementAt(64)->pObj, young);
}

// An array of the collected generation is walked a chunk at a time, marking the plain structs it
// finds on the spot: whatever the kind word (marks in its upper bits included) and wherever an
// element falls against the walk's groups and chunks, each object an element refers to stays,
// what a struct the walk queues refers to stays too, and nothing else does.
TEST_F(GCCollector, AnArrayOfTheCollectedGenerationKeepsWhatEachElementRefersTo) {
    const int32_t chunk = RefDynamicArrayOfRValue::MARK_CHUNK_ELEMENTS;
    for (const int32_t length : {1, 7, 8, 9, 17, chunk - 1, chunk, chunk + 1, 2 * chunk + 13}) {
        SCOPED_TRACE(length);
        const RValue value = NewArrayValue(length);
        Store(global, "walked", value);
        RefDynamicArrayOfRValue* array = value.pArray;
        std::vector<ZKObjectBase*> kept, dropped;
        for (int32_t i = 0; i < length; ++i) {
            RValue element = RValue_MakeReal(i);
            switch (i % 6) {
                case 0:
                    kept.push_back(NewStruct());
                    element = ObjectValue(kept.back());
                    break;
                case 1: {
                    // Not a plain struct (dense members): queued, and what it holds stays.
                    ZKObjectBase* dense = ZKObjectBase_New(1, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, true);
                    kept.push_back(dense);
                    kept.push_back(NewStruct());
                    dense->m_denseMembers[0] = ObjectValue(kept.back());
                    element = ObjectValue(dense);
                    break;
                }
                case 2:
                    element = NewArrayValue(1);
                    kept.push_back(element.pArray);
                    break;
                case 3:
                    kept.push_back(NewStruct());
                    element = ObjectValue(kept.back());
                    element.kind |= 0x80000000u;  // a container's mark above the kind
                    break;
                case 4:
                    element = MakeString("text");
                    break;
                default:
                    element = i % 12 == 5 ? RValue_MakeUnset() : RValue_MakeUndefined();
                    break;
            }
            StoreElement(array, i, element);
            RValue_Free(&element);
            if (i % 6 == 0) dropped.push_back(NewStruct());
        }
        GC_Collect(0);
        // Each element once, and the one element of each inner array.
        EXPECT_EQ(GC_MarkState().elementsScanned, length + (length + 3) / 6);
        for (ZKObjectBase* object : kept) EXPECT_TRUE(InTable(object));
        for (ZKObjectBase* object : dropped) EXPECT_FALSE(InTable(object));
        EXPECT_EQ(GCMarkList_Count(), 0);
        Store(global, "walked", nullptr);
        GC_Collect(4);
    }
}

// A collection that stops between two chunks of a walk lets script code run: a store through the
// barrier is queued, but elements moved inside the array without it may carry the only reference
// to an object from the part not walked yet into the part walked already, so the rest of such a
// walk covers the whole array again.
TEST_F(GCCollector, ElementsMovedWhileAnArrayIsWalkedInChunksAreAllWalked) {
    const int32_t length = 8 * RefDynamicArrayOfRValue::MARK_CHUNK_ELEMENTS;
    const RValue value = NewArrayValue(length);
    Store(global, "walked", value);
    RefDynamicArrayOfRValue* array = value.pArray;
    for (int32_t i = 0; i < length; ++i) StoreElement(array, i, ObjectValue(NewStruct()));
    ZKObjectBase* last = array->ElementAt(length - 1)->pObj;
    Store(last, "tag", RValue_MakeReal(7));
    SetTick(40);
    GC_SetTargetFrameTime(100);
    bool moved = false;
    for (int32_t frame = 0; frame < 50 && !moved; ++frame) {
        Frame();
        if (!GC_IsCollecting() || array->m_lastMark != GC_CollectionNumber() || array->markRestFrom >= length) continue;
        ASSERT_GT(array->markRestFrom, 0);
        // The last element goes to the front, as an insertion at 0 moves elements.
        const RValue carried = array->elements[length - 1];
        std::memmove(static_cast<void*>(array->elements + 1), array->elements, size_t(length - 1) * sizeof(RValue));
        array->elements[0] = carried;
        array->NoteElementsMoved();
        moved = true;
    }
    ASSERT_TRUE(moved) << "some step has to stop half-way through the walk";
    ASSERT_TRUE(FrameUntilCollected());
    EXPECT_EQ(array->ElementAt(0)->pObj, last);
    EXPECT_EQ(RealMember(last, "tag"), 7.0);
    SetTick(0);
    GC_Collect(4);
    EXPECT_EQ(RealMember(last, "tag"), 7.0);
}

// a[0][1] = v with a[0] shared and owned elsewhere copies the inner array into the element the
// outer access handed out: the old outer array holds the young copy, though the barrier's holder
// is another object (none here), so a young collection must still find it.
TEST_F(GCCollector, ACopiedInnerArrayIsKeptByTheOuterArrayThatHoldsIt) {
    const RValue outerValue = NewArrayValue(200);
    Store(global, "outer", outerValue);
    RefDynamicArrayOfRValue* outer = outerValue.pArray;
    const RValue inner = NewArrayValue(4);
    StoreElement(outer, 0, inner);
    Store(global, "row", inner);  // a second holder: the inner array is shared
    GC_Collect(3);
    GC_Collect(3);
    ASSERT_EQ(outer->m_generation, 2);
    ASSERT_EQ(inner.pArray->m_generation, 2);
    // A young struct in another card puts the outer array in the young sets; the first young walk
    // finds nothing young in card 0.
    StoreElement(outer, 150, ObjectValue(NewStruct()));
    GC_Collect(0);

    int elsewhere = 0;
    inner.pArray->owner = &elsewhere;
    RValue handedOut = RValue_MakeUndefined();
    ASSERT_TRUE(Variable_AccessArrayElement(&handedOut, Member(global, "outer"), nullptr, 0, true, true));
    ASSERT_EQ(RValue_Kind(&handedOut), uint32_t(VALUE_PTR));
    const RValue five = RValue_MakeReal(5);
    ASSERT_TRUE(Variable_SetSlot(static_cast<RValue*>(handedOut.ptr), &five, nullptr, 1));
    RefDynamicArrayOfRValue* copy = outer->ElementAt(0)->pArray;
    ASSERT_NE(copy, inner.pArray);
    GC_Collect(0);
    GC_Collect(1);
    ASSERT_TRUE(InTable(copy));
    EXPECT_EQ(outer->ElementAt(0)->pArray, copy);
    EXPECT_EQ(copy->ElementAt(1)->val, 5);
}

// Marking reads a struct's members from its block when they all sit there, and through its table
// when some have spilled into pool slots: either way, every struct and array a member refers to
// stays, through a young collection and through one that moves the survivors.
TEST_F(GCCollector, WhatAStructsMembersReferToStaysWhereverTheMembersSit) {
    struct Case {
        const char* name;
        int32_t members;
        bool allInBlock;
    };
    for (const Case& c : {Case{"every member in the block", 3, true}, Case{"some in pool slots", 12, false}}) {
        SCOPED_TRACE(c.name);
        ZKObjectBase* holder = NewStruct();
        std::vector<ZKObjectBase*> referred;
        for (int32_t i = 0; i < c.members; ++i) {
            const std::string name = "m" + std::to_string(i);
            if (i % 2 == 0) {
                ZKObjectBase* child = NewStruct();
                Store(child, "v", RValue_MakeReal(i));
                Store(holder, name.c_str(), child);
                referred.push_back(child);
            } else {
                const RValue array = NewArrayValue(1);
                Store(holder, name.c_str(), array);
                referred.push_back(array.pArray);
            }
        }
        ASSERT_EQ(holder->m_members->Count() == BlockBitCount(holder->BlockValuesInUse()), c.allInBlock);
        ZKObjectBase* dropped = NewStruct();
        Store(global, "holder", holder);
        for (const int32_t generation : {0, 2}) {
            GC_Collect(generation);
            ASSERT_TRUE(GC_LastStepCompleted());
            EXPECT_FALSE(InTable(dropped));
            for (int32_t i = 0; i < c.members; ++i) {
                EXPECT_TRUE(InTable(referred[size_t(i)])) << "member " << i << ", generation " << generation;
                const RValue* member = Member(holder, ("m" + std::to_string(i)).c_str());
                ASSERT_NE(member, nullptr);
                if (i % 2 == 0) {
                    EXPECT_EQ(RealMember(member->pObj, "v"), i);
                }
            }
        }
        Store(global, "holder", RValue_MakeUndefined());
        GC_Collect(3);
        EXPECT_FALSE(InTable(holder));
    }
}

// A struct whose members all sit in its block is marked without its virtual call: for every
// block size the members are found where the block keeps them, a member that refers to the
// struct itself finds it marked, and every marked struct leaves the mark list, so that the next
// collection queues it again instead of sweeping it.
TEST_F(GCCollector, EveryBlockSizeFindsItsMembersAndLeavesNothingQueued) {
    // Blocks are made with two values at least.
    for (int32_t size = 2; size <= MEMBER_BLOCK_MAX_VALUES; ++size) {
        SCOPED_TRACE("block of " + std::to_string(size));
        ZKObjectBase* holder = NewStruct();
        // A reused record keeps the block it had: the holder gets one of the size instead.
        holder->DeleteMemberBlock(nullptr, false);
        holder->ReserveMembers(size);
        ASSERT_EQ(holder->BlockValueCount(), size);
        std::vector<ZKObjectBase*> children;
        // Members alternate a child and a number; the last refers to the holder.
        for (int32_t i = 0; i < size; ++i) {
            const std::string name = "m" + std::to_string(i);
            if (i == size - 1) {
                Store(holder, name.c_str(), holder);
            } else if (i % 2 == 0) {
                children.push_back(NewStruct());
                Store(holder, name.c_str(), children.back());
            } else {
                Store(holder, name.c_str(), RValue_MakeReal(i));
            }
        }
        ASSERT_EQ(holder->m_members->Count(), size);
        ASSERT_EQ(BlockBitCount(holder->BlockValuesInUse()), size) << "every member in the block";
        ZKObjectBase* loop = NewStruct();
        Store(loop, "me", loop);
        Store(global, "holder", holder);
        for (const int32_t generation : {0, 1, 2, 3, 3}) {
            GC_Collect(generation);
            ASSERT_TRUE(GC_LastStepCompleted());
            EXPECT_FALSE(InTable(loop)) << "an unreachable struct that refers to itself goes";
            EXPECT_TRUE(InTable(holder));
            for (ZKObjectBase* child : children) EXPECT_TRUE(InTable(child)) << "generation " << generation;
            for (int32_t slot = 0; slot < ObjectSlots_Capacity(); ++slot) {
                const ZKObjectBase* object = ObjectSlots_Get(slot);
                if (object != nullptr) {
                    EXPECT_EQ(object->m_flags & OBJECT_FLAG_MARK_QUEUED, 0) << "slot " << slot;
                }
            }
        }
        Store(global, "holder", RValue_MakeUndefined());
        GC_Collect(GC_OLDEST_GENERATION);
        EXPECT_FALSE(InTable(holder));
        for (ZKObjectBase* child : children) EXPECT_FALSE(InTable(child));
    }
}

// Marking reads a struct's block values four at a time and keeps the bits of the values in use:
// a struct whose one reference sits at any place of a block of any size keeps what it refers to,
// whether the mark list reaches it or an old array's walk marks it on the spot, in groups whose
// every element is such a struct and in a group with numbers and a missing struct among them.
TEST_F(GCCollector, TheOneReferenceOfAStructIsFoundAtEveryPlaceOfItsBlock) {
    RefDynamicArrayOfRValue* array = OldArray(40);
    for (int32_t size = 2; size <= MEMBER_BLOCK_MAX_VALUES; ++size) {
        for (int32_t place = 0; place < size; ++place) {
            SCOPED_TRACE("block of " + std::to_string(size) + ", reference at " + std::to_string(place));
            std::vector<ZKObjectBase*> holders, children;
            auto holderWithAChildAt = [&]() {
                ZKObjectBase* holder = NewStruct();
                holder->DeleteMemberBlock(nullptr, false);
                holder->ReserveMembers(size);
                for (int32_t i = 0; i < size; ++i) {
                    const std::string name = "m" + std::to_string(i);
                    if (i == place) {
                        children.push_back(NewStruct());
                        Store(holder, name.c_str(), children.back());
                    } else {
                        Store(holder, name.c_str(), RValue_MakeReal(i));
                    }
                }
                EXPECT_EQ(BlockBitCount(holder->BlockValuesInUse()), size) << "every member in the block";
                holders.push_back(holder);
                return holder;
            };
            // Elements 0..31 are four whole groups of structs; 32..39 mix in numbers and a null object.
            for (int32_t i = 0; i < 40; ++i) {
                if (i < 32 || i % 3 == 0) {
                    StoreElement(array, i, ObjectValue(holderWithAChildAt()));
                } else if (i == 38) {
                    RValue missing = ObjectValue(nullptr);
                    StoreElement(array, i, missing);
                } else {
                    StoreElement(array, i, RValue_MakeReal(i));
                }
            }
            Store(global, "listed", holderWithAChildAt());
            for (const int32_t generation : {0, 1, 2, 3}) {
                GC_Collect(generation);
                ASSERT_TRUE(GC_LastStepCompleted());
                for (ZKObjectBase* holder : holders) ASSERT_TRUE(InTable(holder)) << "generation " << generation;
                for (ZKObjectBase* child : children) ASSERT_TRUE(InTable(child)) << "generation " << generation;
                EXPECT_GE(GC_MarkState().elementsScanned, 32) << "the array's walk reached them";
            }
            for (int32_t i = 0; i < 40; ++i) StoreElement(array, i, RValue_MakeReal(0));
            Store(global, "listed", nullptr);
            GC_Collect(3);
            for (ZKObjectBase* child : children) EXPECT_FALSE(InTable(child));
        }
    }
}

// The compaction walk fetches ahead except over its last few slots: survivors on either side of
// that point move down in the order they were made and end packed from the lowest slot.
TEST_F(GCCollector, CompactionPacksTheSurvivorsInTheirOrderThroughTheLastSlotsOfTheWalk) {
    struct Case {
        int32_t made;
        int32_t keepEvery;
    };
    for (const Case c : {Case{5, 2}, Case{31, 1}, Case{33, 2}, Case{64, 3}, Case{100, 2}, Case{100, 7}}) {
        SCOPED_TRACE(std::to_string(c.made) + " made, every " + std::to_string(c.keepEvery) + " kept");
        ZKObjectBase* holder = NewStruct();
        Store(global, "holder", holder);
        GC_Collect(GC_OLDEST_GENERATION);  // the table packed, the holder old
        std::vector<ZKObjectBase*> kept;
        for (int32_t i = 0; i < c.made; ++i) {
            ZKObjectBase* object = NewStruct();
            // The first one is dropped, so the walk moves every survivor made after it.
            if (i % c.keepEvery == 0 && i > 0) {
                Store(holder, ("k" + std::to_string(i)).c_str(), object);
                kept.push_back(object);
            }
        }
        GC_Collect(2);
        ASSERT_TRUE(GC_LastStepCompleted());
        for (size_t i = 1; i < kept.size(); ++i) {
            EXPECT_EQ(kept[i]->m_slot, kept[i - 1]->m_slot + 1) << "survivor " << i;
        }
        for (int32_t slot = 0; slot < ObjectSlots_LiveCount(); ++slot) {
            ZKObjectBase* object = ObjectSlots_Get(slot);
            ASSERT_NE(object, nullptr) << "slot " << slot;
            EXPECT_EQ(object->m_slot, slot);
        }
        EXPECT_TRUE(kept.empty() || kept.back()->m_slot == ObjectSlots_LiveCount() - 1) << "packed to the last";
        EXPECT_TRUE(GC_ReferencedSetsAgree());
        Store(global, "holder", RValue_MakeUndefined());
        GC_Collect(GC_OLDEST_GENERATION);
    }
}

TEST_F(GCCollector, MainThreadSweepReleasesMembersBeforeDeletingArrays) {
    // The arrays take lower slots than the structs and each other's holders, so a sweep in slot
    // order meets them first.
    RValue inner = NewArrayValue(2);
    RValue outer = NewArrayValue(2);
    StoreElement(outer.pArray, 0, inner);
    ZKObjectBase* holder = NewStruct();
    Store(holder, "outer", outer);
    Store(holder, "inner", inner);
    ASSERT_LT(inner.pArray->m_slot, holder->m_slot);
    GC_SetThreadedRelease(false);
    GC_Collect(0);
    ASSERT_TRUE(GC_LastStepCompleted());
    EXPECT_EQ(GC_GetStats().objectsCollected, 3);
    EXPECT_FALSE(InTable(inner.pArray));
    EXPECT_FALSE(InTable(outer.pArray));
}

TEST_F(GCCollector, TheFullCollectionLeavesOnlyWhatTheGlobalStructReaches) {
    ZKObjectBase* kept = NewStruct();
    Store(global, "kept", kept);
    ZKObjectBase* cycleA = NewStruct();
    ZKObjectBase* cycleB = NewStruct();
    Store(cycleA, "b", cycleB);
    Store(cycleB, "a", cycleA);
    Store(global, "cycle", cycleA);
    GC_Collect(3);
    GC_Collect(3);
    Store(global, "cycle", nullptr);
    GC_FullCollect();
    EXPECT_EQ(ObjectSlots_LiveCount(), 2);
    EXPECT_TRUE(InTable(kept));
}

TEST_F(GCCollector, FreeingOutsideTheCollectorLeavesNoTraceInItsLists) {
    ZKObjectBase* container = OldContainer();
    ZKObjectBase* young = NewStruct();
    Store(container, "young", young);
    ASSERT_TRUE(GC_IsInReferencedSet(0, young));
    Store(container, "young", nullptr);
    young->FreeNow(true);
    EXPECT_FALSE(GC_IsInReferencedSet(0, young));
    GC_Collect(0);
    EXPECT_TRUE(GC_LastStepCompleted());
}

// A reset drops the sets without touching the objects they listed; an object that outlives it
// still says it is listed, and leaving the sets must not reach for a set that is gone.
TEST_F(GCCollector, AnObjectListedBeforeAResetLeavesTheSetsAfterIt) {
    ZKObjectBase* container = OldContainer();
    ZKObjectBase* young = NewStruct();
    Store(container, "young", young);
    ASSERT_TRUE(GC_IsInReferencedSet(0, young));
    GC_ResetForTest();
    GC_RemoveFromSets(young);
    EXPECT_FALSE(GC_IsInReferencedSet(0, young));
}

TEST_F(GCCollector, OversizedSetsShrinkBeforeAnOlderCollection) {
    ZKObjectBase* container = OldContainer();
    for (int32_t i = 0; i < 300; ++i) Store(container, ("m" + std::to_string(i)).c_str(), NewStruct());
    const int32_t grown = GC_ReferencedSetCapacity(0);
    ASSERT_GT(grown, 256);
    for (int32_t i = 0; i < 300; ++i) Store(container, ("m" + std::to_string(i)).c_str(), nullptr);
    GC_Collect(1);  // shrinks set 0 while it still holds the 300, then sweeps them
    EXPECT_EQ(GC_ReferencedSetCount(0), 0);
    EXPECT_EQ(GC_ReferencedSetCapacity(0), grown);
    GC_Collect(1);
    EXPECT_EQ(GC_ReferencedSetCount(0), 0);
    EXPECT_EQ(GC_ReferencedSetCapacity(0), 16);
}

TEST_F(GCCollector, TemporaryRootStackNeverGoesBelowEmpty) {
    ZKObjectBase* a = NewStruct();
    GC_PushTempRoot(a);
    GC_PushTempRoot(nullptr);
    EXPECT_EQ(GC_TempRootDepth(), 2);
    EXPECT_EQ(GC_GetTopTempRoot(), nullptr);
    EXPECT_EQ(GC_PopTempRoots(1), 1);
    EXPECT_EQ(GC_GetTopTempRoot(), a);
    EXPECT_EQ(GC_PopTempRoots(5), 0);
    EXPECT_EQ(GC_GetTopTempRoot(), nullptr);
    GC_SetOn(false);
    GC_PushTempRoot(a);
    EXPECT_EQ(GC_TempRootDepth(), 0) << "nothing is pushed while the collector is off";
}

TEST_F(GCCollector, NothingHappensWhileTheCollectorIsOff) {
    ZKObjectBase* local = NewStruct();
    GC_SetOn(false);
    GC_Collect(4);
    GC_FullCollect();
    EXPECT_FALSE(GC_LastStepCompleted());
    EXPECT_TRUE(InTable(local));
    GC_SetOn(true);
}

TEST_F(GCCollector, RunTimeRootsAreMarkedWhileSet) {
    ZKObjectBase* callbackSelf = NewStruct();
    GC_SetRunTimeRoot(GC_ROOT_CALLBACK_SELF, callbackSelf);
    GC_Collect(0);
    EXPECT_TRUE(InTable(callbackSelf));
    GC_SetRunTimeRoot(GC_ROOT_CALLBACK_SELF, nullptr);
    GC_Collect(0);
    EXPECT_FALSE(InTable(callbackSelf));
}

// The container is a root of its own: a script may write the global member that also names it
// (it used to be that member alone that kept the container, and with it every root, alive).
TEST_F(GCCollector, TheObjectContainerKeepsWhatItHoldsWhateverTheGlobalStructHolds) {
    auto* container = new GCObjectContainer(0);
    ZKObjectBase* early = NewStruct();
    container->m_objects.Insert(early, early);  // held before the container became the one
    ObjectContainer_Set(container);
    ZKObjectBase* kept = NewStruct();
    ObjectContainer_Add(kept);
    for (int32_t g : {0, 1, 2, 3}) GC_Collect(g);
    GC_FullCollect();
    EXPECT_TRUE(InTable(container));
    EXPECT_TRUE(InTable(early));
    EXPECT_TRUE(InTable(kept));

    ObjectContainer_Set(nullptr);
    GC_FullCollect();
    EXPECT_FALSE(InTable(container)) << "a container no longer the one is an object like any other";
    EXPECT_FALSE(InTable(kept));
}

TEST_F(GCCollector, ShutdownClearsTheRootPointersAndTheLastCollectionTakesAll) {
    ZKObjectBase* scope = NewStruct();
    ZKObjectBase* rootPointer = scope;
    GC_RegisterRootPointer(&rootPointer);
    auto* container = new GCObjectContainer(0);
    ObjectContainer_Set(container);
    GC_Shutdown();
    EXPECT_EQ(rootPointer, nullptr);
    EXPECT_EQ(GC_GetGlobalStruct(), nullptr);
    EXPECT_EQ(ObjectContainer_Get(), nullptr);
    EXPECT_FALSE(GC_IsInReferencedSet(GC_OLDEST_GENERATION, global));
    GC_Reset();
    EXPECT_EQ(GC_FrameNumber(), 0);
    // The last full collection finds everything, though the records no longer say where it is.
    GC_FullCollect();
    EXPECT_EQ(ObjectSlots_LiveCount(), 0);
}

// Without a dispose member name the walk sweeps as it goes; with one it lists first and sweeps
// after finalisation. Both leave a confused entry alone and still sweep the garbage around it.
TEST_F(GCCollector, AnEntryInTheWrongSlotIsReportedAndLeftAlone) {
    for (const bool disposeNameKnown : {false, true}) {
        SCOPED_TRACE(disposeNameKnown ? "dispose name known" : "no dispose name");
        if (disposeNameKnown) Id("dispose");
        ZKObjectBase* before = NewStruct();
        ZKObjectBase* confused = NewStruct();
        ZKObjectBase* after = NewStruct();
        const int32_t slot = confused->m_slot;
        confused->m_slot = slot + 1000;
        TErrStreamConsole capture;
        tagIConsole* saved = DebugConsole;
        DebugConsole = &capture;
        GC_Collect(0);
        DebugConsole = saved;
        const std::string expected =
            "Entry in wrong slot - entry = " + std::to_string(slot + 1000) + ", actual = " + std::to_string(slot) + "\n";
        EXPECT_EQ(capture.Text(), expected);
        EXPECT_EQ(ObjectSlots_Get(slot), confused) << "freeing it could free a live object twice";
        EXPECT_EQ(ObjectSlots_Get(slot - 1), nullptr) << before;
        EXPECT_EQ(ObjectSlots_Get(slot + 1), nullptr) << after;
        confused->m_slot = slot;
        GC_Collect(0);
        EXPECT_EQ(ObjectSlots_Get(slot), nullptr);
    }
}

}  // namespace gc_collector_test
