// The fx built-ins: effect objects made by type name, their parameters and single-layer switch,
// and the effects of room layers.
#pragma once

void Effect_RegisterBuiltins();
