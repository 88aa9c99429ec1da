// Stand-ins for the debug objects whose own events come later, with only what the debug-tools
// library reads of them (see DebugTools_Fixture.h).
#include "tests/game/DebugTools_Fixture.h"

namespace debug_tools_standins {
// Each macro declares a handle whose prefix tells the kind: builtin_, var_ or global_ in front of
// the script name. A name that starts with underscores keeps them, so _lines becomes var__lines
// and __gdt_Rect becomes global___gdt_Rect.
QN_BUILTIN(array_push);
QN_BUILTIN(array_delete);
QN_VARIABLE(_lines);
QN_VARIABLE(id);
QN_VARIABLE(window_bbox);
QN_VARIABLE(serialized_properties);
QN_VARIABLE(cleanup_event);
QN_VARIABLE(invoke);
QN_VARIABLE(window_state);
QN_VARIABLE(open_windows);
QN_VARIABLE(window_list);
QN_VARIABLE(activated);
QN_VARIABLE(_add_window);
QN_VARIABLE(_remove_window);
QN_VARIABLE(_activate_window);
QN_GLOBAL(__gdt_Rect);
QN_GLOBAL(__gdt_Event);
QN_GLOBAL(_gdt_get_window_manager);

// The index of the value in the array, -1 when it is not there.
int32_t IndexIn(const RValue& array, const RValue& value) {
    // An empty array skips the loop and gives -1; with duplicates the lowest index wins.
    for (int32_t i = 0, n = qn::ArrayLength(array); i < n; ++i)
        if (qn::Equal(qn::Element(array, i), value)) return i;
    return -1;
}

// Appends the window and answers true, or answers false and leaves the list alone when it is
// already there. The list is not stored back, so the push must act on the very array the member
// holds.
QN_SCRIPT_FUNCTION(rigGdtAddWindow) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const qn::Value list = qn::Member(self, var_window_list);
    if (IndexIn(list, arg[0]) >= 0) return qn::Return(result, qn::Value::Bool(false));
    qn::Value ignored;
    qn::Call(builtin_array_push, self, other, ignored, list, arg[0]);
    return qn::Return(result, qn::Value::Bool(true));
}
QN_SCRIPT_FUNCTION(rigGdtRemoveWindow) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const qn::Value list = qn::Member(self, var_window_list);
    const int32_t at = IndexIn(list, arg[0]);
    if (at < 0) return qn::Return(result, qn::Value::Bool(false));
    qn::Value ignored;
    // Deletes one entry at the found index; the later ones move down, so the order of the rest is
    // kept.
    qn::Call(builtin_array_delete, self, other, ignored, list, double(at), 1.0);
    return qn::Return(result, qn::Value::Bool(true));
}
// Only records what it was asked to activate, in call order and with repeats. It neither reorders
// window_list nor marks a window active.
QN_SCRIPT_FUNCTION(rigGdtActivateWindow) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value ignored;
    qn::Call(builtin_array_push, self, other, ignored, qn::Member(self, var_activated), arg[0]);
    return result;
}

QN_EVENT_FUNCTION(rigGdtDud_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var__lines, qn::NewArray(self, other));
}

QN_EVENT_FUNCTION(rigGdtManager_Create_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_window_state, qn::NewStruct({{var_open_windows, qn::NewArray(self, other)}}));
    qn::SetMember(self, var_window_list, qn::NewArray(self, other));
    qn::SetMember(self, var_activated, qn::NewArray(self, other));
    // The three methods are bound to the manager. Windows call them with themselves as self, and
    // without the binding window_list would be looked up on the window.
    qn::SetMember(self, var__add_window, qn::MethodValue(qnl_Script_rigGdtAddWindow, self));
    qn::SetMember(self, var__remove_window, qn::MethodValue(qnl_Script_rigGdtRemoveWindow, self));
    qn::SetMember(self, var__activate_window, qn::MethodValue(qnl_Script_rigGdtActivateWindow, self));
}

qn::Value Manager(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value manager;
    qn::CallMethod(qn::Global(global__gdt_get_window_manager), self, other, manager);
    return manager;
}

QN_EVENT_FUNCTION(rigGdtWindow_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value rect, event, ignored;
    // The zeros matter: a rectangle constructed without arguments has undefined edges and cannot
    // be measured.
    qn::New(qn::Global(global___gdt_Rect), self, other, rect, 0.0, 0.0, 0.0, 0.0);
    qn::SetMember(self, var_window_bbox, rect);
    qn::SetMember(self, var_serialized_properties, qn::NewStruct());
    qn::New(qn::Global(global___gdt_Event), self, other, event);
    qn::SetMember(self, var_cleanup_event, event);
    // Registration comes last, when the window already has its rectangle, properties and event.
    qn::CallMethod(qn::Member(Manager(self, other), var__add_window), self, other, ignored, qn::Member(self, var_id));
}

QN_EVENT_FUNCTION(rigGdtWindow_CleanUp_0) {
    qn::Frame frame(__func__, self);
    const qn::Value event = qn::Member(self, var_cleanup_event);
    qn::Value ignored;
    // The event is raised before the window leaves the list, so a listener still finds it
    // registered.
    qn::CallMethod(qn::Member(event, var_invoke), qn::ObjectOf(event), other, ignored, qn::Member(self, var_id));
    qn::CallMethod(qn::Member(Manager(self, other), var__remove_window), self, other, ignored,
                   qn::Member(self, var_id));
}
}  // namespace debug_tools_standins
