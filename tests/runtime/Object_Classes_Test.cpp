/*
 * Exercises methods, containers and arrays as collected objects, and the byte stream that saves
 * write for array values. The marking tests call Mark directly on one object and then read the
 * mark list, so they see a single step of the walk and not a whole collection. The freeing tests
 * compare slot lookups, live counts and reference counts around the release. Arrays have two such
 * paths: FreeNow drops references at once, while ThreadFree only records the work in a context
 * until GCDeferred_Process carries it out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Save_Writer.h"
#include "tests/runtime/Object_TestSupport.h"
#include "tests/runtime/RValue_TestSupport.h"

namespace object_classes_test {

namespace {

class ObjectClasses : public ObjectFixture {};

std::vector<ZKObjectBase*> MarkList() {
    std::vector<ZKObjectBase*> queued;
    for (int32_t i = 0; i < GCMarkList_Count(); ++i) queued.push_back(GCMarkList_Entry(i)->object);
    return queued;
}

// An array holding the items (their references pass to it).
RefDynamicArrayOfRValue* NewArray(std::initializer_list<RValue> items) {
    auto* array = new RefDynamicArrayOfRValue;
    array->length = int32_t(items.size());
    array->elements = static_cast<RValue*>(QN_CALLOC(items.size() * sizeof(RValue)));
    int32_t i = 0;
    // Plain assignment adds no reference, so a counted value must already own the one it hands
    // over. A string with count 2 (the original and its copy) still has count 2 once the copy is
    // in the array.
    for (const RValue& item : items) array->elements[i++] = item;
    return array;
}

}  // namespace

TEST_F(ObjectClasses, MethodObjectsAreFreedAtOnce) {
    ZKObjectBase* methodPrototype = NewStruct();
    methodPrototype->m_className = "[[Method]]";
    // The shared prototype has to be set before the method is constructed, because nothing assigns
    // m_prototype afterwards.
    Method_SetSharedPrototype(methodPrototype);
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    EXPECT_EQ(method->ObjectKind(), OBJECT_KIND_METHOD);
    EXPECT_TRUE(method->IsMethod());
    EXPECT_EQ(method->m_prototype, methodPrototype);
    EXPECT_EQ(method->m_boundSelf.kind, VALUE_UNSET);
    ASSERT_GE(method->m_slot, 0);
    // The slot is copied out first because the method can't be read after FreeNow.
    const int32_t slot = method->m_slot;
    const int32_t live = ObjectSlots_LiveCount();

    method->FreeNow(false);
    EXPECT_EQ(ObjectSlots_Get(slot), nullptr);
    EXPECT_EQ(ObjectSlots_LiveCount(), live - 1);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_METHOD), 0) << "not recycled";
}

TEST_F(ObjectClasses, MethodObjectsMarkTheirBoundSelfAndStatics) {
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    ZKObjectBase* self = NewStruct();
    ZKObjectBase* statics = NewStruct();
    method->m_boundSelf = ObjectValue(self);
    method->m_staticStruct = statics;
    ASSERT_TRUE(method->Mark(nullptr, 0));
    // The comparison depends on order: the bound self is queued before the statics.
    EXPECT_EQ(MarkList(), (std::vector<ZKObjectBase*>{self, statics}));
}

TEST_F(ObjectClasses, ContainerKeepsObjectsUntilTheyAreRemoved) {
    ZKObjectBase* early = NewStruct();
    ObjectContainer_Add(early);  // no container yet: nothing happens

    auto* container = new GCObjectContainer(0);
    ObjectContainer_Set(container);
    EXPECT_EQ(container->ObjectKind(), OBJECT_KIND_CONTAINER);
    EXPECT_EQ(container->m_objects.Count(), 0);
    std::vector<ZKObjectBase*> kept;
    // Forty objects are enough to make the list grow past the capacity of 8 it is expected to
    // shrink back to.
    for (int32_t i = 0; i < 40; ++i) {
        kept.push_back(NewStruct());
        ObjectContainer_Add(kept.back());
    }
    // Adding an object that is already held leaves the count at 40, so a single removal is enough
    // to let it go.
    ObjectContainer_Add(kept[0]);
    EXPECT_EQ(container->m_objects.Count(), 40);
    const int32_t grown = container->m_objects.Capacity();

    ASSERT_TRUE(container->Mark(nullptr, 0));
    EXPECT_EQ(GCMarkList_Count(), 40) << "every kept object is queued, nothing else";

    // Removal goes through the general roots call, which must also reach the container set above.
    for (ZKObjectBase* object : kept) GCRoots_Remove(object);
    EXPECT_EQ(container->m_objects.Count(), 0);
    EXPECT_LT(container->m_objects.Capacity(), grown);
    EXPECT_EQ(container->m_objects.Capacity(), 8);
    GCRoots_Remove(early);  // not held: nothing happens
}

TEST_F(ObjectClasses, ArraysMarkTheirElements) {
    ZKObjectBase* element = NewStruct();
    RefDynamicArrayOfRValue* inner = NewArray({RValue_MakeReal(1)});
    RefDynamicArrayOfRValue* array = NewArray({ObjectValue(element), RValue_MakeReal(2), ArrayValue(inner)});
    ASSERT_TRUE(array->Mark(nullptr, 0));
    // A plain struct is marked as the walk finds it; anything else is queued.
    EXPECT_EQ(element->m_lastMark, GC_CollectionNumber());
    EXPECT_EQ(MarkList(), (std::vector<ZKObjectBase*>{inner}));
    // The array already carries this collection's mark, so a second call in the same collection
    // returns false.
    EXPECT_FALSE(array->Mark(nullptr, 0));
}

TEST_F(ObjectClasses, ArraysFreedOnTheReleaseThreadLeaveCountsToTheMainThread) {
    RValue text = MakeString("wheel");
    RValue copy;
    RValue_InitCopy(&copy, &text);
    RefDynamicArrayOfRValue* inner = NewArray({});
    // With two references, the release made through the outer array leaves one, so inner is still
    // alive when its count is read at the end.
    inner->refCount = 2;
    RefDynamicArrayOfRValue* array = NewArray({copy, RValue_MakeReal(3), ArrayValue(inner)});
    ObjectSlots_Release(array);  // the sweep takes it out of the table before handing it over

    GCDeferredContext context;
    array->ThreadFree(&context);
    EXPECT_EQ(text.pRefString->count, 2);
    EXPECT_EQ(inner->refCount, 2);
    // The string and the inner array each need a release; the real holds no reference and adds
    // none.
    EXPECT_EQ(context.releaseCount, 2);
    ASSERT_EQ(context.arrayCount, 1);
    EXPECT_EQ(context.arrays[0], array);

    // The outer array is gone after this call, so only the context, the string and inner are
    // checked from here on.
    GCDeferred_Process(&context);  // releases, then deletes the array
    EXPECT_EQ(text.pRefString->count, 1);
    EXPECT_EQ(inner->refCount, 1);
    EXPECT_EQ(context.arrayCount, 0);
    GCDeferred_Free(&context);
    RValue_Free(&text);
}

TEST_F(ObjectClasses, ArraysFreedOnTheMainThreadReleaseAtOnce) {
    RValue text = MakeString("tyre");
    RValue copy;
    RValue_InitCopy(&copy, &text);
    RefDynamicArrayOfRValue* array = NewArray({copy});
    // Counted after the array took its slot, so freeing it must lower the number by exactly one.
    const int32_t live = ObjectSlots_LiveCount();
    array->FreeNow(false);
    EXPECT_EQ(text.pRefString->count, 1);
    EXPECT_EQ(ObjectSlots_LiveCount(), live - 1);
    RValue_Free(&text);
}

TEST_F(ObjectClasses, ValueStreamOfSaves) {
    RefDynamicArrayOfRValue* array = NewArray({RValue_MakeInt32(-2), MakeString("ab"), RValue_MakeUndefined()});
    RValue value = ArrayValue(array);
    SaveWriter_Memory writer;
    SaveWriter_WriteValue(&writer, &value);
    // Each kind is four bytes, low byte first, with its payload directly after it and no padding.
    // The string takes 7 bytes from offset 16, so the last kind starts at 23 and the total is 27.
    const uint8_t expected[] = {
        2, 0, 0, 0,  3, 0, 0, 0,                // array kind, length 3
        7, 0, 0, 0,  0xFE, 0xFF, 0xFF, 0xFF,    // int32 -2
        1, 0, 0, 0,  'a', 'b', 0,               // string with its zero
        5, 0, 0, 0,                             // undefined: the kind alone
    };
    ASSERT_EQ(writer.Size(), sizeof expected);
    EXPECT_EQ(std::memcmp(writer.Data(), expected, sizeof expected), 0);
}

TEST_F(ObjectClasses, SelfContainingArrayStillEndsInTheValueStream) {
    // The second element is a placeholder, since the array can't be stored in itself until it
    // exists.
    RefDynamicArrayOfRValue* array = NewArray({RValue_MakeReal(1), RValue_MakeUndefined()});
    array->elements[1] = ArrayValue(array);
    RValue value = ArrayValue(array);
    SaveWriter_Memory writer;
    SaveWriter_WriteValue(&writer, &value);
    // kind + length 2, real (kind + f64), inner array written empty (kind + length 0).
    EXPECT_EQ(writer.Size(), 8u + 12u + 8u);
    // Breaks the cycle, so that freeing the array later doesn't lead back to it through its own
    // element.
    array->elements[1] = RValue_MakeUndefined();
}

}  // namespace object_classes_test
