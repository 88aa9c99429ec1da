// What game code asks of the game window: its size and place, full screen, caption, colour,
// cursor, sizing limits, the mouse, the outputs it may lie on, and the clipboard.
//
// A new size or a switch of full screen is not carried out at once: it is recorded (the pending
// size, the full-screen request) and the display-reset countdown of Window_Main.h is set, so the
// window and the back buffer change together a few frames later (Window_ApplyPendingChange, run
// by the display layer when the countdown ends). Without a window every query answers 0 or the
// empty text and every change is only recorded. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetX();
int32_t Window_GetY();
// Not in full screen: the client area's top-left corner goes to (x, y) on the screen.
void Window_SetPosition(int32_t x, int32_t y);
// Both sides above 0: the size becomes pending; unless the window already has it or is in full
// screen, the countdown becomes DISPLAY_RESET_FRAMES (a countdown of 1 stays 1).
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
// Not in full screen: centred on the screen, keeping its size.
void Window_Center();
// A change of the request sets the countdown; leaving windowed mode remembers the client size to
// come back to.
void Window_SetFullscreen(bool on);
bool Window_GetFullscreen();
// While the countdown runs: outside full screen (shown or asked for), the window takes the pending
// size in place, its top-left corner kept; answers that size, false when no size is pending.
bool Window_ApplyPendingSize(int32_t* width, int32_t* height);
// At the end of the countdown: the window takes the full-screen request and the pending size (a
// size pending while in full screen waits for the return to windowed mode); answers the client
// size the back buffer must take.
void Window_ApplyPendingChange(int32_t* width, int32_t* height);

void Window_SetCaption(const char* text);
const std::string& Window_GetCaption();
// Kept with alpha 0xFF; answered as its low 24 bits.
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();
// The cursor constant as set; its slot's system cursor shows over the client area while the
// show-cursor option is on (Window_Main.h). Constants with no slot are kept and change nothing.
void Window_SetCursor(int32_t cursor);
int32_t Window_GetCursor();
// The cursor slot a constant names (0 arrow, 1 none, 2 cross ... 14 size all), -1 for none.
int32_t Window_CursorSlot(int32_t cursor);
void Window_SetMinWidth(int32_t n);
void Window_SetMaxWidth(int32_t n);
void Window_SetMinHeight(int32_t n);
void Window_SetMaxHeight(int32_t n);
// Only while the window has the focus.
void Window_SetMousePos(int32_t x, int32_t y);
void Display_SetMousePosition(int32_t x, int32_t y);
void Display_GetMousePosition(int32_t* x, int32_t* y);
// For each output: the part of (x1, y1)-(x2, y2) on it (zeros when none), then its rectangle:
// 8 values an output. There is one output, the screen the window reports.
std::vector<double> Window_GetMonitorRects(double x1, double y1, double x2, double y2);
// The window's display's pixels per inch across (or down); the usual 96 without a window, off-screen
// or when the display does not say.
float Window_DisplayDpi(bool vertical);

bool Clipboard_HasText();
std::string Clipboard_GetText();
void Clipboard_SetText(const char* text);
