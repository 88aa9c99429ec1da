/*
 * Answers script reads of the current event's built-in variables by turning global state into
 * reals. The type, number and object come from CurrentEventContext, which dispatch sets before an
 * event's code runs and puts back afterwards, so a read after a nested event sees the outer event
 * again. The two map getters ask the ds library at each read instead, and registration ties each
 * name to its getter.
 */
#include "runner/instances/events/Event_Variables.h"

#include "runner/instances/events/Event_Context.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

bool EventReal(double number, RValue* result) {
    *result = RValue_MakeReal(number);
    return true;
}

bool GetEventType(ZKObjectBase*, int32_t, RValue* r) { return EventReal(CurrentEventContext.eventType, r); }
bool GetEventNumber(ZKObjectBase*, int32_t, RValue* r) { return EventReal(CurrentEventContext.eventNumber, r); }
// This is the event's owner, not necessarily self's own object: while an inherited event runs, it
// names the ancestor that defines it.
bool GetEventObject(ZKObjectBase*, int32_t, RValue* r) { return EventReal(CurrentEventContext.objectIndex, r); }
// Events are compiled code, not lists of actions: no action is ever the current one.
bool GetEventAction(ZKObjectBase*, int32_t, RValue* r) { return EventReal(0, r); }
bool GetAsyncLoad(ZKObjectBase*, int32_t, RValue* r) { return EventReal(DsMap_GetAsyncLoad(), r); }
bool GetEventData(ZKObjectBase*, int32_t, RValue* r) { return EventReal(DsMap_GetEventData(), r); }

}  // namespace

void Event_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("async_load", "in an async event, the map of what the event brings (-1 elsewhere)",
                             GetAsyncLoad, nullptr);
    Variable_RegisterBuiltIn("event_data", "in a sequence or broadcast event, the map of what the event brings",
                             GetEventData, nullptr);
    Variable_RegisterBuiltIn("event_type", "the kind of the event running (ev_create and kin)", GetEventType, nullptr);
    Variable_RegisterBuiltIn("event_number", "the sub-kind of the event running", GetEventNumber, nullptr);
    Variable_RegisterBuiltIn("event_object", "the object whose event is running", GetEventObject, nullptr);
    Variable_RegisterBuiltIn("event_action", "the action of the event running (0 here)", GetEventAction, nullptr);
}
