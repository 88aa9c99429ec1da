#include "runner/graphics/Draw_Depth.h"

namespace {
float g_depth = 0;
}  // namespace

float Draw_GetCurrentDepth() { return g_depth; }
void Draw_SetCurrentDepth(float depth) { g_depth = depth; }
