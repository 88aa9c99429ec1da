// Events run by hand and the calling instance's alarms. event_inherited and event_perform_object
// let a script exception travel on to the calling script; event_perform and event_user hand one
// that escapes the event to the unhandled-exception report, as the runner's own dispatch does.
#include "runner/instances/events/Function_Event.h"

#include <cstdint>

#include "runner/instances/events/Event_Context.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/library/async/Async_Request.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// User events are the other-event sub-kinds from 10 on.

CInstance* AsInstance(ZKObjectBase* object) {
    return object != nullptr && object->ObjectKind() == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

QN_BUILTIN_HANDLER(F_EventInherited) { Event_InheritedDirect(self, other); }

QN_BUILTIN_HANDLER(F_EventPerform) {
    const int32_t kind = ReadInt32(args, 0);
    const int32_t subKind = ReadInt32(args, 1);
    Event_PerformDirect(self, other, kind, subKind);
}

QN_BUILTIN_HANDLER(F_EventPerformObject) {
    const int32_t object = ReadInt32(args, 0);
    const int32_t kind = ReadInt32(args, 1);
    const int32_t subKind = ReadInt32(args, 2);
    PerformEvent(self, other, object, kind, subKind);
}

QN_BUILTIN_HANDLER(F_EventUser) {
    // A number near the top of the int range names no user event (and must not wrap into one).
    const int64_t subKind = int64_t(EVENT_OTHER_USER_FIRST) + ReadInt32(args, 0);
    if (subKind > INT32_MAX) return;
    Event_Perform(AsInstance(self), other, EVENT_TYPE_OTHER, int32_t(subKind));
}

QN_BUILTIN_HANDLER(F_EventPerformAsync) {
    const int32_t type = ReadInt32(args, 0);
    AsyncEvent_PostMap(ReadInt32(args, 1), type);
}

// A struct as self has no alarms: reads give -1 and writes are ignored.
QN_BUILTIN_HANDLER(F_AlarmGet) {
    const int32_t index = ReadInt32(args, 0);
    const CInstance* instance = AsInstance(self);
    SetReal(result, instance != nullptr ? instance->GetAlarm(index) : -1);
}

QN_BUILTIN_HANDLER(F_AlarmSet) {
    const int32_t index = ReadInt32(args, 0);
    const int32_t value = ReadInt32(args, 1);
    if (CInstance* instance = AsInstance(self)) instance->SetAlarm(index, value);
}

constexpr BuiltinRow EVENT_ROWS[] = {
    Guarded<0, F_EventInherited>("event_inherited", "-> none", "runs the parent object's version of the running event"),
    Guarded<2, F_EventPerform>("event_perform", "kind, sub_kind -> none", "runs an event of self's object on self"),
    Guarded<3, F_EventPerformObject>("event_perform_object", "object, kind, sub_kind -> none",
        "runs another object's event on self"),
    Guarded<1, F_EventUser>("event_user", "n -> none", "runs self's user event n (0 to 15)"),
    Guarded<2, F_EventPerformAsync>("event_perform_async", "kind, map -> none",
        "queues an async event of that kind (ev_async_*) with a map as its async_load"),
    Guarded<1, F_AlarmGet>("alarm_get", "index -> real", "the value of one of self's alarms (-1 when off)"),
    Guarded<2, F_AlarmSet>("alarm_set", "index, steps -> none",
        "sets one of self's alarms to go off after that many steps"),
};
}  // namespace

void Event_InheritedDirect(ZKObjectBase* self, ZKObjectBase* other) {
    const EventContext running = CurrentEventContext;
    const CObject* owner = Object_FindByIndex(running.objectIndex);
    if (owner == nullptr || !Object_Exists(owner->parentIndex)) return;
    PerformEvent(self, other, owner->parentIndex, running.eventType, running.eventNumber);
}

void Event_PerformDirect(ZKObjectBase* self, ZKObjectBase* other, int32_t kind, int32_t subKind) {
    Event_Perform(AsInstance(self), other, kind, subKind);
}

void Event_RegisterBuiltins() { RegisterBuiltins(EVENT_ROWS); }
