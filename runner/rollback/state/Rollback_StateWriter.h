// The state writer: turns the managed instances of the running room into the instance section of
// a saved game state (Rollback_StateFormat.h), and single values into the same value encoding
// (the player preferences peers exchange).
//
// Deterministic bytes: instances go in the room's list order, variables in ascending id order,
// and shared arrays and objects are numbered in the order the writer first reaches them, so two
// runs that reach the same game state write the same block. References to saved instances are
// written as their positions in the instance-id list, never as ids; a reference to any other
// instance is written as undefined. The writer changes nothing but stale bounding boxes, which
// it brings up to date first. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/values/RValue.h"

class CInstance;
class ZKObjectBase;

// The instances a saved state holds: those of the running room's active list, in list order,
// that are managed and neither deleted, deactivated nor waiting for a deferred destroy.
std::vector<CInstance*> RollbackState_SavedInstances();

// Writes the instance count and every saved instance's record (after the frame number the caller
// has written) and hands back the instance-id list (s32 count, then the ids) and the count.
// Answers true: nothing in the content makes it fail (an unsaveable value is reported and saved
// as its kind word alone).
bool RollbackState_Write(StateBuffer& out, std::vector<uint8_t>* idList, int32_t* instanceCount);

class StateWriter {
public:
    // References to the listed instances are written as their positions in the list; with an
    // empty list they are written as the ids they hold.
    explicit StateWriter(const std::vector<CInstance*>& instances);
    StateWriter(const StateWriter&) = delete;
    StateWriter& operator=(const StateWriter&) = delete;

    bool WriteInstance(StateBuffer& out, CInstance* instance);
    // self: the instance whose record is being written, or null.
    bool WriteValue(StateBuffer& out, CInstance* self, const RValue& value);

private:
    void WriteVariables(StateBuffer& out, CInstance* self, const ZKObjectBase* object);
    void WriteArray(StateBuffer& out, CInstance* self, const RValue& value);
    void WriteObject(StateBuffer& out, CInstance* self, ZKObjectBase* object);
    void WriteBody(StateBuffer& out, CInstance* self, ZKObjectBase* object);
    // The header of an array or object; true when its body is to follow.
    bool WriteHeader(StateBuffer& out, const CInstance* self, const ZKObjectBase* object);
    void WriteReference(StateBuffer& out, const RValue& value);
    int32_t FunctionIndex(ZKObjectBase* method);

    int32_t m_nextRefId = 0;
    CHashMap<const ZKObjectBase*, int32_t> m_visited{64};
    CHashMap<int32_t, int32_t> m_positions{64};  // instance id -> position in the id list
    bool m_mapped = false;
    // Methods' function indices, found once per function in a save.
    CHashMap<const void*, int32_t> m_functionIndices{16};
    // The (id, value) entries of the variable lists being written, nested lists after their
    // parents' entries.
    std::vector<std::pair<int32_t, const RValue*>> m_entries;
    int32_t m_depth = 0;
    bool m_reportedDepth = false;
};
