#include "runner/rooms/drawing/Function_DrawRoom.h"

#include <vector>

#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/views/View_Pixel.h"
#include "runner/rooms/views/View_Variables.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

// The frame target's pixel word (red in the low byte, alpha in the high) under a room position of
// the view being drawn; 0 when it cannot be read.
uint32_t PixelUnder(const RValue* args) {
    int32_t px, py;
    View_RoomToPixel(View_Current(), ReadFloat(args, 0), ReadFloat(args, 1), &px, &py);
    return Display_GetPixel(px, py);
}
QN_BUILTIN_HANDLER(F_DrawGetPixel) { SetReal(result, PixelUnder(args) & 0xFFFFFFu); }
QN_BUILTIN_HANDLER(F_DrawGetPixelExt) { SetReal(result, PixelUnder(args)); }

QN_BUILTIN_HANDLER(F_EnableDrawEvent) { Draw_EnableDrawEvent(ReadBool(args, 0)); }

// An absolute path is drawn where it lies; otherwise moved so that it starts at (x, y).
QN_BUILTIN_HANDLER(F_DrawPath) {
    const int32_t index = ReadInt32(args, 0);
    if (Path_GetData(index) == nullptr) {
        Error_Report("Trying to drawn non-existing path.");
        return;
    }
    const bool absolute = ReadBool(args, 3);
    const std::vector<PathPoint> points =
        absolute ? Path_DrawVertices(index, 0, 0, true) : Path_DrawVertices(index, ReadFloat(args, 1), ReadFloat(args, 2), false);
    std::vector<float> xy;
    xy.reserve(points.size() * 2);
    for (const PathPoint& p : points) xy.insert(xy.end(), {p.x, p.y});
    Draw_LineStrip(xy.data(), int32_t(points.size()));
}

constexpr BuiltinRow DRAW_ROOM_ROWS[] = {
    Guarded<1, F_EnableDrawEvent>("draw_enable_drawevent", "enable -> none",
        "makes instances run their draw events or not"),
    Guarded<2, F_DrawGetPixel>("draw_getpixel", "x, y -> real", "the colour of a pixel of the target drawn to"),
    Guarded<2, F_DrawGetPixelExt>("draw_getpixel_ext", "x, y -> real",
        "the colour and alpha of a pixel of the target drawn to, as one ABGR word"),
    Guarded<4, F_DrawPath>("draw_path", "path, x, y, absolute -> none", "draws a path, from (x, y) or where it lies"),
};

}  // namespace

void DrawRoom_RegisterBuiltins() { RegisterBuiltins(DRAW_ROOM_ROWS); }
