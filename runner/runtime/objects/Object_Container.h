// The object container: keeps alive the collected objects that the runner itself holds
// (instances, data-structure proxies, static structs, shared prototypes) until it lets them go.
// The data-file reader makes the one global container and hangs it from the global struct.
#pragma once

#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"

using ObjectPointerMap = CHashMap<ZKObjectBase*, ZKObjectBase*>;

class GCObjectContainer : public ZKObjectBase {
public:
    // Takes a table slot; the map starts with 8 entries.
    explicit GCObjectContainer(int32_t denseCount);
    ~GCObjectContainer() override;

    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;

    ObjectPointerMap m_objects{8};
};

// The global container; null before the data file is read.
GCObjectContainer* ObjectContainer_Get();
void ObjectContainer_Set(GCObjectContainer* container);

// Keeps the object alive (nothing before the global container exists).
void ObjectContainer_Add(ZKObjectBase* object);
// Whether the container holds the object.
bool ObjectContainer_Holds(ZKObjectBase* object);
// Lets the object go: an instance first loses its physics body. The map shrinks when fewer than
// a quarter of its slots are used (not below 8).
void GCRoots_Remove(ZKObjectBase* object);
