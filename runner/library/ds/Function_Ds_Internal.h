// Helpers shared by the data-structure built-in files only.
#pragma once

#include <cstdint>

#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace ds_builtin {

inline void ReportBadHandle() { Error_Report("Data structure with index does not exist."); }

// The structure of a valid handle; otherwise the handle report and null.
template <class T>
T* Checked(DsTable<T>& table, int32_t handle) {
    T* structure = table.Get(handle);
    if (structure == nullptr) ReportBadHandle();
    return structure;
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
inline bool LegacyFlag(int32_t argc, RValue* args) { return argc > 2 && qn::builtin::ReadInt32(args, 2) > 0; }

}  // namespace ds_builtin

// Registers the ds_grid built-ins; Ds_RegisterBuiltins calls it after its own rows.
void DsGrid_RegisterBuiltins();
