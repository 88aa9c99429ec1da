// Variable writes: the single write of an object (ZKObjectBase::SetVariable) and the writes by
// target.
#include <cstdint>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_Access_Internal.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/variables/Variable_Targets.h"

namespace {

bool IsLive(ZKObjectBase* instance) { return instance != nullptr && Runtime_Hooks().instanceIsLive(instance); }

bool IsObjectTarget(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }

// True when the nearest member of the id along the chain from object up holds an accessor (a
// property object), which takes a write to an object that lacks the member itself. The bound on the
// chain is FindReadSlot's.
bool ChainHoldsAccessor(const ZKObjectBase* object, int32_t id) {
    for (int32_t depth = 0; object != nullptr && depth < MAX_PROTOTYPE_CHAIN; ++depth, object = object->m_prototype) {
        const RValue* slot = Variable_OwnSlot(const_cast<ZKObjectBase*>(object), id);
        if (slot != nullptr && RValue_Kind(slot) != VALUE_UNSET) return Property_IsPropertyValue(slot);
    }
    return false;
}

bool WriteAll(const ObjectSnapshot& instances, int32_t id, int32_t arrayIndex, const RValue* value) {
    for (int32_t i = 0; i < instances.count; ++i) instances.items[i]->SetVariable(id, arrayIndex, value);
    return true;
}

}  // namespace

bool ZKObjectBase::SetVariable(int32_t id, int32_t arrayIndex, const RValue* value) {
    if (ObjectKind() == OBJECT_KIND_INSTANCE) {
        if (Runtime_Hooks().refuseWrite(this, id, value)) return true;
        if (Variable_IsInstanceBuiltIn(id)) {
            if (Variable_GetBuiltInRow(id)->canSet)
                return Variable_SetBuiltIn(this, id, arrayIndex, const_cast<RValue*>(value));
            Error_Report("unable to set built in variable %s\n", Variable_BuiltInName(id));
            return false;
        }
    } else if (arrayIndex == ARRAY_INDEX_WHOLE && RValue_Kind(value) != VALUE_ARRAY) [[likely]] {
        // A whole write of a value that is no array makes no array and gives none an owner, so it
        // needs neither the holder nor the root: the object is named to the barrier directly.
        RValue* slot = Variable_OwnSlot(this, id);
        if (slot != nullptr && RValue_Kind(slot) != VALUE_UNSET) {
            if (!Property_IsPropertyValue(slot)) {
                RValue_AssignIn(slot, value, this);
                return true;
            }
        } else if (!ChainHoldsAccessor(m_prototype, id)) {
            if (slot != nullptr) {
                RValue_AssignIn(slot, value, this);
            } else if (!RValue_IsReferenceKind(value->kind)) {
                // A new member of a number (the common one): its slot holds nothing to release, and
                // there is nothing to count or barrier.
                RValue_InitPlainCopy(AddAbsentVarSlot(id), value);
            } else {
                RValue_AssignIn(AddAbsentVarSlot(id), value, this);
            }
            return true;
        }
    }
    GCTempRootScope root(this);
    VariableHolderScope holder(this);
    RValue* slot = Variable_OwnSlot(this, id);
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) {
        // An accessor the object inherits takes the write for it.
        ZKObjectBase* owner = nullptr;
        RValue* inherited = Variable_FindReadSlot(m_prototype, id, &owner);
        if (inherited != nullptr && Property_IsPropertyValue(inherited)) {
            Variable_SetSlot(inherited, value, this, arrayIndex);
            return true;
        }
        if (slot == nullptr) slot = AddAbsentVarSlot(id);
    }
    Variable_SetSlot(slot, value, this, arrayIndex);
    return true;
}

bool Variable_SetOnId(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
    ObjectSnapshot instances;
    if (target == TARGET_ALL) {
        Runtime_Hooks().collectRoom(&instances);
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        ZKObjectBase* instance = Runtime_Hooks().findInstance(target);
        if (IsLive(instance)) instances.Append(instance);
    } else if (target >= 0) {
        Runtime_Hooks().collectObject(target, &instances, COLLECT_DISTINCT);
    } else {
        return false;
    }
    return WriteAll(instances, id, arrayIndex, value);
}

bool Variable_SetOnIdChecked(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value) {
    if (target == TARGET_GLOBAL) {
        ZKObjectBase* global = Variable_GlobalObject();
        if (global != nullptr) return global->SetVariable(id, arrayIndex, value);
    }
    ObjectSnapshot instances;
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        ZKObjectBase* instance = Runtime_Hooks().findInstance(target);
        if (instance == nullptr) {
            Error_Report("Unable to find any instance for object index '%d'", target);
            return false;
        }
        // A destroyed instance is passed over quietly.
        if (IsLive(instance)) instances.Append(instance);
        return WriteAll(instances, id, arrayIndex, value);
    }
    if (target >= 0) {
        Runtime_Hooks().collectObject(target, &instances, COLLECT_DISTINCT);
        if (instances.count == 0) {
            const char* name = Runtime_Hooks().objectRecordName(target);
            Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                         name != nullptr ? name : "(null)");
            return false;
        }
        return WriteAll(instances, id, arrayIndex, value);
    }
    if (target == TARGET_ALL) Runtime_Hooks().collectRoom(&instances);
    if (instances.count == 0) {
        Error_Report("Unable to find any instance for object index '%d'", target);
        return false;
    }
    return WriteAll(instances, id, arrayIndex, value);
}

bool Variable_SetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, const RValue* value) {
    if (IsObjectTarget(target)) return target->pObj->SetVariable(id, arrayIndex, value);
    return Variable_SetOnId(RValue_ToInt32(target), id, arrayIndex, value);
}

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
