// The services behind ds_map_secure_save / _load and their buffer forms: JSON conversion, the save
// area, buffers, and the tag that binds a secured map to the machine that wrote it.
#pragma once

#include <string>

#include "runner/library/system/OS_Info.h"

// Installs the services into the ds built-ins (start-up calls it beside Ds_RegisterBuiltins).
void DsSecure_Install();

// The 80 lower-case hexadecimal digits derived from the machine id; the same on every run.
const char* DsSecure_MachineTag();

// Tests: pretend to be another machine (null goes back to the real identifier).
void DsSecure_SetMachineIdForTest(const char* id);
