// __obj_gdt_window_manager: the one instance that keeps the debug windows in stacking order
// (window_list: index 0 the front, the active window after a click), makes the frontmost window
// under a left click the active one, and shows every window's content at draw-GUI end from back to
// front: the active window opaque, the hovered one at half and the others at a quarter.
//
// One step after it is made it creates again the objects named in "debug/window_states.json"
// (their windows register themselves and keep the order they open in); its clean-up writes that
// file back whole, so members it does not know survive. A file that is a JSON object without an
// `open_windows` array gets an empty one; a file that is not a JSON object restores nothing and is
// said so on the debug console.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gdt_window_manager {

using qn::noone;

QN_BUILTIN(ds_list_create);
QN_BUILTIN(ds_list_destroy);
QN_BUILTIN(ds_list_find_index);
QN_BUILTIN(ds_list_find_value);
QN_BUILTIN(ds_list_add);
QN_BUILTIN(ds_list_delete);
QN_BUILTIN(ds_list_insert);
QN_BUILTIN(ds_list_clear);
QN_BUILTIN(ds_list_copy);
QN_BUILTIN(ds_list_sort);
QN_BUILTIN(ds_list_size);
QN_BUILTIN(ds_exists);
QN_BUILTIN(instance_create_depth);
QN_BUILTIN(mouse_check_button_pressed);
QN_BUILTIN(surface_exists);
QN_BUILTIN(draw_surface_ext);
QN_BUILTIN(asset_get_index);
QN_BUILTIN(object_exists);
QN_BUILTIN(is_struct);
QN_BUILTIN(is_array);
QN_BUILTIN(variable_struct_exists);
QN_BUILTIN(json_stringify);
QN_BUILTIN(buffer_create);
QN_BUILTIN(buffer_write);
QN_BUILTIN(buffer_save);
QN_BUILTIN(buffer_delete);
QN_BUILTIN(show_debug_message);
QN_VARIABLE(window_state_filename);
QN_VARIABLE(window_state);
QN_VARIABLE(open_windows);
QN_VARIABLE(window_list);
QN_VARIABLE(windows_by_id_list);
QN_VARIABLE(_add_window);
QN_VARIABLE(_remove_window);
QN_VARIABLE(_window_list_changed);
QN_VARIABLE(_activate_window);
QN_VARIABLE(set_active);
QN_VARIABLE(hovered);
QN_VARIABLE(dragging_something);
QN_VARIABLE(active);
QN_VARIABLE(content_surface);
QN_VARIABLE(window_bbox);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_BUILTIN_VARIABLE(alarm);
QN_GLOBAL(__gdt_file_read_json);

const qn::ConstString STATE_FILE{"debug/window_states.json"};
const qn::ConstString NAME_OPEN_WINDOWS{"open_windows"};
const qn::ConstString NOT_RESTORED{"debug/window_states.json is not a JSON object: no windows restored from it"};
constexpr double NO_LIST = -1;
constexpr double BUFFER_GROW = 1;
constexpr double BUFFER_TEXT = 13;
constexpr double STATE_BUFFER_SIZE = 1024;
constexpr double ALPHA_OTHER = 0.25, ALPHA_HOVERED = 0.5, ALPHA_ACTIVE = 1;

bool ListExists(ZKObjectBase* self, ZKObjectBase* other, const RValue& list) {
    return qn::Truth(gdt::Result(builtin_ds_exists, self, other, list, gdt::DS_TYPE_LIST));
}

// target.method(argument), for a method bound to the target.
void CallMethodOf(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& method, const qn::In& argument) {
    qn::Value ignored;
    qn::CallMethod(method, self, other, ignored, argument);
}

// _window_list_changed(): the ids again, sorted ascending.
QN_NAMED_VALUE_SCRIPT_FUNCTION(_window_list_changed, _window_list_changed_qnl_Object___obj_gdt_window_manager_Create_0) {
    qn::Frame frame(__func__, self);
    frame.Line(30);
    const qn::Value byId = qn::Member(self, var_windows_by_id_list);
    if (!ListExists(self, other, byId)) return qn::Value::Bool(false);
    frame.Line(31);
    qn::Value ignored;
    qn::Call(builtin_ds_list_clear, self, other, ignored, byId);
    qn::Call(builtin_ds_list_copy, self, other, ignored, byId, qn::Member(self, var_window_list));
    qn::Call(builtin_ds_list_sort, self, other, ignored, byId, qn::Value::Bool(true));
    return qn::Value::Bool(true);
}

void ListChanged(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value ignored;
    qn::CallMethod(qn::Member(self, var__window_list_changed), self, other, ignored);
}

// _add_window(id): at the back; false when it is listed already.
QN_NAMED_VALUE_SCRIPT_FUNCTION(_add_window, _add_window_qnl_Object___obj_gdt_window_manager_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(10);
    const qn::Value list = qn::Member(self, var_window_list);
    if (!ListExists(self, other, list)) return qn::Value::Bool(false);
    frame.Line(11);
    if (!qn::Less(gdt::Result(builtin_ds_list_find_index, self, other, list, arg[0]), 0.0))
        return qn::Value::Bool(false);
    qn::Value ignored;
    qn::Call(builtin_ds_list_add, self, other, ignored, list, arg[0]);
    ListChanged(self, other);
    return qn::Value::Bool(true);
}

// _remove_window(id): false when it is not listed.
QN_NAMED_VALUE_SCRIPT_FUNCTION(_remove_window, _remove_window_qnl_Object___obj_gdt_window_manager_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(20);
    const qn::Value list = qn::Member(self, var_window_list);
    if (!ListExists(self, other, list)) return qn::Value::Bool(false);
    frame.Line(21);
    const qn::Value at = gdt::Result(builtin_ds_list_find_index, self, other, list, arg[0]);
    if (qn::Less(at, 0.0)) return qn::Value::Bool(false);
    qn::Value ignored;
    qn::Call(builtin_ds_list_delete, self, other, ignored, list, at);
    ListChanged(self, other);
    return qn::Value::Bool(true);
}

// _activate_window(id): that window to the front and active, every other listed one inactive;
// noone only makes them all inactive.
QN_NAMED_SCRIPT_FUNCTION(_activate_window, _activate_window_qnl_Object___obj_gdt_window_manager_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(40);
    const qn::Value list = qn::Member(self, var_window_list);
    qn::Value ignored;
    if (qn::InstanceExists(self, other, arg[0])) {
        frame.Line(41);
        const qn::Value at = gdt::Result(builtin_ds_list_find_index, self, other, list, arg[0]);
        if (qn::GreaterEqual(at, 0.0)) {
            qn::Call(builtin_ds_list_delete, self, other, ignored, list, at);
            qn::Call(builtin_ds_list_insert, self, other, ignored, list, 0.0, arg[0]);
            ListChanged(self, other);
        }
        frame.Line(46);
        CallMethodOf(self, other, qn::Member(arg[0], var_set_active), qn::Value::Bool(true));
    }
    frame.Line(48);
    for (int32_t i = 0; qn::Less(double(i), gdt::Result(builtin_ds_list_size, self, other, list)); ++i) {
        const qn::Value window = gdt::Result(builtin_ds_list_find_value, self, other, list, double(i));
        if (qn::NotEqual(window, arg[0])) CallMethodOf(self, other, qn::Member(window, var_set_active), qn::Value::Bool(false));
    }
    return result;
}

QN_EVENT_FUNCTION(__obj_gdt_window_manager_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    qn::SetMember(self, var_window_state_filename, STATE_FILE);
    qn::SetMember(self, var_window_state, qn::NewStruct({{var_open_windows, qn::NewArray(self, other)}}));
    qn::SetMember(self, var_window_list, gdt::Result(builtin_ds_list_create, self, other));
    qn::SetMember(self, var_windows_by_id_list, gdt::Result(builtin_ds_list_create, self, other));
    frame.Line(8);
    qn::SetMember(self, var__add_window,
                  qn::MethodValue(_add_window, self));
    qn::SetMember(self, var__remove_window,
                  qn::MethodValue(_remove_window, self));
    qn::SetMember(self, var__window_list_changed,
                  qn::MethodValue(_window_list_changed, self));
    qn::SetMember(self, var__activate_window,
                  qn::MethodValue(_activate_window, self));
    frame.Line(50);  // alarm[0] = 1;
    qn::SetBuiltIn(self, bvar_alarm, 1.0, 0);
}

// A left press activates the frontmost window under the pointer or being dragged, or none. The
// press stays for the windows' own steps and everyone else.
QN_EVENT_FUNCTION(__obj_gdt_window_manager_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (!qn::Truth(gdt::Result(builtin_mouse_check_button_pressed, self, other, qn::mb_left))) return;
    frame.Line(3);
    const qn::Value list = qn::Member(self, var_window_list);
    qn::Value chosen(qn::noone);
    const qn::Value n = gdt::Result(builtin_ds_list_size, self, other, list);
    for (int32_t i = 0; qn::Less(double(i), n); ++i) {
        const qn::Value window = gdt::Result(builtin_ds_list_find_value, self, other, list, double(i));
        if (!qn::InstanceExists(self, other, window)) continue;
        if (qn::Truth(qn::Member(window, var_hovered)) || qn::Truth(qn::Member(window, var_dragging_something))) {
            chosen = window.Copy();
            break;
        }
    }
    frame.Line(12);
    CallMethodOf(self, other, qn::Member(self, var__activate_window), chosen);
}

// Back to front, so the front window lands on top.
QN_EVENT_FUNCTION(__obj_gdt_window_manager_Draw_75) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value list = qn::Member(self, var_window_list);
    const int32_t n = int32_t(RValue_ToReal(gdt::Result(builtin_ds_list_size, self, other, list).Ptr()));
    qn::Value hoveredWindow(qn::noone);
    for (int32_t i = 0; i < n; ++i) {
        const qn::Value window = gdt::Result(builtin_ds_list_find_value, self, other, list, double(i));
        if (qn::InstanceExists(self, other, window) && qn::Truth(qn::Member(window, var_hovered))) {
            hoveredWindow = window.Copy();
            break;
        }
    }
    frame.Line(10);
    for (int32_t i = n - 1; i >= 0; --i) {
        const qn::Value window = gdt::Result(builtin_ds_list_find_value, self, other, list, double(i));
        const qn::Value surface = qn::Member(window, var_content_surface);
        if (!qn::Truth(gdt::Result(builtin_surface_exists, self, other, surface))) continue;
        double alpha = ALPHA_OTHER;
        if (qn::Equal(window, hoveredWindow)) alpha = ALPHA_HOVERED;
        if (qn::Truth(qn::Member(window, var_active))) alpha = ALPHA_ACTIVE;
        frame.Line(16);
        const qn::Value box = qn::Member(window, var_window_bbox);
        qn::Value ignored;
        qn::Call(builtin_draw_surface_ext, self, other, ignored, surface, qn::Member(box, var_x1),
                 qn::Member(box, var_y1), 1.0, 1.0, 0.0, qn::c_white, alpha);
    }
}

// The state file's content as the window state: a JSON object, given an empty open_windows when
// it has no array there; undefined for anything else.
qn::Value LoadedState(ZKObjectBase* self, ZKObjectBase* other, const RValue& filename) {
    qn::Value state;
    qn::CallMethod(qn::Global(global___gdt_file_read_json), self, other, state, filename);
    if (state.Kind() == VALUE_UNDEFINED) return state;
    if (!qn::Truth(gdt::Result(builtin_is_struct, self, other, state))) {
        qn::Value ignored;
        qn::Call(builtin_show_debug_message, self, other, ignored, NOT_RESTORED);
        return qn::Value();
    }
    if (!qn::Truth(gdt::Result(builtin_variable_struct_exists, self, other, state, NAME_OPEN_WINDOWS)) ||
        !qn::Truth(gdt::Result(builtin_is_array, self, other, qn::Member(state, var_open_windows))))
        qn::SetMember(state, var_open_windows, qn::NewArray(self, other));
    return state;
}

// The objects whose windows were open, each made again unless one exists already.
QN_EVENT_FUNCTION(__obj_gdt_window_manager_Alarm_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    qn::Value state = LoadedState(self, other, qn::Member(self, var_window_state_filename));
    if (state.Kind() == VALUE_UNDEFINED) return;
    frame.Line(4);
    qn::SetMember(self, var_window_state, state);
    const qn::Value names = qn::Member(state, var_open_windows);
    const int32_t n = qn::ArrayLength(names);
    for (int32_t i = 0; i < n; ++i) {
        frame.Line(7);
        const qn::Value object = gdt::Result(builtin_asset_get_index, self, other, qn::Element(names, i));
        if (!qn::Truth(gdt::Result(builtin_object_exists, self, other, object)) || qn::InstanceExists(self, other, object))
            continue;
        frame.Line(9);
        qn::Value ignored;
        qn::Call(builtin_instance_create_depth, self, other, ignored, 0.0, 0.0, 0.0, object);
    }
}

void DestroyList(ZKObjectBase* self, ZKObjectBase* other, const qn::VariableLink& variable) {
    const qn::Value list = qn::Member(self, variable);
    if (!ListExists(self, other, list)) return;
    qn::Value ignored;
    qn::Call(builtin_ds_list_destroy, self, other, ignored, list);
    qn::SetMember(self, variable, NO_LIST);
}

// Saves the state: exactly the JSON text, nothing before or after it.
QN_EVENT_FUNCTION(__obj_gdt_window_manager_CleanUp_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    DestroyList(self, other, var_window_list);
    DestroyList(self, other, var_windows_by_id_list);
    frame.Line(10);
    const qn::Value text = gdt::Result(builtin_json_stringify, self, other, qn::Member(self, var_window_state));
    const qn::Value buffer = gdt::Result(builtin_buffer_create, self, other, STATE_BUFFER_SIZE, BUFFER_GROW, 1.0);
    qn::Value ignored;
    qn::Call(builtin_buffer_write, self, other, ignored, buffer, BUFFER_TEXT, text);
    qn::Call(builtin_buffer_save, self, other, ignored, buffer, qn::Member(self, var_window_state_filename));
    qn::Call(builtin_buffer_delete, self, other, ignored, buffer);
}

}  // namespace obj_gdt_window_manager
