// Effects made by constructor scripts in a writer-made layer game: the struct the constructor
// makes is the host, its script functions hear the step, the layer drawing of every pass, the
// room start and end and its own collection; an info can come from the global "<name>_info".
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/shaders/Effect_Info.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/effects/Effect_Instance.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/rooms/Room_Reset_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// One log shared by all the hooks. It outlives each test, so a test clears it just before the
// action it watches and then compares the whole vector, which checks the order and the number of
// calls as well as their names.
std::vector<std::string>& FxScriptLog() {
    static std::vector<std::string> log;
    return log;
}

QN_VARIABLE(step);
QN_VARIABLE(layer_begin);
QN_VARIABLE(layer_end);
QN_VARIABLE(room_start);
QN_VARIABLE(room_end);
QN_VARIABLE(cleanup);

// "step", "room_start", ... each log their name; the layer hooks also the layer id and the event
// kind and sub-kind they run in.
std::string FxHookTag(const char* hook, int32_t argc, RValue** args) {
    // With exactly one argument the tag grows: layer id 12 in event kind 8, sub-kind 0 turns
    // "begin" into "begin:12@8,0". With any other count args is not read and the bare name stays,
    // so a step hook that was handed one argument would no longer log plain "step" and its test
    // would fail.
    std::string tag = hook;
    if (argc == 1) {
        tag += ":" + std::to_string(RValue_ToInt32(args[0])) + "@" + std::to_string(CurrentEventContext.eventType) + "," +
               std::to_string(CurrentEventContext.eventNumber);
    }
    return tag;
}
QN_SCRIPT_FUNCTION(fxs_step) {
    FxScriptLog().push_back(FxHookTag("step", argc, args));
    return result;
}
QN_SCRIPT_FUNCTION(fxs_layer_begin) {
    FxScriptLog().push_back(FxHookTag("begin", argc, args));
    return result;
}
QN_SCRIPT_FUNCTION(fxs_layer_end) {
    FxScriptLog().push_back(FxHookTag("end", argc, args));
    return result;
}
// This hook and the two after it log a fixed word and ignore their arguments, so tests on them say
// nothing about what the caller passes.
QN_SCRIPT_FUNCTION(fxs_room_start) {
    FxScriptLog().push_back("room_start");
    return result;
}
QN_SCRIPT_FUNCTION(fxs_room_end) {
    FxScriptLog().push_back("room_end");
    return result;
}
QN_SCRIPT_FUNCTION(fxs_cleanup) {
    FxScriptLog().push_back("cleanup");
    return result;
}

// function _effect_ripple() constructor { step = ...; layer_begin = ...; ... }
QN_CONSTRUCTOR_FUNCTION(_effect_ripple) {
    qn::Frame frame(__func__, self);
    // The hooks are plain members of the new struct, and the member's name decides when its
    // function is called. Storing a function under the wrong name would still build, but would
    // show up as a swapped or missing tag in the log.
    qn::SetMember(self, var_step, qn::MethodValue(qnl_Script_fxs_step, nullptr));
    qn::SetMember(self, var_layer_begin, qn::MethodValue(qnl_Script_fxs_layer_begin, nullptr));
    qn::SetMember(self, var_layer_end, qn::MethodValue(qnl_Script_fxs_layer_end, nullptr));
    qn::SetMember(self, var_room_start, qn::MethodValue(qnl_Script_fxs_room_start, nullptr));
    qn::SetMember(self, var_room_end, qn::MethodValue(qnl_Script_fxs_room_end, nullptr));
    // The constructor sets only this member and no "@@Dispose@@" of its own. The dispose test
    // finds that method on the finished host and reaches this function through it.
    qn::SetMember(self, var_cleanup, qn::MethodValue(qnl_Script_fxs_cleanup, nullptr));
    return result;
}

// function fx_glow() constructor {}: its parameters come from the global fx_glow_info.
QN_CONSTRUCTOR_FUNCTION(fx_glow) { return result; }

// The "type" text is what the info test sees as EFFECT_INFO_EFFECT, and the default of 2.5 is the
// number it reads back, so a change here must be matched there.
constexpr const char* GLOW_INFO =
    R"({"name":"fx_glow","type":"effect","parameters":[{"name":"strength","type":"float","elements":1,"default":2.5}]})";

class EffectScriptTest : public ObjectGameFixture {
protected:
    void SetUp() override {
        ObjectGameFixture::SetUp();
        // Infos are kept outside the fixture, so they are dropped before loading and again in
        // TearDown. Otherwise an info looked up by one test could answer for the same name in the
        // next.
        EffectInfo_ClearAll();
        // This has to come before Run_GameStart below, because the first test expects the
        // "room_start" logged during that call.
        FxScriptLog().clear();
        DataFileDesc d;
        for (const char* name : {"_effect_ripple", "fx_glow", "fxs_step", "fxs_layer_begin", "fxs_layer_end",
                                 "fxs_room_start", "fxs_room_end", "fxs_cleanup"}) {
            // The prefix is joined to the name as it stands, so "_effect_ripple" becomes
            // "qnl_Script__effect_ripple" with two underscores, the same spelling the manifest
            // below uses.
            const std::string compiled = std::string("qnl_Script_") + name;
            // The last field marks constructors: it is true for names that do not begin with
            // "fxs_". "fx_glow" differs from that prefix at its third character, so it counts as a
            // constructor, while "fxs_step" is an ordinary function.
            d.scripts.push_back({compiled, compiled, std::strncmp(name, "fxs_", 4) != 0});
        }
        DataFileRoom a;
        a.name = "rm_fxs_a";
        // The first layer's name is the constructor's name without its leading underscore, and
        // that match alone gives it an effect. "Plain" matches nothing and serves as the control.
        for (const char* name : {"effect_ripple", "Plain"}) a.layers.push_back(AssetLayer(name, 10));
        DataFileRoom b;
        // This room has no layers and so no effects. It is room index 1, the target of the room
        // end test, and adds no hook calls of its own to the log.
        b.name = "rm_fxs_b";
        d.rooms = {a, b};
        ASSERT_TRUE(Load(d)) << output;
        // Whatever the game start reports is caught as text, so that a start that leaves no
        // current room fails with the reason in its message.
        const std::string error = ReportedBy([] { Run_GameStart(); });
        ASSERT_NE(Room_Current(), nullptr) << output << error;
    }
    void TearDown() override {
        // The game is ended while its rooms, layers and effects still exist. Only then are the
        // infos and rooms freed, with the base fixture last.
        Run_GameEnd();
        EffectInfo_ClearAll();
        FreeRoomsAndLayers();
        ObjectGameFixture::TearDown();
    }
    // The search covers the current room only, so a layer must be looked up before a test switches
    // rooms.
    static RoomLayer* Named(const char* name) { return Layer_FindByName(Room_Current(), name); }
};

TEST_F(EffectScriptTest, ALayerNamedForAnEffectGetsTheConstructorsStructAndItsRoomStartHook) {
    RoomLayer* layer = Named("effect_ripple");
    ASSERT_NE(layer, nullptr);
    ZKObjectBase* host = EffectInstance_GetScriptHost(&layer->effect);
    ASSERT_NE(host, nullptr) << "the constructor _effect_ripple made the host";
    // The script host and the filter host are two separate answers for one effect, and an effect
    // made by a constructor has only the first.
    EXPECT_EQ(EffectInstance_GetFilterHost(&layer->effect), nullptr);
    // The room lists the ids of layers that carry an effect, so the id of "Plain" must be absent.
    EXPECT_EQ(Room_Current()->effectLayers, std::vector<int32_t>{layer->id});
    EXPECT_EQ(FxScriptLog(), std::vector<std::string>{"room_start"});
    EXPECT_EQ(Named("Plain")->effect.kind, VALUE_UNDEFINED);
}

TEST_F(EffectScriptTest, StepRunsOncePerStepForASharedInstanceAndNotWhileDisabled) {
    RoomLayer* effectLayer = Named("effect_ripple");
    RoomLayer* plain = Named("Plain");
    // The second layer is given the first one's effect value, so both refer to one instance. Its
    // id is then added to the room's effect list, so that the step walks over two layers and could
    // run the hook twice.
    Layer_SetEffect(plain, &effectLayer->effect);
    Room_Current()->AddEffectLayer(plain->id);
    FxScriptLog().clear();
    EffectsManager_Step(nullptr);
    EXPECT_EQ(FxScriptLog(), std::vector<std::string>{"step"}) << "two layers, one instance: one step";
    // Both layers that share the instance are switched off, so that no enabled layer is left to
    // call for its step.
    effectLayer->effectOn = false;
    plain->effectOn = false;
    FxScriptLog().clear();
    EffectsManager_Step(nullptr);
    EXPECT_TRUE(FxScriptLog().empty());
}

TEST_F(EffectScriptTest, LayerHooksRunInEveryDrawPassWithThePassAsTheContext) {
    // Drawing needs a display, and this one has the same 64 by 64 size as the cull rectangle
    // passed to Layer_DrawAll.
    ASSERT_TRUE(graphics_test::StartRecordingDisplay(64, 64));
    EffectsManager_Step(nullptr);  // takes the layer's enabled state
    // Drops the "room_start" from SetUp and the "step" from the line above, leaving only what
    // drawing adds.
    FxScriptLog().clear();
    Layer_DrawAll(CullRect{0, 0, 64, 64});
    const std::string id = std::to_string(Named("effect_ripple")->id);
    const std::string draw = std::to_string(EVENT_TYPE_DRAW) + "," + std::to_string(DRAW_NORMAL);
    // One draw pass gives one begin and one end, in that order, both with the same layer id and
    // event pair. "Plain" adds nothing.
    EXPECT_EQ(FxScriptLog(), (std::vector<std::string>{"begin:" + id + "@" + draw, "end:" + id + "@" + draw}));
    // The surfaces are freed while the display they belong to still exists, so the shutdown comes
    // last.
    Surface_FreeAll();
    DrawRoom_ResetState();
    Display_Shutdown();
}

TEST_F(EffectScriptTest, RoomEndRunsBeforeTheRoomGoes) {
    FxScriptLog().clear();
    Room_Switch(1);
    // A single entry also shows that entering the second room, which has no effect layers, logs no
    // "room_start" after it.
    EXPECT_EQ(FxScriptLog(), std::vector<std::string>{"room_end"});
}

TEST_F(EffectScriptTest, TheStructsDisposeMethodRunsItsCleanup) {
    ZKObjectBase* host = EffectInstance_GetScriptHost(&Named("effect_ripple")->effect);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->HasVariable("@@Dispose@@"));
    FxScriptLog().clear();
    // The method is called directly instead of waiting for a collection, so the cleanup runs at a
    // known moment and the log can be checked on the next line.
    EXPECT_TRUE(Object_CallDisposeMethod(host, host->FindVarByName("@@Dispose@@")));
    EXPECT_EQ(FxScriptLog(), std::vector<std::string>{"cleanup"});
}

TEST_F(EffectScriptTest, AnInfoInTheGlobalNamedAfterTheEffectGivesItsKindAndParameters) {
    RValue text = RValue_MakeUndefined();
    RValue_InitString(&text, GLOW_INFO);
    ASSERT_TRUE(Variable_SetGlobal(Variable_GetOrAddId(nullptr, "fx_glow_info"), ARRAY_INDEX_WHOLE, &text));
    RValue_Free(&text);
    // The global must be set before this call, because the info is looked up by name while the
    // instance is being made.
    EffectInstance* fx = EffectsManager_CreateInstance("fx_glow");
    ASSERT_NE(fx, nullptr) << "an effect made by the constructor fx_glow";
    // No layer holds this instance, so a temporary root keeps the collector from taking it while
    // the test still reads from it.
    GCTempRootScope keep(fx);
    EXPECT_EQ(fx->Info()->kind, EFFECT_INFO_EFFECT);
    const RValue* strength = fx->GetParameter("strength");
    ASSERT_NE(strength, nullptr);
    // The constructor fx_glow sets no members, so 2.5 can only have come from the default in the
    // info text.
    EXPECT_EQ(RValue_ToReal(strength), 2.5);
}

TEST_F(EffectScriptTest, WithoutAnInfoGlobalOrConstructorNothingIsMade) {
    // Not text: read as no info, so the default (a filter of that name) is taken, and it has no shader.
    RValue number = RValue_MakeReal(3);
    ASSERT_TRUE(Variable_SetGlobal(Variable_GetOrAddId(nullptr, "fx_dull_info"), ARRAY_INDEX_WHOLE, &number));
    EXPECT_EQ(EffectsManager_CreateInstance("fx_dull"), nullptr);
    // The default info can still be asked for after the failed creation, which shows that the
    // missing shader stopped it and not a missing info.
    EXPECT_EQ(EffectInfo_Get("fx_dull")->kind, EFFECT_INFO_FILTER);
    EXPECT_EQ(EffectsManager_CreateInstance("effect_nobody"), nullptr) << "kind 2 without its constructor script";
}

// A room made from a manifest: a layer with its own effect and an effect layer with a filter,
// each attached at game start with the parameters the manifest gave.
constexpr const char* FX_MANIFEST = R"(
script qnl_Script__effect_ripple qnl_Script__effect_ripple constructor
script qnl_Script_fxs_step qnl_Script_fxs_step
room rm_made 64 64 30
layer rm_made Sparkle 10
layer rm_made Glow 20 effect
layerfx rm_made Sparkle _effect_ripple strength=0.5 tint=colour:FF102030 tint=colour:FF405060
layerfx rm_made Glow glowfx amount=2 noise=spr_none
)";

// There is no SetUp here: the test itself clears the infos, parses its manifest and starts the
// game, and only the ending is shared.
class EffectManifestTest : public ObjectGameFixture {
protected:
    void TearDown() override {
        Run_GameEnd();
        EffectInfo_ClearAll();
        FreeRoomsAndLayers();
        ObjectGameFixture::TearDown();
    }
    // Reads the value the live instance holds, not the parsed manifest, so it covers parsing,
    // attaching and conversion together. A layer without an effect gives nullptr.
    static const RValue* Member(RoomLayer* layer, const char* name) {
        EffectInstance* fx = RValue_GetEffectInstance(&layer->effect);
        return fx != nullptr ? fx->GetMember(name) : nullptr;
    }
};

TEST_F(EffectManifestTest, AManifestsLayerEffectsAreMadeAtGameStartWithTheirParameters) {
    EffectInfo_ClearAll();
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest(FX_MANIFEST, &d, &error)) << error;
    // The shader is added by hand under the effect's name plus "_shader". Without it the filter
    // could not be made, just as "fx_dull" gives no instance above.
    d.shaders.push_back({"glowfx_shader", "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n",
                         "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n"});
    // A fatal failure inside a called function only leaves that function, so this wrapper is
    // needed to stop the test before it uses a room that did not start.
    ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
    RoomLayer* sparkle = Layer_FindByName(Room_Current(), "Sparkle");
    RoomLayer* glow = Layer_FindByName(Room_Current(), "Glow");
    ASSERT_NE(EffectInstance_GetScriptHost(&sparkle->effect), nullptr) << "made by its constructor";
    ASSERT_NE(EffectInstance_GetFilterHost(&glow->effect), nullptr) << "a filter over glowfx_shader";
    EXPECT_EQ(RValue_ToInt32(Member(sparkle, EFFECT_SINGLE_LAYER_MEMBER)), 1) << "an ordinary layer's own effect";
    EXPECT_EQ(RValue_ToInt32(Member(glow, EFFECT_SINGLE_LAYER_MEMBER)), 0) << "an effect layer filters all below";
    EXPECT_FLOAT_EQ(float(RValue_ToReal(Member(sparkle, "strength"))), 0.5f);
    // The manifest names tint twice, and the values are joined under that one name in the order
    // written: 2 colours of 4 numbers make 8 elements.
    const RValue* tint = Member(sparkle, "tint");
    ASSERT_EQ(RValue_Kind(tint), VALUE_ARRAY) << "two colours, four numbers each";
    ASSERT_EQ(tint->pArray->Length(), 8);
    // The numbers run from the last byte of the text to the first. FF102030 gives 0x30, 0x20,
    // 0x10, 0xFF, so element 0 is 48/255, about 0.188, and element 3 is 255/255.
    EXPECT_FLOAT_EQ(float(RValue_ToReal(tint->pArray->ElementAt(0))), float(0x30) / 255.0f);
    EXPECT_FLOAT_EQ(float(RValue_ToReal(tint->pArray->ElementAt(3))), 1.0f);
    // Element 4 opens the second colour, FF405060, with its last byte: 96/255, about 0.376.
    EXPECT_FLOAT_EQ(float(RValue_ToReal(tint->pArray->ElementAt(4))), float(0x60) / 255.0f);
    EXPECT_FLOAT_EQ(float(RValue_ToReal(Member(glow, "amount"))), 2.0f);
    EXPECT_EQ(RValue_ToInt32(Member(glow, "noise")), -1) << "a sprite name no sprite has";
    const std::vector<int32_t> listed = Room_Current()->effectLayers;
    // The ordinary layer with its own effect is listed along with the effect layer.
    EXPECT_EQ(listed.size(), 2u);
}

TEST(EffectManifest, BadLayerEffectLinesAreRefusedWithTheirLine) {
    // Each case pairs one faulty line with a piece of the message it must give. The parameter
    // cases lack the equals sign, the name or the value; the colour cases have four digits instead
    // of eight, or a G that is no hex digit.
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {"layerfx rm_x Glow glowfx", "unknown layer"},
        {"layerfx rm_made Nowhere glowfx", "unknown layer"},
        {"layerfx rm_made Glow glowfx amount", "bad effect parameter"},
        {"layerfx rm_made Glow glowfx =2", "bad effect parameter"},
        {"layerfx rm_made Glow glowfx amount=", "bad effect parameter"},
        {"layerfx rm_made Glow glowfx tint=colour:FF10", "bad effect colour"},
        {"layerfx rm_made Glow glowfx tint=colour:FF10203G", "bad effect colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DataFileDesc d;
        std::string error;
        // The two lines in front are valid and declare rm_made and Glow, so the refusal can only
        // come from the third. The case naming rm_x fails because that room was never declared.
        const std::string text = std::string("room rm_made 64 64 30\nlayer rm_made Glow 20 effect\n") + c.line + "\n";
        EXPECT_FALSE(DataFile_ParseManifest(text, &d, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

}  // namespace
