/*
 * Lets script code steer and inspect the collector. The handlers are thin: they convert between
 * script values and the collector's own functions and keep no state here, while the statistics
 * handler passes the figures on to be built into a struct. Script code can call them by name once
 * the rows at the end are registered.
 */
#include "runner/runtime/collector/Function_GC.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
// Script code sees the figures like the members of a struct literal.
constexpr uint32_t STATS_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
}  // namespace

QN_BUILTIN_HANDLER(F_GCCollect) { GC_RequestCollect(); }

QN_BUILTIN_HANDLER(F_GCEnable) { GC_Enable(qn::builtin::ReadBool(args, 0)); }

QN_BUILTIN_HANDLER(F_GCIsEnabled) { qn::builtin::SetTruth(result, GC_IsEnabled()); }

QN_BUILTIN_HANDLER(F_GCGetStats) {
    // The figures are copied into a new struct at each call, so one that a script keeps does not
    // follow later collections.
    GC_MakeStatsStruct(result, GC_GetStats());
}

QN_BUILTIN_HANDLER(F_GCTargetFrameTime) { GC_SetTargetFrameTime(qn::builtin::ReadInt64(args, 0)); }

QN_BUILTIN_HANDLER(F_GCGetTargetFrameTime) { qn::builtin::SetInt64(result, GC_GetTargetFrameTime()); }

void GC_MakeStatsStruct(RValue* result, const GCStats& stats) {
    // A call through the built-in table arrives with result already undefined; this release serves
    // native callers whose result still holds a value.
    RValue_Free(result);
    RValue_CreateStruct(result);
    Struct_InitPlainObject(result);
    ZKObjectBase* object = result->pObj;
    object->AddReal("objects_touched", stats.objectsTouched, STATS_MEMBER_FLAGS);
    object->AddReal("objects_collected", stats.objectsCollected, STATS_MEMBER_FLAGS);
    object->AddReal("traversal_time", double(stats.traversalTime), STATS_MEMBER_FLAGS);
    object->AddReal("collection_time", double(stats.collectionTime), STATS_MEMBER_FLAGS);
    object->AddReal("gc_frame", stats.frame, STATS_MEMBER_FLAGS);
    object->AddReal("generation_collected", stats.generationCollected, STATS_MEMBER_FLAGS);
    object->AddReal("num_generations", stats.numGenerations, STATS_MEMBER_FLAGS);
    double counts[GC_GENERATION_COUNT];
    // The array's index is the generation's number: element 0 holds the count of generation 0.
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) counts[g] = stats.objectsInGeneration[g];
    RValue array;
    RValue_CreateRealArray(&array, GC_GENERATION_COUNT, counts);
    object->AddValue("num_objects_in_generation", &array, STATS_MEMBER_FLAGS);
    // Gives back the local hold on the array. Done before AddValue, it would leave no array to
    // store in the member.
    RValue_Free(&array);
}

namespace {
// The handlers that read args[0] never look at argc, so the count of 1 in their rows must stay in
// step with what they read.
constexpr qn::builtin::BuiltinRow GC_ROWS[] = {
    {"gc_collect", F_GCCollect, 0, "-> none", "asks the collector to collect everything it can at its next step"},
    {"gc_enable", F_GCEnable, 1, "enable -> none", "switches the collector on or off"},
    {"gc_is_enabled", F_GCIsEnabled, 0, "-> real", "1 while the collector is on, else 0"},
    {"gc_get_stats", F_GCGetStats, 0, "-> struct",
     "the collector's figures: objects touched and collected, its time and the rest"},
    {"gc_target_frame_time", F_GCTargetFrameTime, 1, "microseconds -> none",
     "sets how long the collector may work each frame"},
    {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 0, "-> int64",
     "how long the collector may work each frame, in microseconds"},
};
}  // namespace

void GC_RegisterBuiltins() { qn::builtin::RegisterBuiltins(GC_ROWS); }
