/*
 * Covers exceptions as script code sees them: the struct built from a reported error, the pending
 * slot used while a handler is sought, error objects, typeof, instanceof and the call stack
 * listing. Helpers turn results into plain text, so that a returned value, an undefined result and
 * a reported error can all be compared as strings. Stack frames come from scope objects on the C++
 * stack, and their order of declaration is the order of nesting. The fixture supplies the script
 * objects and the built-in tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/runtime/errors/StackTrace.h"
#include "runner/runtime/script_objects/Function_Exception.h"
#include "runner/runtime/values/Array.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/JS_TestSupport.h"

namespace {

using ExceptionTest = ScriptLayerFixture;

// Fails on purpose. Under a try scope the report becomes a C++ exception, so control does not come
// back here.
void ReportingBuiltin(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {
    Error_Report("car_speed :: argument %d is bad", 1);
}

// Names the object under construction, which is where F_InstanceOf later finds the name "Vec".
RValue* VecConstructor(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    ZKObjectBase::SetClassName(self, "qnl_Script_Vec");
    return result;
}

RValue* NoOpScript(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// Gives an empty list for null or for anything but an array, so a wrong kind shows up as a failed
// comparison and not as a crash.
std::vector<std::string> StringElements(const RValue* v) {
    std::vector<std::string> texts;
    if (v == nullptr || RValue_Kind(v) != VALUE_ARRAY || v->pArray == nullptr) return texts;
    for (int32_t i = 0; i < v->pArray->Length(); ++i) texts.push_back(TextOf(*v->pArray->ElementAt(i)));
    return texts;
}

// Looks at the object's own members only, not at its prototype's. An absent member gives
// "<missing>", which keeps it distinct from a member with empty text.
std::string TextMember(ZKObjectBase* object, const char* name) {
    const int32_t id = Variable_FindId(object, name);
    const RValue* v = id < 0 ? nullptr : object->FindOwnSlot(id);
    return v != nullptr ? TextOf(*v) : "<missing>";
}

// Calls the handler directly, without the built-in table, with the arguments as one contiguous
// array of values.
std::string CallText(BuiltinHandler handler, std::vector<RValue> args) {
    HeldValue result;
    handler(&result.value, nullptr, nullptr, int32_t(args.size()), args.data());
    return RValue_Kind(&result.value) == VALUE_UNDEFINED ? "<undefined>" : TextOf(result.value);
}

// ---- the exception struct ----

TEST_F(ExceptionTest, ATryGuardCatchesAReportAsAnExceptionStruct) {
    Function_Add("h14_reporting_builtin", ReportingBuiltin, 0);
    int32_t row = -1;
    ASSERT_TRUE(Function_FindId("h14_reporting_builtin", &row));
    // The frame declared last is the innermost one. It supplies the exception's script and line,
    // and it comes first in the stack trace.
    StackTraceScope outer("qnl_Script_Outer", 5);
    StackTraceScope inner("qnl_Script_Inner", 12);

    RValue caught = RValue_MakeUndefined();
    std::string longMessage;
    try {
        ErrorTryScope guard;
        RValue result = RValue_MakeUndefined();
        Builtin_CallByIndex(nullptr, nullptr, &result, 0, row, nullptr);
        ADD_FAILURE() << "the report did not throw";
    } catch (const ScriptException& e) {
        EXPECT_TRUE(e.IsErrorStruct());
        longMessage = e.LongMessage();
        // The struct is examined after the catch block, when the C++ exception no longer exists,
        // so its value is taken out here.
        caught = *RValue_PassThrough(const_cast<RValue*>(&e.Value()));
    }
    ASSERT_TRUE(ZKQNLException_Is(&caught));
    ZKObjectBase* exception = caught.pObj;
    EXPECT_STREQ(exception->m_className, "ZKQNLException");
    EXPECT_EQ(TextMember(exception, "message"), "car_speed :: argument 1 is bad");
    EXPECT_EQ(TextMember(exception, "longMessage"), longMessage);
    EXPECT_NE(longMessage.find("car_speed :: argument 1 is bad"), std::string::npos);
    EXPECT_EQ(TextMember(exception, "script"), "qnl_Script_Inner");
    const RValue* line = ScriptLayerFixture::Member(exception, "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(RValue_Kind(line), VALUE_REAL);
    EXPECT_EQ(line->val, 12);
    // The line numbers appear as the scopes gave them, 12 and 5, whereas debug_get_callstack adds
    // one to each.
    EXPECT_EQ(StringElements(ScriptLayerFixture::Member(exception, "stacktrace")),
              (std::vector<std::string>{"qnl_Script_Inner (line 12)", "qnl_Script_Outer (line 5)"}));

    ZKObjectBase* prototype = exception->m_prototype;
    ASSERT_NE(prototype, nullptr);
    EXPECT_STREQ(prototype->m_className, "[[ZKQNLException]]");
    // The method toString lives on the prototype, so it is looked up there and not on the
    // exception itself.
    const RValue* toString = ScriptLayerFixture::Member(prototype, "toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_TRUE(JS_IsCallable(toString));
    EXPECT_EQ(toString->flags, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    HeldValue text;
    ASSERT_EQ(JS_ToString(&text.value, &caught), JS_OK);
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    // The text goes on with the other members, which are not compared.
    EXPECT_EQ(TextOf(text.value).rfind("{ message : car_speed :: argument 1 is bad", 0), 0u) << TextOf(text.value);
}

TEST_F(ExceptionTest, ThrowingAnExceptionStructRaisesItNatively) {
    RValue value;
    ZKQNLException_Create(&value, "boom", "long boom\n", "qnl_Script_A", 4, {"qnl_Script_A (line 4)", "qnl_Script_B"});
    try {
        Exception_ThrowValue(&value);
        ADD_FAILURE() << "nothing was raised";
    } catch (const ScriptException& e) {
        // The same object travels through the C++ exception, not a copy, and the accessors below
        // read back what was stored in it.
        EXPECT_EQ(e.Value().pObj, value.pObj);
        EXPECT_TRUE(e.IsErrorStruct());
        EXPECT_EQ(e.Message(), "boom");
        EXPECT_EQ(e.LongMessage(), "long boom\n");
        EXPECT_EQ(e.Script(), "qnl_Script_A");
        EXPECT_EQ(e.Line(), 4);
        EXPECT_EQ(e.StackTrace(), (std::vector<std::string>{"qnl_Script_A (line 4)", "qnl_Script_B"}));
    }
    // An exception struct is thrown directly as a C++ exception and leaves nothing in the pending
    // slot.
    EXPECT_FALSE(Exception_IsPending());
}

// ---- the pending exception ----

TEST_F(ExceptionTest, AValueNoHandlerTakesIsReported) {
    HeldValue text(MakeString("abc"));
    // A plain string is no exception struct, so a handler is sought first. None is found, and the
    // value ends up in the text of a reported error.
    EXPECT_EQ(ReportedBy([&] { Exception_ThrowValue(&text.value); }), "Unable to find a handler for exception abc\n");
    EXPECT_FALSE(Exception_IsPending()) << "later calls must not look as if they threw";
    EXPECT_EQ(RValue_Kind(Exception_PendingValue()), VALUE_REAL) << "nothing thrown stays held where no collection looks";
}

TEST_F(ExceptionTest, AReferenceErrorIsNamedByItsNameAndMessage) {
    EXPECT_EQ(ReportedBy([] { JS_ThrowReferenceError("missing thing"); }),
              "Unable to find a handler for exception ReferenceError: missing thing\n\n");
}

bool g_handlerFound = false;
// Plays the part of the interpreter's search for a handler, with the answer set by the test.
bool FakeInterpreterSearch() { return g_handlerFound; }

TEST_F(ExceptionTest, AnInterpreterHandlerKeepsTheExceptionPendingUntilCaught) {
    g_handlerFound = true;
    Exception_SetHandlerSearch(FakeInterpreterSearch);
    HeldValue text(MakeString("abc"));
    // Because the search answers true, the throw returns normally and reports nothing. The value
    // waits in the pending slot for the interpreter to pick it up.
    EXPECT_EQ(ReportedBy([&] { Exception_ThrowValue(&text.value); }), "");
    EXPECT_TRUE(Exception_IsPending());

    HeldValue result(RValue_MakeReal(7));
    // The 7 is replaced by the pending value. With nothing pending, as at the end of this test,
    // the result is left alone.
    Exception_FinishFinally(&result.value);
    EXPECT_EQ(TextOf(result.value), "abc") << "a finally block passes the pending exception on";
    Exception_FinishCatch();
    EXPECT_FALSE(Exception_IsPending());
    // A caught value was kept in the pending slot, which no collection looks at: a collected array
    // was freed under it, and the next throw released it again (found by fuzzing bytecode).
    EXPECT_EQ(RValue_Kind(Exception_PendingValue()), VALUE_REAL);
    EXPECT_EQ(TextOf(text.value), "abc") << "the thrower's value is its own";

    HeldValue untouched(RValue_MakeReal(7));
    Exception_FinishFinally(&untouched.value);
    EXPECT_EQ(untouched.value.val, 7) << "nothing pending: the result stays";
}

TEST_F(ExceptionTest, ErrorObjectsCarryTheirNameMessageAndHiddenPrototype) {
    ZKObjectBase* errorPrototype = NewPlainObject();
    HeldValue message(MakeString("it broke"));
    RValue error;
    Error_Create("TypeError", errorPrototype, &error, 1, &message.value);
    ZKObjectBase* object = error.pObj;
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->m_className, "Error");
    EXPECT_EQ(object->m_prototype, errorPrototype);
    EXPECT_EQ(TextMember(object, "message"), "it broke");
    EXPECT_EQ(TextMember(object, "name"), "TypeError");
    EXPECT_EQ(TextMember(object, "callstack"), "");
    // No flags at all: the name is neither writable nor configurable.
    EXPECT_EQ(Member(object, "name")->flags, 0u);
    // Slot 0 holds the hidden prototype object. Its constructor member points back at the error,
    // so the two refer to each other.
    const RValue* hidden = object->FindOwnSlot(0);
    ASSERT_NE(hidden, nullptr);
    ASSERT_EQ(RValue_Kind(hidden), VALUE_OBJECT);
    EXPECT_EQ(hidden->flags, FLAG_CONFIGURABLE | FLAG_WRITABLE);
    const RValue* constructor = Member(hidden->pObj, "constructor");
    ASSERT_NE(constructor, nullptr);
    EXPECT_EQ(constructor->pObj, object);

    RValue noArguments;
    // With no arguments the message is empty text rather than a missing member, and a null
    // prototype is accepted.
    Error_Create("Error", nullptr, &noArguments, 0, nullptr);
    EXPECT_EQ(TextMember(noArguments.pObj, "message"), "");
}

// ---- typeof and instanceof ----

TEST_F(ExceptionTest, TypeOfNamesTheKind) {
    HeldValue text(MakeString("s"));
    HeldValue function(NativeFunction(nullptr));
    RValue array;
    RValue_CreateRealArray(&array, 0, nullptr);
    // Keeps the array alive while the case table below refers to it.
    HeldValue arrayHolder(array);
    RValue vector = RValue_MakeUndefined();
    // Only the kind is changed, which is enough because the answer depends on the kind and not on
    // the contents.
    vector.kind = VALUE_VEC4;
    struct Case {
        RValue v;
        const char* text;
    };
    const Case cases[] = {
        {RValue_MakeReal(1), "number"},      {RValue_MakeInt64(1), "number"},   {RValue_MakeInt32(1), "number"},
        {text.value, "string"},              {RValue_MakeUndefined(), "undefined"},
        {RValue_MakeUnset(), "undefined"},   {function.value, "function"},      {ObjectValue(NewStruct()), "object"},
        {ObjectValue(nullptr), "object"},    {RValue_MakeNull(), "object"},     {RValue_MakeBool(false), "boolean"},
        {array, "[[unknown]]"},              {vector, "[[unknown]]"},           {RValue_MakePtr(nullptr), "[[unknown]]"},
    };
    // An object value with a null pointer still counts as "object", and kinds without a name of
    // their own, arrays among them, give "[[unknown]]".
    for (const Case& c : cases) EXPECT_EQ(CallText(F_JS_TypeOf, {c.v}), c.text) << "kind " << RValue_Kind(&c.v);
}

// Answers "true", "false", "<undefined>" or the report of "@@instanceof@@"(constructor, value).
std::string InstanceOf(const RValue& constructor, const RValue& value) {
    std::string answer;
    // An error leaves the answer empty and fills the report. The report is returned when there is
    // one, so one string covers both outcomes.
    std::string report = ReportedBy([&] {
        // The constructor comes first and the value second, the reverse of how the operator is
        // written.
        RValue args[2] = {constructor, value};
        HeldValue result;
        F_JS_InstanceOf(&result.value, nullptr, nullptr, 2, args);
        if (RValue_Kind(&result.value) == VALUE_BOOL)
            answer = result.value.val != 0 ? "true" : "false";
        else
            answer = "<undefined>";
    });
    return report.empty() ? answer : report;
}

TEST_F(ExceptionTest, InstanceOfOperatorWalksFromTheValuesPrototype) {
    ZKObjectBase* shared = NewPlainObject();
    ZKObjectBase* middle = NewPlainObject();
    // Builds the chain instance, middle, shared, so a match with shared takes two steps and a
    // search that stops after one would miss it.
    middle->m_prototype = shared;
    ZKObjectBase* instance = NewPlainObject();
    instance->m_prototype = middle;
    ZKObjectBase* unrelated = NewPlainObject();

    HeldValue constructor(NativeFunction(nullptr));
    EXPECT_EQ(InstanceOf(constructor.value, ObjectValue(instance)), "Left-hand side of instanceof is not an object")
        << "a function without a hidden prototype member";
    // Slot 0 is where the operator finds the function's prototype. Until it is filled, the test
    // above gets an error instead of an answer.
    RValue* hidden = constructor.value.pObj->GetVarSlot(0);
    *hidden = ObjectValue(shared);

    EXPECT_EQ(InstanceOf(constructor.value, ObjectValue(instance)), "true");
    // The object is the constructor's prototype itself, but its own prototype chain does not
    // contain it, so the answer is false.
    EXPECT_EQ(InstanceOf(constructor.value, ObjectValue(shared)), "false") << "the walk starts at the prototype";
    EXPECT_EQ(InstanceOf(constructor.value, ObjectValue(unrelated)), "false");
    // A value that is not an object is simply no instance and raises no error.
    EXPECT_EQ(InstanceOf(constructor.value, RValue_MakeReal(1)), "false");
}

TEST_F(ExceptionTest, InstanceOfOperatorChecksItsOperandsInOrder) {
    HeldValue compiled;
    Method_Create(&compiled.value, NoOpScript, nullptr);
    const RValue value = ObjectValue(NewPlainObject());
    const std::string lhs = "Unable to find a handler for exception ReferenceError: lhs of instanceof does not exist\n\n";
    const std::string rhs = "Unable to find a handler for exception ReferenceError: rhs of instanceof does not exist\n\n";
    // Both operands are unset here, so the text shows which one is examined first.
    EXPECT_EQ(InstanceOf(RValue_MakeUnset(), RValue_MakeUnset()), lhs) << "the value is looked at first";
    EXPECT_EQ(InstanceOf(RValue_MakeUnset(), value), rhs);
    EXPECT_EQ(InstanceOf(RValue_MakeReal(3), value), "Trying to look for instances of something which isn't an object");
    // A null object as constructor answers false, while a number in the same place is an error.
    EXPECT_EQ(InstanceOf(ObjectValue(nullptr), value), "false");
    // The two refusals differ: a plain object gives (2), while a method made from a compiled
    // script gives (1).
    EXPECT_EQ(InstanceOf(value, value), "Trying to find instances of something which isn't a function (2)");
    EXPECT_EQ(InstanceOf(compiled.value, value), "Trying to find instances of something which isn't a function (1)");
}

TEST_F(ExceptionTest, InstanceOfGivesTheConstructorName) {
    const int32_t script = Script_Add("qnl_Script_Vec", true);
    Script_SetFunction(script, VecConstructor);
    HeldValue constructor;
    Method_Create(&constructor.value, VecConstructor, nullptr);
    HeldValue vec;
    RValue args[1] = {constructor.value};
    // The constructor is passed as the first argument. It runs on the new object and sets its
    // class name.
    Struct_NewQNLObject(&vec.value, nullptr, nullptr, 1, args);
    ASSERT_EQ(RValue_Kind(&vec.value), VALUE_OBJECT);
    // The prefix "qnl_Script_" is dropped from the class name, which leaves "Vec".
    EXPECT_EQ(CallText(F_InstanceOf, {vec.value}), "Vec");

    ZKObjectBase* literal = NewPlainObject();
    // A class name of this form marks a struct literal. The answer is the plain word "struct" and
    // not the generated name.
    literal->m_className = "qnl_Script____struct___12_gml_Object_car_Create_0";
    EXPECT_EQ(CallText(F_InstanceOf, {ObjectValue(literal)}), "struct");
    EXPECT_EQ(CallText(F_InstanceOf, {ObjectValue(NewPlainObject())}), "Object");
    ZKObjectBase* nameless = NewStruct();
    // NewStruct leaves the class name unset, which gives "<unknown>", unlike NewPlainObject above,
    // whose objects are called "Object".
    EXPECT_EQ(CallText(F_InstanceOf, {ObjectValue(nameless)}), "<unknown>");
    EXPECT_EQ(CallText(F_InstanceOf, {ObjectValue(Variable_GlobalObject())}), "global");
    EXPECT_EQ(CallText(F_InstanceOf, {constructor.value}), "function");
    EXPECT_EQ(CallText(F_InstanceOf, {RValue_MakeReal(1)}), "<undefined>");
    EXPECT_EQ(ReportedBy([] { CallText(F_InstanceOf, {RValue_MakeReal(1), RValue_MakeReal(2)}); }),
              "too many arguments to instanceof");
}

// ---- debug_get_callstack ----

// Calls debug_get_callstack through the built-in table, as script code does.
std::vector<std::string> Callstack(std::vector<RValue> args) {
    int32_t row = -1;
    // A missing registration gives a recognisable text, so the comparison fails with a clear
    // message.
    if (!Function_FindId("debug_get_callstack", &row)) return {"<not registered>"};
    // The table call expects an array of pointers to values, not the values themselves. The vector
    // args must stay unchanged while these pointers are in use.
    std::vector<RValue*> pointers;
    for (RValue& v : args) pointers.push_back(&v);
    HeldValue result;
    Builtin_CallByIndex(nullptr, nullptr, &result.value, int32_t(args.size()), row, pointers.data());
    std::vector<std::string> texts;
    if (RValue_Kind(&result.value) != VALUE_ARRAY) return texts;
    for (int32_t i = 0; i < result.value.pArray->Length(); ++i) {
        const RValue* element = result.value.pArray->ElementAt(i);
        // Numbers are marked with "real " so that the closing 0 cannot be mistaken for a text
        // element "0".
        texts.push_back(RValue_Kind(element) == VALUE_REAL ? "real " + std::to_string(int(element->val)) : TextOf(*element));
    }
    return texts;
}

TEST_F(ExceptionTest, DebugGetCallstackListsTheInnermostFramesFirst) {
    // The lookup in Callstack only succeeds once the built-ins are registered.
    Exception_RegisterBuiltins();
    StackTraceScope outer("qnl_Script_Outer", 4);
    // A line of -1 marks a frame without a line, which is listed by name alone.
    StackTraceScope builtin("instance_create_depth", -1);
    StackTraceScope inner("qnl_Script_Inner", 9);
    // Lines are shown one higher than stored: 9 becomes 10 and 4 becomes 5. The list closes with
    // the number 0.
    EXPECT_EQ(Callstack({}), (std::vector<std::string>{"qnl_Script_Inner:10", "instance_create_depth", "qnl_Script_Outer:5", "real 0"}));
    // The argument limits the number of frames and the closing 0 is added on top of it. Zero and
    // negative limits leave only that 0.
    EXPECT_EQ(Callstack({RValue_MakeReal(1)}), (std::vector<std::string>{"qnl_Script_Inner:10", "real 0"}));
    EXPECT_EQ(Callstack({RValue_MakeReal(0)}), (std::vector<std::string>{"real 0"}));
    EXPECT_EQ(Callstack({RValue_MakeReal(-3)}), (std::vector<std::string>{"real 0"}));
}

}  // namespace
