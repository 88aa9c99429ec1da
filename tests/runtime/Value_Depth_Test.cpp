// Deep and shared structures, and endless recursion: what a game (or a hostile save) can build
// must end in a clear script error in bounded time and stack, never in a crash. These run under
// the sanitizer build too, where native frames are larger.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"
#include "runner/runtime/variables/Variable_Save.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Kit_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace value_depth_test {

namespace {

QN_VARIABLE(depth_next);
QN_VARIABLE(depth_name);
QN_VARIABLE(depth_x);
QN_VARIABLE(depth_y);

// function down(n) { return down(n + 1); } with no way out.
qn::ScriptLink script_down{"qnl_Script_depthDown"};
RValue* qnl_Script_depthDown(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_depthDown", self);
    qn::Args arg(argc, args);
    qn::Value next = qn::Add(arg[0], RValue_MakeReal(1));
    qn::CallScript(script_down, self, other, *result, next);
    return result;
}
QN_REGISTER(qnl_Script_depthDown);

// function deeper() { deeper(); } with no way out, noting the depth of each frame it opens.
qn::ScriptLink script_deeper{"qnl_Script_depthDeeper"};
int32_t g_framesOpened = 0;
int32_t g_deepest = 0;
RValue* qnl_Script_depthDeeper(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_depthDeeper", self);
    qn::Args arg(argc, args);
    ++g_framesOpened;
    g_deepest = std::max(g_deepest, StackTrace_Depth(StackTrace_Head()));
    qn::CallScript(script_deeper, self, other, *result);
    return result;
}
QN_REGISTER(qnl_Script_depthDeeper);

// The same through a method value held in a global: m = function() { return m(); }.
qn::GlobalLink global_depth_method{"depth_method"};
RValue* qnl_Script_depthMethod(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_depthMethod", self);
    qn::Value method = qn::Global(global_depth_method);
    qn::CallMethod(method, self, other, *result);
    return result;
}
QN_REGISTER(qnl_Script_depthMethod);

class ValueDepth : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Script_Add("qnl_Script_depthDown");
        Script_Add("qnl_Script_depthMethod");
        Script_Add("qnl_Script_depthDeeper");
        Kit_LinkAll(nullptr, 0);
    }

    // [[[...[0]...]]]: `levels` arrays, each holding the next.
    static qn::Value ArrayChain(int32_t levels) {
        qn::Value chain(0.0);
        for (int32_t i = 0; i < levels; ++i) chain = qn::NewArray(nullptr, nullptr, chain);
        return chain;
    }
    // Each array holds the previous one twice: 2^levels leaves in a few dozen arrays.
    static qn::Value SharedArrays(int32_t levels) {
        qn::Value shared(1.0);
        for (int32_t i = 0; i < levels; ++i) shared = qn::NewArray(nullptr, nullptr, shared, shared);
        return shared;
    }

    // A linked list of `nodes` structs, each with a name, a position and the next node (the last
    // one's next is 0).
    static qn::Value StructChain(int32_t nodes) {
        qn::Value chain(0.0);
        for (int32_t i = 0; i < nodes; ++i) {
            qn::Value node = qn::NewStruct();
            qn::SetMember(node, var_depth_name, qn::Value::String("delivery van"));
            qn::SetMember(node, var_depth_x, qn::Value(double(i)));
            qn::SetMember(node, var_depth_y, qn::Value(double(i * 7)));
            qn::SetMember(node, var_depth_next, chain);
            chain = std::move(node);
        }
        return chain;
    }

    // string(v), as the runtime makes it: its scratch block is freed also when the report throws.
    static std::string StringOf(const RValue& v) {
        TextBuffer buffer;
        TextBuffer_AppendValue(&buffer, &v);
        std::string text = buffer.text != nullptr ? buffer.text : "";
        StringBuffer_Free(&buffer);
        return text;
    }

    static std::vector<uint8_t> Saved(const RValue& value) {
        SaveWriter_Memory writer;
        RValue_WriteToBuffer(&value, &writer);
        return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size());
    }
    static bool LoadsBack(const std::vector<uint8_t>& bytes) {
        SaveReader_Memory reader(bytes.data(), bytes.size());
        qn::Value back;
        return RValue_ReadFromBuffer(back.Ptr(), &reader) && reader.Error() == nullptr;
    }
};

}  // namespace

TEST_F(ValueDepth, EndlessScriptRecursionIsAScriptErrorThatATryBlockCatches) {
    const StackTraceFrame* headBefore = StackTraceHead;
    for (int round = 0; round < 2; ++round) {  // the depth is given back: the second round is alike
        std::string caught;
        try {
            qn::TryGuard guard;
            qn::Value result;
            qn::CallScript(script_down, nullptr, nullptr, result, 0.0);
        } catch (const ScriptException& e) {
            caught = e.Message();
        }
        EXPECT_EQ(caught, "Script call stack too deep: more than 3000 nested calls");
        EXPECT_EQ(StackTraceHead, headBefore);
    }

    qn::SetGlobal(global_depth_method, qn::MethodValue(qnl_Script_depthMethod, nullptr));
    EXPECT_EQ(ReportedBy([] {
                  qn::Value result;
                  qn::CallMethod(qn::Global(global_depth_method), nullptr, nullptr, result);
              }),
              "Script call stack too deep: more than 3000 nested calls");
    EXPECT_EQ(StackTraceHead, headBefore);
}

// The outermost function is at depth 1, under no frame that shows: exactly the limit's count of
// functions run before the one past it is refused, and none is left open after.
TEST_F(ValueDepth, TheLimitCountsFromTheOutermostFunction) {
    ASSERT_EQ(StackTrace_Head(), nullptr);
    EXPECT_EQ(StackTrace_NextDepth(), 1);
    EXPECT_EQ(ScriptArguments_Current(), nullptr);
    g_framesOpened = 0;
    g_deepest = 0;
    try {
        qn::TryGuard guard;
        qn::Value result;
        qn::CallScript(script_deeper, nullptr, nullptr, result);
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(g_framesOpened, qn::SCRIPT_MAX_DEPTH);
    EXPECT_EQ(g_deepest, qn::SCRIPT_MAX_DEPTH);
    EXPECT_EQ(StackTrace_Head(), nullptr);
    EXPECT_EQ(StackTrace_NextDepth(), 1);
}

// Outside a try block the error cannot return into the recursion: it travels on as an exception
// (to the entry, which ends the process through the unhandled path).
TEST_F(ValueDepth, EndlessRecursionOutsideATryBlockStillEnds) {
    const StackTraceFrame* headBefore = StackTraceHead;
    qn::Value result;
    EXPECT_THROW(qn::CallScript(script_down, nullptr, nullptr, result, 0.0), ScriptException);
    EXPECT_EQ(StackTraceHead, headBefore);
}

TEST_F(ValueDepth, TextFormsOfDeepChainsAreCutShortWithAReport) {
    qn::Value arrays = ArrayChain(30000);
    EXPECT_EQ(ReportedBy([&] { StringOf(arrays); }), "text form of a value nested more than 1000 levels deep: cut short");

    qn::Value structs = StructChain(10000);
    EXPECT_EQ(ReportedBy([&] { StringOf(structs); }), "text form of a value nested more than 1000 levels deep: cut short");

    // Outside a try block the report returns and the cut text is still a text.
    SuppressedReports quiet;
    const std::string cut = StringOf(arrays);
    EXPECT_EQ(cut.rfind("[ [ [ ", 0), 0u);
    EXPECT_EQ(TextForm_CallDepth(), 0);
    // A later conversion starts afresh.
    EXPECT_EQ(StringOf(qn::NewArray(nullptr, nullptr, 1.0)), "[ 1 ]");
}

// A thousand levels are ordinary game data (a long linked list); one more is refused. Run under
// the sanitizer build too, where every level costs the most stack.
TEST_F(ValueDepth, TextFormsOfAThousandLevelsAreWrittenWhole) {
    std::string expected;
    for (int32_t i = 0; i < VALUE_MAX_DEPTH; ++i) expected += "[ ";
    expected += "0";
    for (int32_t i = 0; i < VALUE_MAX_DEPTH; ++i) expected += " ]";
    std::string arrays, list;
    EXPECT_EQ(ReportedBy([&] { arrays = StringOf(ArrayChain(VALUE_MAX_DEPTH)); }), "");
    EXPECT_EQ(arrays, expected);

    EXPECT_EQ(ReportedBy([&] { list = StringOf(StructChain(VALUE_MAX_DEPTH)); }), "");
    EXPECT_EQ(list.rfind("{ depth_y : 6993, depth_x : 999, depth_name : \"delivery van\", depth_next : { ", 0), 0u);
    EXPECT_NE(list.find("{ depth_y : 0, depth_x : 0, depth_name : \"delivery van\", depth_next : 0 }"), std::string::npos);

    EXPECT_EQ(ReportedBy([&] { StringOf(ArrayChain(VALUE_MAX_DEPTH + 1)); }),
              "text form of a value nested more than 1000 levels deep: cut short");
    EXPECT_EQ(ReportedBy([&] { StringOf(StructChain(VALUE_MAX_DEPTH + 1)); }),
              "text form of a value nested more than 1000 levels deep: cut short");
}

TEST_F(ValueDepth, TextFormsOfSharedStructureStopInBoundedTime) {
    qn::Value shared = SharedArrays(41);
    EXPECT_EQ(ReportedBy([&] { StringOf(shared); }), "text form of a value longer than 16777216 bytes: cut short");

    // Structs too, though each struct's text comes back whole from its toString: the bytes a
    // member's text was counted with are not counted again, the rest is.
    qn::Value structs = qn::NewStruct();
    for (int32_t i = 0; i < 41; ++i) {
        qn::Value next = qn::NewStruct();
        qn::SetMember(next, var_depth_x, structs);
        qn::SetMember(next, var_depth_y, structs);
        structs = std::move(next);
    }
    EXPECT_EQ(ReportedBy([&] { StringOf(structs); }), "text form of a value longer than 16777216 bytes: cut short");
}

TEST_F(ValueDepth, EverySaveTheWriterMakesLoadsBack) {
    qn::Value deep = ArrayChain(100000);
    std::vector<uint8_t> bytes;
    EXPECT_EQ(ReportedBy([&] { bytes = Saved(deep); }),
              "save: arrays nested more than 1000 levels deep are saved as undefined");
    {
        SuppressedReports quiet;
        bytes = Saved(deep);
    }
    EXPECT_TRUE(LoadsBack(bytes));
    EXPECT_TRUE(LoadsBack(Saved(ArrayChain(SAVE_MAX_ARRAY_DEPTH))));

    // 2^41 leaves: the budget of values ends the walk early (reported, once).
    qn::Value shared = SharedArrays(41);
    {
        SuppressedReports quiet;
        bytes = Saved(shared);
        EXPECT_TRUE(quiet.Reported());
    }
    EXPECT_LT(bytes.size(), size_t{64} << 20);
}

// An object is saved as its kind alone, and a pointer as bare bits: neither comes back as
// something later code would follow.
TEST_F(ValueDepth, NothingReadFromASaveIsTakenForAnAddress) {
    const std::vector<uint8_t> object = {VALUE_OBJECT, 0, 0, 0};
    SaveReader_Memory objectReader(object.data(), object.size());
    qn::Value back;
    ASSERT_TRUE(RValue_ReadFromBuffer(back.Ptr(), &objectReader));
    EXPECT_EQ(back.Kind(), VALUE_UNDEFINED);

    const std::vector<uint8_t> pointer = {VALUE_PTR, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0};
    SaveReader_Memory pointerReader(pointer.data(), pointer.size());
    qn::Value number;
    ASSERT_TRUE(RValue_ReadFromBuffer(number.Ptr(), &pointerReader));
    EXPECT_EQ(number.Kind(), VALUE_INT64);
    EXPECT_EQ(number.Get().v64, 0x12345678);
}

}  // namespace value_depth_test
