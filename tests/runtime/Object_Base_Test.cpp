/*
 * Exercises script objects through their life: creation with dense members or a member table,
 * reads and writes through prototypes and property getters, marking, release, and reuse from free
 * lists. A member's value sits in the dense array, in the block belonging to the object's table,
 * or in a slot of the shared value pool, and a slot's address has to stay valid while members are
 * added. The object table, free lists, value pool and mark list are shared state, so the tests
 * compare counts with one taken just before or rely on the fixture starting from an empty state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/objects/Object_NativeClass.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue_Pool.h"
#include "runner/runtime/values/RValue_Text.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/Object_TestSupport.h"

namespace object_base_test {

namespace {

// Gives the tests their suite name; the set-up comes from ObjectFixture.
class ObjectBase : public ObjectFixture {};

// Looks at the object's own members, so an inherited one gives null. Variable_FindId registers no
// new name, so a check made through here leaves the known names as they were.
RValue* Member(ZKObjectBase* object, const char* name) { return object->FindOwnSlot(Variable_FindId(nullptr, name)); }

// A getter writes its answer into the caller's result and returns that pointer, which is how
// GetVarForRead comes to answer &temporary.
RValue* ReadFortyTwo(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    *result = RValue_MakeReal(42);
    return result;
}

// The getter sees the object being read as self.
RValue* ReadSelfKind(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    *result = RValue_MakeReal(self != nullptr ? self->ObjectKind() : -1);
    return result;
}

}  // namespace

TEST_F(ObjectBase, DenseMembersStartWithTheDefaultKind) {
    struct Case {
        int32_t defaultKind;
        uint32_t expectedKind;
    };
    // A default of undefined leaves fresh entries zero, which reads as the real 0.
    for (Case c : {Case{MEMBER_KIND_UNSET, VALUE_UNSET}, Case{VALUE_UNDEFINED, VALUE_REAL}, Case{VALUE_INT32, VALUE_INT32}}) {
        // Asks for three dense entries, ids 0 to 2; the last argument is what requests the array.
        ZKObjectBase* object = ZKObjectBase_New(3, c.defaultKind, OBJECT_KIND_STRUCT, true);
        ASSERT_TRUE(object->HasDenseMembers());
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(object->GetVarSlot(i)->kind, c.expectedKind) << "default " << c.defaultKind << " entry " << i;
            // The payload starts at 0 whichever kind the entry gets.
            EXPECT_EQ(object->GetVarSlot(i)->v64, 0);
        }
        // GetVarSlot hands out the array entry itself, so a write through the pointer reaches the
        // object.
        EXPECT_EQ(object->GetVarSlot(1), &object->m_denseMembers[1]);
        // Ids outside the dense array live in the table.
        EXPECT_NE(object->GetVarSlot(100000), nullptr);
        EXPECT_NE(object->m_members, nullptr);
    }
}

TEST_F(ObjectBase, NewObjectsTakeTableSlotsAndStartExtensible) {
    ZKObjectBase* a = NewStruct();
    ZKObjectBase* b = ZKObjectBase_New(2, MEMBER_KIND_UNSET, OBJECT_KIND_PROPERTY, false);
    // Slots 0 and 1 hold because these are the first objects put into an object table that starts
    // empty for the test.
    EXPECT_EQ(a->m_slot, 0);
    EXPECT_EQ(b->m_slot, 1);
    EXPECT_EQ(ObjectSlots_Get(1), b);
    EXPECT_EQ(b->ObjectKind(), OBJECT_KIND_PROPERTY);
    // A dense count of 2 makes no array by itself; the last argument decides.
    EXPECT_FALSE(b->HasDenseMembers());
    EXPECT_EQ(a->m_flags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(a->m_birthCollection, GC_CollectionNumber());
    EXPECT_EQ(a->m_generation, 0);
}

TEST_F(ObjectBase, HasVariableNeedsATableAKnownNameAndASetValue) {
    ZKObjectBase* other = NewStruct();
    other->AddReal("hp", 3, 0);
    ZKObjectBase* object = NewStruct();
    EXPECT_FALSE(object->HasVariable("hp")) << "no table, though the name exists";

    object->InitVariableMap();
    EXPECT_FALSE(object->HasVariable("hp"));
    EXPECT_FALSE(object->HasVariable("neverRegistered"));
    EXPECT_EQ(Variable_FindId(nullptr, "neverRegistered"), -1) << "asking registers nothing";

    // GetVarSlot adds the member when it is absent, so from here on the table has an entry for hp.
    // HasVariable still answers false because the value's kind is unset.
    object->GetVarSlot(Id("hp"));  // added unset
    EXPECT_FALSE(object->HasVariable("hp"));
    object->AddReal("hp", 7, 0);
    EXPECT_TRUE(object->HasVariable("hp"));
    // An unknown name has no id to look up, so the answer is null and no member is added.
    EXPECT_EQ(object->FindVarByName("neverRegistered"), nullptr);
}

TEST_F(ObjectBase, PrototypeMembersAreReadThroughAndCopiedOnWrite) {
    ZKObjectBase* prototype = NewStruct();
    prototype->AddString("title", "car", 0);
    prototype->AddReal("hp", 5, 0);
    ZKObjectBase* object = NewStruct();
    object->m_prototype = prototype;
    RValue temporary = RValue_MakeUndefined();

    // Reading an inherited member answers the prototype's own slot, adding nothing.
    EXPECT_EQ(object->GetVarForRead(Id("hp"), &temporary), Member(prototype, "hp"));
    EXPECT_EQ(object->FindOwnSlot(Id("hp")), nullptr);

    // Writing makes an own member holding a copy; the prototype keeps its value.
    RValue* own = object->GetVarForWrite(Id("title"));
    ASSERT_NE(own, Member(prototype, "title"));
    EXPECT_EQ(TextOf(*own), "car");
    EXPECT_EQ(own->pRefString, Member(prototype, "title")->pRefString);
    // Copying a string value shares its text: the prototype's slot and the own slot hold one
    // reference each, which makes 2.
    EXPECT_EQ(own->pRefString->count, 2);
    // Replacing the own value must give up its reference to the shared text without altering the
    // text, since the prototype still reads it.
    RValue_SetString(own, "truck");
    EXPECT_EQ(TextOf(*Member(prototype, "title")), "car");
    EXPECT_EQ(object->GetVarForWrite(Id("title")), own) << "the own member is found again";

    // Reading a member neither has adds an unset own member.
    RValue* missing = object->GetVarForRead(Id("fuel"), &temporary);
    EXPECT_EQ(missing->kind, VALUE_UNSET);
    EXPECT_EQ(object->FindOwnSlot(Id("fuel")), missing);
    EXPECT_EQ(prototype->FindOwnSlot(Id("fuel")), nullptr);
}

TEST_F(ObjectBase, PropertyMembersAreReadThroughTheirGetter) {
    ZKObjectBase* object = NewStruct();
    // The property object is stored like any object member; it is GetVarForRead that runs the
    // getter instead of answering the property object.
    object->AddObject("answer", Property_Create(nullptr, ReadFortyTwo, nullptr), 0);
    object->AddObject("kind", Property_Create(nullptr, ReadSelfKind, nullptr), 0);
    RValue temporary = RValue_MakeUndefined();
    RValue* read = object->GetVarForRead(Id("answer"), &temporary);
    // The value was computed, so it lives in the caller's temporary and lasts until the next read
    // that uses the same one.
    EXPECT_EQ(read, &temporary);
    EXPECT_EQ(read->val, 42);
    // The kind is changed to one that the property object does not have, so the getter's answer
    // shows that self was the object read and not the property.
    object->m_objectKind = OBJECT_KIND_CONTAINER;
    EXPECT_EQ(object->GetVarForRead(Id("kind"), &temporary)->val, OBJECT_KIND_CONTAINER);
    object->m_objectKind = OBJECT_KIND_STRUCT;

    ZKObjectBase* noGetter = Property_Create(nullptr, nullptr, nullptr);
    // Self is valid here and the getter is missing, so the message comes from the getter check.
    EXPECT_EQ(ReportedBy([&] { Property_CallGetter(noGetter, object, PROPERTY_INDEX_WHOLE, &temporary); }),
              "Unable to get property");
    // Now the getter exists and self is null, so the message comes from the self check.
    EXPECT_EQ(ReportedBy([&] { Property_CallGetter(Property_Create(nullptr, ReadFortyTwo, nullptr), nullptr,
                                                   PROPERTY_INDEX_WHOLE, &temporary); }),
              "Dynamically bound property called with NULL self");
}

TEST_F(ObjectBase, AddHelpersStoreKindsAndFlagsOnlyOnExtensibleObjects) {
    ZKObjectBase* object = NewStruct();
    ZKObjectBase* child = NewStruct();
    int marker = 0;
    object->AddInt("count", 3, 0x1);
    object->AddBool("ready", 0x100, 0x2);  // only the low byte counts
    // 1 << 40 does not fit in 32 bits, so any narrowing on the way into the member would show.
    object->AddInt64("big", int64_t(1) << 40, 0);
    object->AddPtr("where", &marker, 0);
    object->AddObject("child", child, 0x6);
    object->AddString("name", "van", 0x4);

    // AddInt stores no integer kind: the 3 becomes a real with val 3.
    EXPECT_EQ(Member(object, "count")->kind, VALUE_REAL);
    EXPECT_EQ(Member(object, "count")->val, 3);
    EXPECT_EQ(Member(object, "count")->flags, 0x1u);
    EXPECT_EQ(Member(object, "ready")->kind, VALUE_BOOL);
    // 0x100 & 0xff is 0, so the stored value is false although the argument was not zero.
    EXPECT_EQ(Member(object, "ready")->val, 0.0);
    EXPECT_EQ(Member(object, "big")->v64, int64_t(1) << 40);
    EXPECT_EQ(Member(object, "where")->ptr, &marker);
    EXPECT_EQ(Member(object, "child")->pObj, child);
    EXPECT_EQ(Member(object, "child")->flags, 0x6u);
    EXPECT_EQ(TextOf(*Member(object, "name")), "van");

    // A member's own text may be added again: it is copied before the old value goes.
    object->AddString("name", Member(object, "name")->pRefString->text, 0);
    EXPECT_EQ(TextOf(*Member(object, "name")), "van");

    RValue shared;
    RValue_InitString(&shared, "shared");
    object->AddValue("copy", &shared, 0x7);
    // One reference belongs to shared and one to the member: AddValue copies the value, and the
    // caller still has to release its own, as is done below.
    EXPECT_EQ(shared.pRefString->count, 2);
    EXPECT_EQ(Member(object, "copy")->flags, 0x7u);
    object->AddReal("copy", 1, 0);  // replacing releases the string
    EXPECT_EQ(shared.pRefString->count, 1);
    RValue_Free(&shared);

    // Clearing the flag turns the add of a new name into a no-op, so a caller that depends on the
    // member has to check that it exists.
    object->m_flags &= ~OBJECT_FLAG_EXTENSIBLE;
    object->AddReal("late", 1, 0);
    EXPECT_EQ(object->FindOwnSlot(Id("late")), nullptr);
}

TEST_F(ObjectBase, RecycledStructComesBackClean) {
    ZKObjectBase* prototype = NewStruct();
    ZKObjectBase* object = NewStruct();
    object->AddString("name", "van", 0);
    object->AddReal("hp", 9, 0);
    object->m_prototype = prototype;
    object->m_className = "Car";
    // These bits, the prototype and the class name are set so that anything the recycling failed
    // to reset would show on the next struct.
    object->m_flags |= OBJECT_FLAG_CLASS_NAMED | OBJECT_FLAG_DISPOSED;
    const int32_t liveBefore = ObjectSlots_LiveCount();

    object->FreeNow(true);
    // A freed record gives up its object table slot at once and carries -1 while it waits in the
    // free list. Its memory is kept for reuse, which is why the field can still be read here.
    EXPECT_EQ(object->m_slot, -1);
    EXPECT_EQ(ObjectSlots_LiveCount(), liveBefore - 1);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 1);

    ZKObjectBase* again = NewStruct();
    // The same address comes back because this record is the one entry in the free list of the
    // struct kind.
    ASSERT_EQ(again, object);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 0);
    EXPECT_GE(again->m_slot, 0);
    EXPECT_EQ(again->m_prototype, nullptr);
    EXPECT_EQ(again->m_className, nullptr);
    EXPECT_EQ(again->m_flags & ~OBJECT_FLAG_BLOCK_SIZE, OBJECT_FLAG_EXTENSIBLE) << "the kept block keeps its size";
    EXPECT_FALSE(again->HasVariable("name"));
    EXPECT_FALSE(again->HasVariable("hp"));
    ASSERT_NE(again->m_members, nullptr) << "the small table is kept for reuse";
    EXPECT_EQ(again->m_members->Count(), 0);

    // Other kinds are not recycled.
    ZKObjectBase* accessorPair = ZKObjectBase_New(2, MEMBER_KIND_UNSET, OBJECT_KIND_ACCESSOR, true);
    // Free lists are kept by kind: a freed record of the accessor kind goes to the list of that
    // kind, and the next request for the kind gets it back.
    accessorPair->FreeNow(false);
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_ACCESSOR), 1);
    ZKObjectBase* pairAgain = ZKObjectBase_New(2, MEMBER_KIND_UNSET, OBJECT_KIND_ACCESSOR, true);
    EXPECT_EQ(pairAgain, accessorPair);
    EXPECT_TRUE(pairAgain->HasDenseMembers()) << "a dense array is made again";
    EXPECT_EQ(pairAgain->GetVarSlot(1)->kind, VALUE_UNSET);

    ObjectFreeLists_Clear();
    EXPECT_EQ(ObjectFreeList_Count(OBJECT_KIND_STRUCT), 0);
}

// The collector marks a record of ZKObjectBase itself on the spot; a derived class, even one of
// the struct kind, goes through its own mark operation.
TEST_F(ObjectBase, OnlyARecordOfTheBaseClassIsPlain) {
    ZKObjectBase* plain = NewStruct();
    EXPECT_TRUE(ZKObjectBase_IsPlainRecord(plain));
    EXPECT_FALSE(ZKObjectBase_IsPlainRecord(WeakRef_Create(plain)));
    // A class of the struct kind that adds nothing.
    class DerivedStruct : public ZKObjectBase {
    public:
        DerivedStruct() : ZKObjectBase(0, MEMBER_KIND_UNSET) {}
    };
    DerivedStruct derived;
    // The kind equals that of a plain struct, so a test of the kind could not tell the two apart;
    // the class of the record has to decide.
    ASSERT_EQ(derived.ObjectKind(), OBJECT_KIND_STRUCT);
    EXPECT_FALSE(ZKObjectBase_IsPlainRecord(&derived));
    // Locals are made as records of the base class itself, so they count as plain too.
    EXPECT_TRUE(ZKObjectBase_IsPlainRecord(Locals_Create(2)));
}

TEST_F(ObjectBase, LocalsAreStructsWithoutADenseArray) {
    ZKObjectBase* locals = Locals_Create(4);
    EXPECT_EQ(locals->ObjectKind(), OBJECT_KIND_STRUCT);
    EXPECT_STREQ(locals->m_className, "Locals");
    // The count is kept although there is no array, so code must ask HasDenseMembers before it
    // indexes m_denseMembers and not go by m_denseCount.
    EXPECT_EQ(locals->m_denseCount, 4);
    EXPECT_FALSE(locals->HasDenseMembers());
    EXPECT_EQ(locals->m_next, nullptr);
    EXPECT_EQ(locals->GetVarSlot(2)->kind, VALUE_UNSET) << "members live in the table";
}

TEST_F(ObjectBase, ThreadSideReleaseLeavesStringsAndArraysToTheMainThread) {
    ZKObjectBase* object = ZKObjectBase_New(2, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, true);
    RValue text;
    RValue_InitString(&text, "kept");
    object->AddValue("label", &text, 0);
    RValue_InitCopy(object->GetVarSlot(0), &text);
    object->AddReal("speed", 3, 0);
    // The three references are text itself, the table member label and dense entry 0.
    ASSERT_EQ(text.pRefString->count, 3);
    // Taken once the members are in place, so a slot handed to the pool during the release would
    // raise the count above it.
    const int32_t recycledBefore = RValuePool_RecycledCount();

    GCDeferredContext context;
    object->ThreadFree(&context);
    EXPECT_EQ(text.pRefString->count, 3) << "counts change on the main thread only";
    // The two noted releases are label and dense entry 0; speed is a real and has nothing to
    // release.
    EXPECT_EQ(context.releaseCount, 2);
    EXPECT_FALSE(object->HasDenseMembers());

    // The noted releases are carried out here and take the count from 3 down to 1, which is the
    // reference text still holds.
    GCDeferred_Process(&context);
    EXPECT_EQ(text.pRefString->count, 1);
    // Both members held slots of the object's own block, which it keeps for reuse.
    EXPECT_EQ(RValuePool_RecycledCount(), recycledBefore);
    ASSERT_NE(object->m_members, nullptr);
    // The two table members took the block's first two values.
    for (int32_t i = 0; i < 2; ++i) {
        const RValue& value = object->BlockValues()[i];
        // Neither kind holds a reference, so either one counts as released.
        EXPECT_TRUE(RValue_Kind(&value) == VALUE_UNSET || RValue_Kind(&value) == VALUE_UNDEFINED) << "released";
    }
    GCDeferred_Free(&context);
    RValue_Free(&text);
}

TEST_F(ObjectBase, ValuePoolReusesRecycledSlots) {
    RValue* slot = RValuePool_Alloc();
    EXPECT_EQ(slot->kind, VALUE_UNSET);
    const uint64_t freeBefore = RValuePool_FreeBytes();
    RValuePool_Recycle(slot, nullptr);
    EXPECT_EQ(RValuePool_FreeBytes(), freeBefore + sizeof(RValue));
    // The slot recycled last is handed out first and at the same address, so a pointer kept past
    // the recycling would see some other member's value.
    EXPECT_EQ(RValuePool_Alloc(), slot);
    // Given back so that the test leaves no slot taken.
    RValuePool_Recycle(slot, nullptr);
}

TEST_F(ObjectBase, MarkingQueuesWhatTheObjectRefersTo) {
    ZKObjectBase* prototype = NewStruct();
    ZKObjectBase* member = NewStruct();
    ZKObjectBase* dense = NewStruct();
    ZKObjectBase* object = ZKObjectBase_New(1, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, true);
    object->m_prototype = prototype;
    object->AddObject("member", member, 0);
    *object->GetVarSlot(0) = ObjectValue(dense);
    // Registers itself with object, which is how marking object can find it later.
    CWeakRef* weakRef = WeakRef_Create(object);
    // Four words of 32 bits cover the 128 slots passed as the limit below.
    uint32_t bitmap[4] = {};

    ASSERT_TRUE(object->Mark(bitmap, 128));
    EXPECT_EQ(object->m_lastMark, GC_CollectionNumber());
    // The object's bit is bit m_slot & 31 of word m_slot >> 5; slot 35, for example, is bit 3 of
    // word 1.
    EXPECT_NE(bitmap[object->m_slot >> 5] & (1u << (object->m_slot & 31)), 0u);
    std::vector<ZKObjectBase*> queued;
    for (int32_t i = 0; i < GCMarkList_Count(); ++i) queued.push_back(GCMarkList_Entry(i)->object);
    // The order is part of the check: prototype, table member, dense entry, then the weak
    // reference made to the object. A weak reference is thus queued by its target, although the
    // reference does not hold the target in return.
    EXPECT_EQ(queued, (std::vector<ZKObjectBase*>{prototype, member, dense, weakRef}));
    EXPECT_NE(member->m_flags & OBJECT_FLAG_MARK_QUEUED, 0);

    // The second call answers false and queues nothing more, which the count of 4 below confirms.
    EXPECT_FALSE(object->Mark(bitmap, 128)) << "once per collection";
    member->AddToMarkList(false);
    EXPECT_EQ(GCMarkList_Count(), 4) << "queued objects are not queued twice";
    // Resetting the list also clears the queued bit of its entries. Left set, the bit would keep
    // the object from being queued again later.
    GCMarkList_Reset();
    EXPECT_EQ(member->m_flags & OBJECT_FLAG_MARK_QUEUED, 0);

    // Being queued is not being marked: member has only waited in the list so far, so its first
    // MarkSelf succeeds and the second is refused.
    EXPECT_TRUE(member->MarkSelf(bitmap, 128));
    EXPECT_FALSE(member->MarkSelf(bitmap, 128));
}

// The first members' values live in the table's block, later ones in the value pool; a slot
// taken before more members come (the table grows past its block and moves its entries) still
// is the member's slot.
TEST_F(ObjectBase, MemberSlotsStayPutWhileMembersAreAdded) {
    ZKObjectBase* object = NewStruct();
    std::vector<RValue*> slots;
    for (int32_t i = 0; i < 24; ++i) {
        // The pointer may be kept because a table entry holds a pointer to its value: growth moves
        // the entries and leaves the values where they are.
        RValue* slot = object->GetOrAddVarByName(("m" + std::to_string(i)).c_str());
        *slot = RValue_MakeReal(i);
        slots.push_back(slot);
    }
    EXPECT_GT(object->m_members->Capacity(), 8) << "the table grew";
    // Read after the growth. Values are given out in the order of adding, block first, so with n
    // values in the block the members m0 to m(n-1) lie there and the others in the pool.
    const int32_t inBlock = object->BlockValueCount();
    ASSERT_GE(inBlock, 2);
    for (int32_t i = 0; i < 24; ++i) EXPECT_EQ(object->IsBlockValue(slots[size_t(i)]), i < inBlock) << i;
    for (int32_t i = 0; i < 24; ++i) {
        const std::string name = "m" + std::to_string(i);
        ASSERT_EQ(Member(object, name.c_str()), slots[size_t(i)]) << name;
        *slots[size_t(i)] = RValue_MakeReal(i * 10);  // written through the kept pointer
        RValue temporary = RValue_MakeUnset();
        EXPECT_EQ(object->GetVarForRead(Id(name.c_str()), &temporary)->val, i * 10) << name;
    }
}

// A recycled struct keeps its block; the members it gets beyond the block's values take pool
// slots, and marking reaches members of both kinds.
TEST_F(ObjectBase, RecycledStructWithMoreMembersThanItsBlockHolds) {
    ZKObjectBase* object = NewStruct();
    object->ReserveMembers(2);  // a two-member literal's block: two values
    ASSERT_EQ(object->BlockValueCount(), 2);
    object->AddReal("a", 1, 0);
    object->AddReal("b", 2, 0);
    MemberBlock* block = object->Block();
    object->FreeNow(true);
    ZKObjectBase* again = NewStruct();
    ASSERT_EQ(again, object);
    ASSERT_EQ(again->Block(), block) << "the block is kept";
    // The block stayed, but the values of the old members a and b have to be free again.
    EXPECT_EQ(again->BlockValuesInUse(), 0u);

    std::vector<ZKObjectBase*> held;
    for (const char* name : {"first", "second", "third", "fourth"}) {
        held.push_back(NewStruct());
        again->AddObject(name, held.back(), 0);
    }
    // The mask has one bit for each block value: values 0 and 1 in use give binary 11, which is 3.
    // The members third and fourth do not appear in it.
    EXPECT_EQ(again->BlockValuesInUse(), 3u);
    EXPECT_EQ(again->m_members->Count(), 4);
    for (size_t i = 0; i < held.size(); ++i) {
        const char* name = std::vector<const char*>{"first", "second", "third", "fourth"}[i];
        EXPECT_EQ(again->IsBlockValue(Member(again, name)), i < 2) << name;
        EXPECT_EQ(Member(again, name)->pObj, held[i]) << name;
    }
    uint32_t bitmap[4] = {};
    ASSERT_TRUE(again->Mark(bitmap, 128));
    std::vector<ZKObjectBase*> queued;
    for (int32_t i = 0; i < GCMarkList_Count(); ++i)
        if (GCMarkList_Entry(i)->object != again->m_prototype) queued.push_back(GCMarkList_Entry(i)->object);
    // The order in which the members are queued is not what is tested here, so both lists are
    // sorted by address first.
    std::sort(queued.begin(), queued.end());
    std::sort(held.begin(), held.end());
    EXPECT_EQ(queued, held) << "block and pool members are both marked";
    GCMarkList_Reset();

    // Released again, the pool members go back to the pool and the block's values stay put.
    const int32_t recycledBefore = RValuePool_RecycledCount();
    again->FreeNow(true);
    // The 2 are the slots of third and fourth; first and second lie in the block and must not
    // reach the pool.
    EXPECT_EQ(RValuePool_RecycledCount(), recycledBefore + 2);
    EXPECT_EQ(again->Block(), block);
}

TEST_F(ObjectBase, PreFreeClearsWeakReferences) {
    ZKObjectBase* target = NewStruct();
    CWeakRef* weakRef = WeakRef_Create(target);
    // The target keeps a list of the weak references to it, so its release can clear them
    // directly.
    ASSERT_EQ(target->m_weakRefCount, 1);
    RValue temporary = RValue_MakeUndefined();
    // The name ref is answered through GetVarForRead: an object value while the target lives,
    // undefined once it is gone.
    RValue* read = weakRef->GetVarForRead(Id("ref"), &temporary);
    ASSERT_EQ(read->kind, VALUE_OBJECT);
    EXPECT_EQ(read->pObj, target);

    target->FreeNow(false);
    EXPECT_EQ(weakRef->m_target, nullptr);
    EXPECT_EQ(weakRef->GetVarForRead(Id("ref"), &temporary)->kind, VALUE_UNDEFINED);

    // A weak reference freed first leaves its target's list.
    ZKObjectBase* second = NewStruct();
    CWeakRef* first = WeakRef_Create(second);
    CWeakRef* other = WeakRef_Create(second);
    // The release has to take the weak reference off the target's list; otherwise the target's own
    // release would later write to a freed record.
    first->FreeNow(false);
    ASSERT_EQ(second->m_weakRefCount, 1);
    EXPECT_EQ(second->m_weakRefs[0], other);
    // Setting a null target takes the reference off the list just as freeing it does.
    other->SetTarget(nullptr);
    EXPECT_EQ(second->m_weakRefCount, 0);
    // Its last one gone, the target keeps no list (the count alone tells the pre-free there is none
    // to clear), and one made afterwards is still cleared when the target goes.
    EXPECT_EQ(second->m_weakRefs, nullptr);
    // Made after the list was given up, so the target has to start a new one.
    CWeakRef* later = WeakRef_Create(second);
    second->FreeNow(false);
    EXPECT_EQ(later->m_target, nullptr);
}

TEST_F(ObjectBase, WeakReferenceRefIsNotAnArray) {
    CWeakRef* weakRef = WeakRef_Create(NewStruct());
    // The one argument is taken as an index. The property ref holds a single target, so the getter
    // reports an error instead of ignoring the index.
    RValue index = RValue_MakeInt64(3);
    RValue* arguments[1] = {&index};
    RValue result = RValue_MakeUndefined();
    EXPECT_EQ(ReportedBy([&] { WeakRef_GetTarget(weakRef, weakRef, &result, 1, arguments); }),
              "trying to index a property which is not an array");
    EXPECT_STREQ(weakRef->m_className, "WeakRef");
}

TEST_F(ObjectBase, DisposeMethodIsLookedUpOnlyWhileTheMainLoopRuns) {
    ZKObjectBase* prototype = NewStruct();
    // The method is put on the prototype, so finding it also shows that the lookup goes on to
    // m_prototype.
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);
    prototype->AddObject("@@Dispose@@", method, 0);
    ZKObjectBase* object = NewStruct();
    object->m_prototype = prototype;
    RValue found = RValue_MakeUndefined();

    // The member exists, but without a running main loop it is not looked up. The result goes from
    // undefined to unset, so the call writes its answer even when it finds nothing.
    object->GetDisposeMethod(&found);
    EXPECT_EQ(found.kind, VALUE_UNSET);
    SetMainLoopRunningForTest(true);
    object->GetDisposeMethod(&found);
    EXPECT_EQ(found.kind, VALUE_OBJECT);
    EXPECT_EQ(found.pObj, method);
}

TEST_F(ObjectBase, NativeClassTextWarnsAboutRecursion) {
    ZKObjectBase* object = NewStruct();
    object->AddReal("wheels", 4, 0);
    // The object holds itself, so writing it out would not end unless an object already being
    // written is recognised.
    object->AddObject("self", object, 0);
    RValue undefined = RValue_MakeUndefined();
    object->AddValue("spare", &undefined, 0);
    object->GetVarSlot(Id("hidden"));  // unset members are left out
    RValue text = RValue_MakeUndefined();

    NativeClass_ToText(&text, object);
    const std::string shown = TextOf(text);
    EXPECT_EQ(shown.substr(0, 2), "{ ");
    EXPECT_EQ(shown.substr(shown.size() - 2), " }");
    EXPECT_NE(shown.find("wheels : 4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("self : \"Warning: recursive struct found\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("spare : undefined"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
    // Comparing the sizes shows that nothing besides the three members was written, without fixing
    // the order in which they appear.
    EXPECT_EQ(shown.size(), std::string("{ wheels : 4, self : \"Warning: recursive struct found\", spare : undefined }").size());
    // The set of visited objects must be empty again: an entry left behind would make the next
    // text of this object warn of a recursion that is not there.
    EXPECT_EQ(VisitedSet_Count(), 0);
    RValue_Free(&text);
}

TEST_F(ObjectBase, NativeClassesShareOnePrototypeWithTheirAccessors) {
    const NativeAccessorRow rows[] = {{"answer", ReadFortyTwo, nullptr}};
    // The caller keeps the class prototype here. Null makes the first InitNativeClass create it
    // and store it through the pointer; the second call finds it set and reuses it.
    ZKObjectBase* classPrototype = nullptr;
    ZKObjectBase* first = NewStruct();
    ZKObjectBase* second = NewStruct();
    first->InitNativeClass(&classPrototype, "Curve", "CurvePrototype", rows, 1);
    ASSERT_NE(classPrototype, nullptr);
    ZKObjectBase* made = classPrototype;
    second->InitNativeClass(&classPrototype, "Curve", "CurvePrototype", rows, 1);
    EXPECT_EQ(classPrototype, made) << "made once";
    EXPECT_EQ(second->m_prototype, made);
    EXPECT_STREQ(second->m_className, "Curve");
    EXPECT_STREQ(made->m_className, "CurvePrototype");
    EXPECT_TRUE(made->HasVariable("toString"));

    RValue temporary = RValue_MakeUndefined();
    // The accessor was set up on the shared prototype, so this read passes from first to the
    // prototype, finds the property there and runs its getter.
    EXPECT_EQ(first->GetVarForRead(Id("answer"), &temporary)->val, 42);
    const RValue* toString = made->FindOwnSlot(Id("toString"));
    ASSERT_EQ(toString->kind, VALUE_OBJECT);
    EXPECT_TRUE(toString->pObj->IsMethod());
    EXPECT_EQ(toString->flags, uint32_t(FLAG_CONFIGURABLE | FLAG_WRITABLE));
}

// A new struct's first members added in one go are the members ReserveMembers and then
// AddAbsentVarSlot for each name in order make: the same flags, block values and ids, table
// entries and start kinds, whether the struct is new or recycled with a block of any size, and
// for counts the block cannot hold whole (the rest are added one by one, as a literal does).
TEST_F(ObjectBase, FirstMembersInOneGoAreTheMembersAddedOneByOne) {
    std::vector<int32_t> ids;
    // The names are registered once, up front, so both objects are given the same ids and their
    // table entries can be compared.
    for (int32_t i = 0; i < 10; ++i) ids.push_back(Id(("firstgo" + std::to_string(i)).c_str()));
    const int32_t recycledReserves[] = {-1, 0, 2, 3, 5, 8};  // -1: a new record; 0: the default block
    for (const int32_t defaultKind : {MEMBER_KIND_UNSET, int32_t(VALUE_UNDEFINED)}) {
        for (const int32_t reserve : recycledReserves) {
            for (int32_t count = 0; count <= int32_t(ids.size()); ++count) {
                // Takes a waiting record from the free list when there is one, unlike the plain
                // new used for a reserve of -1.
                auto make = [&] { return ZKObjectBase_New(0, defaultKind, OBJECT_KIND_STRUCT, false); };
                ZKObjectBase* oneByOne = nullptr;
                ZKObjectBase* inOneGo = nullptr;
                if (reserve < 0) {
                    oneByOne = new ZKObjectBase(0, defaultKind);
                    inOneGo = new ZKObjectBase(0, defaultKind);
                } else {
                    // Two records with blocks of one size, freed and taken back.
                    ZKObjectBase* used[2];
                    for (ZKObjectBase*& record : used) {
                        record = make();
                        if (reserve > 0) record->ReserveMembers(reserve);
                        // One member makes sure that a block exists even when nothing was
                        // reserved, and leaves an old id for the recycled record to cope with.
                        record->AddReal("before", 1, 0);
                    }
                    // Both are freed before either is taken back, so the pair below consists of
                    // two distinct recycled records.
                    for (ZKObjectBase* record : used) record->FreeNow(true);
                    oneByOne = make();
                    inOneGo = make();
                    // A table too large to keep is dropped: then both start without one.
                    ASSERT_EQ(oneByOne->BlockValueCount(), inOneGo->BlockValueCount());
                }
                const std::string at = "kind " + std::to_string(defaultKind) + " reserve " + std::to_string(reserve) +
                                       " count " + std::to_string(count);
                oneByOne->ReserveMembers(count);
                for (int32_t i = 0; i < count; ++i) oneByOne->AddAbsentVarSlot(ids[size_t(i)]);
                // Answers how many ids went in, counted from the front of the list; the loop after
                // it continues at that index.
                const int32_t inBlock = inOneGo->AddFirstBlockMembers(ids.data(), count);
                for (int32_t i = inBlock; i < count; ++i) inOneGo->AddAbsentVarSlot(ids[size_t(i)]);

                // With 10 ids and a block of 8 values, for example, 8 would go in at once and 2
                // would be left for the loop.
                EXPECT_EQ(inBlock, std::min(count, inOneGo->BlockValueCount())) << at;
                ASSERT_EQ(inOneGo->m_flags, oneByOne->m_flags) << at;
                ASSERT_EQ(inOneGo->BlockValueCount(), oneByOne->BlockValueCount()) << at;
                ASSERT_EQ(inOneGo->m_members->Capacity(), oneByOne->m_members->Capacity()) << at;
                // Count 0 comes through here too, so both ways of adding have to leave a table
                // even when they add no member.
                ASSERT_EQ(inOneGo->m_members->Count(), count) << at;
                const int32_t values = inOneGo->BlockValueCount();
                // Whether a block keeps ids depends on its number of values, so Ids may be asked
                // for only after HasIds agrees.
                if (MemberBlock::HasIds(values)) {
                    // Only values whose bit is set are compared; nothing is required of the id
                    // beside an unused value.
                    for (int32_t v = 0; v < values; ++v)
                        if ((inOneGo->BlockValuesInUse() >> v) & 1u) {
                            EXPECT_EQ(inOneGo->Block()->Ids(values)[v], oneByOne->Block()->Ids(values)[v]) << at;
                        }
                }
                // Table entries slot for slot; a value is the same block slot, or a pool slot in both.
                auto where = [](ZKObjectBase* object, RValue* slot) {
                    // The two objects have different addresses, so a block value is turned into
                    // its index within the block. Pool slots have no such position and become -1.
                    return object->IsBlockValue(slot) ? int32_t(slot - object->BlockValues()) : -1;
                };
                for (int32_t slot = 0; slot < inOneGo->m_members->Capacity(); ++slot) {
                    const auto& expected = oneByOne->m_members->Slots()[slot];
                    const auto& made = inOneGo->m_members->Slots()[slot];
                    ASSERT_EQ(made.hash, expected.hash) << at << " slot " << slot;
                    // Hash 0 marks an empty entry, so its key and value are not compared.
                    if (expected.hash == 0) continue;
                    EXPECT_EQ(made.k, expected.k) << at << " slot " << slot;
                    EXPECT_EQ(where(inOneGo, made.v), where(oneByOne, expected.v)) << at << " slot " << slot;
                }
                for (int32_t i = 0; i < count; ++i) {
                    const RValue* member = inOneGo->FindOwnSlot(ids[size_t(i)]);
                    ASSERT_NE(member, nullptr) << at << " member " << i;
                    // A table member starts with the default kind itself, undefined included,
                    // whereas a dense entry with that default starts as the real 0.
                    EXPECT_EQ(member->kind, uint32_t(defaultKind)) << at << " member " << i;
                    EXPECT_EQ(member->v64, 0) << at << " member " << i;
                }
                // An object that has members already is left as it is.
                if (count > 0) {
                    const int32_t flags = inOneGo->m_flags;
                    // The answer 0 means that nothing was added; a caller must then add the id
                    // some other way, as the loop above does for the remainder.
                    EXPECT_EQ(inOneGo->AddFirstBlockMembers(ids.data(), 1), 0) << at;
                    EXPECT_EQ(inOneGo->m_flags, flags) << at;
                    EXPECT_EQ(inOneGo->m_members->Count(), count) << at;
                }
                for (ZKObjectBase* object : {oneByOne, inOneGo}) {
                    // A record made with plain new is deleted. The others go back to the free
                    // list, from which later rounds can take them.
                    if (reserve < 0)
                        delete object;
                    else
                        object->FreeNow(true);
                }
            }
        }
    }
}

// Reads of a block member scan the ids the block keeps beside its values instead of probing the
// table. A model of random additions, removals, recycling and block sizes checks after every step
// that the scan finds exactly what the table holds: an id left behind by a removed member, or by
// the struct a recycled record was before, must never be found again.
TEST_F(ObjectBase, BlockIdsFindWhatTheTableHoldsThroughRemovalsAndRecycling) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < 14; ++i) ids.push_back(Id(("blockid" + std::to_string(i)).c_str()));
    // The seed is fixed, so the step number in a failure message leads to the same state on the
    // next run.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t bound) {
        // A linear congruential step modulo 2^32. The low bits of such a sequence repeat after
        // short cycles, so the lowest 8 are shifted out before the remainder is taken.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    const int32_t reserves[] = {0, 2, 3, 5, 6, 8};  // 0: the default block made on the first member
    ZKObjectBase* object = NewStruct();
    std::vector<bool> model(ids.size(), false);
    // Compares three views of each id: FindOwnSlot, the table's own search, and the model. The
    // first two must agree on the very same slot, not just on an equal value.
    auto check = [&](int step) {
        for (size_t i = 0; i < ids.size(); ++i) {
            const RValue* truth = object->m_members != nullptr ? object->m_members->FindValue(ids[i], nullptr) : nullptr;
            ASSERT_EQ(object->FindOwnSlot(ids[i]), truth) << "step " << step << " id " << i;
            ASSERT_EQ(truth != nullptr, bool(model[i])) << "step " << step << " id " << i;
            if (truth != nullptr) {
                // A member holds its own id as its value, so a slot that belongs to another member
                // would be noticed.
                ASSERT_EQ(truth->val, double(ids[i])) << "step " << step << " id " << i;
            }
        }
    };
    for (int step = 0; step < 3000; ++step) {
        // Of the 20 outcomes, 0 to 10 set a member, 11 to 17 remove one, and 18 and 19 recycle the
        // object. Additions outweigh removals, so members build up between two recyclings.
        const uint32_t what = next(20);
        const size_t i = next(uint32_t(ids.size()));
        if (what < 11) {
            *object->GetVarSlot(ids[i]) = RValue_MakeReal(ids[i]);
            model[i] = true;
        } else if (what < 18) {
            // The answer tells whether the member was there; removing an absent one is an ordinary
            // case that must change nothing.
            EXPECT_EQ(Object_RemoveMember(object, ids[i]), bool(model[i])) << "step " << step;
            model[i] = false;
        } else {
            // The record goes back to its free list with its block and comes out as a new struct.
            object->FreeNow(true);
            ZKObjectBase* again = NewStruct();
            // The record comes back at the same address, so object can go on being used as the
            // name of the new struct.
            ASSERT_EQ(again, object);
            std::fill(model.begin(), model.end(), false);
            // A reservation may give the recycled record a block of another size, while 0 leaves
            // it with what it kept.
            if (const int32_t reserve = reserves[next(6)]; reserve > 0) object->ReserveMembers(reserve);
        }
        check(step);
        // An ASSERT inside check leaves just the lambda, so the loop has to stop by itself;
        // without this, one mismatch would be reported again at later steps.
        if (HasFatalFailure()) return;
    }
}

}  // namespace object_base_test
