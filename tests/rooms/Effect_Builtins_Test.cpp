// The fx built-ins in a writer-made layer game with one filter shader: effect objects, their
// parameters and single-layer switch, layer effects and their per-step update, the error texts,
// every built-in called with hostile arguments, and the pool of temporary surfaces.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/graphics/shaders/Effect_Info.h"
#include "runner/graphics/Draw_Primitives.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/runtime/collector/GC.h"
#include "tools/datafile/DataFile_Writer.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Sprite_Main.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

RValue FxR(double d) { return RValue_MakeReal(d); }
RValue FxS(const char* text) { return MakeString(text); }
// Makes a second value from one the test keeps. The target starts as undefined, so RValue_Assign
// finds a valid value to write over. Tests pass such copies as arguments and go on using their own
// value after the call.
RValue FxCopy(const RValue& value) {
    RValue v = RValue_MakeUndefined();
    RValue_Assign(&v, &value);
    return v;
}

// The time the effects manager sees: SetUp installs a clock that returns this number, so a test
// moves time by assigning to it before EffectsManager_Step.
int64_t g_fxNow = 0;

// Covers the shapes a parameter can take here: a single float, a float array, an int and a
// sampler. The sampler's default names a sprite the test game does not have, so its value reads
// back as -1.
constexpr const char* WAVE_INFO = R"({"name":"wave","type":"filter","parameters":[
    {"name":"amount","type":"float","elements":1,"default":0.5},
    {"name":"tint","type":"float","elements":3,"default":[1,0.5,0.25]},
    {"name":"steps","type":"int","elements":1,"default":4},
    {"name":"noise","type":"sampler","elements":1,"default":"spr_none"}
]})";

// Runs a small game with seven layers and two shaders and calls the fx built-ins by name, as a
// game script would. Call returns the raw value, which the test frees when it holds a string, an
// array or a struct; Real reads the result as a number. Several tests then look past the built-ins
// at the room's effectLayers list or at the FilterHost behind an effect value.
class EffectBuiltinsTest : public ObjectGameFixture, protected BuiltinCalls<UndefinedResult::AsNaN> {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        // Cleared before the game loads, so the wave info the tests see is the one that loading
        // takes from the data file and not one left by an earlier test.
        EffectInfo_ClearAll();
        g_fxNow = 0;
        EffectsManager_SetClock([] { return g_fxNow; });
        DataFileDesc d;
        DataFileRoom a;
        a.name = "rm_fx";
        // Gives L1 the number 90, L2 80 and so on down to 50 for L5.
        for (int i = 1; i <= 5; ++i) a.layers.push_back(AssetLayer("L" + std::to_string(i), 100 - 10 * i));
        // The two names form a pair: _filter_wave_shader exists for the first, while no shader
        // matches the second, so one layer gets a filter at game start and the other stays
        // without.
        for (const char* named : {"filter_wave", "filter_missing"}) a.layers.push_back(AssetLayer(named, 200));
        d.rooms = {a};
        d.effects = {DataFileEffect{"wave", WAVE_INFO}};  // the wave's parameters come from the data file
        DataFileShader named;
        // This shader serves the layer called filter_wave, whereas wave_shader below serves
        // effects made by the name wave. Removing either one breaks a different group of tests.
        named.name = "_filter_wave_shader";
        named.vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
        named.fragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
        DataFileShader wave;
        wave.name = "wave_shader";
        wave.vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
        wave.fragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
        d.shaders = {wave, named};
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
    }
    // Effects go first, while the room and its layers still exist, and the base fixture goes last.
    // The test clock is taken out as well, so later tests do not run on g_fxNow.
    void TearDown() override {
        EffectsManager_Clear();
        EffectsManager_SetClock(nullptr);
        EffectInfo_ClearAll();
        FreeRoomsAndLayers();
        ObjectGameFixture::TearDown();
    }

    // A held effect object made by name (kept alive by the fixture's value).
    RValue Fx(const char* name) {
        RValue fx = Call("fx_create", {FxS(name)});
        m_held.push_back(fx);
        return fx;
    }
    static RoomLayer* Named(const char* name) { return Layer_FindByName(Room_Current(), name); }

    std::vector<RValue> m_held;
};

// The game's two shaders are wave_shader and _filter_wave_shader, and none of these names leads to
// either. The built-in then hands back the number -1 instead of an effect value.
TEST_F(EffectBuiltinsTest, NamesWithoutShaderOrConstructorMakeNoEffect) {
    for (const char* name : {"nothing", "effect_rain", "_effect_rain", "filter_missing"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Real("fx_create", {FxS(name)}), -1);
    }
}

// The defaults 0.5, 0.25 and 4 have exact float representations, so they can be compared with
// EXPECT_EQ even though the info declares some of them as float.
TEST_F(EffectBuiltinsTest, ANewEffectHoldsItsDefaults) {
    RValue fx = Fx("wave");
    ASSERT_TRUE(RValue_IsEffectInstance(&fx));
    RValue name = Call("fx_get_name", {FxCopy(fx)});
    EXPECT_STREQ(ZKGetString(&name, 0), "wave");
    RValue_Free(&name);

    RValue names = Call("fx_get_parameter_names", {FxCopy(fx)});
    ASSERT_EQ(RValue_Kind(&names), VALUE_ARRAY);
    std::vector<std::string> got;
    for (int32_t i = 0; i < names.pArray->Length(); ++i) got.push_back(ZKGetString(names.pArray->ElementAt(i), 0));
    // The comparison depends on order: the names have to come back in the sequence in which the
    // info lists them.
    EXPECT_EQ(got, (std::vector<std::string>{"amount", "tint", "steps", "noise"}));
    RValue_Free(&names);

    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("amount")}), 0.5);
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("steps")}), 4);
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("noise")}), -1) << "a sprite that does not exist";
    RValue tint = Call("fx_get_parameter", {FxCopy(fx), FxS("tint")});
    ASSERT_EQ(RValue_Kind(&tint), VALUE_ARRAY);
    ASSERT_EQ(tint.pArray->Length(), 3);
    EXPECT_EQ(RValue_ToReal(tint.pArray->ElementAt(2)), 0.25);
    RValue_Free(&tint);
    EXPECT_EQ(Real("fx_get_single_layer", {FxCopy(fx)}), 0);
    Real("fx_set_single_layer", {FxCopy(fx), FxR(1)});
    EXPECT_EQ(Real("fx_get_single_layer", {FxCopy(fx)}), 1);
}

// Checks that the info's parameter list decides what can be set, through three routes:
// fx_set_parameter, the instance's own SetParameter, and a whole struct given to
// fx_set_parameters.
TEST_F(EffectBuiltinsTest, ParametersAreSetOnlyUnderTheirNames) {
    RValue fx = Fx("wave");
    Real("fx_set_parameter", {FxCopy(fx), FxS("amount"), FxR(2)});
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("amount")}), 2);
    // A parameter of three elements takes three loose numbers after its name and reads back as one
    // array of length 3.
    Real("fx_set_parameter", {FxCopy(fx), FxS("tint"), FxR(7), FxR(8), FxR(9)});
    RValue tint = Call("fx_get_parameter", {FxCopy(fx), FxS("tint")});
    ASSERT_EQ(RValue_Kind(&tint), VALUE_ARRAY);
    EXPECT_EQ(tint.pArray->Length(), 3);
    EXPECT_EQ(RValue_ToReal(tint.pArray->ElementAt(0)), 7);
    RValue_Free(&tint);

    // A member of the host that is not a parameter is neither read nor written.
    EffectInstance* instance = RValue_GetEffectInstance(&fx);
    // The single-layer switch is a member of the host but not in the info's list, so SetParameter
    // refuses it with false. The effect itself is passed merely because some value is needed.
    EXPECT_FALSE(instance->SetParameter(EFFECT_SINGLE_LAYER_MEMBER, &fx));
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS(EFFECT_SINGLE_LAYER_MEMBER)}), -1);
    Real("fx_set_parameter", {FxCopy(fx), FxS("unknown"), FxR(1)});
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("unknown")}), -1);

    RValue params = Call("fx_get_parameters", {FxCopy(fx)});
    ASSERT_EQ(RValue_Kind(&params), VALUE_OBJECT);
    EXPECT_STREQ(params.pObj->m_className, "EffectParameterObject");
    params.pObj->AddReal("amount", 0.125, 0);
    // The struct now carries one known and one foreign name. Applying it must change amount to
    // 0.125 and must not create a member called unrelated on the instance.
    params.pObj->AddReal("unrelated", 3, 0);
    Real("fx_set_parameters", {FxCopy(fx), FxCopy(params)});
    EXPECT_EQ(Real("fx_get_parameter", {FxCopy(fx), FxS("amount")}), 0.125);
    EXPECT_EQ(instance->GetMember("unrelated"), nullptr);
    RValue_Free(&params);
}

// Follows one layer through setting and clearing an effect. The test counts the id of L2 instead
// of comparing the whole list, because the filter_wave layer is already in that list from game
// start.
TEST_F(EffectBuiltinsTest, LayerEffectsJoinAndLeaveTheRoomsList) {
    RValue fx = Fx("wave");
    CRoom* room = Room_Current();
    EXPECT_EQ(Real("layer_get_fx", {FxS("L2")}), -1);
    Real("layer_set_fx", {FxS("L2"), FxCopy(fx)});
    // Sets the same effect again, with the layer's name in lower case. The room's list must still
    // hold the id once; a second entry would outlive a clear that removes one.
    Real("layer_set_fx", {FxS("l2"), FxCopy(fx)});
    const int32_t l2 = Named("L2")->id;
    EXPECT_EQ(std::count(room->effectLayers.begin(), room->effectLayers.end(), l2), 1);
    RValue got = Call("layer_get_fx", {FxR(Named("L2")->id)});
    // Compares instance pointers, so the layer has to hand back the very effect it was given and
    // not an equal copy. This lookup goes by layer id where the earlier ones went by name.
    EXPECT_EQ(RValue_GetEffectInstance(&got), RValue_GetEffectInstance(&fx));
    RValue_Free(&got);
    Real("layer_clear_fx", {FxS("L2")});
    EXPECT_EQ(std::count(room->effectLayers.begin(), room->effectLayers.end(), l2), 0);
    EXPECT_EQ(Real("layer_get_fx", {FxS("L2")}), -1);

    // An unknown layer answers 1, not an error or 0.
    EXPECT_EQ(Real("layer_fx_is_enabled", {FxS("no such layer")}), 1);
    // L3 has no effect at this point, so the switch is kept on the layer independently of whether
    // an effect is set.
    Real("layer_enable_fx", {FxS("L3"), FxR(0)});
    EXPECT_EQ(Real("layer_fx_is_enabled", {FxS("L3")}), 0);
}

// L1 and L4 hold one instance and so share one FilterHost, whose timeBase and elapsed show how it
// was stepped.
TEST_F(EffectBuiltinsTest, ASharedEffectStepsOncePerStepAndDisablingWaitsForTheStep) {
    RValue fx = Fx("wave");
    Real("layer_set_fx", {FxS("L1"), FxCopy(fx)});
    Real("layer_set_fx", {FxS("L4"), FxCopy(fx)});
    FilterHost* host = EffectInstance_GetFilterHost(&fx);
    ASSERT_NE(host, nullptr);
    // The first step sets the time base to 1000; the second, at 251000, leaves 251000 - 1000 =
    // 250000 as the elapsed time.
    g_fxNow = 1000;
    EffectsManager_Step(nullptr);
    EXPECT_EQ(host->timeBase, 1000);
    g_fxNow = 251000;
    EffectsManager_Step(nullptr);
    EXPECT_EQ(host->elapsed, 250000) << "real time, stepped once for both layers";

    // Both layers have to be switched off, since either one left on would keep the shared host
    // stepping. The switch does not touch effectThisFrame until the next step, so the value stays
    // the same for the whole of a frame.
    Real("layer_enable_fx", {FxS("L1"), FxR(0)});
    Real("layer_enable_fx", {FxS("L4"), FxR(0)});
    EXPECT_TRUE(Named("L1")->effectThisFrame) << "taken at the next step";
    // Were the effect still running, this step would bring the elapsed time to 899000; it has to
    // stay at 250000.
    g_fxNow = 900000;
    EffectsManager_Step(nullptr);
    EXPECT_FALSE(Named("L1")->effectThisFrame);
    EXPECT_EQ(host->elapsed, 250000) << "a disabled effect does not step";
}

TEST_F(EffectBuiltinsTest, LayersNamedForAFilterGetItAtGameStartWhenItsShaderExists) {
    RoomLayer* named = Named("filter_wave");
    ASSERT_NE(named, nullptr);
    FilterHost* host = EffectInstance_GetFilterHost(&named->effect);
    ASSERT_NE(host, nullptr);
    // The target is the layer's name with an underscore in front and _shader behind: filter_wave
    // becomes _filter_wave_shader.
    EXPECT_EQ(host->info->target, "_filter_wave_shader");
    EXPECT_EQ(Real("fx_get_single_layer", {FxCopy(named->effect)}), 0);
    EXPECT_EQ(Room_Current()->effectLayers, (std::vector<int32_t>{named->id}));
    EXPECT_EQ(RValue_Kind(&Named("filter_missing")->effect), VALUE_UNDEFINED);
}

// Pairs a faulty call with the exact text it reports. Where the fault is in the second argument,
// the first one is valid, so the message can only come from the check that is meant.
TEST_F(EffectBuiltinsTest, WrongCountsAndNonEffectsAreReportedWithTheirTexts) {
    RValue fx = Fx("wave");
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    std::vector<Case> cases;
    cases.push_back({"fx_create", {}, "fx_create() - wrong number of arguments"});
    cases.push_back({"fx_get_name", {FxR(3)}, "fx_get_name() - parameter should be an FX object"});
    cases.push_back({"fx_get_parameter", {FxR(3), FxS("a")}, "fx_get_parameter() - first parameter should be an FX object"});
    cases.push_back({"fx_set_parameter", {FxCopy(fx), FxS("amount")}, "fx_set_parameter() - wrong number of arguments"});
    cases.push_back({"fx_set_parameters", {FxCopy(fx), FxR(1)},
                     "fx_set_parameters() - second parameter should be a parameter struct"});
    cases.push_back({"fx_get_single_layer", {FxS("wave")}, "fx_get_single_layer() - parameter should be an FX object"});
    cases.push_back({"layer_set_fx", {FxS("L1"), FxR(0)}, "layer_set_fx() - second parameter should be an FX object"});
    cases.push_back({"layer_fx_is_enabled", {FxS("L1"), FxR(0)}, "layer_fx_is_enabled() - wrong number of arguments"});
    cases.push_back({"layer_clear_fx", {}, "layer_clear_fx() - wrong number of arguments"});
    // The loop variable is not const because the arguments are moved out of the case into the
    // call, which uses up each case after one run.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = ReportedBy([&] {
            RValue result = Call(c.name, std::move(c.args));
            RValue_Free(&result);
        });
        EXPECT_EQ(message, c.message);
    }
    // A rejected call must leave no trace: L1, named in several of these calls, has not joined the
    // list.
    EXPECT_EQ(Room_Current()->effectLayers, (std::vector<int32_t>{Named("filter_wave")->id})) << "as it started";
}

// Makes 140 calls, ten kinds of argument for fourteen built-ins. Nothing is expected of the
// results or the error texts; the test passes if the runner gets through them and the effect value
// is still intact at the end.
TEST_F(EffectBuiltinsTest, EveryBuiltInSurvivesHostileArguments) {
    const char* const names[] = {
        "fx_create", "fx_get_name", "fx_get_parameter_names", "fx_get_parameter", "fx_get_parameters",
        "fx_get_single_layer", "fx_set_parameter", "fx_set_parameters", "fx_set_single_layer", "layer_set_fx",
        "layer_get_fx", "layer_clear_fx", "layer_enable_fx", "layer_fx_is_enabled",
    };
    RValue fx = Fx("wave");
    struct Hostile {
        const char* what;
        int count;  // -1: as registered (3 for the open row)
        // A plain function pointer, so the lambdas in the table cannot capture anything; the
        // shared effect reaches them as a parameter instead.
        RValue (*value)(int index, const RValue& fx);
    };
    const Hostile kinds[] = {
        {"numbers", -1, [](int, const RValue&) { return FxR(-1); }},
        {"huge numbers", -1, [](int, const RValue&) { return FxR(1e300); }},
        {"not a number", -1, [](int, const RValue&) { return FxR(std::nan("")); }},
        {"strings", -1, [](int, const RValue&) { return FxS("wave"); }},
        {"undefined", -1, [](int, const RValue&) { return RValue_MakeUndefined(); }},
        {"too few", 0, [](int, const RValue&) { return FxR(0); }},
        {"too many", 9, [](int i, const RValue& f) { return i == 0 ? FxCopy(f) : FxR(i); }},
        {"effect everywhere", -1, [](int, const RValue& f) { return FxCopy(f); }},
        {"effect then strings", -1, [](int i, const RValue& f) { return i == 0 ? FxCopy(f) : FxS("amount"); }},
        {"layer then effect", -1, [](int i, const RValue& f) { return i == 0 ? FxS("L1") : FxCopy(f); }},
    };
    for (const Hostile& h : kinds) {
        for (const char* name : names) {
            SCOPED_TRACE(std::string(h.what) + ": " + name);
            int32_t row = -1;
            // Fails on a name that is not registered, which would otherwise turn its rows into
            // calls that test nothing.
            ASSERT_TRUE(Function_FindId(name, &row));
            int32_t count = DeclaredArgumentCount(row);
            // A negative declared count marks a built-in that takes a varying number of arguments,
            // and three are passed to it.
            if (count < 0) count = 3;
            ReportedBy([&] {
                std::vector<RValue> args;
                for (int i = 0; i < (h.count < 0 ? count : h.count); ++i) args.push_back(h.value(i, fx));
                RValue result = Call(name, std::move(args));
                RValue_Free(&result);
            });
            // Steps after each call, so that whatever the call left on a layer, such as the effect
            // set on L1, is also run once before the next call.
            EffectsManager_Step(nullptr);
        }
    }
    EXPECT_TRUE(RValue_IsEffectInstance(&fx));
}

// The temporary surface pool, on the recording device.
class EffectPool : public graphics_test::DisplayFixture {
protected:
    // The pool and the textures are released while the display still exists; the base class takes
    // that down afterwards.
    void TearDown() override {
        EffectsManager_Clear();
        Texture_FreeAll();
        DisplayFixture::TearDown();
    }
};

// Follows surface a through use, release, reuse and ageing, with b as the control that is taken
// once and not given back.
TEST_F(EffectPool, TheTemporarySurfacePoolReusesAndAgesItsSurfaces) {
    StartRecording();
    const int32_t a = EffectsManager_AcquireTempSurface(64, 32);
    ASSERT_GE(a, 0);
    const int32_t b = EffectsManager_AcquireTempSurface(64, 32);
    EXPECT_NE(a, b) << "both in use";
    EffectsManager_ReleaseTempSurface(a);
    EffectsManager_Step(nullptr);
    EXPECT_EQ(EffectsManager_AcquireTempSurface(64, 32), a) << "released, then taken again in the next frame";
    EXPECT_NE(EffectsManager_AcquireTempSurface(32, 64), a) << "another size is another surface";
    EffectsManager_ReleaseTempSurface(a);
    EffectsManager_ReleaseTempSurface(a);  // not in use any more: a console warning, nothing else
    // The three are a, b and the 32 x 64 surface. Width and height are matched in order, so 64 x
    // 32 and 32 x 64 do not share an entry.
    EXPECT_EQ(EffectsManager_PoolSize(), 3);
    EffectsManager_Step(nullptr);
    EffectsManager_Step(nullptr);
    EXPECT_TRUE(Surface_Exists(a)) << "kept by the next two steps";
    EffectsManager_Step(nullptr);
    EXPECT_FALSE(Surface_Exists(a)) << "freed by the third";
    // What remains is b and the 32 x 64 surface. Neither was released, so neither aged over the
    // same three steps.
    EXPECT_EQ(EffectsManager_PoolSize(), 2);
    EXPECT_TRUE(Surface_Exists(b));
}


// Filters on layers, drawn on the off-screen GL device into a surface as the application surface.
constexpr const char* FX_VERTEX = R"(#version 330 core
layout(std140, row_major) uniform QnMatrices { mat4 qn_Matrices[5]; };
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TexCoord;
out vec2 v_Tex;
void main() {
    gl_Position = vec4(in_Position, 1.0) * qn_Matrices[4];
    v_Tex = in_TexCoord;
}
)";
// Inverts premultiplied colour: opaque pixels become their complement, clear ones stay clear.
constexpr const char* FX_INVERT = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
in vec2 v_Tex;
out vec4 o;
void main() {
    vec4 c = texture(qn_BaseTexture, v_Tex);
    o = vec4(vec3(c.a) - c.rgb, c.a);
}
)";

// The alpha byte is on top and red is in the lowest byte, so 0xFF0000FF is opaque red. The colours
// form pairs under the inverting shader: red (1, 0, 0) becomes cyan (0, 1, 1), green becomes
// magenta, and black becomes white.
constexpr uint32_t FX_BLACK = 0xFF000000u, FX_WHITE = 0xFFFFFFFFu, FX_RED = 0xFF0000FFu, FX_CYAN = 0xFFFFFF00u,
                   FX_GREEN = 0xFF00FF00u, FX_MAGENTA = 0xFFFF00FFu;

// Draws real pixels: Start sets up GL, loads the shaders and makes a 32 x 32 target; Filter
// creates an effect; the test wraps its drawing in FilterHost_LayerBegin and FilterHost_LayerEnd;
// Pixels reads the target back. TearDown releases effects, shaders and textures before the
// display.
class EffectFilterDraw : public graphics_test::DisplayFixture {
protected:
    void TearDown() override {
        EffectsManager_Clear();
        EffectInfo_ClearAll();
        Shader_ResetForTests();
        Texture_FreeAll();
        DisplayFixture::TearDown();
    }
    // Returns false in one case, when no GL context can be made, which the tests turn into a skip.
    // Later problems are recorded as failures and do not change the result.
    bool Start(std::vector<DataFileShader> shaders = {DataFileShader{"invert_shader", FX_VERTEX, FX_INVERT}}) {
        if (!StartGL(32, 32)) return false;
        DataFileDesc desc;
        desc.shaders = std::move(shaders);
        std::string error;
        m_image = DataFile_Write(desc, &error);
        EXPECT_TRUE(error.empty()) << error;
        if (const std::optional<DataFileChunkAt> shdr = DataFile_FindChunk(m_image, "SHDR")) {
            // The loader gets a pointer into m_image. The image is a member so that this memory
            // stays valid for the length of the test.
            EXPECT_TRUE(Shader_Load(DataImage{m_image.data(), m_image.size()}, shdr->data, shdr->length));
        }
        m_target = Surface_Create(32, 32);
        EXPECT_TRUE(Surface_SetTarget(0, m_target));
        // Opaque black, not clear: a filter over the whole target then turns the untouched
        // background white, which the tests use to tell it from a single-layer filter.
        Draw_Clear(FX_BLACK);
        return true;
    }
    FilterHost* Filter(bool single, const char* type = "invert") {
        EffectInstance* fx = EffectsManager_CreateInstance(type);
        EXPECT_NE(fx, nullptr);
        if (fx == nullptr) return nullptr;
        m_keep.push_back(fx);
        const uint8_t on = single ? 1 : 0;
        // Writes the switch as raw data, because SetParameter accepts only names from the effect's
        // info and refuses this one.
        fx->SetParameterData(EFFECT_SINGLE_LAYER_MEMBER, EFFECT_PARAM_BOOL, 1, &on);
        RValue v = RValue_MakeObject(fx);
        return EffectInstance_GetFilterHost(&v);
    }
    // Layer i draws a full-height stripe 4 pixels wide at x = 6i.
    static void Stripe(int i, uint32_t colour) { FillRect(float(6 * i), 0, float(6 * i + 4), 32, colour); }
    // Flushes first, while the target is still set, or the waiting vertices would be drawn
    // somewhere else. It also takes the target off, so it is called once, at the end of the
    // drawing. A failed grab gives an empty vector, hence the size check before a test indexes the
    // result.
    std::vector<uint32_t> Pixels() {
        VertexBuilder_Flush();
        Surface_ResetTarget();
        auto grabbed = Surface_GrabBitmap(m_target, 0, 0, 32, 32);
        if (grabbed == nullptr) return {};
        return std::vector<uint32_t>(grabbed->pixels.get(), grabbed->pixels.get() + 32 * 32);
    }
    std::vector<uint8_t> m_image;
    std::vector<EffectInstance*> m_keep;
    int32_t m_target = -1;
};

// Has to be a macro, since GTEST_SKIP returns from the function it stands in, and that must be the
// test body. The variable arguments also put back together a braced shader list, which the
// preprocessor splits at its commas.
#define QN_FX_GL(...)                                                        \
    do {                                                                     \
        if (!Start(__VA_ARGS__)) {                                           \
            std::string why;                                                 \
            graphics_test::GLAvailable(&why);                                \
            GTEST_SKIP() << "no GL off-screen context can be made: " << why; \
        }                                                                    \
    } while (false)

TEST_F(EffectFilterDraw, AFullTargetFilterOnTheThirdOfFiveLayersFiltersOnlyTheFirstThree) {
    QN_FX_GL();
    FilterHost* host = Filter(false);
    ASSERT_NE(host, nullptr);
    const uint32_t colours[5] = {FX_RED, FX_GREEN, FX_RED, FX_GREEN, FX_RED};
    for (int i = 0; i < 5; ++i) {
        // The filter begins after two stripes are already on the target and ends after the third,
        // so its end covers stripes 0 to 2 and the later two are drawn over the filtered picture.
        if (i == 2) FilterHost_LayerBegin(host);
        Stripe(i, colours[i]);
        if (i == 2) FilterHost_LayerEnd(host);
    }
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    const auto at = [&](int x, int y) { return frame[size_t(y) * 32 + size_t(x)]; };
    for (int y : {2, 16, 29}) {
        SCOPED_TRACE(y);
        EXPECT_EQ(at(1, y), FX_CYAN) << "layer 1, filtered";
        EXPECT_EQ(at(7, y), FX_MAGENTA) << "layer 2, filtered";
        EXPECT_EQ(at(13, y), FX_CYAN) << "layer 3, filtered";
        EXPECT_EQ(at(19, y), FX_GREEN) << "layer 4, drawn after";
        EXPECT_EQ(at(25, y), FX_RED) << "layer 5, drawn after";
        // Pixel 22 lies in the gap between the stripes at 18 to 21 and 24 to 27.
        EXPECT_EQ(at(22, y), FX_WHITE) << "the cleared background was filtered too";
    }
    EXPECT_EQ(EffectsManager_PoolSize(), 1);
}

// The first stripe goes straight to the target, and the other two each pass through a filter of
// their own. Stripe 1 must be inverted once and not a second time by the filter that follows.
TEST_F(EffectFilterDraw, TwoSingleLayerFiltersOfOneSizeShareOnePooledSurface) {
    QN_FX_GL();
    FilterHost* first = Filter(true);
    FilterHost* second = Filter(true);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Stripe(0, FX_RED);
    FilterHost_LayerBegin(first);
    Stripe(1, FX_RED);
    EXPECT_EQ(Surface_GetTarget(), first->tempSurface) << "the layer draws into the pooled surface";
    FilterHost_LayerEnd(first);
    FilterHost_LayerBegin(second);
    Stripe(2, FX_GREEN);
    FilterHost_LayerEnd(second);
    EXPECT_EQ(EffectsManager_PoolSize(), 1) << "released by the first layer's end, taken by the second";
    EXPECT_EQ(first->tempSurface, -1);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    const auto at = [&](int x, int y) { return frame[size_t(y) * 32 + size_t(x)]; };
    EXPECT_EQ(at(1, 16), FX_RED) << "unfiltered layer";
    EXPECT_EQ(at(7, 16), FX_CYAN) << "its own layer only";
    EXPECT_EQ(at(13, 16), FX_MAGENTA);
    // The pooled surface is clear where the layer drew nothing, and the shader maps clear to
    // clear, so the gap at x = 4 stays black instead of turning white.
    EXPECT_EQ(at(4, 16), FX_BLACK) << "clear pixels of a filtered layer leave the target alone";
}


// The runner's own filters as a game ships them (content/filters), with their infos.
std::string FxContent(const char* name) {
    std::ifstream in(std::string(QN_SOURCE_DIR) + "/content/filters/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
// Registers the effect infos as a side effect before it returns the shaders, so they are in place
// by the time Filter creates an effect. TearDown clears them again.
std::vector<DataFileShader> FxContentShaders() {
    const std::string vertex = FxContent("filter.vsh");
    for (const char* info : {"tint.json", "blur.json"}) {
        auto parsed = std::make_unique<EffectInfo>();
        EXPECT_TRUE(EffectInfo_ParseJSON(parsed.get(), FxContent(info).c_str())) << info;
        // Copied out first, because the name belongs to the object that the next line moves away.
        const std::string name = parsed->name;
        EffectInfo_Add(name.c_str(), std::move(parsed));
    }
    return {DataFileShader{"_filter_tint_shader", vertex, FxContent("tint.fsh")},
            DataFileShader{"_filter_blur_shader", vertex, FxContent("blur.fsh")}};
}
// Shift 0 gives red, 8 green and 16 blue: for cyan, 0xFFFFFF00, shift 0 gives 0 and shift 8 gives
// 255.
int FxChannel(uint32_t pixel, int shift) { return int((pixel >> shift) & 0xFF); }

TEST_F(EffectFilterDraw, TheTintFilterColourisesByBrightness) {
    QN_FX_GL(FxContentShaders());
    FilterHost* host = Filter(false, "_filter_tint");
    ASSERT_NE(host, nullptr);
    FilterHost_LayerBegin(host);
    Stripe(1, FX_WHITE);
    FilterHost_LayerEnd(host);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    // Row 16, x = 7, inside the white stripe at 6 to 9. The pixel at x = 20 is black background,
    // which has no brightness to colour.
    const uint32_t tinted = frame[16 * 32 + 7];
    EXPECT_NEAR(FxChannel(tinted, 0), 255, 2);
    EXPECT_NEAR(FxChannel(tinted, 8), 128, 2);
    EXPECT_NEAR(FxChannel(tinted, 16), 64, 2);
    EXPECT_EQ(frame[16 * 32 + 20], FX_BLACK);
}

TEST_F(EffectFilterDraw, TheBlurFilterSpreadsASingleLayersLineOverItsRadius) {
    QN_FX_GL(FxContentShaders());
    FilterHost* host = Filter(true, "_filter_blur");
    ASSERT_NE(host, nullptr);
    FilterHost_LayerBegin(host);
    FillRect(10, 0, 11, 32, FX_WHITE);
    FilterHost_LayerEnd(host);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    // The line is one pixel wide, at x = 10. Spread evenly over three pixels, its 255 becomes 85
    // on each, and the neighbours at 8 and 12 stay exactly black.
    for (int x : {9, 10, 11}) EXPECT_NEAR(FxChannel(frame[16 * 32 + size_t(x)], 8), 85, 3) << x;
    EXPECT_EQ(frame[16 * 32 + 12], FX_BLACK);
    EXPECT_EQ(frame[16 * 32 + 8], FX_BLACK);
}

}  // namespace

// A sampler parameter: the sprite it names is bound to the sampler's stage, with its size.
constexpr const char* FX_STAMP = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
uniform sampler2D stamp;
layout(std140) uniform StampSize {
    vec2 stampDimensions;
    vec2 stampTexelSize;
};
in vec2 v_Tex;
out vec4 o;
void main() {
    vec4 t = texture(stamp, vec2(0.5));
    o = vec4(t.r, t.g, stampDimensions.x / 4.0 * stampTexelSize.y * 4.0, 1.0) + 0.0 * texture(qn_BaseTexture, v_Tex);
}
)";

TEST_F(EffectFilterDraw, ASamplerParameterBindsItsSpritesTextureAndSize) {
    QN_FX_GL(std::vector<DataFileShader>{DataFileShader{"stamp_shader", FX_VERTEX, FX_STAMP}});
    auto info = std::make_unique<EffectInfo>();
    ASSERT_TRUE(EffectInfo_ParseJSON(info.get(), R"({"name":"stamp","type":"filter","parameters":[
        {"name":"stamp","type":"sampler","elements":1,"options":"filter"}]})"));
    // Registered before the effect is created, so that stamp is a known parameter when
    // SetParameter is called further down.
    EffectInfo_Add("stamp", std::move(info));
    // Comes before the sprite's frame textures are made, as those depend on the texture page code
    // being in place.
    Draw_InstallTexturePageHooks();  // as start-up does
    Sprite_Init();
    CSprite green;
    green.frameCount = 1;
    green.width = green.height = 4;
    green.frameBitmaps = {SpriteBitmap{4, 4, std::vector<uint32_t>(16, FX_GREEN)}};
    Sprite_MakeFrameTextures(green);
    const int32_t sprite = Sprite_Add(green);
    FilterHost* host = Filter(false, "stamp");
    ASSERT_NE(host, nullptr);
    const RValue index = RValue_MakeInt32(sprite);
    // The last entry of m_keep is the effect that Filter has just made. The sampler parameter
    // takes the sprite's index as its value.
    ASSERT_TRUE(m_keep.back()->SetParameter("stamp", &index));
    FilterHost_LayerBegin(host);
    Stripe(0, FX_RED);
    FilterHost_LayerEnd(host);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    // The shader's blue is 4 / 4 * (1 / 4) * 4 = 1 and its green is the sprite's, which together
    // give cyan. Pixel 16 is outside the red stripe, so the colour comes from the filter.
    EXPECT_EQ(frame[16 * 32 + 16], FX_CYAN) << "green from the sprite, blue from its size of 4 x 4";
    Sprite_FreeAll();
}

// The camera active for drawing: a single-layer filter's layer draws into its pooled surface with
// the camera's view, and the filter sees the camera's position as its offset.
constexpr const char* FX_CAM_OFFSET = R"(#version 330 core
uniform sampler2D qn_BaseTexture;
layout(std140) uniform FilterBuiltins {
    vec2 qn_pCamOffset;
};
in vec2 v_Tex;
out vec4 o;
void main() {
    o = vec4(qn_pCamOffset / 255.0, 0.0, 1.0) + 0.0 * texture(qn_BaseTexture, v_Tex);
}
)";

class EffectFilterCamera : public EffectFilterDraw {
protected:
    // The active camera is deselected before the cameras are freed, so no freed camera stays
    // active during the rest of the teardown.
    void TearDown() override {
        CameraManager_SetActive(-1);
        CameraManager_FreeAll();
        EffectFilterDraw::TearDown();
    }
    // A camera over the room rectangle (x, y, 32, 32), active for drawing.
    static void Look(float x, float y) {
        // Sets the camera's rectangle as well as its view: the fields hold the position and size,
        // and Camera_SetOrthoView builds the view from the same numbers.
        CCamera* camera = CameraManager_CreateCamera();
        camera->x = x, camera->y = y, camera->width = 32, camera->height = 32;
        CameraManager_SetActive(camera->id);
        Camera_SetOrthoView(x, y, 32, 32, 0, camera);
    }
};

TEST_F(EffectFilterCamera, ASingleLayerDrawsWithTheCamerasViewIntoItsSurface) {
    QN_FX_GL();
    FilterHost* host = Filter(true);
    ASSERT_NE(host, nullptr);
    // The camera has to be active before the layer begins, because that is where the drawing moves
    // to the pooled surface and the view has to be carried over.
    Look(8, 0);
    FilterHost_LayerBegin(host);
    FillRect(14, 0, 18, 32, FX_RED);  // room x 14..18 is pixels 6..10 under the camera
    FilterHost_LayerEnd(host);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    EXPECT_EQ(frame[16 * 32 + 7], FX_CYAN) << "the layer, filtered, where the camera shows it";
    // Pixel 15 would be covered by the rectangle at 14 to 18 if the camera's shift of 8 were lost.
    EXPECT_EQ(frame[16 * 32 + 15], FX_BLACK) << "not where the surface's own view would put it";
}

TEST_F(EffectFilterCamera, TheFilterSeesTheCamerasPositionAsItsOffset) {
    QN_FX_GL(std::vector<DataFileShader>{DataFileShader{"camoffset_shader", FX_VERTEX, FX_CAM_OFFSET}});
    FilterHost* host = Filter(false, "camoffset");
    ASSERT_NE(host, nullptr);
    // Both numbers fit in one colour channel: the shader divides by 255, so 51 comes back as 0x33
    // in red and 102 as 0x66 in green.
    Look(51, 102);
    // Nothing is drawn between begin and end; a full-target filter still runs over the picture
    // that is already there.
    FilterHost_LayerBegin(host);
    FilterHost_LayerEnd(host);
    const std::vector<uint32_t> frame = Pixels();
    ASSERT_EQ(frame.size(), 32u * 32u);
    EXPECT_EQ(frame[16 * 32 + 16], 0xFF006633u) << "red 51, green 102";
}
