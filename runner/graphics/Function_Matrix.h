// The matrix built-ins, the script-side matrix stack and the registrar of the 3D built-ins.
//
// Matrices reach scripts as arrays of 16 reals in row-major order (Matrix_Math.h); elements are
// read as reals and narrowed to single precision. The matrix stack (51 entries, depth 0..50) is
// apart from the current matrices: no stack operation changes what is drawn.
#pragma once

// Registers matrix_get ... matrix_transform_vertex, draw_texture_flush and draw_flush; with the
// data-file generation flag (Game_UsesLayers) also the six matrix stack built-ins, the GPU-state
// and the light built-ins, and resets the stack's bottom entry to the identity.
void Matrix_RegisterBuiltins();
