// Calls, members, globals, built-in variables, arrays, with-blocks, constructors and statics
// through the kit, written as compiled code uses them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Kit_TestSupport.h"

namespace kit_object_test {

namespace {

void JoinArguments(RValue* result, ZKObjectBase*, ZKObjectBase*, int32_t argc, RValue* args) {
    std::string text;
    for (int32_t i = 0; i < argc; ++i) text += std::to_string(int(RValue_ToReal(&args[i])));
    RValue_InitString(result, text.c_str());
}

double g_score = 0;
bool GetScore(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(g_score);
    return true;
}
bool SetScore(ZKObjectBase*, int32_t, RValue* value) {
    g_score = RValue_ToReal(value);
    return true;
}
bool GetFixed(ZKObjectBase*, int32_t, RValue* result) {
    *result = RValue_MakeReal(60);
    return true;
}

QN_BUILTIN(kit_join);
QN_SCRIPT(kitShape);
QN_SCRIPT(kitSquare);
QN_SCRIPT(kitCounter);
QN_SCRIPT(kitWhoAmI);
QN_VARIABLE(kit_side);
QN_VARIABLE(kit_sides);
QN_VARIABLE(kit_corners);
QN_VARIABLE(kit_calls);
QN_VARIABLE(kit_list);
QN_VARIABLE(kit_m0);
QN_VARIABLE(kit_m1);
QN_VARIABLE(kit_m2);
QN_VARIABLE(kit_m3);
QN_VARIABLE(kit_m4);
QN_VARIABLE(kit_m5);
QN_VARIABLE(kit_m6);
QN_GLOBAL(kit_total);
QN_BUILTIN_VARIABLE(kit_score);
QN_BUILTIN_VARIABLE(kit_fixed);

ZKObjectBase* g_seenSelf = nullptr;
ZKObjectBase* g_seenOther = nullptr;

// function kitWhoAmI(a) { return a * 2; }   (records its self and other)
RValue* qnl_Script_kitWhoAmI(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_kitWhoAmI", self);
    qn::Args arg(argc, args);
    g_seenSelf = self;
    g_seenOther = other;
    return qn::Return(result, qn::Mul(arg[0], RValue_MakeReal(2)));
}
QN_REGISTER(qnl_Script_kitWhoAmI);

// function kitShape(sides) constructor { static corners = sides; kit_sides = sides; }
RValue* qnl_Script_kitShape(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_kitShape", self);
    qn::Args arg(argc, args);
    qn::Constructor ctor(self, script_kitShape);
    if (ctor.FirstRun()) ctor.SetStatic(var_kit_corners, arg[0]);
    qn::SetMember(self, var_kit_sides, arg[0]);
    return result;
}
QN_REGISTER(qnl_Script_kitShape);

// function kitSquare(side) : kitShape(4) constructor { kit_side = side; }
RValue* qnl_Script_kitSquare(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_kitSquare", self);
    qn::Args arg(argc, args);
    qn::Constructor ctor(self, script_kitSquare);
    qn::Value ignored;
    qn::CallScript(script_kitShape, self, other, ignored, 4.0);
    ctor.FirstRun(qn::StaticsOf(script_kitShape));
    qn::SetMember(self, var_kit_side, arg[0]);
    return result;
}
QN_REGISTER(qnl_Script_kitSquare);

// function kitCounter() { static kit_calls = 0; kit_calls += 1; return kit_calls; }
RValue* qnl_Script_kitCounter(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    qn::Frame frame("qnl_Script_kitCounter", self);
    qn::Statics statics(script_kitCounter);
    if (statics.FirstRun()) statics.Set(var_kit_calls, qn::Value(0.0));
    qn::Value calls = statics.Get(var_kit_calls);
    calls += RValue_MakeReal(1);
    statics.Set(var_kit_calls, calls);
    return qn::Return(result, std::move(calls));
}
QN_REGISTER(qnl_Script_kitCounter);

class KitObject : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        Function_Add("kit_join", JoinArguments, -1);
        Variable_FreeBuiltIns();
        Variable_RegisterBuiltIn("kit_score", GetScore, SetScore);
        Variable_RegisterBuiltIn("kit_fixed", GetFixed, nullptr, false);
        g_score = 0;
        Script_Add("qnl_Script_kitShape", true);
        Script_Add("qnl_Script_kitSquare", true);
        Script_Add("qnl_Script_kitCounter");
        Script_Add("qnl_Script_kitWhoAmI");
        Kit_LinkAll(nullptr, 0);
    }
    void TearDown() override {
        KitTest::TearDown();
        Variable_FreeBuiltIns();
    }
};

}  // namespace

TEST_F(KitObject, BuiltInCallsTakeValuesAndNumbersAndReleaseTheOldResult) {
    qn::Value result = qn::Value::String("old result");
    RefString* old = result.Get().pRefString;
    old->count++;  // kept alive here to see it released
    qn::Value three(3.0);
    qn::Call(builtin_kit_join, nullptr, nullptr, result, 1, three, 2.0);
    EXPECT_EQ(TextOf(result), "132");
    EXPECT_EQ(old->count, 1);
    RefString_Release(old);
    qn::Call(builtin_kit_join, nullptr, nullptr, result);
    EXPECT_EQ(TextOf(result), "");
    // Numbers only: the handler reads the values made for the call, and the old result still goes.
    result = qn::Value::String("older");
    old = result.Get().pRefString;
    old->count++;
    qn::Call(builtin_kit_join, nullptr, nullptr, result, 4, 5.0, -6.0f);
    EXPECT_EQ(TextOf(result), "45-6");
    EXPECT_EQ(old->count, 1);
    RefString_Release(old);
}

TEST_F(KitObject, AScriptThatShadowsABuiltInIsCalledInItsPlace) {
    qn::CompiledFunction shadow{"kit_join", qnl_Script_kitWhoAmI};
    Script_Add("kit_join");
    Kit_LinkAll(nullptr, 0);
    EXPECT_GE(builtin_kit_join.Id(), FUNCTION_ID_SCRIPT_BASE);
    qn::Value result;
    qn::Call(builtin_kit_join, nullptr, nullptr, result, 4.0);
    EXPECT_EQ(RealOf(result), 8);
}

TEST_F(KitObject, ScriptCallsPassSelfAndOtherAndMethodCallsTheBoundSelf) {
    qn::Value a = qn::NewStruct(), b = qn::NewStruct();
    qn::Value result = qn::Value::String("old");
    qn::CallScript(script_kitWhoAmI, qn::ObjectOf(a), qn::ObjectOf(b), result, 21.0);
    EXPECT_EQ(RealOf(result), 42);
    EXPECT_EQ(g_seenSelf, qn::ObjectOf(a));
    EXPECT_EQ(g_seenOther, qn::ObjectOf(b));

    qn::Value bound = qn::MethodValue(qnl_Script_kitWhoAmI, qn::ObjectOf(b));
    qn::CallMethod(bound, qn::ObjectOf(a), nullptr, result, 1.0);
    EXPECT_EQ(RealOf(result), 2);
    EXPECT_EQ(g_seenSelf, qn::ObjectOf(b));

    // A script's function id is callable too.
    qn::CallMethod(RValue_MakeReal(script_kitWhoAmI.Id()), qn::ObjectOf(a), nullptr, result, 5.0);
    EXPECT_EQ(RealOf(result), 10);
    EXPECT_EQ(g_seenSelf, qn::ObjectOf(a));

    EXPECT_EQ(ReportedBy([&] { qn::CallMethod(qn::Value::String("no"), nullptr, nullptr, result); }),
              "argument is not a method, unable to call");
}

TEST_F(KitObject, MembersOfStructsAndSelf) {
    qn::Value s = qn::NewStruct();
    ZKObjectBase* self = qn::ObjectOf(s);
    qn::SetMember(s, var_kit_side, qn::Value(2.0));
    EXPECT_EQ(RealOf(qn::Member(self, var_kit_side)), 2);
    qn::SetMember(self, var_kit_side, qn::Value::String("two"));
    EXPECT_EQ(TextOf(qn::Member(s, var_kit_side)), "two");
    EXPECT_TRUE(qn::HasMember(self, var_kit_side));
    EXPECT_FALSE(qn::HasMember(self, var_kit_sides));

    // An element write makes the member an array and grows it.
    qn::SetMember(self, var_kit_list, qn::Value(7.0), 2);
    qn::Value list = qn::Member(self, var_kit_list);
    ASSERT_EQ(list.Kind(), VALUE_ARRAY);
    EXPECT_EQ(list.Get().pArray->Length(), 3);
    EXPECT_EQ(RealOf(qn::Member(self, var_kit_list, 2)), 7);

    EXPECT_NE(ReportedBy([&] { qn::Member(s, var_kit_sides); }).find("Unable to get variable kit_sides"),
              std::string::npos);
    // noone reads as undefined, without an error.
    EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(qn::Member(RValue_MakeReal(-4), var_kit_side).Kind(), VALUE_UNDEFINED); }),
              "");
}

// A plain number goes wherever a value is written, with the meaning it has everywhere in the kit.
TEST_F(KitObject, PlainNumbersAreWrittenAsValues) {
    qn::Value s = qn::NewStruct();
    qn::SetMember(s, var_kit_side, 2);
    EXPECT_EQ(RealOf(qn::Member(s, var_kit_side)), 2);
    qn::SetMember(qn::ObjectOf(s), var_kit_side, true);
    EXPECT_EQ(qn::Member(s, var_kit_side).Kind(), VALUE_BOOL);
    qn::SetMember(s, var_kit_list, 7.5, 1);
    EXPECT_EQ(RealOf(qn::Member(s, var_kit_list, 1)), 7.5);
    qn::SetGlobal(global_kit_total, int64_t{9});
    EXPECT_EQ(qn::Global(global_kit_total).Kind(), VALUE_INT64);
    qn::SetBuiltIn(nullptr, bvar_kit_score, 4);
    EXPECT_EQ(g_score, 4);
    qn::Value array = qn::NewArray(nullptr, nullptr, 1, true);
    qn::SetElement(array, 0, 3, nullptr);
    EXPECT_EQ(RealOf(qn::Element(array, 0)), 3);
    EXPECT_EQ(qn::Element(array, 1).Kind(), VALUE_BOOL);
}

TEST_F(KitObject, GlobalsAndBuiltInVariables) {
    qn::SetGlobal(global_kit_total, qn::Value(5.0));
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 5);
    qn::SetGlobal(global_kit_total, qn::Value(1.0), 1);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total, 1)), 1);

    qn::SetBuiltIn(nullptr, bvar_kit_score, qn::Value(12.0));
    EXPECT_EQ(g_score, 12);
    EXPECT_EQ(RealOf(qn::BuiltIn(nullptr, bvar_kit_score)), 12);
    EXPECT_EQ(RealOf(qn::BuiltIn(nullptr, bvar_kit_fixed)), 60);
    EXPECT_EQ(ReportedBy([] { qn::SetBuiltIn(nullptr, bvar_kit_fixed, qn::Value(1.0)); }),
              "unable to set built in variable kit_fixed\n");
}

RValue* ReadSixty(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    *result = RValue_MakeReal(60);
    return result;
}

// A global's slot address is kept between reads: it must never outlive the global struct's slots.
TEST_F(KitObject, GlobalReadsFollowTheGlobalStructsSlots) {
    // Reading a global that holds nothing is an error of script code, and reads unset.
    ExpectError("Unable to get variable kit_total from object global\n");
    EXPECT_EQ(qn::Global(global_kit_total).Kind(), VALUE_UNSET) << "no such global yet";
    qn::SetGlobal(global_kit_total, 5.0);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 5) << "a global made after the first read";
    qn::SetGlobal(global_kit_total, 6.0);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 6);

    // The global struct's members are released; their slots go back to the pool and the next
    // struct's member takes one.
    Variable_GlobalObject()->ReleaseVariables(true, nullptr);
    ZKObjectBase* other = NewStruct();
    for (int32_t i = 0; i < 64; ++i) *other->GetVarSlot(i) = RValue_MakeReal(99);
    EXPECT_EQ(qn::Global(global_kit_total).Kind(), VALUE_UNSET) << "not a slot of another struct";

    // Writes keep the slot address too: this one must not land in the other struct's member.
    qn::SetGlobal(global_kit_total, 7.0);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 7);
    for (int32_t i = 0; i < 64; ++i) ASSERT_EQ(RealOf(*other->GetVarSlot(i)), 99) << "member " << i;

    // A new global struct: the old one's slots are no longer the globals.
    Variable_CreateGlobalObject();
    EXPECT_EQ(qn::Global(global_kit_total).Kind(), VALUE_UNSET);
    qn::SetGlobal(global_kit_total, 8.0);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 8);

    // A property object in a global is read through its getter, not copied.
    ZKObjectBase* global = Variable_GlobalObject();
    global->SetObjectMember(global_kit_total.Id(), Property_Create(global, ReadSixty, nullptr), 0);
    EXPECT_EQ(RealOf(qn::Global(global_kit_total)), 60);
}

TEST_F(KitObject, ArrayLiteralsAndElements) {
    ZKObjectBase* const maker = reinterpret_cast<ZKObjectBase*>(0x1000);
    ZKObjectBase* const writer = reinterpret_cast<ZKObjectBase*>(0x2000);
    qn::Value array, other;
    {
        qn::Frame frame("qnl_Script_kitMaker", maker);
        array = qn::NewArray(nullptr, nullptr, 1.0, qn::Value::String("two"), 3);
        other = array.Copy();
    }
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    EXPECT_EQ(array.Get().pArray->Length(), 3);
    EXPECT_EQ(RealOf(qn::Element(array, 0)), 1);
    EXPECT_EQ(TextOf(qn::Element(array, 1)), "two");

    // Another scope writing through its holder gets its own copy (copy-on-write); the maker's
    // elements stay as they were.
    {
        qn::Frame frame("qnl_Script_kitWriter", writer);
        qn::SetElement(other, 4, qn::Value(9.0), writer);
    }
    EXPECT_EQ(other.Get().pArray->Length(), 5);
    EXPECT_EQ(array.Get().pArray->Length(), 3);

    EXPECT_EQ(ReportedBy([&] { qn::Element(array, 3); }), "index out of bounds request 3 maximum size is 3");
    EXPECT_EQ(qn::NewArray(nullptr, nullptr).Get().pArray->Length(), 0);
}

// `a[i] = a` stores what a held before the write: the array another scope made and still holds,
// when the write gives a its own copy; a string or number, when the write makes a an array and
// releases what it held.
TEST_F(KitObject, ALocalStoredIntoItselfStoresWhatItHeld) {
    ZKObjectBase* const maker = reinterpret_cast<ZKObjectBase*>(0x1000);
    ZKObjectBase* const writer = reinterpret_cast<ZKObjectBase*>(0x2000);
    qn::Value array, makers;
    {
        qn::Frame frame("qnl_Script_kitMaker", maker);
        array = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
        makers = array.Copy();
    }
    RefDynamicArrayOfRValue* const made = array.Get().pArray;
    {
        qn::Frame frame("qnl_Script_kitWriter", writer);
        qn::SetElement(array, 0, array, writer);
    }
    ASSERT_EQ(array.Kind(), VALUE_ARRAY);
    EXPECT_NE(array.Get().pArray, made);
    const qn::Value first = qn::Element(array, 0);
    ASSERT_EQ(first.Kind(), VALUE_ARRAY);
    EXPECT_EQ(first.Get().pArray, made);
    EXPECT_EQ(made->refCount, 3) << "the maker's, the element's and the read's";
    EXPECT_EQ(RealOf(qn::Element(makers, 0)), 1);

    qn::Value text = qn::Value::String("held");
    qn::SetElement(text, 1, text, nullptr);
    ASSERT_EQ(text.Kind(), VALUE_ARRAY);
    EXPECT_EQ(TextOf(qn::Element(text, 1)), "held");

    qn::Value number(5.0);
    qn::SetElement(number, 1, number, nullptr);
    ASSERT_EQ(number.Kind(), VALUE_ARRAY);
    EXPECT_EQ(RealOf(qn::Element(number, 1)), 5);
    EXPECT_TRUE(CollectedReports().empty());
}

// array_pop as a script writes it: read the last element, then cut the array by one.
TEST_F(KitObject, AnArrayResizesInPlaceForEveryHolder) {
    qn::Value text = qn::Value::String("two");
    qn::Value array = qn::NewArray(nullptr, nullptr, 1.0, text, 3.0);
    qn::Value holder = array.Copy();

    qn::Value last = qn::Element(array, qn::ArrayLength(array) - 1);
    qn::ResizeArray(array, qn::ArrayLength(array) - 1);
    EXPECT_EQ(RealOf(last), 3);
    EXPECT_EQ(qn::ArrayLength(holder), 2);
    // Cutting releases what the cut elements held.
    const int32_t counted = text.Get().pRefString->count;
    qn::ResizeArray(holder, 1);
    EXPECT_EQ(text.Get().pRefString->count, counted - 1);
    EXPECT_EQ(qn::ArrayLength(array), 1);
    // Growing adds real 0s; cutting to nothing leaves an empty array.
    qn::ResizeArray(array, 4);
    EXPECT_EQ(qn::ArrayLength(holder), 4);
    EXPECT_EQ(RealOf(qn::Element(array, 3)), 0);
    qn::ResizeArray(array, 0);
    EXPECT_EQ(qn::ArrayLength(array), 0);
    EXPECT_EQ(qn::ArrayLength(qn::Value(5.0)), 0);

    struct Case {
        const char* label;
        std::function<void()> resize;
        const char* report;
    };
    qn::Value frozen = qn::NewArray(nullptr, nullptr, 1.0);
    frozen.Get().pArray->flags |= ARRAY_FLAG_IMMUTABLE;
    qn::Value pair = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
    const Case cases[] = {
        {"no array", [] { qn::ResizeArray(qn::Value(2.0), 1); }, "array_resize :: argument 0 is not an array"},
        {"negative", [&] { qn::ResizeArray(array, -1); }, "array_resize :: size cannot be negative"},
        {"immutable", [&] { qn::ResizeArray(frozen, 0); }, "Unable to resize an immutable array"},
        // Past the longest array a grown array once got less room than it cleared.
        {"past the longest array", [&] { qn::ResizeArray(pair, ARRAY_MAX_LENGTH + 1); },
         "array length 134217729 is too large: an array holds at most 134217728 elements"},
        {"largest int32", [&] { qn::ResizeArray(pair, INT32_MAX); },
         "array length 2147483647 is too large: an array holds at most 134217728 elements"},
    };
    for (const Case& c : cases) EXPECT_EQ(ReportedBy(c.resize), c.report) << c.label;
    EXPECT_EQ(qn::ArrayLength(frozen), 1);
    EXPECT_EQ(qn::ArrayLength(array), 0);
    EXPECT_EQ(qn::ArrayLength(pair), 2);
}

TEST_F(KitObject, AStructLiteralIsAStruct) {
    qn::Value s = qn::NewStruct();
    qn::SetMember(s, var_kit_side, qn::Value(1.0));
    EXPECT_STREQ(qn::ObjectOf(s)->m_className, "___struct___");
    EXPECT_NE(qn::NewStruct().Get().pObj, s.Get().pObj);
}

namespace {

double g_sidesSet = 0;
RValue* RecordSides(ZKObjectBase*, ZKObjectBase*, RValue*, int32_t, RValue** args) {
    g_sidesSet = RValue_ToReal(args[0]);
    return nullptr;
}

// The members a struct holds, by id, as the literal's table lists them.
std::map<int32_t, RValue> MembersOf(const RValue& s) {
    std::map<int32_t, RValue> members;
    const MemberTable* table = qn::ObjectOf(s)->m_members;
    for (int32_t i = 0; table != nullptr && i < table->Capacity(); ++i)
        if (table->Slots()[i].hash > 0) members[table->Slots()[i].k] = *table->Slots()[i].v;
    return members;
}

}  // namespace

// A literal made in one go is the struct that NewStruct and one SetMember per field make.
TEST_F(KitObject, AStructLiteralInOneGoMatchesMemberByMemberWrites) {
    qn::Value inner = qn::NewStruct();
    qn::Value list = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
    qn::Value text = qn::Value::String("square");
    qn::Value made = qn::NewStruct({{var_kit_side, 4},
                                    {var_kit_sides, text},
                                    {var_kit_corners, inner},
                                    {var_kit_list, list},
                                    {var_kit_side, 5},  // a repeated name keeps its last value
                                    {var_kit_m0, 0}, {var_kit_m1, 1}, {var_kit_m2, 2}, {var_kit_m3, 3},
                                    {var_kit_m4, 4}, {var_kit_m5, 5}, {var_kit_m6, 6}});
    qn::Value written = qn::NewStruct();
    qn::SetMember(written, var_kit_side, 4);
    qn::SetMember(written, var_kit_sides, text);
    qn::SetMember(written, var_kit_corners, inner);
    qn::SetMember(written, var_kit_list, list);
    qn::SetMember(written, var_kit_side, 5);
    for (auto* link : {&var_kit_m0, &var_kit_m1, &var_kit_m2, &var_kit_m3, &var_kit_m4, &var_kit_m5, &var_kit_m6})
        qn::SetMember(written, *link, double(link->name[5] - '0'));

    const std::map<int32_t, RValue> a = MembersOf(made), b = MembersOf(written);
    ASSERT_EQ(a.size(), 11u);
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [id, value] : a) {
        ASSERT_TRUE(b.count(id)) << Variable_GetName(id);
        EXPECT_EQ(value.kind, b.at(id).kind) << Variable_GetName(id);
        EXPECT_EQ(value.flags, b.at(id).flags) << Variable_GetName(id);
        EXPECT_EQ(value.v64, b.at(id).v64) << Variable_GetName(id);
    }
    EXPECT_EQ(RealOf(qn::Member(made, var_kit_side)), 5);
    EXPECT_STREQ(qn::ObjectOf(made)->m_className, qn::ObjectOf(written)->m_className);
    EXPECT_EQ(qn::ObjectOf(made)->m_prototype, qn::ObjectOf(written)->m_prototype);
    // Each holder counts its reference to the shared text and array.
    EXPECT_EQ(text.Get().pRefString->count, 3);
}

// A literal of a few fields whose names no prototype holds is filled straight away; a repeated
// name, an array, or a name a prototype holds as a plain member take the general write. Every
// case is the struct that member-by-member writes make.
TEST_F(KitObject, AFewFieldLiteralMatchesMemberByMemberWritesWhateverItHolds) {
    ZKObjectBase* prototype = qn::ObjectOf(qn::NewStruct())->m_prototype;
    ASSERT_NE(prototype, nullptr);
    qn::Value inner = qn::NewStruct();
    qn::Value list = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
    qn::Value text = qn::Value::String("side");
    const auto expectSame = [](const qn::Value& made, const qn::Value& written, const char* which) {
        const std::map<int32_t, RValue> a = MembersOf(made), b = MembersOf(written);
        ASSERT_EQ(a.size(), b.size()) << which;
        for (const auto& [id, value] : a) {
            ASSERT_TRUE(b.count(id)) << which << ": " << Variable_GetName(id);
            EXPECT_EQ(value.kind, b.at(id).kind) << which << ": " << Variable_GetName(id);
            EXPECT_EQ(value.flags, b.at(id).flags) << which << ": " << Variable_GetName(id);
            EXPECT_EQ(value.v64, b.at(id).v64) << which << ": " << Variable_GetName(id);
        }
    };
    {
        qn::Value made = qn::NewStruct({{var_kit_side, 4}, {var_kit_sides, -4}});
        qn::Value written = qn::NewStruct();
        qn::SetMember(written, var_kit_side, 4);
        qn::SetMember(written, var_kit_sides, -4);
        expectSame(made, written, "numbers");
    }
    {
        qn::Value made = qn::NewStruct({{var_kit_side, text}, {var_kit_corners, inner}, {var_kit_m0, 0}});
        qn::Value written = qn::NewStruct();
        qn::SetMember(written, var_kit_side, text);
        qn::SetMember(written, var_kit_corners, inner);
        qn::SetMember(written, var_kit_m0, 0);
        expectSame(made, written, "a text and a struct");
        EXPECT_EQ(text.Get().pRefString->count, 3);
    }
    {
        qn::Value made = qn::NewStruct({{var_kit_side, 1}, {var_kit_sides, 2}, {var_kit_side, 3}});
        qn::Value written = qn::NewStruct();
        qn::SetMember(written, var_kit_side, 1);
        qn::SetMember(written, var_kit_sides, 2);
        qn::SetMember(written, var_kit_side, 3);
        expectSame(made, written, "a repeated name");
        EXPECT_EQ(RealOf(qn::Member(made, var_kit_side)), 3);
    }
    {
        qn::Value made = qn::NewStruct({{var_kit_side, 1}, {var_kit_list, list}});
        qn::Value written = qn::NewStruct();
        qn::SetMember(written, var_kit_side, 1);
        qn::SetMember(written, var_kit_list, list);
        expectSame(made, written, "an array");
    }
    {
        *prototype->GetVarSlot(var_kit_calls.id) = RValue_MakeReal(9);
        qn::Value made = qn::NewStruct({{var_kit_side, 1}, {var_kit_calls, 2}});
        qn::Value written = qn::NewStruct();
        qn::SetMember(written, var_kit_side, 1);
        qn::SetMember(written, var_kit_calls, 2);
        expectSame(made, written, "a name the prototype holds");
        EXPECT_EQ(RealOf(qn::Member(made, var_kit_calls)), 2);
        EXPECT_EQ(prototype->FindOwnSlot(var_kit_calls.id)->val, 9);
        *prototype->FindOwnSlot(var_kit_calls.id) = RValue_MakeUnset();
    }
}

TEST_F(KitObject, AStructLiteralsFieldGoesThroughAnInheritedAccessor) {
    ZKObjectBase* prototype = qn::ObjectOf(qn::NewStruct())->m_prototype;
    ASSERT_NE(prototype, nullptr);
    prototype->SetObjectMember(var_kit_sides.id, Property_Create(nullptr, nullptr, RecordSides), 0);
    g_sidesSet = 0;
    qn::Value made = qn::NewStruct({{var_kit_side, 1}, {var_kit_sides, 6}});
    EXPECT_EQ(g_sidesSet, 6);
    EXPECT_EQ(qn::ObjectOf(made)->FindOwnSlot(var_kit_sides.id), nullptr);
    EXPECT_EQ(RealOf(qn::Member(made, var_kit_side)), 1);
    RValue_Free(prototype->FindOwnSlot(var_kit_sides.id));
    *prototype->FindOwnSlot(var_kit_sides.id) = RValue_MakeUnset();
}

// A literal made while the data file is read is born old: the young struct it holds has to be in
// the young generation's referenced set, or the next young collection frees it.
TEST_F(KitObject, AnOldStructLiteralKeepsTheYoungStructItHolds) {
    qn::Value young = qn::NewStruct();
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    qn::Value made = qn::NewStruct({{var_kit_corners, young}, {var_kit_side, 2}});
    GC_SetBirthGeneration(0);
    ASSERT_EQ(qn::ObjectOf(made)->m_generation, GC_OLDEST_GENERATION);
    EXPECT_TRUE(GC_IsInReferencedSet(0, qn::ObjectOf(young)));
}

// Element and member writes that store in place name their container to the barrier themselves:
// an old struct given a young struct must list it, and an old array must list itself in the young
// generation's set, or the next young collection frees the young struct.
TEST_F(KitObject, InPlaceWritesIntoOldContainersListTheYoungValue) {
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    qn::Value holder = qn::NewStruct();
    qn::SetGlobal(global_kit_total, qn::NewArray(nullptr, nullptr, 0, 0));
    GC_SetBirthGeneration(0);
    qn::SetMember(holder, var_kit_side, 1);
    const qn::Value list = qn::Global(global_kit_total);
    ASSERT_EQ(list.Get().pArray->m_generation, GC_OLDEST_GENERATION);

    qn::Value inArray = qn::NewStruct();
    qn::Value inMember = qn::NewStruct();
    qn::SetGlobal(global_kit_total, inArray, 1);
    qn::SetMember(holder, var_kit_side, inMember);
    EXPECT_EQ(qn::ObjectOf(qn::Element(list, 1)), qn::ObjectOf(inArray));
    EXPECT_EQ(qn::ObjectOf(qn::Member(holder, var_kit_side)), qn::ObjectOf(inMember));
    EXPECT_TRUE(GC_IsInReferencedSet(0, list.Get().pArray));
    EXPECT_TRUE(GC_IsInReferencedSet(0, qn::ObjectOf(inMember)));
}

// The in-place element write leaves to the general one what it cannot do alone: a shared array
// another scope owns is copied first, and an element holding a property object takes the value
// through its setter.
TEST_F(KitObject, AnElementWriteInPlaceKeepsCopyOnWriteAndPropertyElements) {
    ZKObjectBase* const maker = reinterpret_cast<ZKObjectBase*>(0x1000);
    qn::Value kept;
    {
        qn::Frame frame("qnl_Script_kitMaker", maker);
        kept = qn::NewArray(nullptr, nullptr, 1.0, 2.0);
        qn::SetGlobal(global_kit_total, kept);
    }
    qn::SetGlobal(global_kit_total, 7, 0);
    EXPECT_EQ(RealOf(qn::Element(qn::Global(global_kit_total), 0)), 7);
    EXPECT_EQ(RealOf(qn::Element(kept, 0)), 1);

    const qn::Value list = qn::Global(global_kit_total);
    RValue* element = list.Get().pArray->ElementAt(1);
    *element = RValue_MakeObject(Property_Create(nullptr, nullptr, RecordSides));
    g_sidesSet = 0;
    qn::SetGlobal(global_kit_total, 5, 1);
    EXPECT_EQ(g_sidesSet, 5);
    EXPECT_TRUE(Property_IsPropertyValue(list.Get().pArray->ElementAt(1)));
}

TEST_F(KitObject, WithRunsTheBodyOnItsTargetAndAlwaysPutsSelfBack) {
    qn::Value target = qn::NewStruct();
    qn::Value caller = qn::NewStruct();
    ZKObjectBase* self = qn::ObjectOf(caller);
    ZKObjectBase* other = nullptr;

    int runs = 0;
    for (qn::With with(self, other, target); with.Next();) {
        ++runs;
        EXPECT_EQ(self, qn::ObjectOf(target));
        EXPECT_EQ(other, qn::ObjectOf(caller));
        qn::SetMember(self, var_kit_side, qn::Value(3.0));
    }
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(self, qn::ObjectOf(caller));
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(RealOf(qn::Member(target, var_kit_side)), 3);

    // undefined names nothing.
    for (qn::With with(self, other, qn::Value()); with.Next();) ++runs;
    EXPECT_EQ(runs, 1);

    // A body that throws or breaks out still gives self and other back.
    try {
        qn::TryGuard guard;
        for (qn::With with(self, other, target); with.Next();) Error_Report("inside with");
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(self, qn::ObjectOf(caller));
    for (qn::With with(self, other, target); with.Next();) break;
    EXPECT_EQ(self, qn::ObjectOf(caller));
    EXPECT_EQ(other, nullptr);
}

TEST_F(KitObject, ADerivedConstructorKeepsItsNameAndInheritsStaticsOnce) {
    qn::Value square;
    qn::New(script_kitSquare, nullptr, nullptr, square, 2.0);
    ZKObjectBase* object = qn::ObjectOf(square);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->m_className, "qnl_Script_kitSquare");
    EXPECT_EQ(object->m_prototype, qn::StaticsOf(script_kitSquare));
    EXPECT_EQ(RealOf(qn::Member(square, var_kit_side)), 2);
    EXPECT_EQ(RealOf(qn::Member(square, var_kit_sides)), 4);
    // The parent's static, copied into the derived statics on the first construction.
    EXPECT_EQ(RealOf(qn::Member(square, var_kit_corners)), 4);

    // A static added to the parent later is not seen through the derived statics.
    qn::SetMember(qn::StaticsOf(script_kitShape), var_kit_calls, qn::Value(1.0));
    qn::Value again;
    qn::New(script_kitSquare, nullptr, nullptr, again, 3.0);
    EXPECT_FALSE(qn::HasMember(qn::ObjectOf(again), var_kit_calls));
    EXPECT_EQ(qn::ObjectOf(again)->m_prototype, qn::StaticsOf(script_kitSquare));
}

TEST_F(KitObject, AConstructorPutsThePrototypeBackWhenItThrows) {
    qn::Value s = qn::NewStruct();
    ZKObjectBase* object = qn::ObjectOf(s);
    ZKObjectBase* before = object->m_prototype;
    try {
        qn::TryGuard guard;
        qn::Constructor ctor(object, script_kitShape);
        EXPECT_EQ(object->m_prototype, qn::StaticsOf(script_kitShape));
        Error_Report("constructor failed");
    } catch (const ScriptException&) {
    }
    EXPECT_EQ(object->m_prototype, before);
}

TEST_F(KitObject, AFunctionsStaticsAreMadeOnItsFirstCallOnly) {
    qn::Value result;
    for (double expected : {1.0, 2.0, 3.0}) {
        qn::CallScript(script_kitCounter, nullptr, nullptr, result);
        EXPECT_EQ(RealOf(result), expected);
    }
}

// An index held in a value never means the whole variable: NaN and reals beyond the 32-bit range
// (which RValue_ToInt32 makes the whole-value marker) are indexes out of range.
TEST_F(KitObject, AnIndexFromAValueIsNeverTheWholeVariable) {
    const double badIndexes[] = {std::nan(""), 1e10, -3e9};
    for (double bad : badIndexes) {
        SCOPED_TRACE(bad);
        const qn::Value index(bad);
        qn::Value s = qn::NewStruct();
        qn::SetMember(s, var_kit_list, qn::Value(1.0), 2);
        qn::SetMember(s, var_kit_list, qn::Value(5.0), index);
        qn::Value list = qn::Member(s, var_kit_list);
        ASSERT_EQ(list.Kind(), VALUE_ARRAY);
        EXPECT_EQ(list.Get().pArray->Length(), 3);
        EXPECT_NE(ReportedBy([&] { qn::Member(s, var_kit_list, index); }).find("out of range"), std::string::npos);

        qn::SetGlobal(global_kit_total, qn::Value(4.0), 0);
        qn::SetGlobal(global_kit_total, qn::Value(7.0), index);
        EXPECT_EQ(qn::Global(global_kit_total).Kind(), VALUE_ARRAY);

        EXPECT_EQ(ReportedBy([&] { qn::SetElement(list, index, qn::Value(9.0), nullptr); }),
                  "index out of bounds request -2147483647 maximum size is 3");
        EXPECT_EQ(ReportedBy([&] { qn::Element(list, index); }),
                  "index out of bounds request -2147483647 maximum size is 3");
        EXPECT_EQ(list.Kind(), VALUE_ARRAY);
    }
}

TEST_F(KitObject, AFailedElementWriteLeavesTheVariableAsItWas) {
    qn::Value s = qn::NewStruct();
    qn::SetMember(s, var_kit_side, qn::Value(9.0));
    qn::SetMember(s, var_kit_side, qn::Value(1.0), -1);
    EXPECT_EQ(RealOf(qn::Member(s, var_kit_side)), 9);

    qn::Value local(3.0);
    EXPECT_EQ(ReportedBy([&] { qn::SetElement(local, -1, qn::Value(1.0), nullptr); }),
              "index out of bounds request -1 maximum size is 0");
    EXPECT_EQ(RealOf(local), 3);

    // An index no array can grow to is reported before any memory is asked for; the member stays.
    EXPECT_EQ(ReportedBy([&] { qn::SetMember(s, var_kit_side, qn::Value(1.0), INT32_MAX - 1); }),
              "array index 2147483646 is too large: an array holds at most 134217728 elements");
    EXPECT_EQ(RealOf(qn::Member(s, var_kit_side)), 9);
    qn::Value array = qn::NewArray(nullptr, nullptr, 1.0);
    EXPECT_EQ(ReportedBy([&] { qn::SetElement(array, ARRAY_MAX_LENGTH, qn::Value(1.0), nullptr); }),
              "array index 134217728 is too large: an array holds at most 134217728 elements");
    EXPECT_EQ(array.Get().pArray->Length(), 1);
}

}  // namespace kit_object_test
