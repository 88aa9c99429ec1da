// Game instances as collected objects (object kind OBJECT_KIND_INSTANCE).
#pragma once

#include <cstdint>

class ZKObjectBase;

constexpr int32_t INSTANCE_ID_NOONE = -4;

// The instance id of an object of kind OBJECT_KIND_INSTANCE. Until the instance record exists no
// object can be one, so every object answers INSTANCE_ID_NOONE.
int32_t Instance_GetId(const ZKObjectBase* instance);
