// typeof, instanceof, the is_ family, method and its parts, and weak references.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instances_Floor.h"
#include "runner/library/values/Function_Types.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/values/Array.h"
#include "tests/library/Library_TestSupport.h"

namespace {

// Both bodies only hand back the result slot they were given. The tests need their addresses, for
// registering as scripts and for binding into methods, and nothing of what they do.
RValue* Noop(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) { return result; }
RValue* Other(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) { return result; }

// Adds short forms to the library fixture, so that a test can name a built-in and compare the
// answer as text or as a kind.
class TypesTest : public LibraryTest {
protected:
    // The method test installs the instances' hooks, and they are process-wide state that would
    // carry over into the next test. They are reset after the base has torn down, so that step
    // still runs with the hooks the test used.
    void TearDown() override {
        LibraryTest::TearDown();
        Runtime_ResetHooks();
    }
    // An array value (its own count) of the given elements.
    static RValue ArrayOf(const std::vector<RValue>& elements) {
        RValue v = RValue_MakeUndefined();
        v.pArray = Array_Create();
        v.kind = VALUE_ARRAY;
        // The slots must exist before ElementAt can be filled. An empty list grows the array to 0
        // and leaves a valid array without elements, which the any-alive test relies on.
        Array_Grow(v.pArray, int32_t(elements.size()));
        for (size_t i = 0; i < elements.size(); ++i) RValue_InitCopy(v.pArray->ElementAt(int32_t(i)), &elements[i]);
        return v;
    }
    // Gives an undefined answer a text of its own, so an expectation can tell "no answer" from an
    // answer that is an empty string.
    static std::string Text(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Call(name, &result.value, std::move(values));
        return RValue_Kind(&result.value) == VALUE_UNDEFINED ? "<undefined>" : TextOf(result.value);
    }
    // For calls where only the kind of the answer matters, mostly those expected to give undefined
    // instead of a report.
    static uint32_t KindOf(const char* name, std::vector<RValue> values) {
        HeldValue result;
        Call(name, &result.value, std::move(values));
        return RValue_Kind(&result.value);
    }
};

// The flagged real separates two kinds of check: is_real compares the whole kind word and says 0,
// while is_numeric looks past the mark and says 1. For objects the kind word is not enough: a
// struct, an instance and a null pointer are all object values, yet only the struct passes
// is_struct.
TEST_F(TypesTest, KindTestsCompareTheWholeKindWord) {
    RValue flagged = R(1);
    flagged.kind |= 0x01000000;  // a container's mark in the upper byte
    ZKObjectBase* plain = NewStruct();
    auto* instance = new CInstance(0, 0, 100001, 0, false);
    RValue method = MethodOf(Noop);
    // A method counts as a struct too, but a plain struct is not a method, so both directions are
    // listed.
    struct KindCase {
        const char* builtin;
        RValue value;
        double expected;
    } cases[] = {
        {"is_real", R(1), 1},
        {"is_real", RValue_MakeInt64(1), 0},
        {"is_real", flagged, 0},
        {"is_numeric", flagged, 1},
        {"is_numeric", RValue_MakeBool(true), 1},
        {"is_numeric", S("1"), 0},
        {"is_bool", R(1), 0},
        {"is_bool", RValue_MakeBool(false), 1},
        {"is_int32", RValue_MakeInt32(3), 1},
        {"is_int64", RValue_MakeInt64(3), 1},
        {"is_undefined", RValue_MakeUndefined(), 1},
        {"is_ptr", RValue_MakePtr(nullptr), 1},
        {"is_string", S("x"), 1},
        {"is_struct", ObjectValue(plain), 1},
        {"is_struct", ObjectValue(instance), 0},
        {"is_struct", method, 1},
        {"is_struct", RValue_MakeObject(nullptr), 0},
        {"is_method", method, 1},
        {"is_method", ObjectValue(plain), 0},
        {"is_method", R(0), 0},
    };
    for (KindCase& c : cases) EXPECT_EQ(Real(c.builtin, {c.value}), c.expected) << c.builtin;
    // A value of the wrong kind, even a null object, is answered with 0 and never with a report.
    EXPECT_TRUE(CollectedReports().empty());
}

// Each step changes one thing from a matrix that passes, so a failure points at a single rule: the
// kinds of the elements, their number, or the value's own kind.
TEST_F(TypesTest, IsMatrixWantsSixteenNumbers) {
    std::vector<RValue> numbers(16, R(1));
    numbers[3] = RValue_MakeInt64(2);
    HeldValue matrix(ArrayOf(numbers));
    EXPECT_EQ(Real("is_matrix", {matrix.value}), 1);
    // A bool spoils the matrix although is_numeric accepts one. The int64 at index 3 is still
    // there and passed above, so the bool alone makes the difference.
    numbers[5] = RValue_MakeBool(true);
    HeldValue withBool(ArrayOf(numbers));
    EXPECT_EQ(Real("is_matrix", {withBool.value}), 0);
    HeldValue fifteen(ArrayOf(std::vector<RValue>(15, R(0))));
    EXPECT_EQ(Real("is_matrix", {fifteen.value}), 0);
    RValue vec44 = RValue_MakeUndefined();
    // Only the kind is set and no elements are supplied: a value of this kind is a matrix by its
    // kind alone.
    vec44.kind = VALUE_VEC44;
    EXPECT_EQ(Real("is_matrix", {vec44}), 1);
}

TEST_F(TypesTest, TypeofAndInstanceofNameTheirValues) {
    EXPECT_EQ(Text("typeof", {R(1)}), "number");
    EXPECT_EQ(Text("typeof", {RValue_MakeInt64(1)}), "int64");
    EXPECT_EQ(Text("typeof", {ObjectValue(NewStruct())}), "struct");
    HeldValue method(MethodOf(Noop));
    EXPECT_EQ(Text("typeof", {method.value}), "method");
    // An argument that is present but unset and an argument that is absent give the same report.
    EXPECT_EQ(ReportOf("typeof", {RValue_MakeUnset()}), "typeof : argument is unset");
    EXPECT_EQ(ReportOf("typeof", {}), "typeof : argument is unset");

    ZKObjectBase* vec = NewStruct();
    // The name is what follows the "qnl_Script_" prefix, here "Vec".
    vec->m_className = "qnl_Script_Vec";
    EXPECT_EQ(Text("instanceof", {ObjectValue(vec)}), "Vec");
    ZKObjectBase* literal = NewStruct();
    // Without the prefix this name begins with "___struct___", the mark of a struct literal. Such
    // a struct answers "struct" and not its long generated name.
    literal->m_className = "qnl_Script____struct___3_gml_Object_car_Create_0";
    EXPECT_EQ(Text("instanceof", {ObjectValue(literal)}), "struct");
    EXPECT_EQ(Text("instanceof", {R(3)}), "<undefined>");
    EXPECT_EQ(ReportOf("instanceof", {R(1), R(2)}), "too many arguments to instanceof");
}

// Goes through what method accepts as its function: a script id, an existing method and a
// built-in's row. Each result is taken apart again with method_get_index and method_get_self.
TEST_F(TypesTest, MethodBindsScriptsAndTakesThemApart) {
    const int32_t noopId = AddScript("qnl_Script_Noop", Noop);
    // A second script in the table, so that finding the right index means matching the function
    // and not just taking the latest script added.
    AddScript("qnl_Script_Other", Other);

    HeldValue unbound;
    // An undefined first argument asks for no binding, so method_get_self has nothing to give and
    // answers undefined.
    Call("method", &unbound.value, {RValue_MakeUndefined(), R(noopId)});
    ASSERT_NE(Method_FromValue(&unbound.value), nullptr);
    EXPECT_FALSE(Method_FromValue(&unbound.value)->IsBound());
    EXPECT_EQ(Real("method_get_index", {unbound.value}), noopId);
    EXPECT_EQ(KindOf("method_get_self", {unbound.value}), VALUE_UNDEFINED);
    EXPECT_EQ(Real("is_struct", {unbound.value}), 1);

    // The library reads an instance's id through the runtime's hooks, which start-up has the
    // instances fill.
    Instances_InstallHooks();
    auto* instance = new CInstance(0, 0, 100007, 0, false);
    HeldValue onInstance;
    Call("method", &onInstance.value, {ObjectValue(instance), R(noopId)});
    // A bound instance comes back as its id, a number, whereas the bound struct below comes back
    // as the object itself.
    EXPECT_EQ(Real("method_get_self", {onInstance.value}), 100007);

    ZKObjectBase* owner = NewStruct();
    HeldValue onStruct;
    // Passing a method as the function binds its script to a new owner: the self is now the
    // struct, while the index is still the one of the unbound method.
    Call("method", &onStruct.value, {ObjectValue(owner), unbound.value});
    HeldValue self;
    Call("method_get_self", &self.value, {onStruct.value});
    EXPECT_EQ(self.value.pObj, owner);
    EXPECT_EQ(Real("method_get_index", {onStruct.value}), noopId);

    // A built-in row gives a native function object; its index is found again by its handler.
    const int32_t sqrtRow = Row("sqrt");
    HeldValue native;
    Call("method", &native.value, {RValue_MakeUndefined(), R(sqrtRow)});
    EXPECT_EQ(native.value.flags, uint32_t(FLAG_ENUMERABLE));
    EXPECT_EQ(Real("method_get_index", {native.value}), sqrtRow);
    // The direct call on the object must agree with the built-in, since both have only the handler
    // to search by.
    EXPECT_EQ(Method_GetIndex(native.value.pObj), sqrtRow);

    // A negative id, a script id beyond the two registered here, and a struct that is no method
    // all give undefined without a report.
    EXPECT_EQ(KindOf("method", {RValue_MakeUndefined(), R(-1)}), VALUE_UNDEFINED);
    EXPECT_EQ(KindOf("method", {RValue_MakeUndefined(), R(FUNCTION_ID_SCRIPT_BASE + 99)}), VALUE_UNDEFINED);
    EXPECT_EQ(KindOf("method", {RValue_MakeUndefined(), ObjectValue(NewStruct())}), VALUE_UNDEFINED);
    EXPECT_EQ(KindOf("method_get_index", {R(3)}), VALUE_UNDEFINED);
    EXPECT_TRUE(CollectedReports().empty());
}

// An id that matches no instance is reported, except -16, which yields a method that is simply not
// bound.
TEST_F(TypesTest, MethodReportsAnUnknownInstanceExceptMinusSixteen) {
    const int32_t noopId = AddScript("qnl_Script_Noop", Noop);
    EXPECT_EQ(ReportOf("method", {R(12345678), R(noopId)}), "Unable to find instance for id 12345678");
    HeldValue unbound;
    Call("method", &unbound.value, {R(-16), R(noopId)});
    ASSERT_NE(Method_FromValue(&unbound.value), nullptr);
    EXPECT_FALSE(Method_FromValue(&unbound.value)->IsBound());
}

// The weak reference is made while its target lives and is then asked twice, before and after the
// target is freed. It must outlast the target and answer 0, not undefined.
TEST_F(TypesTest, WeakReferencesFollowTheirTargets) {
    ZKObjectBase* target = NewStruct();
    HeldValue weak;
    Call("weak_ref_create", &weak.value, {ObjectValue(target)});
    EXPECT_EQ(Text("instanceof", {weak.value}), "weakref");
    HeldValue alive;
    Call("weak_ref_alive", &alive.value, {weak.value});
    EXPECT_EQ(RValue_Kind(&alive.value), VALUE_BOOL);
    EXPECT_EQ(alive.value.val, 1);

    target->FreeNow(false);  // what the collector does to an unreachable target
    Call("weak_ref_alive", &alive.value, {weak.value});
    EXPECT_EQ(alive.value.val, 0);
    // Undefined means the argument is no weak reference at all, which differs from 0 for a dead
    // target.
    EXPECT_EQ(KindOf("weak_ref_alive", {R(1)}), VALUE_UNDEFINED);

    EXPECT_EQ(ReportOf("weak_ref_create", {R(1)}), "invalid argument passed to weak_ref_create");
    EXPECT_EQ(ReportOf("weak_ref_create", {}), "incorrect number of arguments to weak_ref_create");
    EXPECT_EQ(ReportOf("weak_ref_alive", {}), "incorrect number of arguments to weak_ref_alive");
}

TEST_F(TypesTest, AnyAliveWalksTheRangeItWasGiven) {
    ZKObjectBase* live = NewStruct();
    ZKObjectBase* gone = NewStruct();
    HeldValue liveRef, goneRef;
    // Both references have to be made while both structs are alive. Freeing one afterwards leaves
    // a genuine reference to a dead target.
    Call("weak_ref_create", &liveRef.value, {ObjectValue(live)});
    Call("weak_ref_create", &goneRef.value, {ObjectValue(gone)});
    gone->FreeNow(false);

    // The only live reference sits last, at index 2, so the answer shows whether the walk reached
    // the end: indices 0 and 1 give 0, and any range with index 2 gives 1.
    HeldValue refs(ArrayOf({goneRef.value, goneRef.value, liveRef.value}));
    HeldValue mixed(ArrayOf({goneRef.value, R(1), liveRef.value}));
    HeldValue empty(ArrayOf({}));
    // With offset -1 and count 3 the range is -1 to 1, of which only the dead indices 0 and 1
    // exist, so the answer is 0. Moving the offset to 0 while keeping the count would reach index
    // 2 and wrongly give 1. In the mixed array the number at index 1 comes before the live
    // reference and ends the walk with undefined.
    struct RangeCase {
        const char* label;
        std::vector<RValue> arguments;
        uint32_t kind;
        double value;
    } cases[] = {
        {"whole array", {refs.value}, VALUE_BOOL, 1},
        {"first two", {refs.value, R(0), R(2)}, VALUE_BOOL, 0},
        {"from the last", {refs.value, R(2)}, VALUE_BOOL, 1},
        {"negative offset shortens", {refs.value, R(-1), R(3)}, VALUE_BOOL, 0},
        {"offset past the end", {refs.value, R(5)}, VALUE_UNDEFINED, 0},
        {"no count", {refs.value, R(0), R(0)}, VALUE_UNDEFINED, 0},
        {"empty array", {empty.value}, VALUE_UNDEFINED, 0},
        {"a number among them", {mixed.value}, VALUE_UNDEFINED, 0},
    };
    for (RangeCase& c : cases) {
        HeldValue result;
        Call("weak_ref_any_alive", &result.value, c.arguments);
        EXPECT_EQ(RValue_Kind(&result.value), c.kind) << c.label;
        // The 0 in the undefined rows is only a filler, so the value is compared for bool answers
        // alone.
        if (c.kind == VALUE_BOOL) {
            EXPECT_EQ(result.value.val, c.value) << c.label;
        }
    }
    EXPECT_EQ(ReportOf("weak_ref_any_alive", {R(1)}), "first argument to weak_ref_any_alive is not an array");
    EXPECT_EQ(ReportOf("weak_ref_any_alive", {}), "incorrect number of arguments to weak_ref_any_alive");
    // Carries the array kind but was never given an array, which has a report of its own, apart
    // from the one for a value of another kind.
    RValue broken = RValue_MakeUndefined();
    broken.kind = VALUE_ARRAY;
    EXPECT_EQ(ReportOf("weak_ref_any_alive", {broken}), "array passed to weak_ref_any_alive is invalid");
}

TEST_F(TypesTest, ZkAsmDoesNothing) { EXPECT_EQ(KindOf("zkAsm", {S("mov eax, 1")}), VALUE_UNDEFINED); }

}  // namespace
