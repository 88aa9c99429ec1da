// Shared by the variable readers and writers; not for other subsystems.
#pragma once

#include <cstdint>

#include "runner/runtime/values/RValue.h"

class ZKObjectBase;

// The object's own member of that id, set or not; null when it has none (nothing is added).
RValue* Variable_OwnSlot(ZKObjectBase* object, int32_t id);
// The member reads use: the own member when it is set, else the nearest set member up the
// prototype chain (*holder becomes the object that has it); null when none has one.
RValue* Variable_FindReadSlot(ZKObjectBase* object, int32_t id, ZKObjectBase** holder);

// The object's name for messages: its record's name, else the loaded name ("<undefined>").
const char* Variable_ObjectIndexName(int32_t objectIndex);

// Sets the variable holder for the extent of a scope.
class VariableHolderScope {
public:
    explicit VariableHolderScope(ZKObjectBase* holder);
    ~VariableHolderScope();
    VariableHolderScope(const VariableHolderScope&) = delete;
    VariableHolderScope& operator=(const VariableHolderScope&) = delete;

private:
    ZKObjectBase* m_saved;
};
