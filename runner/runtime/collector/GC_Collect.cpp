// The collector step: choosing the generation, starting or resuming its collection, marking under
// the time budget, and handing over to finalisation, sweep and compaction once marking is done.
#include <cstring>

#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/values/Array.h"

namespace {

enum PassResult {
    PASS_RESUMES,   // marking or the release thread needs another frame
    PASS_FINISHED,
};

// Smoothing of the object-count growth that sets each step's minimum marking work.
constexpr double RATE_MULTIPLIER = 3.0;
constexpr double RATE_SMOOTHING = 0.02;

void SizeBitmap(bool newCollection) {
    GCCollector& s = GC_State();
    const int32_t words = (ObjectSlots_Capacity() + 31) / 32;
    if (words != s.bitmapWords) {
        const int32_t oldWords = s.bitmapWords;
        s.bitmap = static_cast<uint32_t*>(QN_REALLOC(s.bitmap, uint64_t(words) * sizeof(uint32_t)));
        if (!newCollection && words > oldWords)
            std::memset(s.bitmap + oldWords, 0, size_t(words - oldWords) * sizeof(uint32_t));
        s.bitmapWords = words;
    }
    if (newCollection && words > 0) std::memset(s.bitmap, 0, size_t(words) * sizeof(uint32_t));
}

// The slots a collection of g covers: the union of the ranges of generations 0..g. The oldest
// generation's collection covers every occupied slot, so that it also finds objects born while
// the collector was off or after the ranges were reset.
void CollectedRange(int32_t g, int32_t* start, int32_t* end) {
    if (g >= GC_OLDEST_GENERATION) {
        int32_t last = ObjectSlots_Capacity() - 1;
        while (last >= 0 && ObjectSlots_Get(last) == nullptr) --last;
        *start = 0;
        *end = last + 1;
        return;
    }
    int32_t lowest = INT32_MAX, highest = -1;
    for (int32_t i = 0; i <= g; ++i) {
        const GCGeneration& record = GC_State().generations[i];
        if (record.highestSlot < 0) continue;
        if (record.lowestSlot < lowest) lowest = record.lowestSlot;
        if (record.highestSlot > highest) highest = record.highestSlot;
    }
    *start = highest < 0 ? 0 : lowest;
    *end = highest + 1;
}

void StartCollection(int32_t g, int64_t now) {
    GCCollector& s = GC_State();
    ++g_gcMarkContext.collectionNumber;
    s.current = g;
    s.generations[g].traversalTime = 0;
    s.collectionTime = 0;
    s.deadline = now + s.targetFrameTime;
    int32_t start, end;
    CollectedRange(g, &start, &end);
    GC_SetCollectingRange(start, end);
    GCMarkList_Reset();
    s.inProgress = true;
    g_gcMarkContext.phase = GC_PHASE_MARKING;
    g_gcMarkContext.mark = GCMarkState();
    g_gcMarkContext.mark.generation = g;
    g_gcMarkContext.mark.traversalLimit = g;
    s.largestAge = 0;
    GCObjectSet* set = s.generations[g].referenced;
    if (set == nullptr) return;
    // The birth collection lies on the record's second cache line.
    set->ForEachFetchingAhead<true>([&](ZKObjectBase* object) {
        if (object->m_generation == g) {
            const int32_t age = g_gcMarkContext.collectionNumber - object->m_birthCollection;
            if (age > s.largestAge) s.largestAge = age;
        }
        object->AddToMarkList(true);
    });
}

void PushRoot(GCGeneration& record, ZKObjectBase* object, bool forced) {
    if (object == nullptr || (!forced && object->m_generation != record.number)) return;
    if (record.rootCount == record.rootCapacity) {
        record.rootCapacity = record.rootCapacity == 0 ? 1 : record.rootCapacity * 2;
        record.roots = static_cast<ZKObjectBase**>(
            QN_REALLOC(record.roots, uint64_t(record.rootCapacity) * sizeof(ZKObjectBase*)));
    }
    record.roots[record.rootCount++] = object;
}

void QueueRoots(int32_t g) {
    GCCollector& s = GC_State();
    GCGeneration& record = s.generations[g];
    record.rootCount = 0;
    for (ZKObjectBase* root : s.runTimeRoots) PushRoot(record, root, true);
    for (int32_t i = 0; i < record.rootCount; ++i) record.roots[i]->AddToMarkList(true);
}

// The minimum marking work of this step follows the growth of the live object count, so that
// marking keeps up with allocation however small the budget.
int32_t MinimumWork() {
    GCCollector& s = GC_State();
    const int32_t live = ObjectSlots_LiveCount();
    if (s.previousLiveCount >= 0) {
        const int32_t growth = live > s.previousLiveCount ? live - s.previousLiveCount : 0;
        s.objectRate = RATE_SMOOTHING * RATE_MULTIPLIER * growth + (1.0 - RATE_SMOOTHING) * s.objectRate;
    }
    s.previousLiveCount = live;
    return int32_t(s.objectRate);
}

void Abandon() {
    GCCollector& s = GC_State();
    g_gcMarkContext.lastUnpromoted = g_gcMarkContext.collectionNumber;
    GCMarkList_Reset();
    s.inProgress = false;
    g_gcMarkContext.phase = GC_PHASE_IDLE;
    g_gcMarkContext.mark.traversalLimit = GC_TRAVERSAL_UNLIMITED;
    GC_SetCollectingRange(0, 0);
}

void AddTime(int32_t g, int64_t spent) {
    GCCollector& s = GC_State();
    s.generations[g].traversalTime += spent;
    s.collectionTime += spent;
}

PassResult RunPass(int32_t g, int32_t frame, bool forced) {
    GCCollector& s = GC_State();
    const int64_t stepStart = GC_Now();
    const bool starting = !s.inProgress;
    const int32_t liveAtStart = ObjectSlots_LiveCount();
    SizeBitmap(starting);
    if (starting)
        StartCollection(g, stepStart);
    else
        s.deadline = stepStart + s.targetFrameTime;
    g = s.current;
    QueueRoots(g);
    if (!GCMarkList_Process(forced, MinimumWork())) {
        AddTime(g, GC_Now() - stepStart);
        return PASS_RESUMES;
    }
    // The thread list and the deferred lists are reused below: the last batch has to be done.
    if (GCThread_Busy()) {
        if (!forced) {
            AddTime(g, GC_Now() - stepStart);
            return PASS_RESUMES;
        }
        GCThread_WaitIdle();
    }
    GC_ProcessDeferred();
    const bool threaded = GC_ThreadedRelease() && GCThread_IsRunning();
    g_gcMarkContext.mark.traversalLimit = GC_TRAVERSAL_UNLIMITED;
    g_gcMarkContext.phase = GC_PHASE_FINISHING;
    GCMarkList_Reset();
    int32_t collected = 0;
    GC_FinaliseAndSweep(threaded, liveAtStart, &collected);
    if (threaded) GCThread_HandOver();
    GCSet_Age(g);
    if (g > 1) GC_CompactAndPromote(g);
    const int64_t spent = GC_Now() - stepStart;
    s.collectionTime += spent;
    s.lastCollectionTime = s.collectionTime;
    GCStats_Record(g, frame, collected, spent);
    s.done = true;
    s.inProgress = false;
    g_gcMarkContext.phase = GC_PHASE_IDLE;
    GC_SetCollectingRange(0, 0);
    return PASS_FINISHED;
}

}  // namespace

void GC_Collect(int32_t generation) {
    GCCollector& s = GC_State();
    s.done = false;
    // Element references live only while the script code that asked for one runs; a collection
    // may free their array, so the record of the last one is dropped before it starts.
    Array_SetLastHandedOutForWrite(nullptr);
    if (!s.on) return;
    if (!s.enabled && !s.collectRequested) return;
    if (generation >= GC_GENERATION_COUNT) return;
    const bool forced = s.collectRequested || generation >= 0;
    if (forced && s.inProgress) Abandon();
    s.collectRequested = false;
    int32_t g = s.current;
    if (!s.inProgress) {
        g = generation >= 0 ? generation : s.nextGeneration;
        s.nextGeneration = g;
        for (int32_t i = 0; i < g; ++i) GCSet_ShrinkIfOversized(i);
    }
    if (RunPass(g, s.frameNumber, forced) == PASS_RESUMES) return;
    s.lastGeneration = g;
    s.nextGeneration = GCStats_ChooseNext(g);
    ++s.frameNumber;
}

void GC_Enable(bool enabled) { GC_State().enabled = enabled; }
bool GC_IsEnabled() { return GC_State().enabled; }

void GC_RequestCollect() {
    GC_State().collectRequested = true;
    GC_State().nextGeneration = 3;
}

void GC_SetTargetFrameTime(int64_t microseconds) { GC_State().targetFrameTime = microseconds < 0 ? 0 : microseconds; }
int64_t GC_GetTargetFrameTime() { return GC_State().targetFrameTime; }
bool GC_IsCollecting() { return GC_State().inProgress; }
bool GC_LastStepCompleted() { return GC_State().done; }
int32_t GC_FrameNumber() { return GC_State().frameNumber; }
int32_t GC_NextGeneration() { return GC_State().nextGeneration; }
int32_t GC_LastGeneration() { return GC_State().lastGeneration; }
