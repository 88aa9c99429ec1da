/*
 * Calls the array built-ins by name, as a script would, and compares the resulting arrays in their
 * printed form together with the error reports collected on the way. Change serves calls that
 * modify an array the test keeps, while Run and Real take arguments made for that one call.
 * NewGame clears the collected reports between cases, so each check sees only its own. Further
 * tests look below the results, at reference counts, comparison steps and the current array owner.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runner/library/values/Array_Builtins.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/Array_Access.h"
#include "tests/library/StringArray_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

class ArrayBuiltins : public StringArrayTest {
protected:
    // Runs a built-in that changes its first argument, an array the test keeps.
    void Change(const char* name, const RValue& array, std::vector<RValue> rest, HeldValue* result = nullptr) {
        // Takes the result when the caller doesn't want it, so that whatever the built-in returns
        // still has an owner.
        HeldValue scratch;
        std::vector<RValue> values{array};
        for (const RValue& v : rest) values.push_back(v);
        Call(name, result != nullptr ? &result->value : &scratch.value, values);
        // The values in rest belong to this call and are released here, while array stays with the
        // test. An error thrown out of Call skips this loop, so a throwing test should pass only
        // plain values in rest.
        for (RValue& v : rest) RValue_Free(&v);
    }
    // Each array holds the one before twice: 2^levels leaves over levels + 1 values.
    static RValue SharedArrays(int32_t levels, double leaf) {
        RValue shared = RValue_MakeReal(leaf);
        for (int32_t i = 0; i < levels; ++i) {
            // Both elements refer to the same array. The new parent takes two references and the
            // local one is then dropped. With levels = 2, a leaf becomes [leaf, leaf] and then [A,
            // A]: four leaves reached through only three values.
            RValue next = NewArray({Share(shared), Share(shared)});
            RValue_Free(&shared);
            shared = next;
        }
        return shared;
    }
};

TEST_F(ArrayBuiltins, RowsInGroupOrderWithTheirCounts) {
    // The table is emptied first so that row numbers and the total count cover just the array
    // group.
    Function_FreeTable();
    Array_RegisterBuiltins();
    const char* names[] = {"array_create", "array_length", "array_length_1d", "array_length_2d", "array_height_2d",
                           "array_get", "array_set", "array_set_pre", "array_set_post", "array_get_2D",
                           "array_set_2D", "array_set_2D_pre", "array_set_2D_post", "array_equals", "array_copy",
                           "array_resize", "array_push", "array_pop", "array_insert", "array_delete", "array_sort",
                           "@@array_set_owner@@"};
    // One entry per name above, in the same order. -1 marks the built-ins that take a varying
    // number of arguments: array_create, array_push and array_insert.
    const int32_t counts[] = {-1, 1, 1, 2, 1, 2, 3, 3, 3, 2, 3, 3, 3, 2, 5, 2, -1, 1, -1, 3, 2, 1};
    // Has to be an ASSERT, since a longer table would make the loop read past the end of names and
    // counts.
    ASSERT_EQ(Function_Count(), int32_t(std::size(names)));
    BuiltinHandler lengthHandler = nullptr, length1dHandler = nullptr;
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        // No row uses -2, so an output that Function_GetRow left unset would show up as a
        // mismatch.
        int32_t count = -2;
        BuiltinHandler handler = nullptr;
        Function_GetRow(row, &name, &handler, &count);
        EXPECT_STREQ(name, names[row]);
        EXPECT_EQ(count, counts[row]) << name;
        if (row == 1) lengthHandler = handler;
        if (row == 2) length1dHandler = handler;
    }
    // Both names lead to one handler, so the array_length checks hold for array_length_1d as well.
    EXPECT_EQ(lengthHandler, length1dHandler);
}

TEST_F(ArrayBuiltins, CreateAndQuery) {
    HeldValue a;
    Run("array_create", {N(3)}, &a);
    EXPECT_EQ(Form(a.value), "[ 0,0,0 ]");
    Run("array_create", {N(2), S("x")}, &a);
    EXPECT_EQ(Form(a.value), "[ \"x\",\"x\" ]");
    // The fill value is shared: both elements point to one string rather than to a copy each.
    EXPECT_EQ(a.value.pArray->elements[0].pRefString, a.value.pArray->elements[1].pRefString);
    // Zero, negative and NaN lengths all give an empty array without a report, as does a call with
    // no arguments.
    for (double n : {0.0, -1.0, double(NAN)}) {
        Run("array_create", {N(n), N(5)}, &a);
        EXPECT_EQ(a.value.pArray->length, 0) << n;
    }
    Run("array_create", {}, &a);
    EXPECT_EQ(a.value.pArray->length, 0);

    HeldValue length;
    Run("array_length", {N(5)}, &length);
    // A value that is not an array has an undefined length, and no report is made, as the last
    // line of the test confirms.
    EXPECT_EQ(RValue_Kind(&length.value), uint32_t(VALUE_UNDEFINED));
    // A grid whose second row is a plain number. array_length_2d gives 2 for row 0, and 0 for the
    // number, for a row past either end and for a first argument that is no array.
    HeldValue grid(NewArray({NewArray({N(1), N(2)}), N(7)}));
    EXPECT_EQ(Real("array_length", {Share(grid.value)}), 2);
    EXPECT_EQ(Real("array_height_2d", {Share(grid.value)}), 2);
    EXPECT_EQ(Real("array_length_2d", {Share(grid.value), N(0)}), 2);
    EXPECT_EQ(Real("array_length_2d", {Share(grid.value), N(1)}), 0);
    EXPECT_EQ(Real("array_length_2d", {Share(grid.value), N(99)}), 0);
    EXPECT_EQ(Real("array_length_2d", {Share(grid.value), N(-1)}), 0);
    EXPECT_EQ(Real("array_length_2d", {N(3), N(0)}), 0);
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(ArrayBuiltins, GetAndSetWithTheirForms) {
    HeldValue a(NewArray({N(1), N(2), N(3)}));
    EXPECT_EQ(Real("array_get", {Share(a.value), N(1)}), 2);
    // The int32 reader gives a NaN index as 0.
    EXPECT_EQ(Real("array_get", {Share(a.value), N(NAN)}), 1);
    EXPECT_TRUE(CollectedReports().empty());

    HeldValue r;
    // Reading past the end is an error, whereas the write past the end further down makes the
    // array longer.
    Change("array_get", a.value, {N(10)}, &r);
    EXPECT_TRUE(OnlyReport("array_get :: Index [10] out of range [3]"));
    // Drops the expected report so that the check for no reports below covers only the writes.
    NewGame();

    // Index 5 on three elements grows the array to six and fills the gap at 3 and 4 with zeros.
    Change("array_set", a.value, {N(5), N(9)});
    EXPECT_EQ(Form(a.value), "[ 1,2,3,0,0,9 ]");
    Change("array_set_pre", a.value, {N(0), S("p")}, &r);
    // The pre form returns the value just written, and the post form the one it replaced: element
    // 1 was 2 before 8 went in.
    EXPECT_EQ(StringText(r.value), "p");
    Change("array_set_post", a.value, {N(1), N(8)}, &r);
    EXPECT_EQ(r.value.val, 2);
    EXPECT_EQ(Form(a.value), "[ \"p\",8,3,0,0,9 ]");
    EXPECT_TRUE(CollectedReports().empty());

    // A write through a reference the write-mode get handed out.
    Change("array_get", a.value, {N(2), RValue_MakeBool(true)}, &r);
    // The true argument makes array_get return a reference to the element instead of its value.
    ASSERT_EQ(RValue_Kind(&r.value), uint32_t(VALUE_PTR));
    // Moves the reference out of r, because r is the result slot of the next call and would
    // otherwise be overwritten while still in use as an argument.
    HeldValue ref(r.Take());
    Call("array_set", &r.value, {ref.value, N(1), N(4)});
    // Element 2 held the number 3. Writing index 1 through the reference turned it into an array,
    // with a zero at index 0.
    EXPECT_EQ(Form(a.value), "[ \"p\",8,[ 0,4 ],0,0,9 ]");
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(ArrayBuiltins, TwoDimensionalForms) {
    HeldValue a(NewArray({NewArray({N(1), N(2)}), N(5)}));
    EXPECT_EQ(Real("array_get_2D", {Share(a.value), N(0), N(1)}), 2);
    // Row 0 grows from [1,2] to [1,2,0,7]. The pre and post calls then change its first two
    // elements, returning the new 6 and the old 2.
    Change("array_set_2D", a.value, {N(0), N(3), N(7)});
    HeldValue r;
    Change("array_set_2D_pre", a.value, {N(0), N(0), N(6)}, &r);
    EXPECT_EQ(r.value.val, 6);
    Change("array_set_2D_post", a.value, {N(0), N(1), N(4)}, &r);
    EXPECT_EQ(r.value.val, 2);
    // Writing into row 2 makes it an array.
    Change("array_set_2D", a.value, {N(2), N(1), N(1)});
    EXPECT_EQ(Form(a.value), "[ [ 6,4,0,7 ],5,[ 0,1 ] ]");
    EXPECT_TRUE(CollectedReports().empty());

    // The array now has row 0 with four elements and a plain 5 as row 1, which the first two
    // messages rely on. Messages spell the name with both 2D and 2d, so copy them exactly. Each
    // rest is a function because Change frees the values it gets, so every case needs fresh ones.
    struct Case {
        const char* name;
        std::vector<RValue> (*rest)();
        const char* message;
    } cases[] = {
        {"array_get_2D", [] { return std::vector{N(1), N(0)}; }, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", [] { return std::vector{N(0), N(9)}; }, "array_get_2d :: variable Index [9] out of range [4]"},
        {"array_get_2D", [] { return std::vector{N(0)}; }, "array_get_2D :: takes 3 arguments"},
        {"array_set_2D", [] { return std::vector{N(0), N(-1), N(0)}; }, "array_set_2d :: variable Index [-1] out of range [4]"},
        {"array_set_2D_pre", [] { return std::vector{N(-1), N(0), N(0)}; }, "array_set_2D_pre :: first referenced entry is not an array"},
        {"array_set_2D_post", [] { return std::vector{N(0), N(0)}; }, "array_set_2d_post :: takes 4 arguments"},
    };
    for (const Case& c : cases) {
        NewGame();
        Change(c.name, a.value, c.rest());
        EXPECT_TRUE(Reported(c.message)) << c.message;
    }
    NewGame();
    // Goes through Call because the first argument is a number, not the array kept by the test.
    Call("array_set_2D", &r.value, {N(1), N(0), N(0), N(0)});
    EXPECT_TRUE(OnlyReport("array_set_2d :: argument 0 is not an array"));
}

TEST_F(ArrayBuiltins, BadArgumentsReportTheirMessages) {
    HeldValue a(NewArray({N(1), N(2)}));
    // Each args function builds its values anew and takes its own share of a. The number ending
    // the array_get message follows the argument's type, not its value: the real 1 gives 0 and a
    // pointer gives 3. array_set_post refuses index 7 on two elements, where array_set would grow
    // the array. array_delete refuses index 3, which lies beyond the length of 2.
    struct Case {
        const char* name;
        std::vector<RValue> (*args)(const RValue& a);
        const char* message;
    } cases[] = {
        {"array_get", [](const RValue&) { return std::vector{N(1), N(0)}; }, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_get", [](const RValue&) { return std::vector{RValue_MakePtr(reinterpret_cast<void*>(0x1234)), N(0)}; },
         "array_get :: argument 0 is not an array 3(00000003)"},
        {"array_set", [](const RValue& a) { return std::vector{Share(a), N(0)}; }, "array_set :: takes 3 arguments"},
        {"array_set", [](const RValue&) { return std::vector{S("x"), N(0), N(0)}; }, "array_set :: argument 0 is not an array"},
        {"array_set", [](const RValue& a) { return std::vector{Share(a), N(-5), N(0)}; },
         "array_set :: variable Index [-5] out of range [2]"},
        {"array_set_pre", [](const RValue& a) { return std::vector{Share(a), N(-1), N(0)}; },
         "array_set_pre :: variable Index [-1] out of range [2]"},
        {"array_set_post", [](const RValue& a) { return std::vector{Share(a), N(7), N(0)}; },
         "array_set_post :: variable Index [7] out of range [2]"},
        {"array_equals", [](const RValue& a) { return std::vector{Share(a)}; }, "array_equals :: takes 2 arguments"},
        {"array_equals", [](const RValue& a) { return std::vector{Share(a), N(1)}; }, "array_equals :: argument 1 is not an array"},
        {"array_equals", [](const RValue& a) { return std::vector{N(1), Share(a)}; }, "array_equals :: argument 0 is not an array"},
        {"array_copy", [](const RValue& a) { return std::vector{Share(a), N(0)}; }, "array_copy :: takes 5 arguments"},
        {"array_copy", [](const RValue& a) { return std::vector{Share(a), N(0), N(1), N(0), N(1)}; }, "array_copy :: argument 2 is not an array"},
        {"array_copy", [](const RValue& a) { return std::vector{N(1), N(0), Share(a), N(0), N(1)}; }, "array_copy :: argument 0 is not an array"},
        {"array_resize", [](const RValue&) { return std::vector{N(1), N(0)}; }, "array_resize :: argument 0 is not an array"},
        {"array_resize", [](const RValue& a) { return std::vector{Share(a), N(-1)}; }, "array_resize :: size cannot be negative"},
        {"array_push", [](const RValue&) { return std::vector{N(1), N(0)}; }, "array_push :: argument 0 is not an array"},
        {"array_pop", [](const RValue&) { return std::vector{S("a")}; }, "array_pop :: argument 0 is not an array"},
        {"array_insert", [](const RValue& a) { return std::vector{Share(a), N(-1), N(0)}; }, "array_insert :: base index cannot be negative"},
        {"array_insert", [](const RValue&) { return std::vector{N(1), N(0), N(0)}; }, "array_insert :: argument 0 is not an array"},
        {"array_delete", [](const RValue& a) { return std::vector{Share(a), N(-1), N(1)}; }, "array_delete :: base index cannot be negative"},
        {"array_delete", [](const RValue& a) { return std::vector{Share(a), N(0), N(-1)}; }, "array_delete :: count delete cannot be negative"},
        {"array_delete", [](const RValue&) { return std::vector{N(1), N(0), N(1)}; }, "array_delete :: argument 0 is not an array"},
        {"array_delete", [](const RValue& a) { return std::vector{Share(a), N(3), N(1)}; }, "array_delete :: index is not within the array bounds"},
        {"array_sort", [](const RValue&) { return std::vector{N(1), RValue_MakeBool(true)}; }, "array_sort :: argument 0 is not an array"},
    };
    for (const Case& c : cases) {
        // Without this, reports from earlier rows would pile up and OnlyReport would fail from the
        // second row on.
        NewGame();
        HeldValue result;
        Run(c.name, c.args(a.value), &result);
        EXPECT_TRUE(OnlyReport(c.message)) << c.name << ": " << c.message
                                          << (CollectedReports().empty() ? "" : " got " + CollectedReports()[0]);
    }
    // All rows share one array, so this also shows that no refused call changed it.
    EXPECT_EQ(Form(a.value), "[ 1,2 ]");
}

TEST_F(ArrayBuiltins, LengthChanges) {
    HeldValue a(NewArray({N(1), N(2), N(3), N(4)}));
    HeldValue r;
    // An index equal to the length is accepted and deletes nothing. The next call asks for 99
    // elements from index 1 and removes just the three that are there.
    Change("array_delete", a.value, {N(4), N(1)});
    Change("array_delete", a.value, {N(1), N(99)});
    EXPECT_EQ(Form(a.value), "[ 1 ]");
    // With no values given, array_insert does nothing. The next call inserts "v" at the end, and
    // index 5 on the two elements then pads 2 to 4 with zeros before placing "w".
    Change("array_insert", a.value, {N(1)});
    Change("array_insert", a.value, {N(1), S("v")});
    Change("array_insert", a.value, {N(5), S("w")});
    EXPECT_EQ(Form(a.value), "[ 1,\"v\",0,0,0,\"w\" ]");
    // Several values go in as a block in the order given, so 7 comes before 8.
    Change("array_insert", a.value, {N(0), N(7), N(8)});
    EXPECT_EQ(Form(a.value), "[ 7,8,1,\"v\",0,0,0,\"w\" ]");
    Change("array_push", a.value, {N(5), N(6)});
    // array_push appended 5 and then 6, so the pop returns 6 and the 5 stays until the resize cuts
    // the array to three elements.
    Change("array_pop", a.value, {}, &r);
    EXPECT_EQ(r.value.val, 6);
    Change("array_resize", a.value, {N(3)});
    EXPECT_EQ(Form(a.value), "[ 7,8,1 ]");
    Change("array_resize", a.value, {N(5)});
    EXPECT_EQ(Form(a.value), "[ 7,8,1,0,0 ]");
    Change("array_resize", a.value, {N(0)});
    Change("array_pop", a.value, {}, &r);
    // Popping an empty array gives undefined, leaves the length at 0 and makes no report.
    EXPECT_EQ(RValue_Kind(&r.value), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(a.value.pArray->length, 0);
    EXPECT_TRUE(CollectedReports().empty());
}

// A length past the longest array is refused with a report and changes nothing: never wrapped
// into a small length, never an empty answer, never less storage than the length cleared.
TEST_F(ArrayBuiltins, LengthsPastTheLongestArrayAreRefused) {
    // The limit is 134217728, or 2^27, and the tests start one above it. 4294967299 is 2^32 + 3,
    // which would become 3 if cut to 32 bits before the check. 1e30 is shown as the largest int64,
    // so the length is clamped to that range before it is printed.
    struct Case {
        const char* name;
        double length;
        const char* shown;
    } cases[] = {
        {"array_create", 2147483647, "2147483647"},
        {"array_create", 4294967296.0 + 3, "4294967299"},
        {"array_create", 1e30, "9223372036854775807"},
        {"array_create", double(ARRAY_MAX_LENGTH) + 1, "134217729"},
        {"array_resize", double(ARRAY_MAX_LENGTH) + 1, "134217729"},
        {"array_resize", 2147483647, "2147483647"},
        {"array_resize", 4294967296.0 + 3, "4294967299"},
    };
    for (const Case& c : cases) {
        NewGame();
        // A fresh array for each case, so the closing check tells whether a refused array_resize
        // left it alone. The array_create cases don't touch it.
        HeldValue a(NewArray({N(1), N(2)}));
        HeldValue result;
        if (std::string(c.name) == "array_create")
            Run("array_create", {N(c.length)}, &result);
        else
            Change("array_resize", a.value, {N(c.length)});
        const std::string message =
            std::string("array length ") + c.shown + " is too large: an array holds at most 134217728 elements";
        EXPECT_TRUE(OnlyReport(message)) << c.name << " " << c.shown
                                         << (CollectedReports().empty() ? "" : " got " + CollectedReports()[0]);
        EXPECT_EQ(Form(a.value), "[ 1,2 ]") << c.name << " " << c.shown;
    }
}

TEST_F(ArrayBuiltins, CopyHandlesOverlapBothWays) {
    // The arguments are destination, destination index, source, source index and count, and here
    // both arrays are the same one. For {1, 0, 3} a plain forward copy would spread the first
    // element and give [1,1,1,1]. For {0, -2, 3} the offsets 0 and 1 read from -2 and -1 and are
    // skipped, while offset 2 copies element 0 to index 2. A negative count copies nothing.
    struct Case {
        double to, from, count;
        const char* expected;
    } cases[] = {
        {1, 0, 3, "[ 1,1,2,3 ]"},     // towards higher indexes
        {0, 1, 3, "[ 2,3,4,4 ]"},     // towards lower: every element read before it is written
        {2, 0, 9, "[ 1,2,1,2,3,4 ]"}, // missing source elements copy nothing; dest grows
        {0, -2, 3, "[ 1,2,1,4 ]"},     // only offsets with a source element copy
        {0, 2, -5, "[ 1,2,3,4 ]"},
    };
    for (const Case& c : cases) {
        HeldValue a(NewArray({N(1), N(2), N(3), N(4)}));
        Change("array_copy", a.value, {N(c.to), Share(a.value), N(c.from), N(c.count)});
        EXPECT_EQ(Form(a.value), c.expected) << c.to << " " << c.from << " " << c.count;
    }
    HeldValue dest(NewArray({}));
    HeldValue src(NewArray({S("a"), S("b")}));
    // Copying to index 1 of an empty array pads index 0 with a zero.
    Change("array_copy", dest.value, {N(1), Share(src.value), N(0), N(2)});
    EXPECT_EQ(Form(dest.value), "[ 0,\"a\",\"b\" ]");
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(ArrayBuiltins, EqualsComparesDeeply) {
    auto equals = [&](RValue a, RValue b) {
        HeldValue r;
        Run("array_equals", {a, b}, &r);
        // Compares the raw kind, so the answer has to be a real bool and not a number that happens
        // to be 0 or 1.
        EXPECT_EQ(r.value.kind, uint32_t(VALUE_BOOL));
        return r.value.val != 0;
    };
    EXPECT_TRUE(equals(NewArray({N(1), NewArray({N(2)})}), NewArray({N(1), NewArray({N(2)})})));
    EXPECT_FALSE(equals(NewArray({N(1)}), NewArray({N(1), N(2)})));
    // Reals are compared with a tolerance: a difference of 0.000001 still counts as equal. A
    // string and a number in the same place do not.
    EXPECT_TRUE(equals(NewArray({N(0.1)}), NewArray({N(0.100001)})));
    EXPECT_FALSE(equals(NewArray({N(1), NewArray({N(2)})}), NewArray({N(1), NewArray({N(3)})})));
    EXPECT_FALSE(equals(NewArray({S("a")}), NewArray({N(0)})));
    // Arrays that hold themselves end.
    HeldValue a(NewArray({N(1), N(0)}));
    HeldValue b(NewArray({N(1), N(0)}));
    // Each array becomes its own second element. The comparison must recognise a pair it has
    // already started on, or it would descend without end.
    RValue_ArraySetElement(&a.value, &a.value, nullptr, 1);
    RValue_ArraySetElement(&b.value, &b.value, nullptr, 1);
    EXPECT_TRUE(equals(Share(a.value), Share(b.value)));
    EXPECT_TRUE(CollectedReports().empty());
}

// Each pair of shared parts is compared once: forty-one levels hold 2^41 leaves, yet the walk
// takes two steps per level.
TEST_F(ArrayBuiltins, EqualsComparesSharedPartsOnce) {
    HeldValue smallA(SharedArrays(20, 1)), smallB(SharedArrays(20, 1));
    int64_t steps = 0;
    // An ASSERT, as is the step check, so that the test stops here if shared parts are walked
    // repeatedly. Twenty levels should take 40 steps; the 41-level arrays below would otherwise
    // need about 2^41 and the test would seem to hang.
    ASSERT_EQ(array_builtins::Array_CompareElements(smallA.value.pArray, smallB.value.pArray, &steps), 0);
    ASSERT_EQ(steps, 2 * 20);

    HeldValue a(SharedArrays(41, 1)), b(SharedArrays(41, 1)), c(SharedArrays(41, 2));
    auto equals = [&](const RValue& x, const RValue& y) {
        HeldValue r;
        // Run gets its own shares, because a, b and c are compared more than once.
        Run("array_equals", {Share(x), Share(y)}, &r);
        return r.value.val != 0;
    };
    EXPECT_TRUE(equals(a.value, b.value));
    EXPECT_TRUE(equals(a.value, a.value));
    EXPECT_FALSE(equals(a.value, c.value));
    // One leaf apart, as deep as it goes: found after the shared parts above it compared equal.
    HeldValue d(SharedArrays(40, 1));
    // The first elements of e and f are the same array, so the difference lies wholly in the
    // second ones, where leaves of 2 meet leaves of 1 forty levels down.
    HeldValue e(NewArray({Share(d.value), SharedArrays(40, 2)}));
    HeldValue f(NewArray({Share(d.value), Share(d.value)}));
    EXPECT_FALSE(equals(e.value, f.value));
    EXPECT_TRUE(CollectedReports().empty());
}

RValue* SecondMinusFirst(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("SecondMinusFirst", self);
    qn::Args arg(argc, args);
    // A positive result puts the second argument first, so this sorts downwards: for 1 and 3 it
    // gives 2, and 3 goes ahead.
    return qn::Return(result, qn::Sub(arg[1], arg[0]));
}

int g_calls = 0;
// Answers contradictory orders: a sort that trusted its comparison would step outside its range.
RValue* Inconsistent(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    // The answer depends on the call count and not on the arguments. 7919 leaves 2 when divided by
    // 3, so successive calls give 1, 0, -1 and then repeat.
    ++g_calls;
    *result = RValue_MakeReal((g_calls * 7919) % 3 - 1);
    return result;
}

TEST_F(ArrayBuiltins, SortOrders) {
    HeldValue a(NewArray({N(3), N(1), N(2)}));
    Change("array_sort", a.value, {RValue_MakeBool(true)});
    EXPECT_EQ(Form(a.value), "[ 1,2,3 ]");
    Change("array_sort", a.value, {RValue_MakeBool(false)});
    EXPECT_EQ(Form(a.value), "[ 3,2,1 ]");
    Change("array_sort", a.value, {S("true")});  // a string order is read as a bool
    EXPECT_EQ(Form(a.value), "[ 1,2,3 ]");
    Change("array_sort", a.value, {MethodOf(SecondMinusFirst)});
    EXPECT_EQ(Form(a.value), "[ 3,2,1 ]");

    HeldValue mixed(NewArray({S("b"), N(NAN), S("a"), N(2), N(-1)}));
    Change("array_sort", mixed.value, {RValue_MakeBool(true)});
    // Only the length is checked, as the test sets no expected order for strings mixed with
    // numbers and NaN.
    EXPECT_EQ(mixed.value.pArray->length, 5);
    HeldValue reals(NewArray({N(2), N(NAN), N(-1), N(0)}));
    Change("array_sort", reals.value, {RValue_MakeBool(true)});
    // NaN goes after all the numbers in ascending order, and comparing it makes no report.
    EXPECT_EQ(Form(reals.value), "[ -1,0,2,NaN ]");
    EXPECT_TRUE(CollectedReports().empty());

    // Sorting counts as a change, so an immutable array is refused with the message used for
    // resizing and keeps the descending order left by the previous sort.
    a.value.pArray->flags |= ARRAY_FLAG_IMMUTABLE;
    Change("array_sort", a.value, {RValue_MakeBool(true)});
    EXPECT_TRUE(OnlyReport("Unable to resize an immutable array"));
    EXPECT_EQ(Form(a.value), "[ 3,2,1 ]");
}

TEST_F(ArrayBuiltins, SortSurvivesAnInconsistentFunction) {
    std::vector<RValue> items;
    HeldValue a(NewArray({}));
    // Builds "s0" to "s199", all distinct, so that each can be traced after the sort. Freeing s
    // leaves the array as the sole owner of each string, which the count check below depends on.
    for (int i = 0; i < 200; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "s%d", i);
        RValue s = S(text);
        RValue_ArraySetElement(&a.value, &s, nullptr, i);
        RValue_Free(&s);
    }
    Change("array_sort", a.value, {MethodOf(Inconsistent)});
    // Every element is still there exactly once.
    std::vector<bool> seen(200, false);
    for (int i = 0; i < 200; ++i) {
        // The + 1 skips the leading "s", so "s42" gives 42, the string's place in seen.
        int n = std::atoi(StringText(a.value.pArray->elements[i]).c_str() + 1);
        EXPECT_FALSE(seen[n]);
        seen[n] = true;
        // A count of 1 shows that the sort moved the elements without leaking a reference or
        // dropping one.
        EXPECT_EQ(a.value.pArray->elements[i].pRefString->count, 1);
    }
}

TEST_F(ArrayBuiltins, SortThatThrowsLeavesTheArrayWhole) {
    // The unset value in the middle makes the comparison raise an error partway through the sort.
    // The string beside it has a reference count, so a lost or doubled element can be noticed.
    HeldValue a(NewArray({S("x"), RValue_MakeUnset(), N(2)}));
    RValue order = RValue_MakeBool(true);
    std::string message = ReportedBy([&] { Change("array_sort", a.value, {order}); });
    EXPECT_EQ(message, "Cannot compare unset variables");
    EXPECT_EQ(StringText(a.value.pArray->elements[0]), "x");
    EXPECT_EQ(a.value.pArray->elements[2].val, 2);
    // The array must still be the string's only owner, so no temporary copy of the element may
    // survive the error.
    EXPECT_EQ(a.value.pArray->elements[0].pRefString->count, 1);
}

TEST_F(ArrayBuiltins, DirectGetAndOwner) {
    HeldValue a(NewArray({N(4), N(5)}));
    HeldValue r;
    // Calls the C++ function directly instead of going through the built-in table.
    Array_Get(&r.value, &a.value, 1, false);
    EXPECT_EQ(r.value.val, 5);
    RValue notArray = N(3);
    Array_Get(&r.value, &notArray, 0, false);
    // For a value that is no array, the direct call gives undefined and makes no report, unlike
    // the array_get built-in. The OnlyReport check below would fail if it had.
    EXPECT_EQ(RValue_Kind(&r.value), uint32_t(VALUE_UNDEFINED));
    Array_Get(&r.value, &a.value, 2, false);
    EXPECT_TRUE(OnlyReport("array_get :: Index [2] out of range [2]"));

    // The owner is global and no frame encloses this first call to restore it, so the test saves
    // it and puts it back itself.
    void* saved = CurrentArrayOwner;
    Call("@@array_set_owner@@", &r.value, {RValue_MakeInt64(0x5678)});
    EXPECT_EQ(CurrentArrayOwner, reinterpret_cast<void*>(0x5678));
    CurrentArrayOwner = saved;

    // Inside a compiled function, whether or not its frame changed the owner, the owner set is
    // the function's until it ends, and its caller's owner is current again after.
    for (void* self : {saved, reinterpret_cast<void*>(0x1234)}) {
        SCOPED_TRACE(self == saved ? "the caller's self" : "a self of its own");
        {
            qn::Frame frame("qnl_Script_arrayOwner", static_cast<ZKObjectBase*>(self));
            Call("@@array_set_owner@@", &r.value, {RValue_MakeInt64(0x5678)});
            // A second change within the same frame: leaving it must bring back the caller's owner
            // and not the 0x5678 set in between.
            Call("@@array_set_owner@@", &r.value, {RValue_MakeInt64(0x9abc)});
            EXPECT_EQ(CurrentArrayOwner, reinterpret_cast<void*>(0x9abc));
        }
        // The inner braces end the frame's lifetime before this check, since it is the end of the
        // frame that restores the owner.
        EXPECT_EQ(CurrentArrayOwner, saved);
    }

    // Compares 4 with 5: the ascending order answers -1 to keep them as they are, and the
    // descending order answers 1 to swap them.
    EXPECT_EQ(ArraySort_Ascending(&a.value.pArray->elements[0], &a.value.pArray->elements[1]), -1);
    EXPECT_EQ(ArraySort_Descending(&a.value.pArray->elements[0], &a.value.pArray->elements[1]), 1);
}

}  // namespace
