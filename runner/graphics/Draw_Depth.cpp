/*
 * Holds the one shared drawing depth, 0 until set, for inline reading.
 */
#include "runner/graphics/Draw_Depth.h"

namespace draw_depth_detail {
float g_depth = 0;
}  // namespace draw_depth_detail

void Draw_SetCurrentDepth(float depth) { draw_depth_detail::g_depth = depth; }
