#include <gtest/gtest.h>

#include <cstring>

#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace {

class OwnedProbe : public ZKOwnedObject {
public:
    explicit OwnedProbe(int* deletions) : m_deletions(deletions) {}
    ~OwnedProbe() override { ++*m_deletions; }

private:
    int* m_deletions;
};

class CurrentOwnerScope {
public:
    explicit CurrentOwnerScope(void* owner) { CurrentArrayOwner = owner; }
    ~CurrentOwnerScope() { CurrentArrayOwner = nullptr; }
};

TEST(RValueCopy, AssigningAValueToItselfTakesNoReference) {
    TestArray array({});
    HeldValue arrayValue(array.CountedValue());
    HeldValue text(MakeString("same"));
    for (RValue* v : {&arrayValue.value, &text.value}) EXPECT_EQ(RValue_Assign(v, v), v);
    EXPECT_EQ(array.Get()->refCount, 2);  // the test array's own count and the value's
    EXPECT_EQ(text.value.pRefString->count, 1);
    EXPECT_EQ(StringText(text.value), "same");
}

TEST(RValueCopy, AssignReleasesTheTargetAndTakesTheSource) {
    HeldValue target(MakeString("old"));
    HeldValue keeper;
    RValue_InitCopy(&keeper.value, &target.value);
    HeldValue source(MakeString("new"));
    source.value.flags = FLAG_ENUMERABLE;
    source.value.kind |= 0x40000000u;  // a container mark travels with the value

    RValue_Assign(&target.value, &source.value);
    EXPECT_EQ(keeper.value.pRefString->count, 1);
    EXPECT_EQ(target.value.pRefString, source.value.pRefString);
    EXPECT_EQ(source.value.pRefString->count, 2);
    EXPECT_EQ(target.value.flags, FLAG_ENUMERABLE);
    EXPECT_EQ(target.value.kind, 0x40000000u | VALUE_STRING);

    RValue number = RValue_MakeInt64(-42);
    RValue_Assign(&target.value, &number);
    EXPECT_EQ(source.value.pRefString->count, 1);
    EXPECT_EQ(target.value.kind, VALUE_INT64);
    EXPECT_EQ(target.value.v64, -42);
}

// The source lives inside the array that the target holds the only count of.
TEST(RValueCopy, AssignFromAnElementOfTheTargetsArray) {
    TestArray array({MakeString("inside")});
    array.Get()->refCount = 0;  // only the target below counts
    HeldValue target(array.CountedValue());
    RValue_Assign(&target.value, &array.Get()->elements[0]);
    ASSERT_EQ(RValue_Kind(&target.value), VALUE_STRING);
    EXPECT_EQ(StringText(target.value), "inside");
    EXPECT_EQ(target.value.pRefString->count, 2);
    EXPECT_EQ(array.Get()->refCount, 0);
    array.Get()->refCount = 1;
}

// A borrowed copy (as built-in arguments are) shares the target's only count: releasing the target
// must not free the text before the assignment has taken its own count.
TEST(RValueCopy, AssignFromABorrowedCopyOfTheTarget) {
    HeldValue target(MakeString("borrowed"));
    RValue borrowed = target.value;
    RValue_Assign(&target.value, &borrowed);
    EXPECT_EQ(StringText(target.value), "borrowed");
    EXPECT_EQ(target.value.pRefString->count, 1);
}

TEST(RValueCopy, InitCopyTakesReferencesAndCopiesEverything) {
    int owner = 0;
    CurrentOwnerScope scope(&owner);
    TestArray array({});
    HeldValue arrayValue(array.CountedValue());
    HeldValue text(MakeString("t"));
    ZKObjectBase object(OBJECT_KIND_STRUCT);
    RValue objectValue;
    objectValue.pObj = &object;
    objectValue.flags = FLAG_WRITABLE;
    objectValue.kind = VALUE_OBJECT;

    RValue copies[4];
    std::memset(copies, 0xAB, sizeof copies);  // fresh storage holds garbage
    RValue_InitCopy(&copies[0], &arrayValue.value);
    RValue_InitCopy(&copies[1], &text.value);
    RValue_InitCopy(&copies[2], &objectValue);
    RValue real = RValue_MakeReal(2.5);
    real.flags = FLAG_CONFIGURABLE;
    RValue_InitCopy(&copies[3], &real);

    EXPECT_EQ(array.Get()->refCount, 3);
    EXPECT_EQ(array.Get()->owner, &owner);
    EXPECT_EQ(text.value.pRefString->count, 2);
    EXPECT_EQ(copies[2].pObj, &object);
    EXPECT_EQ(copies[2].flags, FLAG_WRITABLE);
    EXPECT_EQ(copies[3].val, 2.5);
    EXPECT_EQ(copies[3].flags, FLAG_CONFIGURABLE);
    for (RValue& copy : copies) RValue_Free(&copy);
    EXPECT_EQ(array.Get()->refCount, 2);
    EXPECT_EQ(text.value.pRefString->count, 1);
}

TEST(RValueCopy, ArrayCountsAndOwners) {
    TestArray array({});
    array.Get()->refCount = 0;
    int first = 0, second = 0;
    RValue value = array.Value();
    {
        CurrentOwnerScope scope(&first);
        RValue copy;
        RValue_CopyReference(&copy, &value);
        EXPECT_EQ(copy.pArray, array.Get());
        EXPECT_EQ(array.Get()->refCount, 1);
        EXPECT_EQ(array.Get()->owner, &first);
    }
    {
        CurrentOwnerScope scope(&second);
        RValue_Free(&value);
        EXPECT_EQ(array.Get()->refCount, 0);
        EXPECT_EQ(array.Get()->owner, &first);  // an owner, once set, stays
        array.Get()->owner = nullptr;
        value = array.Value();
        array.Get()->refCount = 1;
        RValue_Free(&value);  // a release of an ownerless array hands it to the running scope
        EXPECT_EQ(array.Get()->owner, &second);
    }
    array.Get()->refCount = 1;
}

TEST(RValueCopy, FreeByKind) {
    HeldValue text(MakeString("x"));
    RValue copy;
    RValue_InitCopy(&copy, &text.value);
    RValue_Free(&copy);
    EXPECT_EQ(copy.pRefString, nullptr);
    EXPECT_EQ(RValue_Kind(&copy), VALUE_STRING);
    EXPECT_EQ(text.value.pRefString->count, 1);

    int deletions = 0;
    RValue owning = RValue_MakePtr(static_cast<ZKOwnedObject*>(new OwnedProbe(&deletions)));
    owning.flags = FLAG_OWNS_POINTER;
    RValue_Free(&owning);
    EXPECT_EQ(deletions, 1);

    OwnedProbe borrowed(&deletions);
    RValue plain = RValue_MakePtr(static_cast<ZKOwnedObject*>(&borrowed));
    RValue_Free(&plain);
    RValue nullOwning = RValue_MakePtr(nullptr);
    nullOwning.flags = FLAG_OWNS_POINTER;
    RValue_Free(&nullOwning);
    EXPECT_EQ(deletions, 1);

    RValue nullString = text.value;
    nullString.pRefString = nullptr;
    RValue_Free(&nullString);  // nothing to release
}

RValue OwningValue(int* deletions) {
    RValue v = RValue_MakePtr(static_cast<ZKOwnedObject*>(new OwnedProbe(deletions)));
    v.flags = FLAG_OWNS_POINTER | FLAG_WRITABLE;
    return v;
}

// An owning pointer value has one owner: copies borrow the object, and whatever replaces or
// releases the owner deletes it exactly once.
TEST(RValueCopy, OwningPointerHasOneOwner) {
    int deletions = 0;
    RValue owner = OwningValue(&deletions);
    RValue initCopy;
    RValue_InitCopy(&initCopy, &owner);
    RValue assigned = RValue_MakeReal(1);
    RValue_Assign(&assigned, &owner);
    for (const RValue* copy : {&initCopy, &assigned}) {
        EXPECT_EQ(copy->ptr, owner.ptr);
        EXPECT_EQ(copy->flags, uint32_t(FLAG_WRITABLE)) << "a copy borrows: the owning flag stays behind";
    }
    RValue_Free(&initCopy);
    RValue_Free(&assigned);
    EXPECT_EQ(deletions, 0);
    RValue_Free(&owner);
    EXPECT_EQ(deletions, 1);
    RValue_Free(&owner);  // a second release of the same value finds nothing to delete
    EXPECT_EQ(deletions, 1);

    // Overwriting the owner deletes the object; storing a borrowed copy back into it keeps it.
    RValue replaced = OwningValue(&deletions);
    RValue borrowed;
    RValue_InitCopy(&borrowed, &replaced);
    RValue_Assign(&replaced, &borrowed);
    EXPECT_EQ(deletions, 1);
    EXPECT_NE(replaced.flags & FLAG_OWNS_POINTER, 0u);
    const RValue number = RValue_MakeReal(3);
    RValue_Assign(&replaced, &number);
    EXPECT_EQ(deletions, 2);
    EXPECT_EQ(RValue_Kind(&replaced), VALUE_REAL);

    // An owner moved into another owning value: the old object goes, the new one is kept.
    RValue first = OwningValue(&deletions);
    RValue second = OwningValue(&deletions);
    RValue_Assign(&first, &second);
    EXPECT_EQ(deletions, 3);
    RValue_Free(&second);
    EXPECT_EQ(deletions, 4);
    RValue_Free(&first);  // borrowed by now: nothing left to delete
    EXPECT_EQ(deletions, 4);
}

}  // namespace
