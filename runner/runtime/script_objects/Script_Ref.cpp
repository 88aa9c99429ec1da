/*
 * Makes and destroys method objects, keeps the one prototype they share and tells whether a value
 * can be called. The constructor copies the shared pointer, so objects built before
 * Method_SetSharedPrototype runs start with a null prototype, and a later call does not update
 * them. The check for callable values never makes an object: it looks at the kind and, for
 * numbers, at the function and script tables.
 */
#include "runner/runtime/script_objects/Script_Ref.h"

#include <cmath>

#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Slots.h"

namespace {
ZKObjectBase* g_methodPrototype = nullptr;
}  // namespace

ZKObjectBase* Method_GetSharedPrototype() { return g_methodPrototype; }
void Method_SetSharedPrototype(ZKObjectBase* prototype) {
    g_methodPrototype = prototype;
    // The collector's shutdown frees it: the pointer must not outlive it.
    if (prototype != nullptr) GC_RegisterRootPointer(&g_methodPrototype);
}

CScriptRef::CScriptRef(int32_t denseCount, int32_t defaultMemberKind) : ZKObjectBase(denseCount, defaultMemberKind) {
    m_objectKind = OBJECT_KIND_METHOD;
    m_prototype = g_methodPrototype;
    TakeTableSlot();
}

CScriptRef::~CScriptRef() {
    RValue_Free(&m_outerScope);
    RValue_Free(&m_boundSelf);
    ObjectSlots_Release(this);
}

bool Value_IsCallable(const RValue* v) {
    double number;
    switch (RValue_Kind(v)) {
        case VALUE_OBJECT:
            return v->pObj != nullptr && v->pObj->ObjectKind() == OBJECT_KIND_METHOD;
        case VALUE_REAL:
            number = v->val;
            break;
        case VALUE_INT32:
            number = v->v32;
            break;
        case VALUE_INT64:
            number = double(v->v64);
            break;
        default:
            return false;
    }
    if (!std::isfinite(number) || number < 0) return false;
    if (number < Function_Count()) return true;
    // Numbers from the built-in count up to 99999 name nothing. The upper bound keeps the cast in
    // range, and the cast drops a fraction: 100002.7 looks up script 2.
    if (number < FUNCTION_ID_SCRIPT_BASE || number >= double(INT32_MAX)) return false;
    return Script_GetData(int32_t(number) - FUNCTION_ID_SCRIPT_BASE) != nullptr;
}
