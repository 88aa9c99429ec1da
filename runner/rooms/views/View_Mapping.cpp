/*
 * Converts points between the window and the room through a shared table with one mapping per
 * view. A mouse position goes from client pixels to game pixels, loses its letterbox bars, is
 * scaled to port units and then passes through a view into the room. Version-2 games use the
 * matrices of the view's camera, others the view rectangle and angle. ViewMapping_Set must have
 * filled a record before a point can go through it; until then the point is stretched over the
 * whole room.
 */
#include "runner/rooms/views/View_Mapping.h"

#include <cmath>

#include "runner/graphics/Display_Device.h"
#include "runner/input/IO_Main.h"
#include "runner/input/Window_Main.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

namespace {

// Pi to single precision, used in both directions so that a point is turned back by the angle it
// was turned by.
constexpr double PI_F = 3.1415927;

// active counts the records whose own flag is set, so whatever changes a flag must adjust the
// count too.
struct Mappings {
    ViewMapping records[VIEW_MAPPING_COUNT];
    int32_t active = 0;
};

Mappings& State() {
    static Mappings m;
    return m;
}

bool ValidIndex(int32_t index) { return index >= 0 && index < VIEW_MAPPING_COUNT; }

// A mapped point of a view with NaN or huge values lands at INT32_MIN, not in undefined territory.
int32_t Nearest(double v) { return Real_TruncateToInt32(std::nearbyint(v)); }

// Only views 0-7 of the current room that are drawn to the screen take part.
bool IsCandidate(const CRoom* room, int32_t index) {
    // The index is tested before room->views is read, because the mapping table may be longer than
    // a room's list of views.
    const ViewMapping& m = State().records[index];
    return m.active && index < ROOM_VIEW_COUNT && room->views[index].visible && m.surface == -1;
}

// A back-buffer position in application-surface pixels divided by the view scale (port units).
void ToPortUnits(const ViewMappingSizes& s, float x, float y, float* px, float* py) {
    float ox, oy;
    // With a game width of 1000, bars of 100, a surface width of 800 and a scale of 2, x = 500
    // gives 800 / 800 / 2 * 400 = 200.
    ViewMapping_LetterboxOffsets(s, &ox, &oy);
    *px = std::trunc((s.appWidth / (s.gameWidth - 2 * ox)) / s.scaleX * (x - ox));
    *py = std::trunc((y - oy) * (s.appHeight / (s.gameHeight - 2 * oy)) / s.scaleY);
}

}  // namespace

void ViewMapping_Set(int32_t index, const ViewMapping& mapping) {
    if (!ValidIndex(index)) return;
    ViewMapping& m = State().records[index];
    // Counted before the copy below overwrites the flag, so replacing an active record doesn't
    // count it twice.
    if (!m.active) ++State().active;
    m = mapping;
    // Set whatever the caller's flag says, or the count would no longer match.
    m.active = true;
}

void Window_ClearViewMapping(int32_t index) {
    if (!ValidIndex(index)) return;
    ViewMapping& m = State().records[index];
    // Clearing a record a second time leaves the count alone.
    if (m.active) --State().active;
    m.active = false;
}

void ViewMapping_ResetAll() { State() = Mappings(); }
int32_t ViewMapping_ActiveCount() { return State().active; }
// The record may be inactive, so callers must test its flag.
const ViewMapping* ViewMapping_Get(int32_t index) { return ValidIndex(index) ? &State().records[index] : nullptr; }

ViewMappingSizes ViewMapping_Sizes() {
    ViewMappingSizes s;
    s.gameWidth = float(Display_GetWidth());
    s.gameHeight = float(Display_GetHeight());
    int32_t aw = 0, ah = 0;
    AppSurface_GetSize(&aw, &ah);
    // Without a surface size the game size stands in, which makes the surface ratio 1.
    s.appWidth = aw > 0 ? float(aw) : s.gameWidth;
    s.appHeight = ah > 0 ? float(ah) : s.gameHeight;
    Draw_GetViewScale(&s.scaleX, &s.scaleY);
    // ToPortUnits divides by the scales, so zero becomes 1.
    if (s.scaleX == 0) s.scaleX = 1;
    if (s.scaleY == 0) s.scaleY = 1;
    s.letterbox = Display_GetKeepAspect() && AppSurface_InUse();
    return s;
}

void ViewMapping_LetterboxOffsets(const ViewMappingSizes& s, float* ox, float* oy) {
    *ox = *oy = 0;
    if (!s.letterbox || s.appWidth <= 0 || s.appHeight <= 0) return;
    const float r = s.appWidth / s.appHeight;
    // A game area wider than the surface's shape gets bars at the sides, otherwise above and
    // below. For a surface of 800 by 400 in a game of 1000 by 400, r is 2 and 400 <= 500, so ox =
    // (1000 - 800) / 2 = 100.
    if (s.gameHeight <= s.gameWidth / r)
        *ox = std::trunc((s.gameWidth - r * s.gameHeight) * 0.5f);
    else
        *oy = std::trunc((s.gameHeight - (s.appHeight / s.appWidth) * s.gameWidth) * 0.5f);
}

// Takes game pixels, not client pixels. On false the outputs are left as they were, which callers
// rely on for their fallback values.
bool ViewMapping_WindowToRoom(int32_t index, float x, float y, int32_t* roomX, int32_t* roomY) {
    if (!ValidIndex(index)) return false;
    const ViewMapping& m = State().records[index];
    if (!m.active || m.portWidth == 0 || m.portHeight == 0) return false;
    float px, py;
    ToPortUnits(ViewMapping_Sizes(), x, y, &px, &py);
    const double ax = double(px) - std::trunc(m.portX), ay = double(py) - std::trunc(m.portY);
    if (Rooms_IsVersion2()) {
        CCamera* camera = CameraManager_FindCamera(m.camera);
        if (camera == nullptr) return false;
        if (camera->dirty) Camera_RebuildView(camera);
        // Port units become the range -1 to 1: 100 across a port of 400 gives -0.5.
        const double nx = ax / m.portWidth * 2 - 1, ny = ay / m.portHeight * 2 - 1;
        // The point's z counts as 0 and nothing is divided by w, which fits a projection that
        // keeps w at 1, as an orthographic one does.
        const Matrix& n = camera->inverseViewProjection;
        *roomX = Real_TruncateToInt32(std::trunc(n[0] * nx + n[4] * ny + n[12] + 0.5));
        *roomY = Real_TruncateToInt32(std::trunc(n[1] * nx + n[5] * ny + n[13] + 0.5));
        return true;
    }
    const double fx = ax * m.viewWidth / m.portWidth, fy = ay * m.viewHeight / m.portHeight;
    if (std::fabs(m.angle) < 0.0001f) {
        *roomX = Nearest(m.viewX + fx);
        *roomY = Nearest(fy + m.viewY);
        return true;
    }
    // The angle is negated because this undoes the turn that ViewMapping_RoomToWindow makes about
    // the centre.
    const double t = -double(m.angle) * PI_F / 180.0;
    const double dx = fx - m.viewWidth / 2.0, dy = fy - m.viewHeight / 2.0;
    *roomX = Nearest(m.viewX + m.viewWidth / 2.0 + std::cos(t) * dx + std::sin(t) * dy);
    *roomY = Nearest(m.viewY + m.viewHeight / 2.0 - std::sin(t) * dx + std::cos(t) * dy);
    return true;
}

// The outputs start as the rounded input, so each early return hands the point back unmapped. The
// result is in port units; letterbox bars and client scaling are not put back.
void ViewMapping_RoomToWindow(int32_t index, float x, float y, int32_t* windowX, int32_t* windowY) {
    *windowX = Nearest(x), *windowY = Nearest(y);
    if (!ValidIndex(index)) return;
    const ViewMapping& m = State().records[index];
    if (!m.active || m.viewWidth == 0 || m.viewHeight == 0) return;
    if (Rooms_IsVersion2()) {
        CCamera* camera = CameraManager_FindCamera(m.camera);
        if (camera == nullptr) return;
        if (camera->dirty) Camera_RebuildView(camera);
        const Matrix& p = camera->viewProjection;
        const double w = p[3] * x + p[7] * y + p[15];
        *windowX = Real_TruncateToInt32(std::trunc(((p[0] * x + p[4] * y + p[12]) / w * 0.5 + 0.5) * m.portWidth + m.portX));
        *windowY = Real_TruncateToInt32(std::trunc(((p[1] * x + p[5] * y + p[13]) / w * 0.5 + 0.5) * m.portHeight + m.portY));
        return;
    }
    // Scales from view to port: 100 into a view of 640 on a port of 320 gives 50.
    const double fx = (double(x) - m.viewX) * m.portWidth / m.viewWidth;
    const double fy = (double(y) - m.viewY) * m.portHeight / m.viewHeight;
    if (std::fabs(m.angle) < 0.01f) {
        *windowX = Nearest(m.portX + fx);
        *windowY = Nearest(fy + m.portY);
        return;
    }
    const double t = double(m.angle) * PI_F / 180.0;
    const double dx = fx - m.portWidth / 2.0, dy = fy - m.portHeight / 2.0;
    *windowX = Nearest(std::cos(t) * dx + m.portWidth / 2.0 + m.portX + std::sin(t) * dy);
    *windowY = Nearest(m.portHeight / 2.0 + m.portY - std::sin(t) * dx + std::cos(t) * dy);
}

namespace {

// The mapping whose view (or, with cameras, whose port) holds the point; the room point through
// it. -1 when none holds it, with the point through the lowest-indexed candidate.
int32_t FindView(const CRoom* room, float x, float y, int32_t* roomX, int32_t* roomY, int32_t* tried) {
    *tried = -1;
    const bool v2 = Rooms_IsVersion2();
    const ViewMappingSizes sizes = ViewMapping_Sizes();
    // Runs from the highest index down, so where ports overlap the higher view wins. If none holds
    // the point, the last one tried is the lowest candidate, and its room point stays in the
    // outputs.
    for (int32_t i = VIEW_MAPPING_COUNT - 1; i >= 0; --i) {
        if (!IsCandidate(room, i)) continue;
        *tried = i;
        const ViewMapping& m = State().records[i];
        ViewMapping_WindowToRoom(i, x, y, roomX, roomY);
        if (v2) {
            float px, py;
            ToPortUnits(sizes, x, y, &px, &py);
            if (m.portX <= px && px < m.portX + m.portWidth && m.portY <= py && py < m.portY + m.portHeight) return i;
        } else if (m.viewX <= float(*roomX) && float(*roomX) < m.viewX + m.viewWidth && m.viewY <= float(*roomY) &&
                   float(*roomY) < m.viewY + m.viewHeight) {
            return i;
        }
    }
    return -1;
}

}  // namespace

void Window_ScreenToRoom(float x, float y, int32_t* roomX, int32_t* roomY) {
    const ViewMappingSizes s = ViewMapping_Sizes();
    float ox, oy;
    ViewMapping_LetterboxOffsets(s, &ox, &oy);
    const CRoom* room = Room_Current();
    float sx = 1, sy = 1;
    // Stretches the room over the area between the bars: a room of 2000 in a game of 1000 with
    // bars of 100 gives 2000 / 800 = 2.5. This answer stands unless a candidate view maps the
    // point below.
    if (room != nullptr) sx = float(room->width) / (s.gameWidth - 2 * ox), sy = float(room->height) / (s.gameHeight - 2 * oy);
    *roomX = Real_TruncateToInt32(std::trunc((x - ox) * sx));
    *roomY = Real_TruncateToInt32(std::trunc((y - oy) * sy));
    if (room == nullptr) return;
    int32_t tried;
    FindView(room, x, y, roomX, roomY, &tried);
}

int32_t Window_FindViewAt(float x, float y) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return -1;
    int32_t rx, ry, tried;
    return FindView(room, x, y, &rx, &ry, &tried);
}

void Window_ClientToGame(int32_t x, int32_t y, float* gameX, float* gameY) {
    *gameX = float(x), *gameY = float(y);
    const window::Window* w = Window_Get();
    if (w == nullptr) return;
    int32_t cw = 0, ch = 0;
    w->ClientSize(&cw, &ch);
    // In a client area of 500 showing a game of 1000, x = 100 becomes 200. A client size of zero
    // keeps the coordinate and avoids the division.
    if (cw > 0) *gameX = float(x) * float(Display_GetWidth()) / float(cw);
    if (ch > 0) *gameY = float(y) * float(Display_GetHeight()) / float(ch);
}

namespace {

bool MouseRoom(int32_t device, int32_t* roomX, int32_t* roomY) {
    *roomX = *roomY = 0;
    if (device < 0 || device >= IO_MOUSE_DEVICES) return false;
    const int32_t wx = Input_GetTouchWindowX(device), wy = Input_GetTouchWindowY(device);
    // With no room there is nothing to map into, so the window position is the answer.
    if (Room_Current() == nullptr) {
        *roomX = wx, *roomY = wy;
        return true;
    }
    float gx, gy;
    Window_ClientToGame(wx, wy, &gx, &gy);
    Window_ScreenToRoom(gx, gy, roomX, roomY);
    return true;
}

bool ViewMouse(int32_t index, int32_t* roomX, int32_t* roomY) {
    *roomX = *roomY = 0;
    float gx, gy;
    Window_ClientToGame(Input_GetTouchWindowX(0), Input_GetTouchWindowY(0), &gx, &gy);
    // If the view cannot map the point, the zeros set above remain.
    return ViewMapping_WindowToRoom(index, gx, gy, roomX, roomY);
}

bool GetMouseX(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Window_MouseRoomX(0));
    return true;
}
bool GetMouseY(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(Window_MouseRoomY(0));
    return true;
}

}  // namespace

int32_t Window_MouseRoomX(int32_t device) {
    int32_t x, y;
    // The return value can be dropped, as MouseRoom sets both outputs even for a device out of
    // range, which gives 0.
    MouseRoom(device, &x, &y);
    return x;
}
int32_t Window_MouseRoomY(int32_t device) {
    int32_t x, y;
    MouseRoom(device, &x, &y);
    return y;
}
int32_t Window_ViewMouseX(int32_t index) {
    int32_t x, y;
    ViewMouse(index, &x, &y);
    return x;
}
int32_t Window_ViewMouseY(int32_t index) {
    int32_t x, y;
    ViewMouse(index, &x, &y);
    return y;
}

// Both variables are worked out afresh at each read, from device 0.
void ViewMapping_RegisterBuiltInVariables() {
    Variable_RegisterBuiltIn("mouse_x", "the mouse's x in the room, through the view it is over",
                             GetMouseX, nullptr, false);
    Variable_RegisterBuiltIn("mouse_y", "the mouse's y in the room, through the view it is over",
                             GetMouseY, nullptr, false);
}
