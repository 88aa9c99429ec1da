// The depth at which drawing outside an instance happens (layers, the GUI, room drawing).
#pragma once

float Draw_GetCurrentDepth();
void Draw_SetCurrentDepth(float depth);
