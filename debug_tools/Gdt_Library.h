// What the debug-tools library's files share: the game's asset indices (content/Game_Assets.h, which
// the writer makes from the game's manifest), the values its objects compare with (no surface, the list type, the left button), the gizmo command
// kinds, and the two constructors the internal script file's top-level code binds although their
// code lives in files of their own.
#pragma once

#include <cstdint>

#include "content/Game_Assets.h"
#include "runner/runtime/kit/Script_Kit.h"

namespace gdt {

constexpr double NO_SURFACE = -1;
constexpr double DS_TYPE_LIST = 2;
constexpr double DS_TYPE_MAP = 1;

// enum GIZMOS_DRAW_COMMAND: the kind a queued gizmo record carries in `type` (a 64-bit integer).
enum GizmosDrawCommand : int64_t {
    GIZMO_LINE = 0,
    GIZMO_LINE_COLOR = 1,
    GIZMO_CIRCLE = 2,
    GIZMO_RECTANGLE = 3,
    GIZMO_TRIANGLE = 4,
    GIZMO_TEXT = 5,
    GIZMO_SPRITE = 6,
    GIZMO_SET_COLOR = 7,
    GIZMO_SET_ALPHA = 8,
    GIZMO_SET_HALIGN = 9,
    GIZMO_SET_VALIGN = 10,
    GIZMO_SET_FONT = 11,
    GIZMO_KIND_COUNT = 12,
};

// The fields a record of each kind carries after `type`, in the order the drawing function takes
// them as arguments and the drawer hands them to the kind's drawing built-in
// (__scr_gdt_gizmos_draw_commands.cpp).
struct GizmoFields {
    int32_t count;
    const qn::VariableLink* names[7];
};
extern const GizmoFields GIZMO_FIELDS[GIZMO_KIND_COUNT];

// builtin(a...) as a value, for calls whose result is used where it is made.
template <typename... A>
qn::Value Result(const qn::BuiltinLink& builtin, ZKObjectBase* self, ZKObjectBase* other, const A&... a) {
    qn::Value r;
    qn::Call(builtin, self, other, r, a...);
    return r;
}

// target.method(a...) for a struct's own method (a rectangle's, an event's), run with the struct as
// self as script code runs it; a method bound elsewhere keeps its own self.
template <typename... A>
qn::Value CallOn(const RValue& target, const qn::VariableLink& method, ZKObjectBase* other, const A&... a) {
    qn::Value r;
    qn::CallMethod(qn::Member(target, method), qn::ObjectOf(target), other, r, a...);
    return r;
}

}  // namespace gdt

// function __gdt_Rect(x1, y1, x2, y2) constructor (__scr_gdt_internal_rect.cpp)
namespace gdt_rect {
RValue* qnl_Script___gdt_Rect(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);
}
// function __gdt_Event() constructor (__scr_gdt_internal_event.cpp)
namespace gdt_event {
RValue* qnl_Script___gdt_Event(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue**);
}
