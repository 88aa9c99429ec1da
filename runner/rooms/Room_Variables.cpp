/*
 * Gives scripts their built-in variables for the running room, its instances and its eight
 * backgrounds. Room_RegisterBuiltInVariables ties each name to a getter and, where writing is
 * allowed, a setter. Apart from the room number, the room order and the speed of a version-2 game,
 * they work on Room_Current(), the working copy, so writes do not reach the template. Between
 * rooms numeric getters mostly answer -1, while setters accept the value and drop it; a setter
 * answers false when the value cannot be read as a number or, for the speed, is out of range.
 */
#include "runner/rooms/Room_Variables.h"

#include <cstring>

#include "runner/gamedata/GameData_Header.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/rooms/layers/Background_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Names.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Convert.h"

namespace {

// Always answers true, so a getter can store its number and report success in one return.
// Integers, including the -1 for no room, are widened to double on the way in.
bool RoomNumber(double number, RValue* result) {
    *result = RValue_MakeReal(number);
    return true;
}

// ---- the room ----

bool GetRoom(ZKObjectBase*, int32_t, RValue* result) { return RoomNumber(CurrentRoomIndex, result); }
// Only asks for the change. If room 2 is playing and a script sets 5, reading the variable back in
// the same event still gives 2, because the getter reads CurrentRoomIndex and the switch happens
// between frames.
bool SetRoom(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    Room_Goto(Variable_RoundToInt32(number));
    return true;
}
// Gives -1 when the room order is empty, as room_last does.
bool GetRoomFirst(ZKObjectBase*, int32_t, RValue* result) { return RoomNumber(RoomOrder_First(), result); }
bool GetRoomLast(ZKObjectBase*, int32_t, RValue* result) { return RoomNumber(RoomOrder_Last(), result); }

// -1 means no room is current, which keeps it apart from a room whose width is 0.
bool GetRoomWidth(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    return RoomNumber(room != nullptr ? room->width : -1, result);
}
bool GetRoomHeight(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    return RoomNumber(room != nullptr ? room->height : -1, result);
}
// One setter serves width and height, the field being chosen at compile time. The number is
// rounded and stored without a range check. A room that is not persistent has its template's size
// again the next time it starts.
template <int32_t CRoom::*Field>
bool SetRoomSize(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (CRoom* room = Room_Current()) room->*Field = Variable_RoundToInt32(number);
    return true;
}

// A room without a caption and the absence of a room both read as an empty string, so a script
// always gets a string here.
bool GetRoomCaption(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    RValue_InitString(result, room != nullptr && room->caption != nullptr ? room->caption : "");
    return true;
}
// A string is copied in; any other value leaves the room without a caption.
bool SetRoomCaption(ZKObjectBase*, int32_t, RValue* value) {
    CRoom* room = Room_Current();
    // With no room to hold it the caption is dropped, but the assignment still counts as a
    // success.
    if (room == nullptr) return true;
    char* copy = nullptr;
    // The kind alone is not enough: a string value may have no string object or no text behind it,
    // and both are treated as no caption.
    if (RValue_Kind(value) == VALUE_STRING && value->pRefString != nullptr && value->pRefString->text != nullptr) {
        const size_t length = std::strlen(value->pRefString->text);
        copy = new char[length + 1];
        std::memcpy(copy, value->pRefString->text, length + 1);
    }
    // The new text is complete before the old one is freed. The room owns its caption, and both
    // this setter and Room_CopyFrom free it with delete[], so it must come from new[].
    delete[] room->caption;
    room->caption = copy;
    return true;
}

// Three answers: -1 without a room, otherwise 1 or 0.
bool GetRoomPersistent(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    return RoomNumber(room == nullptr ? -1 : (room->persistent ? 1 : 0), result);
}
// Changes the flag of the running copy. The template keeps its own, so a room that is rebuilt
// starts with the template's setting again.
bool SetRoomPersistent(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (CRoom* room = Room_Current()) room->persistent = Variable_Flag(number);
    return true;
}

// A version-2 game runs at the game timer's rate; older games at their room's speed.
bool GetRoomSpeed(ZKObjectBase*, int32_t, RValue* result) {
    // The timer's rate does not depend on a room, so a version-2 game gets an answer even between
    // rooms.
    if (Game_Header().version2) return RoomNumber(GameTimer_GetFPS(), result);
    const CRoom* room = Room_Current();
    return RoomNumber(room != nullptr ? room->speed : -1, result);
}
// The one setter here that refuses a number it could read: zero and below are reported and nothing
// is changed.
bool SetRoomSpeed(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    // The test is made on the rounded number, so 0.4 counts as 0 and is refused.
    if (Variable_RoundToInt32(number) <= 0) {
        Error_Report("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (Game_Header().version2) {
        // The timer gets the number with its fraction, so 59.94 is passed on as it is; an older
        // game's room stores 59.
        GameTimer_SetFPS(number);
        return true;
    }
    if (CRoom* room = Room_Current()) room->speed = Real_TruncateToInt32(number);
    return true;
}

// ---- its instances ----

bool GetInstanceCount(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    return RoomNumber(room != nullptr ? room->active.count : -1, result);
}
// Indexes run from 0 to instance_count - 1; anything else gives INSTANCE_ID_NOONE. With three
// instances, index 3 is already outside.
bool GetInstanceId(ZKObjectBase*, int32_t index, RValue* result) {
    const CRoom* room = Room_Current();
    if (room == nullptr || index < 0 || index >= room->active.count) return RoomNumber(INSTANCE_ID_NOONE, result);
    const CInstance* instance = room->active.head;
    // The list has no direct access, so each read walks from the head and reading every id costs
    // quadratic time. An index is a position, not a fixed handle: it can mean another instance
    // once the list changes.
    for (int32_t k = 0; k < index && instance != nullptr; ++k) instance = instance->m_pRoomNext;
    return RoomNumber(instance != nullptr ? instance->id : INSTANCE_ID_NOONE, result);
}

// ---- its backgrounds ----

bool GetColour(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    // The cast is needed for the -1. Without it the unsigned colour and the int would meet as
    // unsigned, and no room would read as 4294967295.
    return RoomNumber(room != nullptr ? double(room->colour) : -1, result);
}
bool SetColour(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    // Goes through a signed integer, so a negative number wraps: -1 is stored as 0xFFFFFFFF.
    if (CRoom* room = Room_Current()) room->colour = uint32_t(Variable_RoundToInt32(number));
    return true;
}
bool GetShowColour(ZKObjectBase*, int32_t, RValue* result) {
    const CRoom* room = Room_Current();
    return RoomNumber(room == nullptr ? -1 : (room->showColour ? 1 : 0), result);
}
// Variable_Flag decides which numbers count as true, the same rule as for the other flags set
// here.
bool SetShowColour(ZKObjectBase*, int32_t, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (CRoom* room = Room_Current()) room->showColour = Variable_Flag(number);
    return true;
}

// Backgrounds 0 to 7 by the array index; any other index (none, negative, past 7) selects 0.
RoomBackground* BackgroundAt(int32_t index) {
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    // The unsigned comparison covers both ends in one test: -1 becomes 4294967295, which is not
    // below the count, and so falls back to background 0.
    return &room->backgrounds[uint32_t(index) < uint32_t(ROOM_BACKGROUND_COUNT) ? index : 0];
}

// The member pointer picks the flag at compile time, so visible, foreground and the two tiling
// flags share this code.
template <bool RoomBackground::*Field>
bool GetBackgroundFlag(ZKObjectBase*, int32_t index, RValue* result) {
    const RoomBackground* b = BackgroundAt(index);
    return RoomNumber(b == nullptr ? -1 : (b->*Field ? 1 : 0), result);
}
// The index passes through BackgroundAt, so writing with an index past 7 changes background 0 and
// is not an error.
template <bool RoomBackground::*Field>
bool SetBackgroundFlag(ZKObjectBase*, int32_t index, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (RoomBackground* b = BackgroundAt(index)) b->*Field = Variable_Flag(number);
    return true;
}
// The field is a float, so a value may not read back exactly as written: 0.1 comes back as about
// 0.1000000015.
template <float RoomBackground::*Field>
bool GetBackgroundFloat(ZKObjectBase*, int32_t index, RValue* result) {
    const RoomBackground* b = BackgroundAt(index);
    return RoomNumber(b == nullptr ? -1 : double(b->*Field), result);
}
// Stores the number as it comes, with no limits: an alpha of 2 or a negative scale is kept.
template <float RoomBackground::*Field>
bool SetBackgroundFloat(ZKObjectBase*, int32_t index, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (RoomBackground* b = BackgroundAt(index)) b->*Field = float(number);
    return true;
}
bool GetBackgroundIndex(ZKObjectBase*, int32_t index, RValue* result) {
    const RoomBackground* b = BackgroundAt(index);
    return RoomNumber(b == nullptr ? -1 : b->index, result);
}
// The index is not checked against the existing backgrounds. A wrong one is stored, and the size
// getters then answer 0 for it.
bool SetBackgroundIndex(ZKObjectBase*, int32_t index, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (RoomBackground* b = BackgroundAt(index)) b->index = Variable_RoundToInt32(number);
    return true;
}
bool GetBackgroundBlend(ZKObjectBase*, int32_t index, RValue* result) {
    const RoomBackground* b = BackgroundAt(index);
    // Cast for the same reason as the room colour: it keeps the -1 from turning into a large
    // unsigned number.
    return RoomNumber(b == nullptr ? -1 : double(b->blend), result);
}
// The whole 32-bit value is kept. Alpha is a separate field and is not changed by this.
bool SetBackgroundBlend(ZKObjectBase*, int32_t index, RValue* value) {
    double number = 0;
    if (!Variable_ReadNumber(value, &number)) return false;
    if (RoomBackground* b = BackgroundAt(index)) b->blend = uint32_t(Variable_RoundToInt32(number));
    return true;
}
// The size of the background resource the record names; 0 when it names none.
template <bool Width>
bool GetBackgroundSize(ZKObjectBase*, int32_t index, RValue* result) {
    // No room, an index that names no background and a missing resource all end in 0, unlike the
    // -1 of the other getters, so a script can use the size in arithmetic without a special case.
    const RoomBackground* b = BackgroundAt(index);
    const CBackground* resource = b != nullptr && Background_Exists(b->index) ? Background_Get(b->index) : nullptr;
    if (resource == nullptr) return RoomNumber(0, result);
    // This is the size of the resource itself; the background's xscale and yscale are not applied.
    return RoomNumber(Width ? resource->GetWidth() : resource->GetHeight(), result);
}

}  // namespace

// Each entry gives the script name, a description, the getter and the setter. A null setter is
// given for values that are derived and have no field to write, such as counts, ids and resource
// sizes.
void Room_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("room", "the room playing; setting it goes to another room", GetRoom, SetRoom);
    Variable_RegisterBuiltIn("room_first", "the first room of the room order", GetRoomFirst, nullptr);
    Variable_RegisterBuiltIn("room_last", "the last room of the room order", GetRoomLast, nullptr);
    Variable_RegisterBuiltIn("instance_count", "the number of instances in the room", GetInstanceCount, nullptr);
    Variable_RegisterBuiltIn("instance_id", "the ids of the room's instances (an array variable)",
                             GetInstanceId, nullptr);
    // The getter is written out for each size while the setter is one template, so another integer
    // field of the room needs just a new instantiation.
    Variable_RegisterBuiltIn("room_width", "the width of the room playing", GetRoomWidth, SetRoomSize<&CRoom::width>);
    Variable_RegisterBuiltIn("room_height", "the height of the room playing",
                             GetRoomHeight, SetRoomSize<&CRoom::height>);
    Variable_RegisterBuiltIn("room_caption", "the caption of the room playing", GetRoomCaption, SetRoomCaption);
    Variable_RegisterBuiltIn("room_speed", "the steps a second of the room playing", GetRoomSpeed, SetRoomSpeed);
    Variable_RegisterBuiltIn("room_persistent", "whether the room playing keeps its state when left",
                             GetRoomPersistent, SetRoomPersistent);
    Variable_RegisterBuiltIn("background_color", "the colour the room is cleared to", GetColour, SetColour);
    Variable_RegisterBuiltIn("background_showcolor", "whether the room is cleared to its colour",
                             GetShowColour, SetShowColour);
    // The second spelling uses the same functions as the first, so both names read and write one
    // field. A change to one pair must be made to the other.
    Variable_RegisterBuiltIn("background_colour", "the colour the room is cleared to", GetColour, SetColour);
    Variable_RegisterBuiltIn("background_showcolour", "whether the room is cleared to its colour",
                             GetShowColour, SetShowColour);
    // For the array variables the script's index arrives as the second argument of the getter or
    // setter. The plain variables ignore it.
    Variable_RegisterBuiltIn("background_visible", "whether each of the room's eight backgrounds is shown (an array variable)",
                             GetBackgroundFlag<&RoomBackground::visible>,
                             SetBackgroundFlag<&RoomBackground::visible>);
    Variable_RegisterBuiltIn("background_foreground", "whether each background draws in front of the instances (an array variable)",
                             GetBackgroundFlag<&RoomBackground::foreground>,
                             SetBackgroundFlag<&RoomBackground::foreground>);
    Variable_RegisterBuiltIn("background_index", "the sprite of each background (an array variable)",
                             GetBackgroundIndex, SetBackgroundIndex);
    Variable_RegisterBuiltIn("background_x", "the x of each background (an array variable)",
                             GetBackgroundFloat<&RoomBackground::x>,
                             SetBackgroundFloat<&RoomBackground::x>);
    Variable_RegisterBuiltIn("background_y", "the y of each background (an array variable)",
                             GetBackgroundFloat<&RoomBackground::y>,
                             SetBackgroundFloat<&RoomBackground::y>);
    // Read-only: to change the drawn size a script sets the scale, or picks another resource
    // through background_index.
    Variable_RegisterBuiltIn("background_width", "the width of each background's sprite (an array variable)",
                             GetBackgroundSize<true>, nullptr);
    Variable_RegisterBuiltIn("background_height", "the height of each background's sprite (an array variable)",
                             GetBackgroundSize<false>, nullptr);
    Variable_RegisterBuiltIn("background_htiled", "whether each background repeats across (an array variable)",
                             GetBackgroundFlag<&RoomBackground::htiled>,
                             SetBackgroundFlag<&RoomBackground::htiled>);
    Variable_RegisterBuiltIn("background_vtiled", "whether each background repeats down (an array variable)",
                             GetBackgroundFlag<&RoomBackground::vtiled>,
                             SetBackgroundFlag<&RoomBackground::vtiled>);
    Variable_RegisterBuiltIn("background_xscale", "how much each background is stretched across (an array variable)",
                             GetBackgroundFloat<&RoomBackground::xscale>,
                             SetBackgroundFloat<&RoomBackground::xscale>);
    Variable_RegisterBuiltIn("background_yscale", "how much each background is stretched down (an array variable)",
                             GetBackgroundFloat<&RoomBackground::yscale>,
                             SetBackgroundFloat<&RoomBackground::yscale>);
    // Setting a speed here stores it in the record and leaves x and y as they are.
    Variable_RegisterBuiltIn("background_hspeed", "how fast each background scrolls across (an array variable)",
                             GetBackgroundFloat<&RoomBackground::hspeed>,
                             SetBackgroundFloat<&RoomBackground::hspeed>);
    Variable_RegisterBuiltIn("background_vspeed", "how fast each background scrolls down (an array variable)",
                             GetBackgroundFloat<&RoomBackground::vspeed>,
                             SetBackgroundFloat<&RoomBackground::vspeed>);
    Variable_RegisterBuiltIn("background_blend", "the colour each background is blended with (an array variable)",
                             GetBackgroundBlend, SetBackgroundBlend);
    Variable_RegisterBuiltIn("background_alpha", "how opaque each background is (an array variable)",
                             GetBackgroundFloat<&RoomBackground::alpha>,
                             SetBackgroundFloat<&RoomBackground::alpha>);
}
