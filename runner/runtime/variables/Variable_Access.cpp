// Variable reads on objects and targets, and the helpers the writers share.
#include "runner/runtime/variables/Variable_Access.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include "runner/runtime/code/Script_Names.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Access_Internal.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/variables/Variable_Targets.h"

namespace {

// Shared by all lookups and kept after they return, so a lookup that may report must reset it
// first, or ReportFailedRead could blame a missing instance left over from an earlier call.
bool g_notFound = false;

bool IsInstance(const ZKObjectBase* object) { return object->ObjectKind() == OBJECT_KIND_INSTANCE; }

// A slot that exists but is unset counts as no member at all, which lets a read go on to the
// prototype chain.
bool IsSet(const RValue* slot) { return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET; }

// An object value with a null pointer fails this test, so callers treat it like any other
// non-object value and pObj can be followed without a further check.
bool IsObjectTarget(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr; }

bool IsNumberTarget(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// A new own member holding an empty array, for write-mode reads of a variable nobody has.
RValue* NewArraySlot(ZKObjectBase* object, int32_t id) {
    // What the slot held is released before the array replaces it, and the barrier then tells the
    // collector that object refers to the new array.
    RValue* slot = object->GetVarSlot(id);
    RValue_Free(slot);
    RValue_CreateRealArray(slot, 0, nullptr);
    GC_WriteBarrier(object, slot->pArray);
    return slot;
}

// The read of steps shared by every target: built-in row, own member, prototype chain, and (when
// create is set, in write mode) a new own array member.
bool ReadOnObject(ZKObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode, bool mayGrow,
                  bool create) {
    // result is released before it is overwritten, so it must hold a valid value on entry. It
    // stays unset on the early false returns below.
    RValue_Free(result);
    *result = RValue_MakeUnset();
    if (object == nullptr) return false;
    // Both tests are needed: on a struct the same id is no built-in and goes on to the member
    // lookup.
    if (Variable_IsInstanceBuiltIn(id) && IsInstance(object))
        return Variable_GetBuiltIn(object, id, arrayIndex, result);
    // Starts as object for the case where a new array member is made below; the lookup changes it
    // only when it finds a set member, perhaps on a prototype.
    ZKObjectBase* holder = object;
    RValue* slot = Variable_FindReadSlot(object, id, &holder);
    if (slot == nullptr) {
        // In write mode an inherited value is still used where it stands. A new array is made only
        // when nothing along the chain is set, and only if the caller allows it through create.
        if (!writeMode || !create) return false;
        slot = Variable_OwnSlot(object, id);
        if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) slot = NewArraySlot(object, id);
    }
    // For an inherited member the holder is the prototype that has it, while object, passed on
    // below, remains the one the read was asked of. The scope puts the former holder back on
    // return.
    VariableHolderScope scope(holder);
    return Variable_AccessArrayElement(result, slot, object, arrayIndex, writeMode, mayGrow);
}

// The slot of the commonest read: a whole member, held by the object or its prototype chain, that
// is neither an instance built-in nor an accessor. Null when the read needs the general path.
const RValue* PlainWholeReadSlot(ZKObjectBase* object, int32_t id) {
    if (IsInstance(object) && Variable_IsInstanceBuiltIn(id)) return nullptr;
    ZKObjectBase* holder = object;
    const RValue* slot = Variable_FindReadSlot(object, id, &holder);
    // A property value cannot be copied out as it is, since its accessor has to supply the result;
    // null sends the caller to the general path.
    if (slot == nullptr || Property_IsPropertyValue(slot)) return nullptr;
    return slot;
}

// The two records are cleared together because ReportFailedRead looks at both and a stale one
// would choose the wrong message.
void ClearLookupState() {
    Array_ClearIndexError();
    g_notFound = false;
}

// The report of a failed read by target: the index error, then the missing instance, then the
// general one.
void ReportFailedRead(int32_t target, int32_t id, int32_t arrayIndex) {
    const ArrayIndexError& indexError = Array_GetIndexError();
    // Tested first because it is the more exact reason: index 5 on an array of length 3 gives
    // "Variable Index [5] out of range [3]" whatever g_notFound says.
    if (indexError.set) {
        Error_Report("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", indexError.index, indexError.length, target,
                     id, id, arrayIndex);
    } else if (g_notFound) {
        Error_Report("Unable to find any instance for object index '%d' name '%s'", target,
                     Variable_ObjectIndexName(target));
    } else {
        Error_Report("Variable Get %d (%d, %d)", target, id, arrayIndex);
    }
}

const char* StructNameForMessage(const ZKObjectBase* object) {
    const char* name = object->m_className;
    if (name == nullptr || Script_NameStartsWith(name, LITERAL_STRUCT_CLASS_NAME)) return "struct";
    // The answer points into the class name, just past the prefix; nothing is allocated, so it is
    // valid only as long as m_className is.
    if (Script_NameStartsWith(name, SCRIPT_NAME_PREFIX)) return name + SCRIPT_NAME_PREFIX.size();
    return name;
}

// What a report calls an object: its object's name for an instance, "function", "accessor", or a
// struct's constructor ("struct" for a literal).
const char* ObjectNameForMessage(ZKObjectBase* object) {
    switch (object->ObjectKind()) {
        case OBJECT_KIND_INSTANCE: {
            const char* name = Runtime_Hooks().instanceObjectName(object);
            return name != nullptr ? name : "<unknown_object>";
        }
        case OBJECT_KIND_ACCESSOR:
        case OBJECT_KIND_PROPERTY:
            return "accessor";
        case OBJECT_KIND_METHOD:
            return "function";
        default:
            return StructNameForMessage(object);
    }
}

// The object of "Unable to get variable": the text once named its address, which tells a reader
// nothing and changes from run to run; an instance is named by its object and its id, the global
// struct as "global", any other object as ObjectNameForMessage names it.
std::string ObjectForUnreadVariable(ZKObjectBase* object) {
    // Compared by identity before the kind is looked at, as the global struct would otherwise get
    // a struct's name.
    if (object == Variable_GlobalObject()) return "global";
    std::string named = ObjectNameForMessage(object);
    if (object->ObjectKind() == OBJECT_KIND_INSTANCE)
        named += " (instance " + std::to_string(Runtime_InstanceId(object)) + ")";
    return named;
}

}  // namespace

// ---- shared helpers ----

RValue* Variable_FindReadSlot(ZKObjectBase* object, int32_t id, ZKObjectBase** holder) {
    // The depth limit ends the walk on a cyclic chain, which then reads as not found. *holder is
    // left untouched when nothing is found, so callers give it a value beforehand.
    for (int32_t depth = 0; object != nullptr && depth < MAX_PROTOTYPE_CHAIN; ++depth, object = object->m_prototype) {
        RValue* slot = Variable_OwnSlot(object, id);
        if (IsSet(slot)) {
            *holder = object;
            return slot;
        }
    }
    return nullptr;
}

ObjectSnapshot::~ObjectSnapshot() { QN_FREE(items); }

void ObjectSnapshot::Append(ZKObjectBase* object) {
    // Capacity goes 16, 32, 64 and so on: the 17th object grows the list to 32. Growing may move
    // items, so a pointer into the list must not be kept across Append.
    if (count == capacity) {
        capacity = capacity == 0 ? 16 : capacity * 2;
        items = static_cast<ZKObjectBase**>(QN_REALLOC(items, uint64_t(capacity) * sizeof(ZKObjectBase*)));
    }
    items[count++] = object;
}

const char* Variable_ObjectIndexName(int32_t objectIndex) {
    const char* name = Runtime_Hooks().objectRecordName(objectIndex);
    return name != nullptr ? name : Runtime_Hooks().objectName(objectIndex);
}

// The former holder is remembered rather than cleared, so scopes nest: a read started from inside
// another read gives the outer one its holder back when it ends.
VariableHolderScope::VariableHolderScope(ZKObjectBase* holder) : m_saved(Variable_GetHolder()) {
    Variable_SetHolder(holder);
}
VariableHolderScope::~VariableHolderScope() { Variable_SetHolder(m_saved); }

// ---- reads ----

bool Variable_GetOnObject(ZKObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode,
                          bool mayGrow) {
    return ReadOnObject(object, id, arrayIndex, result, writeMode, mayGrow, true);
}

bool Variable_GetOnId(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode, bool mayGrow) {
    ClearLookupState();
    bool answer = false;
    if (target == TARGET_ALL) {
        ObjectSnapshot all;
        Runtime_Hooks().collectRoom(&all);
        // Reads go into this scratch value because ReadOnObject wipes its result first; an
        // instance without the variable would otherwise erase what an earlier one gave. With
        // instances holding 4, nothing and 9 the answer is 9; with 4 and nothing it is 4.
        RValue value = RValue_MakeUnset();
        for (int32_t i = 0; i < all.count; ++i) {
            // Only instances that have the variable count, and each one's value replaces the last.
            if (ReadOnObject(all.items[i], id, arrayIndex, &value, writeMode, mayGrow, false)) {
                // Ownership moves by a plain copy: result takes over the contents and value is
                // reset to unset, so the release at the start of the next ReadOnObject does not
                // free what result now holds.
                RValue_Free(result);
                *result = value;
                value = RValue_MakeUnset();
                answer = true;
            }
        }
        RValue_Free(&value);
        // An index error from one instance does not count once another has answered, so it must
        // not be left for a later report.
        if (answer) Array_ClearIndexError();
    } else if (target == TARGET_GLOBAL) {
        answer = Variable_GetOnObject(Variable_GlobalObject(), id, arrayIndex, result, writeMode, mayGrow);
    } else if (target == TARGET_NOONE) {
        RValue_Free(result);
        *result = RValue_MakeUndefined();
        answer = true;
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        // This range is tested before the object indices because instance ids are also at least 0.
        // A missing or dead instance ends the expression early with true, so the read is skipped
        // and nothing is reported.
        ZKObjectBase* instance = Runtime_Hooks().findInstance(target);
        answer = instance == nullptr || !Runtime_Hooks().instanceIsLive(instance) ||
                 Variable_GetOnObject(instance, id, arrayIndex, result, writeMode, mayGrow);
    } else if (target >= 0) {
        ZKObjectBase* instance = Runtime_Hooks().firstActive(target);
        answer = instance == nullptr || Variable_GetOnObject(instance, id, arrayIndex, result, writeMode, mayGrow);
    }
    if (!answer) ReportFailedRead(target, id, arrayIndex);
    return answer;
}

bool Variable_GetOnIdFirst(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode,
                           bool mayGrow) {
    // Only the not-found flag is reset here. The index error record is left to the caller, which
    // is why Variable_GetOnIdChecked clears it before calling.
    g_notFound = false;
    ZKObjectBase* object = nullptr;
    if (target == TARGET_GLOBAL) {
        object = Variable_GlobalObject();
    } else if (target >= TARGET_FIRST_INSTANCE_ID) {
        ZKObjectBase* instance = Runtime_Hooks().findInstance(target);
        if (instance != nullptr && Runtime_Hooks().instanceIsLive(instance)) object = instance;
    } else if (target >= 0 || target == TARGET_ALL) {
        object = Runtime_Hooks().firstActive(target);
    }
    if (object == nullptr) {
        // Unlike Variable_GetOnId, a target without an object is a failure here, and the flag lets
        // the report name that cause. TARGET_NOONE ends up here too, since no branch above takes
        // it.
        g_notFound = true;
        return false;
    }
    return Variable_GetOnObject(object, id, arrayIndex, result, writeMode, mayGrow);
}

bool Variable_GetOnIdChecked(int32_t target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode,
                             bool mayGrow) {
    Array_ClearIndexError();
    const bool answer = Variable_GetOnIdFirst(target, id, arrayIndex, result, writeMode, mayGrow);
    if (!answer) ReportFailedRead(target, id, arrayIndex);
    return answer;
}

bool Variable_GetOnTarget(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result) {
    // The two kinds of target differ in reporting: a failed number target is reported by the
    // called function, a failed object target only answers false.
    if (IsNumberTarget(target)) return Variable_GetOnIdChecked(RValue_ToInt32(target), id, arrayIndex, result);
    if (IsObjectTarget(target)) return Variable_GetOnObject(target->pObj, id, arrayIndex, result);
    return false;
}

bool Variable_GetOnTargetChecked(const RValue* target, int32_t id, int32_t arrayIndex, RValue* result, bool writeMode,
                                 bool mayGrow) {
    if (!IsObjectTarget(target))
        return Variable_GetOnId(RValue_ToInt32(target), id, arrayIndex, result, writeMode, mayGrow);
    // Done before the quick path below, so a plain read also leaves no old error behind.
    ClearLookupState();
    ZKObjectBase* object = target->pObj;
    if (arrayIndex == ARRAY_INDEX_WHOLE && !writeMode) {
        // A plain value is copied out at once: no holder, element or error steps apply to it.
        if (const RValue* slot = PlainWholeReadSlot(object, id)) {
            // This path does not go through Variable_AccessArrayElement, so the array is given an
            // owner here if it has none yet.
            if (RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr) slot->pArray->SetOwnerIfNone();
            RValue_Assign(result, slot);
            return true;
        }
    }
    if (Variable_GetOnObject(object, id, arrayIndex, result, writeMode, mayGrow)) return true;
    // ReportFailedRead is not used because there is an object and no target number: the index
    // message prints the object's instance id, and the general one names the variable and the
    // object.
    const ArrayIndexError& indexError = Array_GetIndexError();
    if (indexError.set) {
        Error_Report("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", indexError.index, indexError.length,
                     Runtime_InstanceId(object), id, id, arrayIndex);
    } else {
        // The temporary string lives until the end of the whole call, so its c_str() stays valid
        // while the report is made.
        Error_Report("Unable to get variable %s from object %s\n", Variable_GetName(id),
                     ObjectForUnreadVariable(object).c_str());
    }
    return false;
}

bool Variable_NotFound() { return g_notFound; }
void Variable_ClearNotFound() { g_notFound = false; }

const char* Variable_ObjectNameForMessage(int32_t target, ZKObjectBase* self, ZKObjectBase* other) {
    ZKObjectBase* object = Runtime_Hooks().firstOfTarget(target, self, other, false);
    if (object == nullptr) {
        // The flag outlives this call; it stays set until Variable_ClearNotFound or a later lookup
        // resets it.
        g_notFound = true;
        return "<unknown_object>";
    }
    return ObjectNameForMessage(object);
}
