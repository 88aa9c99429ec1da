// The GPU state built-ins: what each setter stores and answers, the getters, the whole-state maps,
// and the light built-ins.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/graphics/Function_Matrix.h"
#include "runner/graphics/state/Light_State.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/values/Array.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

// Copies the float's bit pattern rather than converting its value, because float states such as
// fog range and mip bias sit in uint32_t words as raw bits. GpuBitsOf(10) gives 0x41200000, not
// 10.
uint32_t GpuBitsOf(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

RValue GpuReal(double d) { return RValue_MakeReal(d); }

// The returned value owns a new array. It has to be released once; passing it to Real, Reals or
// Report hands over that duty.
RValue GpuArray(std::vector<double> values) {
    RValue v = RValue_MakeUndefined();
    RValue_CreateRealArray(&v, static_cast<int32_t>(values.size()), values.data());
    return v;
}

// A value that is not an array gives an empty list, so comparing it with a non-empty expected list
// fails. Elements are read through .val without a kind check, so they must be reals.
std::vector<double> GpuReals(const RValue& v) {
    std::vector<double> out;
    if (RValue_Kind(&v) != VALUE_ARRAY) return out;
    for (int32_t i = 0; i < v.pArray->length; ++i) out.push_back(v.pArray->elements[i].val);
    return out;
}

// The tests call built-ins by name, then compare both the answer and the words held by
// RenderState(). Because that state is reached through a global accessor, SetUp has to bring it to
// a known point before each test.
class GpuStateBuiltins : public ScriptObjectTest {
protected:
    // Resets the render state and empties its stack, so depth checks can count from 0. The light
    // reset matters to tests that read slots they never defined and expect zeros there.
    void SetUp() override {
        ScriptObjectTest::SetUp();
        RenderState().Reset();
        while (RenderState().StackDepth() > 0) RenderState().PopState();
        Light_ResetForTests();
        Matrix_RegisterBuiltins();
    }
    // The render state is put back before the base class tears down, so values set by the last
    // test are not left behind.
    void TearDown() override {
        RenderState().Reset();
        ScriptObjectTest::TearDown();
    }
    // Calls a built-in, holds on to its answer and releases the arguments.
    static double Real(const char* name, std::vector<RValue> args = {}) {
        // Because the arguments are freed below, a caller that still needs an array afterwards
        // must pass a copy, as HostileArgumentsNeverHarm does with CopiedValues.
        HeldValue result;
        Call(name, &result.value, args);
        for (RValue& a : args) RValue_Free(&a);
        // NaN equals nothing, not even itself, so an answer that is not a real fails any EXPECT_EQ
        // made on it.
        return RValue_Kind(&result.value) == VALUE_REAL ? result.value.val : std::nan("");
    }
    static std::vector<double> Reals(const char* name, std::vector<RValue> args = {}) {
        HeldValue result;
        Call(name, &result.value, args);
        for (RValue& a : args) RValue_Free(&a);
        return GpuReals(result.value);
    }
    // The message a call reports inside a try scope, "" when none.
    static std::string Report(const char* name, std::vector<RValue> args) {
        // The arguments are captured by reference and moved on into Real, which frees them, so the
        // lambda can use them for one call only.
        return ReportedBy([&] { Real(name, std::move(args)); });
    }
    static uint32_t Word(int word) { return RenderState().GetRenderState(word); }
    static uint32_t Sampler(int stage, int k) { return RenderState().GetSamplerState(stage, k); }
};

// ---- setters ----

struct SetterCase {
    const char* name;
    std::vector<double> args;
    std::vector<std::pair<int, uint32_t>> words;  // render word and the value stored
};

// Shows how each argument is converted. 0.7 becomes 0 where the integer is kept and 1 where the
// truth value is kept, while 0.3 is false. Blend mode 1 expands to source 5 and destination 2, for
// colour and alpha alike.
TEST_F(GpuStateBuiltins, EverySetterStoresItsFormAndAnswersMinusOne) {
    // The colour write flags pack into one mask, first argument lowest: (1, 0, 1, 0) is 1 + 4 = 5.
    // In (0, 1, 0, 3) the 3 counts as plain true, giving 2 + 8 = 10. The fog colour 0x0000FF is
    // stored with its top byte filled, as 0xFF0000FF.
    const SetterCase cases[] = {
        // blendenable and ztestenable keep the integer, the other two enables the truth value.
        {"gpu_set_blendenable", {0.7}, {{RS_BLENDENABLE, 0}}},
        {"gpu_set_ztestenable", {0.7}, {{RS_ZTESTENABLE, 0}}},
        {"gpu_set_ztestenable", {2}, {{RS_ZTESTENABLE, 2}}},
        {"gpu_set_zwriteenable", {0.7}, {{RS_ZWRITEENABLE, 1}}},
        {"gpu_set_alphatestenable", {0.7}, {{RS_ALPHATESTENABLE, 1}}},
        {"gpu_set_alphatestenable", {0.3}, {{RS_ALPHATESTENABLE, 0}}},
        {"gpu_set_zfunc", {3.9}, {{RS_ZFUNC, 3}}},
        {"gpu_set_cullmode", {2}, {{RS_CULLMODE, 2}}},
        {"gpu_set_alphatestref", {200}, {{RS_ALPHAREF, 200}}},
        {"gpu_set_fog", {1, 0x0000FF, 10, 20},
         {{RS_FOGENABLE, 1}, {RS_FOGCOLOR, 0xFF0000FFu}, {RS_FOGSTART, GpuBitsOf(10)}, {RS_FOGEND, GpuBitsOf(20)}}},
        {"gpu_set_blendmode", {1}, {{RS_SRCBLEND, 5}, {RS_DESTBLEND, 2}, {RS_SRCBLENDALPHA, 5}, {RS_DESTBLENDALPHA, 2}}},
        {"gpu_set_blendmode", {7}, {{RS_SRCBLEND, 5}, {RS_DESTBLEND, 6}, {RS_SEPARATEALPHABLENDENABLE, 0}}},
        {"gpu_set_blendmode", {3}, {{RS_SRCBLEND, 1}, {RS_DESTBLEND, 4}}},
        {"gpu_set_blendmode_ext", {5, 3},
         {{RS_SRCBLEND, 5}, {RS_DESTBLEND, 3}, {RS_SRCBLENDALPHA, 5}, {RS_DESTBLENDALPHA, 3}, {RS_SEPARATEALPHABLENDENABLE, 0}}},
        {"gpu_set_blendmode_ext_sepalpha", {5, 2, 9, 10},
         {{RS_SRCBLEND, 5}, {RS_DESTBLEND, 2}, {RS_SRCBLENDALPHA, 9}, {RS_DESTBLENDALPHA, 10}, {RS_SEPARATEALPHABLENDENABLE, 1}}},
        {"gpu_set_colorwriteenable", {1, 0, 1, 0}, {{RS_COLORWRITEENABLE, 5}}},
        {"gpu_set_colourwriteenable", {0, 1, 0, 3}, {{RS_COLORWRITEENABLE, 10}}},
    };
    for (const SetterCase& c : cases) {
        // Each row starts from the defaults, so a word left by an earlier row, such as the
        // separate-alpha flag, cannot make a later row pass.
        RenderState().Reset();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(GpuReal(a));
        EXPECT_EQ(Real(c.name, args), -1.0) << c.name;
        // Only the words listed in the row are compared; a row makes no claim about the others.
        for (const auto& [word, value] : c.words) EXPECT_EQ(Word(word), value) << c.name << " word " << word;
    }
    EXPECT_TRUE(CollectedReports().empty());
}

// A single array argument stands for the separate arguments, in the same order. The two-value
// blend form also copies its pair to the alpha factors, which is why the destination alpha word
// reads 10.
TEST_F(GpuStateBuiltins, ArrayFormsOfTheMultiValueSetters) {
    EXPECT_EQ(Real("gpu_set_blendmode_ext", {GpuArray({9, 10, 99})}), -1.0);  // at least 2: extra ignored
    EXPECT_EQ(Word(RS_SRCBLEND), 9u);
    EXPECT_EQ(Word(RS_DESTBLENDALPHA), 10u);
    // All four elements are used here, and the fourth one, 5, lands in the destination alpha
    // factor.
    Real("gpu_set_blendmode_ext_sepalpha", {GpuArray({2, 3, 4, 5})});
    EXPECT_EQ(Word(RS_DESTBLENDALPHA), 5u);
    EXPECT_EQ(Word(RS_SEPARATEALPHABLENDENABLE), 1u);
    // Only the fourth flag is set, so the mask is the fourth bit alone, 8.
    Real("gpu_set_colourwriteenable", {GpuArray({0, 0, 0, 1})});
    EXPECT_EQ(Word(RS_COLORWRITEENABLE), 8u);
    Real("gpu_set_fog", {GpuArray({1, 0x123456, 5, 6})});
    EXPECT_EQ(Word(RS_FOGCOLOR), 0xFF123456u);
    EXPECT_TRUE(CollectedReports().empty());
}

// The second call passes a new colour and range along with enable 0, yet only the enable flag
// changes. 4278190335 is 0xFF0000FF, the first call's colour with its top byte filled, and the
// range is still 10 to 20.
TEST_F(GpuStateBuiltins, DisablingFogKeepsColourAndRange) {
    Real("gpu_set_fog", {GpuReal(1), GpuReal(0x0000FF), GpuReal(10), GpuReal(20)});
    Real("gpu_set_fog", {GpuReal(0), GpuReal(0x00FF00), GpuReal(30), GpuReal(40)});
    EXPECT_EQ(Reals("gpu_get_fog"), (std::vector<double>{0, 4278190335.0, 10, 20}));
}

// The plain setters write all eight stages, and the _ext forms take a stage index first. Filter
// sets both the magnify and minify words, and repeat sets both address words.
TEST_F(GpuStateBuiltins, SamplerSettersWriteAllStagesOrOne) {
    Real("gpu_set_texfilter", {GpuReal(0)});
    Real("gpu_set_tex_repeat", {GpuReal(1)});
    Real("gpu_set_tex_mip_bias", {GpuReal(1.5)});
    Real("gpu_set_tex_max_aniso", {GpuReal(16)});
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(Sampler(stage, SS_MAGFILTER), 0u);
        EXPECT_EQ(Sampler(stage, SS_MINFILTER), 0u);
        EXPECT_EQ(Sampler(stage, SS_ADDRESSU), 0u);
        EXPECT_EQ(Sampler(stage, SS_ADDRESSV), 0u);
        EXPECT_EQ(Sampler(stage, SS_MIPBIAS), GpuBitsOf(1.5f));
        EXPECT_EQ(Sampler(stage, SS_MAXANISO), 16u);
    }
    // These run on top of the all-stage values above, so stage 2 still holding filter 0 proves
    // that the write to stage 3 stayed in its own stage.
    Real("gpu_set_texfilter_ext", {GpuReal(3), GpuReal(1)});
    Real("gpu_set_tex_min_mip_ext", {GpuReal(2), GpuReal(0.25)});
    Real("gpu_set_tex_mip_enable_ext", {GpuReal(7), GpuReal(2)});
    EXPECT_EQ(Sampler(3, SS_MAGFILTER), 1u);
    EXPECT_EQ(Sampler(2, SS_MAGFILTER), 0u);
    EXPECT_EQ(Sampler(2, SS_MINMIP), GpuBitsOf(0.25f));
    EXPECT_EQ(Sampler(7, SS_MIPENABLE), 2u);
    // The getter turns the stored bits back into a number, so 0.25 returns as 0.25 and not as its
    // bit pattern.
    EXPECT_EQ(Real("gpu_get_tex_min_mip_ext", {GpuReal(2)}), 0.25);
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {GpuReal(3)}), 1.0);
    // Repeat is stored inverted: setting 1 wrote address word 0 above, and the getter turns that 0
    // back into 1.
    EXPECT_EQ(Real("gpu_get_tex_repeat"), 1.0);
}

// Stages 8, -1 and -5 and anisotropy levels 0 and 17 must be ignored without a report. Level 16 is
// accepted in the previous test, so 17 is the first value too high.
TEST_F(GpuStateBuiltins, StagesOutsideTheRangeAndRefusedAnisoLevelsChangeNothing) {
    // A snapshot of all ten sampler words for all eight stages, so a write that lands in the wrong
    // stage or word is caught too.
    uint32_t before[8][10];
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 10; ++k) before[s][k] = Sampler(s, k);
    Real("gpu_set_texfilter_ext", {GpuReal(8), GpuReal(0)});
    Real("gpu_set_texrepeat_ext", {GpuReal(-1), GpuReal(1)});
    Real("gpu_set_tex_max_aniso", {GpuReal(0)});
    Real("gpu_set_tex_max_aniso", {GpuReal(17)});
    Real("gpu_set_tex_max_aniso_ext", {GpuReal(0), GpuReal(17)});
    Real("gpu_set_tex_mip_bias_ext", {GpuReal(-5), GpuReal(2)});
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 10; ++k) EXPECT_EQ(Sampler(s, k), before[s][k]) << s << "/" << k;
    // For a stage out of range the answer depends on the getter: mip bias gives -1, filter gives
    // 0.
    EXPECT_EQ(Real("gpu_get_tex_mip_bias_ext", {GpuReal(8)}), -1.0);
    EXPECT_EQ(Real("gpu_get_texfilter_ext", {GpuReal(8)}), 0.0);
    EXPECT_TRUE(CollectedReports().empty());
}

// The mode is worked out from the four stored blend factors. It is named only when the colour and
// alpha pairs both match: (5, 2, 5, 2) reads as mode 1, while (5, 2, 5, 6) gives -1 because the
// alpha pair differs.
TEST_F(GpuStateBuiltins, BasicBlendModeReadBack) {
    struct Case {
        const char* setter;
        std::vector<double> args;
        double mode;
    };
    const Case cases[] = {
        {"gpu_set_blendmode", {1}, 1},
        {"gpu_set_blendmode", {2}, 2},
        {"gpu_set_blendmode", {3}, 3},
        {"gpu_set_blendmode", {0}, 0},
        {"gpu_set_blendmode_ext_sepalpha", {5, 2, 5, 2}, 1},  // the separate-alpha word is not consulted
        {"gpu_set_blendmode_ext", {5, 3}, -1},
        {"gpu_set_blendmode_ext_sepalpha", {5, 2, 5, 6}, -1},
    };
    // There is no reset between rows, and the two checks after the loop read the factors left by
    // the last row. A new row must therefore go before it, or those checks must change.
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(GpuReal(a));
        Real(c.setter, args);
        EXPECT_EQ(Real("gpu_get_blendmode"), c.mode) << c.setter;
    }
    EXPECT_EQ(Reals("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 2, 5, 6}));
    EXPECT_EQ(Real("gpu_get_blendmode_destalpha"), 6.0);
}

TEST_F(GpuStateBuiltins, GettersAnswerWordsAsUnsignedAndArrays) {
    // The mask stored here is 1 + 4 + 8 = 13, which the getter splits back into four flags.
    Real("gpu_set_colourwriteenable", {GpuReal(1), GpuReal(0), GpuReal(1), GpuReal(1)});
    EXPECT_EQ(Reals("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 1}));
    // Written straight into the state to get a word with its top bit set. The answer must be
    // 4294967295; reading the word as signed would give -1.
    RenderState().SetRenderState(RS_ZFUNC, 0xFFFFFFFFu);
    EXPECT_EQ(Real("gpu_get_zfunc"), 4294967295.0);
    // The setter keeps the integer, as the setter table shows with 2, but the getter answers a
    // truth value, so 5 reads back as 1.
    Real("gpu_set_ztestenable", {GpuReal(5)});
    EXPECT_EQ(Real("gpu_get_ztestenable"), 1.0);
}

// ---- counts and hostile arguments ----

TEST_F(GpuStateBuiltins, WrongCountsGiveTheirMessages) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // Case stores a bare pointer to its message, so this string has to outlive the table.
    const std::string trueFalse = "gpu_set_blendenable() - wrong number of parameters (takes a single true\false parameter)";
    // The texts must match exactly, including where the name in the message differs from the one
    // called: gpu_set_colorwriteenable reports as gpu_set_colourwriteenable. One argument is taken
    // as the array form, so a lone real gives the invalid array message and three reals give the
    // parameter count message. The four-value array forms refuse any other length, though the
    // two-value form accepts extra elements.
    std::vector<Case> cases = {
        {"gpu_set_blendenable", {}, trueFalse.c_str()},
        {"gpu_set_zfunc", {GpuReal(1), GpuReal(2)}, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", {GpuReal(1), GpuReal(2), GpuReal(3)}, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext", {GpuReal(1)}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext", {GpuArray({1})}, "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {"gpu_set_blendmode_ext_sepalpha", {GpuArray({1, 2, 3, 4, 5})}, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)"},
        {"gpu_set_colorwriteenable", {GpuReal(1), GpuReal(1)}, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_fog", {GpuArray({1, 2, 3})}, "gpu_set_fog() - invalid array (must be 4 values)"},
        {"gpu_set_fog", {}, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_tex_mip_bias_ext", {GpuReal(1)}, "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
        {"gpu_set_tex_max_aniso", {}, "gpu_set_texmaxaniso() - should be passed a single parameter"},
        {"gpu_get_blendenable", {GpuReal(1)}, "gpu_get_blendenable() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", {GpuReal(1)}, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_tex_filter_ext", {}, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
        {"gpu_get_tex_max_mip_ext", {}, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_get_tex_mip_bias", {GpuReal(0)}, "gpu_get_texmipbias() - shouldn't take any parameters"},
        {"gpu_set_state", {}, "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {"gpu_set_state", {GpuReal(123456)}, "gpu_set_state() - ds_map index is invalid"},
        {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
        {"draw_light_get", {GpuReal(8)}, "draw_light_get() - light index out of range"},
        {"draw_light_enable", {GpuReal(-1), GpuReal(1)}, "Light index out of range - must be between 0 and 7 (inclusive)"},
    };
    // The row's arguments are moved out and freed by the call, so a row can be used only once.
    for (Case& c : cases) EXPECT_EQ(Report(c.name, std::move(c.args)), c.message) << c.name;
}

// Every built-in of this area meets argument lists no script should send, without harm.
TEST_F(GpuStateBuiltins, HostileArgumentsNeverHarm) {
    // Every row this area registers, from the first GPU setter to the last light built-in.
    const std::vector<const char*> names = RowNames("gpu_set_blendenable", "draw_get_lighting");
    // Pins the size of the range between the two names. Adding or removing a built-in inside it
    // fails here until the count is updated.
    ASSERT_EQ(names.size(), 82u);
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    for (const char* name : names) {
        // Built anew for each name, since the values are freed at the end of the pass. The lists
        // cover no arguments, undefined, non-finite and huge numbers, empty arrays, an array of
        // bad elements, and the limits of int32_t.
        const std::vector<std::vector<RValue>> lists = {
            {},
            {RValue_MakeUndefined()},
            {GpuReal(nan), GpuReal(inf), GpuReal(-inf), GpuReal(1e300), GpuReal(-1e300), GpuReal(4294967295.0)},
            {GpuArray({}), GpuArray({})},
            {GpuArray({nan, inf, -1e300, 9})},
            {GpuReal(-2147483648.0), GpuReal(2147483647.0)},
        };
        for (const auto& list : lists) {
            // The call frees what it is given, and the originals are freed below, so it gets
            // copies. Whatever message comes back is ignored: the point is that each call returns.
            Report(name, CopiedValues(list));
        }
        for (const auto& list : lists)
            for (RValue v : list) RValue_Free(&v);
    }
    // A stack popped more often than pushed stays usable.
    EXPECT_EQ(RenderState().StackDepth(), 0);
    // One push must give depth 1. Had the extra pops taken the depth below zero, it would fall
    // short.
    Real("gpu_push_state");
    EXPECT_EQ(RenderState().StackDepth(), 1);
}

// ---- whole-state maps ----

TEST_F(GpuStateBuiltins, AStateMapRestoresEveryWord) {
    // The state is first moved to chosen values, fractions among them, so the round trip through
    // the map has more than whole numbers to carry.
    Real("gpu_set_fog", {GpuReal(1), GpuReal(0x102030), GpuReal(2.5), GpuReal(7.25)});
    Real("gpu_set_tex_max_mip_ext", {GpuReal(3), GpuReal(4.5)});
    Real("gpu_set_blendmode_ext_sepalpha", {GpuReal(2), GpuReal(3), GpuReal(4), GpuReal(5)});
    const int32_t map = static_cast<int32_t>(Real("gpu_get_state"));
    CDS_Map* held = DsMap_Get(map);
    ASSERT_NE(held, nullptr);
    // 98 is 18 render words plus 8 stages times 10 sampler words.
    EXPECT_EQ(held->Size(), 98);
    // The snapshot is taken after gpu_get_state, so it holds the same state the map was filled
    // from.
    uint32_t render[RenderStateManager::RENDER_WORDS], sampler[8][10];
    for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) render[w] = Word(w);
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 10; ++k) sampler[s][k] = Sampler(s, k);
    // fogstart is held as the float's value, mipmip3 by its key.
    HeldValue key;
    // The map holds 2.5 itself, although the render word holds the bits of that float.
    RValue_InitString(&key.value, "fogstart");
    ASSERT_NE(held->Find(&key.value), nullptr);
    EXPECT_EQ(held->Find(&key.value)->value.val, 2.5);
    // Sampler entries are keyed by a name with the stage number appended, so the 4.5 set on stage
    // 3 is found under maxmip3.
    RValue_SetString(&key.value, "maxmip3");
    ASSERT_NE(held->Find(&key.value), nullptr);
    EXPECT_EQ(held->Find(&key.value)->value.val, 4.5);

    // Change every word the map holds, then restore.
    for (int w : {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 17, 18, 24, 33, 34, 35}) RenderState().SetRenderState(w, 0x1234);
    // An arbitrary value overwrites each sampler word, so one that the map fails to restore shows
    // up in the comparison below.
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 10; ++k) RenderState().SetSamplerState(s, k, 0x4321);
    EXPECT_EQ(Real("gpu_set_state", {GpuReal(map)}), -1.0);
    for (int w = 0; w < RenderStateManager::RENDER_WORDS; ++w) {
        // This list goes with the count of 98 and the list of words overwritten above. If a render
        // word is added to the map or taken out, all three need to change together.
        if (w == RS_LIGHTING || w == RS_FILLMODE || (w >= RS_STENCILENABLE && w <= RS_STENCILWRITEMASK) || w == 0 ||
            w == 3 || w == 14 || w == 16 || w == 19 || w == 20 || w == 22 || w == 23) {
            continue;  // words the map does not hold
        }
        EXPECT_EQ(Word(w), render[w]) << "word " << w;
    }
    for (int s = 0; s < 8; ++s)
        for (int k = 0; k < 10; ++k) EXPECT_EQ(Sampler(s, k), sampler[s][k]) << s << "/" << k;
    EXPECT_TRUE(CollectedReports().empty());
}

// A key must match in full and carry a valid stage. maxaniso12 names a stage past 7, blendenabled
// has one letter too many, and mipbias-1 has a negative stage. The other three keys take effect
// even though they share the map with these.
TEST_F(GpuStateBuiltins, StateMapKeysThatMatchNothingAreSkipped) {
    const DsMapNamedValue values[] = {{"maxaniso12", 3, nullptr}, {"blendenabled", 1, nullptr},
                                      {"magfilter 5", 0, nullptr}, {"mipbias-1", 2, nullptr},
                                      {"zfunc", 6, nullptr},       {"fogend", 9.5, nullptr}};
    // The count passed must equal the number of rows in values.
    const int32_t map = DsMap_CreateWith(6, values);
    const uint32_t blend = Word(RS_BLENDENABLE);
    // Set to 1 first, so that the 0 from the map is a visible change.
    RenderState().SetSamplerState(5, SS_MAGFILTER, 1);
    Real("gpu_set_state", {GpuReal(map)});
    EXPECT_EQ(Word(RS_BLENDENABLE), blend);
    EXPECT_EQ(Word(RS_ZFUNC), 6u);
    EXPECT_EQ(Word(RS_FOGEND), GpuBitsOf(9.5f));
    EXPECT_EQ(Sampler(5, SS_MAGFILTER), 0u);  // leading blanks before the stage are allowed
    // No stage may have received the 3 meant for stage 12, which rules out the number being
    // wrapped or cut down to a valid stage.
    for (int s = 0; s < 8; ++s) EXPECT_NE(Sampler(s, SS_MAXANISO), 3u);
    EXPECT_TRUE(CollectedReports().empty());
}

// ---- lights ----

TEST_F(GpuStateBuiltins, LightDefinitionsReadBackAsTheScriptStateHoldsThem) {
    // The direction is normalised and negated before it is stored: (0, 0, 10) becomes (0, 0, 1),
    // then (-0, -0, -1). The array reads enabled, kind, x, y, z, range, colour, with kind 0 for a
    // directional light and 1 for a point light.
    Real("draw_light_define_direction", {GpuReal(0), GpuReal(0), GpuReal(0), GpuReal(10), GpuReal(0x0000FF)});
    const std::vector<double> direction = Reals("draw_light_get", {GpuReal(0)});
    ASSERT_EQ(direction.size(), 7u);
    EXPECT_EQ(direction, (std::vector<double>{0, 0, -0.0, -0.0, -1, 1, 4278190335.0}));
    // -0.0 equals 0.0 in the comparison above, so the sign left by the negation needs its own
    // check.
    EXPECT_TRUE(std::signbit(direction[2]));
    Real("draw_light_define_point", {GpuReal(1), GpuReal(10), GpuReal(20), GpuReal(30), GpuReal(100), GpuReal(0x00FF00)});
    // A point light keeps its position as given, with no negation. 4278255360 is 0xFF00FF00, the
    // colour with its top byte filled.
    EXPECT_EQ(Reals("draw_light_get", {GpuReal(1)}), (std::vector<double>{0, 1, 10, 20, 30, 100, 4278255360.0}));
    Real("draw_light_enable", {GpuReal(1), GpuReal(1)});
    // Redefining keeps the enabled flag; a point slot made directional loses its position.
    Real("draw_light_define_direction", {GpuReal(1), GpuReal(3), GpuReal(0), GpuReal(4), GpuReal(0xFFFFFF)});
    const std::vector<double> redefined = Reals("draw_light_get", {GpuReal(1)});
    ASSERT_EQ(redefined.size(), 7u);
    EXPECT_EQ(redefined[0], 1.0);
    EXPECT_EQ(redefined[1], 0.0);
    // (3, 0, 4) has length 5, so it is stored as (-0.6, 0, -0.8). The comparison allows a
    // tolerance because these fractions have no exact binary form.
    EXPECT_NEAR(redefined[2], -0.6, 1e-6);
    EXPECT_NEAR(redefined[4], -0.8, 1e-6);
    // The fourth position component must be back at 0, or the slot would still carry part of its
    // earlier point light.
    EXPECT_EQ(Light_ScriptState().position[1][3], 0.0f);
    // A slot that was never defined answers seven zeros rather than an error.
    EXPECT_EQ(Reals("draw_light_get", {GpuReal(5)}), (std::vector<double>(7, 0.0)));
}

TEST_F(GpuStateBuiltins, AmbientAndTheLightingSwitch) {
    // The ambient colour starts as 0xFFFFFFFF. Once defined it is kept exactly as given, 0x404040
    // = 4210752, without the filled top byte that fog and light colours get.
    EXPECT_EQ(Real("draw_light_get_ambient"), 4294967295.0);
    Real("draw_light_define_ambient", {GpuReal(0x404040)});
    EXPECT_EQ(Real("draw_light_get_ambient"), 4210752.0);
    EXPECT_EQ(Real("draw_get_lighting"), 0.0);
    // The switch is a truth value held in a render word: 0.6 turns lighting on and 0.4 turns it
    // off.
    Real("draw_set_lighting", {GpuReal(0.6)});
    EXPECT_EQ(Real("draw_get_lighting"), 1.0);
    EXPECT_EQ(Word(RS_LIGHTING), 1u);
    Real("draw_set_lighting", {GpuReal(0.4)});
    EXPECT_EQ(Word(RS_LIGHTING), 0u);
}

// 8 and -1 lie just outside the slots 0 to 7. The argument counts are right, so it is the index
// that gets refused.
TEST_F(GpuStateBuiltins, ASlotOutOfRangeChangesNothing) {
    const std::string range = "Light index out of range - must be between 0 and 7 (inclusive)";
    EXPECT_EQ(Report("draw_light_define_point", {GpuReal(8), GpuReal(1), GpuReal(2), GpuReal(3), GpuReal(4), GpuReal(5)}),
              range);
    EXPECT_EQ(Report("draw_light_define_direction", {GpuReal(-1), GpuReal(1), GpuReal(0), GpuReal(0), GpuReal(5)}), range);
    // Checks all the slots, not one, so an index that was clamped or wrapped into range would be
    // noticed. Kind 0 is what the reset in SetUp leaves.
    for (int s = 0; s < LIGHT_SLOTS; ++s) EXPECT_EQ(Light_ScriptState().kind[s], 0);
}

}  // namespace
