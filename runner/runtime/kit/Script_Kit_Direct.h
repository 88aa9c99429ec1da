// Direct entries: the instance, event and variable built-ins a step calls most, which compiled
// code reaches straight instead of through the built-in table's lookup and argument readers.
// Arguments are values or numbers as in qn::Call, taken with the value conversions. Each goes up
// through the runtime's hooks (Runtime_Hooks.h); with nothing above the runtime it reports
// "Unable to call <built-in>: it is not linked" and answers no instance.
//
//   qn::InstanceDestroy(self, other);              // instance_destroy()
//   qn::InstanceDestroy(self, other, id, false);   // instance_destroy(id, false)
//   if (qn::InstanceExists(self, other, target)) qn::EventInherited(self, other);
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Value.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/RValue_Convert.h"

class ZKObjectBase;

namespace qn {

// instance_destroy(), (id) or (id, execute_event): the id defaults to self, execute_event to true.
template <typename... A>
void InstanceDestroy(ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    static_assert(sizeof...(A) <= 2, "instance_destroy takes an id and whether the destroy event runs");
    const RValue values[sizeof...(A) > 0 ? sizeof...(A) : 1] = {detail::ArgValue(a)...};
    Runtime_Hooks().instanceDestroyDirect(self, other, int32_t(sizeof...(A)), values);
}
// instance_exists(id): an id, object index or special target naming at least one live instance.
inline bool InstanceExists(ZKObjectBase* self, ZKObjectBase* other, const In& id) {
    return Runtime_Hooks().instanceExistsDirect(self, other, &id.Get());
}
// instance_number(id).
inline double InstanceNumber(ZKObjectBase* self, ZKObjectBase* other, const In& id) {
    return Runtime_Hooks().instanceNumberDirect(self, other, &id.Get());
}
// instance_change(object, performevents) on self.
inline void InstanceChange(ZKObjectBase* self, const In& object, const In& performEvents) {
    Runtime_Hooks().instanceChangeDirect(self, RValue_ToInt32(&object.Get()), RValue_ToBool(&performEvents.Get()));
}
// event_inherited(): an exception thrown in the parent's event passes on to the caller.
inline void EventInherited(ZKObjectBase* self, ZKObjectBase* other) { Runtime_Hooks().eventInheritedDirect(self, other); }
// event_perform(kind, sub-kind).
inline void EventPerform(ZKObjectBase* self, ZKObjectBase* other, const In& kind, const In& subKind) {
    Runtime_Hooks().eventPerformDirect(self, other, RValue_ToInt32(&kind.Get()), RValue_ToInt32(&subKind.Get()));
}
// variable_struct_set(target, name, value), refusing internal names ("@@...").
inline void VariableStructSet(ZKObjectBase* self, ZKObjectBase* other, const In& target, const In& name,
                              const In& value) {
    Runtime_Hooks().variableStructSetDirect(self, other, &target.Get(), &name.Get(), &value.Get());
}

}  // namespace qn
