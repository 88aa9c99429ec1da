// The built-in program pairs and the one draw call of the vertex builder.
//
// Pair 16 (position, colour), pair 24 (position, colour, texture), pair 36 (the 36-byte format
// unlit) and pair 36-lit (with the eight directional and eight point lights). Every vertex
// shader: clip position = (x, y, z, 1) x worldviewprojmat; fog factor = (view z - fogstart) x
// rcpfogrange when fog is on, else 0, passed on unclamped. Every pixel shader: c = texture x
// vertex colour (pair 16: the vertex colour); with the alpha test on, a pixel survives only when
// its alpha is strictly greater than the reference; fog blends red, green and blue towards the
// fog colour by the factor clamped to 0..1 and never changes alpha. Lighting: the sum over the
// lights of max(-n . d, 0) x light colour (point lights add only inside their range, without
// attenuation), times the vertex colour, plus the ambient colour, each component at most 1;
// alpha stays the vertex alpha. The GLSL 330 sources are in Builtin_Shaders.cpp; each pair is
// made with and without its fog and alpha-test code, and a draw takes the one the state needs.
// A batch of 24-byte vertices that are all white and opaque (most sprites, tiles and the
// application surface) draws with pair 24 less the colour: texture x 1 is the texture, so the
// pixels are the same, and a software rasteriser neither sets up nor interpolates a colour.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

bool BuiltinShaders_Create();
// The sources of the program(s) a first frame nearly always draws with, for a device to compile
// ahead of its first draw (gpu::PrepareOffscreenContext).
std::vector<gpu::ProgramSource> BuiltinShaders_FirstFrameSources();
void BuiltinShaders_Release();
// What the caller knows of the colour words of the vertices it draws.
enum class VertexColours : uint8_t {
    Mixed,     // any colours, or not known
    AllWhite,  // every vertex 0xFFFFFFFF (24-byte format)
};
// One draw of `count` vertices of `format` from `buffer` at byte `offset` with the pair the
// format (and, for the 24-byte format, `colours`) asks for; a format without one logs "Draw
// failed due to invalid input layout\n".
void BuiltinShaders_Draw(int32_t kind, uint32_t count, uint32_t offset, uint32_t format, gpu::Handle buffer,
                         VertexColours colours = VertexColours::Mixed);
