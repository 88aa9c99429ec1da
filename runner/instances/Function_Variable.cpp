// Variables by name: reading, writing, listing and removing the variables of the global struct,
// of an instance or of a struct. A target is a struct (itself) or an instance id, object index or
// special id, which names the first instance the iterator yields (-5 the global struct). A name
// only ever reaches the target it is given: a program-wide built-in name on an instance or struct
// is that target's own member, never the program-wide value.
#include "runner/instances/Function_Variable.h"

#include <cstring>
#include <vector>

#include "runner/instances/Instance_Iterator.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {
using namespace qn::builtin;

// The target named by a value: a struct or instance value itself; a number through the iterator
// (deactivated instances included); null when it names nothing.
ZKObjectBase* VariableTarget(const RValue* value, ZKObjectBase* self, ZKObjectBase* other) {
    if (RValue_Kind(value) == VALUE_OBJECT) return value->pObj;
    InstanceIterator iterator;
    InstanceIterator_Begin(&iterator, ReadInt32(value, 0), self, other, true);
    return InstanceIterator_Get(&iterator);
}

// The id a name reads under: its built-in row, else its name-table id; -1 when never seen.
int32_t ReadingId(const char* name) {
    const int32_t row = Variable_FindBuiltIn(name);
    return row >= 0 ? row : Variable_FindId(nullptr, name);
}

// The id a name is written under: its built-in row, else its name-table id, registered when new.
int32_t WritingId(ZKObjectBase* target, const char* name) {
    const int32_t row = Variable_FindBuiltIn(name);
    return row >= 0 ? row : Variable_GetOrAddId(target, name);
}

bool IsGlobalRow(int32_t id) { return id >= 0 && id <= BUILTIN_VARIABLE_ID_LIMIT && !Variable_IsInstanceBuiltIn(id); }

// The whole value of the variable into result; undefined when the target does not have it.
void ReadVariable(RValue* result, ZKObjectBase* target, int32_t id) {
    RValue value = RValue_MakeUnset();
    if (target != nullptr && id >= 0) Variable_GetOnObject(target, id, ARRAY_INDEX_WHOLE, &value);
    if (RValue_Kind(&value) == VALUE_UNSET) value = RValue_MakeUndefined();
    ReleaseResult(result);
    *result = value;
}

bool RefuseInternalName(const char* name) {
    if (name[0] != '@' || name[1] != '@') return false;
    Error_Report("illegal to use internal names (names that start with @@)");
    return true;
}

// Stores value under the name on the target; with before set, first copies the value it had
// into *before. On the global struct a program-wide built-in goes through its setter; everywhere
// else every name is the target's own member, apart from an instance's own built-ins.
void WriteVariable(ZKObjectBase* target, const char* name, const RValue* value, RValue* before) {
    const int32_t id = WritingId(target, name);
    if (id < 0) return;
    if (before != nullptr) ReadVariable(before, target, id);
    if (target == Variable_GlobalObject() && IsGlobalRow(id)) {
        Variable_SetBuiltIn(target, id, ARRAY_INDEX_WHOLE, const_cast<RValue*>(value));
        return;
    }
    GCTempRootScope root(target);
    target->SetVariable(id, ARRAY_INDEX_WHOLE, value);
}

// Whether the object has the variable: an instance through its reader, a struct by its own or
// its prototype's member.
bool ObjectHasVariable(ZKObjectBase* object, int32_t id) {
    if (object->ObjectKind() == OBJECT_KIND_INSTANCE) {
        RValue value = RValue_MakeUnset();
        Variable_GetOnObject(object, id, ARRAY_INDEX_WHOLE, &value);
        const bool has = RValue_Kind(&value) != VALUE_UNSET;
        RValue_Free(&value);
        return has;
    }
    ZKObjectBase* prototype = ZKObjectBase::GetPrototype(object);
    return object->FindOwnSlot(id) != nullptr || (prototype != nullptr && prototype->FindOwnSlot(id) != nullptr);
}

bool HasVariableByName(ZKObjectBase* object, const char* name) {
    const int32_t id = ReadingId(name);
    if (id >= 0 && ObjectHasVariable(object, id)) return true;
    const int32_t tableId = Variable_FindId(nullptr, name);
    return tableId >= 0 && tableId != id && ObjectHasVariable(object, tableId);
}

// ---- the global struct ----

QN_BUILTIN_HANDLER(F_VariableGlobalExists) {
    const int32_t id = ReadingId(ReadString(args, 0));
    bool has = false;
    if (id >= 0 && !Variable_IsInstanceBuiltIn(id)) {
        RValue value = RValue_MakeUnset();
        ZKObjectBase* global = Variable_GlobalObject();
        if (IsGlobalRow(id)) Variable_GetBuiltIn(global, id, ARRAY_INDEX_WHOLE, &value);
        else Variable_GetOnObject(global, id, ARRAY_INDEX_WHOLE, &value);
        has = RValue_Kind(&value) != VALUE_UNSET;
        RValue_Free(&value);
    }
    SetBool(result, has);
}

QN_BUILTIN_HANDLER(F_VariableGlobalGet) {
    const int32_t id = ReadingId(ReadString(args, 0));
    if (id < 0 || Variable_IsInstanceBuiltIn(id)) {
        SetUndefined(result);
        return;
    }
    if (!IsGlobalRow(id)) {
        ReadVariable(result, Variable_GlobalObject(), id);
        return;
    }
    RValue value = RValue_MakeUnset();
    Variable_GetBuiltIn(Variable_GlobalObject(), id, ARRAY_INDEX_WHOLE, &value);
    if (RValue_Kind(&value) == VALUE_UNSET) value = RValue_MakeUndefined();
    ReleaseResult(result);
    *result = value;
}

QN_BUILTIN_HANDLER(F_VariableGlobalSet) {
    const char* name = ReadString(args, 0);
    if (RefuseInternalName(name)) return;
    const int32_t row = Variable_FindBuiltIn(name);
    // An instance's own built-in has no global form.
    if (row >= 0 && Variable_IsInstanceBuiltIn(row)) return;
    WriteVariable(Variable_GlobalObject(), name, &args[1], nullptr);
}

// ---- instances and structs ----

QN_BUILTIN_HANDLER(F_VariableExists) {
    const char* name = ReadString(args, 1);
    bool has = false;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        has = args[0].pObj != nullptr && HasVariableByName(args[0].pObj, name);
    } else {
        InstanceIterator iterator;
        for (InstanceIterator_Begin(&iterator, ReadInt32(args, 0), self, other);
             ZKObjectBase* object = InstanceIterator_Get(&iterator); InstanceIterator_Next(&iterator)) {
            if (HasVariableByName(object, name)) {
                has = true;
                break;
            }
        }
    }
    SetBool(result, has);
}

QN_BUILTIN_HANDLER(F_VariableGet) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    const char* name = ReadString(args, 1);
    ReadVariable(result, target, target != nullptr ? ReadingId(name) : -1);
}

QN_BUILTIN_HANDLER(F_VariableSet) { Variable_StructSetDirect(self, other, &args[0], &args[1], &args[2]); }

QN_BUILTIN_HANDLER(F_VariableSetPre) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    const char* name = ReadString(args, 1);
    if (RefuseInternalName(name) || target == nullptr) return;
    WriteVariable(target, name, &args[2], nullptr);
    ReadVariable(result, target, ReadingId(name));
}

QN_BUILTIN_HANDLER(F_VariableSetPost) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    const char* name = ReadString(args, 1);
    if (RefuseInternalName(name) || target == nullptr) return;
    WriteVariable(target, name, &args[2], result);
}

QN_BUILTIN_HANDLER(F_VariableGetNames) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    ReleaseResult(result);
    result->v64 = 0;
    result->pArray = Array_Create();
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    if (target == nullptr || target->m_members == nullptr) return;
    // The ids first: making the name strings cannot then disturb the walk over the table.
    std::vector<int32_t> ids;
    ids.reserve(size_t(target->m_members->Count()));
    for (auto& entry : *target->m_members) ids.push_back(entry.k);
    if (ids.empty() || !Array_Grow(result->pArray, int32_t(ids.size()))) return;
    for (size_t i = 0; i < ids.size(); ++i) RValue_SetString(result->pArray->ElementAt(int32_t(i)), Variable_GetName(ids[i]));
}

QN_BUILTIN_HANDLER(F_VariableNamesCount) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    if (target == nullptr) SetReal(result, -1);
    else SetReal(result, target->m_members != nullptr ? target->m_members->Count() : 0);
}

QN_BUILTIN_HANDLER(F_VariableStructRemove) {
    ZKObjectBase* target = VariableTarget(&args[0], self, other);
    const char* name = ReadString(args, 1);
    if (target == nullptr) return;
    const int32_t id = ReadingId(name);
    if (id < 0) return;
    if (!Object_RemoveMember(target, id)) {
        const int32_t tableId = Variable_FindId(nullptr, name);
        if (tableId >= 0 && tableId != id) Object_RemoveMember(target, tableId);
    }
}

constexpr BuiltinRow VARIABLE_ROWS[] = {
    Guarded<1, F_VariableGlobalExists>("variable_global_exists", "name -> bool",
        "true when the global variable exists"),
    Guarded<1, F_VariableGlobalGet>("variable_global_get", "name -> any",
        "a global variable's value (undefined when it does not exist)"),
    Guarded<2, F_VariableGlobalSet>("variable_global_set", "name, value -> none",
        "sets a global variable, making it when new"),
    Guarded<2, F_VariableExists>("variable_instance_exists", "target, name -> bool",
        "true when the instance or struct has the variable"),
    Guarded<2, F_VariableExists>("variable_struct_exists"),
    Guarded<2, F_VariableGet>("variable_instance_get", "target, name -> any",
        "a variable of an instance or struct (undefined when missing)"),
    Guarded<2, F_VariableGet>("variable_struct_get"),
    Guarded<3, F_VariableSet>("variable_instance_set", "target, name, value -> none",
        "sets a variable of an instance or struct, making it when new"),
    Guarded<3, F_VariableSet>("variable_struct_set"),
    Guarded<3, F_VariableSetPre>("variable_struct_set_pre", "target, name, value -> any",
        "sets a variable of a struct and answers the new value"),
    Guarded<3, F_VariableSetPost>("variable_struct_set_post", "target, name, value -> any",
        "sets a variable of a struct and answers the value it had"),
    Guarded<1, F_VariableGetNames>("variable_instance_get_names", "target -> array",
        "the names of an instance's or struct's own variables"),
    Guarded<1, F_VariableGetNames>("variable_struct_get_names"),
    Guarded<1, F_VariableNamesCount>("variable_instance_names_count", "target -> real",
        "how many own variables an instance or struct has (-1 when it is none)"),
    Guarded<1, F_VariableNamesCount>("variable_struct_names_count"),
    Guarded<2, F_VariableStructRemove>("variable_struct_remove", "target, name -> none",
        "removes a variable from a struct"),
};
}  // namespace

void Variable_StructSetDirect(ZKObjectBase* self, ZKObjectBase* other, const RValue* target, const RValue* name,
                              const RValue* value) {
    ZKObjectBase* object = VariableTarget(target, self, other);
    const char* text = ReadString(name, 0);
    if (RefuseInternalName(text) || object == nullptr) return;
    WriteVariable(object, text, value, nullptr);
}

void Variable_RegisterBuiltins() { RegisterBuiltins(VARIABLE_ROWS); }
