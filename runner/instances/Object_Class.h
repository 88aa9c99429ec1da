// Object definitions as the instance record uses them: flags, sprite, mask and depth given to new
// instances, the parent link and the object's instance list (its own instances and those of its
// descendants). The data-file reader makes the records; tests add their own.
#pragma once

#include <cstdint>

#include "runner/runtime/support/CHashMap.h"

class CInstance;

enum CObjectFlags : uint8_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_COLLISIONS = 0x8,  // has collision events
    OBJECT_PHYSICS = 0x20,    // uses physics
    OBJECT_MANAGED = 0x80,    // managed by rollback
};

class CObject {
public:
    // Adds the instance to the lists of the object and of every ancestor (once each). O(1) per
    // object in the chain.
    static void AddInstance(CObject* object, CInstance* instance);
    // Removes the instance from the lists of the object and of every ancestor. O(1) per object in
    // the chain (amortised: the list is compacted when holes make up half of it).
    static void RemoveInstance(CObject* object, CInstance* instance);

    CObject* Parent() const;
    bool Contains(const CInstance* instance) const;

    const char* name = nullptr;  // not owned
    int32_t index = -1;
    int32_t parentIndex = -1;
    uint8_t flags = 0;
    int32_t spriteIndex = -1;
    int32_t maskIndex = -1;
    float depth = 0;

    // Instances of the object and of its descendants, in the order they were added. A removed
    // instance leaves a hole (null) in its place until the list is compacted, so readers walk
    // instanceSlots entries and skip holes.
    CInstance** instances = nullptr;
    int32_t instanceSlots = 0;     // entries in use, holes included
    int32_t instanceCount = 0;     // instances listed
    int32_t instanceCapacity = 0;
    CHashMap<CInstance*, int32_t>* instancePositions = nullptr;  // instance -> its entry
};

// The object record with that index, or null.
CObject* Object_FindByIndex(int32_t objectIndex);
// Makes (or answers the existing) record for an index; the caller fills it.
CObject* Object_Add(int32_t objectIndex);
// Frees every record and its instance list.
void Object_FreeAll();
