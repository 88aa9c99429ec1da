// __obj_gdt_window: one debug window, a panel in GUI coordinates whose content its owner's drawer
// renders into a surface of the window's own every frame. The window registers itself with the
// one manager (at the back of the order, inactive), which shows the surface at draw-GUI end; how
// the window follows the pointer is __obj_gdt_window_steps.cpp.
//
// The owner gives the rectangle and the drawer through initialize. A content rectangle with no
// area (a window nobody initialised yet) has no surface: the draw event frees the one it had
// instead of asking the graphics layer for an empty one, so the manager shows nothing for it.
#include "debug_tools/Gdt_Library.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_gdt_window {

using gdt::NO_SURFACE;

QN_BUILTIN(surface_exists);
QN_BUILTIN(surface_create);
QN_BUILTIN(surface_get_width);
QN_BUILTIN(surface_get_height);
QN_BUILTIN(surface_resize);
QN_BUILTIN(surface_set_target);
QN_BUILTIN(surface_reset_target);
QN_BUILTIN(surface_free);
QN_BUILTIN(draw_clear_alpha);
QN_BUILTIN(draw_get_alpha);
QN_BUILTIN(draw_set_alpha);
QN_BUILTIN(draw_rectangle_color);
QN_BUILTIN(draw_surface_ext);
QN_VARIABLE(id);
QN_VARIABLE(invoke);
QN_VARIABLE(bg_color);
QN_VARIABLE(inactive_border_color);
QN_VARIABLE(active_border_color);
QN_VARIABLE(window_bbox);
QN_VARIABLE(content_bbox);
QN_VARIABLE(dragging_something);
QN_VARIABLE(dragged_thing);
QN_VARIABLE(mx_offset);
QN_VARIABLE(my_offset);
QN_VARIABLE(content_surface);
QN_VARIABLE(active);
QN_VARIABLE(hovered);
QN_VARIABLE(content_offset_x);
QN_VARIABLE(content_offset_y);
QN_VARIABLE(content_drawer);
QN_VARIABLE(initialize);
QN_VARIABLE(serialized_properties);
QN_VARIABLE(active_changed_event);
QN_VARIABLE(closed_event);
QN_VARIABLE(cleanup_event);
QN_VARIABLE(content_resize_event);
QN_VARIABLE(set_active);
QN_VARIABLE(_draw);
QN_VARIABLE(x1);
QN_VARIABLE(y1);
QN_VARIABLE(x2);
QN_VARIABLE(y2);
QN_VARIABLE(copy_from);
QN_VARIABLE(get_width);
QN_VARIABLE(get_height);
QN_VARIABLE(_add_window);
QN_VARIABLE(_remove_window);
// Looked up as globals at the time of use, the two constructors by NewRect and NewEvent, the last
// by Manager.
QN_GLOBAL(__gdt_Rect);
QN_GLOBAL(__gdt_Event);
QN_GLOBAL(_gdt_get_window_manager);

// Red, green and blue are equal in both greys (17 and 221 per channel), so the channel order of a
// colour number makes no difference.
constexpr double NEAR_BLACK = 1118481;  // 0x111111
constexpr double LIGHT_GREY = 14540253;  // 0xDDDDDD
constexpr int64_t NO_HANDLE = -1;

// Makes a new rectangle with all four corners at zero per call, so the window's and the content's
// boxes are separate objects and moving one leaves the other alone.
qn::Value NewRect(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value rect;
    qn::New(qn::Global(global___gdt_Rect), self, other, rect, 0.0, 0.0, 0.0, 0.0);
    return rect;
}

qn::Value NewEvent(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value event;
    qn::New(qn::Global(global___gdt_Event), self, other, event);
    return event;
}

// A stored handle does not prove that its surface is still there, as the graphics layer can drop
// surfaces between frames. The draw and clean-up events therefore ask here before they free or
// resize one.
bool SurfaceExists(ZKObjectBase* self, ZKObjectBase* other, const RValue& surface) {
    qn::Value exists;
    return qn::Truth(qn::Call(builtin_surface_exists, self, other, exists, surface));
}

qn::Value Manager(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Value manager;
    qn::CallMethod(qn::Global(global__gdt_get_window_manager), self, other, manager);
    return manager;
}

// initialize(x1, y1, x2, y2, content_drawer): the window's rectangle, the content's a copy of it.
QN_NAMED_SCRIPT_FUNCTION(initialize, initialize_qnl_Object___obj_gdt_window_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(28);
    // The corners are written into the rectangle made by the create event instead of replacing it,
    // so code that already holds that rectangle sees the new values.
    const qn::Value box = qn::Member(self, var_window_bbox);
    qn::SetMember(box, var_x1, arg[0]);
    qn::SetMember(box, var_y1, arg[1]);
    qn::SetMember(box, var_x2, arg[2]);
    qn::SetMember(box, var_y2, arg[3]);
    frame.Line(32);
    // Has to follow the four writes above: copied earlier, the content would get the corners from
    // before this call, all zero on a new window.
    gdt::CallOn(qn::Member(self, var_content_bbox), var_copy_from, other, box);
    frame.Line(33);  // self.content_drawer = content_drawer;
    qn::SetMember(self, var_content_drawer, arg[4]);
    return result;
}

// set_active(value): raises active_changed_event(id, active) only on a change.
QN_NAMED_SCRIPT_FUNCTION(set_active, set_active_qnl_Object___obj_gdt_window_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(42);
    // The old value is read before the write, since afterwards there would be nothing left to
    // compare with. On an inactive window set_active(true) stores true and raises the event with
    // (id, true); a second set_active(true) finds them equal and raises nothing.
    const qn::Value was = qn::Member(self, var_active);
    qn::SetMember(self, var_active, arg[0]);
    frame.Line(44);
    // Raised after the new value is stored, so a handler that reads the window's active field
    // agrees with the argument it was given.
    if (qn::NotEqual(was, arg[0]))
        gdt::CallOn(qn::Member(self, var_active_changed_event), var_invoke, other, qn::Member(self, var_id),
               qn::Member(self, var_active));
    return result;
}

// _draw(alpha): the frame at that alpha, then the content fully opaque at the content's corner.
QN_NAMED_SCRIPT_FUNCTION(_draw, _draw_qnl_Object___obj_gdt_window_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    frame.Line(50);
    const qn::Value fill = qn::Member(self, var_bg_color);
    const qn::Value outline =
        qn::Member(self, qn::Truth(qn::Member(self, var_active)) ? var_active_border_color : var_inactive_border_color);
    // The caller's alpha is kept because the rectangle calls take no alpha of their own and go by
    // the global draw state.
    qn::Value savedAlpha, ignored;
    qn::Call(builtin_draw_get_alpha, self, other, savedAlpha);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, arg[0]);
    frame.Line(54);
    const qn::Value box = qn::Member(self, var_window_bbox);
    const qn::Value x1 = qn::Member(box, var_x1), y1 = qn::Member(box, var_y1);
    const qn::Value x2 = qn::Member(box, var_x2), y2 = qn::Member(box, var_y2);
    // The same colour at all four corners gives a flat fill. The last argument picks filled
    // (false) or outline (true), and the outline comes second so that the fill does not cover it.
    qn::Call(builtin_draw_rectangle_color, self, other, ignored, x1, y1, x2, y2, fill, fill, fill, fill,
             qn::Value::Bool(false));
    qn::Call(builtin_draw_rectangle_color, self, other, ignored, x1, y1, x2, y2, outline, outline, outline, outline,
             qn::Value::Bool(true));
    frame.Line(56);
    qn::Call(builtin_draw_set_alpha, self, other, ignored, savedAlpha);
    frame.Line(57);
    const qn::Value content = qn::Member(self, var_content_bbox);
    // Scale 1, rotation 0 and a white blend show the surface pixel for pixel in its own colours.
    // Its alpha is passed here, so arg[0] fades the frame and not the content.
    qn::Call(builtin_draw_surface_ext, self, other, ignored, qn::Member(self, var_content_surface),
             qn::Member(content, var_x1), qn::Member(content, var_y1), 1.0, 1.0, 0.0, qn::c_white, 1.0);
    return result;
}

QN_EVENT_FUNCTION(__obj_gdt_window_Create_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    qn::SetMember(self, var_bg_color, NEAR_BLACK);
    qn::SetMember(self, var_inactive_border_color, qn::c_black);
    qn::SetMember(self, var_active_border_color, LIGHT_GREY);
    // Both boxes stay at zero until initialize is called, and the drawer stays undefined just as
    // long; the size test in the draw event relies on this.
    qn::SetMember(self, var_window_bbox, NewRect(self, other));
    qn::SetMember(self, var_content_bbox, NewRect(self, other));
    frame.Line(8);
    qn::SetMember(self, var_dragging_something, qn::Value::Bool(false));
    qn::SetMember(self, var_dragged_thing, NO_HANDLE);
    qn::SetMember(self, var_mx_offset, 0.0);
    qn::SetMember(self, var_my_offset, 0.0);
    qn::SetMember(self, var_content_surface, NO_SURFACE);
    qn::SetMember(self, var_active, qn::Value::Bool(false));
    qn::SetMember(self, var_hovered, qn::Value::Bool(false));
    qn::SetMember(self, var_content_offset_x, 0.0);
    qn::SetMember(self, var_content_offset_y, 0.0);
    qn::SetMember(self, var_content_drawer, qn::Undefined());
    frame.Line(26);
    // The method is tied to this instance, so an owner calling it from its own code still changes
    // this window's fields.
    qn::SetMember(self, var_initialize, qn::MethodValue(initialize, self));
    frame.Line(35);
    qn::SetMember(self, var_serialized_properties, qn::NewStruct());
    qn::SetMember(self, var_active_changed_event, NewEvent(self, other));
    qn::SetMember(self, var_closed_event, NewEvent(self, other));
    qn::SetMember(self, var_cleanup_event, NewEvent(self, other));
    qn::SetMember(self, var_content_resize_event, NewEvent(self, other));
    frame.Line(40);
    qn::SetMember(self, var_set_active, qn::MethodValue(set_active, self));
    qn::SetMember(self, var__draw, qn::MethodValue(_draw, self));
    frame.Line(62);
    // Registration comes last, so whatever the manager reads or calls on the window meanwhile
    // finds the fields, events and methods in place.
    gdt::CallOn(Manager(self, other), var__add_window, other, qn::Member(self, var_id));
}

// Renders the content into the window's surface, made or resized to the content's size.
QN_EVENT_FUNCTION(__obj_gdt_window_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    const qn::Value content = qn::Member(self, var_content_bbox);
    // The size is asked for on every draw, so a changed content rectangle takes effect at the next
    // one without any notice to this event.
    const qn::Value w = gdt::CallOn(content, var_get_width, other), h = gdt::CallOn(content, var_get_height, other);
    const qn::Value surface = qn::Member(self, var_content_surface);
    qn::Value ignored;
    // One short side is enough: 200 by 0.5 ends here. Returning early also keeps the drawer,
    // undefined before initialize, from being called.
    if (!qn::GreaterEqual(w, 1.0) || !qn::GreaterEqual(h, 1.0)) {
        if (SurfaceExists(self, other, surface)) qn::Call(builtin_surface_free, self, other, ignored, surface);
        // Reset even when there was nothing to free, so that no stale handle is left for later
        // frames.
        qn::SetMember(self, var_content_surface, NO_SURFACE);
        return;
    }
    frame.Line(5);
    // Covers the first draw with an area, the return from an empty size and a surface lost in
    // between.
    if (!SurfaceExists(self, other, surface)) {
        qn::Value made;
        qn::Call(builtin_surface_create, self, other, made, w, h);
        qn::SetMember(self, var_content_surface, made);
    } else {
        qn::Value sw, sh;
        qn::Call(builtin_surface_get_width, self, other, sw, surface);
        qn::Call(builtin_surface_get_height, self, other, sh, surface);
        // Resized just when a side differs: a 200 by 100 surface with 200 by 150 content is
        // resized, an equal one is left as it is. The handle stays the same, so the field is not
        // written again.
        if (qn::NotEqual(sw, w) || qn::NotEqual(sh, h)) qn::Call(builtin_surface_resize, self, other, ignored, surface, w, h);
    }
    frame.Line(11);  // surface_set_target(content_surface); draw_clear_alpha(c_black, 0);
    // Read from the field again, because the local surface still holds the old handle when a new
    // one was made above.
    qn::Call(builtin_surface_set_target, self, other, ignored, qn::Member(self, var_content_surface));
    // Clearing to zero alpha removes the last frame's content and leaves undrawn parts
    // transparent, so the panel's fill shows through them.
    qn::Call(builtin_draw_clear_alpha, self, other, ignored, qn::c_black, 0.0);
    frame.Line(13);  // content_drawer();
    // While the surface is the target, the drawer's (0, 0) is the content's top left corner, not
    // the GUI's.
    qn::CallMethod(qn::Member(self, var_content_drawer), self, other, ignored);
    frame.Line(14);  // surface_reset_target();
    // Pairs with the set above; without it later drawing would still land in this window's
    // surface.
    qn::Call(builtin_surface_reset_target, self, other, ignored);
}

QN_EVENT_FUNCTION(__obj_gdt_window_CleanUp_0) {
    qn::Frame frame(__func__, self);
    qn::EventInherited(self, other);
    frame.Line(2);
    // Handlers run first, while the surface and the registration with the manager are still there
    // for them to use.
    gdt::CallOn(qn::Member(self, var_cleanup_event), var_invoke, other, qn::Member(self, var_id));
    frame.Line(3);
    const qn::Value surface = qn::Member(self, var_content_surface);
    // Surfaces are not freed along with the instance that holds their handle, so this one has to
    // be released here.
    if (SurfaceExists(self, other, surface)) {
        qn::Value ignored;
        qn::Call(builtin_surface_free, self, other, ignored, surface);
        qn::SetMember(self, var_content_surface, NO_SURFACE);
    }
    frame.Line(7);
    gdt::CallOn(Manager(self, other), var__remove_window, other, qn::Member(self, var_id));
}

}  // namespace obj_gdt_window
