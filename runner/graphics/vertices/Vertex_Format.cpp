/*
 * Builds vertex formats one element at a time and keeps the ended ones in a table by id. Begin
 * opens a single format under construction, Add appends to it, and End gives it an id, derives its
 * two shader-facing layouts and moves it into the table. The file-level table holds that state,
 * along with a one-entry cache of the last lookup, so the deleting functions have to keep the
 * cache in step with the map. Deleting flushes the vertex batch first, because batched vertices
 * may still need the format.
 */
#include "runner/graphics/vertices/Vertex_Format.h"

#include <memory>
#include <unordered_map>

#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Indexed by element type, with entry 0 filling the place of the unused type 0. Types 5 and 6 both
// take four bytes and differ only in how a shader reads them: normalized to 0..1 or as plain
// integers.
constexpr int32_t VERTEX_TYPE_SIZES[7] = {0, 4, 8, 12, 16, 4, 4};
constexpr int32_t VERTEX_TYPE_INPUT_FORMATS[7] = {INPUT_R32_FLOAT,          INPUT_R32_FLOAT,      INPUT_R32G32_FLOAT,
                                           INPUT_R32G32B32_FLOAT,    INPUT_R32G32B32A32_FLOAT, INPUT_R8G8B8A8_UNORM,
                                           INPUT_R8G8B8A8_UINT};
constexpr const char* VERTEX_SEMANTIC_NAMES[15] = {"INVALID",      "POSITION", "COLOR",    "NORMAL",    "TEXCOORD",
                                            "BLENDWEIGHT",  "BLENDINDICES", "PSIZE", "TANGENT",  "BINORMAL",
                                            "TESSFACTOR",   "POSITIONT", "FOG",     "DEPTH",     "SAMPLE"};

struct VertexFormatTable {
    std::unordered_map<uint32_t, std::unique_ptr<VertexFormat>> formats;
    // Points into formats without owning. The unique_ptr values keep a format at the same address
    // when the map rehashes, so only erasing can leave this dangling.
    VertexFormat* lastFound = nullptr;
    uint32_t endedCount = 0;
    std::unique_ptr<VertexFormat> building;
    uint32_t nextBit = 0;  // 0 when idle or after the 32nd element
};
VertexFormatTable g_vertexFormats;

// Where the built-in programs read each usage (their attribute locations).
int BuiltinVertexLocation(int32_t usage) {
    switch (usage) {
        case VERTEX_USAGE_POSITION: return 0;
        case VERTEX_USAGE_COLOUR: return 1;
        case VERTEX_USAGE_TEXCOORD: return 2;
        case VERTEX_USAGE_NORMAL: return 3;
        default: return -1;
    }
}

void BuildVertexInputElements(VertexFormat* format) {
    format->inputElements.clear();
    for (size_t i = 0; i < format->elements.size(); ++i) {
        const VertexFormatElement& e = format->elements[i];
        int32_t index = 0;
        // Two texture coordinates get indices 0 and 1, which a shader sees as TEXCOORD0 and
        // TEXCOORD1.
        for (size_t j = 0; j < i; ++j) index += format->elements[j].usage == e.usage ? 1 : 0;
        format->inputElements.push_back({e.usage, index, VertexElementType_InputFormat(e.type), e.offset});
    }
}

// The first element of each usage the built-in programs read, when its type reads as floats.
void BuildBuiltinVertexLayout(VertexFormat* format) {
    gpu::VertexLayout& layout = format->builtinLayout;
    layout = {};
    layout.stride = static_cast<uint16_t>(format->stride);
    uint32_t taken = 0;
    for (const VertexInputElement& input : format->inputElements) {
        const int location = BuiltinVertexLocation(input.semantic);
        // An integer input is skipped here, and later elements of its usage fail the index test,
        // so that usage then gets no attribute at all. Usages without a fixed location stop at the
        // negative test, before the shift could use -1.
        if (location < 0 || input.semanticIndex != 0 || (taken & (1u << location)) || input.format == INPUT_R8G8B8A8_UINT)
            continue;
        taken |= 1u << location;
        gpu::VertexAttrib& a = layout.attribs[layout.count++];
        a.location = static_cast<uint8_t>(location);
        a.offset = static_cast<uint16_t>(input.offset);
        if (input.format == INPUT_R8G8B8A8_UNORM) {
            a.components = 4, a.type = gpu::AttribType::UByteNorm;
        } else {
            // The float formats are consecutive and start at one component, so the distance gives
            // the count: INPUT_R32G32B32_FLOAT is 2, and 2 - 0 + 1 = 3 components.
            a.components = static_cast<uint8_t>(input.format - INPUT_R32_FLOAT + 1), a.type = gpu::AttribType::Float;
        }
    }
}

}  // namespace

int32_t VertexElementType_Size(int32_t type) { return type >= 1 && type <= 6 ? VERTEX_TYPE_SIZES[type] : 0; }
int32_t VertexElementType_InputFormat(int32_t type) {
    return type >= 1 && type <= 6 ? VERTEX_TYPE_INPUT_FORMATS[type] : INPUT_R32_FLOAT;
}
const char* VertexUsage_SemanticName(int32_t usage) {
    return usage >= 1 && usage <= 14 ? VERTEX_SEMANTIC_NAMES[usage] : VERTEX_SEMANTIC_NAMES[0];
}

VertexFormat* VertexFormat_Find(uint32_t id) {
    if (g_vertexFormats.lastFound != nullptr && g_vertexFormats.lastFound->id == id) return g_vertexFormats.lastFound;
    const auto it = g_vertexFormats.formats.find(id);
    // A miss stores null, so asking again for an unknown id searches the map again.
    g_vertexFormats.lastFound = it != g_vertexFormats.formats.end() ? it->second.get() : nullptr;
    return g_vertexFormats.lastFound;
}

// Works out the offset afresh from the elements already present. FLOAT3, COLOUR and FLOAT2 in turn
// get offsets 0, 12 and 16, and leave a stride of 24; with bits 1, 2 and 4 the full mask is 7.
void VertexFormat_AddElement(VertexFormat* format, int32_t type, int32_t usage, uint32_t bit) {
    int32_t offset = 0;
    for (const VertexFormatElement& e : format->elements) offset += VertexElementType_Size(e.type);
    format->elements.push_back({offset, type, usage, bit});
    format->fullMask |= bit;
    format->stride = offset + VertexElementType_Size(type);
    // The mask keeps the shift below 32 for a usage out of range, which then shares a bit with
    // another: 33 sets the same bit as 1.
    format->usageMask |= 1u << (usage & 31);
}

bool VertexFormat_Begin() {
    if (g_vertexFormats.building != nullptr) {
        Error_Report("vertex_format_begin(): Can't start a new format, still creating another one.");
        return false;
    }
    g_vertexFormats.building = std::make_unique<VertexFormat>();
    g_vertexFormats.nextBit = 1;
    return true;
}

bool VertexFormat_Add(const char* name, int32_t type, int32_t usage) {
    if (g_vertexFormats.building == nullptr) {
        Error_Report("%s(): haven't started a new format.", name);
        return false;
    }
    // Zero also means idle, so this test only means "full" after the check for a format under
    // construction.
    if (g_vertexFormats.nextBit == 0) {
        Error_Report("%s(): Too many elements", name);
        return false;
    }
    // Done before the element is stored, so these share the numbering of the texture coordinates:
    // TEXCOORD followed by BLENDWEIGHT becomes TEXCOORD0 and TEXCOORD1.
    if (usage == VERTEX_USAGE_BLENDWEIGHT || usage == VERTEX_USAGE_BLENDINDICES) usage = VERTEX_USAGE_TEXCOORD;
    VertexFormat_AddElement(g_vertexFormats.building.get(), type, usage, g_vertexFormats.nextBit);
    // After the 32nd element the set bit is shifted out and this becomes 0, which the next call
    // refuses.
    g_vertexFormats.nextBit <<= 1;
    return true;
}

int32_t VertexFormat_End() {
    if (g_vertexFormats.building == nullptr) {
        Error_Report("vertex_format_end(): Can't end format, you haven't started one yet.");
        return -1;
    }
    // Moving out leaves building null, so a new format can be started afterwards.
    std::unique_ptr<VertexFormat> format = std::move(g_vertexFormats.building);
    g_vertexFormats.nextBit = 0;
    format->id = VERTEX_FORMAT_USER_BIT | g_vertexFormats.endedCount++;
    BuildVertexInputElements(format.get());
    // Has to come second, since it reads the inputElements made by the call before it.
    BuildBuiltinVertexLayout(format.get());
    const uint32_t id = format->id;
    g_vertexFormats.formats[id] = std::move(format);
    return static_cast<int32_t>(id);
}

void VertexFormat_Delete(uint32_t id) {
    // Batched vertices of this format are drawn while it still describes them.
    VertexBuilder_Flush();
    const auto it = g_vertexFormats.formats.find(id);
    if (it == g_vertexFormats.formats.end()) return;
    // The cached pointer must go before the erase frees the format, or the next lookup would read
    // freed memory.
    if (g_vertexFormats.lastFound == it->second.get()) g_vertexFormats.lastFound = nullptr;
    g_vertexFormats.formats.erase(it);
}

void VertexFormat_DeleteAll() {
    VertexBuilder_Flush();
    g_vertexFormats.formats.clear();
    g_vertexFormats.lastFound = nullptr;
    g_vertexFormats.building.reset();
    g_vertexFormats.nextBit = 0;
}
