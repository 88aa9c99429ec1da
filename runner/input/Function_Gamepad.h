// The gamepad built-ins (Area "Gamepad.."): registers them, then loads the mapping database and
// opens the pad devices.
#pragma once

void Gamepad_RegisterBuiltins();
