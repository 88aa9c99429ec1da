// Method values and calls: compiled, native and numeric callees, binding, the result slot, the
// toString and dispose hooks, Arguments objects and the unhandled-exception handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// function add(a, b) { return a + b; } in the compiled-script style.
RValue* qnl_Script_add(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    if (argc < 2) return result;
    RValue_Assign(result, args[0]);
    RValue_AddAssign(result, args[1]);
    return result;
}

// Records the self and other it ran with.
ZKObjectBase* g_ranSelf = nullptr;
ZKObjectBase* g_ranOther = nullptr;
int32_t g_runs = 0;
RValue* qnl_Script_who(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t, RValue**) {
    g_ranSelf = self;
    g_ranOther = other;
    ++g_runs;
    *result = RValue_MakeReal(g_runs);
    return result;
}

// The kinds of its arguments as the digits of a number (kind k of argument i is k * 10^i); a null
// argument pointer would crash it, as it would any compiled function.
RValue* qnl_Script_kinds(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    double kinds = 0, place = 1;
    for (int32_t i = 0; i < argc; ++i, place *= 10) kinds += RValue_Kind(args[i]) * place;
    *result = RValue_MakeReal(kinds);
    return result;
}

void NativeWho(RValue* result, ZKObjectBase* self, ZKObjectBase* other, int32_t argc, RValue*) {
    g_ranSelf = self;
    g_ranOther = other;
    ++g_runs;
    *result = RValue_MakeReal(argc);
}

ZKObjectBase* g_topRoot = nullptr;
void NativeSeesItsRoot(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) { g_topRoot = GC_GetTopTempRoot(); }

class Methods : public ScriptObjectTest {
protected:
    void SetUp() override {
        ScriptObjectTest::SetUp();
        g_ranSelf = g_ranOther = nullptr;
        g_runs = 0;
    }

    static RValue* CallValue(const RValue& callee, RValue* result, std::vector<RValue*> args, ZKObjectBase* self = nullptr,
                             ZKObjectBase* other = nullptr) {
        return Method_Call(self, other, result, int32_t(args.size()), args.data(), &callee);
    }
};

TEST_F(Methods, CompiledFunctionCalledThroughAMethodValue) {
    AddScript("qnl_Script_add", qnl_Script_add);
    HeldValue add(MethodOf(qnl_Script_add));
    RValue a = RValue_MakeReal(2), b = RValue_MakeReal(5);
    HeldValue result;
    result.value = RValue_MakeReal(-1);
    EXPECT_EQ(CallValue(add.value, &result.value, {&a, &b}), &result.value);
    EXPECT_EQ(result.value.val, 7);
}

TEST_F(Methods, NumbersCallBuiltinsAndScriptsByFunctionId) {
    const int32_t who = AddScript("qnl_Script_who", qnl_Script_who);
    AddScript("qnl_Script_add", qnl_Script_add);
    Function_Add("h13_native_who", NativeWho, -1);
    ZKObjectBase* self = NewStruct();
    HeldValue result;
    CallValue(RValue_MakeReal(who), &result.value, {}, self);
    EXPECT_EQ(g_ranSelf, self) << "100000 + i calls script i";
    EXPECT_EQ(result.value.val, 1);

    RValue x = RValue_MakeReal(1);
    CallValue(RValue_MakeInt32(FUNCTION_ID_SCRIPT_BASE + 1), &result.value, {&x, &x});
    EXPECT_EQ(result.value.val, 2);

    CallValue(RValue_MakeInt64(Row("h13_native_who")), &result.value, {&x, &x, &x}, self);
    EXPECT_EQ(result.value.val, 3) << "a built-in row index calls the built-in";
    EXPECT_EQ(g_ranSelf, self);
    EXPECT_TRUE(CollectedReports().empty());
}

// A call by id once made a function object per call, left for the collector: a loop of calls by
// id grew the process by hundreds of megabytes. Such calls make no object, and still see self,
// other and an argument that is also the result as a call through the method value does.
TEST_F(Methods, CallsByFunctionIdMakeNoObjects) {
    const int32_t add = AddScript("qnl_Script_add", qnl_Script_add);
    const int32_t who = AddScript("qnl_Script_who", qnl_Script_who);
    Function_Add("h13_native_who", NativeWho, -1);
    ZKObjectBase* self = NewStruct();
    ZKObjectBase* other = NewStruct();
    const int32_t liveBefore = ObjectSlots_LiveCount();
    HeldValue s;
    s.value = RValue_MakeReal(0);
    for (int32_t i = 0; i < 1000; ++i) {
        RValue step = RValue_MakeReal(i);
        CallValue(RValue_MakeReal(add), &s.value, {&s.value, &step}, self, other);  // s = f(s, i)
    }
    EXPECT_EQ(s.value.val, 999 * 1000 / 2);
    HeldValue result;
    for (const RValue& id : {RValue_MakeReal(who), RValue_MakeInt32(Row("h13_native_who"))}) {
        g_ranSelf = g_ranOther = nullptr;
        for (int32_t i = 0; i < 1000; ++i) CallValue(id, &result.value, {}, self, other);
        EXPECT_EQ(g_ranSelf, self);
        EXPECT_EQ(g_ranOther, other);
    }
    EXPECT_EQ(ObjectSlots_LiveCount(), liveBefore) << "no function object was made";
    EXPECT_EQ(GC_TempRootDepth(), 0);
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(Methods, NumbersThatNameNoFunctionReportAndLeaveTheResult) {
    const int32_t count = Function_Count();
    for (const int32_t id : {count, 99999, FUNCTION_ID_SCRIPT_BASE + 3, -1}) {
        // A report outside a try block ends the game, which silences every later one: start afresh.
        Error_ResetForTest();
        CollectedReports().clear();
        HeldValue result;
        result.value = RValue_MakeReal(8);
        CallValue(RValue_MakeReal(id), &result.value, {});
        EXPECT_TRUE(Reported("attempting to call invalid function with script index " + std::to_string(id))) << id;
        EXPECT_EQ(result.value.val, 8) << id;
    }
    // The number is still the callee afterwards, so the call is refused as well.
    Error_ResetForTest();
    Error_SetSuppressed(true);
    HeldValue result;
    result.value = RValue_MakeReal(8);
    CallValue(RValue_MakeReal(99999), &result.value, {});
    Error_SetSuppressed(false);
    EXPECT_TRUE(Error_SuppressedErrorOccurred());
    EXPECT_EQ(result.value.val, 8);
}

TEST_F(Methods, ValuesThatAreNoFunctionReportAndLeaveTheResult) {
    HeldValue text;
    RValue_InitString(&text.value, "add");
    const RValue cases[] = {text.value, RValue_MakeUndefined(), ObjectValue(NewStruct()), ObjectValue(nullptr)};
    for (const RValue& callee : cases) {
        HeldValue result;
        result.value = RValue_MakeReal(8);
        EXPECT_EQ(ReportedBy([&] { CallValue(callee, &result.value, {}); }), "argument is not a method, unable to call");
        EXPECT_EQ(result.value.val, 8);
    }
}

TEST_F(Methods, BoundMethodsRunOnTheirBoundSelf) {
    ZKObjectBase* bound = NewStruct();
    ZKObjectBase* caller = NewStruct();
    ZKObjectBase* other = NewStruct();
    HeldValue method(MethodOf(qnl_Script_who, bound));
    HeldValue result;
    CallValue(method.value, &result.value, {}, caller, other);
    EXPECT_EQ(g_ranSelf, bound);
    EXPECT_EQ(g_ranOther, other);

    HeldValue unbound(MethodOf(qnl_Script_who));
    CallValue(unbound.value, &result.value, {}, caller, other);
    EXPECT_EQ(g_ranSelf, caller);

    CScriptRef* native = Function_CreateNative(NativeWho, 0, false);
    native->m_boundSelf = ObjectValue(bound);
    RValue nativeValue = ObjectValue(native);
    CallValue(nativeValue, &result.value, {}, caller, other);
    EXPECT_EQ(g_ranSelf, bound);
    Function_Call(caller, other, &result.value, native, 0, nullptr);
    EXPECT_EQ(g_ranSelf, bound);
}

TEST_F(Methods, TheResultMayAlsoBeAnArgument) {
    AddScript("qnl_Script_add", qnl_Script_add);
    HeldValue add(MethodOf(qnl_Script_add));
    HeldValue a;
    a.value = RValue_MakeReal(2);
    RValue b = RValue_MakeReal(3);
    CallValue(add.value, &a.value, {&a.value, &b});
    EXPECT_EQ(a.value.val, 5) << "x = add(x, y)";

    HeldValue left, right;
    RValue_InitString(&left.value, "car");
    RValue_InitString(&right.value, "park");
    CallValue(add.value, &left.value, {&left.value, &right.value});
    EXPECT_EQ(TextOf(left.value), "carpark");

    HeldValue old;
    RValue_InitString(&old.value, "released");
    RefString* record = old.value.pRefString;
    record->count++;  // a second holder watches the count
    RValue one = RValue_MakeReal(1);
    CallValue(add.value, &old.value, {&one, &one});
    EXPECT_EQ(old.value.val, 2);
    EXPECT_EQ(record->count, 1) << "the old result was released";
    RefString_Release(record);
}

// A compiled function reads every argument pointer it gets: a null one in the list reaches it as a
// pointer to undefined, through the method value and by function id alike, and with the result
// among the arguments too.
TEST_F(Methods, ANullArgumentPointerReachesACompiledFunctionAsUndefined) {
    const int32_t kinds = AddScript("qnl_Script_kinds", qnl_Script_kinds);
    HeldValue method(MethodOf(qnl_Script_kinds));
    const RValue byId = RValue_MakeReal(kinds);
    constexpr double UNDEFINED_SECOND = VALUE_REAL + VALUE_UNDEFINED * 10 + VALUE_REAL * 100;
    for (const RValue* callee : std::initializer_list<const RValue*>{&method.value, &byId}) {
        RValue x = RValue_MakeReal(1);
        HeldValue result;
        CallValue(*callee, &result.value, {&x, nullptr, &x});
        EXPECT_EQ(RValue_Kind(&result.value), uint32_t(VALUE_REAL));
        EXPECT_EQ(result.value.val, UNDEFINED_SECOND);
        CallValue(*callee, &result.value, {&result.value, nullptr, &x});
        EXPECT_EQ(result.value.val, UNDEFINED_SECOND) << "the result is also an argument";
    }
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(Methods, NativeCallsCopyTheArgumentsAndRootSelf) {
    ZKObjectBase* self = NewStruct();
    CScriptRef* native = Function_CreateNative(NativeSeesItsRoot, 0, false);
    HeldValue result;
    CallValue(ObjectValue(native), &result.value, {}, self);
    EXPECT_EQ(g_topRoot, self);
    EXPECT_EQ(GC_TempRootDepth(), 0);

    HeldValue text;
    RValue_InitString(&text.value, "kept");
    CScriptRef* counter = Function_CreateNative(NativeWho, 1, false);
    CallValue(ObjectValue(counter), &result.value, {&text.value});
    EXPECT_EQ(result.value.val, 1);
    EXPECT_EQ(text.value.pRefString->count, 1) << "the copy's count went back";
}

TEST_F(Methods, CallMethodOnlyCallsFunctionObjects) {
    ZKObjectBase* self = NewStruct();
    HeldValue result;
    result.value = RValue_MakeReal(4);
    const RValue notAFunction = RValue_MakeReal(FUNCTION_ID_SCRIPT_BASE);
    EXPECT_EQ(RValue_CallMethod(self, nullptr, &result.value, &notAFunction, 0, nullptr), 1);
    EXPECT_EQ(result.value.val, 4);
    EXPECT_EQ(g_runs, 0);

    HeldValue method(MethodOf(qnl_Script_who));
    EXPECT_EQ(RValue_CallMethod(self, NewStruct(), &result.value, &method.value, 0, nullptr), 0);
    EXPECT_EQ(g_ranSelf, self);
    EXPECT_EQ(g_ranOther, self) << "callbacks run with self as other";
}

TEST_F(Methods, MethodCreateTakesTheScriptsConstructorBitAndStatics) {
    const int32_t id = AddScript("qnl_Script_who", qnl_Script_who, true);
    HeldValue method(MethodOf(qnl_Script_who));
    CScriptRef* function = Method_FromValue(&method.value);
    ASSERT_NE(function, nullptr);
    EXPECT_NE(function->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0);
    EXPECT_EQ(function->m_staticStruct, Code_GetFunctionStatics(id));
    EXPECT_STREQ(function->m_staticStruct->m_className, "qnl_Script_who");
    EXPECT_EQ(function->m_prototype, Method_GetPrototype());
    EXPECT_EQ(RValue_Kind(&function->m_boundSelf), VALUE_UNSET);

    HeldValue loose(MethodOf(qnl_Script_add));
    CScriptRef* unknown = Method_FromValue(&loose.value);
    EXPECT_EQ(unknown->m_flags & OBJECT_FLAG_CONSTRUCTOR, 0);
    EXPECT_EQ(unknown->m_staticStruct, nullptr) << "no script is bound to it";
}

TEST_F(Methods, FunctionsShowTheirName) {
    AddScript("qnl_Script_add", qnl_Script_add);
    HeldValue add(MethodOf(qnl_Script_add));
    EXPECT_EQ(TextForm(add.value), "function qnl_Script_add");
    HeldValue loose(MethodOf(qnl_Script_who));
    EXPECT_EQ(TextForm(loose.value), "function");
    EXPECT_EQ(TextForm(ObjectValue(Function_CreateNative(NativeWho, 0, false))), "function");

    ZKObjectBase* prototype = Method_GetPrototype();
    EXPECT_STREQ(prototype->m_className, "[[Method]]");
    EXPECT_EQ(prototype->m_prototype, nullptr);
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(prototype));
}

TEST_F(Methods, NativeFunctionObjects) {
    CScriptRef* native = Function_CreateNative(NativeWho, 3, true);
    EXPECT_STREQ(native->m_className, "Function");
    EXPECT_EQ(native->m_nativeRoutine, NativeWho);
    EXPECT_EQ(native->m_constructHook, Object_ConstructPlain);
    EXPECT_NE(native->m_hasInstanceHook, nullptr);
    EXPECT_TRUE(native->CanAddMembers());
    EXPECT_EQ(RealMember(native, "length"), 3);
    EXPECT_EQ(Member(native, "length")->flags, 0u);
    EXPECT_EQ(Function_CreateNative(NativeWho, 0, false)->m_constructHook, nullptr);

    HeldValue fromRow;
    Function_Add("h13_native_who", NativeWho, 2);
    ASSERT_TRUE(Method_CreateFromId(&fromRow.value, Row("h13_native_who")));
    EXPECT_EQ(fromRow.value.flags, uint32_t(FLAG_ENUMERABLE));
    EXPECT_EQ(Method_FromValue(&fromRow.value)->m_nativeRoutine, NativeWho);
    EXPECT_EQ(RealMember(fromRow.value.pObj, "length"), 2);
    HeldValue none;
    EXPECT_FALSE(Method_CreateFromId(&none.value, 0x1000000));
    EXPECT_FALSE(Method_CreateFromId(&none.value, FUNCTION_ID_SCRIPT_BASE + 9));
    // Negative ids name nothing, even those whose low bits would read as row 0.
    for (int32_t id : {INT32_MIN, -2, INT32_MIN + 5}) {
        EXPECT_FALSE(Method_CreateFromId(&none.value, id)) << id;
        EXPECT_EQ(RValue_Kind(&none.value), VALUE_UNDEFINED) << id;
    }
}

// toString and dispose members reached through the object hooks.
RValue* qnl_Script_describe(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    RValue_SetString(result, "a car");
    return result;
}

TEST_F(Methods, ObjectHooksCallToStringAndDispose) {
    HeldValue car;
    RValue_CreateStruct(&car.value);
    Struct_InitPlainObject(&car.value);
    HeldValue describe(MethodOf(qnl_Script_describe));
    car.value.pObj->AddValue("toString", &describe.value, 6);
    EXPECT_EQ(TextForm(car.value), "a car");

    ZKObjectBase* doomed = NewStruct();
    HeldValue dispose(MethodOf(qnl_Script_who));
    doomed->AddValue("dispose", &dispose.value, 6);
    doomed->FreeNow(false);
    EXPECT_EQ(g_ranSelf, doomed) << "the dispose method ran on the object being freed";
    EXPECT_EQ(g_runs, 1);
}

TEST_F(Methods, ArgumentsObjectsPadToTheDeclaredLength) {
    CScriptRef* function = Function_CreateNative(NativeWho, 3, false);
    HeldValue text;
    RValue_InitString(&text.value, "first");
    HeldValue arguments;
    Arguments_Create(&arguments.value, function, 1, &text.value, false);
    ZKObjectBase* object = arguments.value.pObj;
    EXPECT_STREQ(object->m_className, "Arguments");
    EXPECT_EQ(RealMember(object, "length"), 1);
    const RValue* storeSlot = object->FindOwnSlot(1);
    ASSERT_NE(storeSlot, nullptr);
    ZKObjectBase* store = storeSlot->pObj;
    ASSERT_EQ(store->m_denseCount, 3);
    EXPECT_EQ(TextOf(store->m_denseMembers[0]), "first");
    EXPECT_EQ(store->m_denseMembers[0].flags, uint32_t(FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE));
    EXPECT_EQ(RValue_Kind(&store->m_denseMembers[1]), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(&store->m_denseMembers[2]), VALUE_UNDEFINED);
    ASSERT_NE(Member(object, "callee"), nullptr);
    EXPECT_EQ(Member(object, "callee")->pObj, function);

    HeldValue element;
    Arguments_GetOwnProperty(object, &element.value, "0");
    EXPECT_EQ(TextOf(element.value), "first");
    HeldValue far;
    Arguments_GetOwnProperty(object, &far.value, "99999999999999999999");
    EXPECT_EQ(RValue_Kind(&far.value), VALUE_UNSET) << "past the store: an ordinary (missing) member";

    HeldValue strict;
    Arguments_Create(&strict.value, function, 0, nullptr, true);
    EXPECT_EQ(Member(strict.value.pObj, "callee"), nullptr);
}

// ---- the unhandled-exception handler ----

RValue* qnl_Script_onCrash(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    std::string text = "<none>";
    if (argc > 0 && RValue_Kind(args[0]) == VALUE_STRING) text = TextOf(*args[0]);
    if (argc > 0 && RValue_Kind(args[0]) == VALUE_OBJECT) {
        const int32_t id = Variable_FindId(args[0]->pObj, "message");
        const RValue* message = id < 0 ? nullptr : args[0]->pObj->FindOwnSlot(id);
        if (message != nullptr) text = "struct " + TextOf(*message);
    }
    std::fprintf(stderr, "handler got %s\n", text.c_str());
    RValue_Free(result);
    *result = RValue_MakeReal(3);
    return result;
}

TEST_F(Methods, HandlerInstallsReplacesAndRemoves) {
    AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    HeldValue first(MethodOf(qnl_Script_onCrash));
    HeldValue previous;
    Call("exception_unhandled_handler", &previous.value, {first.value});
    EXPECT_EQ(RValue_Kind(&previous.value), VALUE_UNDEFINED);
    EXPECT_TRUE(Script_HasUnhandledExceptionHandler());
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(first.value.pObj));

    HeldValue second(MethodOf(qnl_Script_onCrash));
    Call("exception_unhandled_handler", &previous.value, {second.value});
    EXPECT_EQ(previous.value.pObj, first.value.pObj);
    EXPECT_FALSE(ObjectContainer_Get()->m_objects.Contains(first.value.pObj));
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(second.value.pObj));

    Call("exception_unhandled_handler", &previous.value, {RValue_MakeUndefined()});
    EXPECT_EQ(previous.value.pObj, second.value.pObj) << "removing answers the previous handler";
    EXPECT_FALSE(Script_HasUnhandledExceptionHandler());
    EXPECT_FALSE(ObjectContainer_Get()->m_objects.Contains(second.value.pObj));
    EXPECT_TRUE(CollectedReports().empty());
}

// An array cannot be kept where the collector would see it: the handler stays, and survives a
// collection (the array used to be kept unseen, and the next call answered it after it was freed).
TEST_F(Methods, HandlerRefusesAnArrayAndKeepsTheOneItHad) {
    const int32_t id = AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    HeldValue previous;
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeReal(id)});
    {
        HeldValue array;
        array.value.kind = VALUE_ARRAY;
        array.value.pArray = Array_Create();
        Array_Grow(array.value.pArray, 3);
        Call("exception_unhandled_handler", &previous.value, {array.value});
    }
    EXPECT_TRUE(Reported("unhandled type for JS_IsCallable 2"));
    EXPECT_EQ(RValue_Kind(&previous.value), VALUE_UNDEFINED);
    GC_FullCollect();
    GC_WaitForRelease();
    EXPECT_TRUE(Script_HasUnhandledExceptionHandler());
    ASSERT_NE(Method_FromValue(Method_GetExceptionHandler()), nullptr);
    EXPECT_EQ(Method_FromValue(Method_GetExceptionHandler())->m_compiledFunction, qnl_Script_onCrash);
    Error_ResetForTest();
    CollectedReports().clear();
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeUndefined()});
    EXPECT_EQ(Method_FromValue(&previous.value)->m_compiledFunction, qnl_Script_onCrash);
}

// The global member naming the object container is a script variable: writing it frees neither
// the container nor the handler it holds (found by fuzzing bytecode: the next handler call read
// the freed handler).
TEST_F(Methods, AScriptOverwritingTheContainersGlobalLeavesTheHandlerHeld) {
    const int32_t id = AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    HeldValue previous;
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeReal(id)});
    const RValue nothing = RValue_MakeUndefined();
    Variable_GlobalObject()->SetVariable(Variable_GetOrAddId(nullptr, "ObjectContainer"), ARRAY_INDEX_WHOLE, &nothing);
    GC_FullCollect();
    GC_WaitForRelease();
    ASSERT_NE(Method_FromValue(Method_GetExceptionHandler()), nullptr);
    EXPECT_EQ(Method_FromValue(Method_GetExceptionHandler())->m_compiledFunction, qnl_Script_onCrash);
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeUndefined()});
    EXPECT_EQ(Method_FromValue(&previous.value)->m_compiledFunction, qnl_Script_onCrash);
    EXPECT_TRUE(CollectedReports().empty());
}

// A script's statics are held by the object container for the rest of the run: made the handler
// and replaced, they must stay held (they used to be taken off the roots, and were freed under
// the script that still used them).
TEST_F(Methods, ReplacingAHandlerLeavesHeldAnObjectItDidNotPutOnTheRoots) {
    const int32_t id = AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    HeldValue statics, previous;
    RValue_CreateStruct(&statics.value);
    ObjectContainer_Add(statics.value.pObj);
    Call("exception_unhandled_handler", &previous.value, {statics.value});
    EXPECT_TRUE(Reported("argument needs to be callable"));
    Error_ResetForTest();
    CollectedReports().clear();
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeReal(id)});
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(statics.value.pObj));
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeUndefined()});
    EXPECT_FALSE(ObjectContainer_Get()->m_objects.Contains(previous.value.pObj)) << "the method it rooted goes";
    EXPECT_TRUE(ObjectContainer_Get()->m_objects.Contains(statics.value.pObj));
    GCRoots_Remove(statics.value.pObj);
}

TEST_F(Methods, HandlerRefusesWhatCannotBeCalledButKeepsIt) {
    HeldValue text, previous;
    RValue_InitString(&text.value, "not callable");
    Call("exception_unhandled_handler", &previous.value, {text.value});
    EXPECT_TRUE(Reported("argument needs to be callable"));
    EXPECT_EQ(TextOf(*Method_GetExceptionHandler()), "not callable");
    EXPECT_FALSE(Script_HasUnhandledExceptionHandler()) << "a string cannot be called at the end";

    Error_ResetForTest();  // the first report ended the game and would silence the next
    CollectedReports().clear();
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeReal(FUNCTION_ID_SCRIPT_BASE + 4)});
    EXPECT_TRUE(Reported("attempting to call invalid function with script index 100004"));
    EXPECT_EQ(TextOf(previous.value), "not callable");

    const int32_t id = AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    Call("exception_unhandled_handler", &previous.value, {RValue_MakeReal(id)});
    EXPECT_TRUE(Script_HasUnhandledExceptionHandler()) << "a script id becomes a method";
    EXPECT_EQ(Method_FromValue(Method_GetExceptionHandler())->m_compiledFunction, qnl_Script_onCrash);
}

int32_t g_exitCode = -1;

// A handler that returns nothing: it leaves its result as it found it.
RValue* qnl_Script_onCrashQuietly(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// A handler that reads its result before it sets it: the exit code is what it found there plus 40.
RValue* qnl_Script_onCrashCounting(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    const double found = RValue_Kind(result) == VALUE_REAL ? result->val : -100;
    *result = RValue_MakeReal(found + 40);
    return result;
}

// The handler's result is the real 1 before the call, for a compiled handler too: one that sets
// none ends the game with 1, and nothing is reported (it used to end with 0 after "I32 argument is
// undefined"); one that reads it first finds the 1 (it used to find undefined, and end with -60).
TEST_F(Methods, AHandlerFindsItsResultStartingAsOne) {
    struct Case {
        const char* name;
        CompiledScriptFunction function;
        int32_t exitCode;
    };
    const Case cases[] = {
        {"qnl_Script_onCrashQuietly", qnl_Script_onCrashQuietly, 1},
        {"qnl_Script_onCrashCounting", qnl_Script_onCrashCounting, 41},
    };
    Runtime_Hooks().setExitCode = [](int32_t code) { g_exitCode = code; };
    for (const Case& c : cases) {
        // Each case is a game of its own: the first exception of a game decides its end.
        Error_ResetForNewGame();
        AddScript(c.name, c.function);
        HeldValue handler(MethodOf(c.function)), previous;
        Call("exception_unhandled_handler", &previous.value, {handler.value});
        g_exitCode = -1;
        Script_HandleUnhandledException(ScriptException("engine stalled", "long", "qnl_Script_x", 4, {}));
        EXPECT_EQ(g_exitCode, c.exitCode) << c.name;
        EXPECT_TRUE(CollectedReports().empty()) << CollectedReports().front();
    }
    Runtime_ResetHooks();
}

TEST_F(Methods, HandlerGetsTheThrownValueAndGivesTheExitCode) {
    AddScript("qnl_Script_onCrash", qnl_Script_onCrash);
    HeldValue handler(MethodOf(qnl_Script_onCrash));
    Runtime_Hooks().setExitCode = [](int32_t code) { g_exitCode = code; };
    struct Case {
        ScriptException thrown;
        const char* heard;
    };
    HeldValue text;
    RValue_InitString(&text.value, "lost wheel");
    const Case cases[] = {
        {ScriptException(text.value, "lost wheel"), "handler got lost wheel\n"},
        {ScriptException("engine stalled", "long", "qnl_Script_x", 4, {}), "handler got struct engine stalled\n"},
    };
    for (const Case& c : cases) {
        // Each case is a game of its own: the first exception of a game decides its end.
        Error_ResetForNewGame();
        HeldValue previous;
        Call("exception_unhandled_handler", &previous.value, {handler.value});
        g_exitCode = -1;
        testing::internal::CaptureStderr();
        Script_HandleUnhandledException(c.thrown);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.heard);
        EXPECT_EQ(g_exitCode, 3) << c.heard;
    }
    Runtime_ResetHooks();
}

}  // namespace
