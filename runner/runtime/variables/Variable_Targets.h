// The special targets script code names where an instance is wanted (the owner of a variable, a
// with-block, an instance built-in). The keywords self, other, all and noone are the kit's
// constants; global, the with-block's self and local are the interpreter's own. Targets from
// TARGET_FIRST_INSTANCE_ID up are instance ids; from 0 up to it, object indices.
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t TARGET_SELF = int32_t(qn::self);
constexpr int32_t TARGET_OTHER = int32_t(qn::other);
constexpr int32_t TARGET_ALL = int32_t(qn::all);
constexpr int32_t TARGET_NOONE = int32_t(qn::noone);
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_WITH_SELF = -6;  // taken as self by with-blocks
constexpr int32_t TARGET_LOCAL = -7;
constexpr int32_t TARGET_FIRST_INSTANCE_ID = 100000;
