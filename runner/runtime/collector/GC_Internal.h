// The collector's own state, shared by the GC_*.cpp files only. Everything here is main-thread
// state except the hand-over counters of the release thread (GC_Thread.cpp).
#pragma once

#include <climits>
#include <cstdint>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/collector/GC_ObjectSet.h"

constexpr int32_t GC_SET_START_CAPACITY = 16;

struct GCGeneration {
    GCObjectSet* referenced = nullptr;  // made on first use
    ZKObjectBase** roots = nullptr;     // roots of one collection; doubles from 1
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t number = 0;
    int32_t lowestSlot = INT32_MAX;  // slots given to objects born in or promoted into it
    int32_t highestSlot = -1;
    int32_t lastFrame = -1;  // collector frame of its last completed collection
    int32_t baselineTouched = 0;
    int32_t firstCollected = 0;
    int32_t touched = 0;
    int32_t collected = 0;
    float baselineRatio = 4096.0f;
    int32_t baselineAge = 0;
    int32_t age = 0;
    int32_t baselineGeneration = 0;
    int64_t traversalTime = 0;  // microseconds over every step of the current or last collection
};

struct GCCollector {
    GCCollector() {
        for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) generations[g].number = g;
    }

    bool on = true;
    bool enabled = true;
    bool collectRequested = false;
    bool inProgress = false;
    int32_t current = 0;          // G of the collection in progress
    int32_t nextGeneration = 0;
    int32_t lastGeneration = 0;
    int32_t frameNumber = 0;
    int32_t birthGeneration = 0;
    int32_t processed = 0;   // mark-list entries handled
    int32_t largestAge = 0;  // of the collection in progress (referenced-set objects of G)
    double objectRate = 0.0;
    int32_t previousLiveCount = -1;
    bool done = false;
    int64_t targetFrameTime = 100;  // microseconds per step
    int64_t deadline = 0;
    int64_t collectionTime = 0;      // microseconds of the collection in progress, all steps
    int64_t lastCollectionTime = 0;  // the same of the last completed one
    uint32_t* bitmap = nullptr;
    int32_t bitmapWords = 0;
    GCGeneration generations[GC_GENERATION_COUNT];
    ZKObjectBase* globalStruct = nullptr;
    ZKObjectBase* container = nullptr;  // the object container, a root of its own
    ZKObjectBase* runTimeRoots[GC_RUNTIME_ROOT_COUNT] = {};
};

GCCollector& GC_State();
int64_t GC_Now();

// ---- referenced sets (GC_Sets.cpp) ----
GCObjectSet* GCSet_Get(int32_t generation);
// Inserts the object (nothing when it is in the set already). Each entry goes with a bit in the
// object's m_referencedSets, so that membership is known without a lookup.
void GCSet_Insert(int32_t generation, ZKObjectBase* object);
// Takes the object out of the sets of generations 0..throughGeneration it is in.
void GCSet_Remove(ZKObjectBase* object, int32_t throughGeneration);
// Shrinks an oversized set (more than 16 slots and fewer than one in 16 used).
void GCSet_ShrinkIfOversized(int32_t generation);
// After a collection of generation g: for n = g - 2 down to 0 every object of set n moves into
// set n + 1 (its survivors are promoted with it).
void GCSet_Age(int32_t generation);
// Empties every set; with freeSets the sets themselves are freed as well.
void GCSet_ClearAll(bool freeSets);

// ---- marking (GC.cpp) ----
// Removes an object from the part of the mark list not handled yet.
void GCMarkList_Forget(ZKObjectBase* object);
// Handles mark-list entries from the processed index on; false when the deadline stopped it.
bool GCMarkList_Process(bool forced, int32_t minimumWork);
void GCMarkList_Free();

// ---- finishing a collection (GC_Sweep.cpp) ----
// One walk over the collected range: calls the dispose method of every unreachable object that
// has not run it, and sweeps the unreachable (stopping once it has seen liveAtStart objects when
// no dispose method ran), with the objects collected in *collected. What a dispose method ran for
// stays, with everything it reaches, until a later collection. Threaded: swept objects go to the
// release thread's list (not handed over).
void GC_FinaliseAndSweep(bool threaded, int32_t liveAtStart, int32_t* collected);
// Compaction of the slot ranges of generations 0..g and promotion of survivors (g above 1).
void GC_CompactAndPromote(int32_t generation);

// ---- statistics and the next-generation rule (GC_Stats.cpp) ----
// Records a finished collection of g in its generation record.
void GCStats_Record(int32_t generation, int32_t frame, int32_t collected, int64_t spent);
// The generation the collection after one of g takes.
int32_t GCStats_ChooseNext(int32_t generation);
// Puts the counters and slot ranges of the five generation records back to their start.
void GCStats_ResetGenerations();

// ---- roots (GC_Lifecycle.cpp) ----
// Forgets every registered root pointer (tests).
void GCRoots_ForgetPointers();

// ---- release thread (GC_Thread.cpp) ----
// True while a handed batch is not done.
bool GCThread_Busy();
void GCThread_WaitIdle();
// Adds count swept objects to the thread list (the thread must be idle).
void GCThread_AppendMany(ZKObjectBase* const* objects, int32_t count);
// Hands the thread list to the thread; an empty list hands nothing.
void GCThread_HandOver();
bool GCThread_IsRunning();
void GCThread_ResetForTest();

// Growable pointer arrays double from 1.
template <typename T>
inline void GC_GrowAppend(T*& items, int32_t& count, int32_t& capacity, const T& item) {
    if (count == capacity) {
        capacity = capacity == 0 ? 1 : capacity * 2;
        items = static_cast<T*>(QN_REALLOC(items, uint64_t(capacity) * sizeof(T)));
    }
    items[count++] = item;
}
