// User vertex formats meet user shaders here: the shader table asks which element of a format a
// program's input reads, and vertex buffers ask whether a user shader will draw them.
#include "runner/graphics/shaders/Shader_VertexFormats.h"

#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/graphics/vertices/Vertex_Format.h"

namespace {

bool FormatElementFor(uint32_t id, int32_t usage, int32_t semanticIndex, ShaderFormatElement* out) {
    const VertexFormat* format = VertexFormat_Find(id);
    if (format == nullptr) return false;
    for (const VertexInputElement& input : format->inputElements) {
        if (input.semantic != usage || input.semanticIndex != semanticIndex) continue;
        switch (input.format) {
            case INPUT_R32_FLOAT: *out = {gpu::AttribType::Float, 1, 0, 0}; break;
            case INPUT_R32G32_FLOAT: *out = {gpu::AttribType::Float, 2, 0, 0}; break;
            case INPUT_R32G32B32_FLOAT: *out = {gpu::AttribType::Float, 3, 0, 0}; break;
            case INPUT_R32G32B32A32_FLOAT: *out = {gpu::AttribType::Float, 4, 0, 0}; break;
            case INPUT_R8G8B8A8_UNORM: *out = {gpu::AttribType::UByteNorm, 4, 0, 0}; break;
            case INPUT_R8G8B8A8_UINT: *out = {gpu::AttribType::UByte, 4, 0, 0}; break;
            default: return false;
        }
        out->offset = uint16_t(input.offset);
        out->stride = uint16_t(format->stride);
        return true;
    }
    return false;
}

}  // namespace

void ShaderVertexFormats_Install() {
    Shader_SetFormatLookup(FormatElementFor);
    VertexBuffer_SetHooks({Shader_UserShaderActive});
}
