// An instance's record in a game save, read whole before anything is applied, so that a record
// cut short or corrupt leaves the instance (or the room reading it) as it was.
//
// The record is the instance's saved built-in state in the game save's layout (Instance_SavedState.h;
// the layout is in Instance_Serialise.cpp: id and the fields up to persistent, the alarms, the path
// record, the layer id), then the member count and (variable id, value) pairs in the save value
// stream's form.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/instances/Instance_SavedState.h"
#include "runner/runtime/values/RValue.h"

class SaveReader;

struct InstanceSaveRecord {
    InstanceSaveRecord() = default;
    ~InstanceSaveRecord();
    InstanceSaveRecord(InstanceSaveRecord&& other) noexcept;
    InstanceSaveRecord& operator=(InstanceSaveRecord&&) = delete;
    InstanceSaveRecord(const InstanceSaveRecord&) = delete;
    InstanceSaveRecord& operator=(const InstanceSaveRecord&) = delete;

    InstanceFields fields;
    // Owned until the record is applied; released with the record otherwise.
    std::vector<std::pair<int32_t, RValue>> members;
};

// Reads one record; false (the reader failed, with its reason) when it is cut short, names a
// member count the remaining bytes cannot hold, or holds a value the value stream refuses.
bool InstanceSave_Read(SaveReader* reader, InstanceSaveRecord* record);
// Gives a read record to an instance (see CInstance::Deserialise); the record's members move
// into the instance.
void InstanceSave_Apply(CInstance* instance, InstanceSaveRecord* record, bool relink);
