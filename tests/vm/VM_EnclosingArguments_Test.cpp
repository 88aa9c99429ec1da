// Arguments of an enclosing function read and written from a function made inside it: the outer
// call keeps its Arguments object in its locals, and the inner function's locals link to those.
// A test built-in makes the inner function, with the running call's locals as the scope it was
// made in; it is called from bytecode (call.v) or from native code (through the function call of
// the runtime). Beside them, a call whose locals live on the stack: a function made inside it keeps the
// locals it captured after the call returned.
#include <gmock/gmock.h>

#include "runner/runtime/code/Code_Bytecode.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/vm/VM_Debugger.h"
#include "tests/vm/VM_TestSupport.h"

namespace {

using ::testing::StartsWith;

// vm_test_closure(name): a method over the script of that name, made inside the running call.
QN_BUILTIN_HANDLER(F_Closure) {
    int32_t id = -1;
    VMDebugFrame frame{};
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING || !Function_FindId(args[0].pRefString->text, &id) ||
        !VMDebugger_CurrentFrame(&frame) || !Method_CreateFromId(result, id))
        return;
    if (frame.locals == nullptr) return;
    CScriptRef* method = Method_FromValue(result);
    RValue_Free(&method->m_outerScope);
    method->m_outerScope = RValue_MakeObject(frame.locals);
    GC_WriteBarrier(method, frame.locals);
}

// vm_test_call(method, arguments...): calls the method from native code.
QN_BUILTIN_HANDLER(F_CallNative) {
    if (argc < 1) return;
    RValue_CallMethod(self, other, result, &args[0], argc - 1, args + 1);
}

// Closure over `name`, then calls it with the arguments pushed before (count of them) by `how`:
// "call.v" from bytecode, anything else through vm_test_call.
std::string MakeAndCall(const char* name, int32_t count, bool fromBytecode) {
    std::string s = std::string("push.s \"") + name + "\"\nconv.s.v\ncall.i vm_test_closure 1\npop.v.v local.f\n";
    if (fromBytecode) return s + "push.i 0\nconv.i.v\npush.v local.f\ncall.v " + std::to_string(count) + "\n";
    return s + "push.v local.f\ncall.i vm_test_call " + std::to_string(count + 1) + "\n";
}

constexpr int32_t WITH_ARGUMENTS = BYTECODE_FLAG_ARGUMENTS << 13;

class EnclosingArguments : public VMTest {
protected:
    void SetUp() override {
        VMTest::SetUp();
        Function_Add("vm_test_closure", F_Closure, 1);
        Function_Add("vm_test_call", F_CallNative, -1);
    }
    std::string RunWith(size_t index, std::vector<double> values) {
        std::vector<RValue> args;
        for (double v : values) args.push_back(RValue_MakeReal(v));
        VMRun r = Run(index, args);
        if (!r.error.empty()) return "error: " + r.error;
        return Describe(*r.value.Ptr());
    }
};

// Depth 1 and 2, read and written, with the inner functions called from bytecode and from native
// code: the values are the enclosing calls' arguments, and a write is what later reads see.
TEST_F(EnclosingArguments, NestedFunctionsReadAndWriteTheArgumentsOfTheCallsTheyWereMadeIn) {
    const std::string outerTimesTenPlusSecond = "push.v -13.#256\npush.i 10\nmul.i.v\npush.v -13.#257\nadd.v.v\nret.v\n";
    ASSERT_TRUE(Load({
        // 0, 1: outer(a, b) makes inner and calls it, once from bytecode and once from native code.
        {"qnl_Script_outer_bc", MakeAndCall("qnl_Script_inner_ab", 0, true) + "ret.v\n", 1, 2 | WITH_ARGUMENTS},
        {"qnl_Script_outer_native", MakeAndCall("qnl_Script_inner_ab", 0, false) + "ret.v\n", 1, 2 | WITH_ARGUMENTS},
        {"qnl_Script_inner_ab", outerTimesTenPlusSecond, 0, 0},
        // 3: outer(a) -> middle(5) -> inner: a * 100 + the middle's argument.
        {"qnl_Script_outer2", "push.i 5\nconv.i.v\n" + MakeAndCall("qnl_Script_middle", 1, false) + "ret.v\n", 1,
         1 | WITH_ARGUMENTS},
        {"qnl_Script_middle", MakeAndCall("qnl_Script_inner2", 0, true) + "ret.v\n", 1, 1 | WITH_ARGUMENTS},
        {"qnl_Script_inner2", "push.v -13.#512\npush.i 100\nmul.i.v\npush.v -13.#256\nadd.v.v\nret.v\n"},
        // 6: outer(a, b) has one inner write b = 9, then another read a * 10 + b.
        {"qnl_Script_outer_w", MakeAndCall("qnl_Script_writer", 0, true) + "popz.v\n" +
                                   MakeAndCall("qnl_Script_inner_ab", 0, false) + "ret.v\n",
         1, 2 | WITH_ARGUMENTS},
        {"qnl_Script_writer", "push.i 9\nconv.i.v\npop.v.v -13.#257\npush.i 0\nconv.i.v\nret.v\n"},
        // 8: outer2w(a) -> middle_w(5) -> inner writes a = 4 two scopes out and reads it back.
        {"qnl_Script_outer2w", "push.i 5\nconv.i.v\n" + MakeAndCall("qnl_Script_middle_w", 1, true) + "ret.v\n", 1,
         1 | WITH_ARGUMENTS},
        {"qnl_Script_middle_w", MakeAndCall("qnl_Script_inner2w", 0, false) + "ret.v\n", 1, 1 | WITH_ARGUMENTS},
        {"qnl_Script_inner2w", "push.i 4\nconv.i.v\npop.v.v -13.#512\npush.v -13.#512\npush.v -13.#256\nadd.v.v\nret.v\n"},
    }));
    EXPECT_EQ(RunWith(0, {3, 4}), "34");
    EXPECT_EQ(RunWith(1, {3, 4}), "34");
    EXPECT_EQ(RunWith(3, {7}), "705");
    EXPECT_EQ(RunWith(6, {3, 4}), "39");
    EXPECT_EQ(RunWith(8, {7}), "9");
}

// A missing scope: no enclosing function, one that made no Arguments object, fewer enclosing
// functions than the depth asks for; and a slot past the arguments the call had.
TEST_F(EnclosingArguments, AMissingScopeOrSlotIsRefusedWithItsMessage) {
    struct Case {
        const char* name;
        std::string listing;
        int32_t arguments;
        const char* result;  // the start of the result's text
    };
    const std::string readFirst = "push.v -13.#256\nret.v\n";
    const std::string writeFirst = "push.i 1\nconv.i.v\npop.v.v -13.#256\npush.i 0\nconv.i.v\nret.v\n";
    const Case cases[] = {
        {"qnl_Script_alone_read", readFirst, 0, "error: Push :: Execution Error - Variable Get -13."},
        {"qnl_Script_alone_write", writeFirst, 0, "error: Unable to find any instance for argument scope '0 / 1'"},
        // Made inside calls of entries that keep no Arguments object.
        {"qnl_Script_plain_read", MakeAndCall("qnl_Script_inner_read", 0, true) + "ret.v\n", 2,
         "error: Push :: Execution Error - Variable Get -13."},
        {"qnl_Script_plain_write", MakeAndCall("qnl_Script_inner_write", 0, false) + "ret.v\n", 2,
         "error: Unable to find any instance for argument scope '0 / 1'"},
        // One scope out exists, two do not.
        {"qnl_Script_shallow", MakeAndCall("qnl_Script_inner_deep", 0, true) + "ret.v\n", 2 | WITH_ARGUMENTS,
         "error: Unable to find any instance for argument scope '1 / 2'"},
        // The outer call had two arguments: slot 5 is not in its store.
        {"qnl_Script_past_read", MakeAndCall("qnl_Script_inner_past_read", 0, true) + "ret.v\n", 2 | WITH_ARGUMENTS,
         "error: Push :: Execution Error - Variable Get -13."},
        {"qnl_Script_past_write", MakeAndCall("qnl_Script_inner_past_write", 0, true) + "ret.v\n", 2 | WITH_ARGUMENTS,
         "error: Pop :: Execution Error - Variable set failed"},
    };
    std::vector<VMEntry> entries;
    for (const Case& c : cases) entries.push_back({c.name, c.listing, 1, c.arguments});
    entries.push_back({"qnl_Script_inner_read", readFirst});
    entries.push_back({"qnl_Script_inner_write", writeFirst});
    entries.push_back({"qnl_Script_inner_deep", "push.i 1\nconv.i.v\npop.v.v -13.#513\npush.i 0\nconv.i.v\nret.v\n"});
    entries.push_back({"qnl_Script_inner_past_read", "push.v -13.#261\nret.v\n"});
    entries.push_back({"qnl_Script_inner_past_write", "push.i 1\nconv.i.v\npop.v.v -13.#261\npush.i 0\nconv.i.v\nret.v\n"});
    ASSERT_TRUE(Load(entries));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_THAT(RunWith(i, {3, 4}), StartsWith(cases[i].result)) << cases[i].name;
}

// maker() { var x = 5; global.keep = function reading and bumping x; x = 7; } on the stack, its
// struct made when the function is; after maker returned and a whole collection ran, each call of
// the kept function sees x as the last write left it, its own writes included.
TEST_F(EnclosingArguments, AFunctionMadeInsideACallKeepsTheLocalsItCapturedAfterTheCallReturned) {
    const std::string bump = "push.v -12.x\npush.d 1\nadd.d.v\npop.v.v -12.x\npush.v -12.x\nret.v\n";
    ASSERT_TRUE(Load({
        {"qnl_Script_maker",
         "push.d 5\nconv.d.v\npop.v.v local.x\n"
         "push.s \"qnl_Script_bump\"\nconv.s.v\ncall.i vm_test_closure 1\npop.v.v global.keep\n"
         "push.d 7\nconv.d.v\npop.v.v local.x\npush.l.v local.x\nret.v\n",
         1, 0},
        {"qnl_Script_bump", bump},
        {"qnl_Script_call_kept", "push.i 0\nconv.i.v\npush.v global.keep\ncall.v 0\nret.v\n"},
    }));
    EXPECT_EQ(RunText(0), "7");
    GC_Collect(4);
    EXPECT_EQ(RunText(2), "8");
    EXPECT_EQ(RunText(2), "9");
}

}  // namespace
