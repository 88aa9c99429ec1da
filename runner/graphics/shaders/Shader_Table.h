// Shader assets, device shaders, uniforms and the current shader.
//
// The data file's shader chunk holds, per shader, a name, a type code and the GLSL 330 sources of
// its vertex and fragment stages (tools/datafile/README.md gives the layout); an entry holding
// only one of the two texts holds that stage's compile error instead. Each entry becomes a
// record; each record with both sources gets a device shader: the linked program, one constant
// buffer slot with a CPU shadow per std140 uniform block, and the merged uniform, sampler and
// attribute lists. Uniform handles are positions in the merged uniform list (blocks used by the
// vertex stage first); a sampler's register is the texture stage it reads. Writes go to the
// shadows and reach the GPU at the next draw with the shader, so values survive a device loss.
//
// Selecting is two-stage: a pending shader is chosen, then applied (the batch is drawn first, a
// stored compile error is reported, the base-texture stage is chosen and the built-in matrix and
// light uniforms are written). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Device.h"
#include "runner/gamedata/GameData_Image.h"

// Vertex attribute usage codes (shared with vertex formats).
enum ShaderUsage : int32_t {
    USAGE_POSITION = 1, USAGE_COLOR, USAGE_NORMAL, USAGE_TEXCOORD, USAGE_BLENDWEIGHT, USAGE_BLENDINDICES,
    USAGE_PSIZE, USAGE_TANGENT, USAGE_BINORMAL, USAGE_TESSFACTOR, USAGE_POSITIONT, USAGE_FOG, USAGE_DEPTH, USAGE_SAMPLE,
};
// The usage code of an attribute's semantic name, compared without case; unknown names are
// TEXCOORD. A GLSL input is named by its semantic with an optional "in_" in front and an optional
// semantic index after ("in_Position", "in_TexCoord1"); "Colour" is taken as COLOR.
int32_t Shader_UsageFromName(const char* name, int32_t* semanticIndex);
// "INVALID", "POSITION" ... "SAMPLE"; "INVALID" outside 0..14.
const char* Shader_UsageName(int32_t usage);

struct ShaderRecord {
    int32_t index = 0;
    const char* name = nullptr;          // in the data file
    int32_t typeCode = 0;                // type code 1 transposes 4 x 4 float matrices on write
    const char* vertexText = nullptr;    // source, or the stored vertex error
    const char* fragmentText = nullptr;  // source, or the stored fragment error
    std::vector<const char*> attributeNames;
    bool hasError = false;
    std::string errorText;
    uint8_t errorStage = 0;  // 0 vertex, 1 fragment
    int32_t deviceShader = -1;
    // Built-in handles, -1 when absent.
    int32_t baseTextureRegister = -1;
    int32_t matrices = -1, lightsDirection = -1, lightsPosRange = -1, lightsColour = -1, ambientColour = -1,
            lightingEnabled = -1;
};

struct ConstantSlot {
    int32_t reg = 0;  // the uniform slot the program reads the block from
    int32_t bytes = 0;
    int32_t stage = 0;  // 0 vertex, 1 fragment
    std::vector<uint8_t> shadow;
    gpu::Handle block = 0;
    bool dirty = true;
};
struct ShaderUniform {
    std::string name;
    int32_t slot = 0;  // into the merged slot list
    uint32_t offset = 0, bytes = 0;
    int32_t kind = 0, columns = 1, rows = 1, elements = 0;
};
struct ShaderSampler {
    std::string name;
    int32_t reg = 0;
    int32_t stage = 0;
};
struct ShaderAttribute {
    int32_t usage = 0, semanticIndex = 0, location = 0;
};
struct DeviceShader {
    std::string vertexSource, fragmentSource;  // kept to make the program again after a device loss
    gpu::Handle program = 0;
    std::vector<ConstantSlot> slots;
    std::vector<ShaderSampler> samplers;
    std::vector<ShaderUniform> uniforms;
    std::vector<ShaderAttribute> attributes;
    struct CachedLayout {
        uint32_t format = 0;
        bool valid = false;
        gpu::VertexLayout layout;
    };
    std::vector<CachedLayout> layouts;
    int32_t lastLayout = -1;
};

// ---- the table ----
// Reads the shader chunk; false (with the data-file fault set) for an entry outside the image.
bool Shader_Load(const DataImage& image, uint64_t data, uint32_t length);
bool Shader_Compile(ShaderRecord* record);
// -1: the vertex stage, -2: the fragment stage cannot be made (or the pair does not link).
int32_t DeviceShader_Create(const char* vertexSource, const char* fragmentSource);
bool Shader_Exists(int32_t index);
int32_t Shader_FindByName(const char* name);
const char* Shader_GetName(int32_t index);  // "<undefined>" outside the table
int32_t Shader_Count();
ShaderRecord* Shader_Get(int32_t index);
DeviceShader* Shader_Device(const ShaderRecord* record);  // null without one
void Shader_ReleaseDeviceObjects();
void Shader_RestoreDeviceObjects();

// ---- uniforms ----
int32_t Shader_GetUniform(const ShaderRecord* record, const char* name);
int32_t Shader_GetSamplerIndex(const ShaderRecord* record, const char* name);
void DeviceShader_SetUniform(DeviceShader* shader, int32_t handle, const void* data, uint32_t bytes);
bool Shader_SetUniformFloat(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformInt(int32_t handle, int32_t count, const double values[4]);
bool Shader_SetUniformData(int32_t handle, int32_t count, const void* values);
bool Shader_SetUniformMatrix(int32_t handle, int32_t count, const float* matrices);

// ---- the current shader ----
void Shader_SetPending(ShaderRecord* record);
ShaderRecord* Shader_Pending();
ShaderRecord* Shader_Current();
bool Shader_ChangePending();
// The shader the next draw uses is a user's: the one set since the last draw, else the one applied.
bool Shader_UserShaderActive();
void Shader_Apply();
void Shader_ReportCompileError(const ShaderRecord* record);
// The current matrices changed: the current shader's qn_Matrices takes them.
void Shader_OnMatricesChanged();

// ---- drawing ----
// For the vertex builder's draw: Builtin when no device shader is current; otherwise the current
// program and the layout of `format` (null when the shader and the format share no attribute).
enum class ShaderDraw { Builtin, User };
ShaderDraw Shader_PrepareDraw(uint32_t format, gpu::Handle* program, const gpu::VertexLayout** layout);
// The layout of a format for a device shader (cached per format).
const gpu::VertexLayout* DeviceShader_GetInputLayout(DeviceShader* shader, uint32_t format);
// Uploads dirty shadows and binds every slot.
void DeviceShader_CommitConstants(DeviceShader* shader);

// Where user vertex formats are described: the elements of a format for a usage and semantic
// index. Until the vertex-format code fills it, no user format has elements.
struct ShaderFormatElement {
    gpu::AttribType type = gpu::AttribType::Float;
    uint8_t components = 0;
    uint16_t offset = 0;
    uint16_t stride = 0;
};
using ShaderFormatLookup = bool (*)(uint32_t format, int32_t usage, int32_t semanticIndex, ShaderFormatElement* out);
void Shader_SetFormatLookup(ShaderFormatLookup lookup);

// Every record and device shader gone, nothing pending or current: at game end, before the
// device and the data image go.
void Shader_FreeAll();
// Test support: every record and device shader gone, nothing pending or current.
void Shader_ResetForTests();
