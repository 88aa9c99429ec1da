// __obj_gdt_window's steps: how a window follows the pointer by itself, whatever the other windows
// do (the manager only reads `hovered` and `dragging_something` to pick the active one).
//
// While the left button is up, every step looks for the handle under the pointer: an edge or a
// corner within 5 units (resize), or the frame around the content (move). A press starts a drag
// only when an earlier step left a handle there; the drag then runs every step the button stays
// held. A resize keeps the window 50 wide and high at least and inside the GUI; the end step
// scrolls the content of the active, hovered window 40 units a wheel notch (never above 0) and
// pulls the whole window back inside the GUI.
//
// Handles, stored in `dragged_thing` as 64-bit integers, clockwise from the top-left corner:
// 0 top-left, 1 top, 2 top-right, 3 right, 4 bottom-right, 5 bottom, 6 bottom-left, 7 left,
// 8 move, -1 none.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gdt_window_steps {

QN_BUILTIN(mouse_check_button);
QN_BUILTIN(mouse_check_button_pressed);
QN_BUILTIN(mouse_check_button_released);
QN_BUILTIN(mouse_wheel_up);
QN_BUILTIN(mouse_wheel_down);
QN_BUILTIN(device_mouse_x_to_gui);
QN_BUILTIN(device_mouse_y_to_gui);
QN_BUILTIN(display_get_gui_width);
QN_BUILTIN(display_get_gui_height);
QN_BUILTIN(point_in_rectangle);
QN_BUILTIN(median);
QN_BUILTIN(abs);
QN_BUILTIN(min);
QN_BUILTIN(max);
QN_VARIABLE(id);
QN_VARIABLE(invoke);
QN_VARIABLE(window_bbox);
QN_VARIABLE(content_bbox);
QN_VARIABLE(dragging_something);
QN_VARIABLE(dragged_thing);
QN_VARIABLE(mx_offset);
QN_VARIABLE(my_offset);
QN_VARIABLE(hovered);
QN_VARIABLE(active);
QN_VARIABLE(content_offset_x);
QN_VARIABLE(content_offset_y);
QN_VARIABLE(content_resize_event);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(get_width);
QN_VARIABLE(get_height);
QN_VARIABLE(contains_point);
QN_VARIABLE(align_top_left);
QN_VARIABLE(align_left);
QN_VARIABLE(align_right);
QN_VARIABLE(align_top);
QN_VARIABLE(align_bottom);

constexpr double HIT_MARGIN = 5;
constexpr double MIN_SIZE = 50;
constexpr double WHEEL_STEP = 40;
constexpr double KEEP_LIMIT_ABOVE = 50;  // the GUI size from which a window is narrowed to fit
constexpr double KEEP_AT_LEAST = 10;     // the lowest x2 (y2) the narrowing leaves

enum Handle : int64_t {
    NO_HANDLE = -1,
    TOP_LEFT = 0,
    TOP = 1,
    TOP_RIGHT = 2,
    RIGHT = 3,
    BOTTOM_RIGHT = 4,
    BOTTOM = 5,
    BOTTOM_LEFT = 6,
    LEFT = 7,
    MOVE = 8,
};

// Which edges a resize handle moves.
struct HandleEdges {
    bool left, right, top, bottom;
};
constexpr HandleEdges HANDLE_EDGES[8] = {
    {true, false, true, false},  {false, false, true, false}, {false, true, true, false},  {false, true, false, false},
    {false, true, false, true},  {false, false, false, true}, {true, false, false, true},  {true, false, false, false},
};

bool LeftButton(ZKObjectBase* self, ZKObjectBase* other, const qn::BuiltinLink& test) {
    return qn::Truth(gdt::Result(test, self, other, qn::mb_left));
}

void SetHandle(ZKObjectBase* self, Handle handle) { qn::SetMember(self, var_dragged_thing, int64_t(handle)); }

// |a - b| < margin, as script compares.
bool Near(ZKObjectBase* self, ZKObjectBase* other, const RValue& a, const RValue& b) {
    return qn::Less(gdt::Result(builtin_abs, self, other, qn::Sub(a, b)), HIT_MARGIN);
}
// low - margin <= v <= high + margin.
bool Along(const RValue& v, const RValue& low, const RValue& high) {
    return qn::GreaterEqual(v, qn::Sub(low, HIT_MARGIN)) && qn::LessEqual(v, qn::Add(high, HIT_MARGIN));
}

void HitTest(ZKObjectBase* self, ZKObjectBase* other, const RValue& px, const RValue& py) {
    const qn::Value box = qn::Member(self, var_window_bbox);
    const qn::Value x1 = qn::Member(box, var_x1), y1 = qn::Member(box, var_y1);
    const qn::Value x2 = qn::Member(box, var_x2), y2 = qn::Member(box, var_y2);
    const bool top = Along(px, x1, x2) && Near(self, other, py, y1);
    const bool bottom = Along(px, x1, x2) && Near(self, other, py, y2);
    const bool left = Along(py, y1, y2) && Near(self, other, px, x1);
    const bool right = Along(py, y1, y2) && Near(self, other, px, x2);
    SetHandle(self, NO_HANDLE);
    // The offsets from the grabbed edges; an axis the handle does not move keeps its offset.
    auto grab = [&](Handle handle, const qn::Value* fromX, const qn::Value* fromY) {
        SetHandle(self, handle);
        if (fromX != nullptr) qn::SetMember(self, var_mx_offset, qn::Sub(px, *fromX));
        if (fromY != nullptr) qn::SetMember(self, var_my_offset, qn::Sub(py, *fromY));
    };
    if (top && left) return grab(TOP_LEFT, &x1, &y1);
    if (top && right) return grab(TOP_RIGHT, &x2, &y1);
    if (bottom && right) return grab(BOTTOM_RIGHT, &x2, &y2);
    if (bottom && left) return grab(BOTTOM_LEFT, &x1, &y2);
    if (top) return grab(TOP, nullptr, &y1);
    if (right) return grab(RIGHT, &x2, nullptr);
    if (bottom) return grab(BOTTOM, nullptr, &y2);
    if (left) return grab(LEFT, &x1, nullptr);
    const bool inWindow = qn::Truth(gdt::CallOn(box, var_contains_point, other, px, py));
    const bool inContent = qn::Truth(gdt::CallOn(qn::Member(self, var_content_bbox), var_contains_point, other, px, py));
    if (inWindow && !inContent) grab(MOVE, &x1, &y1);
}

void Drag(ZKObjectBase* self, ZKObjectBase* other, const RValue& px, const RValue& py) {
    const qn::Value box = qn::Member(self, var_window_bbox);
    const qn::Value handle = qn::Member(self, var_dragged_thing);
    const qn::Value x = qn::Sub(px, qn::Member(self, var_mx_offset));
    const qn::Value y = qn::Sub(py, qn::Member(self, var_my_offset));
    if (qn::Equal(handle, int64_t(MOVE))) {
        gdt::CallOn(box, var_align_top_left, other, x, y);
        return;
    }
    HandleEdges edges{false, false, false, false};
    for (int64_t h = TOP_LEFT; h <= LEFT; ++h)
        if (qn::Equal(handle, h)) edges = HANDLE_EDGES[h];
    if (edges.left)
        qn::SetMember(box, var_x1, gdt::Result(builtin_median, self, other, 0.0, x, qn::Sub(qn::Member(box, var_x2), MIN_SIZE)));
    if (edges.right)
        qn::SetMember(box, var_x2, gdt::Result(builtin_median, self, other, qn::Add(qn::Member(box, var_x1), MIN_SIZE), x,
                                        gdt::Result(builtin_display_get_gui_width, self, other)));
    if (edges.top)
        qn::SetMember(box, var_y1, gdt::Result(builtin_median, self, other, 0.0, y, qn::Sub(qn::Member(box, var_y2), MIN_SIZE)));
    if (edges.bottom)
        qn::SetMember(box, var_y2, gdt::Result(builtin_median, self, other, qn::Add(qn::Member(box, var_y1), MIN_SIZE), y,
                                        gdt::Result(builtin_display_get_gui_height, self, other)));
    if (edges.left || edges.right || edges.top || edges.bottom)
        gdt::CallOn(qn::Member(self, var_content_resize_event), var_invoke, other, qn::Member(self, var_id));
}

// Narrows the window to the GUI when the GUI is big enough for the rule, then shifts it inside.
void KeepInside(ZKObjectBase* self, ZKObjectBase* other) {
    const qn::Value box = qn::Member(self, var_window_bbox);
    const qn::Value w = gdt::CallOn(box, var_get_width, other), h = gdt::CallOn(box, var_get_height, other);
    if (qn::Less(qn::Member(box, var_x1), 0.0)) gdt::CallOn(box, var_align_left, other, 0.0);
    qn::Value guiWidth = gdt::Result(builtin_display_get_gui_width, self, other);
    if (qn::Greater(guiWidth, KEEP_LIMIT_ABOVE)) {
        const qn::Value x1 = qn::Member(box, var_x1);
        const qn::Value narrowed = gdt::Result(builtin_min, self, other, qn::Add(x1, w), qn::Add(x1, guiWidth));
        qn::SetMember(box, var_x2, gdt::Result(builtin_max, self, other, KEEP_AT_LEAST, narrowed));
    }
    guiWidth = gdt::Result(builtin_display_get_gui_width, self, other);
    if (qn::Greater(qn::Member(box, var_x2), guiWidth)) gdt::CallOn(box, var_align_right, other, guiWidth);
    if (qn::Less(qn::Member(box, var_y1), 0.0)) gdt::CallOn(box, var_align_top, other, 0.0);
    qn::Value guiHeight = gdt::Result(builtin_display_get_gui_height, self, other);
    if (qn::Greater(guiHeight, KEEP_LIMIT_ABOVE)) {
        const qn::Value y1 = qn::Member(box, var_y1);
        const qn::Value narrowed = gdt::Result(builtin_min, self, other, qn::Add(y1, h), qn::Add(y1, guiHeight));
        qn::SetMember(box, var_y2, gdt::Result(builtin_max, self, other, KEEP_AT_LEAST, narrowed));
    }
    guiHeight = gdt::Result(builtin_display_get_gui_height, self, other);
    if (qn::Greater(qn::Member(box, var_y2), guiHeight)) gdt::CallOn(box, var_align_bottom, other, guiHeight);
}

// A drag ends at the latest in the first begin step with the button up.
QN_EVENT_FUNCTION(__obj_gdt_window_Step_1) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (LeftButton(self, other, builtin_mouse_check_button)) return;
    qn::SetMember(self, var_dragging_something, qn::Value::Bool(false));
    SetHandle(self, NO_HANDLE);
}

QN_EVENT_FUNCTION(__obj_gdt_window_Step_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    if (LeftButton(self, other, builtin_mouse_check_button_pressed)) {
        const bool onHandle = qn::NotEqual(qn::Member(self, var_dragged_thing), int64_t(NO_HANDLE));
        qn::SetMember(self, var_dragging_something, qn::Value::Bool(onHandle));
        return;
    }
    frame.Line(6);
    if (LeftButton(self, other, builtin_mouse_check_button_released)) {
        qn::SetMember(self, var_dragging_something, qn::Value::Bool(false));
        return;
    }
    frame.Line(10);
    // The pointer in GUI coordinates, as the window's rectangle is: the room's mouse_x and mouse_y
    // agree with them only while view 0 shows the room from its origin at the GUI's scale, which
    // the town's following camera never does.
    const qn::Value px = gdt::Result(builtin_device_mouse_x_to_gui, self, other, 0.0);
    const qn::Value py = gdt::Result(builtin_device_mouse_y_to_gui, self, other, 0.0);
    if (qn::Truth(qn::Member(self, var_dragging_something)))
        Drag(self, other, px, py);
    else
        HitTest(self, other, px, py);
}

QN_EVENT_FUNCTION(__obj_gdt_window_Step_2) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);  // if (hovered && active) ...
    // hovered is still the last end step's.
    if (qn::Truth(qn::Member(self, var_hovered)) && qn::Truth(qn::Member(self, var_active))) {
        if (qn::Truth(gdt::Result(builtin_mouse_wheel_down, self, other)))
            qn::SetMember(self, var_content_offset_y, qn::Sub(qn::Member(self, var_content_offset_y), WHEEL_STEP));
        if (qn::Truth(gdt::Result(builtin_mouse_wheel_up, self, other)))
            qn::SetMember(self, var_content_offset_y, qn::Add(qn::Member(self, var_content_offset_y), WHEEL_STEP));
    }
    frame.Line(8);
    qn::SetMember(self, var_content_offset_x, gdt::Result(builtin_min, self, other, 0.0, qn::Member(self, var_content_offset_x)));
    qn::SetMember(self, var_content_offset_y, gdt::Result(builtin_min, self, other, 0.0, qn::Member(self, var_content_offset_y)));
    frame.Line(10);
    const qn::Value gx = gdt::Result(builtin_device_mouse_x_to_gui, self, other, 0.0);
    const qn::Value gy = gdt::Result(builtin_device_mouse_y_to_gui, self, other, 0.0);
    const qn::Value box = qn::Member(self, var_window_bbox);
    qn::SetMember(self, var_hovered,
                  gdt::Result(builtin_point_in_rectangle, self, other, gx, gy, qn::Member(box, var_x1), qn::Member(box, var_y1),
                       qn::Member(box, var_x2), qn::Member(box, var_y2)));
    frame.Line(12);
    KeepInside(self, other);
}

}  // namespace obj_gdt_window_steps
