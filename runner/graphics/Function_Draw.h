// The draw-state, primitive and colour built-ins (both the "color" and "colour" spellings share a
// handler), and shader_enable_corner_id.
#pragma once

// Builds the circle tables (Draw_Init) and registers the rows.
void Draw_RegisterBuiltins();
