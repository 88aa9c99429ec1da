/*
 * Checks script arrays and the property objects stored in or beside them: sharing and copying,
 * growth, index errors, immutability, reads, write-mode access and accessor routines. The cases
 * drive the variable access routines, which consult process-wide state: the current array owner,
 * the copy-on-write switch, the last index error and the array last handed out for writing. The
 * fixture resets that state around each case and holds the values a case makes, so that its
 * teardown can find and free the arrays they reach. Accessor calls are recorded in a global log,
 * which the derived fixture clears before each case.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Array_Access.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace array_test {

namespace {

// Only the addresses of these two ints matter: they give two distinct, non-null owner identities.
// The ints themselves are not read.
int g_ownerA;
int g_ownerB;
void* const kOwnerA = &g_ownerA;
void* const kOwnerB = &g_ownerB;

// Array tests run without a collector: when a case ends the fixture frees, through the objects'
// own release, every array its values reach and the arrays a case lets go of on purpose (Forget).
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override { ResetState(); }

    void TearDown() override {
        // The forgotten arrays go in first, without their elements. Reach then adds what the live
        // values lead to, and stops at an array that is already in the set.
        std::set<RefDynamicArrayOfRValue*> arrays(m_forgotten.begin(), m_forgotten.end());
        for (RValue* v : m_values) Reach(v, arrays);
        // A forgotten array was inserted without being walked, and Reach skips arrays already in
        // the set, so its nested arrays would be missed without this second pass. It walks a
        // snapshot because ReachElements adds to the set meanwhile.
        for (RefDynamicArrayOfRValue* a : std::vector<RefDynamicArrayOfRValue*>(arrays.begin(), arrays.end()))
            ReachElements(a, arrays);
        // Counts of arrays being freed together no longer matter: references between them are
        // dropped first, so no array is released after it was freed.
        for (RValue* v : m_values)
            if (RValue_Kind(v) != VALUE_ARRAY) RValue_Free(v);
        // Nested references are overwritten rather than released. Strings and other elements stay
        // in place for FreeNow to deal with.
        for (RefDynamicArrayOfRValue* a : arrays)
            for (int32_t i = 0; i < a->length; ++i)
                if (RValue_Kind(a->ElementAt(i)) == VALUE_ARRAY) *a->ElementAt(i) = RValue_MakeUndefined();
        for (RefDynamicArrayOfRValue* a : arrays) a->FreeNow(false);
        ResetState();
    }

    // Runs both before and after a case, because the state is global: a case may end with
    // copy-on-write off, an owner set or an index error recorded, and the next one must not
    // inherit that.
    static void ResetState() {
        CurrentArrayOwner = nullptr;
        Array_SetCopyOnWrite(true);
        Array_ClearIndexError();
        Array_SetLastHandedOutForWrite(nullptr);
        Variable_SetHolder(nullptr);
        Error_ResetForTest();
    }

    // A value the fixture releases (with the arrays it reaches) when the case ends.
    RValue* Value(RValue start = RValue_MakeUndefined()) {
        // Each value has its own heap block, so the pointer handed to a case stays valid when the
        // vector grows. A plain vector of values would move them.
        m_storage.push_back(std::make_unique<RValue>(start));
        m_values.push_back(m_storage.back().get());
        return m_values.back();
    }
    // An array nothing will refer to any more.
    void Forget(RefDynamicArrayOfRValue* array) { m_forgotten.push_back(array); }

    // Builds an array value with reals, written as script code would from owner.
    RValue* RealArray(void* owner, std::initializer_list<double> reals) {
        // The owner is switched only while the elements are written, then put back. A case must
        // therefore set CurrentArrayOwner itself for the writes it makes afterwards.
        void* saved = CurrentArrayOwner;
        CurrentArrayOwner = owner;
        RValue* v = Value();
        int32_t i = 0;
        for (double d : reals) {
            RValue item = RValue_MakeReal(d);
            // The first write, at index 0, turns the undefined value into an array; each later one
            // appends. For {1, 2} that is a write at 0 and one at 1, leaving length 2.
            Variable_SetSlot(v, &item, nullptr, i++);
        }
        // With no reals the loop makes no write, so nothing has turned the value into an array
        // yet.
        if (reals.size() == 0) RValue_MakeNewArrayForTest(v);
        CurrentArrayOwner = saved;
        return v;
    }

    // Overwrites the value without releasing what it held, so it must be given one that owns
    // nothing, such as a fresh undefined. The new array's count of 1 belongs to this value, so no
    // reference is added.
    static void RValue_MakeNewArrayForTest(RValue* v) {
        v->pArray = Array_Create();
        v->flags = 0;
        v->kind = VALUE_ARRAY;
    }

    static double RealAt(const RValue* arrayValue, int32_t i) {
        // The caller must pass an array value and an index inside it. A wrong kind is reported but
        // does not stop the case, so the number returned after such a failure means nothing.
        const RValue* e = arrayValue->pArray->ElementAt(i);
        EXPECT_EQ(RValue_Kind(e), VALUE_REAL);
        return e->val;
    }

private:
    static void Reach(const RValue* v, std::set<RefDynamicArrayOfRValue*>& arrays) {
        // The insert doubles as the visited check: an array reached a second time is not walked
        // again, so shared arrays are collected once and a cycle ends. A value of array kind may
        // have no array record, hence the null test.
        if (RValue_Kind(v) == VALUE_ARRAY && v->pArray != nullptr && arrays.insert(v->pArray).second)
            ReachElements(v->pArray, arrays);
    }
    static void ReachElements(RefDynamicArrayOfRValue* a, std::set<RefDynamicArrayOfRValue*>& arrays) {
        for (int32_t i = 0; i < a->length; ++i) Reach(a->ElementAt(i), arrays);
    }

    std::vector<std::unique_ptr<RValue>> m_storage;
    std::vector<RValue*> m_values;
    std::vector<RefDynamicArrayOfRValue*> m_forgotten;
};

}  // namespace

// ---- copy-on-write ----

TEST_F(ArrayTest, SharedArrayWrittenFromAnotherSelf) {
    struct Case {
        const char* what;
        bool copyOnWrite;
        void* writer;  // CurrentArrayOwner while b = a; b[0] = 9 runs
        bool aSeesWrite;
    };
    const Case cases[] = {
        {"copy-on-write, other self", true, kOwnerB, false},
        {"copy-on-write, owner's own self", true, kOwnerA, true},
        {"no copy-on-write, other self", false, kOwnerB, true},
    };
    for (const Case& c : cases) {
        // Each row sets the switch explicitly, since the previous row's setting would otherwise
        // carry over.
        Array_SetCopyOnWrite(c.copyOnWrite);
        RValue* a = RealArray(kOwnerA, {1, 2});
        RefDynamicArrayOfRValue* original = a->pArray;

        CurrentArrayOwner = c.writer;
        RValue* b = Value();
        RValue_Assign(b, a);
        EXPECT_EQ(original->refCount, 2) << c.what;
        RValue nine = RValue_MakeReal(9);
        EXPECT_TRUE(Variable_SetSlot(b, &nine, nullptr, 0)) << c.what;

        EXPECT_EQ(RealAt(b, 0), 9) << c.what;
        // In the first row b's write meets a count of 2 and a foreign owner, so b gets its own
        // copy {9, 2} while a keeps {1, 2}. In the other two rows both names still refer to one
        // array, and a[0] reads 9 as well.
        EXPECT_EQ(RealAt(a, 0), c.aSeesWrite ? 9 : 1) << c.what;
        EXPECT_EQ(a->pArray, original) << c.what;
        if (!c.aSeesWrite) {
            EXPECT_NE(b->pArray, original) << c.what;
            EXPECT_EQ(b->pArray->owner, kOwnerB) << c.what;
            EXPECT_EQ(b->pArray->refCount, 1) << c.what;
            // Copying moves b's reference from the original to the copy, so the count of 2 splits
            // into 1 and 1.
            EXPECT_EQ(original->refCount, 1) << c.what;
            EXPECT_EQ(RealAt(b, 1), 2) << c.what;
        } else {
            EXPECT_EQ(b->pArray, original) << c.what;
        }
        CurrentArrayOwner = nullptr;
    }
}

// A foreign owner alone does not cause a copy in Variable_SetSlot: with a count of 1 nobody else
// could notice the write. Write-mode access is stricter, as WriteModeCopiesArraysOfOtherOwners
// shows.
TEST_F(ArrayTest, UnsharedArrayIsWrittenInPlaceFromAnotherSelf) {
    RValue* a = RealArray(kOwnerA, {1, 2});
    RefDynamicArrayOfRValue* original = a->pArray;
    CurrentArrayOwner = kOwnerB;
    RValue nine = RValue_MakeReal(9);
    Variable_SetSlot(a, &nine, nullptr, 0);
    EXPECT_EQ(a->pArray, original);
    EXPECT_EQ(RealAt(a, 0), 9);
}

TEST_F(ArrayTest, CopyTakesReferencesOfTheElements) {
    RValue* a = RealArray(kOwnerA, {0});
    RValue text = MakeString("cargo");
    Variable_SetSlot(a, &text, nullptr, 1);
    // Dropping the local reference leaves a[1] as the string's only holder, so the count of 2
    // checked below comes from the array and its copy alone.
    RValue_Free(&text);
    RValue* inner = RealArray(kOwnerA, {5});
    Variable_SetSlot(a, inner, nullptr, 2);
    RefDynamicArrayOfRValue* original = a->pArray;
    original->IncRef();  // a second holder

    // The clone gives up one reference to its source on behalf of the holder that moves to the
    // copy: the original goes from 2 back to 1. Calling it without a reference to give up would
    // leave the count one short.
    RefDynamicArrayOfRValue* copy = Array_CloneForOwner(original, kOwnerB);
    RValue* held = Value();
    // The copy already has a count of 1, which this value takes over without adding another.
    // Storing it here also lets teardown find and free it.
    held->pArray = copy;
    held->kind = VALUE_ARRAY;

    EXPECT_EQ(copy->owner, kOwnerB);
    EXPECT_EQ(copy->refCount, 1);
    EXPECT_EQ(original->refCount, 1);
    ASSERT_EQ(copy->length, 3);
    EXPECT_EQ(copy->ElementAt(1)->pRefString, original->ElementAt(1)->pRefString);
    EXPECT_EQ(original->ElementAt(1)->pRefString->count, 2);
    EXPECT_EQ(copy->ElementAt(2)->pArray, inner->pArray);
    EXPECT_EQ(inner->pArray->refCount, 3);  // inner, a[2] and copy[2]
}

// ---- growth and index errors ----

TEST_F(ArrayTest, WritingPastTheEndGrowsWithRealZeros) {
    struct Case {
        const char* what;
        RValue start;
    };
    const Case cases[] = {
        {"empty array", RValue_MakeUndefined()},  // replaced by an empty array below
        {"undefined variable", RValue_MakeUndefined()},
        {"real variable", RValue_MakeReal(3.5)},
    };
    for (const Case& c : cases) {
        RValue* a = std::strcmp(c.what, "empty array") == 0 ? RealArray(kOwnerA, {}) : Value(c.start);
        RValue seven = RValue_MakeReal(7);
        EXPECT_TRUE(Variable_SetSlot(a, &seven, nullptr, 5)) << c.what;
        ASSERT_EQ(RValue_Kind(a), VALUE_ARRAY) << c.what;
        ASSERT_EQ(a->pArray->Length(), 6) << c.what;
        // A write at 5 gives length 6. The gap 0 to 4 must hold real zeros, not undefined, and the
        // old 3.5 of the real variable does not survive as an element.
        for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(RealAt(a, i), 0) << c.what << " element " << i;
        EXPECT_EQ(RealAt(a, 5), 7) << c.what;
    }
}

// Appending one element at a time moves the storage a logarithmic number of times (it used to
// move on every append, quadratic in all), and every element written stays, new ones real 0.
TEST_F(ArrayTest, AppendsMoveTheStorageRarely) {
    RValue* a = RealArray(kOwnerA, {});
    const RValue* storage = nullptr;
    int32_t moves = 0;
    constexpr int32_t kAppends = 100000;
    for (int32_t i = 0; i < kAppends; ++i) {
        RValue v = RValue_MakeReal(i);
        ASSERT_TRUE(Variable_SetSlot(a, &v, nullptr, i));
        // Counts changes of address, the first allocation included, since storage starts as null.
        if (a->pArray->elements != storage) {
            storage = a->pArray->elements;
            ++moves;
        }
    }
    // The limit leaves the growth factor open. Doubling from one element passes 100000 after 17
    // steps and a factor of 1.5 after about 29, while growing by a fixed amount would soon exceed
    // 40.
    EXPECT_LE(moves, 40);
    ASSERT_EQ(a->pArray->Length(), kAppends);
    for (int32_t i = 0; i < kAppends; i += 997) EXPECT_EQ(RealAt(a, i), i);
    // Growing within the room already there still makes real zeros.
    RValue last = RValue_MakeReal(-1);
    ASSERT_TRUE(Variable_SetSlot(a, &last, nullptr, kAppends + 3));
    for (int32_t i = kAppends; i < kAppends + 3; ++i) EXPECT_EQ(RealAt(a, i), 0) << i;
}

TEST_F(ArrayTest, ElementForWriteGrowsAndMakesArrays) {
    CurrentArrayOwner = kOwnerA;
    RValue* a = Value(RValue_MakeReal(1));
    RValue* e = RValue_ArrayElementForWrite(a, 5);
    // The pointer leads into the array's own storage, so it may be used only until the array next
    // grows.
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(RValue_Kind(a), VALUE_ARRAY);
    EXPECT_EQ(a->pArray->owner, kOwnerA);
    EXPECT_EQ(a->pArray->Length(), 6);
    EXPECT_EQ(e, a->pArray->ElementAt(5));
    // Refused indices give null and leave the length at 6, so a caller must test the result before
    // writing through it.
    EXPECT_EQ(RValue_ArrayElementForWrite(a, -1), nullptr);
    EXPECT_EQ(RValue_ArrayElementForWrite(a, INT32_MAX), nullptr);
    EXPECT_EQ(a->pArray->Length(), 6);
}

TEST_F(ArrayTest, NegativeWritesRecordTheIndexErrorAndWriteNothing) {
    RValue* a = RealArray(kOwnerA, {1, 2, 3});
    RValue nine = RValue_MakeReal(9);
    EXPECT_FALSE(Variable_SetSlot(a, &nine, nullptr, -1));
    const ArrayIndexError& error = Array_GetIndexError();
    EXPECT_TRUE(error.set);
    EXPECT_EQ(error.index, -1);
    EXPECT_EQ(error.secondIndex, 0);
    // The length recorded is the one at the time of the failed access, here 3, so a message can
    // name both the index and the bound.
    EXPECT_EQ(error.length, 3);
    EXPECT_EQ(error.reserved, -1);
    EXPECT_EQ(a->pArray->Length(), 3);
    EXPECT_EQ(RealAt(a, 0), 1);

    Array_ClearIndexError();
    // The second write routine has to record its own miss; clearing first keeps the earlier record
    // from standing in for it.
    EXPECT_FALSE(RValue_ArraySetElement(a, &nine, nullptr, -4));
    EXPECT_EQ(Array_GetIndexError().index, -4);
    // The largest index cannot be grown to: the length could not count it.
    EXPECT_FALSE(Variable_SetSlot(a, &nine, nullptr, INT32_MAX));
    EXPECT_EQ(a->pArray->Length(), 3);
}

TEST_F(ArrayTest, StoringAnElementOfTheSameArrayPastItsEnd) {
    RValue* a = RealArray(kOwnerA, {});
    RValue text = MakeString("wheel");
    Variable_SetSlot(a, &text, nullptr, 0);
    RValue_Free(&text);
    // The value lives in the storage that growing moves.
    EXPECT_TRUE(Variable_SetSlot(a, a->pArray->ElementAt(0), nullptr, 40));
    ASSERT_EQ(a->pArray->Length(), 41);
    EXPECT_EQ(StringText(*a->pArray->ElementAt(40)), "wheel");
    // One reference each for elements 0 and 40: the value was taken properly and not copied bit by
    // bit from the old storage.
    EXPECT_EQ(a->pArray->ElementAt(0)->pRefString->count, 2);
}

TEST_F(ArrayTest, IndexingAVariableWithItselfKeepsItsOldValue) {
    RValue* a = Value(RValue_MakeReal(5));
    // The variable is both target and source. Its 5 must be saved before the variable becomes an
    // array, or element 2 would end up referring to the array itself.
    EXPECT_TRUE(Variable_SetSlot(a, a, nullptr, 2));
    ASSERT_EQ(RValue_Kind(a), VALUE_ARRAY);
    ASSERT_EQ(a->pArray->Length(), 3);
    EXPECT_EQ(RealAt(a, 2), 5);
}

// ---- immutability ----

TEST_F(ArrayTest, ImmutableArraysRefuseWrites) {
    RValue* a = RealArray(kOwnerA, {1, 2});
    a->pArray->flags |= ARRAY_FLAG_IMMUTABLE;
    RValue nine = RValue_MakeReal(9);
    CurrentArrayOwner = kOwnerA;

    EXPECT_EQ(ReportedBy([&] { Variable_SetSlot(a, &nine, nullptr, 0); }), "Unable to write to immutable array");
    // Index 5 lies past the end, so this also shows that immutability is checked for a write that
    // would grow the array.
    EXPECT_EQ(ReportedBy([&] { RValue_ArraySetElement(a, &nine, nullptr, 5); }), "Unable to write to immutable array");
    EXPECT_EQ(ReportedBy([&] { RValue_ArrayElementForWrite(a, 1); }), "Unable to write to immutable array");
    {
        // When the report returns, the write is still refused.
        SuppressedReports suppressed;
        EXPECT_FALSE(Variable_SetSlot(a, &nine, nullptr, 3));
        EXPECT_EQ(RValue_ArrayElementForWrite(a, 0), nullptr);
        EXPECT_TRUE(suppressed.Reported());
    }
    EXPECT_EQ(a->pArray->Length(), 2);
    EXPECT_EQ(RealAt(a, 0), 1);
    EXPECT_EQ(RealAt(a, 1), 2);
    // Replacing the whole value is no write into the array.
    Forget(a->pArray);
    // Afterwards the variable holds the real 9 and no longer leads to the array, which is why the
    // array had to be handed to Forget while its pointer could still be read.
    EXPECT_TRUE(Variable_SetSlot(a, &nine, nullptr, ARRAY_INDEX_WHOLE));
}

// ---- reads ----

TEST_F(ArrayTest, ElementPointerForReading) {
    RValue* a = RealArray(kOwnerA, {1, 2});
    RValue* noRecord = Value();
    noRecord->kind = VALUE_ARRAY;
    noRecord->pArray = nullptr;
    RValue* real = Value(RValue_MakeReal(1));
    RValue* unset = Value(RValue_MakeUnset());

    EXPECT_EQ(RValue_ArrayElementPtr(a, 1), a->pArray->ElementAt(1));
    struct Case {
        const char* what;
        RValue* value;
        int32_t i;
    };
    const Case nulls[] = {
        {"negative", a, -1}, {"past the end", a, 2}, {"no record", noRecord, 0}, {"a real", real, 0},
    };
    for (const Case& c : nulls) {
        // An empty report text means that nothing was reported: these reads fail quietly with
        // null, while an unset value is an error.
        EXPECT_EQ(ReportedBy([&] { EXPECT_EQ(RValue_ArrayElementPtr(c.value, c.i), nullptr) << c.what; }), "")
            << c.what;
    }
    EXPECT_EQ(ReportedBy([&] { RValue_ArrayElementPtr(unset, 0); }), "ARRAY argument is unset");
}

TEST_F(ArrayTest, AccessReadsElementsAndRecordsMisses) {
    RValue* a = RealArray(kOwnerA, {4, 8});
    RValue* result = Value();
    // Plants a stale record, so that the null checked after the read proves a plain read clears
    // it.
    Array_SetLastHandedOutForWrite(a->pArray);

    EXPECT_TRUE(Variable_AccessArrayElement(result, a, nullptr, 1, false, false));
    EXPECT_TRUE(SameValue(*result, RValue_MakeReal(8)));
    EXPECT_EQ(Array_LastHandedOutForWrite(), nullptr);
    EXPECT_FALSE(Array_GetIndexError().set);

    for (int32_t index : {2, -1}) {
        *result = RValue_MakeReal(77);
        // The 77 put in beforehand shows that a miss overwrites the result with real 0 instead of
        // leaving it alone.
        EXPECT_FALSE(Variable_AccessArrayElement(result, a, nullptr, index, false, false)) << index;
        EXPECT_TRUE(SameValue(*result, RValue_MakeReal(0))) << index;
        EXPECT_EQ(Array_GetIndexError().index, index);
        EXPECT_EQ(Array_GetIndexError().length, 2);
    }
    // A read never grows, copies or shares the array.
    CurrentArrayOwner = kOwnerB;
    RefDynamicArrayOfRValue* original = a->pArray;
    // The last two arguments are write mode and may-grow. May-grow has no effect in a read: index
    // 9 stays a miss and the length stays 2.
    EXPECT_FALSE(Variable_AccessArrayElement(result, a, nullptr, 9, false, true));
    EXPECT_TRUE(Variable_AccessArrayElement(result, a, nullptr, 0, false, true));
    EXPECT_EQ(a->pArray, original);
    EXPECT_EQ(original->Length(), 2);

    // The whole value is a copy of the slot that shares the array.
    EXPECT_TRUE(Variable_AccessArrayElement(result, a, nullptr, ARRAY_INDEX_WHOLE, false, false));
    EXPECT_EQ(result->pArray, original);
    EXPECT_EQ(original->refCount, 2);
}

TEST_F(ArrayTest, AccessFirstTakesOwnership) {
    RValue* a = Value();
    RValue_MakeNewArrayForTest(a);
    RValue* result = Value();
    CurrentArrayOwner = kOwnerB;
    // The array has no elements, so this read misses, yet it still gives the ownerless array its
    // owner. The return value is therefore not checked.
    Variable_AccessArrayElement(result, a, nullptr, 0, false, false);
    EXPECT_EQ(a->pArray->owner, kOwnerB);
}

TEST_F(ArrayTest, IndexingAVariableThatIsNoArray) {
    RValue* real = Value(RValue_MakeReal(3));
    RValue* result = Value();
    EXPECT_EQ(ReportedBy([&] { Variable_AccessArrayElement(result, real, nullptr, 0, false, false); }),
              "trying to index a variable which is not an array");
    {
        SuppressedReports suppressed;
        // If the report returns, the index is ignored and the variable's own value is read, which
        // counts as success.
        EXPECT_TRUE(Variable_AccessArrayElement(result, real, nullptr, 0, false, false));
        EXPECT_TRUE(suppressed.Reported());
    }
    EXPECT_TRUE(SameValue(*result, RValue_MakeReal(3)));
    // The whole value of any variable reads without a report.
    EXPECT_EQ(ReportedBy([&] { Variable_AccessArrayElement(result, real, nullptr, ARRAY_INDEX_WHOLE, false, false); }),
              "");
}

// ---- write-mode access ----

TEST_F(ArrayTest, WriteModeHandsOutElementsAsArrays) {
    CurrentArrayOwner = kOwnerA;
    RValue* grid = Value(RValue_MakeReal(1));
    RValue* result = Value();

    // grid[2][1] = 6: the first index in write mode, then a write into the element.
    ASSERT_TRUE(Variable_AccessArrayElement(result, grid, nullptr, 2, true, true));
    ASSERT_EQ(RValue_Kind(grid), VALUE_ARRAY);
    EXPECT_EQ(grid->pArray->Length(), 3);
    // Write mode returns a pointer to the element inside grid, not a copy, so that the next index
    // can write through it. Growing grid would leave that pointer dangling.
    ASSERT_EQ(RValue_Kind(result), VALUE_PTR);
    RValue* row = static_cast<RValue*>(result->ptr);
    EXPECT_EQ(row, grid->pArray->ElementAt(2));
    EXPECT_EQ(RValue_Kind(row), VALUE_ARRAY);
    EXPECT_EQ(Array_LastHandedOutForWrite(), grid->pArray);
    RValue six = RValue_MakeReal(6);
    Variable_SetSlot(row, &six, nullptr, 1);
    EXPECT_EQ(RealAt(row, 1), 6);

    // Without may-grow an index past the end is a miss.
    *result = RValue_MakeUndefined();
    EXPECT_FALSE(Variable_AccessArrayElement(result, grid, nullptr, 7, true, false));
    EXPECT_EQ(grid->pArray->Length(), 3);
    EXPECT_EQ(Array_GetIndexError().index, 7);
}

TEST_F(ArrayTest, WriteModeCopiesArraysOfOtherOwners) {
    RValue* a = RealArray(kOwnerA, {1});
    RValue* b = Value();
    RValue_Assign(b, a);
    RefDynamicArrayOfRValue* original = a->pArray;
    RValue* result = Value();

    CurrentArrayOwner = kOwnerB;
    // The copy is made for b before it grows to 5 elements, so a, still on the original, keeps
    // length 1.
    ASSERT_TRUE(Variable_AccessArrayElement(result, b, nullptr, 4, true, true));
    EXPECT_NE(b->pArray, original);
    EXPECT_EQ(b->pArray->Length(), 5);
    // The other holder sees neither the growth nor the new element.
    EXPECT_EQ(original->Length(), 1);
    EXPECT_EQ(original->refCount, 1);

    // The owner's count is not consulted here: an unshared array of another owner is copied too.
    RefDynamicArrayOfRValue* unshared = a->pArray;
    ASSERT_TRUE(Variable_AccessArrayElement(result, a, nullptr, 0, true, false));
    EXPECT_NE(a->pArray, unshared);
    Forget(unshared);

    Array_SetCopyOnWrite(false);
    RefDynamicArrayOfRValue* current = b->pArray;
    // The array now belongs to kOwnerB and the writer is kOwnerA, which would force a copy if the
    // switch were on.
    CurrentArrayOwner = kOwnerA;
    ASSERT_TRUE(Variable_AccessArrayElement(result, b, nullptr, 0, true, false));
    EXPECT_EQ(b->pArray, current);
}

// ---- whole values ----

TEST_F(ArrayTest, WholeAssignmentSharesAndAdoptsTheArray) {
    RValue* fresh = Value();
    RValue_MakeNewArrayForTest(fresh);
    RValue* target = RealArray(kOwnerA, {1});
    RefDynamicArrayOfRValue* old = target->pArray;
    Forget(old);

    CurrentArrayOwner = kOwnerB;
    EXPECT_TRUE(Variable_SetSlot(target, fresh, nullptr, ARRAY_INDEX_WHOLE));
    EXPECT_EQ(target->pArray, fresh->pArray);
    EXPECT_EQ(fresh->pArray->owner, kOwnerB);
    EXPECT_EQ(fresh->pArray->refCount, 2);
    // A count of 0 does not free the array at once, so its record can still be read here; teardown
    // frees it through Forget.
    EXPECT_EQ(old->refCount, 0);
}

TEST_F(ArrayTest, CreateRealArray) {
    const double values[] = {1.5, -2, 1e300};
    RValue* v = Value();
    RValue_CreateRealArray(v, 3, values);
    ASSERT_EQ(RValue_Kind(v), VALUE_ARRAY);
    EXPECT_EQ(v->pArray->refCount, 1);
    EXPECT_EQ(v->pArray->owner, nullptr);
    // The collector finds arrays through the object table.
    EXPECT_EQ(ObjectSlots_Get(v->pArray->m_slot), v->pArray);
    ASSERT_EQ(v->pArray->Length(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(RealAt(v, i), values[i]);

    RValue* none = Value();
    RValue_CreateRealArray(none, 0, nullptr);
    EXPECT_EQ(none->pArray->Length(), 0);
    // An array made with no values has no storage at all, so code must go by the length before
    // touching elements.
    EXPECT_EQ(none->pArray->elements, nullptr);
}

// ---- property objects ----

namespace {

// Global because the accessors are plain functions with no context argument to carry a log.
struct AccessorLog {
    int gets = 0;
    int sets = 0;
    int32_t argc = 0;
    int64_t lastIndex = 0;
    double lastValue = 0;
    ZKObjectBase* lastSelf = nullptr;
};
AccessorLog g_log;

RValue* LoggingGetter(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    ++g_log.gets;
    g_log.argc = argc;
    // A getter receives the index as its only argument, in the 64-bit integer field.
    g_log.lastIndex = args[0]->v64;
    g_log.lastSelf = self;
    *result = RValue_MakeReal(42);
    return result;
}

RValue* LoggingSetter(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    ++g_log.sets;
    // A setter receives the value first and the index second, the reverse of how an indexed
    // assignment reads.
    g_log.lastValue = args[0]->val;
    g_log.lastIndex = args[1]->v64;
    g_log.lastSelf = self;
    return result;
}

// Property objects go back to their free list when the case ends.
class ArrayPropertyTest : public ArrayTest {
protected:
    void SetUp() override {
        ArrayTest::SetUp();
        g_log = AccessorLog();
    }
    void TearDown() override {
        // Arrays and values go first because they may refer to the property objects, which must
        // still exist while those references are released.
        ArrayTest::TearDown();
        for (ZKObjectBase* p : m_properties) p->FreeNow(false);
    }
    ZKObjectBase* Property(ZKObjectBase* target, PropertyRoutine getter, PropertyRoutine setter) {
        m_properties.push_back(Property_Create(target, getter, setter));
        return m_properties.back();
    }

private:
    std::vector<ZKObjectBase*> m_properties;
};

}  // namespace

TEST_F(ArrayPropertyTest, ElementsAreReadAndWrittenThroughTheirAccessors) {
    ZKObjectBase* self = Property(nullptr, nullptr, nullptr);  // any object serves as self here
    ZKObjectBase* property = Property(nullptr, LoggingGetter, LoggingSetter);
    RValue* a = RealArray(kOwnerA, {1, 2});
    RValue element = RValue_MakeObject(property);
    // Element 1 is still a plain real at this point, so the property is stored there. A later
    // write to it goes to the setter instead.
    Variable_SetSlot(a, &element, nullptr, 1);
    RValue* result = Value();

    EXPECT_TRUE(Variable_AccessArrayElement(result, a, self, 1, false, false));
    EXPECT_TRUE(SameValue(*result, RValue_MakeReal(42)));
    EXPECT_EQ(g_log.gets, 1);
    EXPECT_EQ(g_log.argc, 1);
    EXPECT_EQ(g_log.lastIndex, 1);
    EXPECT_EQ(g_log.lastSelf, self);  // the property has no target of its own

    // Writing the element hands value and index to the setter; the element stays the property.
    RValue seven = RValue_MakeReal(7);
    EXPECT_TRUE(Variable_SetSlot(a, &seven, self, 1));
    EXPECT_EQ(g_log.sets, 1);
    EXPECT_EQ(g_log.lastValue, 7);
    EXPECT_EQ(g_log.lastIndex, 1);
    EXPECT_EQ(a->pArray->ElementAt(1)->pObj, property);
}

TEST_F(ArrayPropertyTest, VariablesHoldingAPropertyUseItsTarget) {
    ZKObjectBase* target = Property(nullptr, nullptr, nullptr);
    ZKObjectBase* property = Property(target, LoggingGetter, LoggingSetter);
    RValue* slot = Value(RValue_MakeObject(property));
    RValue* result = Value();

    EXPECT_TRUE(Variable_AccessArrayElement(result, slot, nullptr, 3, false, false));
    EXPECT_EQ(g_log.gets, 1);
    EXPECT_EQ(g_log.lastIndex, 3);
    // The call passes no self, so the target fixed when the property was created is what the
    // routine receives.
    EXPECT_EQ(g_log.lastSelf, target);
    EXPECT_TRUE(Variable_AccessArrayElement(result, slot, nullptr, ARRAY_INDEX_WHOLE, false, false));
    // Reading the whole variable also runs the getter, with the whole-value marker passed on as
    // the index.
    EXPECT_EQ(g_log.lastIndex, ARRAY_INDEX_WHOLE);

    RValue seven = RValue_MakeReal(7);
    EXPECT_TRUE(Variable_SetSlot(slot, &seven, nullptr, ARRAY_INDEX_WHOLE));
    EXPECT_EQ(g_log.sets, 1);
    EXPECT_EQ(g_log.lastIndex, ARRAY_INDEX_WHOLE);
    // Even a whole-value write goes to the setter and leaves the property in the variable, where
    // an ordinary variable would have been replaced.
    EXPECT_EQ(slot->pObj, property);
}

TEST_F(ArrayPropertyTest, MissingRoutinesAndTargetsAreReported) {
    ZKObjectBase* self = Property(nullptr, nullptr, nullptr);
    RValue* noRoutines = Value(RValue_MakeObject(Property(self, nullptr, nullptr)));
    RValue* unbound = Value(RValue_MakeObject(Property(nullptr, LoggingGetter, LoggingSetter)));
    RValue* result = Value();
    RValue seven = RValue_MakeReal(7);

    EXPECT_EQ(ReportedBy([&] { Variable_AccessArrayElement(result, noRoutines, self, 0, false, false); }),
              "Unable to get property");
    EXPECT_EQ(ReportedBy([&] { Variable_SetSlot(noRoutines, &seven, self, ARRAY_INDEX_WHOLE); }),
              "Unable to set property");
    EXPECT_EQ(ReportedBy([&] { Variable_AccessArrayElement(result, unbound, nullptr, 0, false, false); }),
              "Dynamically bound property called with NULL self");
    EXPECT_EQ(ReportedBy([&] { Variable_SetSlot(unbound, &seven, nullptr, 0); }),
              "Dynamically bound property called with NULL self");
    // Neither accessor ran: a missing self is reported before the routine is called, for reads and
    // writes alike.
    EXPECT_EQ(g_log.gets + g_log.sets, 0);
}

}  // namespace array_test
