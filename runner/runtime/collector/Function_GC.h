// The collector's built-ins: gc_collect, gc_enable, gc_is_enabled, gc_get_stats,
// gc_target_frame_time and gc_get_target_frame_time. Each only reads or sets collector state:
// no collector step runs inside script code (gc_collect asks the next frame's step for one).
#pragma once

#include "runner/runtime/kit/Builtin_Kit.h"

struct GCStats;

QN_BUILTIN_HANDLER(F_GCCollect);
QN_BUILTIN_HANDLER(F_GCEnable);
QN_BUILTIN_HANDLER(F_GCIsEnabled);
QN_BUILTIN_HANDLER(F_GCGetStats);
QN_BUILTIN_HANDLER(F_GCTargetFrameTime);
QN_BUILTIN_HANDLER(F_GCGetTargetFrameTime);

// The result (released first) becomes a new plain struct with the statistics as real members:
// objects_touched, objects_collected, traversal_time, collection_time, gc_frame,
// generation_collected, num_generations and the array num_objects_in_generation.
void GC_MakeStatsStruct(RValue* result, const GCStats& stats);

// Adds the six built-ins to the built-in table.
void GC_RegisterBuiltins();
