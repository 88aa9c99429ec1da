// Joins user vertex formats and user shaders (each side owns a hook the other fills).
#pragma once

// Start-up: shaders read the inputs of user formats, and vertex buffers see the current shader.
void ShaderVertexFormats_Install();
