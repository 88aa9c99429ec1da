// The generational collector's contract with the code that makes, links and frees collected
// objects.
//
// The collector itself is not here yet. What is here is the state its objects read and write
// while they are made, marked and freed: the collection number, the birth generation, the slot
// range being collected, the mark list and the deferred release context of the release thread.
// Until a collector drives them they keep their start values: the collector is on, no collection
// is in progress, the collection number is 1 and new objects are born in generation 0.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

class ZKObjectBase;

constexpr int32_t GC_GENERATION_COUNT = 5;
// The traversal limit outside marking: every generation may be queued.
constexpr int32_t GC_TRAVERSAL_UNLIMITED = 5;

// Called when a reference to object is stored inside container.
void GC_WriteBarrier(ZKObjectBase* container, ZKObjectBase* object);

// ---- temporary roots ----
// The temporary-root stack names the object that a value copy is writing into, so that the copy
// can apply the write barrier. Only its top is read; it does not keep its entries alive.

// Pushes the object (null allowed) while the collector is on.
void GC_PushTempRoot(ZKObjectBase* object);
// Drops count entries (never below an empty stack) and answers the new depth.
int32_t GC_PopTempRoots(int32_t count);
// The top entry; null when the stack is empty.
ZKObjectBase* GC_GetTopTempRoot();
ZKObjectBase* GCTempRoots_Top();
int32_t GC_TempRootDepth();

// Holds an object on the temporary-root stack for the extent of a scope.
class GCTempRootScope {
public:
    explicit GCTempRootScope(ZKObjectBase* object) : m_depth(GC_TempRootDepth()) { GC_PushTempRoot(object); }
    ~GCTempRootScope() { GC_PopTempRoots(GC_TempRootDepth() - m_depth); }
    GCTempRootScope(const GCTempRootScope&) = delete;
    GCTempRootScope& operator=(const GCTempRootScope&) = delete;

private:
    int32_t m_depth;
};

// ---- collector state read by objects ----

// The master switch; every collector operation does nothing while it is off.
bool GC_IsOn();
void GC_SetOn(bool on);
// Increases by one when a collection starts; an object marked with the current number is marked.
int32_t GC_CollectionNumber();
// Generation of new objects: 4 while the data file is read, else 0.
int32_t GC_BirthGeneration();
void GC_SetBirthGeneration(int32_t generation);
// Widens the slot range of a generation to include slot (objects born in or promoted into it).
void GCGeneration_AddSlot(int32_t generation, int32_t slot);
// The slot range of a generation, end exclusive; empty (start >= end) when nothing was added.
void GCGeneration_GetSlotRange(int32_t generation, int32_t* start, int32_t* end);
// The table slots [start, end) covered by the collection in progress; both 0 when none.
void GC_GetCollectingRange(int32_t* start, int32_t* end);
void GC_SetCollectingRange(int32_t start, int32_t end);

// What a mark operation reads and updates while the mark list is processed.
struct GCMarkState {
    int32_t generation = 4;                          // generation of the collection in progress
    int32_t traversalLimit = GC_TRAVERSAL_UNLIMITED; // queueing stops above this generation
    bool forced = true;                              // the entry being processed was forced
    int32_t touched = 0;                             // objects marked in this collection
};
GCMarkState& GC_MarkState();

// ---- mark list ----
// Objects waiting to be traversed. ZKObjectBase::AddToMarkList decides what goes on it.
struct GCMarkEntry {
    ZKObjectBase* object;
    uint8_t valueEntry;  // always 0
    uint8_t forced;
};
void GCMarkList_Append(ZKObjectBase* object, bool forced);
int32_t GCMarkList_Count();
GCMarkEntry* GCMarkList_Entry(int32_t index);
// Empties the list; entries not handled yet lose their queued flag.
void GCMarkList_Reset();

// Queues the collected object an array, object or accessor value refers to (not forced).
void RValue_Mark(const RValue* value, ZKObjectBase* owner);

// ---- deferred release ----
// What the release thread leaves for the main thread: string and array counts are only changed
// on the main thread, because script code changes them without locks.
struct GCDeferredRelease {
    RValue* slot;     // a value whose string or array still has to be released
    uint8_t recycle;  // 1: the slot goes back to the value pool afterwards
};

struct GCDeferredContext {
    GCDeferredRelease* releases = nullptr;
    int32_t releaseCount = 0;
    int32_t releaseCapacity = 0;
    ZKObjectBase** arrays = nullptr;  // arrays to delete on the main thread
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
    void** blocks = nullptr;  // memory blocks to free once the releases are done
    int32_t blockCount = 0;
    int32_t blockCapacity = 0;
    RValue* chainHead = nullptr;  // value slots to hand back to the value pool
    RValue* chainTail = nullptr;
};

// Thread side: record work for the main thread.
void GCDeferred_AddRelease(GCDeferredContext* context, RValue* slot, bool recycle);
void GCDeferred_AddArray(GCDeferredContext* context, ZKObjectBase* array);
void GCDeferred_AddBlock(GCDeferredContext* context, void* block);
void GCDeferred_AddSlot(GCDeferredContext* context, RValue* slot);
// Main thread: releases the recorded values (last first), deletes the arrays (last first), frees
// the blocks, hands the slot chain to the value pool and empties the context.
void GCDeferred_Process(GCDeferredContext* context);
// Frees the context's lists (after processing).
void GCDeferred_Free(GCDeferredContext* context);

// Puts all the state above back to its start (the mark list is dropped without touching
// its objects); tests call it between cases.
void GC_ResetForTest();
