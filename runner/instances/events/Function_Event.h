// Events run by hand (event_inherited, event_perform ...) and alarm_get / alarm_set.
#pragma once

#include <cstdint>

class ZKObjectBase;

void Event_RegisterBuiltins();

// Entries compiled code calls without the built-in table (the kit reaches them through the
// runtime's hooks). event_inherited: the running event of the running object's parent, on self;
// an exception thrown in it passes on to the caller.
void Event_InheritedDirect(ZKObjectBase* self, ZKObjectBase* other);
// event_perform: an exception escaping the event goes to the unhandled-exception report.
void Event_PerformDirect(ZKObjectBase* self, ZKObjectBase* other, int32_t kind, int32_t subKind);
