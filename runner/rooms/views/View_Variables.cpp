/*
 * Serves the view_* script variables from the fields of the current room's views. Registration
 * ties each array variable to a Getter and Setter made for one ViewField; these pass to View_Get
 * and View_Set, which pick the view by index and leave the conversion to Read and Write. The room
 * is looked up afresh on each access, so no view pointer outlives a call. view_enabled and
 * view_current have handlers of their own that ignore the index. The one piece of state kept here
 * is the current view number, which the drawing code sets and view_current reports.
 */
#include "runner/rooms/views/View_Variables.h"

#include <cmath>

#include "runner/graphics/Display_View.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

// Kept as given, with no range check, and not tied to a room: a room change leaves it as it was.
int32_t g_current = 0;

// Null only when there is no current room; with a room, some view is found whatever the index.
RoomView* ViewAt(int32_t index) {
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    // The unsigned cast lets one comparison check both ends: -1 becomes 4294967295, which fails
    // the test just as 8 does, and both fall back to view 0.
    return &room->views[uint32_t(index) < uint32_t(ROOM_VIEW_COUNT) ? index : 0];
}

// A real is read straight from its field; other kinds go through the runtime's conversion.
double Number(const RValue* value) {
    return RValue_Kind(value) == VALUE_REAL ? value->val : RValue_ToReal(value);
}
// Nearest integer, ties to even (the default rounding mode).
int32_t Rounded(const RValue* value) { return Real_TruncateToInt32(std::nearbyint(Number(value))); }

using qn::builtin::SetReal;

// The number a field holds, as the getter gives it.
double Read(const RoomView& v, ViewField field) {
    // Without a default case, compilers can warn when a new ViewField has no case here; the -1
    // after the switch answers only a value outside the enum.
    switch (field) {
        case ViewField::Visible: return v.visible ? 1 : 0;
        case ViewField::XView: return v.viewX;
        case ViewField::YView: return v.viewY;
        case ViewField::WView: return v.viewWidth;
        case ViewField::HView: return v.viewHeight;
        case ViewField::XPort: return v.portX;
        case ViewField::YPort: return v.portY;
        case ViewField::WPort: return v.portWidth;
        case ViewField::HPort: return v.portHeight;
        case ViewField::Angle: return v.angle;
        case ViewField::HBorder: return v.borderX;
        case ViewField::VBorder: return v.borderY;
        case ViewField::HSpeed: return v.speedX;
        case ViewField::VSpeed: return v.speedY;
        case ViewField::Object: return v.objectFollowed;
        case ViewField::SurfaceId: return v.surfaceId;
        case ViewField::Camera: return v.cameraId;
    }
    return -1;
}

// True for the fields that place a view: its rectangle, its port and its angle. A new field of
// that sort must be added here, since the default quietly answers false.
bool MarksViewChanged(ViewField field) {
    switch (field) {
        case ViewField::XView: case ViewField::YView: case ViewField::WView: case ViewField::HView:
        case ViewField::XPort: case ViewField::YPort: case ViewField::WPort: case ViewField::HPort:
        case ViewField::Angle:
            return true;
        default:
            return false;
    }
}

void Write(RoomView& v, ViewField field, const RValue* value) {
    switch (field) {
        // Rounding comes before the test, so 0.5 goes to 0 (the even neighbour) and hides the
        // view, while 0.6 goes to 1 and shows it. Negative numbers hide it too.
        case ViewField::Visible: v.visible = Rounded(value) >= 1; break;
        // The view rectangle and the angle keep their fraction but are narrowed to float, so a
        // script that writes 0.1 reads back about 0.100000001.
        case ViewField::XView: v.viewX = float(Number(value)); break;
        case ViewField::YView: v.viewY = float(Number(value)); break;
        case ViewField::WView: v.viewWidth = float(Number(value)); break;
        case ViewField::HView: v.viewHeight = float(Number(value)); break;
        // Ports hold whole numbers: 2.5 is stored as 2 and 3.5 as 4.
        case ViewField::XPort: v.portX = Rounded(value); break;
        case ViewField::YPort: v.portY = Rounded(value); break;
        case ViewField::WPort: v.portWidth = Rounded(value); break;
        case ViewField::HPort: v.portHeight = Rounded(value); break;
        case ViewField::Angle: v.angle = float(Number(value)); break;
        case ViewField::HBorder: v.borderX = Rounded(value); break;
        case ViewField::VBorder: v.borderY = Rounded(value); break;
        case ViewField::HSpeed: v.speedX = Rounded(value); break;
        case ViewField::VSpeed: v.speedY = Rounded(value); break;
        case ViewField::Object: v.objectFollowed = Rounded(value); break;
        case ViewField::SurfaceId: v.surfaceId = Rounded(value); break;
        case ViewField::Camera: v.cameraId = Rounded(value); break;
    }
}

// A registered handler receives only instance, index and value, so the field is fixed as a
// template argument, giving each variable a function of its own.
template <ViewField field>
bool Getter(ZKObjectBase* instance, int32_t index, RValue* result) {
    return View_Get(field, instance, index, result);
}
template <ViewField field>
bool Setter(ZKObjectBase* instance, int32_t index, RValue* value) {
    return View_Set(field, instance, index, value);
}

bool GetEnabled(ZKObjectBase*, int32_t, RValue* result) {
    CRoom* room = Room_Current();
    SetReal(result, room == nullptr ? -1 : (room->viewsEnabled ? 1 : 0));
    return true;
}
// Takes the same threshold as view_visible: a value that rounds to 1 or more turns views on.
// Without a room the value isn't even converted.
bool SetEnabled(ZKObjectBase*, int32_t, RValue* value) {
    if (CRoom* room = Room_Current()) room->viewsEnabled = Rounded(value) >= 1;
    return true;
}
// The stored number is hidden behind -1 while there is no room, though View_Current still returns
// it.
bool GetCurrent(ZKObjectBase*, int32_t, RValue* result) {
    SetReal(result, Room_Current() == nullptr ? -1 : g_current);
    return true;
}

}  // namespace

// Returns true even without a room, when the result holds the fallback number, so a caller can't
// tell the two apart by the return value.
bool View_Get(ViewField field, ZKObjectBase*, int32_t index, RValue* result) {
    const RoomView* v = ViewAt(index);
    if (v == nullptr) {
        SetReal(result, field == ViewField::Camera ? 0 : -1);
        return true;
    }
    SetReal(result, Read(*v, field));
    return true;
}

// The change is marked before the view is looked up and without comparing old and new values, so
// writing the same view_xview again, or writing it with no room, still marks it.
bool View_Set(ViewField field, ZKObjectBase*, int32_t index, RValue* value) {
    if (MarksViewChanged(field)) Graphics_MarkViewChanged();
    if (RoomView* v = ViewAt(index)) Write(*v, field, value);
    return true;
}

int32_t View_Current() { return g_current; }
// The number is neither checked nor limited to the room's views; callers must pass a valid one.
void View_SetCurrent(int32_t view) { g_current = view; }

// Also registers the mouse position variables of the view mapping, so a caller needs only this one
// call for both sets.
void View_RegisterBuiltInVariables() {
    ViewMapping_RegisterBuiltInVariables();
    Variable_RegisterBuiltIn("view_enabled", "whether the room draws through its views", GetEnabled, SetEnabled);
    // Has no setter: the number changes only through View_SetCurrent.
    Variable_RegisterBuiltIn("view_current", "the view being drawn now", GetCurrent, nullptr, false);
    // In this and the following entries both template arguments must name the same field. A
    // mismatch would still compile, and the variable would then read one field and write another.
    Variable_RegisterBuiltIn("view_visible", "whether each of the eight views is shown (an array variable)",
                             Getter<ViewField::Visible>, Setter<ViewField::Visible>);
    Variable_RegisterBuiltIn("view_xview", "the x in the room of each view's camera (an array variable)",
                             Getter<ViewField::XView>, Setter<ViewField::XView>);
    Variable_RegisterBuiltIn("view_yview", "the y in the room of each view's camera (an array variable)",
                             Getter<ViewField::YView>, Setter<ViewField::YView>);
    Variable_RegisterBuiltIn("view_wview", "the width in the room of each view's camera (an array variable)",
                             Getter<ViewField::WView>, Setter<ViewField::WView>);
    Variable_RegisterBuiltIn("view_hview", "the height in the room of each view's camera (an array variable)",
                             Getter<ViewField::HView>, Setter<ViewField::HView>);
    Variable_RegisterBuiltIn("view_xport", "the x of each view's port on the window (an array variable)",
                             Getter<ViewField::XPort>, Setter<ViewField::XPort>);
    Variable_RegisterBuiltIn("view_yport", "the y of each view's port on the window (an array variable)",
                             Getter<ViewField::YPort>, Setter<ViewField::YPort>);
    Variable_RegisterBuiltIn("view_wport", "the width of each view's port on the window (an array variable)",
                             Getter<ViewField::WPort>, Setter<ViewField::WPort>);
    Variable_RegisterBuiltIn("view_hport", "the height of each view's port on the window (an array variable)",
                             Getter<ViewField::HPort>, Setter<ViewField::HPort>);
    Variable_RegisterBuiltIn("view_angle", "the angle each view's camera is turned by (an array variable)",
                             Getter<ViewField::Angle>, Setter<ViewField::Angle>);
    // From this entry down, the fields are ones MarksViewChanged answers false for, so writing
    // them stores the value and nothing more.
    Variable_RegisterBuiltIn("view_hborder", "how near its side edges each view's target may come (an array variable)",
                             Getter<ViewField::HBorder>, Setter<ViewField::HBorder>);
    Variable_RegisterBuiltIn("view_vborder", "how near its top and bottom each view's target may come (an array variable)",
                             Getter<ViewField::VBorder>, Setter<ViewField::VBorder>);
    Variable_RegisterBuiltIn("view_hspeed", "how fast each view follows its target across (an array variable)",
                             Getter<ViewField::HSpeed>, Setter<ViewField::HSpeed>);
    Variable_RegisterBuiltIn("view_vspeed", "how fast each view follows its target down (an array variable)",
                             Getter<ViewField::VSpeed>, Setter<ViewField::VSpeed>);
    Variable_RegisterBuiltIn("view_object", "the instance or object each view follows (an array variable)",
                             Getter<ViewField::Object>, Setter<ViewField::Object>);
    Variable_RegisterBuiltIn("view_surface_id", "the surface each view draws onto, -1 for the window (an array variable)",
                             Getter<ViewField::SurfaceId>, Setter<ViewField::SurfaceId>);
    Variable_RegisterBuiltIn("view_camera", "the camera of each view (an array variable)",
                             Getter<ViewField::Camera>, Setter<ViewField::Camera>);
}
