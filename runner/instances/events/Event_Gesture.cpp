/*
 * Links the gesture layer to instances through two hooks. InstancesAt gathers the ids of listed
 * instances under a room point, and Perform runs a gesture event on given ids, then its global
 * form on listed instances. The cached object count gates the step, so the object lists must be
 * filled before Event_HandleGestures first counts them.
 */
#include "runner/instances/events/Event_Gesture.h"

#include <algorithm>
#include <vector>

#include "runner/input/gestures/Gesture_Main.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Input.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Listed.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/runtime/support/Timing.h"

namespace {

int32_t g_gestureObjects = -1;  // objects listed for the gesture events; -1 until counted

// An object listed under several sub-kinds is counted once for each, so the sum only tells zero
// from non-zero.
int32_t CountGestureObjects() {
    int32_t count = 0;
    for (int32_t kind = 0; kind < GESTURE_KIND_COUNT; ++kind) {
        count += ObjectLists_Count(EVENT_TYPE_GESTURE, Gesture_EventSubKind(kind, false));
        count += ObjectLists_Count(EVENT_TYPE_GESTURE, Gesture_EventSubKind(kind, true));
    }
    return count;
}

void InstancesAt(int32_t subKind, float roomX, float roomY, std::vector<int32_t>* ids) {
    ForListedInstances(EVENT_TYPE_GESTURE, subKind, [&](CInstance* instance) {
        if (Instance_CollisionPoint(instance, roomX, roomY)) ids->push_back(instance->id);
    });
}

// Ids are looked up one by one because an earlier target's event may destroy or deactivate a later
// target. If the counter is 7, the pass is 7 and instances made by these events carry 8 or more.
void Perform(int32_t subKind, int32_t globalSubKind, const int32_t* targets, int32_t count) {
    const int64_t pass = EventPass_Take();
    for (int32_t i = 0; i < count; ++i) {
        if (targets[i] < 0) continue;
        CInstance* instance = Instance_FindById(targets[i]);
        if (instance == nullptr || !IsLiveInstance(instance) || instance->m_eventStamp > pass) continue;
        if (instance->m_pObject == nullptr || !instance->m_pObject->HasEvent(EVENT_TYPE_GESTURE, subKind)) continue;
        Event_Perform(instance, instance, EVENT_TYPE_GESTURE, subKind);
    }
    // This walk takes a newer pass, so instances made by the targeted events above can still get
    // the global one.
    ForListedInstances(EVENT_TYPE_GESTURE, globalSubKind, [&](CInstance* instance) {
        Event_Perform(instance, instance, EVENT_TYPE_GESTURE, globalSubKind);
    });
}

}  // namespace

void Event_InstallGestureHooks() {
    GestureHooks& hooks = Gesture_Hooks();
    hooks.instancesAt = InstancesAt;
    hooks.perform = Perform;
}

void Event_HandleGestures() {
    if (g_gestureObjects < 0) g_gestureObjects = CountGestureObjects();
    if (g_gestureObjects == 0) return;
    Gesture_Step(Timing_GetMicroseconds());
}

void Event_ResetGestureCount() { g_gestureObjects = -1; }
