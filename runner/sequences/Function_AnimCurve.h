// The animcurve_ built-ins over the curve table (AnimCurve.h).
#pragma once

void AnimCurve_RegisterBuiltins();
