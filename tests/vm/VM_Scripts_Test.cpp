// Whole scripts on the interpreter beside their compiled twins: each row is a script written in the
// listing form and the same script written with the kit, run in one writer-made game with the same
// self, other and arguments. Both must give the row's result and leave the instances and globals
// alike.
#include <gmock/gmock.h>

#include <functional>

#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/rig/Game_Rig.h"

namespace vm_scripts_kit {
QN_BUILTIN(string);
QN_BUILTIN(typeof);
QN_BUILTIN(method);
QN_VARIABLE(v);
QN_GLOBAL(g);
QN_GLOBAL(s);
QN_BUILTIN_VARIABLE(x);
QN_SCRIPT(kit_args);
QN_SCRIPT(kit_outer);
QN_SCRIPT(kit_inner);

// self.v = other.v + 1; return self.v + other.v
QN_SCRIPT_FUNCTION(kit_self_other) {
    qn::Frame frame(__func__, self);
    qn::SetMember(self, var_v, qn::Add(qn::Member(other, var_v), 1.0));
    return qn::Return(result, qn::Add(qn::Member(self, var_v), qn::Member(other, var_v)));
}

// global.g = 5; var t = global.g * 2; return t + 1
QN_SCRIPT_FUNCTION(kit_global_local) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_g, 5.0);
    qn::Value t = qn::Mul(qn::Global(global_g), 2.0);
    return qn::Return(result, qn::Add(t, 1.0));
}

// x += 5; var t = x; x -= 5; return t
QN_SCRIPT_FUNCTION(kit_builtin) {
    qn::Frame frame(__func__, self);
    qn::SetBuiltIn(self, bvar_x, qn::Add(qn::BuiltIn(self, bvar_x), 5.0));
    qn::Value t = qn::BuiltIn(self, bvar_x);
    qn::SetBuiltIn(self, bvar_x, qn::Sub(qn::BuiltIn(self, bvar_x), 5.0));
    return qn::Return(result, t);
}

// objA.v = 7; return objB.v + objA.v
QN_SCRIPT_FUNCTION(kit_object) {
    qn::Frame frame(__func__, self);
    qn::SetMember(qn::Value(0.0), var_v, 7.0);
    return qn::Return(result, qn::Add(qn::Member(qn::Value(1.0), var_v), qn::Member(qn::Value(0.0), var_v)));
}

// return all.v
QN_SCRIPT_FUNCTION(kit_all) {
    qn::Frame frame(__func__, self);
    return qn::Return(result, qn::Member(qn::Value(-3.0), var_v));
}

// with (objA) { global.s += string(v); v += 10 } return global.s
QN_SCRIPT_FUNCTION(kit_with_object) {
    qn::Frame frame(__func__, self);
    for (qn::With with(self, other, qn::Value(0.0)); with.Next();) {
        qn::Value text;
        qn::Call(builtin_string, self, other, text, qn::Member(self, var_v));
        qn::SetGlobal(global_s, qn::Add(qn::Global(global_s), text));
        qn::SetMember(self, var_v, qn::Add(qn::Member(self, var_v), 10.0));
    }
    return qn::Return(result, qn::Global(global_s));
}

// global.g = 0; with (all) global.g += 1; with (objB) v = other.v; return global.g * 100 + objB.v
QN_SCRIPT_FUNCTION(kit_with_all) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_g, 0.0);
    for (qn::With with(self, other, qn::Value(-3.0)); with.Next();)
        qn::SetGlobal(global_g, qn::Add(qn::Global(global_g), 1.0));
    for (qn::With with(self, other, qn::Value(1.0)); with.Next();) qn::SetMember(self, var_v, qn::Member(other, var_v));
    return qn::Return(result, qn::Add(qn::Mul(qn::Global(global_g), 100.0), qn::Member(qn::Value(1.0), var_v)));
}

// with (argument0) { v *= 4; global.g = other.v } return argument0.v
QN_SCRIPT_FUNCTION(kit_with_struct) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    for (qn::With with(self, other, arg[0]); with.Next();) {
        qn::SetMember(self, var_v, qn::Mul(qn::Member(self, var_v), 4.0));
        qn::SetGlobal(global_g, qn::Member(other, var_v));
    }
    return qn::Return(result, qn::Member(arg[0], var_v));
}

// with (objC) global.s += string(v); with (199999) global.s += "gone"; return global.s
QN_SCRIPT_FUNCTION(kit_with_two) {
    qn::Frame frame(__func__, self);
    for (qn::With with(self, other, qn::Value(2.0)); with.Next();) {
        qn::Value text;
        qn::Call(builtin_string, self, other, text, qn::Member(self, var_v));
        qn::SetGlobal(global_s, qn::Add(qn::Global(global_s), text));
    }
    for (qn::With with(self, other, qn::Value(199999.0)); with.Next();)
        qn::SetGlobal(global_s, qn::Add(qn::Global(global_s), qn::Value::String("gone")));
    return qn::Return(result, qn::Global(global_s));
}

// with (argument0) v *= 4; return argument0.v (the interpreter's struct-only form)
QN_SCRIPT_FUNCTION(kit_with_struct_form) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    for (qn::With with(self, other, arg[0]); with.Next();)
        qn::SetMember(self, var_v, qn::Mul(qn::Member(self, var_v), 4.0));
    return qn::Return(result, qn::Member(arg[0], var_v));
}

// function kit_args(a, b): return typeof(argument1) + ":" + string(argument3)
QN_SCRIPT_FUNCTION(kit_args) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value type, text;
    qn::Call(builtin_typeof, self, other, type, arg[1]);
    qn::Call(builtin_string, self, other, text, arg[3]);
    return qn::Return(result, qn::Add(qn::Add(type, qn::Value::String(":")), text));
}

// return kit_args(7) + "|" + kit_args(1, 2, 3, 4)
QN_SCRIPT_FUNCTION(kit_calls) {
    qn::Frame frame(__func__, self);
    qn::Value fewer, more;
    qn::CallScript(script_kit_args, self, other, fewer, 7.0);
    qn::CallScript(script_kit_args, self, other, more, 1.0, 2.0, 3.0, 4.0);
    return qn::Return(result, qn::Add(qn::Add(fewer, qn::Value::String("|")), more));
}

// return v
QN_SCRIPT_FUNCTION(kit_getv) {
    qn::Frame frame(__func__, self);
    return qn::Return(result, qn::Member(self, var_v));
}

// var m = method(argument0, argument1); return m() * 2 + with (argument0) argument1()
QN_SCRIPT_FUNCTION(kit_method) {
    qn::Frame frame(__func__, self);
    qn::Args arg(argc, args);
    qn::Value m, bound, unbound;
    qn::Call(builtin_method, self, other, m, arg[0], arg[1]);
    qn::CallMethod(m, self, other, bound);
    for (qn::With with(self, other, arg[0]); with.Next();) qn::CallMethod(arg[1], self, other, unbound);
    return qn::Return(result, qn::Add(qn::Mul(bound, 2.0), unbound));
}

QN_SCRIPT_FUNCTION(kit_inner) {
    qn::Frame frame(__func__, self);
    qn::Throw(qn::Value::String("deep"));
}

// global.g = 1; kit_inner(); global.g = 2
QN_SCRIPT_FUNCTION(kit_outer) {
    qn::Frame frame(__func__, self);
    qn::SetGlobal(global_g, 1.0);
    qn::Value ignored;
    qn::CallScript(script_kit_inner, self, other, ignored);
    qn::SetGlobal(global_g, 2.0);
    return qn::Return(result, 0.0);
}

// try { kit_outer() } catch (e) { return "caught " + e } return "not caught"
QN_SCRIPT_FUNCTION(kit_catch) {
    qn::Frame frame(__func__, self);
    try {
        qn::TryGuard guard;
        qn::Value ignored;
        qn::CallScript(script_kit_outer, self, other, ignored);
    } catch (const ScriptException& e) {
        qn::Value caught = qn::Caught(e);
        return qn::Return(result, qn::Add(qn::Value::String("caught "), caught));
    }
    return qn::Return(result, qn::Value::String("not caught"));
}
}  // namespace vm_scripts_kit

namespace vm_scripts_test {

// The listings of the same scripts; calls name the script of the same family ("vm_" here).
const char* SELF_OTHER = R"(
    push.v other.v
    push.i 1
    add.i.v
    pop.v.v self.v
    push.v self.v
    push.v other.v
    add.v.v
    ret.v
)";

const char* GLOBAL_LOCAL = R"(
    push.i 5
    pop.v.i global.g
    push.g.v global.g
    push.i 2
    mul.i.v
    pop.v.v local.t
    push.l.v local.t
    push.i 1
    add.i.v
    ret.v
)";

const char* BUILTIN = R"(
    push.v builtin.x
    push.i 5
    add.i.v
    pop.v.v builtin.x
    push.b.v builtin.x
    pop.v.v local.t
    push.v builtin.x
    push.i 5
    sub.i.v
    pop.v.v builtin.x
    push.v local.t
    ret.v
)";

const char* OBJECT = R"(
    push.i 7
    pop.v.i 0.v
    push.v 1.v
    push.v 0.v
    add.v.v
    ret.v
)";

const char* ALL = R"(
    push.v all.v
    ret.v
)";

const char* WITH_OBJECT = R"(
    push.i.e 0
    pushenv end
body:
    push.v global.s
    push.v self.v
    call.i string 1
    add.v.v
    pop.v.v global.s
    push.v self.v
    push.i 10
    add.i.v
    pop.v.v self.v
end:
    popenv body
    push.v global.s
    ret.v
)";

const char* WITH_ALL = R"(
    push.i 0
    pop.v.i global.g
    push.i.e -3
    pushenv end1
body1:
    push.v global.g
    push.i 1
    add.i.v
    pop.v.v global.g
end1:
    popenv body1
    push.i.e 1
    pushenv end2
body2:
    push.v other.v
    pop.v.v self.v
end2:
    popenv body2
    push.v global.g
    push.i 100
    mul.i.v
    push.v 1.v
    add.v.v
    ret.v
)";

const char* WITH_TWO = R"(
    push.i.e 2
    pushenv end1
body1:
    push.v global.s
    push.v self.v
    call.i string 1
    add.v.v
    pop.v.v global.s
end1:
    popenv body1
    push.i 199999
    pushenv end2
body2:
    push.v global.s
    push.s "gone"
    conv.s.v
    add.v.v
    pop.v.v global.s
end2:
    popenv body2
    push.v global.s
    ret.v
)";

const char* WITH_STRUCT = R"(
    push.v -13.#0
    push.i.e -9
    pushenv end
body:
    push.v self.v
    push.i 4
    mul.i.v
    pop.v.v self.v
    push.v other.v
    pop.v.v global.g
end:
    popenv body
    push.v -13.#0
    push.v stack.v
    ret.v
)";

// pushenv with bit 23: the struct on top is the target; the offset (8 words) is the popenv's.
const char* WITH_STRUCT_FORM = R"(
    push.v -13.#0
    word 0xBA800008
body:
    push.v self.v
    push.i 4
    mul.i.v
    pop.v.v self.v
    popenv body
    push.v -13.#0
    push.v stack.v
    ret.v
)";

const char* ARGS = R"(
    push.v arg.argument1
    call.i typeof 1
    push.s ":"
    conv.s.v
    add.v.v
    push.v arg.argument3
    call.i string 1
    add.v.v
    ret.v
)";

const char* CALLS = R"(
    push.i 7
    conv.i.v
    call.i qnl_Script_vm_args 1
    push.s "|"
    conv.s.v
    add.v.v
    push.i 4
    conv.i.v
    push.i 3
    conv.i.v
    push.i 2
    conv.i.v
    push.i 1
    conv.i.v
    call.i qnl_Script_vm_args 4
    add.v.v
    ret.v
)";

const char* GETV = R"(
    push.v self.v
    ret.v
)";

// The bound method, then the script id as the callee with the instance below it as self.
const char* METHOD = R"(
    push.v -13.#1
    push.v -13.#0
    call.i method 2
    pop.v.v local.m
    push.i 0
    conv.i.v
    push.v local.m
    call.v 0
    push.i 2
    mul.i.v
    push.v -13.#0
    push.v -13.#1
    call.v 0
    add.v.v
    ret.v
)";

const char* INNER = R"(
    push.s "deep"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    push.i 0
    conv.i.v
    ret.v
)";

const char* OUTER = R"(
    push.i 1
    pop.v.i global.g
    call.i qnl_Script_vm_inner 0
    popz.v
    push.i 2
    pop.v.i global.g
    push.i 0
    conv.i.v
    ret.v
)";

const char* CATCH = R"(
    push.i -1
    conv.i.v
    push.i catch
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    call.i qnl_Script_vm_outer 0
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    push.s "not caught"
    conv.s.v
    ret.v
catch:
    pop.v.v local.e
    call.i @@finish_catch@@ 0
    popz.v
    push.s "caught "
    conv.s.v
    push.v local.e
    add.v.v
    ret.v
)";

// Scripts only the interpreter runs here. sum3(a, b, c) gives self.v * 1000 + a * 100 + b * 10 + c.
const char* SUM3 = R"(
    push.v -13.#0
    push.i 100
    mul.i.v
    push.v -13.#1
    push.i 10
    mul.i.v
    add.v.v
    push.v -13.#2
    add.v.v
    push.v self.v
    push.i 1000
    mul.i.v
    add.v.v
    ret.v
)";

// argument0(3), argument0 being a callable value.
const char* CALL_WITH_THREE = R"(
    push.i 3
    conv.i.v
    push.i 0
    conv.i.v
    push.v -13.#0
    call.v 1
    ret.v
)";

// A variable declared global (its global flag set), reached as a built-in and as self-or-local.
const char* DECLARED = R"(
    push.i 5
    pop.v.i global.gv
    push.v builtin.gv
    push.i 2
    add.i.v
    pop.v.v builtin.gv
    push.v builtin.gv
    push.i 10
    mul.i.v
    pop.v.v selforlocal.gv
    push.v global.gv
    ret.v
)";

// argument0(0, 0) with argument1 below the callee as self.
const char* CALL_WITH_SELF = R"(
    push.i 0
    conv.i.v
    push.i 0
    conv.i.v
    push.v -13.#1
    push.v -13.#0
    call.v 2
    ret.v
)";

// Declares four: argument_count * 10 + is_undefined(argument3).
const char* FOUR = R"(
    push.v builtin.argument_count
    push.i 10
    mul.i.v
    push.v arg.argument3
    call.i is_undefined 1
    add.v.v
    ret.v
)";

const char* FOUR_WITH_TWO = R"(
    push.i 2
    conv.i.v
    push.i 1
    conv.i.v
    call.i qnl_Script_vm_four 2
    ret.v
)";

// Declares four and keeps a local on the stack beside them: t = argument[1] * 1000 +
// argument0 * 100 + argument_count * 10; then t + is_undefined(argument[3]) + the slot of argument 0.
const char* STACK_ARGS = R"(
    push.i 1
    push.v arg.argument[]
    push.i 1000
    mul.i.v
    push.v arg.argument0
    push.i 100
    mul.i.v
    add.v.v
    push.v builtin.argument_count
    push.i 10
    mul.i.v
    add.v.v
    pop.v.v local.t
    push.l.v local.t
    push.i 3
    push.v arg.argument[]
    call.i is_undefined 1
    add.v.v
    push.v -13.#0
    add.v.v
    ret.v
)";

const char* STACK_ARGS_WITH_TWO = R"(
    push.i 20
    conv.i.v
    push.i 3
    conv.i.v
    call.i qnl_Script_vm_stack_args 2
    ret.v
)";

const std::vector<DataFileBytecode>& InterpreterOnly() {
    static const std::vector<DataFileBytecode> scripts = {
        {"qnl_Script_vm_call_with_self", CALL_WITH_SELF, 0, 2},
        {"qnl_Script_vm_four", FOUR, 0, 4},
        {"qnl_Script_vm_four_with_two", FOUR_WITH_TWO},
        {"qnl_Script_vm_stack_args", STACK_ARGS, 1, 4},
        {"qnl_Script_vm_stack_args_with_two", STACK_ARGS_WITH_TWO},
        {"qnl_Script_vm_sum3", SUM3, 0, 3},
        {"qnl_Script_vm_call_with_three", CALL_WITH_THREE, 0, 1},
        {"qnl_Script_vm_declared", DECLARED},
    };
    return scripts;
}

// What a row passes: "B" the objB instance (as an instance value), "struct" a new struct with
// v = 3, "fn:<name>" the id of the family's script of that name.
struct Row {
    const char* name;
    const char* listing;
    int32_t locals;
    int32_t arguments;
    std::vector<std::string> passes;
    const char* expected;  // the result as text
    bool inTable = true;   // helpers are only called by other rows
    // Where compiled code's own accessors give otherwise (the state then differs only in what the
    // result shows): all.v reads every active instance and keeps the last one's value, where the
    // interpreter's read takes the first; a compiled with over two instances runs the last first,
    // the interpreter's runs them in list order (from three on both run the last first).
    const char* compiledExpected = nullptr;
};

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"self_other", SELF_OTHER, 0, 0, {}, "101"},
        {"global_local", GLOBAL_LOCAL, 1, 0, {}, "11"},
        {"builtin", BUILTIN, 1, 0, {}, "15"},
        {"object", OBJECT, 0, 0, {}, "57"},
        {"all", ALL, 0, 0, {}, "1", true, "8"},
        {"with_object", WITH_OBJECT, 0, 0, {}, "\"321\""},
        {"with_all", WITH_ALL, 0, 0, {}, "601"},
        {"with_two", WITH_TWO, 0, 0, {}, "\"78\"", true, "\"87\""},
        {"with_struct", WITH_STRUCT, 0, 1, {"struct"}, "12"},
        {"with_struct_form", WITH_STRUCT_FORM, 0, 1, {"struct"}, "12"},
        {"calls", CALLS, 0, 0, {}, "\"undefined:undefined|number:4\""},
        {"method", METHOD, 1, 2, {"B", "fn:getv"}, "150"},
        {"catch", CATCH, 1, 0, {}, "\"caught deep\""},
        {"args", ARGS, 0, 2, {}, "", false},
        {"getv", GETV, 0, 0, {}, "", false},
        {"inner", INNER, 0, 0, {}, "", false},
        {"outer", OUTER, 0, 0, {}, "", false},
    };
    return rows;
}

std::string ScriptName(const char* family, const char* row) { return std::string("qnl_Script_") + family + "_" + row; }

DataFileDesc TableGame() {
    DataFileDesc d;
    d.gameName = "vm_scripts";
    DataFileObject a, b, c;
    a.name = "objA";
    b.name = "objB";
    c.name = "objC";
    d.objects = {a, b, c};
    DataFileRoom room;
    room.name = "rmMain";
    room.width = 320;
    room.height = 240;
    for (double x : {10.0, 20.0, 30.0}) {
        DataFileInstance instance;
        instance.object = "objA";
        instance.x = x;
        room.instances.push_back(instance);
    }
    DataFileInstance instance;
    instance.object = "objB";
    instance.x = 100;
    room.instances.push_back(instance);
    for (double x : {200.0, 210.0}) {
        instance.object = "objC";
        instance.x = x;
        room.instances.push_back(instance);
    }
    d.rooms = {room};
    for (const DataFileBytecode& script : InterpreterOnly()) {
        d.scripts.push_back({script.code, script.code});
        d.bytecode.push_back(script);
    }
    for (const Row& row : Rows()) {
        for (const char* family : {"vm", "kit"}) {
            const std::string name = ScriptName(family, row.name);
            d.scripts.push_back({name, name});
        }
        d.bytecode.push_back({ScriptName("vm", row.name), row.listing, row.locals, row.arguments});
    }
    return d;
}

constexpr int32_t OBJ_A = 0;
constexpr int32_t OBJ_B = 1;
constexpr int32_t OBJ_C = 2;

class ScriptsBesideCompiled : public rig::GameRig {
protected:
    void SetUp() override {
        GameRig::SetUp();
        ASSERT_TRUE(Start(TableGame())) << output;
        for (int32_t i = 0; i < 3; ++i) m_a.push_back(rig::Real(CallBuiltin("instance_find", -4, OBJ_A, i).value));
        m_b = FirstOf(OBJ_B);
        for (int32_t i = 0; i < 2; ++i) m_c.push_back(rig::Real(CallBuiltin("instance_find", -4, OBJ_C, i).value));
    }

    // The state every row starts from: objA's v 1, 2, 3 in creation order, objB's 50, objC's 7, 8,
    // g 0, s "".
    void Reset() {
        for (size_t i = 0; i < m_a.size(); ++i) Set(m_a[i], "v", double(i + 1));
        Set(m_b, "v", 50.0);
        for (size_t i = 0; i < m_c.size(); ++i) Set(m_c[i], "v", double(i + 7));
        SetGlobal("g", 0.0);
        SetGlobal("s", qn::Value::String(""));
    }

    std::string Snapshot() {
        std::string out = "A:";
        for (double id : m_a) out += " " + Describe(*Get(id, "v").Ptr());
        out += " B: " + Describe(*Get(m_b, "v").Ptr()) + " C:";
        for (double id : m_c) out += " " + Describe(*Get(id, "v").Ptr());
        out += " x: " + Describe(*Get(m_a[0], "x").Ptr());
        out += " g: " + Describe(*Global("g").Ptr()) + " s: " + Describe(*Global("s").Ptr());
        return out;
    }

    static std::string Describe(const RValue& v) {
        char number[64];
        switch (RValue_Kind(&v)) {
            case VALUE_REAL: std::snprintf(number, sizeof number, "%.17g", v.val); return number;
            case VALUE_STRING: return "\"" + rig::Text(v) + "\"";
            case VALUE_UNDEFINED: return "undefined";
            default: return "kind " + std::to_string(RValue_Kind(&v));
        }
    }

    // Runs the family's script of the row with self = objA's first instance and other = objB's.
    std::string Run(const char* family, const Row& row) {
        std::vector<qn::Value> values = Passes(family, row);
        return Call(ScriptName(family, row.name), values);
    }

    std::vector<qn::Value> Passes(const char* family, const Row& row) {
        std::vector<qn::Value> values;
        for (const std::string& pass : row.passes) {
            if (pass == "B") {
                values.push_back(qn::ObjectValue(Runtime_Hooks().findInstance(int32_t(m_b))));
            } else if (pass == "struct") {
                values.push_back(qn::NewStruct({{vm_scripts_kit::var_v, 3.0}}));
            } else {
                int32_t id = -1;
                EXPECT_TRUE(Function_FindId(ScriptName(family, pass.substr(3).c_str()).c_str(), &id)) << pass;
                values.push_back(qn::Value(double(id)));
            }
        }
        return values;
    }

    std::string Call(const std::string& name, std::vector<qn::Value>& values) {
        std::vector<RValue*> pointers;
        for (qn::Value& value : values) pointers.push_back(value.Ptr());
        int32_t id = -1;
        EXPECT_TRUE(Function_FindId(name.c_str(), &id)) << name;
        ZKObjectBase* self = Runtime_Hooks().findInstance(int32_t(m_a[0]));
        ZKObjectBase* other = Runtime_Hooks().findInstance(int32_t(m_b));
        rig::ScriptCall call = Guarded([&](qn::Value& result) {
            qn::Frame frame("rig", self);
            const RValue callee = RValue_MakeReal(id);
            Method_Call(self, other, result.Ptr(), int32_t(pointers.size()), pointers.data(), &callee);
        });
        if (!call.error.empty()) return "error: " + call.error;
        return Describe(*call.value.Ptr());
    }

    std::vector<double> m_a, m_c;
    double m_b = -4;
};

TEST_F(ScriptsBesideCompiled, EachScriptGivesWhatItsCompiledTwinGives) {
    for (const Row& row : Rows()) {
        if (!row.inTable) continue;
        Reset();
        const std::string interpreted = Run("vm", row);
        const std::string interpretedState = Snapshot();
        Reset();
        const std::string compiled = Run("kit", row);
        const std::string compiledState = Snapshot();
        EXPECT_EQ(compiled, row.compiledExpected != nullptr ? row.compiledExpected : row.expected) << row.name;
        EXPECT_EQ(interpreted, row.expected) << row.name;
        if (row.compiledExpected == nullptr) {
            EXPECT_EQ(interpretedState, compiledState) << row.name;
        }
    }
}

// A bound method's "[[BoundArgs]]" come before the arguments of the call, and the method's self
// is the instance it is bound to.
TEST_F(ScriptsBesideCompiled, ABoundMethodsArgumentsComeBeforeTheCallsOwn) {
    Reset();
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId("qnl_Script_vm_sum3", &id));
    qn::Value unbound;
    ASSERT_TRUE(Method_CreateFromId(unbound.Ptr(), id));
    CScriptRef* bound = Method_CopyBoundTo(Method_FromValue(unbound.Ptr()), Runtime_Hooks().findInstance(int32_t(m_b)));
    std::vector<qn::Value> callee;
    callee.push_back(qn::ObjectValue(bound));
    qn::Value boundArgs = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
    ASSERT_TRUE(bound->SetVariable(Variable_GetOrAddId(nullptr, "[[BoundArgs]]"), ARRAY_INDEX_WHOLE, boundArgs.Ptr()));
    EXPECT_EQ(Call("qnl_Script_vm_call_with_three", callee), "50123");
}

// A built-in's row number as the callee runs the built-in with the value below it as self.
TEST_F(ScriptsBesideCompiled, ABuiltinsNumberAsCalleeRunsItWithTheValueBelowAsSelf) {
    Reset();
    int32_t row = -1;
    ASSERT_TRUE(Function_FindId("distance_to_point", &row));
    ASSERT_LT(row, FUNCTION_ID_SCRIPT_BASE);
    std::vector<qn::Value> values;
    values.push_back(qn::Value(double(row)));
    values.push_back(qn::Value(m_b));
    EXPECT_EQ(Call("qnl_Script_vm_call_with_self", values), "100") << "objB's instance lies at (100, 0)";
}

// A script whose locals live on the stack beside its arguments reads them through argument[i],
// argument0, argument_count and its argument slots, and its local's slot is its own.
TEST_F(ScriptsBesideCompiled, TheArgumentBuiltInsReadRightInACallWhoseLocalsLiveOnTheStack) {
    Reset();
    std::vector<qn::Value> none;
    // 20 * 1000 + 3 * 100 + 4 * 10, + 1 (argument 3 is undefined), + 3 (argument 0).
    EXPECT_EQ(Call("qnl_Script_vm_stack_args_with_two", none), "20344");
}

// A script that declares four arguments, called with two, sees the other two undefined and
// argument_count 4.
TEST_F(ScriptsBesideCompiled, MissingArgumentsAreUndefinedAndCounted) {
    Reset();
    std::vector<qn::Value> none;
    EXPECT_EQ(Call("qnl_Script_vm_four_with_two", none), "41");
}

// A variable declared global is the global's whether the code names it as a built-in or as
// self-or-local: self is never given one. The flags come with a loaded save; here they are set.
TEST_F(ScriptsBesideCompiled, AVariableDeclaredGlobalIsTheGlobalsUnderEveryName) {
    Reset();
    ASSERT_TRUE(Variable_ResizeGlobalFlags(Variable_GetOrAddId(nullptr, "gv") - VARIABLE_ID_INSTANCE_BASE + 1));
    Variable_SetGlobalFlag(Variable_GetOrAddId(nullptr, "gv"), true);
    std::vector<qn::Value> none;
    EXPECT_EQ(Call("qnl_Script_vm_declared", none), "70");
    EXPECT_EQ(rig::Real(Global("gv")), 70);
}

}  // namespace vm_scripts_test
