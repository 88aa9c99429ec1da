// Resource built-ins of this floor, one registrar per family in their registration order: scripts
// (script_exists, script_get_name, script_execute, script_execute_ext), the object queries and
// setters, and the asset lookup.
#pragma once

void ResourceScripts_RegisterBuiltins();
void ResourceObjects_RegisterBuiltins();
void ResourceAssets_RegisterBuiltins();
