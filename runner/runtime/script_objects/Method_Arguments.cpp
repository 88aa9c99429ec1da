// The Arguments object of an interpreted call: "length", the argument values in an element store
// (the object in member slot 1, one dense slot per element) and, unless strict, "callee".
#include <cmath>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/script_objects/JS_Object.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/script_objects/Struct.h"

namespace {

constexpr int32_t ELEMENT_STORE_SLOT = 1;
constexpr uint32_t LENGTH_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;
constexpr uint32_t ELEMENT_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;
constexpr uint32_t CALLEE_FLAGS = FLAG_CONFIGURABLE | FLAG_WRITABLE;
// A declared parameter count past this is not believed: the store would be gigabytes.
constexpr int32_t MAX_DECLARED_LENGTH = 1 << 24;

// The function's "length" as a slot count (0 when it has none or it is no sensible count).
int32_t DeclaredLength(CScriptRef* function) {
    if (function == nullptr) return 0;
    HeldValue length(RValue_MakeUnset());
    JS_GetProperty(function, &length.value, "length");
    const uint32_t kind = RValue_Kind(&length.value);
    double count = 0;
    if (kind == VALUE_REAL || kind == VALUE_BOOL)
        count = length.value.val;
    else if (kind == VALUE_INT32)
        count = length.value.v32;
    else if (kind == VALUE_INT64)
        count = double(length.value.v64);
    if (!std::isfinite(count) || count <= 0) return 0;
    return count >= MAX_DECLARED_LENGTH ? MAX_DECLARED_LENGTH : int32_t(count);
}

// A name made only of decimal digits (at least one), read as an index; false otherwise. Indices
// past the int32 range read as INT32_MAX, which no store reaches.
bool ReadIndex(const char* name, int32_t* index) {
    if (name == nullptr || name[0] == '\0') return false;
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        if (value < INT32_MAX) value = value * 10 + (*p - '0');
    }
    *index = value > INT32_MAX ? INT32_MAX : int32_t(value);
    return true;
}

ZKObjectBase* ElementStore(ZKObjectBase* object) {
    const RValue* slot = object->FindOwnSlot(ELEMENT_STORE_SLOT);
    return slot != nullptr && RValue_Kind(slot) == VALUE_OBJECT ? slot->pObj : nullptr;
}

}  // namespace

void Arguments_Create(RValue* result, CScriptRef* function, int32_t argc, const RValue* args, bool strict) {
    Struct_CreateScriptObject(result);
    ZKObjectBase* arguments = result->pObj;
    GCTempRootScope root(arguments);
    arguments->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    arguments->m_getOwnProperty = Arguments_GetOwnProperty;
    arguments->m_className = "Arguments";
    arguments->AddReal("length", argc, LENGTH_FLAGS);

    const int32_t declared = DeclaredLength(function);
    const int32_t count = argc > 0 ? argc : 0;
    ZKObjectBase* store =
        ZKObjectBase_New(declared > count ? declared : count, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    arguments->SetObjectMember(ELEMENT_STORE_SLOT, store, 0);
    {
        GCTempRootScope storeRoot(store);
        // Slots past the arguments read as undefined, as missing arguments do.
        for (int32_t i = count; i < store->m_denseCount; ++i) store->m_denseMembers[i] = RValue_MakeUndefined();
        for (int32_t i = count - 1; i >= 0; --i) {
            RValue_Assign(&store->m_denseMembers[i], &args[i]);
            store->m_denseMembers[i].flags = ELEMENT_FLAGS;
        }
    }
    if (strict || function == nullptr) return;
    RValue callee = RValue_MakeObject(function);
    callee.flags = CALLEE_FLAGS;
    ObjectDefineHook define = arguments->m_defineProperty != nullptr ? arguments->m_defineProperty : Object_DefineOwnProperty;
    define(arguments, "callee", &callee, false);
}

void Arguments_GetOwnProperty(ZKObjectBase* object, RValue* out, const char* name) {
    int32_t index = 0;
    ZKObjectBase* store = ElementStore(object);
    if (ReadIndex(name, &index) && store != nullptr && store->m_denseMembers != nullptr && index < store->m_denseCount) {
        RValue_InitCopy(out, &store->m_denseMembers[index]);
        return;
    }
    Object_GetOwnProperty(object, out, name);
}
