// The depth at which drawing outside an instance happens (layers, the GUI, room drawing).
#pragma once

namespace draw_depth_detail {
extern float g_depth;  // read through Draw_GetCurrentDepth; inline because every vertex reads it
}
inline float Draw_GetCurrentDepth() { return draw_depth_detail::g_depth; }
void Draw_SetCurrentDepth(float depth);
