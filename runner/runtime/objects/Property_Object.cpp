/*
 * Packs a target and two native routines into a script object, and later runs the getter from it.
 * Property_Create stores the three as raw pointer values under the PropertyMember indices, and
 * Property_CallGetter reads them back by the same indices and casts them to their types again.
 */
#include "runner/runtime/objects/Property_Object.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"

namespace {

// A member of another kind answers null, so the caller treats it as not set instead of using its
// bits as an address.
void* PointerMember(ZKObjectBase* property, int32_t member) {
    const RValue* slot = property->GetVarSlot(member);
    return RValue_Kind(slot) == VALUE_PTR ? slot->ptr : nullptr;
}

void SetPointerMember(ZKObjectBase* property, int32_t member, void* pointer) {
    *property->GetVarSlot(member) = RValue_MakePtr(pointer);
}

}  // namespace

ZKObjectBase* Property_Create(ZKObjectBase* target, PropertyRoutine getter, PropertyRoutine setter) {
    // The 3 makes room for members 0 to 2, which SetPointerMember writes through GetVarSlot below.
    ZKObjectBase* property = ZKObjectBase_New(3, MEMBER_KIND_UNSET, OBJECT_KIND_PROPERTY, true);
    property->m_className = "Property";
    property->m_flags |= OBJECT_FLAG_EXTENSIBLE;
    property->m_prototype = nullptr;
    ObjectHooks_ApplyPlain(property);
    SetPointerMember(property, PROPERTY_MEMBER_TARGET, target);
    SetPointerMember(property, PROPERTY_MEMBER_GETTER, reinterpret_cast<void*>(getter));
    SetPointerMember(property, PROPERTY_MEMBER_SETTER, reinterpret_cast<void*>(setter));
    return property;
}

void Property_CallGetter(ZKObjectBase* property, ZKObjectBase* self, int64_t index, RValue* result) {
    // Cleared before the checks, so both error returns leave undefined in result.
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    auto getter = reinterpret_cast<PropertyRoutine>(PointerMember(property, PROPERTY_MEMBER_GETTER));
    if (getter == nullptr) {
        Error_Report("Unable to get property");
        return;
    }
    auto* target = static_cast<ZKObjectBase*>(PointerMember(property, PROPERTY_MEMBER_TARGET));
    if (target == nullptr) target = self;
    if (target == nullptr) {
        Error_Report("Dynamically bound property called with NULL self");
        return;
    }
    RValue argument = RValue_MakeInt64(index);
    RValue* arguments[1] = {&argument};
    getter(target, target, result, 1, arguments);
    const uint32_t kind = RValue_Kind(result);
    // The kind is tested first because pObj is an object pointer only for these kinds.
    if ((kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && result->pObj != nullptr)
        GC_WriteBarrier(GC_GetTopTempRoot(), result->pObj);
}
