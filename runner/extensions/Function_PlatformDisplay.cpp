// The platform area's built-in functions over the window, the input and the frame drawing: virtual
// keys, the device mouse queries (room, window and GUI positions), the GUI size, the application
// surface switches with the release-mode switch, and input recording.
//
// GUI positions map a device's last window position through the window-to-GUI transform that the
// frame drawing keeps (runner/rooms/drawing/Draw_Room.h): it changes as soon as the GUI size is set, so a
// position read right after display_set_gui_size is already in the new GUI's units.
#include <algorithm>
#include <cmath>

#include "runner/extensions/Function_Platform_Internal.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/input/Function_Interaction.h"
#include "runner/input/IO_Main.h"
#include "runner/input/IO_Pause.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/input/Window_Main.h"
#include "runner/library/ds/Ds_Grid.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

// Stands in for an offset the script did not give. The value is 2^31, a power of two that a float
// holds exactly, so a comparison with it for equality is exact.
constexpr float GUI_OFFSET_NOT_GIVEN = 2147483648.0f;

// ---- virtual keys ----

// The record of a script handle (index + 1); null, reported, outside the table. Whether the record
// is in use is not looked at: showing a deleted key sets a bit of a free record.
VirtualKey* VirtualKeyOfHandle(const RValue* args) {
    // Undoes the + 1 of virtual_key_add: handle 1 is record 0. Handle 0 turns into -1, and the -1
    // answered for a full table turns into -2, so both are refused below before the table is
    // indexed.
    const int32_t index = ReadInt32(args, 0) - 1;
    if (index < 0 || index >= VirtualKey_Count() || VirtualKey_Table() == nullptr) {
        Error_Report("Illegal virtual key handle");
        return nullptr;
    }
    // The pointer goes straight into the shared table, so what the callers change is the live
    // record and not a copy.
    return &VirtualKey_Table()[index];
}

// Takes a free record, overwrites its flags, rectangle and key, and answers the handle that the
// delete, show and hide handlers turn back into this record.
QN_BUILTIN_HANDLER(F_VirtualKeyAdd) {
    const int32_t x = ReadInt32(args, 0), y = ReadInt32(args, 1), width = ReadInt32(args, 2),
                  height = ReadInt32(args, 3), key = ReadInt32(args, 4);
    VirtualKey* record = VirtualKey_FindFree();
    // With no free record nothing is written. The answer -1 can be told from a real handle, as
    // those start at 1.
    if (record == nullptr) return SetReal(result, -1);
    // Assigned and not or-ed in, so a shown bit that was set on the free record is dropped and a
    // new key starts hidden.
    record->flags = VIRTUAL_KEY_IN_USE;
    record->x = x, record->y = y, record->width = width, record->height = height;
    // The far edges are stored next to the size: x 10 with width 100 gives right 110. Adding in 64
    // bits avoids signed overflow, which is undefined; a sum past the 32-bit range wraps in the
    // cast, so x 2147483647 with width 1 gives -2147483648.
    record->right = int32_t(int64_t(x) + width), record->bottom = int32_t(int64_t(y) + height);
    record->reserved[0] = record->reserved[1] = 0;
    record->key = key;
    record->button = 0;
    // Record 0 answers 1, which keeps 0 from ever being a valid handle.
    SetReal(result, record->index + 1);
}

QN_BUILTIN_HANDLER(F_VirtualKeyDelete) {
    // Clears the in-use and shown bits together; the rectangle and key stay in the record until
    // virtual_key_add overwrites them. An illegal handle has been reported by then, and its null
    // record makes the call do nothing, as in show and hide.
    if (VirtualKey* record = VirtualKeyOfHandle(args)) record->flags = 0;
}
QN_BUILTIN_HANDLER(F_VirtualKeyShow) {
    if (VirtualKey* record = VirtualKeyOfHandle(args)) record->flags |= VIRTUAL_KEY_SHOWN;
}
QN_BUILTIN_HANDLER(F_VirtualKeyHide) {
    // Clears the shown bit alone, so the key stays in use while hidden. The cast cuts the mask to
    // 16 bits, since ~ gives a wider integer with its upper bits set.
    if (VirtualKey* record = VirtualKeyOfHandle(args)) record->flags &= uint16_t(~VIRTUAL_KEY_SHOWN);
}

// ---- GUI size ----

// The application surface's width: the back buffer's while the surface is off, the game area's
// until the first frame has made it.
void SurfaceSize(int32_t* width, int32_t* height) {
    if (!AppSurface_IsEnabled()) {
        *width = Display_GetWidth(), *height = Display_GetHeight();
        return;
    }
    AppSurface_GetSize(width, height);
    // One side without a size replaces both, so width and height come from the same source: a
    // surface of 0 x 600 answers the drawing area's two sides and not a mix.
    if (*width <= 0 || *height <= 0) *width = Display_GetDrawingAreaWidth(), *height = Display_GetDrawingAreaHeight();
}

QN_BUILTIN_HANDLER(F_DisplaySetGuiSize) {
    const int32_t width = ReadInt32(args, 0), height = ReadInt32(args, 1);
    // Ends the scaling and offsets of an earlier display_set_gui_maximise, so they are not left in
    // force beside the size set next. The two setters undo each other: the last one called
    // decides.
    Draw_SetGUIMaximise(false, 1, 1, GUI_OFFSET_NOT_GIVEN, GUI_OFFSET_NOT_GIVEN);
    // Negative sizes are passed on as they are: -1, -1 takes the fixed size away again, and the
    // getters below then fall back to the surface's size.
    Draw_SetGUISize(width, height);
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_DisplayGetGuiWidth) {
    int32_t guiWidth = 0, guiHeight = 0, width = 0, height = 0;
    Draw_GetGUISize(&guiWidth, &guiHeight);
    SurfaceSize(&width, &height);
    // A negative GUI width means that none is set, while 0 counts as set and is answered as 0.
    // Width and height are decided apart: with a GUI size of 320 and -1 on a surface of 1366 x
    // 768, the getters answer 320 and 768.
    SetReal(result, guiWidth >= 0 ? guiWidth : width);
}

QN_BUILTIN_HANDLER(F_DisplayGetGuiHeight) {
    int32_t guiWidth = 0, guiHeight = 0, width = 0, height = 0;
    Draw_GetGUISize(&guiWidth, &guiHeight);
    SurfaceSize(&width, &height);
    SetReal(result, guiHeight >= 0 ? guiHeight : height);
}

// Up to four reals: x scale, y scale, x offset, y offset. Exactly (-1, -1) keeps the defaults.
QN_BUILTIN_HANDLER(F_DisplaySetGuiMaximise) {
    // Arguments overwrite these from the front and the rest keep their defaults: a call with just
    // 2 gives x scale 2, y scale 1 and no offsets.
    float values[4] = {1, 1, GUI_OFFSET_NOT_GIVEN, GUI_OFFSET_NOT_GIVEN};
    // The null test covers a call without arguments, and arguments after the fourth are ignored,
    // which keeps the loop inside the array.
    const int32_t given = args == nullptr ? 0 : std::min(argc, 4);
    // The pair counts as "defaults" only when it is the whole call. With (-1, -1, 10) the values
    // are taken literally: both scales -1, x offset 10, y offset not given.
    const bool defaults = given == 2 && ReadReal(args, 0) == -1 && ReadReal(args, 1) == -1;
    if (!defaults)
        for (int32_t i = 0; i < given; ++i) values[i] = ReadFloat(args, i);
    // Drops a size fixed by display_set_gui_size before the maximised fit takes over, the
    // counterpart of what that handler does to the fit.
    Draw_SetGUISize(-1, -1);
    Draw_SetGUIMaximise(true, values[0], values[1], values[2], values[3]);
}

// ---- device positions ----

bool DeviceInRange(int32_t device) { return device >= 0 && device < IO_MOUSE_DEVICES; }

QN_BUILTIN_HANDLER(F_DeviceMouseCheckButton) {
    // Scripts pass the device first and the button second, but the mouse functions take the button
    // first, hence index 1 before index 0. Both are int32_t, so swapping them would still compile.
    // The pressed and released handlers below follow the same order.
    Mouse_CheckButton(result, self, other, ReadInt32(args, 1), ReadInt32(args, 0));
}
QN_BUILTIN_HANDLER(F_DeviceMouseCheckButtonPressed) {
    Mouse_CheckButtonPressed(result, self, other, ReadInt32(args, 1), ReadInt32(args, 0));
}
QN_BUILTIN_HANDLER(F_DeviceMouseCheckButtonReleased) {
    Mouse_CheckButtonReleased(result, self, other, ReadInt32(args, 1), ReadInt32(args, 0));
}
// These four pass the device number on as given; the range test is made only in the GUI variants.
QN_BUILTIN_HANDLER(F_DeviceMouseX) { SetReal(result, Window_MouseRoomX(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_DeviceMouseY) { SetReal(result, Window_MouseRoomY(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_DeviceMouseRawX) { SetReal(result, Input_GetTouchWindowX(ReadInt32(args, 0))); }
QN_BUILTIN_HANDLER(F_DeviceMouseRawY) { SetReal(result, Input_GetTouchWindowY(ReadInt32(args, 0))); }

// A device outside 0-9 leaves the result undefined.
template <bool Vertical>
void DeviceMouseToGui(RValue* result, const RValue* args) {
    const int32_t device = ReadInt32(args, 0);
    // Returns before the result is touched, and before the device number reaches the position
    // queries.
    if (!DeviceInRange(device)) return;
    float gx = 0, gy = 0;
    // The transform takes a whole point, so both coordinates are mapped even though each handler
    // answers just one.
    Input_WindowToGui(float(Input_GetTouchWindowX(device)), float(Input_GetTouchWindowY(device)), &gx, &gy);
    // Floor rounds down on both sides of zero: 12.7 answers 12 and -0.5 answers -1, so a point
    // just left of or above the GUI does not count as column or row 0.
    SetReal(result, std::floor(Vertical ? gy : gx));
}
QN_BUILTIN_HANDLER(F_DeviceMouseXToGui) { DeviceMouseToGui<false>(result, args); }
QN_BUILTIN_HANDLER(F_DeviceMouseYToGui) { DeviceMouseToGui<true>(result, args); }

// A desktop has no tilt sensor and no on-screen keypad.
QN_BUILTIN_HANDLER(F_AnswerZeroDevice) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_OsIsPaused) { SetReal(result, PauseEvent_IsActive() ? 1 : 0); }
QN_BUILTIN_HANDLER(F_WindowHasFocus) { SetReal(result, Window_HasFocus() ? 1 : 0); }

// ---- the release-mode switch and the application surface ----

// Release mode turns the runner's checks off: the grid accessors lose their handle and bounds
// reports (they still never touch storage outside a live grid).
QN_BUILTIN_HANDLER(F_ReleaseMode) {
    // The flag is the reverse of the argument: 0 gives true and 1 gives false. Exactly 0.5 counts
    // as release here, whereas the surface switches below take it as off.
    const bool checked = ReadReal(args, 0) < 0.5;
    // The grid accessors and the vertex writers get the same flag, which keeps both in one mode.
    DsGrid_RebindAccessors(checked);
    VertexBuffer_SelectWriters(checked);
}
QN_BUILTIN_HANDLER(F_AppSurfaceDrawEnable) { AppSurface_SetDrawn(ReadReal(args, 0) > 0.5); }
// This also moves the fallback of the GUI size getters, because SurfaceSize answers the display's
// size while the surface is off.
QN_BUILTIN_HANDLER(F_AppSurfaceEnable) { AppSurface_SetEnabled(ReadReal(args, 0) > 0.5); }
QN_BUILTIN_HANDLER(F_AppSurfaceIsEnabled) { SetReal(result, AppSurface_IsEnabled() ? 1 : 0); }
QN_BUILTIN_HANDLER(F_ApplicationGetPosition) {
    float rect[4];
    AppSurface_GetDrawRect(rect);
    // The array is built from doubles, and widening a float to a double loses nothing. The values
    // are two corners, not a corner and a size.
    const double values[4] = {rect[0], rect[1], rect[2], rect[3]};
    // The old content of the result is let go before the array is stored in it.
    ReleaseResult(result);
    RValue_CreateRealArray(result, 4, values);
}

// ---- input recording ----

QN_BUILTIN_HANDLER(F_RecordInputPlayback) { InputRecorder_StartRecording(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_SaveInputPlayback) { InputRecorder_Save(ReadString(args, 0)); }
QN_BUILTIN_HANDLER(F_InputPlayback) {
    // Loading has to come first, since playback runs on what the recorder holds.
    InputRecorder_Load(ReadString(args, 0));
    InputRecorder_StartPlayback();
}

// ---- rows ----

constexpr BuiltinRow VIRTUAL_KEY_ROWS[] = {
    Guarded<5, F_VirtualKeyAdd>("Zelko_AddVirtualKey"),
    Guarded<1, F_VirtualKeyDelete>("Zelko_DeleteVirtualKey"),
    Guarded<1, F_VirtualKeyShow>("Zelko_ShowVirtualKey"),
    Guarded<1, F_VirtualKeyHide>("Zelko_HideVirtualKey"),
    Guarded<5, F_VirtualKeyAdd>("virtual_key_add", "x, y, width, height, key -> real",
        "makes a rectangle of the window act as a key while touched; its id"),
    Guarded<1, F_VirtualKeyDelete>("virtual_key_delete", "id -> none", "removes a virtual key"),
    Guarded<1, F_VirtualKeyShow>("virtual_key_show", "id -> none",
        "draws a virtual key's rectangle, for checking where it is"),
    Guarded<1, F_VirtualKeyHide>("virtual_key_hide", "id -> none", "stops drawing a virtual key's rectangle"),
};

// Both spellings of the maximise function share one handler, which goes by the argument count of
// the call and not by the 2 in its rows.
constexpr BuiltinRow GUI_SIZE_ROWS[] = {
    Guarded<2, F_DisplaySetGuiSize>("display_set_gui_size", "width, height -> none",
        "sets the size the draw GUI events draw at (-1, -1: the window's)"),
    {"display_get_gui_width", F_DisplayGetGuiWidth, 0, "-> real", "the width the draw GUI events draw at"},
    {"display_get_gui_height", F_DisplayGetGuiHeight, 0, "-> real", "the height the draw GUI events draw at"},
    {"display_set_gui_maximise", F_DisplaySetGuiMaximise, 2, "[xscale], [yscale], [xoffset], [yoffset] -> none",
     "makes the GUI fill the window, scaled and offset"},
    {"display_set_gui_maximize", F_DisplaySetGuiMaximise, 2},
};

// The Zelko_ names run the same handlers as their device_ counterparts, so a change to a handler
// changes both. Rows stand in registration order, so a row put in between moves those after it.
constexpr BuiltinRow DEVICE_ROWS[] = {
    Guarded<2, F_DeviceMouseCheckButton>("Zelko_MouseCheckButton"),
    Guarded<2, F_DeviceMouseCheckButtonPressed>("Zelko_MouseCheckButtonPressed"),
    Guarded<2, F_DeviceMouseCheckButtonReleased>("Zelko_MouseCheckButtonReleased"),
    Guarded<1, F_DeviceMouseX>("Zelko_MouseX"),
    Guarded<1, F_DeviceMouseY>("Zelko_MouseY"),
    Guarded<1, F_DeviceMouseRawX>("Zelko_MouseXRaw"),
    Guarded<1, F_DeviceMouseRawY>("Zelko_MouseYRaw"),
    {"Zelko_GetTiltX", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"Zelko_GetTiltY", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"Zelko_GetTiltZ", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"Zelko_IsKeypadOpen", F_AnswerZeroDevice, 0, "-> real", "0: no keypad here"},
    Guarded<2, F_DeviceMouseCheckButton>("device_mouse_check_button", "device, button -> real",
        "1 while a touch or mouse's button is held, else 0"),
    Guarded<2, F_DeviceMouseCheckButtonPressed>("device_mouse_check_button_pressed", "device, button -> real",
        "1 in the frame a touch or mouse's button went down, else 0"),
    Guarded<2, F_DeviceMouseCheckButtonReleased>("device_mouse_check_button_released", "device, button -> real",
        "1 in the frame a touch or mouse's button came up, else 0"),
    Guarded<1, F_DeviceMouseX>("device_mouse_x", "device -> real", "a touch's or mouse's x in the room"),
    Guarded<1, F_DeviceMouseY>("device_mouse_y", "device -> real", "a touch's or mouse's y in the room"),
    Guarded<1, F_DeviceMouseRawX>("device_mouse_raw_x", "device -> real", "a touch's or mouse's x in the window"),
    Guarded<1, F_DeviceMouseRawY>("device_mouse_raw_y", "device -> real", "a touch's or mouse's y in the window"),
    Guarded<1, F_DeviceMouseXToGui>("device_mouse_x_to_gui", "device -> real", "a touch's or mouse's x on the GUI"),
    Guarded<1, F_DeviceMouseYToGui>("device_mouse_y_to_gui", "device -> real", "a touch's or mouse's y on the GUI"),
    {"device_get_tilt_x", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"device_get_tilt_y", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"device_get_tilt_z", F_AnswerZeroDevice, 0, "-> real", "0: no tilt sensor here"},
    {"device_is_keypad_open", F_AnswerZeroDevice, 0, "-> real", "0: no keypad here"},
    {"os_is_paused", F_OsIsPaused, 0, "-> real", "1 in the frame after the game was put in the background, else 0"},
    {"window_has_focus", F_WindowHasFocus, 0, "-> real", "1 while the window has the keyboard's focus, else 0"},
};

constexpr BuiltinRow SURFACE_ROWS[] = {
    Guarded<1, F_ReleaseMode>("qnl_release_mode", "release -> none",
        "makes the data structures check their arguments or skip the checks (0: check)"),
    Guarded<1, F_AppSurfaceDrawEnable>("application_surface_draw_enable", "enable -> none",
        "makes the runner draw the application surface to the window itself, or leaves it to the game"),
    {"application_get_position", F_ApplicationGetPosition, 0, "-> array",
     "where the application surface is drawn in the window: [x1, y1, x2, y2]"},
    Guarded<1, F_AppSurfaceEnable>("application_surface_enable", "enable -> none",
        "draws the room onto the application surface, or straight to the window"),
    {"application_surface_is_enabled", F_AppSurfaceIsEnabled, 0, "-> real",
     "1 when the room is drawn onto the application surface, else 0"},
};

// The order of use is record, save, then play back; the last call both loads the file and starts
// it.
constexpr BuiltinRow RECORDER_ROWS[] = {
    Guarded<1, F_RecordInputPlayback>("wbq_record_input_playback", "frames -> none",
        "starts recording the input, for that many frames"),
    Guarded<1, F_SaveInputPlayback>("wbq_save_input_playback", "filename -> none",
        "writes the recorded input to a file"),
    Guarded<1, F_InputPlayback>("wbq_input_playback", "filename -> none", "plays back input recorded in a file"),
};

}  // namespace

// The spans point at constant arrays that live as long as the program, so the registrar may keep
// them. The switch has no default, which lets a compiler warn when a new block lacks its case.
std::span<const BuiltinRow> PlatformDisplay_Rows(PlatformDisplayBlock block) {
    switch (block) {
        case PlatformDisplayBlock::VirtualKeys: return VIRTUAL_KEY_ROWS;
        case PlatformDisplayBlock::GuiSize: return GUI_SIZE_ROWS;
        case PlatformDisplayBlock::Devices: return DEVICE_ROWS;
        case PlatformDisplayBlock::Surface: return SURFACE_ROWS;
        case PlatformDisplayBlock::Recorder: return RECORDER_ROWS;
    }
    // Reached only by a value outside the enumerators; the empty span adds no rows.
    return {};
}
