// The names the sprite built-in handlers still write their handlers with, as the built-in kit's own.
// Private to the handler files; it goes once those files are written with the kit directly.
#pragma once

#include "runner/runtime/kit/Builtin_Kit.h"

namespace graphics_builtins {

using qn::builtin::ReleaseResult;
using qn::builtin::SetReal;
using qn::builtin::WithArgs;

inline float ArgFloat(const RValue* args, int i) { return qn::builtin::ReadFloat(args, i); }
inline int32_t ArgInt32(const RValue* args, int i) { return qn::builtin::ReadInt32(args, i); }

}  // namespace graphics_builtins

#define QN_GRAPHICS_HANDLER(name) QN_BUILTIN_HANDLER(name)
