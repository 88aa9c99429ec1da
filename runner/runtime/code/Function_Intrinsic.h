// The internal built-ins ("@@NewQNLObject@@", "@@This@@", "@@throw@@" ...) that compiled code and
// the interpreter reach by row index, like every built-in.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Function_Table.h"

class ZKObjectBase;
struct RValue;

// Adds the internal built-ins to the built-in table, in the order the compiled code's row indices
// rely on. Called once at start-up.
void Intrinsic_RegisterBuiltins();

// The first object an id names through the instance iterator (self, other, the global struct, an
// instance id, an object index...), passing over destroyed instances; null when none.
ZKObjectBase* Instance_GetFirstById(ZKObjectBase* self, ZKObjectBase* other, int32_t id);

// "@@NewObject@@": result (released first) becomes a new struct with the members of the name and
// value pairs in args (a name without its value is left out). ids, when given, are the names'
// variable ids, which the caller found from the same names.
void Intrinsic_MakeLiteral(RValue* result, int32_t argc, RValue* args, const int32_t* ids);
// The same with ids, for a caller that releases the arguments afterwards: a string value's count
// moves into its member and the argument is left undefined, where a copy would take one count and
// the release drop another.
void Intrinsic_MakeLiteralTakingStrings(RValue* result, int32_t argc, RValue* args, const int32_t* ids);
// Whether the handler is "@@NewObject@@"'s own.
bool Intrinsic_IsNewObject(BuiltinHandler handler);
