// The display and window built-ins. Many are thin reads and writes of the display and window
// layers; a few change nothing on this platform and answer as stated (0 or no result).
#include "runner/rooms/drawing/Function_Display.h"

#include <string>
#include <vector>

#include "runner/graphics/Display_Device.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/views/View_Mapping.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"

namespace {
using namespace qn::builtin;

// The anti-aliasing level display_reset keeps: no level is offered on this device, so 0.
int32_t g_multisampleLevel = 0;
bool g_windowVisible = true;

QN_BUILTIN_HANDLER(F_DisplayGetWidth) { SetReal(result, Display_GetDisplayWidth()); }
QN_BUILTIN_HANDLER(F_DisplayGetHeight) { SetReal(result, Display_GetDisplayHeight()); }
QN_BUILTIN_HANDLER(F_DisplayGetFrequency) { SetReal(result, Display_GetFrequency()); }
QN_BUILTIN_HANDLER(F_ReturnZero) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_NoEffect) {}

QN_BUILTIN_HANDLER(F_DisplayReset) {
    (void)(ReadInt32(args, 0) & 0xFF);  // no multisample level is supported: it stays 0
    g_multisampleLevel = 0;
    Display_SetVSync(ReadBool(args, 1));
    Window_DisplayReset().countdown = 1;
}

QN_BUILTIN_HANDLER(F_DisplayMouseSet) { Display_SetMousePosition(ReadInt32(args, 0), ReadInt32(args, 1)); }

QN_BUILTIN_HANDLER(F_DisplaySetTimingMethod) {
    const int32_t m = ReadInt32(args, 0);
    if (m == 0 || m == 1) Display_SetTimingMethod(m == 0 ? TimingMethod::Sleep : TimingMethod::CountVSyncs);
}
QN_BUILTIN_HANDLER(F_DisplayGetTimingMethod) {
    SetReal(result, Display_GetTimingMethod() == TimingMethod::Sleep ? 0 : 1);
}
QN_BUILTIN_HANDLER(F_DisplaySetSleepMargin) { Timing_SetSleepMargin(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DisplayGetSleepMargin) { SetReal(result, Timing_GetSleepMargin()); }

QN_BUILTIN_HANDLER(F_WindowGetVisible) { SetTruth(result, g_windowVisible); }
QN_BUILTIN_HANDLER(F_WindowSetFullscreen) { Window_SetFullscreen(ReadBool(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowGetFullscreen) { SetTruth(result, Window_GetFullscreen()); }
QN_BUILTIN_HANDLER(F_WindowSetCaption) { Window_SetCaption(ReadString(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowGetCaption) { SetString(result, Window_GetCaption().c_str()); }
QN_BUILTIN_HANDLER(F_WindowSetCursor) { Window_SetCursor(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowGetCursor) { SetReal(result, Window_GetCursor()); }
QN_BUILTIN_HANDLER(F_WindowSetColour) {
    const uint32_t colour = uint32_t(ReadInt32(args, 0));
    Window_SetColour(colour);
    Draw_SetWindowColour(colour & 0xFFFFFFu);
}
QN_BUILTIN_HANDLER(F_WindowGetColour) { SetReal(result, double(Window_GetColour())); }
QN_BUILTIN_HANDLER(F_WindowSetMinWidth) { Window_SetMinWidth(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMaxWidth) { Window_SetMaxWidth(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMinHeight) { Window_SetMinHeight(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMaxHeight) { Window_SetMaxHeight(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetPosition) { Window_SetPosition(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_WindowSetSize) { Window_SetSize(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_WindowSetRectangle) {
    Window_SetRectangle(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3));
}
QN_BUILTIN_HANDLER(F_WindowCenter) { Window_Center(); }
QN_BUILTIN_HANDLER(F_WindowGetX) { SetReal(result, Window_GetX()); }
QN_BUILTIN_HANDLER(F_WindowGetY) { SetReal(result, Window_GetY()); }
QN_BUILTIN_HANDLER(F_WindowGetWidth) { SetReal(result, Window_GetClientWidth()); }
QN_BUILTIN_HANDLER(F_WindowGetHeight) { SetReal(result, Window_GetClientHeight()); }
QN_BUILTIN_HANDLER(F_WindowGetVisibleRects) {
    const std::vector<double> rects =
        Window_GetMonitorRects(ReadReal(args, 0), ReadReal(args, 1), ReadReal(args, 2), ReadReal(args, 3));
    ReleaseResult(result);
    RValue_CreateRealArray(result, int32_t(rects.size()), rects.data());
}
QN_BUILTIN_HANDLER(F_WindowMouseSet) { Window_SetMousePos(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_WindowViewsMouseGetX) { SetReal(result, Window_MouseRoomX(0)); }
QN_BUILTIN_HANDLER(F_WindowViewsMouseGetY) { SetReal(result, Window_MouseRoomY(0)); }

constexpr BuiltinRow DISPLAY_ROWS[] = {
    Guarded<0, F_DisplayGetWidth>("display_get_width"),
    Guarded<0, F_DisplayGetHeight>("display_get_height"),
    Guarded<0, F_DisplayGetFrequency>("display_get_frequency"),
    Guarded<0, F_ReturnZero>("display_get_orientation"),
    Guarded<2, F_DisplayReset>("display_reset"),
    Guarded<2, F_DisplayMouseSet>("display_mouse_set"),
    Guarded<1, F_ReturnZero>("display_set_windows_alternate_sync"),
    Guarded<1, F_ReturnZero>("display_set_ui_visibility"),
    Guarded<1, F_DisplaySetTimingMethod>("display_set_timing_method"),
    Guarded<0, F_DisplayGetTimingMethod>("display_get_timing_method"),
    Guarded<1, F_DisplaySetSleepMargin>("display_set_sleep_margin"),
    Guarded<0, F_DisplayGetSleepMargin>("display_get_sleep_margin"),
};

constexpr BuiltinRow WINDOW_ROWS[] = {
    Guarded<1, F_NoEffect>("window_set_visible"),
    Guarded<0, F_WindowGetVisible>("window_get_visible"),
    Guarded<1, F_WindowSetFullscreen>("window_set_fullscreen"),
    Guarded<0, F_WindowGetFullscreen>("window_get_fullscreen"),
    Guarded<1, F_NoEffect>("window_set_showborder"),
    Guarded<0, F_ReturnZero>("window_get_showborder"),
    Guarded<1, F_NoEffect>("window_set_showicons"),
    Guarded<0, F_ReturnZero>("window_get_showicons"),
    Guarded<1, F_NoEffect>("window_set_stayontop"),
    Guarded<0, F_ReturnZero>("window_get_stayontop"),
    Guarded<1, F_NoEffect>("window_set_sizeable"),
    Guarded<0, F_ReturnZero>("window_get_sizeable"),
    Guarded<1, F_WindowSetCaption>("window_set_caption"),
    Guarded<0, F_WindowGetCaption>("window_get_caption"),
    Guarded<1, F_WindowSetCursor>("window_set_cursor"),
    Guarded<0, F_WindowGetCursor>("window_get_cursor"),
    Guarded<1, F_WindowSetColour>("window_set_color"),
    Guarded<1, F_WindowSetColour>("window_set_colour"),
    Guarded<0, F_WindowGetColour>("window_get_color"),
    Guarded<0, F_WindowGetColour>("window_get_colour"),
    Guarded<1, F_WindowSetMinWidth>("window_set_min_width"),
    Guarded<1, F_WindowSetMaxWidth>("window_set_max_width"),
    Guarded<1, F_WindowSetMinHeight>("window_set_min_height"),
    Guarded<1, F_WindowSetMaxHeight>("window_set_max_height"),
    Guarded<2, F_WindowSetPosition>("window_set_position"),
    Guarded<2, F_WindowSetSize>("window_set_size"),
    Guarded<4, F_WindowSetRectangle>("window_set_rectangle"),
    Guarded<0, F_WindowCenter>("window_center"),
    Guarded<0, F_NoEffect>("window_default"),
    Guarded<0, F_WindowGetX>("window_get_x"),
    Guarded<0, F_WindowGetY>("window_get_y"),
    Guarded<0, F_WindowGetWidth>("window_get_width"),
    Guarded<0, F_WindowGetHeight>("window_get_height"),
    Guarded<4, F_WindowGetVisibleRects>("window_get_visible_rects"),
    Guarded<2, F_WindowMouseSet>("window_mouse_set"),
    Guarded<3, F_NoEffect>("window_view_mouse_set"),
    Guarded<0, F_WindowViewsMouseGetX>("window_views_mouse_get_x"),
    Guarded<0, F_WindowViewsMouseGetY>("window_views_mouse_get_y"),
    Guarded<2, F_NoEffect>("window_views_mouse_set"),
};

// ---- clipboard and window handle ----

// Game code may hand these to extensions; there is no system handle to give on this platform.
QN_BUILTIN_HANDLER(F_WindowHandle) { SetPtr(result, nullptr); }
QN_BUILTIN_HANDLER(F_ClipboardHasText) { SetTruth(result, Clipboard_HasText()); }
QN_BUILTIN_HANDLER(F_ClipboardGetText) { SetString(result, Clipboard_GetText().c_str()); }
QN_BUILTIN_HANDLER(F_ClipboardSetText) {
    if (RValue_Kind(&args[0]) != VALUE_STRING) return SetReal(result, 0);
    Clipboard_SetText(ReadString(args, 0));
}

constexpr BuiltinRow CLIPBOARD_ROWS[] = {
    Guarded<0, F_WindowHandle>("window_handle"),
    Guarded<0, F_WindowHandle>("window_device"),
    Guarded<0, F_ClipboardHasText>("clipboard_has_text"),
    Guarded<0, F_ClipboardGetText>("clipboard_get_text"),
    Guarded<1, F_ClipboardSetText>("clipboard_set_text"),
};

}  // namespace

void Display_RegisterBuiltins() { RegisterBuiltins(DISPLAY_ROWS); }
void Window_RegisterBuiltins() { RegisterBuiltins(WINDOW_ROWS); }
void Clipboard_RegisterBuiltins() { RegisterBuiltins(CLIPBOARD_ROWS); }
