// Window positions to room positions through the views: every view the frame drawing updates
// leaves a mapping (its room rectangle and angle, its port in application-surface pixels, its
// surface and camera), and mouse and touch positions map back through the topmost mapping that
// holds them.
//
// The way from a window pixel to the room: the window's client pixel is first taken to the back
// buffer (the window's drawing size, which the application surface is shown over); the letterbox of a kept
// aspect ratio is taken off; the rest is scaled to application-surface pixels and divided by the
// view scale, giving port units; then through the view rectangle (turned by its angle), or in a
// game with cameras through the camera's inverse view-projection. Mappings are tried from the
// highest index down, so of two overlapping views the later one wins; a point in no view maps
// through the lowest-indexed one.
//
// Results are whole room units (nearest, ties to even, or truncated where noted in the code).
// Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t VIEW_MAPPING_COUNT = 32;

struct ViewMapping {
    bool active = false;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;  // room units
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;  // port units
    float angle = 0;                                            // degrees
    int32_t surface = -1;                                       // -1: drawn to the screen
    int32_t camera = -1;
};

// Indexes 0-31; others are ignored.
void ViewMapping_Set(int32_t index, const ViewMapping& mapping);
void Window_ClearViewMapping(int32_t index);
void ViewMapping_ResetAll();
int32_t ViewMapping_ActiveCount();
const ViewMapping* ViewMapping_Get(int32_t index);

// The sizes the conversions work with: the back buffer W x H, the application surface AW x AH,
// the view scale SX, SY and whether the letterbox applies. Read from the display and the frame
// drawing; tests may read them to check a set-up.
struct ViewMappingSizes {
    float gameWidth, gameHeight;  // the back buffer
    float appWidth, appHeight;
    float scaleX, scaleY;
    bool letterbox;
};
ViewMappingSizes ViewMapping_Sizes();
// Letterbox offsets in back-buffer pixels (0, 0 without aspect keeping).
void ViewMapping_LetterboxOffsets(const ViewMappingSizes& sizes, float* ox, float* oy);

// Back-buffer position (x, y) to the room through one mapping; false, nothing written, for an
// inactive mapping, a zero-sized port or (with cameras) a camera that no longer exists.
bool ViewMapping_WindowToRoom(int32_t index, float x, float y, int32_t* roomX, int32_t* roomY);
// Room position to the back buffer through one mapping; an inactive or zero-sized one answers the
// room position rounded.
void ViewMapping_RoomToWindow(int32_t index, float x, float y, int32_t* windowX, int32_t* windowY);
// Back-buffer position to the room through the view under it (the whole room scaled over the back
// buffer when no view is drawn, the position itself without a room).
void Window_ScreenToRoom(float x, float y, int32_t* roomX, int32_t* roomY);
// The mapping under a back-buffer position, -1 when none.
int32_t Window_FindViewAt(float x, float y);

// A window client position taken to the back buffer.
void Window_ClientToGame(int32_t x, int32_t y, float* gameX, float* gameY);
// Mouse device 0-9 in room units (0 for other devices; window pixels without a room).
int32_t Window_MouseRoomX(int32_t device);
int32_t Window_MouseRoomY(int32_t device);
// Mouse device 0 through mapping `index`; 0 when that mapping gives no answer.
int32_t Window_ViewMouseX(int32_t index);
int32_t Window_ViewMouseY(int32_t index);

// mouse_x, mouse_y (read-only variables).
void ViewMapping_RegisterBuiltInVariables();
