/*
 * Carries script calls over to the shader table and the texture stages. Choosing a shader marks it
 * as pending and applies it if it differs from the current one. The uniform writers first draw the
 * batched vertices and apply what is pending, because handles are looked up in the current shader.
 * Queries that can refuse a handle set a fallback result before they check it, so a refused call
 * still answers. The row table ties script names to handlers, and the direct entries go through
 * the same helpers as the script calls.
 */
#include "runner/graphics/shaders/Function_Shader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"

namespace {

using namespace qn::builtin;

// The record an index names; reports "Illegal shader handle" and answers null outside the table.
ShaderRecord* RecordOrReport(int32_t index) {
    ShaderRecord* record = Shader_Get(index);
    if (record == nullptr) Error_Report("%s", "Illegal shader handle");
    return record;
}

// Applying flushes the batch, reports a broken shader's error again and rewrites the built-in
// uniforms, so it is skipped when nothing changed.
void ApplyWhenChanged() {
    if (Shader_ChangePending()) Shader_Apply();
}

// Uniform writers draw what was batched with the values it was batched under first.
void FlushAndApply() {
    VertexBuilder_Flush();
    // A handle is an index into the current shader's uniforms, so a pending shader has to become
    // current before the write.
    ApplyWhenChanged();
}

// The kind is tested first, since pArray means something only when the value is an array.
bool ShaderIsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY && v->pArray != nullptr; }

// Index -1 selects default drawing, which the table holds as a null record. Another index outside
// the table is reported and leaves the selection as it was. No flush is needed here, as
// Shader_Apply draws the batch before it switches.
void SetShader(int32_t index) {
    ShaderRecord* record = nullptr;
    if (index != -1) {
        record = RecordOrReport(index);
        if (record == nullptr) return;
    }
    Shader_SetPending(record);
    ApplyWhenChanged();
}

void ResetShader() {
    // This flush happens even when the default shader is already in use, a case in which
    // Shader_Apply is not reached.
    VertexBuilder_Flush();
    Shader_SetPending(nullptr);
    ApplyWhenChanged();
}

QN_BUILTIN_HANDLER(F_ShaderSet) { SetShader(ReadInt32(args, 0)); }

QN_BUILTIN_HANDLER(F_ShaderGetName) {
    const int32_t index = ReadInt32(args, 0);
    // Undefined is set before the lookup so that an illegal index leaves it as the answer; a
    // shader that merely lacks a name gives an empty string instead.
    SetUndefined(result);
    const ShaderRecord* record = Shader_Get(index);
    if (record == nullptr) return Error_Report("Illegal shader index %d", index);
    SetString(result, record->name != nullptr ? record->name : "");
}

QN_BUILTIN_HANDLER(F_ShaderReset) { ResetShader(); }

QN_BUILTIN_HANDLER(F_ShaderCurrent) {
    // The pending record is what the last accepted selection asked for, whether or not it has been
    // applied yet.
    const ShaderRecord* pending = Shader_Pending();
    SetReal(result, pending != nullptr ? pending->index : -1);
}

QN_BUILTIN_HANDLER(F_ShaderGetUniform) {
    // An illegal shader and an unknown name both end as -1, and a write through handle -1 is
    // ignored by the table, so scripts may pass the answer on unchecked.
    SetReal(result, -1);
    const ShaderRecord* record = RecordOrReport(ReadInt32(args, 0));
    if (record == nullptr) return;
    SetReal(result, Shader_GetUniform(record, ReadString(args, 1)));
}

QN_BUILTIN_HANDLER(F_ShaderGetSamplerIndex) {
    // The answer is the texture stage the sampler reads, the number texture_set_stage expects, and
    // not a place in the sampler list.
    SetReal(result, -1);
    const ShaderRecord* record = RecordOrReport(ReadInt32(args, 0));
    if (record == nullptr) return;
    SetReal(result, Shader_GetSamplerIndex(record, ReadString(args, 1)));
}

// handle, then up to four values; a call without a handle reads it as undefined and is refused
// by the reader.
template <bool INTEGER>
void SetUniformValues(int32_t argc, const RValue* args) {
    FlushAndApply();
    const PaddedArgs<5> padded(argc, args);
    // The argument count includes the handle, so one is taken off and the rest is held to 0
    // through 4: three arguments give 2 values, eight give 4 and none gives 0.
    const int32_t count = std::min(std::max(argc - 1, 0), 4);
    double values[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < count; ++i) values[i] = ReadReal(padded.Values(), i + 1);
    const int32_t handle = ReadInt32(padded.Values(), 0);
    if (INTEGER) {
        Shader_SetUniformInt(handle, count, values);
    } else {
        Shader_SetUniformFloat(handle, count, values);
    }
}
QN_BUILTIN_HANDLER(F_ShaderSetUniformI) { SetUniformValues<true>(argc, args); }
QN_BUILTIN_HANDLER(F_ShaderSetUniformF) { SetUniformValues<false>(argc, args); }

template <bool INTEGER>
void SetUniformArray(const RValue* args) {
    // Tested before the flush, so a call with the wrong kind of argument neither draws the batch
    // nor applies a pending shader.
    if (!ShaderIsArray(&args[1])) return Error_Report("%s", "Illegal argument type");
    FlushAndApply();
    const RefDynamicArrayOfRValue* array = args[1].pArray;
    const int32_t length = array->length;
    if (length <= 0) return Error_Report("%s", "Illegal array count");
    // Integers and floats are both stored as raw 32-bit words, so one buffer type and one call
    // serve the two cases. Copying with memcpy keeps the exact bits without breaking the aliasing
    // rules.
    std::vector<uint32_t> words(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        if (INTEGER) {
            const int32_t v = ZKGetInt32(array->elements, i);
            std::memcpy(&words[i], &v, 4);
        } else {
            const float v = ZKGetFloat(array->elements, i);
            std::memcpy(&words[i], &v, 4);
        }
    }
    Shader_SetUniformData(ReadInt32(args, 0), length, words.data());
}
QN_BUILTIN_HANDLER(F_ShaderSetUniformIArray) { SetUniformArray<true>(args); }
QN_BUILTIN_HANDLER(F_ShaderSetUniformFArray) { SetUniformArray<false>(args); }

QN_BUILTIN_HANDLER(F_ShaderSetUniformMatrix) {
    FlushAndApply();
    Matrix world;
    Matrix_Get(MATRIX_WORLD, &world);
    float data[16];
    for (int i = 0; i < 16; ++i) data[i] = world[i];
    Shader_SetUniformMatrix(ReadInt32(args, 0), 1, data);
}

QN_BUILTIN_HANDLER(F_ShaderSetUniformMatrixArray) {
    if (!ShaderIsArray(&args[1])) return Error_Report("%s", "Illegal argument type");
    FlushAndApply();
    const RefDynamicArrayOfRValue* array = args[1].pArray;
    if (array->length < 16) return Error_Report("%s", "Illegal array count");
    // Only whole matrices are sent: an array of 40 numbers gives 2 matrices, and its last 8
    // numbers are ignored.
    const int32_t matrices = array->length / 16;
    std::vector<float> data(static_cast<size_t>(matrices) * 16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = ZKGetFloat(array->elements, static_cast<int>(i));
    Shader_SetUniformMatrix(ReadInt32(args, 0), matrices, data.data());
}

QN_BUILTIN_HANDLER(F_ShaderIsCompiled) {
    // An illegal handle answers 0, the same as a shader that failed to compile.
    SetReal(result, 0);
    const ShaderRecord* record = RecordOrReport(ReadInt32(args, 0));
    if (record == nullptr) return;
    SetReal(result, record->hasError ? 0 : 1);
}

QN_BUILTIN_HANDLER(F_ShadersAreSupported) { SetReal(result, 1); }

// A texture argument: a page index, -1 / a number below the page count (none), or the handle of
// a page entry the runner made. Anything else names nothing and is never read through.
enum class TextureArg { Page, None, Unusable };
// Tries the value as a page index first, then as no texture, and only then as an entry handle. The
// order keeps small plain numbers from being taken for handles. The page is written only when the
// answer is Page.
TextureArg ResolveTexture(intptr_t value, int32_t* page) {
    const DrawTextureHooks& hooks = Draw_TextureHooks();
    // Scripts may pass a pointer-sized handle; the page hook is asked about its low 32 bits only.
    const auto low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uintptr_t>(value)));
    if (hooks.requestPage != nullptr && hooks.requestPage(low)) {
        *page = low;
        return TextureArg::Page;
    }
    // The page hook has already turned the value down, so a number below the page count means
    // there is nothing to bind.
    if (value == -1 || value < Texture_Count()) return TextureArg::None;
    const TexturePageEntry* entry = hooks.entryFromHandle != nullptr ? hooks.entryFromHandle(value) : nullptr;
    if (entry == nullptr) return TextureArg::Unusable;
    const int32_t entryPage = TexturePageEntry_Word(entry, TPE_PAGE);
    // The page an entry names is requested as well, so a Page answer means that the hook accepted
    // that page.
    if (hooks.requestPage == nullptr || !hooks.requestPage(entryPage)) return TextureArg::Unusable;
    *page = entryPage;
    return TextureArg::Page;
}

QN_BUILTIN_HANDLER(F_TextureSetStage) {
    const intptr_t value = ZKGetPtrOrInt(args, 1);
    // What is batched has to be drawn with the textures bound until now, before the stage changes.
    VertexBuilder_Flush();
    int32_t page = -1;
    const TextureArg resolved = ResolveTexture(value, &page);
    // Here the stage keeps its texture. A None answer goes on instead and binds null, which is how
    // a script empties a stage.
    if (resolved == TextureArg::Unusable) return;
    const int32_t stage = ReadInt32(args, 0);
    DeviceTexture* texture = nullptr;
    if (resolved == TextureArg::Page && Draw_TextureHooks().pageTexture != nullptr) {
        texture = Draw_TextureHooks().pageTexture(page);
    }
    DeviceTexture_BindStage(stage, texture);
}

template <bool WIDTH>
void TexelSize(RValue* result, const RValue* args) {
    // The size stays 1 when the argument resolves to no page or the page has no record.
    SetReal(result, 1);
    int32_t page = -1;
    if (ResolveTexture(ZKGetPtrOrInt(args, 0), &page) != TextureArg::Page) return;
    const TextureRecord* record = Texture_GetRecord(page);
    if (record != nullptr) SetReal(result, WIDTH ? record->texelWidth : record->texelHeight);
}
QN_BUILTIN_HANDLER(F_TextureGetTexelWidth) { TexelSize<true>(result, args); }
QN_BUILTIN_HANDLER(F_TextureGetTexelHeight) { TexelSize<false>(result, args); }

// The two value setters carry -1 in place of a fixed argument count, because they take a handle
// and a varying number of values; SetUniformValues pads a short call itself.
constexpr BuiltinRow SHADER_ROWS[] = {
    Guarded<1, F_ShaderSet>("shader_set", "shader -> none", "draws what follows with a shader"),
    Guarded<1, F_ShaderGetName>("shader_get_name", "shader -> string|undefined", "a shader's name"),
    {"shader_reset", F_ShaderReset, 0, "-> none", "draws what follows with the default shader again"},
    {"shader_current", F_ShaderCurrent, 0, "-> real", "the shader drawing uses (-1 for the default one)"},
    Guarded<2, F_ShaderGetUniform>("shader_get_uniform", "shader, name -> real",
        "the handle of one of a shader's uniforms (-1 when it has none of that name)"),
    Guarded<2, F_ShaderGetSamplerIndex>("shader_get_sampler_index", "shader, name -> real",
        "the texture stage of one of a shader's samplers (-1 when none)"),
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1, "uniform, value... -> none",
     "sets an integer uniform (one to four values)"},
    Guarded<2, F_ShaderSetUniformIArray>("shader_set_uniform_i_array", "uniform, array -> none",
        "sets an integer array uniform"),
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1, "uniform, value... -> none",
     "sets a float uniform (one to four values)"},
    Guarded<2, F_ShaderSetUniformFArray>("shader_set_uniform_f_array", "uniform, array -> none",
        "sets a float array uniform"),
    Guarded<1, F_ShaderSetUniformMatrix>("shader_set_uniform_matrix", "uniform -> none",
        "sets a matrix uniform to the world, view and projection matrices joined"),
    Guarded<2, F_ShaderSetUniformMatrixArray>("shader_set_uniform_matrix_array", "uniform, array -> none",
        "sets a matrix array uniform"),
    Guarded<1, F_ShaderIsCompiled>("shader_is_compiled", "shader -> real", "1 when the shader compiled, else 0"),
    {"shaders_are_supported", F_ShadersAreSupported, 0, "-> real", "1: shaders are supported"},
    Guarded<2, F_TextureSetStage>("texture_set_stage", "stage, texture -> none",
        "gives a sampler's texture stage a texture"),
    Guarded<1, F_TextureGetTexelWidth>("texture_get_texel_width", "texture -> real",
        "the width of one texel of a texture, in texture coordinates"),
    Guarded<1, F_TextureGetTexelHeight>("texture_get_texel_height", "texture -> real",
        "the height of one texel of a texture, in texture coordinates"),
};

}  // namespace

void Shader_RegisterBuiltins() { RegisterBuiltins(SHADER_ROWS); }
// Runs the same handle check and pending step as the script call, so both ways of selecting a
// shader can be mixed freely.
void Shader_SetDirect(int32_t shader) { SetShader(shader); }
void Shader_ResetDirect() { ResetShader(); }
