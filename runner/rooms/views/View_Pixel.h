// Room positions as window pixels through one view of the current room: what draw_getpixel
// reads back.
#pragma once

#include <cstdint>

// The room position (x, y) as a pixel of the view's port: through the view's camera (its
// view-projection) when it has one, else through the view rectangle turned by its angle (degrees)
// about its centre; rounded to the nearest pixel. The rounded position itself for a view outside
// 0..7, without a current room, or whose view or port has no size.
void View_RoomToPixel(int32_t view, float x, float y, int32_t* px, int32_t* py);
