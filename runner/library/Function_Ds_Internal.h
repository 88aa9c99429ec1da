// Helpers shared by the data-structure built-in files only.
#pragma once

#include <cstdint>

#include "runner/library/Ds_Core.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

#define DS_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, ZKObjectBase*, ZKObjectBase*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

namespace ds_builtin {

// ZKGetInt32 with its commonest case inline: a plain real inside the int32 range truncates the
// same way; everything else (and its reports) goes to the reader.
inline int32_t ArgInt32(const RValue* args, int i) {
    const RValue& v = args[i];
    if (v.kind == VALUE_REAL && v.val > -2147483649.0 && v.val < 2147483648.0) return int32_t(v.val);
    return ZKGetInt32(args, i);
}

inline void ReportBadHandle() { Error_Report("Data structure with index does not exist."); }

// The structure of a valid handle; otherwise the handle report and null.
template <class T>
T* Checked(DsTable<T>& table, int32_t handle) {
    T* structure = table.Get(handle);
    if (structure == nullptr) ReportBadHandle();
    return structure;
}

inline void SetReal(RValue* result, double d) {
    RValue_Free(result);
    *result = RValue_MakeReal(d);
}
inline void SetBool(RValue* result, bool b) {
    RValue_Free(result);
    *result = RValue_MakeBool(b);
}
inline void SetCopy(RValue* result, const RValue* value) {
    if (RValue_IsReferenceKind(result->kind)) RValue_Free(result);
    if (RValue_IsReferenceKind(value->kind))
        RValue_InitCopy(result, value);
    else
        *result = *value;
}
inline void SetUnmarked(RValue* result, const RValue* value) {
    SetCopy(result, value);
    result->kind &= ~DS_MARKS;
}
// Takes a text made by a writer (null allowed) into a string result.
inline void SetWrittenText(RValue* result, char* text) {
    RValue_SetString(result, text != nullptr ? text : "");
    QN_FREE(text);
}
// The legacy flag of the read built-ins: a third argument above 0 as an int32.
inline bool LegacyFlag(int32_t argc, RValue* args) { return argc > 2 && ArgInt32(args, 2) > 0; }

}  // namespace ds_builtin

void Function_Ds_RegisterGrid();
