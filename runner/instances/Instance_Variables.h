// The instance built-in variables that game code reads and writes through the built-in variable
// registry (Variable_BuiltIn.h): position and motion, identity and flags, alarms, depth and layer,
// sprite and image, bounding box, path and timeline, sequences, and the physics rows (which read
// undefined and refuse writes while no instance has a physics body).
#pragma once

// Registers the instance rows. Start-up calls it once, after Variable_InitBuiltIns has reserved
// every row in its fixed place.
void Instance_RegisterBuiltInVariables();
