// Shared by the variable readers and writers; not for other subsystems.
#pragma once

#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"

// A prototype chain longer than this can only be a cycle.
constexpr int32_t MAX_PROTOTYPE_CHAIN = 4096;

// The object's own member of that id, set or not; null when it has none (nothing is added).
// Inline: every member read and write asks it, most of them once or twice.
inline RValue* Variable_OwnSlot(ZKObjectBase* object, int32_t id) {
    if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount) return &object->m_denseMembers[id];
    return object->FindOwnSlot(id);
}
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
