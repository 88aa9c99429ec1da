// The collision, place and position built-ins and the instance queries behind instance_place,
// instance_position, instance_nearest, instance_furthest and instance_number (registered in the game
// area). Instances come back as instance references; no instance as the real -4.
#pragma once

void Collision_RegisterBuiltins();
