// Whether a sanitizer checks this build. The longest tests (whole recorded runs, days of play,
// every pixel of a picture) play a part of their run there that exercises the same code: what
// they leave out is plain computation that the release build's run of the whole checks.
#pragma once

#include "runner/runtime/support/Support_Sanitizers.h"

#if defined(QN_ADDRESS_SANITIZER) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED_BUILD = true;
#else
constexpr bool SANITIZED_BUILD = false;
#endif
