// The instance built-ins (registered in the game area): instance_find, instance_exists,
// instance_create_depth and _layer, instance_copy, instance_change, instance_destroy,
// position_destroy, position_change, instance_id_get and the deactivate and activate families.
#pragma once

void Instance_RegisterBuiltins();
