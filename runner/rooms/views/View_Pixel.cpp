#include "runner/rooms/views/View_Pixel.h"

#include <cmath>

#include "runner/graphics/Display_View.h"
#include "runner/graphics/Matrix_Math.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Table.h"

namespace {

// Nearest whole pixel; positions beyond the int range (or NaN) are held at its ends.
int32_t Round(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(std::lround(v));
}

// Normalised device position through a view-projection: -1..1 across the port, left to right and
// top to bottom (the device's upper-left origin).
bool Through(const Matrix& viewProjection, double x, double y, double* nx, double* ny) {
    const float* m = viewProjection.m;
    const double cx = x * m[0] + y * m[4] + m[12];
    const double cy = x * m[1] + y * m[5] + m[13];
    const double w = x * m[3] + y * m[7] + m[15];
    if (!(std::fabs(w) > 0)) return false;
    *nx = cx / w, *ny = cy / w;
    return true;
}

// The view-projection a view without a camera draws with (the 2D view of its rectangle).
Matrix RectangleViewProjection(const RoomView& v) {
    Matrix view, projection, out;
    Display_BuildView2D(v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.angle, &view, &projection);
    Matrix_Multiply(&out, view, projection);
    return out;
}

}  // namespace

void View_RoomToPixel(int32_t view, float x, float y, int32_t* px, int32_t* py) {
    *px = Round(x), *py = Round(y);
    const CRoom* room = Room_Current();
    if (room == nullptr || view < 0 || view >= ROOM_VIEW_COUNT) return;
    const RoomView& v = room->views[view];
    if (v.portWidth <= 0 || v.portHeight <= 0) return;
    double nx = 0, ny = 0;
    if (const CCamera* camera = CameraManager_FindCamera(v.cameraId)) {
        if (!Through(camera->viewProjection, x, y, &nx, &ny)) return;
    } else {
        if (!(v.viewWidth > 0) || !(v.viewHeight > 0)) return;
        if (!Through(RectangleViewProjection(v), x, y, &nx, &ny)) return;
    }
    *px = Round(v.portX + (nx + 1) / 2 * v.portWidth);
    *py = Round(v.portY + (ny + 1) / 2 * v.portHeight);
}
