// __scr_gdt_window: how debug tools reach their windows and the one window manager, and how a
// window keeps its place between runs.
//
// A window is an instance of the window object; the manager (made on first need, never twice while
// one exists) orders the windows and activates them. A tool that wants its window kept calls
// gdt_window_load_and_save with the window, itself and its state file: the window takes the saved
// rectangle and properties at once, the tool's object name joins the manager's open_windows, and
// at the window's clean-up a saver writes the state back and takes the name off the list.
//
// A state file is an ini file whose section "s", key "s" holds base64 of the JSON object {wx1, wy1,
// wx2, wy2, serialized_properties}; its other sections are kept. The rectangle is the window's
// windowed_bbox, or its window_bbox when it has none; the saver is handed to the window's
// on_cleanup, or listens on its cleanup_event when it has none (the window object raises that with
// its id).
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace gdt_window {

using qn::noone;

QN_BUILTIN(instance_create_depth);
QN_BUILTIN(instance_exists);
QN_BUILTIN(ini_open);
QN_BUILTIN(ini_read_string);
QN_BUILTIN(ini_write_string);
QN_BUILTIN(ini_close);
QN_BUILTIN(object_get_name);
QN_BUILTIN(array_push);
QN_BUILTIN(base64_encode);
QN_BUILTIN(base64_decode);
QN_BUILTIN(json_stringify);
QN_BUILTIN(json_parse);
QN_BUILTIN(variable_struct_exists);
QN_BUILTIN(is_struct);
QN_BUILTIN(typeof);
QN_VARIABLE(id);
QN_VARIABLE(manager);
QN_VARIABLE(_activate_window);
QN_VARIABLE(window_state);
QN_VARIABLE(open_windows);
QN_VARIABLE(object_index);
QN_VARIABLE(filename);
QN_VARIABLE(owner_object_name);
QN_VARIABLE(windowed_bbox);
QN_VARIABLE(window_bbox);
QN_VARIABLE(on_cleanup);
QN_VARIABLE(cleanup_event);
QN_VARIABLE(listen);
QN_VARIABLE(serialized_properties);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(wx1);
QN_VARIABLE(wy1);
QN_VARIABLE(wx2);
QN_VARIABLE(wy2);
QN_GLOBAL(gdt_window_create);
QN_GLOBAL(gdt_window_activate);
QN_GLOBAL(gdt_window_load_and_save);
QN_GLOBAL(_gdt_get_window_manager);
QN_GLOBAL(_gdt_window_serialize);
QN_GLOBAL(_gdt_window_deserialize);
QN_GLOBAL(__gdt_array_contains);
QN_GLOBAL(__gdt_array_remove_all);

const qn::ConstString STATE_SECTION{"s"};
const qn::ConstString STATE_KEY{"s"};
const qn::ConstString NO_TEXT{""};
const qn::ConstString NAME_WINDOWED_BBOX{"windowed_bbox"};
const qn::ConstString NAME_ON_CLEANUP{"on_cleanup"};
const qn::ConstString NAME_SERIALIZED_PROPERTIES{"serialized_properties"};
const qn::ConstString TYPE_STRUCT{"struct"};

// The record's keys and the rectangle's edges they stand for, in the order they are read.
struct StateEdge {
    const qn::VariableLink& key;
    const qn::ConstString& name;
    const qn::VariableLink& edge;
};
const qn::ConstString NAME_WX1{"wx1"}, NAME_WY1{"wy1"}, NAME_WX2{"wx2"}, NAME_WY2{"wy2"};
const StateEdge STATE_EDGES[] = {
    {var_wx1, NAME_WX1, var_x1},
    {var_wy1, NAME_WY1, var_y1},
    {var_wx2, NAME_WX2, var_x2},
    {var_wy2, NAME_WY2, var_y2},
};

template <typename... A>
qn::Value CallGlobal(ZKObjectBase* self, ZKObjectBase* other, const qn::GlobalLink& function, const A&... a) {
    qn::Value r;
    qn::CallMethod(qn::Global(function), self, other, r, a...);
    return r;
}

bool Has(ZKObjectBase* self, ZKObjectBase* other, const RValue& target, const qn::ConstString& name) {
    qn::Value has;
    return qn::Truth(qn::Call(builtin_variable_struct_exists, self, other, has, target, name));
}

bool Exists(ZKObjectBase* self, ZKObjectBase* other, const qn::In& target) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_instance_exists, self, other, exists, target));
}

// The rectangle a window's state is kept for.
qn::Value WindowBox(ZKObjectBase* self, ZKObjectBase* other, const RValue& window) {
    return qn::Member(window, Has(self, other, window, NAME_WINDOWED_BBOX) ? var_windowed_bbox : var_window_bbox);
}

// The manager's list of the object names whose windows are kept.
qn::Value OpenWindows(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value manager = CallGlobal(self, other, global__gdt_get_window_manager);
    return qn::Member(qn::Member(manager, var_window_state), var_open_windows);
}

// record[key] when it is there and of that type, else the fallback.
qn::Value StructGetOfType(ZKObjectBase* self, ZKObjectBase* other, const RValue& record,
                          const qn::VariableLink& key, const qn::ConstString& name, const qn::ConstString& type,
                          qn::Value&& fallback) {
    if (!Has(self, other, record, name)) return std::move(fallback);
    qn::Value value = qn::Member(record, key), kind;
    if (!qn::Equal(qn::Call(builtin_typeof, self, other, kind, value), type)) return std::move(fallback);
    return value;
}

// function _gdt_get_window_manager(): the one manager instance, made when none exists.
QN_VALUE_SCRIPT_FUNCTION(_gdt_get_window_manager) {
    qn::Frame frame(__func__, self);
    qn::ScriptLink script(__func__);
    qn::Statics statics(script);
    if (statics.Object() == nullptr) return qn::Value(qn::noone);
    if (!qn::HasMember(statics.Object(), var_manager)) statics.Set(var_manager, qn::noone);
    frame.Line(3);  // if (!instance_exists(__obj_gdt_window_manager)) ...
    if (!Exists(self, other, asset::__obj_gdt_window_manager)) {
        frame.Line(4);
        qn::Value made;
        qn::Call(builtin_instance_create_depth, self, other, made, 0.0, 0.0, 0.0, asset::__obj_gdt_window_manager);
        statics.Set(var_manager, made);
    } else if (!Exists(self, other, statics.Get(var_manager))) {
        // A manager this function did not make (one placed in a room): it is the manager all the
        // same, rather than noone.
        statics.Set(var_manager, qn::Member(qn::Value(asset::__obj_gdt_window_manager), var_id));
    }
    frame.Line(6);
    return statics.Get(var_manager);
}

// function gdt_window_create(): a new window at the back of the order, not active.
QN_VALUE_SCRIPT_FUNCTION(gdt_window_create) {
    qn::Frame frame(__func__, self);
    frame.Line(2);
    qn::Value window;
    qn::Call(builtin_instance_create_depth, self, other, window, 0.0, 0.0, 0.0, asset::__obj_gdt_window);
    return window;
}

// function gdt_window_activate(window): the window to the front, the only active one.
QN_SCRIPT_FUNCTION(gdt_window_activate) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(10);
    const qn::Value manager = CallGlobal(self, other, global__gdt_get_window_manager);
    qn::Value ignored;
    qn::CallMethod(qn::Member(manager, var__activate_window), self, other, ignored, arg[0]);
    return result;
}

// The window's state text: base64 of the JSON record of its rectangle and properties (the
// properties struct itself, not a copy).
QN_VALUE_SCRIPT_FUNCTION(_gdt_window_serialize) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(40);
    const qn::Value box = WindowBox(self, other, arg[0]);
    const qn::Value record = qn::NewStruct({{var_wx1, qn::Member(box, var_x1)},
                                            {var_wy1, qn::Member(box, var_y1)},
                                            {var_wx2, qn::Member(box, var_x2)},
                                            {var_wy2, qn::Member(box, var_y2)},
                                            {var_serialized_properties, qn::Member(arg[0], var_serialized_properties)}});
    frame.Line(47);
    qn::Value json;
    qn::Call(builtin_json_stringify, self, other, json, record);
    qn::Value text;
    qn::Call(builtin_base64_encode, self, other, text, json);
    return text;
}

// Restores what the text holds; a text that is not base64 of a JSON object leaves the window as it
// was and reports nothing, and an edge the record lacks keeps its value.
QN_SCRIPT_FUNCTION(_gdt_window_deserialize) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value record;
    try {
        qn::TryGuard guard;
        frame.Line(52);
        qn::Value decoded;
        qn::Call(builtin_base64_decode, self, other, decoded, arg[1]);
        qn::Call(builtin_json_parse, self, other, record, decoded);
    } catch (const ScriptException&) {
        return result;
    }
    qn::Value isStruct;
    if (!qn::Truth(qn::Call(builtin_is_struct, self, other, isStruct, record))) return result;
    frame.Line(57);
    const qn::Value box = WindowBox(self, other, arg[0]);
    for (const StateEdge& e : STATE_EDGES)
        if (Has(self, other, record, e.name)) qn::SetMember(box, e.edge, qn::Member(record, e.key));
    frame.Line(62);
    qn::SetMember(arg[0], var_serialized_properties,
                  StructGetOfType(self, other, record, var_serialized_properties, NAME_SERIALIZED_PROPERTIES,
                                  TYPE_STRUCT, qn::NewStruct()));
    return result;
}

// The saver, bound to {filename, owner_object_name}: writes the window's state into its file and
// takes the owner's name off the open windows.
QN_NAMED_SCRIPT_FUNCTION(SaveWindowState, anon_gdt_window_load_and_save_saver) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(30);
    const qn::Value text = CallGlobal(self, other, global__gdt_window_serialize, arg[0]);
    frame.Line(31);
    qn::Value ignored;
    qn::Call(builtin_ini_open, self, other, ignored, qn::Member(self, var_filename));
    qn::Call(builtin_ini_write_string, self, other, ignored, STATE_SECTION, STATE_KEY, text);
    qn::Call(builtin_ini_close, self, other, ignored);
    frame.Line(34);
    CallGlobal(self, other, global___gdt_array_remove_all, OpenWindows(self, other), qn::Member(self, var_owner_object_name));
    return result;
}

// function gdt_window_load_and_save(window, owner, filename)
QN_SCRIPT_FUNCTION(gdt_window_load_and_save) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    const RValue &window = arg[0], &owner = arg[1], &filename = arg[2];
    // ini_open passes over an empty name, so the read and the saver's write would land in whatever
    // ini file is open at the time: another tool's state file.
    if (RValue_Kind(&filename) != VALUE_STRING || qn::Equal(filename, NO_TEXT)) {
        Error_Report("gdt_window_load_and_save :: the window state file name must be a non-empty string");
        return result;
    }
    frame.Line(16);
    qn::Value text, ignored;
    qn::Call(builtin_ini_open, self, other, ignored, filename);
    qn::Call(builtin_ini_read_string, self, other, text, STATE_SECTION, STATE_KEY, NO_TEXT);
    qn::Call(builtin_ini_close, self, other, ignored);
    frame.Line(19);
    if (!qn::Equal(text, NO_TEXT)) CallGlobal(self, other, global__gdt_window_deserialize, window, text);
    frame.Line(21);
    qn::Value name;
    qn::Call(builtin_object_get_name, self, other, name, qn::Member(owner, var_object_index));
    frame.Line(22);
    const qn::Value open = OpenWindows(self, other);
    if (!qn::Truth(CallGlobal(self, other, global___gdt_array_contains, open, name)))
        qn::Call(builtin_array_push, self, other, ignored, open, name);
    frame.Line(25);
    const qn::Value binding = qn::NewStruct({{var_filename, filename}, {var_owner_object_name, name}});
    const qn::Value saver = qn::MethodValue(SaveWindowState, qn::ObjectOf(binding));
    if (Has(self, other, window, NAME_ON_CLEANUP))
        qn::CallMethod(qn::Member(window, var_on_cleanup), self, other, ignored, saver);
    else {
        // The event's listen runs with the event as self.
        const qn::Value event = qn::Member(window, var_cleanup_event);
        ZKObjectBase* eventObject = qn::ObjectOf(event);
        qn::CallMethod(qn::Member(event, var_listen), eventObject != nullptr ? eventObject : self, other, ignored,
                       saver);
    }
    return result;
}

// The script file's top-level code: its functions become globals, in this order.
QN_GLOBAL_SCRIPT_FUNCTION(__scr_gdt_window) {
    qn::Frame frame(__func__, self);
    frame.Line(1);
    qn::DefineGlobalFunction(global_gdt_window_create, qnl_Script_gdt_window_create);
    qn::DefineGlobalFunction(global_gdt_window_activate, qnl_Script_gdt_window_activate);
    qn::DefineGlobalFunction(global_gdt_window_load_and_save, qnl_Script_gdt_window_load_and_save);
    qn::DefineGlobalFunction(global__gdt_get_window_manager, qnl_Script__gdt_get_window_manager);
    qn::DefineGlobalFunction(global__gdt_window_serialize, qnl_Script__gdt_window_serialize);
    qn::DefineGlobalFunction(global__gdt_window_deserialize, qnl_Script__gdt_window_deserialize);
    return result;
}

}  // namespace gdt_window
