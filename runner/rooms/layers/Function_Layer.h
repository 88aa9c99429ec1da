// The layer built-ins: the general ones here, with the element kinds' rows (Function_LayerElements)
// registered among them in their order.
#pragma once

void Layer_RegisterBuiltins();

// The forced draw depth that layer_force_draw_depth sets (off, 0 at start).
bool Layer_IsDrawDepthForced();
float Layer_ForcedDepth();
void Layer_ResetForcedDepth();
