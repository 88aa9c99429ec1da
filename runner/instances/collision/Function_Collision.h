// The collision, place and position built-ins and the instance queries behind instance_place,
// instance_position, instance_nearest, instance_furthest and instance_number (registered in the game
// area). Instances come back as instance references; no instance as the real -4.
#pragma once

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

void Collision_RegisterBuiltins();

// instance_number for compiled code without the built-in table: the id taken with the value
// conversions.
double Instance_NumberDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* id);
