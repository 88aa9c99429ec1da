/*
 * Keeps a link between a weak reference and its target that either side can end. WeakRef_Create
 * stores the target in the reference and lists the reference with the target; teardown undoes both
 * halves. Script reads of "ref" go through a property object to WeakRef_GetTarget, which looks at
 * m_target each time.
 */
#include "runner/runtime/objects/WeakRef.h"

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/RValue_Convert.h"

CWeakRef::CWeakRef() : ZKObjectBase(0, MEMBER_KIND_UNSET) {
    m_objectKind = OBJECT_KIND_WEAKREF;
    TakeTableSlot();
    ObjectHooks_ApplyPlain(this);
    m_className = "WeakRef";
    m_flags |= OBJECT_FLAG_CLASS_NAMED;
    if (CanAddMembers()) {
        // With a null target the property runs its getter on the object being read, which is this
        // weak reference.
        ZKObjectBase* property = Property_Create(nullptr, WeakRef_GetTarget, nullptr);
        AddObject("ref", property, FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE);
    }
}

CWeakRef::~CWeakRef() {
    // Without this the target's list would keep a pointer to a destroyed object.
    if (m_target != nullptr) m_target->RemoveWeakRef(this);
    m_target = nullptr;
    ObjectSlots_Release(this);
}

void CWeakRef::Free(bool keepSmallTable) {
    DetachWeakRefs();
    ReleaseVariables(keepSmallTable, nullptr);
}

// Leaves m_target as it is, unlike Free; the destructor unlinks it if it is still set.
bool CWeakRef::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

void CWeakRef::DetachWeakRefs() {
    if (m_target != nullptr) {
        m_target->RemoveWeakRef(this);
        // Null here makes a second call, or the destructor, skip the removal.
        m_target = nullptr;
    }
    ZKObjectBase::DetachWeakRefs();
}

void CWeakRef::SetTarget(ZKObjectBase* target) {
    if (m_target != nullptr && m_target != target) m_target->RemoveWeakRef(this);
    m_target = target;
}

CWeakRef* WeakRef_Create(ZKObjectBase* target) {
    auto* weakRef = new CWeakRef();
    weakRef->SetTarget(target);
    // SetTarget only stores the pointer, so the listing has to follow here.
    if (target != nullptr) target->AddWeakRef(weakRef);
    return weakRef;
}

RValue* WeakRef_GetTarget(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    // A call without arguments counts as a whole-value read. Index 0, as in ref[0], differs from
    // INT32_MIN and is reported, with result left as the caller set it.
    const int32_t index = argc > 0 && args != nullptr && args[0] != nullptr ? RValue_ToInt32(args[0]) : int32_t(PROPERTY_INDEX_WHOLE);
    if (index != int32_t(PROPERTY_INDEX_WHOLE)) {
        Error_Report("trying to index a property which is not an array");
        return result;
    }
    // The kind is checked before the cast, so a self of another kind reads as undefined.
    auto* weakRef = self != nullptr && self->ObjectKind() == OBJECT_KIND_WEAKREF ? static_cast<CWeakRef*>(self) : nullptr;
    RValue_Free(result);
    if (weakRef == nullptr || weakRef->m_target == nullptr) {
        *result = RValue_MakeUndefined();
        return result;
    }
    *result = RValue_MakeObject(weakRef->m_target);
    return result;
}
