// Statistics of finished collections, and the rule that picks the next generation from them.
//
// A generation keeps a baseline: the objects touched and the collected ratio of a collection
// that set it. The next collection escalates to an older generation when the young one keeps
// more and more objects alive (growth against the baseline), when it collects much less per
// object touched than the baseline did, or when it takes much longer than the younger one.
#include "runner/runtime/collector/GC_Internal.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"

namespace {

// Below both of these a collection is cheap: the next one is of generation 0 again.
constexpr int32_t CHEAP_TOUCHED = 200;
constexpr int64_t CHEAP_MICROSECONDS = 500;
constexpr double GROWTH_LIMIT = 2.0;
constexpr double YIELD_LIMIT = 4.0;
constexpr double YIELD_DROP = 0.5;
constexpr float RATIO_STEP = 1.1f;
constexpr double TIME_RATIO_LIMIT = 2.0;
constexpr float NO_RATIO = 4096.0f;
// Escalation stops here: the oldest generation is only collected on request or at game end.
constexpr int32_t HIGHEST_CHOSEN = 3;

}  // namespace

void GCStats_Record(int32_t generation, int32_t frame, int32_t collected, int64_t spent) {
    GCCollector& s = GC_State();
    GCGeneration& record = s.generations[generation];
    const int32_t touched = g_gcMarkContext.mark.touched;
    // A baseline of nothing (the first collections found the generation empty, as at start-up)
    // would stop the rule below from ever escalating, so that survivors were never promoted and
    // every young collection marked them all again: the first collection that touches objects
    // sets it instead.
    if (record.lastFrame == -1 || record.baselineTouched == 0) {
        record.firstCollected = collected;
        record.baselineTouched = touched;
        record.baselineGeneration = generation;
    } else if (record.lastFrame + 1 < frame) {
        record.baselineGeneration = generation;
        for (int32_t older = generation + 1; older < GC_GENERATION_COUNT; ++older) {
            if (s.generations[older].lastFrame <= record.lastFrame) continue;
            record.baselineTouched = touched;
            record.baselineRatio = touched < 1 ? NO_RATIO : float(collected) / float(touched);
            record.baselineAge = record.age;
            record.baselineGeneration = older;
        }
    }
    record.age = s.largestAge;
    record.lastFrame = frame;
    record.touched = touched;
    record.collected = collected;
    record.traversalTime += spent;
}

int32_t GCStats_ChooseNext(int32_t generation) {
    GCCollector& s = GC_State();
    GCGeneration& record = s.generations[generation];
    if (record.baselineTouched == 0 || (record.touched <= CHEAP_TOUCHED && record.traversalTime <= CHEAP_MICROSECONDS))
        return 0;
    bool escalate = false;
    const int32_t divisor = record.baselineTouched - record.firstCollected;
    const double growth = divisor > 0 ? double(record.touched - record.collected) / double(divisor) : 0.0;
    if (growth > GROWTH_LIMIT) {
        escalate = true;
    } else if (generation < HIGHEST_CHOSEN && record.touched > 0) {
        if (record.baselineRatio == 0.0f) {
            escalate = true;
        } else if (record.baselineRatio > 0.0f) {
            const double yield = double(record.collected) / double(record.touched);
            escalate = yield < YIELD_LIMIT && yield / record.baselineRatio < YIELD_DROP;
            record.baselineRatio *= RATIO_STEP;
        }
    }
    if (!escalate && (generation == 1 || generation == 2)) {
        const int64_t younger = s.generations[generation - 1].traversalTime;
        escalate = younger >= 1 && double(record.traversalTime) / double(younger) > TIME_RATIO_LIMIT;
    }
    if (!escalate) return 0;
    if (generation + 1 > HIGHEST_CHOSEN) {
        s.generations[HIGHEST_CHOSEN].baselineTouched = s.generations[HIGHEST_CHOSEN].touched;
        return HIGHEST_CHOSEN;
    }
    return generation + 1;
}

void GCStats_ResetGenerations() {
    GCCollector& s = GC_State();
    // A collection in progress loses the ranges its promotion would walk.
    g_gcMarkContext.lastUnpromoted = g_gcMarkContext.collectionNumber;
    for (GCGeneration& record : s.generations) {
        record.rootCount = 0;
        record.lowestSlot = INT32_MAX;
        record.highestSlot = -1;
        record.lastFrame = -1;
        record.baselineTouched = 0;
        record.firstCollected = 0;
        record.touched = 0;
        record.collected = 0;
        record.baselineRatio = NO_RATIO;
        record.baselineAge = 0;
        record.age = 0;
        record.baselineGeneration = 0;
        record.traversalTime = 0;
    }
}

GCStats GC_GetStats() {
    const GCCollector& s = GC_State();
    GCStats stats;
    const GCGeneration& last = s.generations[s.lastGeneration];
    stats.valid = s.done;
    if (stats.valid) {
        stats.objectsTouched = last.touched;
        stats.objectsCollected = last.collected;
        stats.traversalTime = last.traversalTime;
    }
    stats.collectionTime = s.lastCollectionTime;
    stats.frame = last.lastFrame < 0 ? 0 : last.lastFrame;
    stats.generationCollected = s.lastGeneration;
    for (int32_t slot = 0; slot < ObjectSlots_Capacity(); ++slot) {
        const ZKObjectBase* object = ObjectSlots_Get(slot);
        if (object == nullptr) continue;
        const int32_t g = object->m_generation;
        if (g >= 0 && g < GC_GENERATION_COUNT) ++stats.objectsInGeneration[g];
    }
    return stats;
}
