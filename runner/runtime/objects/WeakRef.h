// Weak references: structs (class name "WeakRef") whose "ref" member reads the target while it
// lives and undefined once it is gone. A weak reference is listed in its target's weak-reference
// list, which is marked with the target, so it lives at least as long as the target; the target's
// pre-free clears it.
#pragma once

#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"

class CWeakRef : public ZKObjectBase {
public:
    // Takes a table slot; gets the "ref" member when extensible. No target yet.
    CWeakRef();
    ~CWeakRef() override;

    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;
    // Leaves the target's list and forgets the target, then clears the weak references that
    // point at this object.
    void DetachWeakRefs() override;

    // Leaves the old target's list when the target changes and stores the new one; the caller
    // lists it with the new target (ZKObjectBase::AddWeakRef).
    void SetTarget(ZKObjectBase* target);

    ZKObjectBase* m_target = nullptr;
};

// A weak reference to target, listed with it.
CWeakRef* WeakRef_Create(ZKObjectBase* target);

// The getter of "ref": an object value holding the target, or undefined when it is gone. Any
// index but the whole value reports "trying to index a property which is not an array".
RValue* WeakRef_GetTarget(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args);
