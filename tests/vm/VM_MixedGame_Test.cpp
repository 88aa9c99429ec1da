// A writer-made game whose code is part bytecode and part compiled, calling across in both
// directions (a compiled event calls a bytecode script, which calls a compiled script, which calls
// a bytecode script), runs to the same state and console lines as the same game all compiled.
#include <gmock/gmock.h>

#include <sstream>

#include "runner/runtime/values/Array.h"
#include "tests/rig/Game_Rig.h"

// The compiled code of both games. The all-compiled game's names start "all", the mixed game's
// "mix"; the mixed game carries the rest as bytecode (below).
//   Create: global.calls = 0; count = 0; total = 0; show_debug_message("start " + string(add(2, 3)))
//   Step:   total = total + twice(count); count = count + 1
//   twice(n): return add(n, n) + 1
//   add(a, b): show_debug_message("add " + string(a) + "+" + string(b) + " call " + string(note()));
//              return a + b
//   note(): global.calls = global.calls + 1; return global.calls
namespace vm_mixed_game_kit {
QN_BUILTIN(show_debug_message);
QN_BUILTIN(string);
QN_VARIABLE(count);
QN_VARIABLE(total);
QN_GLOBAL(calls);
QN_SCRIPT(all_add);
QN_SCRIPT(all_twice);
QN_SCRIPT(all_note);
QN_SCRIPT(mix_add);
QN_SCRIPT(mix_twice);
QN_SCRIPT(mix_note);

qn::Value Text(ZKObjectBase* self, ZKObjectBase* other, const RValue& v) {
    qn::Value text;
    qn::Call(builtin_string, self, other, text, v);
    return text;
}

void Show(ZKObjectBase* self, ZKObjectBase* other, const qn::Value& line) {
    qn::Value ignored;
    qn::Call(builtin_show_debug_message, self, other, ignored, line);
}

void CreateBody(ZKObjectBase* self, ZKObjectBase* other, const qn::ScriptLink& add) {
    qn::SetGlobal(global_calls, 0.0);
    qn::SetMember(self, var_count, 0.0);
    qn::SetMember(self, var_total, 0.0);
    qn::Value sum;
    qn::CallScript(add, self, other, sum, 2.0, 3.0);
    Show(self, other, qn::Add(qn::Value::String("start "), Text(self, other, sum)));
}

void StepBody(ZKObjectBase* self, ZKObjectBase* other, const qn::ScriptLink& twice) {
    qn::Value doubled;
    qn::CallScript(twice, self, other, doubled, qn::Member(self, var_count));
    qn::SetMember(self, var_total, qn::Add(qn::Member(self, var_total), doubled));
    qn::SetMember(self, var_count, qn::Add(qn::Member(self, var_count), 1.0));
}

RValue* AddBody(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args,
                const qn::ScriptLink& note) {
    qn::Args arg(argc, args);
    qn::Value calls;
    qn::CallScript(note, self, other, calls);
    qn::Value line = qn::Add(qn::Value::String("add "), Text(self, other, arg[0]));
    line = qn::Add(qn::Add(line, qn::Value::String("+")), Text(self, other, arg[1]));
    line = qn::Add(qn::Add(line, qn::Value::String(" call ")), Text(self, other, calls));
    Show(self, other, line);
    return qn::Return(result, qn::Add(arg[0], arg[1]));
}

QN_EVENT_FUNCTION(allCounter_Create_0) {
    qn::Frame frame(__func__, self);
    CreateBody(self, other, script_all_add);
}

QN_EVENT_FUNCTION(allCounter_Step_0) {
    qn::Frame frame(__func__, self);
    StepBody(self, other, script_all_twice);
}

QN_SCRIPT_FUNCTION(all_twice) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value sum;
    qn::CallScript(script_all_add, self, other, sum, arg[0], arg[0]);
    return qn::Return(result, qn::Add(sum, 1.0));
}

QN_SCRIPT_FUNCTION(all_add) {
    qn::Frame frame(__func__, self);
    return AddBody(self, other, result, argc, args, script_all_note);
}

QN_SCRIPT_FUNCTION(all_note) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_calls, qn::Add(qn::Global(global_calls), 1.0));
    return qn::Return(result, qn::Global(global_calls));
}

// The mixed game's compiled parts: its step event and add.
QN_EVENT_FUNCTION(mixCounter_Step_0) {
    qn::Frame frame(__func__, self);
    StepBody(self, other, script_mix_twice);
}

QN_SCRIPT_FUNCTION(mix_add) {
    qn::Frame frame(__func__, self);
    return AddBody(self, other, result, argc, args, script_mix_note);
}
}  // namespace vm_mixed_game_kit

namespace vm_mixed_game_test {

const char* CREATE = R"(
    push.i 0
    pop.v.i global.calls
    push.i 0
    pop.v.i self.count
    push.i 0
    pop.v.i self.total
    push.s "start "
    conv.s.v
    push.i 3
    conv.i.v
    push.i 2
    conv.i.v
    call.i qnl_Script_mix_add 2
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
)";

const char* TWICE = R"(
    push.v -13.#0
    push.v -13.#0
    call.i qnl_Script_mix_add 2
    push.i 1
    add.i.v
    ret.v
)";

const char* NOTE = R"(
    push.v global.calls
    push.i 1
    add.i.v
    pop.v.v global.calls
    push.v global.calls
    ret.v
)";

DataFileDesc CounterGame(const std::string& prefix, bool mixed) {
    DataFileDesc d;
    d.gameName = "vm_mixed_counter";
    DataFileObject counter;
    counter.name = "objCounter";
    const std::string create = "qnl_Object_" + prefix + "Counter_Create_0";
    const std::string step = "qnl_Object_" + prefix + "Counter_Step_0";
    counter.events = {{0, 0, create}, {3, 0, step}};
    d.objects = {counter};
    for (const char* script : {"add", "twice", "note"}) {
        const std::string name = "qnl_Script_" + prefix + "_" + script;
        d.scripts.push_back({name, name});
    }
    DataFileRoom room;
    room.name = "rmMain";
    DataFileInstance instance;
    instance.object = "objCounter";
    room.instances = {instance};
    d.rooms = {room};
    if (mixed)
        d.bytecode = {{create, CREATE}, {"qnl_Script_mix_twice", TWICE, 0, 1}, {"qnl_Script_mix_note", NOTE}};
    return d;
}

struct Outcome {
    double count = -1, total = -1, calls = -1;
    std::vector<std::string> lines;  // the game's "start" and "add" lines, in order
};

class MixedGame : public rig::GameRig {
protected:
    Outcome Play(const DataFileDesc& game) {
        Outcome out;
        EXPECT_TRUE(Start(game)) << output;
        if (!Running()) return out;
        Step(3);
        const double counter = FirstOf(0);
        out.count = rig::Real(Get(counter, "count"));
        out.total = rig::Real(Get(counter, "total"));
        out.calls = rig::Real(Global("calls"));
        End();
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("start ", 0) == 0 || line.rfind("add ", 0) == 0) out.lines.push_back(line);
        return out;
    }
};

TEST_F(MixedGame, CallsAcrossBytecodeAndCompiledCodeRunAsTheAllCompiledGame) {
    const Outcome compiled = Play(CounterGame("all", false));
    const Outcome mixed = Play(CounterGame("mix", true));
    EXPECT_EQ(compiled.count, 3);
    EXPECT_EQ(compiled.total, 1 + 3 + 5);
    EXPECT_EQ(compiled.calls, 4);
    EXPECT_THAT(compiled.lines, ::testing::ElementsAre("add 2+3 call 1", "start 5", "add 0+0 call 2", "add 1+1 call 3",
                                                       "add 2+2 call 4"));
    EXPECT_EQ(mixed.count, compiled.count);
    EXPECT_EQ(mixed.total, compiled.total);
    EXPECT_EQ(mixed.calls, compiled.calls);
    EXPECT_EQ(mixed.lines, compiled.lines);
}

}  // namespace vm_mixed_game_test

namespace vm_mixed_game_test {

// script_execute and script_execute_ext reach a bytecode script as a direct call does: twice (index
// 1) runs on the interpreter and calls the compiled add, which calls the bytecode note.
TEST_F(MixedGame, ScriptExecuteRunsABytecodeScript) {
    ASSERT_TRUE(Start(CounterGame("mix", true))) << output;
    const double twice = 100000 + 1;
    EXPECT_EQ(rig::Real(CallBuiltin("script_exists", -4, twice).value), 1);
    const rig::ScriptCall direct = CallBuiltin("script_execute", -4, twice, 4.0);
    ASSERT_EQ(direct.error, "");
    EXPECT_EQ(rig::Real(direct.value), 9);

    RValue list = RValue_MakeUndefined();
    const double items[] = {5, 6};
    RValue_CreateRealArray(&list, 2, items);
    const rig::ScriptCall fromArray = CallBuiltin("script_execute_ext", -4, twice, list, 1.0);
    RValue_Free(&list);
    ASSERT_EQ(fromArray.error, "");
    EXPECT_EQ(rig::Real(fromArray.value), 13) << "the elements from offset 1: twice(6)";
    EXPECT_EQ(rig::Real(Global("calls")), 2 + 1) << "the game's create made one call of note";
}

}  // namespace vm_mixed_game_test

namespace vm_mixed_game_test {

// debug_event("VMTraceOn") makes the interpreter name each entry it runs on the debug console
// until "VMTraceOff".
TEST_F(MixedGame, TheTraceWordsSwitchTheInterpretersTrace) {
    ASSERT_TRUE(Start(CounterGame("mix", true))) << output;
    EXPECT_EQ(CallBuiltin("debug_event", -4, qn::Value::String("VMTraceOn")).error, "");
    Step();
    EXPECT_EQ(CallBuiltin("debug_event", -4, qn::Value::String("VMTraceOff")).error, "");
    Step();
    End();
    size_t traced = 0;
    for (size_t at = output.find("script = qnl_Script_mix_twice"); at != std::string::npos;
         at = output.find("script = qnl_Script_mix_twice", at + 1))
        ++traced;
    EXPECT_EQ(traced, 1u) << "one step traced, the next not: " << output;
}

}  // namespace vm_mixed_game_test
