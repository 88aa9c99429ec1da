// The instance built-ins (registered in the game area): instance_find, instance_exists,
// instance_create_depth and _layer, instance_copy, instance_change, instance_destroy,
// position_destroy, position_change, instance_id_get and the deactivate and activate families.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

void Instance_RegisterBuiltins();

// ---- entries compiled code calls without the built-in table (the kit reaches them through the
// runtime's hooks); values are taken with the value conversions, not the argument readers ----

// instance_exists: true when the id names at least one live instance through the iterator.
bool Instance_ExistsDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* id);
// instance_change on self, with the same refusal of managed objects.
void Instance_ChangeDirect(ZKObjectBase* self, int32_t objectIndex, bool performEvents);
// instance_destroy: argument 0 the id (self when absent), argument 1 whether the destroy event runs
// (true when absent).
void Instance_DestroyDirect(ZKObjectBase* self, ZKObjectBase* other, int32_t argc, const RValue* args);
// The destruction behind both: every instance the id names, in iterator order, destroyed with its
// destroy and clean-up events, or with the clean-up event alone. While a rollback session defers
// destruction, managed instances are only marked destroy pending and stamped with its frame,
// unless `immediate` (callers that must not wait for the session).
void Instance_DestroyMatching(ZKObjectBase* self, ZKObjectBase* other, int32_t id, bool executeEvent, bool immediate);
