/*
 * Implements the script functions that read and change the GPU render state: blending, depth, fog,
 * culling, alpha test and texture sampling. A setter typically checks its argument count, converts
 * the arguments to 32-bit words and hands them to the shared render-state manager; getters take
 * the words back out, so floats are stored and read as bits on both sides. The near-identical
 * sampler functions are templates over the word, its reading and its messages. Two key tables
 * carry the whole state into a map and back, and a row table at the end ties script names to
 * handlers.
 */
#include "runner/graphics/state/Function_GpuState.h"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>

#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

using namespace qn::builtin;

// The handlers keep no render state of their own: what they set and get lives in this one manager.
RenderStateManager& Words() { return RenderState(); }

// Every setter answers -1, whatever happens.
void PresetMinusOne(RValue* result) { SetReal(result, -1.0); }

// The kind is tested before the pointer, because pArray means something only in an array value. An
// array value with a null pointer counts as no array.
bool GpuIsArray(const RValue* v) { return RValue_Kind(v) == VALUE_ARRAY && v->pArray != nullptr; }
// Gives -1 for a value that is no array, which keeps it apart from an empty array of length 0.
int32_t GpuArrayLength(const RValue* v) { return GpuIsArray(v) ? v->pArray->length : -1; }

// The values of a setter that takes `n` arguments or one array of them: null after reporting.
const RValue* SpreadOrArray(int32_t argc, const RValue* args, int32_t n, bool atLeast, const char* countMessage,
                            const char* arrayMessage) {
    // The result points into the caller's arguments or into the array's own storage; nothing is
    // copied, so it must be used before either goes away. The single-argument form can be told
    // from the spread form only because the callers pass an n of 2 or 4, never 1.
    if (argc == n) return args;
    if (argc != 1) {
        Error_Report("%s", countMessage);
        return nullptr;
    }
    const int32_t length = GpuArrayLength(&args[0]);
    // A value that is no array has length -1 and fails here too. With atLeast set, as
    // gpu_set_blendmode_ext does, a longer array passes and its extra values stay unread;
    // otherwise three or five values are refused where four are wanted.
    if (length < 0 || (atLeast ? length < n : length != n)) {
        Error_Report("%s", arrayMessage);
        return nullptr;
    }
    return args[0].pArray->elements;
}

// The manager holds sampler words per stage, so a setter without a stage writes the same word to
// each. After that stage 0, which the getters without a stage read, speaks for all of them until
// one stage is changed alone.
void SetAllStages(int k, uint32_t value) {
    for (int stage = 0; stage < RenderStateManager::STAGES; ++stage) Words().SetSamplerState(stage, k, value);
}
// The cast folds both bounds into one comparison: -1 becomes 4294967295 and fails just as 8 does.
bool StageInRange(int32_t stage) { return static_cast<uint32_t>(stage) < RenderStateManager::STAGES; }

// ---- setters ----

#define QN_GPU_COUNT(n, message)                                                                                 \
    PresetMinusOne(result);                                                                                      \
    if (argc != (n)) return Error_Report("%s", message)

constexpr const char* TRUE_FALSE = " - wrong number of parameters (takes a single true\false parameter)";

QN_BUILTIN_HANDLER(F_GpuSetBlendEnable) {
    // The macro puts -1 in the result and then returns from the handler on a wrong count, so both
    // ways out answer -1. The message is an operand of that return: the string is built only on
    // failure and lives until the report has been made.
    QN_GPU_COUNT(1, (std::string("gpu_set_blendenable()") + TRUE_FALSE).c_str());
    // The integer is stored as passed, so 2 stays 2 in the word; gpu_get_blendenable folds a
    // nonzero word to 1.
    Words().SetRenderState(RS_BLENDENABLE, static_cast<uint32_t>(ReadInt32(args, 0)));
}
QN_BUILTIN_HANDLER(F_GpuSetZTestEnable) {
    QN_GPU_COUNT(1, (std::string("gpu_set_ztestenable()") + TRUE_FALSE).c_str());
    Words().SetRenderState(RS_ZTESTENABLE, static_cast<uint32_t>(ReadInt32(args, 0)));
}
QN_BUILTIN_HANDLER(F_GpuSetZFunc) {
    QN_GPU_COUNT(1, "gpu_set_zfunc() - should be passed a single parameter");
    Words().SetRenderState(RS_ZFUNC, static_cast<uint32_t>(ReadInt32(args, 0)));
}
QN_BUILTIN_HANDLER(F_GpuSetZWriteEnable) {
    QN_GPU_COUNT(1, (std::string("gpu_set_zwriteenable()") + TRUE_FALSE).c_str());
    // Unlike the blend and depth-test switches, this one is read as a boolean and reduced to
    // exactly 0 or 1 before it is stored.
    Words().SetRenderState(RS_ZWRITEENABLE, ReadBool(args, 0) ? 1u : 0u);
}
QN_BUILTIN_HANDLER(F_GpuSetFog) {
    PresetMinusOne(result);
    const RValue* v = SpreadOrArray(argc, args, 4, false,
                                    "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))",
                                    "gpu_set_fog() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    // All four values are converted before the first word is written, even when fog is being
    // switched off, so no conversion happens with the state half changed.
    const int32_t enable = ZKGetInt32(v, 0);
    const uint32_t colour = static_cast<uint32_t>(ZKGetInt32(v, 1));
    const float start = ZKGetFloat(v, 2), end = ZKGetFloat(v, 3);
    Words().SetRenderState(RS_FOGENABLE, static_cast<uint32_t>(enable));
    if (enable == 0) return;  // switching fog off keeps its colour and range
    // The top byte is forced to 0xFF whatever the script passed: colour 0x0000FF is stored as
    // 0xFF0000FF.
    Words().SetRenderState(RS_FOGCOLOR, 0xFF000000u | (colour & 0xFFFFFFu));
    // The manager takes 32-bit integers, so floats travel as their bit pattern: 1.0 is stored as
    // 0x3F800000. A numeric cast would store 1, which gpu_get_fog would read back as a tiny
    // fraction.
    Words().SetRenderState(RS_FOGSTART, std::bit_cast<uint32_t>(start));
    Words().SetRenderState(RS_FOGEND, std::bit_cast<uint32_t>(end));
}
QN_BUILTIN_HANDLER(F_GpuSetCullMode) {
    QN_GPU_COUNT(1, "gpu_set_cullmode() - should be passed a single parameter");
    Words().SetRenderState(RS_CULLMODE, static_cast<uint32_t>(ReadInt32(args, 0)));
}
QN_BUILTIN_HANDLER(F_GpuSetBlendMode) {
    QN_GPU_COUNT(1, "gpu_set_blendmode() - should be passed a single parameter");
    Words().SetBlendMode(ReadInt32(args, 0));
    // Clearing this word ends a colour and alpha split left over from
    // gpu_set_blendmode_ext_sepalpha.
    Words().SetRenderState(RS_SEPARATEALPHABLENDENABLE, 0);
}
// Writes the five blend words together, so that neither caller leaves alpha factors or the
// separate flag standing from an earlier mode.
void WriteBlend(uint32_t src, uint32_t dest, uint32_t srcAlpha, uint32_t destAlpha, uint32_t separate) {
    Words().SetRenderState(RS_SRCBLEND, src);
    Words().SetRenderState(RS_DESTBLEND, dest);
    Words().SetRenderState(RS_SRCBLENDALPHA, srcAlpha);
    Words().SetRenderState(RS_DESTBLENDALPHA, destAlpha);
    Words().SetRenderState(RS_SEPARATEALPHABLENDENABLE, separate);
}
QN_BUILTIN_HANDLER(F_GpuSetBlendModeExt) {
    PresetMinusOne(result);
    const RValue* v = SpreadOrArray(argc, args, 2, true, "gpu_set_blendmode_ext() - should be passed two parameters",
                                    "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    if (v == nullptr) return;
    const auto src = static_cast<uint32_t>(ZKGetInt32(v, 0)), dest = static_cast<uint32_t>(ZKGetInt32(v, 1));
    // The colour factors are repeated for alpha although the separate flag is off, because
    // BasicBlendMode compares the two pairs: 5, 6 is stored as 5, 6, 5, 6 and can be recognised as
    // mode 0.
    WriteBlend(src, dest, src, dest, 0);
}
QN_BUILTIN_HANDLER(F_GpuSetBlendModeExtSepAlpha) {
    PresetMinusOne(result);
    const RValue* v = SpreadOrArray(argc, args, 4, false,
                                    "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters",
                                    "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t f[4];
    for (int i = 0; i < 4; ++i) f[i] = static_cast<uint32_t>(ZKGetInt32(v, i));
    // The separate flag is set even when both pairs are equal. BasicBlendMode looks at the factors
    // alone, so 5, 2, 5, 2 still counts as mode 1.
    WriteBlend(f[0], f[1], f[2], f[3], 1);
}
QN_BUILTIN_HANDLER(F_GpuSetColourWriteEnable) {
    PresetMinusOne(result);
    const RValue* v = SpreadOrArray(argc, args, 4, false, "gpu_set_colourwriteenable() - should be passed four parameters",
                                    "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
    if (v == nullptr) return;
    uint32_t mask = 0;
    // Argument i becomes bit i, and a nonzero value counts as on: (1, 1, 0, 1) gives 1 + 2 + 8 =
    // 11. The mask is finished before the one write, so the four channels change together.
    for (int i = 0; i < 4; ++i) mask |= ZKGetInt32(v, i) != 0 ? (1u << i) : 0u;
    Words().SetRenderState(RS_COLORWRITEENABLE, mask);
}
QN_BUILTIN_HANDLER(F_GpuSetAlphaTestEnable) {
    QN_GPU_COUNT(1, (std::string("gpu_set_alphatestenable()") + TRUE_FALSE).c_str());
    Words().SetRenderState(RS_ALPHATESTENABLE, ReadBool(args, 0) ? 1u : 0u);
}
QN_BUILTIN_HANDLER(F_GpuSetAlphaTestRef) {
    QN_GPU_COUNT(1, "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)");
    // The word keeps the script's 0 to 255 scale; the division by 255 belongs to the filling of
    // the pixel material block.
    Words().SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(ReadInt32(args, 0)));
}

// Texture setters: the one-argument form writes every stage, the _ext form one stage in 0..7.
QN_BUILTIN_HANDLER(F_GpuSetTexFilter) {
    QN_GPU_COUNT(1, "gpu_set_texfilter() - should be passed a single parameter");
    const uint32_t linear = ReadBool(args, 0) ? 1u : 0u;
    // Magnifying and minifying are switched together, which is why the filter getters can make do
    // with the magnifying word.
    SetAllStages(SS_MAGFILTER, linear);
    SetAllStages(SS_MINFILTER, linear);
}
QN_BUILTIN_HANDLER(F_GpuSetTexFilterExt) {
    QN_GPU_COUNT(2, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)");
    const int32_t stage = ReadInt32(args, 0);
    const uint32_t linear = ReadBool(args, 1) ? 1u : 0u;
    // A stage outside the range ends the call quietly: the answer is -1 as usual, and no message
    // is reported.
    if (!StageInRange(stage)) return;
    Words().SetSamplerState(stage, SS_MAGFILTER, linear);
    Words().SetSamplerState(stage, SS_MINFILTER, linear);
}
QN_BUILTIN_HANDLER(F_GpuSetTexRepeat) {
    QN_GPU_COUNT(1, "gpu_set_texrepeat() - should be passed a single parameter");
    // The address word runs opposite to the script's flag: repeat is stored as 0 and clamp as 1.
    // The repeat getters test for 0 to match.
    const uint32_t address = ReadBool(args, 0) ? 0u : 1u;
    SetAllStages(SS_ADDRESSU, address);
    SetAllStages(SS_ADDRESSV, address);
}
QN_BUILTIN_HANDLER(F_GpuSetTexRepeatExt) {
    QN_GPU_COUNT(2, "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)");
    const int32_t stage = ReadInt32(args, 0);
    const uint32_t address = ReadBool(args, 1) ? 0u : 1u;
    if (!StageInRange(stage)) return;
    Words().SetSamplerState(stage, SS_ADDRESSU, address);
    Words().SetSamplerState(stage, SS_ADDRESSV, address);
}

// Tells how a sampler word holds its value: as an integer, or as a float kept bit for bit. The
// setter, the getter and the isFloat flag in SAMPLER_KEYS must agree for a given word, or a stored
// 0.5 would come back as 1056964608.
enum class WordRead { Int, Float };

// The conversion is chosen at compile time and yields a word ready for the manager. A float keeps
// its sign in the bits, so a bias of -1.0 becomes 0xBF800000.
template <int K, WordRead R>
uint32_t SamplerValue(const RValue* args, int i) {
    return R == WordRead::Float ? std::bit_cast<uint32_t>(ReadFloat(args, i)) : static_cast<uint32_t>(ReadInt32(args, i));
}

// The two messages of one setting. The handlers take the pair as a reference template argument,
// which a string literal cannot be, so each pair has to be a named object with static storage.
struct SamplerSetterText {
    const char* all;
    const char* ext;
};
constexpr SamplerSetterText MIP_FILTER_TEXT = {"gpu_set_texmipfilter() - should be passed a single parameter",
                                               "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"};
constexpr SamplerSetterText MIP_BIAS_TEXT = {"gpu_set_texmipbias() - should be passed a single parameter",
                                             "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
constexpr SamplerSetterText MIN_MIP_TEXT = {"gpu_set_texminmip() - should be passed a single parameter",
                                            "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
constexpr SamplerSetterText MAX_MIP_TEXT = {"gpu_set_texmaxmip() - should be passed a single parameter",
                                            "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
constexpr SamplerSetterText MAX_ANISO_TEXT = {"gpu_set_texmaxaniso() - should be passed a single parameter",
                                              "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"};
constexpr SamplerSetterText MIP_ENABLE_TEXT = {"gpu_set_texmipenable() - should be passed a single parameter",
                                               "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"};

// Anisotropy levels outside 1..16 are refused with one console line and change nothing.
bool AnisoAccepted(int K, uint32_t value) {
    // Both sampler templates ask this for whatever word they serve, so all words but the
    // anisotropy level pass straight through.
    if (K != SS_MAXANISO) return true;
    // The word is cast back to signed for the range test: 1 and 16 pass, while 0, 17 and -1 are
    // refused rather than clamped.
    if (static_cast<int32_t>(value) >= 1 && static_cast<int32_t>(value) <= 16) return true;
    DebugConsole->Printf("%s", "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    return false;
}

// One body serves the settings that are a single sampler word, and each instantiation is an
// ordinary function that fits the row table. The level check comes before the loop over the
// stages, so a refused value leaves all of them as they were.
template <int K, WordRead R, const SamplerSetterText& T>
void F_GpuSetSamplerAll(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    QN_GPU_COUNT(1, T.all);
    const uint32_t value = SamplerValue<K, R>(args, 0);
    if (!AnisoAccepted(K, value)) return;
    SetAllStages(K, value);
}
// A bad anisotropy level given with a bad stage still prints its console line, whereas a bad stage
// on its own is passed over silently.
template <int K, WordRead R, const SamplerSetterText& T>
void F_GpuSetSamplerExt(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    QN_GPU_COUNT(2, T.ext);
    const int32_t stage = ReadInt32(args, 0);
    const uint32_t value = SamplerValue<K, R>(args, 1);
    if (!AnisoAccepted(K, value)) return;  // the level is checked before the stage
    if (!StageInRange(stage)) return;
    Words().SetSamplerState(stage, K, value);
}

// ---- getters ----

#define QN_GPU_GETTER_COUNT(n, preset, message) \
    SetReal(result, preset);                    \
    if (argc != (n)) return Error_Report("%s", message)

// A double holds each uint32_t exactly, so no bits of a word are lost on the way to the script.
void SetUnsigned(RValue* result, uint32_t value) { SetReal(result, static_cast<double>(value)); }

void SetRealArray(RValue* result, const double* values, int32_t count) {
    // What the result held is released first, since the new array then takes its place.
    ReleaseResult(result);
    RValue_CreateRealArray(result, count, values);
}

template <int WORD, bool TRUTH>
void F_GpuGetWord(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue*) {
    // The names are indexed by the render word's own number, so a word used with this template
    // needs its name at that place and must lie in 0..12. The text is built once per
    // instantiation, at its first call, and being static it outlives the report.
    static const std::string message = [] {
        const char* names[] = {"", "ztestenable", "", "", "zwriteenable", "alphatestenable", "", "", "cullmode", "zfunc",
                               "alphatestref", "", "blendenable"};
        return std::string("gpu_get_") + names[WORD] + "() - shouldn't take any arguments";
    }();
    // The getter macro stores the preset before it checks the count, so a wrong count answers 0
    // here besides being reported.
    QN_GPU_GETTER_COUNT(0, 0.0, message.c_str());
    const uint32_t value = Words().GetRenderState(WORD);
    // Switches are folded to 0 or 1 because gpu_set_blendenable and gpu_set_ztestenable store the
    // integer as passed; other words go out as plain numbers.
    if (TRUTH) return SetReal(result, value != 0 ? 1.0 : 0.0);
    SetUnsigned(result, value);
}

QN_BUILTIN_HANDLER(F_GpuGetFog) {
    const RenderStateManager& w = Words();
    // The values stand in the order gpu_set_fog takes them. The range words are turned back from
    // bits into floats, while the colour word goes out whole, top byte included.
    const double values[4] = {w.GetRenderState(RS_FOGENABLE) != 0 ? 1.0 : 0.0,
                              static_cast<double>(w.GetRenderState(RS_FOGCOLOR)),
                              std::bit_cast<float>(w.GetRenderState(RS_FOGSTART)), std::bit_cast<float>(w.GetRenderState(RS_FOGEND))};
    SetRealArray(result, values, 4);
}

// The basic mode the four factors make, -1 when they make none.
int32_t BasicBlendMode() {
    const RenderStateManager& w = Words();
    const uint32_t src = w.GetRenderState(RS_SRCBLEND), dest = w.GetRenderState(RS_DESTBLEND);
    // Factors that differ between colour and alpha make no basic mode, whatever the separate flag
    // says: 5, 6, 1, 6 answers -1.
    if (src != w.GetRenderState(RS_SRCBLENDALPHA) || dest != w.GetRenderState(RS_DESTBLENDALPHA)) return -1;
    // Mode 3 is the only one whose source factor is not 5, so it has to be settled before the
    // source test below.
    if (src == 1 && dest == 4) return 3;
    if (src != 5) return -1;
    // With source 5 the destination decides alone: 6 is mode 0, 2 is mode 1 and 4 is mode 2.
    switch (dest) {
        case 2: return 1;
        case 4: return 2;
        case 6: return 0;
        default: return -1;
    }
}
QN_BUILTIN_HANDLER(F_GpuGetBlendMode) {
    QN_GPU_GETTER_COUNT(0, -1.0, "gpu_get_blendmode() - shouldn't take any arguments");
    SetReal(result, BasicBlendMode());
}
QN_BUILTIN_HANDLER(F_GpuGetBlendModeExt) {
    QN_GPU_GETTER_COUNT(0, -1.0, "gpu_get_blendmode_ext() - shouldn't take any arguments");
    // Only the colour pair is answered; factors set apart for alpha show up in the four-value
    // getter below.
    const double values[2] = {static_cast<double>(Words().GetRenderState(RS_SRCBLEND)),
                              static_cast<double>(Words().GetRenderState(RS_DESTBLEND))};
    SetRealArray(result, values, 2);
}
QN_BUILTIN_HANDLER(F_GpuGetBlendModeExtSepAlpha) {
    QN_GPU_GETTER_COUNT(0, -1.0, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
    const double values[4] = {static_cast<double>(Words().GetRenderState(RS_SRCBLEND)),
                              static_cast<double>(Words().GetRenderState(RS_DESTBLEND)),
                              static_cast<double>(Words().GetRenderState(RS_SRCBLENDALPHA)),
                              static_cast<double>(Words().GetRenderState(RS_DESTBLENDALPHA))};
    SetRealArray(result, values, 4);
}
// The four factor getters differ only in word and message. The last arm of the message choice
// takes whatever word is not named before it, so a further instantiation would need an arm of its
// own.
template <int WORD>
void F_GpuGetBlendFactor(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue*) {
    const char* message = WORD == RS_SRCBLEND    ? "gpu_get_blendmode_src() - shouldn't take any arguments"
                          : WORD == RS_DESTBLEND ? "gpu_get_blendmode_dest() - shouldn't take any arguments"
                          : WORD == RS_SRCBLENDALPHA
                              ? "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"
                              : "gpu_get_blendmode_destalpha() - shouldn't take any arguments";
    QN_GPU_GETTER_COUNT(0, 0.0, message);
    SetUnsigned(result, Words().GetRenderState(WORD));
}
QN_BUILTIN_HANDLER(F_GpuGetColourWriteEnable) {
    QN_GPU_GETTER_COUNT(0, 0.0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments");
    const uint32_t mask = Words().GetRenderState(RS_COLORWRITEENABLE);
    double values[4];
    // Undoes the setter's packing, element i being bit i: mask 11 gives [1, 1, 0, 1].
    for (int i = 0; i < 4; ++i) values[i] = (mask >> i) & 1u;
    SetRealArray(result, values, 4);
}

QN_BUILTIN_HANDLER(F_GpuGetTexFilter) {
    QN_GPU_GETTER_COUNT(0, 0.0, "gpu_get_texfilter() - shouldn't take any arguments");
    // Stage 0 answers for all stages and the magnifying word for both filters. Only the value 1
    // counts as linear; another filter number answers 0.
    SetReal(result, Words().GetSamplerState(0, SS_MAGFILTER) == 1 ? 1.0 : 0.0);
}
QN_BUILTIN_HANDLER(F_GpuGetTexFilterExt) {
    QN_GPU_GETTER_COUNT(1, 0.0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index");
    const int32_t stage = ReadInt32(args, 0);
    // For a stage outside the range the 0 preset by the macro stays as the answer, with no
    // message.
    if (StageInRange(stage)) SetReal(result, Words().GetSamplerState(stage, SS_MAGFILTER) == 1 ? 1.0 : 0.0);
}
QN_BUILTIN_HANDLER(F_GpuGetTexRepeat) {
    QN_GPU_GETTER_COUNT(0, 0.0, "gpu_get_texrepeat() - shouldn't take any arguments");
    // Address 0 means repeat, hence the test against 0. Only the u direction is read, since the
    // repeat setters write u and v alike.
    SetReal(result, Words().GetSamplerState(0, SS_ADDRESSU) == 0 ? 1.0 : 0.0);
}
QN_BUILTIN_HANDLER(F_GpuGetTexRepeatExt) {
    QN_GPU_GETTER_COUNT(1, 0.0, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index");
    const int32_t stage = ReadInt32(args, 0);
    if (StageInRange(stage)) SetReal(result, Words().GetSamplerState(stage, SS_ADDRESSU) == 0 ? 1.0 : 0.0);
}

struct SamplerGetterText {
    const char* all;
    const char* ext;
};
constexpr SamplerGetterText GET_MIP_FILTER_TEXT = {
    "gpu_get_texmipfilter() - shouldn't take any arguments",
    "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetterText GET_MIP_BIAS_TEXT = {
    "gpu_get_texmipbias() - shouldn't take any parameters",
    "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetterText GET_MIN_MIP_TEXT = {
    "gpu_get_texminmip() - shouldn't take any parameters",
    "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"};
constexpr SamplerGetterText GET_MAX_MIP_TEXT = {"gpu_get_texmaxmip() - shouldn't take any parameters",
                                                "gpu_get_texmaxmip_ext() - should take stage index"};
constexpr SamplerGetterText GET_MAX_ANISO_TEXT = {"gpu_get_texmaxaniso() - shouldn't take any parameters",
                                                  "gpu_get_texmaxaniso_ext() - should take stage index"};
constexpr SamplerGetterText GET_MIP_ENABLE_TEXT = {"gpu_get_texmipenable() - shouldn't take any parameters",
                                                   "gpu_get_texmipenable_ext() - should take stage index"};

// The word must be read the way its setter stored it: for a float the bits are reinterpreted, not
// converted, so that 0xBF800000 comes back as -1.
void SetSamplerWord(RValue* result, int stage, int k, WordRead read) {
    const uint32_t word = Words().GetSamplerState(stage, k);
    SetReal(result, read == WordRead::Float ? static_cast<double>(std::bit_cast<float>(word)) : static_cast<double>(word));
}
// Takes the same K and R as the setter of the setting. The preset is -1 here, not the 0 of the
// filter and repeat getters.
template <int K, WordRead R, const SamplerGetterText& T>
void F_GpuGetSamplerAll(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue*) {
    QN_GPU_GETTER_COUNT(0, -1.0, T.all);
    SetSamplerWord(result, 0, K, R);
}
template <int K, WordRead R, const SamplerGetterText& T>
void F_GpuGetSamplerExt(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    QN_GPU_GETTER_COUNT(1, -1.0, T.ext);
    const int32_t stage = ReadInt32(args, 0);
    // A stage outside the range leaves the preset -1 in the result.
    if (StageInRange(stage)) SetSamplerWord(result, stage, K, R);
}

// ---- the whole state ----

struct StateKey {
    // For a plain word this is the whole map key; for a sampler word it is only the beginning, and
    // the stage number follows.
    const char* key;
    int word;
    // True where the word holds float bits, so that the map carries the number itself and not its
    // bit pattern.
    bool isFloat;
};
// One table serves both directions, so a key added here is both saved and restored. The size is
// repeated in COUNT in F_GpuGetState and must change with it; a size larger than the list would
// leave null keys, which strcmp cannot take.
constexpr StateKey STATE_KEYS[18] = {
    {"blendenable", RS_BLENDENABLE, false}, {"ztestenable", RS_ZTESTENABLE, false}, {"zfunc", RS_ZFUNC, false},
    {"zwriteenable", RS_ZWRITEENABLE, false}, {"fogenable", RS_FOGENABLE, false}, {"fogcolor", RS_FOGCOLOR, false},
    {"fogstart", RS_FOGSTART, true}, {"fogend", RS_FOGEND, true}, {"cullmode", RS_CULLMODE, false},
    {"srcblend", RS_SRCBLEND, false}, {"destblend", RS_DESTBLEND, false},
    {"srcblendalpha", RS_SRCBLENDALPHA, false}, {"destblendalpha", RS_DESTBLENDALPHA, false},
    {"sepalphaenable", RS_SEPARATEALPHABLENDENABLE, false}, {"colorwriteenable", RS_COLORWRITEENABLE, false},
    {"alphatestenable", RS_ALPHATESTENABLE, false}, {"alphatestref", RS_ALPHAREF, false},
    {"alphatestfunc", RS_ALPHAFUNC, false},
};
// These keys are matched by their beginning, so none may be the start of another, or the wrong
// word could be set. This size, too, is part of COUNT in F_GpuGetState.
constexpr StateKey SAMPLER_KEYS[10] = {
    {"magfilter", SS_MAGFILTER, false}, {"minfilter", SS_MINFILTER, false}, {"mipfilter", SS_MIPFILTER, false},
    {"addressu", SS_ADDRESSU, false},   {"addressv", SS_ADDRESSV, false},   {"mipmip", SS_MINMIP, true},
    {"maxmip", SS_MAXMIP, true},        {"mipbias", SS_MIPBIAS, true},      {"maxaniso", SS_MAXANISO, false},
    {"mipenable", SS_MIPENABLE, false},
};

double WordValue(uint32_t word, bool isFloat) {
    return isFloat ? static_cast<double>(std::bit_cast<float>(word)) : static_cast<double>(word);
}

// Neither this nor gpu_pop_state writes the result. The stack belongs to the manager, which also
// settles what a pop without a push does.
QN_BUILTIN_HANDLER(F_GpuPushState) { Words().PushState(); }
QN_BUILTIN_HANDLER(F_GpuPopState) { Words().PopState(); }

QN_BUILTIN_HANDLER(F_GpuGetState) {
    // One entry per plain word and one per sampler word and stage: 18 + 10 x 8 = 98 with eight
    // stages.
    constexpr int COUNT = 18 + 10 * RenderStateManager::STAGES;
    DsMapNamedValue values[COUNT];
    // Owns the sampler key texts, to which the entries in values hold bare pointers. The strings
    // of a fixed array stay put until the map is made; a growing vector could move short ones and
    // leave the pointers dangling. The first 18 places stay empty because both arrays share the
    // index n.
    std::string keys[COUNT];
    int n = 0;
    for (const StateKey& key : STATE_KEYS) {
        values[n++] = {key.key, WordValue(Words().GetRenderState(key.word), key.isFloat), nullptr};
    }
    for (const StateKey& key : SAMPLER_KEYS) {
        for (int stage = 0; stage < RenderStateManager::STAGES; ++stage) {
            // The stage is appended without a separator, so magfilter at stage 3 becomes
            // magfilter3, the form that StageAfterKey takes apart.
            keys[n] = key.key + std::to_string(stage);
            values[n] = {keys[n].c_str(), WordValue(Words().GetSamplerState(stage, key.word), key.isFloat), nullptr};
            ++n;
        }
    }
    // Taken only after the values are gathered, so the lock covers just the making of the map.
    DsMutexGuard lock;
    SetReal(result, DsMap_CreateWith(n, values));
}

// The stage number after a sampler key: leading blanks and a sign allowed, 0 without digits; a
// number past the int range lands outside 0..7 and is ignored by the sampler setter.
int32_t StageAfterKey(const char* rest) {
    // On overflow strtoll stops at the limits of long long, which lie past the int range and so
    // give -1. Reading ends at the first character that is no digit, and a bare key without a
    // number means stage 0.
    const long long stage = std::strtoll(rest, nullptr, 10);
    return stage < INT32_MIN || stage > INT32_MAX ? -1 : static_cast<int32_t>(stage);
}

void ApplyStateEntry(const char* key, const RValue* value) {
    // Plain words are tried first and need the whole key to match. A key found in neither table
    // falls through both loops and is ignored, so a map may hold other entries as well.
    for (const StateKey& state : STATE_KEYS) {
        if (std::strcmp(key, state.key) != 0) continue;
        const uint32_t word = state.isFloat ? std::bit_cast<uint32_t>(ZKGetFloat(value, 0)) : static_cast<uint32_t>(ZKGetInt32(value, 0));
        Words().SetRenderState(state.word, word);
        return;
    }
    for (const StateKey& sampler : SAMPLER_KEYS) {
        const size_t length = std::strlen(sampler.key);
        // Only the beginning is compared, because the stage follows it: for addressu2 the length
        // is 8 and the rest, 2, is the stage.
        if (std::strncmp(key, sampler.key, length) != 0) continue;
        const uint32_t word =
            sampler.isFloat ? std::bit_cast<uint32_t>(ZKGetFloat(value, 0)) : static_cast<uint32_t>(ZKGetInt32(value, 0));
        Words().SetSamplerState(StageAfterKey(key + length), sampler.word, word);
        return;
    }
}

QN_BUILTIN_HANDLER(F_GpuSetState) {
    PresetMinusOne(result);
    if (argc != 1) return Error_Report("%s", "gpu_set_state() - wrong number of arguments - should take ds_map");
    const int32_t handle = ReadInt32(args, 0);
    // Held from the lookup to the end of the walk, since the map and its nodes are used through
    // bare pointers that a change to the map in between could invalidate.
    DsMutexGuard lock;
    CDS_Map* map = DsMap_Get(handle);
    if (map == nullptr) return Error_Report("%s", "gpu_set_state() - ds_map index is invalid");
    // Entries are applied one by one as the map yields them. Words without an entry keep their
    // values, so a partial map is laid over the current state.
    for (CDS_Map::Node* node = map->First(); node != nullptr; node = map->Next(node)) {
        // ApplyStateEntry compares C strings, so number keys and strings without text are left out
        // before they reach it.
        if (RValue_Kind(&node->key) != VALUE_STRING || node->key.pRefString == nullptr ||
            node->key.pRefString->text == nullptr) {
            continue;
        }
        ApplyStateEntry(node->key.pRefString->text, &node->value);
    }
}

// The two rows of a sampler setting, for every stage and for one; `what` names the setting in their
// summaries ("the mip-map filter").
#define QN_GPU_SAMPLER_SETTERS(all, ext, K, R, T, what)                                                \
    {all, F_GpuSetSamplerAll<K, R, T>, 1, "value -> none", "sets " what " of every texture stage"},     \
    {ext, F_GpuSetSamplerExt<K, R, T>, 2, "stage, value -> none", "sets " what " of one texture stage"}
// The summary is made by joining adjacent literals, so `what` must itself be a string literal. K
// and R must be those of the matching setter row, or the getter would misread the word.
#define QN_GPU_SAMPLER_GETTERS(all, ext, K, R, T, what)                                                \
    {all, F_GpuGetSamplerAll<K, R, T>, 0, "-> real", what " of texture stage 0"},                      \
    {ext, F_GpuGetSamplerExt<K, R, T>, 1, "stage -> real", what " of one texture stage"}

// Every handler checks its own count and reads only the arguments the call holds.
constexpr BuiltinRow GPU_STATE_ROWS[] = {
    {"gpu_set_blendenable", F_GpuSetBlendEnable, 1, "enable -> none", "switches blending on or off"},
    {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1, "enable -> none", "switches the depth test on or off"},
    {"gpu_set_zfunc", F_GpuSetZFunc, 1, "comparison -> none", "sets the depth test's comparison (cmpfunc_*)"},
    {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1, "enable -> none", "switches writing depth on or off"},
    {"gpu_set_fog", F_GpuSetFog, -1, "values... -> real",
     "sets the fog: enable, colour, start and end, or one array of them (answers -1)"},
    {"gpu_set_cullmode", F_GpuSetCullMode, 1, "mode -> none",
     "sets which triangles are left out (cull_noculling and kin)"},
    {"gpu_set_blendmode", F_GpuSetBlendMode, 1, "mode -> none",
     "sets how drawn colours blend in: bm_normal, bm_add, bm_max or bm_subtract"},
    {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1, "values... -> real",
     "sets the source and destination blend factors, or one array of them (answers -1)"},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1, "values... -> real",
     "sets the colour and alpha blend factors apart, or one array of four (answers -1)"},
    {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1, "values... -> real",
     "sets which of red, green, blue and alpha are written, or one array of four (answers -1)"},
    {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1, "enable -> none", "switches the alpha test on or off"},
    {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1, "value -> none",
     "sets the alpha, 0 to 255, below which the alpha test leaves pixels out"},
    {"gpu_set_texfilter", F_GpuSetTexFilter, 1, "linear -> none", "makes every texture stage filter linearly or not"},
    {"gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2, "stage, linear -> none",
     "makes one texture stage filter linearly or not"},
    {"gpu_set_texrepeat", F_GpuSetTexRepeat, 1, "repeat -> none", "makes every texture stage repeat or clamp"},
    {"gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2, "stage, repeat -> none",
     "makes one texture stage repeat or clamp"},
    {"gpu_set_tex_filter", F_GpuSetTexFilter, 1},
    {"gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2},
    {"gpu_set_tex_repeat", F_GpuSetTexRepeat, 1},
    {"gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2},
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_mip_filter", "gpu_set_tex_mip_filter_ext", SS_MIPFILTER, WordRead::Int,
                           MIP_FILTER_TEXT, "the mip-map filter"),
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_mip_bias", "gpu_set_tex_mip_bias_ext", SS_MIPBIAS, WordRead::Float,
                           MIP_BIAS_TEXT, "the mip-map bias"),
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_min_mip", "gpu_set_tex_min_mip_ext", SS_MINMIP, WordRead::Float, MIN_MIP_TEXT,
                           "the first mip-map level used"),
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_max_mip", "gpu_set_tex_max_mip_ext", SS_MAXMIP, WordRead::Float, MAX_MIP_TEXT,
                           "the last mip-map level used"),
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_max_aniso", "gpu_set_tex_max_aniso_ext", SS_MAXANISO, WordRead::Int,
                           MAX_ANISO_TEXT, "the most anisotropic filtering"),
    QN_GPU_SAMPLER_SETTERS("gpu_set_tex_mip_enable", "gpu_set_tex_mip_enable_ext", SS_MIPENABLE, WordRead::Int,
                           MIP_ENABLE_TEXT, "whether mip-maps are used"),

    {"gpu_get_blendenable", F_GpuGetWord<RS_BLENDENABLE, true>, 0, "-> real", "1 when blending is on, else 0"},
    {"gpu_get_ztestenable", F_GpuGetWord<RS_ZTESTENABLE, true>, 0, "-> real", "1 when the depth test is on, else 0"},
    {"gpu_get_zfunc", F_GpuGetWord<RS_ZFUNC, false>, 0, "-> real", "the depth test's comparison"},
    {"gpu_get_zwriteenable", F_GpuGetWord<RS_ZWRITEENABLE, true>, 0, "-> real", "1 when depth is written, else 0"},
    {"gpu_get_fog", F_GpuGetFog, 0, "-> array", "the fog: [enabled, colour, start, end]"},
    {"gpu_get_cullmode", F_GpuGetWord<RS_CULLMODE, false>, 0, "-> real", "which triangles are left out"},
    {"gpu_get_blendmode", F_GpuGetBlendMode, 0, "-> real",
     "the blend mode (bm_normal and kin; -1 when the factors make none)"},
    {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0, "-> array", "the blend factors [source, destination]"},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0, "-> array",
     "the blend factors [source, destination, source alpha, destination alpha]"},
    {"gpu_get_blendmode_src", F_GpuGetBlendFactor<RS_SRCBLEND>, 0, "-> real", "the source blend factor"},
    {"gpu_get_blendmode_dest", F_GpuGetBlendFactor<RS_DESTBLEND>, 0, "-> real", "the destination blend factor"},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendFactor<RS_SRCBLENDALPHA>, 0, "-> real",
     "the source alpha blend factor"},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendFactor<RS_DESTBLENDALPHA>, 0, "-> real",
     "the destination alpha blend factor"},
    {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0, "-> array",
     "which of red, green, blue and alpha are written, as four 1s and 0s"},
    {"gpu_get_alphatestenable", F_GpuGetWord<RS_ALPHATESTENABLE, true>, 0, "-> real",
     "1 when the alpha test is on, else 0"},
    {"gpu_get_alphatestref", F_GpuGetWord<RS_ALPHAREF, false>, 0, "-> real",
     "the alpha below which the alpha test leaves pixels out"},
    {"gpu_get_texfilter", F_GpuGetTexFilter, 0, "-> real", "1 when texture stage 0 filters linearly, else 0"},
    {"gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1, "stage -> real",
     "1 when a texture stage filters linearly, else 0"},
    {"gpu_get_texrepeat", F_GpuGetTexRepeat, 0, "-> real", "1 when texture stage 0 repeats, else 0"},
    {"gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1, "stage -> real", "1 when a texture stage repeats, else 0"},
    {"gpu_get_tex_filter", F_GpuGetTexFilter, 0},
    {"gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1},
    {"gpu_get_tex_repeat", F_GpuGetTexRepeat, 0},
    {"gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1},
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_mip_filter", "gpu_get_tex_mip_filter_ext", SS_MIPFILTER, WordRead::Int,
                           GET_MIP_FILTER_TEXT, "the mip-map filter"),
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_mip_bias", "gpu_get_tex_mip_bias_ext", SS_MIPBIAS, WordRead::Float,
                           GET_MIP_BIAS_TEXT, "the mip-map bias"),
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_min_mip", "gpu_get_tex_min_mip_ext", SS_MINMIP, WordRead::Float,
                           GET_MIN_MIP_TEXT, "the first mip-map level used"),
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_max_mip", "gpu_get_tex_max_mip_ext", SS_MAXMIP, WordRead::Float,
                           GET_MAX_MIP_TEXT, "the last mip-map level used"),
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_max_aniso", "gpu_get_tex_max_aniso_ext", SS_MAXANISO, WordRead::Int,
                           GET_MAX_ANISO_TEXT, "the most anisotropic filtering"),
    QN_GPU_SAMPLER_GETTERS("gpu_get_tex_mip_enable", "gpu_get_tex_mip_enable_ext", SS_MIPENABLE, WordRead::Int,
                           GET_MIP_ENABLE_TEXT, "whether mip-maps are used"),

    {"gpu_push_state", F_GpuPushState, 0, "-> none", "saves the whole drawing state on a stack"},
    {"gpu_pop_state", F_GpuPopState, 0, "-> none", "brings back the drawing state saved last"},
    {"gpu_get_state", F_GpuGetState, 0, "-> real", "a new map holding the whole drawing state"},
    {"gpu_set_state", F_GpuSetState, 1, "map -> real",
     "sets the drawing state from a map gpu_get_state made (answers -1)"},
};
// Catches a row lost or added by accident: 33 setters, 37 getters and 4 functions for the whole
// state, with each sampler macro counting as two rows. The number has to change with the table.
static_assert(std::size(GPU_STATE_ROWS) == 74);

}  // namespace

// The handlers and their table have internal linkage, so it is through this call that they reach
// the script runtime.
void GpuState_RegisterBuiltins() { RegisterBuiltins(GPU_STATE_ROWS); }
