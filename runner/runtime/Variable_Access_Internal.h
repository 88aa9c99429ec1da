// Shared by the variable readers and writers; not for other subsystems.
#pragma once

#include <cstdint>

#include "runner/runtime/RValue.h"

class CInstance;
class ZKObjectBase;

// The object's own member of that id, set or not; null when it has none (nothing is added).
RValue* Variable_OwnSlot(ZKObjectBase* object, int32_t id);
// The member reads use: the own member when it is set, else the nearest set member up the
// prototype chain (*holder becomes the object that has it); null when none has one.
RValue* Variable_FindReadSlot(ZKObjectBase* object, int32_t id, ZKObjectBase** holder);

// The first active instance of an object index: the object's list (its own and its descendants'
// instances), then the created and deactivated lists' instances of it; null when none.
CInstance* Variable_FirstActiveOfObject(int32_t objectIndex);
// The room list's first active instance; null when none.
CInstance* Variable_FirstActiveInRoom();

// A small list of instances collected before a write pass, so the writes (built-in setters among
// them) cannot disturb the walk.
struct InstanceSnapshot {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
    InstanceSnapshot() = default;
    ~InstanceSnapshot();
    InstanceSnapshot(const InstanceSnapshot&) = delete;
    InstanceSnapshot& operator=(const InstanceSnapshot&) = delete;
    // Appends the instance unless it is listed already.
    void Add(CInstance* instance);
    // Appends the instance even when it is listed already.
    void Append(CInstance* instance);
};
// Every active instance of the room, in list order.
void Variable_CollectRoom(InstanceSnapshot* out);
// Every active instance of an object index: the object's list, then the created list's and the
// deactivated list's instances of it. With keepRepeats an instance on several lists is listed
// each time.
void Variable_CollectObject(int32_t objectIndex, InstanceSnapshot* out, bool keepRepeats = false);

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
