// The physics built-ins: world, fixtures, the caller's body and joints.
#pragma once

void Physics_RegisterBuiltins();
