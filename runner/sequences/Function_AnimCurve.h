// The animcurve_ built-ins over the curve table (AnimCurve.h).
#pragma once

// Both groups, one after the other (a game registers them between the sequence rows instead:
// Sequence_RegisterBuiltins).
void AnimCurve_RegisterBuiltins();
// animcurve_get .. animcurve_channel_evaluate.
void AnimCurve_RegisterLookupBuiltins();
// animcurve_create .. animcurve_point_new.
void AnimCurve_RegisterMakeBuiltins();
