// User vertex formats: the layout of one vertex of a script vertex buffer, built element by
// element between vertex_format_begin and vertex_format_end.
//
// Elements are packed in the order they are added, with no padding: element n (from 0) has the
// bit 1 << n and sits at the sum of the sizes before it. A format gets its id when it is ended:
// VERTEX_FORMAT_USER_BIT | the number of formats ended before it, never reused, so an id kept by a
// buffer after its format was deleted finds nothing instead of another format. Code that keeps an
// id looks the format up again (VertexFormat_Find, one compare when it is the last one found)
// rather than keeping a pointer, which would dangle after vertex_format_delete.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gpu/Gpu_Device.h"

enum VertexElementType : int32_t {
    VERTEX_TYPE_FLOAT1 = 1, VERTEX_TYPE_FLOAT2, VERTEX_TYPE_FLOAT3, VERTEX_TYPE_FLOAT4, VERTEX_TYPE_COLOUR,
    VERTEX_TYPE_UBYTE4,
};
enum VertexUsage : int32_t {
    VERTEX_USAGE_POSITION = 1, VERTEX_USAGE_COLOUR, VERTEX_USAGE_NORMAL, VERTEX_USAGE_TEXCOORD,
    VERTEX_USAGE_BLENDWEIGHT, VERTEX_USAGE_BLENDINDICES, VERTEX_USAGE_PSIZE, VERTEX_USAGE_TANGENT,
    VERTEX_USAGE_BINORMAL, VERTEX_USAGE_TESSFACTOR, VERTEX_USAGE_POSITIONT, VERTEX_USAGE_FOG, VERTEX_USAGE_DEPTH,
    VERTEX_USAGE_SAMPLE,
};
// How a shader input reads an element (the device formats the elements map to).
enum VertexInputFormat : int32_t {
    INPUT_R32_FLOAT, INPUT_R32G32_FLOAT, INPUT_R32G32B32_FLOAT, INPUT_R32G32B32A32_FLOAT, INPUT_R8G8B8A8_UNORM,
    INPUT_R8G8B8A8_UINT,
};
constexpr int32_t VERTEX_FORMAT_MAX_ELEMENTS = 32;

struct VertexFormatElement {
    int32_t offset;  // bytes from the start of the vertex
    int32_t type;    // VertexElementType
    int32_t usage;   // VertexUsage
    uint32_t bit;
};

// One shader input per element, in element order: the semantic is the usage number (a shader
// matches it by name through VertexUsage_SemanticName), its index counts the earlier elements of
// the same usage, and everything is per-vertex data in slot 0.
struct VertexInputElement {
    int32_t semantic;
    int32_t semanticIndex;
    int32_t format;  // VertexInputFormat
    int32_t offset;
};

struct VertexFormat {
    uint32_t id = 0;  // 0 while under construction
    std::vector<VertexFormatElement> elements;
    std::vector<VertexInputElement> inputElements;  // made when the format is ended
    uint32_t fullMask = 0;   // OR of the element bits
    int32_t stride = 0;      // bytes per vertex
    uint32_t usageMask = 0;  // OR of 1 << usage
    // How the built-in programs read it: position, colour, texture coordinate and normal (the
    // first of each usage) at their fixed locations; made when the format is ended.
    gpu::VertexLayout builtinLayout;
};

// Bytes of an element type; 0 for a type outside 1..6.
int32_t VertexElementType_Size(int32_t type);
// The device input format of a type (types 1..6).
int32_t VertexElementType_InputFormat(int32_t type);
// The semantic name of a usage ("POSITION", "COLOR", ...); "INVALID" outside 1..14.
const char* VertexUsage_SemanticName(int32_t usage);

// The format with this id, or null.
VertexFormat* VertexFormat_Find(uint32_t id);
// Appends an element of the type and usage with the bit, updating the masks and the stride.
void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit);

// ---- building, as the format built-ins drive it; false when refused (reported) ----
bool VertexFormat_Begin();
// `name` names the built-in in the messages. Usages 5 and 6 are kept as texture coordinates.
bool VertexFormat_Add(const char* name, int32_t type, int32_t usage);
// The new id, or -1 (reported) when no format is being built.
int32_t VertexFormat_End();
// Flushes the batch, then deletes the format; an unknown id does nothing.
void VertexFormat_Delete(uint32_t id);
// Game end: every format and the one under construction go. Ids keep counting, so a vertex
// buffer that outlives its format never finds a different one under the old id.
void VertexFormat_DeleteAll();

// Registers vertex_format_begin ... vertex_format_add_custom (Function_VertexFormat.cpp).
void VertexFormat_RegisterBuiltins();
