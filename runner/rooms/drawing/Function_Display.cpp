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
#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "platform/window/Window.h"

namespace {
using namespace qn::builtin;

// The anti-aliasing level display_reset keeps: no level is offered on this device, so 0.
int32_t g_multisampleLevel = 0;
// No handler here writes this: window_set_visible is bound to F_NoEffect, so window_get_visible
// keeps answering 1.
bool g_windowVisible = true;

QN_BUILTIN_HANDLER(F_DisplayGetWidth) { SetReal(result, Display_GetDisplayWidth()); }
QN_BUILTIN_HANDLER(F_DisplayGetHeight) { SetReal(result, Display_GetDisplayHeight()); }
QN_BUILTIN_HANDLER(F_DisplayGetFrequency) { SetReal(result, Display_GetFrequency()); }
// Shared by the rows that must answer a number although there is nothing to ask or set. F_NoEffect
// below differs in that it leaves the result untouched, for rows that promise no answer.
QN_BUILTIN_HANDLER(F_ReturnZero) { SetReal(result, 0); }
QN_BUILTIN_HANDLER(F_NoEffect) {}

QN_BUILTIN_HANDLER(F_DisplayReset) {
    (void)(ReadInt32(args, 0) & 0xFF);  // no multisample level is supported: it stays 0
    g_multisampleLevel = 0;
    // Vertical sync is passed on during the call itself, whatever the first argument was.
    Display_SetVSync(ReadBool(args, 1));
    // The handler leaves a count of 1 in the window layer's reset state and acts on it no further;
    // the rest is up to whoever reads that countdown.
    Window_DisplayReset().countdown = 1;
}

QN_BUILTIN_HANDLER(F_DisplayMouseSet) { Display_SetMousePosition(ReadInt32(args, 0), ReadInt32(args, 1)); }

QN_BUILTIN_HANDLER(F_DisplaySetTimingMethod) {
    // The two tests stand alone without an else, so a number that matches neither constant keeps
    // the current method and reports nothing.
    const int32_t m = ReadInt32(args, 0);
    if (m == int32_t(qn::tm_sleep)) Display_SetTimingMethod(TimingMethod::Sleep);
    if (m == int32_t(qn::tm_countvsyncs)) Display_SetTimingMethod(TimingMethod::CountVSyncs);
}
QN_BUILTIN_HANDLER(F_DisplayGetTimingMethod) {
    // Whatever is not Sleep is answered as tm_countvsyncs, so a third timing method would need a
    // case of its own here and in the setter above.
    SetReal(result, Display_GetTimingMethod() == TimingMethod::Sleep ? qn::tm_sleep : qn::tm_countvsyncs);
}
// The margin is read as an int32, so scripts deal in whole milliseconds here.
QN_BUILTIN_HANDLER(F_DisplaySetSleepMargin) { Timing_SetSleepMargin(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_DisplayGetSleepMargin) { SetReal(result, Timing_GetSleepMargin()); }

QN_BUILTIN_HANDLER(F_WindowGetVisible) { SetTruth(result, g_windowVisible); }
QN_BUILTIN_HANDLER(F_WindowSetFullscreen) { Window_SetFullscreen(ReadBool(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowGetFullscreen) { SetTruth(result, Window_GetFullscreen()); }
QN_BUILTIN_HANDLER(F_WindowSetCaption) { Window_SetCaption(ReadString(args, 0)); }
// The pointer from c_str() is used up within this one statement, so it holds even if the getter
// returns a temporary string. Keeping it in a variable for a later line could leave it dangling.
QN_BUILTIN_HANDLER(F_WindowGetCaption) { SetString(result, Window_GetCaption().c_str()); }
QN_BUILTIN_HANDLER(F_WindowSetCursor) { Window_SetCursor(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowGetCursor) { SetReal(result, Window_GetCursor()); }
QN_BUILTIN_HANDLER(F_WindowSetColour) {
    // Read as a signed number and then viewed as unsigned, which keeps the bits as they are: -1
    // becomes 0xFFFFFFFF.
    const uint32_t colour = uint32_t(ReadInt32(args, 0));
    Window_SetColour(colour);
    // The room drawing gets only the low 24 bits, while the window layer above gets the whole
    // word: 0xFF0000FF arrives here as 0x0000FF. Both calls are needed, or the two layers would
    // hold different colours.
    Draw_SetWindowColour(colour & 0xFFFFFFu);
}
// Answers from the window layer, not from the masked copy given to the room drawing. A double
// holds a 32-bit colour exactly, so nothing is lost on the way to the script.
QN_BUILTIN_HANDLER(F_WindowGetColour) { SetReal(result, double(Window_GetColour())); }
// The four limit handlers pass their number on as it was read. No range is checked at this level,
// nor is a minimum compared with its maximum.
QN_BUILTIN_HANDLER(F_WindowSetMinWidth) { Window_SetMinWidth(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMaxWidth) { Window_SetMaxWidth(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMinHeight) { Window_SetMinHeight(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetMaxHeight) { Window_SetMaxHeight(ReadInt32(args, 0)); }
QN_BUILTIN_HANDLER(F_WindowSetPosition) { Window_SetPosition(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_WindowSetSize) { Window_SetSize(ReadInt32(args, 0), ReadInt32(args, 1)); }
// Hands position and size over in one call, so the window layer can treat them as a single change,
// where window_set_position followed by window_set_size makes two.
QN_BUILTIN_HANDLER(F_WindowSetRectangle) {
    Window_SetRectangle(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), ReadInt32(args, 3));
}
QN_BUILTIN_HANDLER(F_WindowCenter) { Window_Center(); }
QN_BUILTIN_HANDLER(F_WindowGetX) { SetReal(result, Window_GetX()); }
QN_BUILTIN_HANDLER(F_WindowGetY) { SetReal(result, Window_GetY()); }
// Width and height are those of the client area, which leaves out the title bar and borders. Code
// that lines the window up on the screen must allow for that difference.
QN_BUILTIN_HANDLER(F_WindowGetWidth) { SetReal(result, Window_GetClientWidth()); }
QN_BUILTIN_HANDLER(F_WindowGetHeight) { SetReal(result, Window_GetClientHeight()); }
QN_BUILTIN_HANDLER(F_WindowGetVisibleRects) {
    // The answer is one flat list with eight numbers for each part, kept in that order in the
    // script array: two parts give 16 elements, and an empty list gives a count of 0.
    const std::vector<double> rects =
        Window_GetMonitorRects(ReadReal(args, 0), ReadReal(args, 1), ReadReal(args, 2), ReadReal(args, 3));
    // The slot is about to be overwritten, so what it holds is released first. With the two steps
    // swapped, the new array would be released instead.
    ReleaseResult(result);
    RValue_CreateRealArray(result, int32_t(rects.size()), rects.data());
}
QN_BUILTIN_HANDLER(F_WindowMouseSet) { Window_SetMousePos(ReadInt32(args, 0), ReadInt32(args, 1)); }
QN_BUILTIN_HANDLER(F_WindowViewsMouseGetX) { SetReal(result, Window_MouseRoomX(0)); }
QN_BUILTIN_HANDLER(F_WindowViewsMouseGetY) { SetReal(result, Window_MouseRoomY(0)); }

// The number given to Guarded matches the arguments named in the signature text, such as 2 for
// "antialias, vsync". A handler that reads args[n] needs a count of at least n + 1, so change both
// together.
constexpr BuiltinRow DISPLAY_ROWS[] = {
    Guarded<0, F_DisplayGetWidth>("display_get_width", "-> real", "the width of the screen in pixels"),
    Guarded<0, F_DisplayGetHeight>("display_get_height", "-> real", "the height of the screen in pixels"),
    Guarded<0, F_DisplayGetFrequency>("display_get_frequency", "-> real",
        "the screen's refresh rate in frames a second"),
    Guarded<0, F_ReturnZero>("display_get_orientation", "-> real", "the screen's orientation: 0, landscape"),
    Guarded<2, F_DisplayReset>("display_reset", "antialias, vsync -> none",
        "sets the back buffer's vertical sync (no antialiasing levels here)"),
    Guarded<2, F_DisplayMouseSet>("display_mouse_set", "x, y -> none",
        "moves the mouse pointer to a place of the screen"),
    Guarded<1, F_ReturnZero>("display_set_windows_alternate_sync", "enable -> real", "does nothing (answers 0)"),
    Guarded<1, F_ReturnZero>("display_set_ui_visibility", "flags -> real",
        "does nothing: no phone's system bars here (answers 0)"),
    Guarded<1, F_DisplaySetTimingMethod>("display_set_timing_method", "method -> none",
        "waits for each frame by sleeping (tm_sleep) or by vertical sync (tm_countvsyncs)"),
    Guarded<0, F_DisplayGetTimingMethod>("display_get_timing_method", "-> real",
        "how each frame is waited for: tm_sleep (0) or tm_countvsyncs (1)"),
    Guarded<1, F_DisplaySetSleepMargin>("display_set_sleep_margin", "milliseconds -> none",
        "sets how long before a frame is due the wait stops sleeping and spins"),
    Guarded<0, F_DisplayGetSleepMargin>("display_get_sleep_margin", "-> real",
        "how long before a frame is due the wait stops sleeping, in milliseconds"),
};

// Settings that are not kept pair F_NoEffect with F_ReturnZero, so a script that calls
// window_set_showborder(1) still reads 0 afterwards. The two "color" rows carry no signature or
// help text and share their handlers with the "colour" rows, which keeps both spellings alike. An
// alias added here should likewise reuse the handler.
constexpr BuiltinRow WINDOW_ROWS[] = {
    Guarded<1, F_NoEffect>("window_set_visible", "visible -> none", "does nothing: the window is always shown"),
    Guarded<0, F_WindowGetVisible>("window_get_visible", "-> real", "1 while the window is shown, else 0"),
    Guarded<1, F_WindowSetFullscreen>("window_set_fullscreen", "fullscreen -> none",
        "makes the window fill the screen or not"),
    Guarded<0, F_WindowGetFullscreen>("window_get_fullscreen", "-> real", "1 when the window fills the screen, else 0"),
    Guarded<1, F_NoEffect>("window_set_showborder", "show -> none", "does nothing: the window keeps its border"),
    Guarded<0, F_ReturnZero>("window_get_showborder", "-> real", "0: the border setting is not kept"),
    Guarded<1, F_NoEffect>("window_set_showicons", "show -> none", "does nothing: the window keeps its icons"),
    Guarded<0, F_ReturnZero>("window_get_showicons", "-> real", "0: the icons setting is not kept"),
    Guarded<1, F_NoEffect>("window_set_stayontop", "stay -> none", "does nothing: the window is never kept on top"),
    Guarded<0, F_ReturnZero>("window_get_stayontop", "-> real", "0: the window is never kept on top"),
    Guarded<1, F_NoEffect>("window_set_sizeable", "sizeable -> none", "does nothing: the window keeps its sizing"),
    Guarded<0, F_ReturnZero>("window_get_sizeable", "-> real", "0: the sizing setting is not kept"),
    Guarded<1, F_WindowSetCaption>("window_set_caption", "caption -> none", "sets the window's title"),
    Guarded<0, F_WindowGetCaption>("window_get_caption", "-> string", "the window's title"),
    Guarded<1, F_WindowSetCursor>("window_set_cursor", "cursor -> none",
        "sets the mouse pointer's shape over the window (cr_default and kin; cr_none hides it)"),
    Guarded<0, F_WindowGetCursor>("window_get_cursor", "-> real", "the mouse pointer's shape over the window"),
    Guarded<1, F_WindowSetColour>("window_set_color"),
    Guarded<1, F_WindowSetColour>("window_set_colour", "colour -> none",
        "sets the colour the window shows around the game"),
    Guarded<0, F_WindowGetColour>("window_get_color"),
    Guarded<0, F_WindowGetColour>("window_get_colour", "-> real", "the colour the window shows around the game"),
    Guarded<1, F_WindowSetMinWidth>("window_set_min_width", "width -> none",
        "sets the narrowest the window may be sized"),
    Guarded<1, F_WindowSetMaxWidth>("window_set_max_width", "width -> none", "sets the widest the window may be sized"),
    Guarded<1, F_WindowSetMinHeight>("window_set_min_height", "height -> none",
        "sets the lowest the window may be sized"),
    Guarded<1, F_WindowSetMaxHeight>("window_set_max_height", "height -> none",
        "sets the tallest the window may be sized"),
    Guarded<2, F_WindowSetPosition>("window_set_position", "x, y -> none", "moves the window on the screen"),
    Guarded<2, F_WindowSetSize>("window_set_size", "width, height -> none", "sizes the window"),
    Guarded<4, F_WindowSetRectangle>("window_set_rectangle", "x, y, width, height -> none",
        "moves and sizes the window"),
    Guarded<0, F_WindowCenter>("window_center", "-> none", "moves the window to the middle of the screen"),
    Guarded<0, F_NoEffect>("window_default", "-> none", "does nothing"),
    Guarded<0, F_WindowGetX>("window_get_x", "-> real", "the x of the window on the screen"),
    Guarded<0, F_WindowGetY>("window_get_y", "-> real", "the y of the window on the screen"),
    Guarded<0, F_WindowGetWidth>("window_get_width", "-> real", "the width of the window's inside"),
    Guarded<0, F_WindowGetHeight>("window_get_height", "-> real", "the height of the window's inside"),
    Guarded<4, F_WindowGetVisibleRects>("window_get_visible_rects", "x1, y1, x2, y2 -> array",
        "the parts of the screens the rectangle covers, eight numbers each"),
    Guarded<2, F_WindowMouseSet>("window_mouse_set", "x, y -> none",
        "moves the mouse pointer to a place of the window"),
    Guarded<3, F_NoEffect>("window_view_mouse_set", "view, x, y -> none", "does nothing"),
    Guarded<0, F_WindowViewsMouseGetX>("window_views_mouse_get_x", "-> real",
        "the mouse's x in the room, through the view it is over"),
    Guarded<0, F_WindowViewsMouseGetY>("window_views_mouse_get_y", "-> real",
        "the mouse's y in the room, through the view it is over"),
    Guarded<2, F_NoEffect>("window_views_mouse_set", "x, y -> none", "does nothing"),
};

// ---- clipboard, window handle and device ----

// Game code may hand these to extensions: the window's own handle (none without a window), and no
// device handle, which this platform has none of to give.
QN_BUILTIN_HANDLER(F_WindowHandle) {
    // Fetched once, so that the null test and the call look at the same pointer. Before the window
    // is made, or when there is none, the script gets a null pointer.
    window::Window* w = Window_Get();
    SetPtr(result, w != nullptr ? w->NativeHandle() : nullptr);
}
QN_BUILTIN_HANDLER(F_WindowDevice) { SetPtr(result, nullptr); }
QN_BUILTIN_HANDLER(F_ClipboardHasText) { SetTruth(result, Clipboard_HasText()); }
// As with the caption, the text's pointer is used within the statement that made it and must not
// be kept beyond it.
QN_BUILTIN_HANDLER(F_ClipboardGetText) { SetString(result, Clipboard_GetText().c_str()); }
QN_BUILTIN_HANDLER(F_ClipboardSetText) {
    // The kind is checked before the text is read, so a number is not turned into text:
    // clipboard_set_text(5) leaves the clipboard as it was and answers 0. After a string has been
    // stored, no result is set.
    if (RValue_Kind(&args[0]) != VALUE_STRING) return SetReal(result, 0);
    Clipboard_SetText(ReadString(args, 0));
}

// window_handle and window_device sit in this table and not in WINDOW_ROWS, so they are registered
// along with the clipboard built-ins.
constexpr BuiltinRow CLIPBOARD_ROWS[] = {
    Guarded<0, F_WindowHandle>("window_handle", "-> pointer",
        "the window's system handle, for native extensions (null without a window)"),
    Guarded<0, F_WindowDevice>("window_device", "-> pointer", "the graphics device (null here)"),
    Guarded<0, F_ClipboardHasText>("clipboard_has_text", "-> real", "1 when the clipboard holds text, else 0"),
    Guarded<0, F_ClipboardGetText>("clipboard_get_text", "-> string", "the clipboard's text"),
    Guarded<1, F_ClipboardSetText>("clipboard_set_text", "text -> none", "puts the text on the clipboard"),
};

}  // namespace

// The handlers and tables are local to this file, so a built-in can be reached by scripts only
// through a row in one of the three tables. Each table has a function of its own, which leaves the
// caller free to register them in separate places and in the order it needs.
void Display_RegisterBuiltins() { RegisterBuiltins(DISPLAY_ROWS); }
void Window_RegisterBuiltins() { RegisterBuiltins(WINDOW_ROWS); }
// A caller that registers just the window table gets neither window_handle nor window_device;
// those two need this call as well.
void Clipboard_RegisterBuiltins() { RegisterBuiltins(CLIPBOARD_ROWS); }
