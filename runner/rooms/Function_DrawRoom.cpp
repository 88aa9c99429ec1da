#include "runner/rooms/Function_DrawRoom.h"

#include "runner/graphics/Display_Device.h"
#include "runner/rooms/Draw_Room.h"
#include "runner/rooms/View_Pixel.h"
#include "runner/rooms/View_Variables.h"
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

constexpr BuiltinRow DRAW_ROOM_ROWS[] = {
    Guarded<1, F_EnableDrawEvent>("draw_enable_drawevent"),
    Guarded<2, F_DrawGetPixel>("draw_getpixel"),
    Guarded<2, F_DrawGetPixelExt>("draw_getpixel_ext"),
};

}  // namespace

void DrawRoom_RegisterBuiltins() { RegisterBuiltins(DRAW_ROOM_ROWS); }
