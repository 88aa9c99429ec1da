// Surfaces as far as frame drawing needs them: render-target records addressed by id, and the
// stack of targets that surface_set_target pushes and surface_reset_target pops.
//
// Setting a surface as the target pushes the target in use (with its viewport) and makes the
// surface's texture current with a viewport over the whole surface; resetting pops back to what
// was pushed. Ids are slots, reused after a free. Sizes are pixels. Main thread only.
#pragma once

#include <cstdint>

struct DeviceTexture;

// The application surface id when there is none.
constexpr int32_t APP_SURFACE_NONE = int32_t(0xFEEEDEAD);

// A new surface of at least 1 x 1 pixels; -1 without a device.
int32_t Surface_Create(int32_t width, int32_t height);
bool Surface_Exists(int32_t id);
// Frees the surface; a surface still on the target stack is kept unless `force` is given.
void Surface_Free(int32_t id, bool force);
// Makes the surface's texture anew at the size; false for an unknown id.
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
DeviceTexture* Surface_GetTexture(int32_t id);
// Pushes the current target and makes the surface the target; false for an unknown id.
bool Surface_SetTarget(int32_t id);
// Pops back to the target pushed last; false when the stack is empty.
bool Surface_ResetTarget();
int32_t Surface_StackDepth();
// Called when a reset returns to the bottom of the stack (the GUI pass re-applies its view).
void Surface_SetBottomReachedHook(void (*hook)());
// Frees every surface, empties the stack and forgets the application surface (a lost device,
// game end, tests).
void Surface_FreeAll();
// The surface the frame drawing draws the room into; APP_SURFACE_NONE when there is none.
void Surface_SetApplicationSurface(int32_t id);
int32_t Surface_GetApplicationSurface();
// Lets buffers read and write surfaces (buffer_get_surface, buffer_set_surface): pixels as R, G, B,
// A bytes, rows from the top.
void Surface_InstallBufferServices();
