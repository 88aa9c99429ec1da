// The GPU state built-ins: the gpu_set_* setters, the gpu_get_* getters, the state stack and the
// whole-state maps (gpu_get_state / gpu_set_state). They only read and write render-state and
// sampler words (RenderState_Manager.h); the words reach the device at the next batch flush.
#pragma once

// Appends the 74 rows in their fixed order; the 3D registrar calls it in games with layers.
void GpuState_RegisterBuiltins();
