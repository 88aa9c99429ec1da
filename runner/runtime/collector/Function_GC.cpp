#include "runner/runtime/collector/Function_GC.h"

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {
// Script code sees the figures like the members of a struct literal.
constexpr uint32_t STATS_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
}  // namespace

void F_GCCollect(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { GC_RequestCollect(); }

void F_GCEnable(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) { GC_Enable(ZKGetBool(args, 0)); }

void F_GCIsEnabled(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    RValue_Free(result);
    *result = RValue_MakeReal(GC_IsEnabled() ? 1.0 : 0.0);
}

void F_GCGetStats(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    GC_MakeStatsStruct(result, GC_GetStats());
}

void F_GCTargetFrameTime(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue* args) {
    GC_SetTargetFrameTime(ZKGetInt64(args, 0));
}

void F_GCGetTargetFrameTime(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    RValue_Free(result);
    *result = RValue_MakeInt64(GC_GetTargetFrameTime());
}

void GC_MakeStatsStruct(RValue* result, const GCStats& stats) {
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
    for (int32_t g = 0; g < GC_GENERATION_COUNT; ++g) counts[g] = stats.objectsInGeneration[g];
    RValue array;
    RValue_CreateRealArray(&array, GC_GENERATION_COUNT, counts);
    object->AddValue("num_objects_in_generation", &array, STATS_MEMBER_FLAGS);
    RValue_Free(&array);
}

void Function_GC_Init() {
    Function_Add("gc_collect", F_GCCollect, 0);
    Function_Add("gc_enable", F_GCEnable, 1);
    Function_Add("gc_is_enabled", F_GCIsEnabled, 0);
    Function_Add("gc_get_stats", F_GCGetStats, 0);
    Function_Add("gc_target_frame_time", F_GCTargetFrameTime, 1);
    Function_Add("gc_get_target_frame_time", F_GCGetTargetFrameTime, 0);
}
