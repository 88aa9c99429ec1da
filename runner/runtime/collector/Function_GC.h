// The collector's built-ins: gc_collect, gc_enable, gc_is_enabled, gc_get_stats,
// gc_target_frame_time and gc_get_target_frame_time. Each only reads or sets collector state:
// no collector step runs inside script code (gc_collect asks the next frame's step for one).
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;
struct GCStats;

void F_GCCollect(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
void F_GCEnable(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
void F_GCIsEnabled(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
void F_GCGetStats(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
void F_GCTargetFrameTime(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);
void F_GCGetTargetFrameTime(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue* args);

// The result (released first) becomes a new plain struct with the statistics as real members:
// objects_touched, objects_collected, traversal_time, collection_time, gc_frame,
// generation_collected, num_generations and the array num_objects_in_generation.
void GC_MakeStatsStruct(RValue* result, const GCStats& stats);

// Adds the six built-ins to the built-in table.
void Function_GC_Init();
