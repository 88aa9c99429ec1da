// A writer-made game whose object's events are bytecode (no compiled functions for them) runs its
// create, step and draw events through the normal start-up and frame loop, and gives the same
// console lines, draws and final state as the same game compiled with the kit.
#include <gmock/gmock.h>

#include <sstream>

#include "runner/runtime/support/Profiler.h"
#include "tests/rig/Game_Rig.h"

// The compiled counterpart of the bytecode below.
//   Create: count = 0; total = x; show_debug_message("created");
//   Step:   count = count + 1; total = total + count;
//   Draw:   show_debug_message("frame " + string(count)); draw_text(10, 20, "probe");
namespace bytecode_game_compiled {
QN_BUILTIN(show_debug_message);
QN_BUILTIN(string);
QN_BUILTIN(draw_text);
QN_BUILTIN_VARIABLE(x);
QN_VARIABLE(count);
QN_VARIABLE(total);

QN_EVENT_FUNCTION(counterKit_Create_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    qn::SetMember(self, var_count, 0.0);
    qn::SetMember(self, var_total, qn::BuiltIn(self, bvar_x));
    qn::Call(builtin_show_debug_message, self, other, v, qn::Value::String("created"));
}

QN_EVENT_FUNCTION(counterKit_Step_0) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_count, qn::Add(qn::Member(self, var_count), 1.0));
    qn::SetMember(self, var_total, qn::Add(qn::Member(self, var_total), qn::Member(self, var_count)));
}

QN_EVENT_FUNCTION(counterKit_Draw_0) {
    qn::Frame frame(__func__, self);
    qn::Value text, v;
    qn::Call(builtin_string, self, other, text, qn::Member(self, var_count));
    qn::Call(builtin_show_debug_message, self, other, v, qn::Add(qn::Value::String("frame "), text));
    qn::Call(builtin_draw_text, self, other, v, 10.0, 20.0, qn::Value::String("probe"));
}
}  // namespace bytecode_game_compiled

namespace bytecode_game_test {

const char* CREATE = R"(
    push.i 0
    pop.v.i self.count
    push.v builtin.x
    pop.v.v self.total
    push.s "created"
    conv.s.v
    call.i show_debug_message 1
    popz.v
)";

const char* STEP = R"(
    push.v self.count
    push.i 1
    add.i.v
    pop.v.v self.count
    push.v self.total
    push.v self.count
    add.v.v
    pop.v.v self.total
)";

const char* DRAW = R"(
    push.s "frame "
    conv.s.v
    push.v self.count
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
    push.s "probe"
    conv.s.v
    push.i 20
    conv.i.v
    push.i 10
    conv.i.v
    call.i draw_text 3
    popz.v
)";

constexpr int32_t OBJ_COUNTER = 0;

DataFileDesc CounterGame(const std::string& prefix, bool bytecode) {
    DataFileDesc d;
    d.gameName = "bytecode_counter";
    DataFileObject counter;
    counter.name = "objCounter";
    const std::string create = "qnl_Object_" + prefix + "_Create_0";
    const std::string step = "qnl_Object_" + prefix + "_Step_0";
    const std::string draw = "qnl_Object_" + prefix + "_Draw_0";
    counter.events = {{0, 0, create}, {3, 0, step}, {8, 0, draw}};
    d.objects = {counter};
    DataFileRoom room;
    room.name = "rmMain";
    room.width = 320;
    room.height = 240;
    DataFileInstance instance;
    instance.object = "objCounter";
    instance.x = 40;
    instance.y = 50;
    room.instances = {instance};
    d.rooms = {room};
    if (bytecode) d.bytecode = {{create, CREATE}, {step, STEP}, {draw, DRAW}};
    return d;
}

struct Outcome {
    double count = -1, total = -1;
    std::vector<std::string> lines;  // the game's show_debug_message lines, in order
    std::vector<std::string> drawn;
};

class BytecodeGame : public rig::GameRig {
protected:
    Outcome Play(const DataFileDesc& game) {
        Outcome out;
        ClearCalls();
        EXPECT_TRUE(Start(game)) << output;
        if (!Running()) return out;
        Step(3);
        const double counter = FirstOf(OBJ_COUNTER);
        out.count = rig::Real(Get(counter, "count"));
        out.total = rig::Real(Get(counter, "total"));
        for (const rig::LoggedCall& call : CallsOf("draw_text")) out.drawn.push_back(call.Text(2));
        End();
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line == "created" || line.rfind("frame ", 0) == 0) out.lines.push_back(line);
        return out;
    }
};

TEST_F(BytecodeGame, RunsItsEventsAsTheCompiledGameDoes) {
    const Outcome compiled = Play(CounterGame("counterKit", false));
    const Outcome interpreted = Play(CounterGame("counterVM", true));
    EXPECT_EQ(compiled.count, 3);
    EXPECT_EQ(compiled.total, 40 + 1 + 2 + 3);
    EXPECT_EQ(interpreted.count, compiled.count);
    EXPECT_EQ(interpreted.total, compiled.total);
    EXPECT_THAT(compiled.lines, ::testing::ElementsAre("created", "frame 1", "frame 2", "frame 3"));
    EXPECT_EQ(interpreted.lines, compiled.lines);
    EXPECT_EQ(interpreted.drawn, compiled.drawn);
    EXPECT_EQ(compiled.drawn.size(), 3u);
}

// Profiled frames of both games: each event is a section, and inside the draw event the
// interpreter's built-in calls are sections of their own, where the compiled game's built-in calls
// count in their event's section.
TEST_F(BytecodeGame, OnlyTheInterpretersBuiltInCallsAreProfilerSections) {
    struct Profiled {
        std::vector<std::string> events;    // the code sections, by name
        std::vector<std::string> builtins;  // the built-in sections, by name
        std::vector<std::string> underDraw;  // every section inside the draw event's
    };
    const auto play = [&](const std::string& prefix, bool bytecode) {
        Profiled out;
        EXPECT_TRUE(Start(CounterGame(prefix, bytecode))) << output;
        if (!Running()) return out;
        Profiler_SetEnabled(true);
        Step(2);
        const std::vector<ProfilerNode>& nodes = Profiler_Nodes();
        const std::string draw = "qnl_Object_" + prefix + "_Draw_0";
        for (size_t i = 1; i < nodes.size(); ++i) {  // node 0 is the root
            const ProfilerNode& node = nodes[i];
            const std::string name = Profiler_SectionName(node.section);
            if (node.section >> 28 == PROFILE_KIND_CODE) out.events.push_back(name);
            if (node.section >> 28 == PROFILE_KIND_BUILTIN) out.builtins.push_back(name);
            if (name != draw) continue;
            for (int32_t child = node.firstChild; child >= 0; child = nodes[size_t(child)].nextSibling)
                out.underDraw.push_back(Profiler_SectionName(nodes[size_t(child)].section));
        }
        Profiler_SetEnabled(false);
        End();
        return out;
    };
    using ::testing::Contains;
    using ::testing::IsEmpty;
    using ::testing::UnorderedElementsAre;
    const Profiled compiled = play("counterKit", false);
    EXPECT_THAT(compiled.events, Contains("qnl_Object_counterKit_Step_0"));
    EXPECT_THAT(compiled.events, Contains("qnl_Object_counterKit_Draw_0"));
    EXPECT_THAT(compiled.builtins, IsEmpty());
    EXPECT_THAT(compiled.underDraw, IsEmpty());
    const Profiled interpreted = play("counterVM", true);
    EXPECT_THAT(interpreted.events, Contains("qnl_Object_counterVM_Step_0"));
    EXPECT_THAT(interpreted.events, Contains("qnl_Object_counterVM_Draw_0"));
    EXPECT_THAT(interpreted.underDraw, UnorderedElementsAre("string", "show_debug_message", "draw_text"));
}

}  // namespace bytecode_game_test
