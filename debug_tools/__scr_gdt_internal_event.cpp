// __gdt_Event (script file __scr_gdt_internal): a list of listeners raised together. `handlers` are
// called on every raise, `once_handlers` on the next raise only, each in registration order, with
// exactly sixteen arguments (the raise's first sixteen, undefined for the rest).
//
// A raise counts each list once, as its pass begins, and reads the live list by index: a listener
// added meanwhile with `listen` waits for the next raise, one added with `once` by a `handlers`
// listener still runs in this raise's once-pass. A pass also stops where the live list now ends,
// so a listener that removes listeners, clears the event or raises it again cannot make the pass
// read past the end; what a nested raise already ran and emptied is not run twice.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_event {

QN_BUILTIN(array_push);
QN_BUILTIN(array_delete);
QN_VARIABLE(handlers);
QN_VARIABLE(once_handlers);
QN_VARIABLE(listen);
QN_VARIABLE(remove_listener);
QN_VARIABLE(clear);
QN_VARIABLE(once);
QN_VARIABLE(has_listeners);
QN_VARIABLE(invoke);

constexpr int32_t PASSED_ARGUMENTS = 16;

void Append(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& list, const RValue& listener) {
    qn::Value ignored;
    qn::Call(builtin_array_push, self, other, ignored, qn::Member(self, list), listener);
}

// function listen(listener) { array_push(handlers, listener); return listener; }
QN_NAMED_VALUE_SCRIPT_FUNCTION(listen, anon___gdt_Event_listen) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(6);
    Append(self, other, var_handlers, arg[0]);
    return qn::Value::CopyOf(arg[0]);
}

// The first registration equal to the listener goes; a once-listener is not looked for.
QN_NAMED_VALUE_SCRIPT_FUNCTION(remove_listener, anon___gdt_Event_remove_listener) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(11);
    const qn::Value list = qn::Member(self, var_handlers);
    const int32_t n = qn::ArrayLength(list);
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(12);
        if (!qn::Equal(qn::Element(list, i), arg[0])) continue;
        frame.Line(13);
        qn::Value ignored;
        qn::Call(builtin_array_delete, self, other, ignored, list, double(i), 1.0);
        return qn::Value::Bool(true);
    }
    return qn::Value::Bool(false);
}

QN_NAMED_SCRIPT_FUNCTION(clear, anon___gdt_Event_clear) {
    qn::Frame frame(__func__, self);
    frame.Line(20);
    qn::ResizeArray(qn::Member(self, var_handlers), 0);
    qn::ResizeArray(qn::Member(self, var_once_handlers), 0);
    return result;
}

QN_NAMED_VALUE_SCRIPT_FUNCTION(once, anon___gdt_Event_once) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(25);
    Append(self, other, var_once_handlers, arg[0]);
    return qn::Value::CopyOf(arg[0]);
}

// 1 or 0; once_handlers is looked at only when handlers is empty.
QN_NAMED_VALUE_SCRIPT_FUNCTION(has_listeners, anon___gdt_Event_has_listeners) {
    qn::Frame frame(__func__, self);
    frame.Line(30);
    const bool any = qn::ArrayLength(qn::Member(self, var_handlers)) > 0 ||
                     qn::ArrayLength(qn::Member(self, var_once_handlers)) > 0;
    return qn::Value(any ? 1.0 : 0.0);
}

// Calls the first `count` listeners of the list, each with the sixteen arguments. An unbound
// function runs with the event as self.
void Pass(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& list, int32_t count,
          const qn::Value (&a)[PASSED_ARGUMENTS]) {
    for (int32_t i = 0; i < count; ++i) {
        const qn::Value live = qn::Member(self, list);
        if (i >= qn::ArrayLength(live)) return;
        const qn::Value listener = qn::Element(live, i);
        qn::Value ignored;
        qn::CallMethod(listener, self, other, ignored, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9],
                       a[10], a[11], a[12], a[13], a[14], a[15]);
    }
}

QN_NAMED_SCRIPT_FUNCTION(invoke, anon___gdt_Event_invoke) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    // The raise's own arguments, held for the whole raise: a listener may change what it was given.
    qn::Value passed[PASSED_ARGUMENTS];
    for (int32_t i = 0; i < PASSED_ARGUMENTS; ++i) passed[i] = arg.Copy(i);
    frame.Line(36);
    const int32_t n = qn::ArrayLength(qn::Member(self, var_handlers));
    if (n > 0) Pass(self, other, var_handlers, n, passed);
    frame.Line(41);
    const int32_t m = qn::ArrayLength(qn::Member(self, var_once_handlers));
    if (m > 0) {
        Pass(self, other, var_once_handlers, m, passed);
        frame.Line(45);
        qn::ResizeArray(qn::Member(self, var_once_handlers), 0);
    }
    return result;
}

// function __gdt_Event() constructor: two empty lists; the six methods are made on the first
// construction and shared.
QN_CONSTRUCTOR_FUNCTION(__gdt_Event) {
    qn::Frame frame(__func__, self);
    // Linked here, not at file scope: a game without this script file links no entry for it.
    qn::ScriptLink script(__func__);
    qn::Constructor ctor(self, script);
    if (ctor.Statics() != nullptr && !qn::HasMember(ctor.Statics(), var_listen)) {
        frame.Line(4);
        const struct {
            const qn::VariableLink& name;
            CompiledScriptFunction function;
        } methods[] = {
            {var_listen, listen},
            {var_remove_listener, remove_listener},
            {var_clear, clear},
            {var_once, once},
            {var_has_listeners, has_listeners},
            {var_invoke, invoke},
        };
        // Unbound, so self in each is the event it is called through.
        for (const auto& m : methods) ctor.SetStatic(m.name, qn::MethodValue(m.function, nullptr));
    }
    frame.Line(2);
    qn::SetMember(self, var_handlers, qn::NewArray(self, other));
    frame.Line(3);
    qn::SetMember(self, var_once_handlers, qn::NewArray(self, other));
    return result;
}

}  // namespace gdt_event
