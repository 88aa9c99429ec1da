// Walking the instances that an event kind's object list names, as the step's own phases and the
// input events do: live instances only, and none made after the walk began.
#pragma once

#include <cstdint>

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"

// Not destroyed, not deactivated, not waiting for a deferred destroy.
inline bool IsLiveInstance(const CInstance* instance) {
    return (instance->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED)) == 0;
}

// Hands visit each own instance, live and not newer than a fresh pass, of every object listed for
// (kind, sub-kind), objects in list order.
template <typename Visit>
void ForListedInstances(int32_t kind, int32_t subKind, Visit&& visit) {
    const int64_t pass = EventPass_Take();
    const int32_t count = ObjectLists_Count(kind, subKind);
    const int32_t* objects = ObjectLists_Objects(kind, subKind);
    for (int32_t n = 0; n < count; ++n) {
        CObject* object = Object_FindByIndex(objects[n]);
        if (object == nullptr) continue;
        ObjectListCursor cursor(object);
        while (CInstance* instance = cursor.Next())
            if (IsLiveInstance(instance) && instance->m_eventStamp <= pass) visit(instance);
    }
}
