// The collector's proxies of runner records that hold script values: a data structure holding a
// struct, a layer or a camera holding a method. Scripts make and drop such records every frame (the
// game's trails make lists of structs in their draw), so a proxy let go must not outlive its record:
// after each kind is made and destroyed many times and the collector has run, the collected objects
// are as many as before.
#include <functional>
#include <string>

#include "runner/library/ds/Ds_Core.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "tests/rig/Game_Rig.h"
#include "tests/support/Game_Desc.h"
#include "tools/datafile/DataFile_Chunks.h"

namespace collected_proxies_test {

QN_SCRIPT_FUNCTION(cpxNothing) {
    qn::Frame frame(__func__, self);
    return result;
}

namespace {

constexpr double NOONE = qn::noone;
constexpr int32_t ROUNDS = 50;

DataFileDesc Game() {
    DataFileDesc d;
    d.gameName = "collectedproxies";
    d.rooms.push_back(EmptyRoom("rmProxies"));
    d.effects = {DataFileEffect{"wave", R"({"name":"wave","type":"filter","parameters":[]})"}};
    DataFileShader shader;
    shader.name = "_filter_wave_shader";
    shader.vertex = "#version 330\nvoid main() { gl_Position = vec4(0.0); }\n";
    shader.fragment = "#version 330\nout vec4 c;\nvoid main() { c = vec4(0.5); }\n";
    d.shaders = {shader};
    return d;
}

class CollectedProxies : public rig::GameRig {
public:
    double Make(const char* builtin) { return rig::Real(CallBuiltin(builtin, NOONE).value); }
    void Run(const char* builtin, const qn::In& a) { EXPECT_EQ(CallBuiltin(builtin, NOONE, a).error, "") << builtin; }
    void Run(const char* builtin, const qn::In& a, const qn::In& b) {
        EXPECT_EQ(CallBuiltin(builtin, NOONE, a, b).error, "") << builtin;
    }
    void Run(const char* builtin, const qn::In& a, const qn::In& b, const qn::In& c) {
        EXPECT_EQ(CallBuiltin(builtin, NOONE, a, b, c).error, "") << builtin;
    }
    using rig::GameRig::CallBuiltin;
    // gc_collect, then the frames its collection takes: what nothing holds is gone afterwards.
    void Collect() {
        Run("gc_collect", 0.0);
        Step(3);
    }
};

TEST_F(CollectedProxies, ARecordLetGoTakesItsProxyAlongWithTheCollectorOn) {
    ASSERT_TRUE(Start(Game())) << output;
    const struct {
        const char* what;
        std::function<void(CollectedProxies&)> round;
    } cases[] = {
        {"a list", [](CollectedProxies& t) {
             const double list = t.Make("ds_list_create");
             t.Run("ds_list_add", list, qn::NewStruct());
             t.Run("ds_list_destroy", list);
         }},
        {"a list cleared, then destroyed", [](CollectedProxies& t) {
             const double list = t.Make("ds_list_create");
             t.Run("ds_list_add", list, qn::NewStruct());
             t.Run("ds_list_clear", list);
             t.Run("ds_list_destroy", list);
         }},
        {"a map", [](CollectedProxies& t) {
             const double map = t.Make("ds_map_create");
             t.Run("ds_map_add", map, qn::Value::String("k"), qn::NewStruct());
             t.Run("ds_map_destroy", map);
         }},
        {"a grid", [](CollectedProxies& t) {
             const double grid = rig::Real(t.CallBuiltin("ds_grid_create", NOONE, 2.0, 2.0).value);
             EXPECT_EQ(t.CallBuiltin("ds_grid_set", NOONE, grid, 1.0, 1.0, qn::NewStruct()).error, "");
             t.Run("ds_grid_destroy", grid);
         }},
        {"a stack", [](CollectedProxies& t) {
             const double stack = t.Make("ds_stack_create");
             t.Run("ds_stack_push", stack, qn::NewStruct());
             t.Run("ds_stack_destroy", stack);
         }},
        {"a queue", [](CollectedProxies& t) {
             const double queue = t.Make("ds_queue_create");
             t.Run("ds_queue_enqueue", queue, qn::NewStruct());
             t.Run("ds_queue_destroy", queue);
         }},
        {"a priority queue", [](CollectedProxies& t) {
             const double priority = t.Make("ds_priority_create");
             t.Run("ds_priority_add", priority, qn::NewStruct(), 1.0);
             t.Run("ds_priority_destroy", priority);
         }},
        {"a layer's script", [](CollectedProxies& t) {
             const double layer = rig::Real(t.CallBuiltin("layer_create", NOONE, 10.0, qn::Value::String("scripted")).value);
             t.Run("layer_script_begin", layer, qn::MethodValue(qnl_Script_cpxNothing, nullptr));
             t.Run("layer_destroy", layer);
         }},
        {"a camera's script", [](CollectedProxies& t) {
             const double camera = t.Make("camera_create");
             t.Run("camera_set_begin_script", camera, qn::MethodValue(qnl_Script_cpxNothing, nullptr));
             t.Run("camera_destroy", camera);
         }},
        // Objects scripts make and drop, which only the collector may free.
        {"an effect dropped", [](CollectedProxies& t) {
             const rig::ScriptCall fx = t.CallBuiltin("fx_create", NOONE, qn::Value::String("_filter_wave"));
             EXPECT_EQ(qn::ObjectOf(fx.value) != nullptr, true) << fx.error;
         }},
        {"a nine-slice dropped", [](CollectedProxies& t) {
             const rig::ScriptCall slice = t.CallBuiltin("sprite_nineslice_create", NOONE);
             EXPECT_EQ(qn::ObjectOf(slice.value) != nullptr, true) << slice.error;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One round first: what the first struct or method of a run makes once stays.
        c.round(*this);
        Collect();
        const int32_t before = ObjectSlots_LiveCount();
        for (int32_t i = 0; i < ROUNDS; ++i) c.round(*this);
        Collect();
        EXPECT_LE(ObjectSlots_LiveCount(), before) << "a proxy outlived its record";
        // The game goes on: the collector meets no freed proxy afterwards.
        Step(2);
    }
}

// The game's end destroys every structure, before its last collection frees what they held: none
// is left for the next game with a proxy that collection freed.
TEST_F(CollectedProxies, TheGameEndDestroysEveryStructure) {
    ASSERT_TRUE(Start(Game())) << output;
    const double list = Make("ds_list_create");
    Run("ds_list_add", list, qn::NewStruct());
    const double map = Make("ds_map_create");
    Run("ds_map_add", map, qn::Value::String("k"), qn::NewStruct());
    End();
    EXPECT_FALSE(DsList_Table().IsValid(int32_t(list)));
    EXPECT_FALSE(DsMap_Table().IsValid(int32_t(map)));
}

}  // namespace
}  // namespace collected_proxies_test
