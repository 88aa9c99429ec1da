/*
 * Reads and writes the game's global variables as members of one struct held by the collector, and
 * keeps a separate array of flag bytes for ids from 100000 up. A read looks for an existing slot,
 * and one that yields unset falls back to a function of the same name. A write obtains the slot,
 * tries to store an element in place, and otherwise takes the general store and puts the member's
 * flags word back. Global access needs the struct set beforehand; the flag bytes do not depend on
 * it.
 */
#include "runner/runtime/variables/Variable_Global.h"

#include <cstring>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Access_Internal.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

uint8_t* g_flags = nullptr;
int32_t g_flagCount = 0;

constexpr uint32_t NEW_GLOBAL_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// The member of the global struct, without adding it.
RValue* FindGlobalSlot(ZKObjectBase* global, int32_t id) {
    // Ids inside the dense array are answered by position even when the slot still holds unset, so
    // a non-null answer does not mean that the global has a value.
    if (global->m_denseMembers != nullptr && id >= 0 && id < global->m_denseCount)
        return &global->m_denseMembers[id];
    return global->FindOwnSlot(id);
}

// A global that holds nothing but whose name is a function reads as a method over it.
void ReadFunctionOfName(int32_t id, RValue* result) {
    int32_t functionId = -1;
    if (!Function_FindId(Variable_GlobalName(id), &functionId)) return;
    RValue method;
    if (!Method_CreateFromId(&method, functionId)) return;
    // Released only now that the method exists, so that the early returns leave the result as the
    // caller passed it.
    RValue_Free(result);
    *result = method;
}

}  // namespace

// The collector keeps the one pointer to the global struct: it is its root, and its shutdown
// clears it.
ZKObjectBase* Variable_GlobalObject() { return GC_GetGlobalStruct(); }

RValue* Variable_GlobalSlot(int32_t id) {
    ZKObjectBase* global = Variable_GlobalObject();
    return global != nullptr ? FindGlobalSlot(global, id) : nullptr;
}

ZKObjectBase* Variable_CreateGlobalObject() {
    ZKObjectBase* global = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    Variable_SetGlobalObject(global);
    return global;
}

void Variable_SetGlobalObject(ZKObjectBase* object) { GC_SetGlobalStruct(object); }

// ---- flag bytes ----

void Variable_InitGlobalFlags() {
    Variable_FreeGlobalFlags();
    // Because the old bytes are gone, the resize grows from a count of 0 and zeroes the whole
    // array; resizing without the free would keep old flags.
    Variable_ResizeGlobalFlags(GLOBAL_FLAG_COUNT);
}

int32_t Variable_GlobalFlag(int32_t id) {
    // Id 100003 gives index 3. The subtraction is done in 64 bits because a very negative id minus
    // 100000 does not fit in 32.
    const int64_t index = int64_t(id) - VARIABLE_ID_INSTANCE_BASE;
    if (index < 0 || index >= g_flagCount) return 0;
    return g_flags[index];
}

void Variable_SetGlobalFlag(int32_t id, bool on) {
    const int64_t index = int64_t(id) - VARIABLE_ID_INSTANCE_BASE;
    if (index < 0 || index >= g_flagCount) return;
    g_flags[index] = on ? 1 : 0;
}

int32_t Variable_GlobalFlagCount() { return g_flagCount; }

bool Variable_ResizeGlobalFlags(int32_t count) {
    if (count < 0) return false;
    // Handled apart so that a null from the reallocation below can only mean failure.
    if (count == 0) {
        Variable_FreeGlobalFlags();
        return true;
    }
    auto* bytes = static_cast<uint8_t*>(QN_REALLOC(g_flags, uint64_t(count)));
    if (bytes == nullptr) return false;
    // Growing from 10000 to 12000 clears bytes 10000 to 11999; shrinking clears nothing.
    if (count > g_flagCount) std::memset(bytes + g_flagCount, 0, size_t(count - g_flagCount));
    g_flags = bytes;
    g_flagCount = count;
    return true;
}

void Variable_FreeGlobalFlags() {
    QN_FREE(g_flags);
    g_flags = nullptr;
    g_flagCount = 0;
}

// ---- the interpreter's access ----

bool Variable_GetGlobal(int32_t id, int32_t arrayIndex, RValue* result, bool writeMode, bool mayGrow) {
    ZKObjectBase* global = Variable_GlobalObject();
    if (global == nullptr) return false;
    RValue* slot = writeMode ? global->GetVarSlot(id) : FindGlobalSlot(global, id);
    bool answer = false;
    if (slot != nullptr) {
        VariableHolderScope holder(global);
        answer = Variable_AccessArrayElement(result, slot, global, arrayIndex, writeMode, mayGrow);
    } else {
        RValue_Free(result);
        *result = RValue_MakeUnset();
    }
    // This covers a missing member as well as one that exists but holds unset. The answer of the
    // element access is replaced here: it becomes true only when a method was put into the result.
    if (!writeMode && RValue_Kind(result) == VALUE_UNSET) {
        ReadFunctionOfName(id, result);
        answer = RValue_Kind(result) != VALUE_UNSET;
    }
    return answer;
}

bool Variable_SetGlobal(int32_t id, int32_t arrayIndex, const RValue* value) {
    ZKObjectBase* global = Variable_GlobalObject();
    if (global == nullptr) return false;
    return Variable_SetGlobalSlot(global->GetVarSlot(id), arrayIndex, value);
}

bool Variable_SetGlobalSlot(RValue* slot, int32_t arrayIndex, const RValue* value) {
    // An element written in place needs neither the global as a root nor its flags restored.
    if (Variable_StoreElementInPlace(slot, value, arrayIndex)) return true;
    ZKObjectBase* global = Variable_GlobalObject();
    GCTempRootScope root(global);
    // Taken before the store, which overwrites the flags word. A slot that exists but still holds
    // unset counts as new and gets the three default flags.
    const uint32_t flags = RValue_Kind(slot) == VALUE_UNSET ? NEW_GLOBAL_FLAGS : slot->flags;
    const bool written = Variable_SetSlot(slot, value, global, arrayIndex);
    // Assignment copies the value's flags word; the member keeps its own.
    slot->flags = flags;
    return written;
}

void RValue_NewScriptRef(RValue* value) { *value = RValue_MakeObject(new CScriptRef(0, MEMBER_KIND_UNSET)); }
