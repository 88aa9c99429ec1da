// Variable writes: the single write of an object (ZKObjectBase::SetVariable) and the writes by
// target.
#include <cstdint>

#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Object_Class.h"
#include "runner/rollback/Rollback_Guard.h"
#include "runner/runtime/Array_Access.h"
#include "runner/runtime/Error.h"
#include "runner/runtime/GC.h"
#include "runner/runtime/Instance_Class.h"
#include "runner/runtime/Object_Base.h"
#include "runner/runtime/Property_Object.h"
#include "runner/runtime/RValue_Convert.h"
#include "runner/runtime/Variable_Access.h"
#include "runner/runtime/Variable_Access_Internal.h"
#include "runner/runtime/Variable_BuiltIn.h"
#include "runner/runtime/Variable_Global.h"
#include "runner/runtime/Variable_Names.h"

namespace {

// The tag in the high half of an instance reference value (kind ref).
constexpr uint64_t INSTANCE_REF_TAG = 0x7FF8000000000000ull;
// Keeps the high 32 bits, so the tag compares equal whatever the low half holds:
// 0x7FF8000000000005 masks to 0x7FF8000000000000.
constexpr uint64_t REF_TAG_MASK = 0xFFFFFFFF00000000ull;

// A null instance, or one without an object record, counts as unmanaged, so a guarded write that
// stores a reference to such an instance is refused.
bool IsManaged(const CInstance* instance) {
    return instance != nullptr && instance->m_pObject != nullptr && (instance->m_pObject->flags & OBJECT_MANAGED) != 0;
}

const char* ObjectNameOf(const CInstance* instance) {
    if (instance->m_pObject != nullptr && instance->m_pObject->name != nullptr) return instance->m_pObject->name;
    return Variable_ObjectIndexName(instance->object_index);
}

// The instance a value refers to: an instance reference or an object value holding an instance.
CInstance* ReferencedInstance(const RValue* value) {
    if (RValue_Kind(value) == VALUE_REF && (uint64_t(value->v64) & REF_TAG_MASK) == INSTANCE_REF_TAG)
        return Instance_FindById(value->v32);
    if (RValue_Kind(value) == VALUE_OBJECT) return Instance_FromObject(value->pObj);
    return nullptr;
}

// While a rollback session guards managed objects, a write into a managed instance is refused
// when writes are read-only, or when it would store a reference to an unmanaged instance.
bool RollbackRefuses(CInstance* instance, int32_t id, const RValue* value) {
    // Both refusals need an active guard and a managed target. The read-only test comes first
    // because it applies whatever the value is; only after it is the value looked at for an
    // instance.
    const ManagedObjectGuard& guard = Rollback_Guard();
    if (!guard.guarding || !IsManaged(instance)) return false;
    if (guard.readOnly > 0) {
        Error_Report("Writing to variable '%s' in managed object '%s' which is read-only. %s", Variable_GetName(id),
                     ObjectNameOf(instance), guard.reason != nullptr ? guard.reason : "");
        return true;
    }
    CInstance* referenced = ReferencedInstance(value);
    // Values that refer to no instance, such as numbers and plain structs, pass here. Only the
    // value itself is tested; the elements of an array are not looked into.
    if (referenced != nullptr && !IsManaged(referenced)) {
        Error_Report("Writing reference to unmanaged object '%s' to variable '%s' in managed object '%s'.",
                     ObjectNameOf(referenced), Variable_GetName(id), ObjectNameOf(instance));
        return true;
    }
    return false;
}

bool IsObjectTarget(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }

// Drops what the single writes answer and gives true, also for an empty list. Callers that must
// treat "no instance" as a failure test the count first.
bool WriteAll(const InstanceSnapshot& instances, int32_t id, int32_t arrayIndex, const RValue* value) {
    for (int32_t i = 0; i < instances.count; ++i) instances.items[i]->SetVariable(id, arrayIndex, value);
    return true;
}

}  // namespace

// The one write the target functions below end in. For an instance the rollback guard is asked
// first, then the built-in variables; what remains is an ordinary member write. The order matters:
// a built-in setter must not run for a write the guard refuses.
bool ZKObjectBase::SetVariable(int32_t id, int32_t arrayIndex, const RValue* value) {
    CInstance* instance = Instance_FromObject(this);
    if (instance != nullptr) {
        // A refused write has been reported already and answers true, so callers do not see it as
        // a failure.
        if (RollbackRefuses(instance, id, value)) return true;
        // Only instances have these built-ins. A struct using the same id falls through and gets
        // an ordinary member.
        if (Variable_IsInstanceBuiltIn(id)) {
            if (Variable_GetBuiltInRow(id)->canSet)
                return Variable_SetBuiltIn(this, id, arrayIndex, const_cast<RValue*>(value));
            Error_Report("unable to set built in variable %s\n", Variable_BuiltInName(id));
            return false;
        }
    }
    // Both scopes last until the function returns, so they cover the slot lookups as well as
    // whatever Variable_SetSlot does.
    GCTempRootScope root(this);
    VariableHolderScope holder(this);
    RValue* slot = Variable_OwnSlot(this, id);
    // An own member that is set is written directly and hides whatever the prototypes have. A slot
    // that exists but is unset counts as missing, so an inherited accessor can still take the
    // write.
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) {
        // An accessor the object inherits takes the write for it.
        ZKObjectBase* owner = nullptr;
        RValue* inherited = Variable_FindReadSlot(m_prototype, id, &owner);
        // Only an accessor is used from the prototype. A plain inherited value is left alone,
        // since writing it would change it for every object that shares the prototype; this object
        // gets its own member instead.
        if (inherited != nullptr && Property_IsPropertyValue(inherited)) {
            // The slot belongs to the prototype, but the object passed along is this one, the
            // target of the write.
            Variable_SetSlot(inherited, value, this, arrayIndex);
            return true;
        }
        if (slot == nullptr) slot = GetVarSlot(id);
    }
    Variable_SetSlot(slot, value, this, arrayIndex);
    return true;
}

// The quiet write by number: no message when nothing matches. A known form of target answers true
// even when it finds no live instance; false is left for numbers that are neither all, an instance
// id nor an object index. Instance ids are tested before object indexes because both are positive,
// and the first id is the border between them.
bool Variable_SetOnId(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
    InstanceSnapshot instances;
    if (target == TARGET_ALL) {
        Variable_CollectRoom(&instances);
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = Instance_FindById(target);
        if (Instance_IsLive(instance)) instances.Add(instance);
    } else if (target >= 0) {
        Variable_CollectObject(target, &instances);
    } else {
        return false;
    }
    return WriteAll(instances, id, arrayIndex, value);
}

// As Variable_SetOnId, but it also takes the global target, and a target without instances is
// reported and answers false.
bool Variable_SetOnIdChecked(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
    if (target == TARGET_GLOBAL) {
        ZKObjectBase* global = Variable_GlobalObject();
        // Without a global object the target goes on through the tests below like any other
        // number.
        if (global != nullptr) return global->SetVariable(id, arrayIndex, value);
    }
    InstanceSnapshot instances;
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        CInstance* instance = Instance_FindById(target);
        // Only an id that finds nothing is an error. An instance that is found but no longer live
        // leaves the list empty, and WriteAll still answers true.
        if (instance == nullptr) {
            Error_Report("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // A destroyed instance is passed over quietly.
        if (Instance_IsLive(instance)) instances.Add(instance);
        return WriteAll(instances, id, arrayIndex, value);
    }
    if (target >= 0) {
        Variable_CollectObject(target, &instances);
        if (instances.count == 0) {
            const CObject* object = Object_FindByIndex(target);
            Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                         object != nullptr && object->name != nullptr ? object->name : "(null)");
            return false;
        }
        return WriteAll(instances, id, arrayIndex, value);
    }
    // Any other negative target leaves the list empty and gets the report below, as does writing
    // to all in a room without active instances.
    if (target == TARGET_ALL) Variable_CollectRoom(&instances);
    if (instances.count == 0) {
        Error_Report("Unable to find any instance for object index '%d'", target);
        return false;
    }
    return WriteAll(instances, id, arrayIndex, value);
}

// Any value that is not a usable object is converted to a number, an object value with a null
// pointer included.
bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value) {
    if (IsObjectTarget(target)) return target->pObj->SetVariable(id, arrayIndex, value);
    return Variable_SetOnId(RValue_ToInt32(target), id, arrayIndex, value);
}

// Unlike Variable_SetOnTarget, this converts only the numeric kinds and references; a string, an
// array or an unset value answers false without being converted.
bool Variable_TrySetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value) {
    switch (RValue_Kind(target)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return Variable_SetOnIdChecked(RValue_ToInt32(target), id, arrayIndex, value);
        case VALUE_OBJECT:
            return target->pObj != nullptr && target->pObj->SetVariable(id, arrayIndex, value);
        default:
            return false;
    }
}
