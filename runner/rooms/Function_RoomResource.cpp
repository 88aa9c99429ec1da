/*
 * Gives game scripts built-in calls that query, create, copy and change room templates by index. A
 * typical handler unpacks its arguments, finds the template with Room_Get, passes it through
 * RoomViewOf when a view is involved, and then writes a field or fills the result. The setters
 * leave everything alone when the room or view is missing, while the view getters still answer,
 * with zeros or -1. Handlers become callable through the row tables, which
 * ResourceRooms_RegisterBuiltins registers in a fixed sequence.
 */
#include "runner/rooms/Function_RoomResource.h"

#include <cstring>

#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

// A view index of a room template; null when either names nothing. The unsigned test also refuses
// negative views.
RoomView* RoomViewOf(CRoom* room, int32_t view) {
    // A null room is accepted here so that callers can pass on what Room_Get returned and test
    // only the view.
    if (room == nullptr || uint32_t(view) >= uint32_t(ROOM_VIEW_COUNT)) return nullptr;
    return &room->views[view];
}

QN_BUILTIN_HANDLER(F_RoomExists) { SetTruth(result, Room_Exists(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_RoomGetName) { SetString(result, Room_GetName(ReadInt32(args, 0))); }

// The other arguments are read only once the room is found, so a missing room raises no type error.
template <int32_t CRoom::*Field>
QN_BUILTIN_HANDLER(F_RoomSetInt) {
    // The field is a template argument, so width and height each get their own handler from this
    // one body.
    if (CRoom* room = Room_Get(ReadInt32(args, 0))) room->*Field = ReadInt32(args, 1);
}

template <bool CRoom::*Field>
QN_BUILTIN_HANDLER(F_RoomSetFlag) {
    if (CRoom* room = Room_Get(ReadInt32(args, 0))) room->*Field = ReadBool(args, 1);
}

QN_BUILTIN_HANDLER(F_RoomSetCaption) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    if (room == nullptr) return;
    const char* text = ReadString(args, 1);
    const size_t length = std::strlen(text);
    // The copy is finished before the old caption is freed, so the room still has its old text if
    // the allocation throws. It must come from new[], because CRoom releases the caption with
    // delete[]. The extra byte holds the terminator, so an empty text still gets a one-byte array.
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    delete[] room->caption;
    room->caption = copy;
}

QN_BUILTIN_HANDLER(F_RoomSetBackgroundColour) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    if (room == nullptr) return;
    // The cast keeps the bit pattern: -1 is stored as 0xFFFFFFFF.
    room->colour = uint32_t(ReadInt32(args, 1));
    room->showColour = ReadBool(args, 2);
}

QN_BUILTIN_HANDLER(F_RoomSetViewport) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    // The view index is read even when the room is missing; the five values after it are read only
    // once the view is found.
    RoomView* view = RoomViewOf(room, ReadInt32(args, 1));
    if (view == nullptr) return;
    view->visible = ReadBool(args, 2);
    view->portX = ReadInt32(args, 3);
    view->portY = ReadInt32(args, 4);
    view->portWidth = ReadInt32(args, 5);
    view->portHeight = ReadInt32(args, 6);
}

QN_BUILTIN_HANDLER(F_RoomGetViewport) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    const RoomView* view = RoomViewOf(room, ReadInt32(args, 1));
    // These zeros are the answer for a missing room or view, so the script gets five entries
    // either way and cannot tell that case from a hidden view with an empty port.
    double values[5] = {0, 0, 0, 0, 0};
    if (view != nullptr) {
        values[0] = view->visible ? 1 : 0;
        values[1] = view->portX;
        values[2] = view->portY;
        values[3] = view->portWidth;
        values[4] = view->portHeight;
    }
    // Whatever the result held is let go before the array is written over it.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 5, values);
}

QN_BUILTIN_HANDLER(F_RoomGetCamera) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    const RoomView* view = RoomViewOf(room, ReadInt32(args, 1));
    // -1 stands for a missing room or view; otherwise the stored camera id is passed on unchanged.
    SetReal(result, view != nullptr ? view->cameraId : -1);
}

QN_BUILTIN_HANDLER(F_RoomSetCamera) {
    CRoom* room = Room_Get(ReadInt32(args, 0));
    // Unlike in the viewport setter, every argument is read before the lookup, so each is
    // converted even when the room or view turns out to be missing.
    const int32_t v = ReadInt32(args, 1);
    const int32_t camera = ReadInt32(args, 2);
    if (RoomView* view = RoomViewOf(room, v)) view->cameraId = camera;
}

QN_BUILTIN_HANDLER(F_RoomAdd) { SetReal(result, Room_Add()); }

QN_BUILTIN_HANDLER(F_RoomDuplicate) { SetReal(result, Room_Duplicate(ReadInt32(args, 0))); }

QN_BUILTIN_HANDLER(F_RoomAssign) {
    const int32_t target = ReadInt32(args, 0);
    const int32_t source = ReadInt32(args, 1);
    // The room to overwrite comes first and the one to copy from second. A refusal is only
    // reported; the script gets no result value to test.
    if (!Room_Assign(target, source)) Error_Report("Error assigning a room.");
}

// The answer is an instance reference; the instance itself is made when the room starts.
QN_BUILTIN_HANDLER(F_RoomInstanceAdd) {
    // Stays -1 when the room is missing, and the script then still receives a reference, one
    // holding -1.
    int32_t id = -1;
    if (CRoom* room = Room_Get(ReadInt32(args, 0))) {
        const float x = ReadFloat(args, 1);
        const float y = ReadFloat(args, 2);
        id = room->AddStoredInstance(x, y, ReadInt32(args, 3));
    }
    ReleaseResult(result);
    // The wide field is cleared before the id is written; in the other order the clearing could
    // wipe the id.
    result->v64 = 0;
    result->v32 = id;
    result->flags = 0;
    result->kind = VALUE_REF;
}

// Looks the room up and nothing more: the stored instances stay.
QN_BUILTIN_HANDLER(F_RoomInstanceClear) { (void)Room_Get(ReadInt32(args, 0)); }

// The number given to Guarded is one more than the highest argument index the handler reads, so a
// handler that starts reading another argument needs a larger number here. Both spellings of the
// background colour call share one handler, and only the second row carries the help text.
constexpr BuiltinRow ROOM_ROWS_HEAD[] = {
    Guarded<1, F_RoomExists>("room_exists", "room -> real", "1 when a room has that index, else 0"),
    Guarded<1, F_RoomGetName>("room_get_name", "room -> string", "a room's name"),
    Guarded<2, F_RoomSetInt<&CRoom::width>>("room_set_width", "room, width -> none",
        "sets a room's width, for the next time it starts"),
    Guarded<2, F_RoomSetInt<&CRoom::height>>("room_set_height", "room, height -> none",
        "sets a room's height, for the next time it starts"),
    Guarded<2, F_RoomSetCaption>("room_set_caption", "room, caption -> none", "sets a room's caption"),
    Guarded<2, F_RoomSetFlag<&CRoom::persistent>>("room_set_persistent", "room, persistent -> none",
        "makes a room keep its state when left, or not"),
    Guarded<3, F_RoomSetBackgroundColour>("room_set_background_color"),
    Guarded<3, F_RoomSetBackgroundColour>("room_set_background_colour", "room, colour, show -> none",
        "sets the colour a room is cleared to, and whether it is"),
};
constexpr BuiltinRow ROOM_ROWS_VIEWPORT[] = {
    Guarded<7, F_RoomSetViewport>("room_set_viewport", "room, view, visible, x, y, width, height -> none",
        "sets one of a room's eight view ports on the window"),
    Guarded<2, F_RoomGetViewport>("room_get_viewport", "room, view -> array",
        "one of a room's view ports: [visible, x, y, width, height]"),
};
constexpr BuiltinRow ROOM_ROWS_BODY[] = {
    Guarded<2, F_RoomSetFlag<&CRoom::viewsEnabled>>("room_set_view_enabled", "room, enabled -> none",
        "makes a room draw through its views or not"),
    {"room_add", F_RoomAdd, 0, "-> real", "a new empty room's index"},
    Guarded<1, F_RoomDuplicate>("room_duplicate", "room -> real",
        "a new room that is a copy of this one (-1 when no such room)"),
    Guarded<2, F_RoomAssign>("room_assign", "room, source -> none", "makes a room a copy of another"),
    Guarded<4, F_RoomInstanceAdd>("room_instance_add", "room, x, y, object -> ref",
        "adds an instance of an object to a room's start, at (x, y)"),
    Guarded<1, F_RoomInstanceClear>("room_instance_clear", "room -> none",
        "does nothing: a room keeps the instances it starts with"),
};
constexpr BuiltinRow ROOM_ROWS_CAMERA[] = {
    Guarded<2, F_RoomGetCamera>("room_get_camera", "room, view -> real",
        "the camera of one of a room's views (-1 when none)"),
    Guarded<3, F_RoomSetCamera>("room_set_camera", "room, view, camera -> none",
        "gives one of a room's views a camera"),
};

}  // namespace

// The tables are split so that the layered rows can be left out without disturbing the order of
// the others: 8 + 2 + 6 + 2 = 18 rows with layers, 8 + 6 = 14 without.
void ResourceRooms_RegisterBuiltins(bool layered) {
    RegisterBuiltins(ROOM_ROWS_HEAD);
    if (layered) RegisterBuiltins(ROOM_ROWS_VIEWPORT);
    RegisterBuiltins(ROOM_ROWS_BODY);
    if (layered) RegisterBuiltins(ROOM_ROWS_CAMERA);
}
