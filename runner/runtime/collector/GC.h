// The generational collector: five generations (0 youngest, 4 oldest) over the global object
// table, incremental marking under a per-frame time budget, a write barrier that records
// references from older to younger generations in per-generation referenced sets, dispose methods
// as finalisers, compaction with promotion of survivors, and a release thread that frees swept
// objects off the main thread.
//
// No collector step runs while script code runs: steps run in the frame body after the draw and
// at game end, and gc_collect only sets a request for the next step. Script code stores references
// into collected objects only through the accessors, which apply the write barrier; an object held
// only by a C++ local is not a root and may be freed by the next completed collection.
//
// Everything here is main-thread only, except what the release thread does on its own
// (GC_Thread.cpp).
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

constexpr int32_t GC_GENERATION_COUNT = 5;
constexpr int32_t GC_OLDEST_GENERATION = GC_GENERATION_COUNT - 1;
// The traversal limit outside marking: every generation may be queued.
constexpr int32_t GC_TRAVERSAL_UNLIMITED = 5;

// Called when a reference to object is stored inside container: records an older container's
// reference to a younger object in the referenced sets, and during marking queues an object
// stored into a container that is already marked or lies outside the collected slots.
void GC_WriteBarrier(ZKObjectBase* container, ZKObjectBase* object);
// The same for a store whose slot is known: an array container then remembers the slot's card
// instead of the object, so that young collections walk only the cards written to.
void GC_WriteBarrierAt(ZKObjectBase* container, const RValue* slot, ZKObjectBase* object);

// ---- steps and whole collections ----

// One collector step: generation -1 from the frame body (the next generation, under the time
// budget), 0..4 to collect that generation to completion. A collect request (gc_collect) makes
// the step collect generation 3 to completion. Nothing while the collector is off, or while it
// is disabled and nothing was requested; a generation above 4 does nothing.
void GC_Collect(int32_t generation);
// Game end: collects generation 4 with the collector enabled, waits for the release thread and
// processes what it left. Nothing while the collector is off or the runner runs headless.
void GC_FullCollect();
// Waits for the release thread, processes what it left, and puts the frame number, the next
// generation and the five generation records back to their start.
void GC_Reset();
// Game end, after GC_FullCollect: waits for and stops the release thread, processes what it
// left, takes the global struct out of the referenced sets and clears the runner's root pointers
// (the global struct, which is also the global scope, the object container, the script-object
// prototype and every pointer registered with GC_RegisterRootPointer).
void GC_Shutdown();

// The master switch; every collector operation does nothing while it is off.
bool GC_IsOn();
void GC_SetOn(bool on);
// gc_enable / gc_is_enabled: a disabled collector only runs requested collections.
void GC_Enable(bool enabled);
bool GC_IsEnabled();
// gc_collect: the next step collects generation 3 to completion.
void GC_RequestCollect();
// The step budget in microseconds (100 at start; negative values are stored as 0).
void GC_SetTargetFrameTime(int64_t microseconds);
int64_t GC_GetTargetFrameTime();
// True while a collection has started and not finished.
bool GC_IsCollecting();
// True when the last step ran a collection to its end.
bool GC_LastStepCompleted();
// Collector steps taken, and the generation the next collection will take.
int32_t GC_FrameNumber();
int32_t GC_NextGeneration();
// The generation of the last finished collection.
int32_t GC_LastGeneration();

// ---- roots ----

// The global struct: made while the data file is read, in the oldest generation. Setting it moves
// it to the oldest generation when it is younger and puts it in that generation's referenced set;
// null takes the current one out of every set.
void GC_SetGlobalStruct(ZKObjectBase* globalStruct);
ZKObjectBase* GC_GetGlobalStruct();
// The object container is kept in the oldest generation and in its referenced set, as the global
// struct is: the global member that also holds it is a script variable, and a script writing it
// must not free every root the container keeps. Null takes the old one out of the sets.
void GC_SetObjectContainer(ZKObjectBase* container);

// The three objects other subsystems hold while a room exists. Their owners set them when the
// room starts and clear them (null) when it goes; every step marks the ones that are set.
enum GCRunTimeRoot : int32_t {
    GC_ROOT_LAYER_SCRIPT_INSTANCE = 0,  // the dummy instance that runs layer scripts
    GC_ROOT_CALLBACK_SELF = 1,          // self of layer, camera and effect callbacks
    GC_ROOT_DEBUG_WATCH_SCOPE = 2,      // the debugger's watch scope
    GC_RUNTIME_ROOT_COUNT = 3,
};
void GC_SetRunTimeRoot(int32_t which, ZKObjectBase* object);

// A runner pointer to a collected object that GC_Shutdown sets to null. Registering the same
// address twice keeps one entry.
void GC_RegisterRootPointer(ZKObjectBase** pointer);

// ---- referenced sets ----

// Puts the object in the referenced set of a generation: the collections of that generation
// treat it as reachable.
void GC_AddRootObject(int32_t generation, ZKObjectBase* object);
// Called by the object table when an object moves to another slot: the referenced sets find
// their entries by slot.
void GC_ObjectSlotMoved(ZKObjectBase* object, int32_t oldSlot);
// Takes the object out of every referenced set it is in and off the part of the mark list not
// handled yet. Code that frees an object outside a collection calls it first (ZKObjectBase::FreeNow
// does).
void GC_RemoveFromSets(ZKObjectBase* object);
bool GC_IsInReferencedSet(int32_t generation, const ZKObjectBase* object);
int32_t GC_ReferencedSetCount(int32_t generation);
int32_t GC_ReferencedSetCapacity(int32_t generation);
// True when every object in a set is live in the object table and the sets and the objects' own
// membership bits agree (tests).
bool GC_ReferencedSetsAgree();

// ---- release thread ----

// Starts "GC Thread" once (the data-file reader calls it while the collector is on); false when
// the thread could not be started, in which case swept objects are freed on the main thread.
bool GC_StartThread();
// Waits for the thread's last batch, processes it and stops the thread.
void GC_StopThread();
// "MultithreadGCOn" / "MultithreadGCOff": whether swept objects are released on the thread
// (from the next collection's sweep on). On at start; without a running thread nothing changes.
void GC_SetThreadedRelease(bool on);
bool GC_ThreadedRelease();
// Main thread: waits for the thread's batch, then hands the thread's free lists to the main ones,
// releases the strings and arrays it left, deletes its arrays and recycles its value slots.
void GC_ProcessDeferred();
// Blocks until the thread has finished every batch handed to it.
void GC_WaitForRelease();

// ---- statistics ----

struct GCStats {
    bool valid = false;             // the last step ran a collection to its end
    int32_t objectsTouched = 0;     // marked by the last collection (0 unless valid)
    int32_t objectsCollected = 0;   // freed by it (0 unless valid)
    int64_t traversalTime = 0;      // its microseconds over all its steps (0 unless valid)
    int64_t collectionTime = 0;     // microseconds the last completed collection took, all steps
    int32_t frame = 0;              // the collector frame of the last completed collection
    int32_t generationCollected = 0;
    int32_t numGenerations = GC_GENERATION_COUNT;
    int32_t objectsInGeneration[GC_GENERATION_COUNT] = {};  // counted over the object table
};
GCStats GC_GetStats();

// ---- seams ----

// The collector's microsecond clock; null restores the runner's clock (Timing_GetMicroseconds).
using GCClock = int64_t (*)();
void GC_SetClock(GCClock clock);
// Calls a dispose method with the object as self; true when a method ran. Null restores the
// method layer's Object_CallDisposeMethod.
using GCDisposeCaller = bool (*)(ZKObjectBase* self, const RValue* method);
void GC_SetDisposeCaller(GCDisposeCaller caller);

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

// Generation of new objects: 4 while the data file is read, else 0.
int32_t GC_BirthGeneration();
void GC_SetBirthGeneration(int32_t generation);
// Widens the slot range of a generation to include slot (objects born in or promoted into it).
void GCGeneration_AddSlot(int32_t generation, int32_t slot);
// A new object that has just taken its table slot: its birth generation and collection, and (while
// the collector is on) the slot in its generation's range.
void GC_NoteBirth(ZKObjectBase* object);
// The table slots [start, end) covered by the collection in progress; both 0 when none.
inline void GC_GetCollectingRange(int32_t* start, int32_t* end);
void GC_SetCollectingRange(int32_t start, int32_t end);

// What a mark operation reads and updates while the mark list is processed.
struct GCMarkState {
    int32_t generation = 4;                          // generation of the collection in progress
    int32_t traversalLimit = GC_TRAVERSAL_UNLIMITED; // queueing stops above this generation
    bool forced = true;                              // the entry being processed was forced
    int32_t touched = 0;                             // objects marked in this collection
    int64_t elementsScanned = 0;                     // array elements marking looked at
    // Marking clears the dispose flag (a later collection asks again), except while it keeps what
    // a dispose method just ran for: then the mask is all ones.
    int32_t disposedFlagMask = ~int32_t(0x2);
    // The mark bitmap and its size in bits while the mark list is processed.
    uint32_t* bitmap = nullptr;
    int32_t bitCount = 0;
    // Objects an entry marked on the spot instead of queueing them (an array's walk marks the
    // plain structs it finds): the clock is looked at by the work done, each of them one entry.
    int32_t markedInPlace = 0;
};
// ---- mark list ----
// Objects waiting to be traversed. ZKObjectBase::AddToMarkList decides what goes on it.
struct GCMarkEntry {
    ZKObjectBase* object;
    uint8_t valueEntry;  // 0, or GC_MARK_ENTRY_ARRAY_REST
    uint8_t forced;
};
// The entry stands for the rest of an array's walk in chunks (RefDynamicArrayOfRValue::MarkRest),
// not for marking the array, which is marked already.
constexpr uint8_t GC_MARK_ENTRY_ARRAY_REST = 1;
struct GCMarkList {
    GCMarkEntry* items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;  // doubles from 1
};

// Where a collection stands inside its step.
enum GCPhase : int32_t {
    GC_PHASE_IDLE = 0,
    GC_PHASE_MARKING = 1,    // the write barrier queues what is stored into marked objects
    GC_PHASE_FINISHING = 2,  // finalisation, sweep, compaction: nothing is queued any more
};

// Read by every mark and queueing of an object, by the write barrier and by every new object's
// slot: kept where the callers can inline the reads.
struct GCMarkContext {
    // Increases by one when a collection starts; an object marked with the current number is marked.
    int32_t collectionNumber = 1;
    GCPhase phase = GC_PHASE_IDLE;
    int32_t rangeStart = 0;  // slots of the collection in progress, end exclusive
    int32_t rangeEnd = 0;
    // The newest collection dropped before its promotion ran (abandoned, or its generations'
    // ranges reset): cards written ahead of a promotion by it or an older one are not trusted.
    int32_t lastUnpromoted = 0;
    GCMarkState mark;
    GCMarkList list;
};
extern GCMarkContext g_gcMarkContext;
inline int32_t GC_CollectionNumber() { return g_gcMarkContext.collectionNumber; }
// True while a collection marks: only then may a store queue what it stores.
inline bool GC_Marking() { return g_gcMarkContext.phase == GC_PHASE_MARKING; }
inline void GC_GetCollectingRange(int32_t* start, int32_t* end) {
    *start = g_gcMarkContext.rangeStart;
    *end = g_gcMarkContext.rangeEnd;
}
inline GCMarkState& GC_MarkState() { return g_gcMarkContext.mark; }

// Doubles the list's storage (from 1).
void GCMarkList_Grow();
// Inline: marking appends once for every object it reaches; only a full list takes a call.
inline void GCMarkList_Append(ZKObjectBase* object, bool forced) {
    GCMarkList& list = g_gcMarkContext.list;
    if (list.count == list.capacity) GCMarkList_Grow();
    list.items[list.count++] = GCMarkEntry{object, 0, uint8_t(forced ? 1 : 0)};
}
// Queues the rest of the array's walk, with the array's queued flag set so that freeing it takes
// the entry off the list.
void GCMarkList_AppendArrayRest(ZKObjectBase* array);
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
    RValue* chainHead = nullptr;  // value slots to hand back to the value pool, in its list's form
    RValue* chainTail = nullptr;
    int32_t chainCount = 0;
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

// Puts all collector state back to its start: waits for and stops the release thread,
// deletes what its batch left unreleased, drops the referenced sets and the mark list without
// touching their objects. Tests call it between cases, after freeing their objects.
void GC_ResetForTest();
