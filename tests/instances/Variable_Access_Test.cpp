/*
 * Checks variable reads and writes on structs, on instances and through target numbers, and also
 * the lookups and names that support them. Tests put instances into the fixture's room or the
 * runner's lists, give them members, and then call the access functions by object, by id or by
 * target value. Failures show up in two ways: in the answer with the value left behind, and in the
 * error text that ReportedBy collects. Many tests therefore start the result with a known value,
 * or check that the error text is empty, to tell a quiet miss from a reported one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/values/Array.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/instances/Variable_TestSupport.h"

namespace {

using VariableAccess = VariableFixture;

// Leaves the written value on the object it was called for. The test can then see that the setter
// ran, and that self was the object written to and not the prototype that holds the accessor.
RValue* RecordingSetter(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t, RValue** args) {
    self->AddValue("seenBySetter", args[0], 0);
    return result;
}

// Answers a number no test writes, so reading 42 proves that the value came from the getter and
// not from a stored member.
RValue* ConstantGetter(ZKObjectBase*, ZKObjectBase*, RValue* result, int32_t, RValue**) {
    *result = RValue_MakeReal(42);
    return result;
}

// ---- reads on objects ----

TEST_F(VariableAccess, ObjectReadsOwnMemberThenPrototypeChainAndMissingIsUnset) {
    ZKObjectBase* grandparent = NewStruct();
    ZKObjectBase* parent = NewStruct();
    ZKObjectBase* child = NewStruct();
    parent->m_prototype = grandparent;
    child->m_prototype = parent;
    SetMember(grandparent, "speed", 3);
    SetMember(child, "lap", 1);
    // An unset own member (left by an earlier read) must not hide the inherited one.
    child->GetVarSlot(Id("speed"));

    EXPECT_EQ(MemberOf(child, "lap"), 1);
    EXPECT_EQ(MemberOf(child, "speed"), 3);

    // The result starts as 9 so that the unset kind below proves a failed read overwrites what was
    // there before.
    HeldValue result(RValue_MakeReal(9));
    EXPECT_FALSE(Variable_GetOnObject(child, Id("missing"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNSET);
    EXPECT_EQ(Variable_GetHolder(), nullptr);
}

TEST_F(VariableAccess, WriteModeReadMakesAnEmptyArrayAndHandsOutTheElement) {
    ZKObjectBase* s = NewStruct();
    HeldValue place;
    // The two flags ask for a place to write to instead of a value. The member does not exist yet,
    // so the call has to create the array and make it long enough for index 2, which gives length
    // 3.
    ASSERT_TRUE(Variable_GetOnObject(s, Id("grid"), 2, &place.value, true, true));
    ASSERT_EQ(RValue_Kind(&place.value), VALUE_PTR);
    const RValue* member = s->FindOwnSlot(Id("grid"));
    ASSERT_NE(member, nullptr);
    ASSERT_EQ(RValue_Kind(member), VALUE_ARRAY);
    EXPECT_EQ(member->pArray->length, 3);
    // The pointer leads into the member's own array and not into a copy, so a value written
    // through it ends up in the struct.
    EXPECT_EQ(place.value.ptr, member->pArray->ElementAt(2));
}

TEST_F(VariableAccess, InstanceBuiltInsUseTheirRowsButStructsKeepMembersOfThatName) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    car->x = 12;
    EXPECT_EQ(MemberOf(car, "x"), 12);
    ZKObjectBase* s = NewStruct();
    SetMember(s, "x", 5);
    EXPECT_EQ(MemberOf(s, "x"), 5);
    // The value lives in the instance's x field. An own slot beside it would be a second copy that
    // could differ from the field.
    EXPECT_EQ(car->FindOwnSlot(m_x), nullptr);
}

TEST_F(VariableAccess, BuiltInRowsOutsideTheTableReadAndWriteNothing) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    HeldValue result(RValue_MakeReal(1));
    // Both row numbers lie beyond the registered rows. They must be refused before the table is
    // used, and the 1 in the result must be replaced by unset.
    EXPECT_FALSE(Variable_GetBuiltIn(car, 400, ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNSET);
    EXPECT_FALSE(Variable_GetBuiltIn(car, 10000, ARRAY_INDEX_WHOLE, &result.value));
    RValue v = RValue_MakeReal(3);
    // This row exists but cannot be written. The write to x below succeeds with the same value, so
    // the refusals come from the rows and not from the value.
    EXPECT_FALSE(Variable_SetBuiltIn(car, m_fps, ARRAY_INDEX_WHOLE, &v));
    EXPECT_FALSE(Variable_SetBuiltIn(car, 10000, ARRAY_INDEX_WHOLE, &v));
    EXPECT_TRUE(Variable_SetBuiltIn(car, m_x, ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(car->x, 3);
    EXPECT_STREQ(Variable_BuiltInName(m_fps), "fps");
}

TEST_F(VariableAccess, RowsFromTheMarkOnAreGlobalBuiltIns) {
    // Rows are numbered in the order they are registered. The mark is 2, so a row added now falls
    // on the global side, while x lies below it.
    const int32_t room = Variable_RegisterBuiltIn("room", GetFps, nullptr);
    EXPECT_TRUE(Variable_IsInstanceBuiltIn(m_x));
    EXPECT_FALSE(Variable_IsInstanceBuiltIn(room));
    EXPECT_EQ(Variable_InstanceBuiltInMark(), 2);
}

// ---- reads by target ----

TEST_F(VariableAccess, NooneReadsUndefined) {
    HeldValue result(RValue_MakeReal(1));
    // The read counts as a success and gives undefined. That differs from a target with no
    // instance, which leaves the result unset.
    EXPECT_TRUE(Variable_GetOnId(TARGET_NOONE, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNDEFINED);
}

TEST_F(VariableAccess, ObjectWithoutInstancesReadsNothingWithoutAnError) {
    HeldValue result(RValue_MakeUnset());
    std::string error =
        ReportedBy([&] { EXPECT_TRUE(Variable_GetOnId(EMPTY_OBJECT, Id("hp"), ARRAY_INDEX_WHOLE, &result.value)); });
    EXPECT_EQ(error, "");
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNSET);
}

TEST_F(VariableAccess, AllReadsTheLastInstanceThatHasTheVariable) {
    // Each instance added is given a smaller depth, so the room's list runs from the one added last.
    AddInstance(CAR_OBJECT, 100001);  // has no "hp"
    // The walk meets the third instance, then the second, then the first. It finds 10, then 20,
    // then no variable, so the last value found is 20. Taking the first match would give 10.
    CInstance* second = AddInstance(TRUCK_OBJECT, 100002);
    CInstance* third = AddInstance(CAR_OBJECT, 100003);
    SetMember(third, "hp", 10);
    SetMember(second, "hp", 20);
    HeldValue result;
    EXPECT_TRUE(Variable_GetOnId(TARGET_ALL, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(result.value.val, 20);
}

TEST_F(VariableAccess, ObjectIndexReadsItsFirstActiveInstanceIncludingChildren) {
    CInstance* sleeping = AddInstance(CAR_OBJECT, 100001);
    CInstance* truck = AddInstance(TRUCK_OBJECT, 100002);
    // The sleeping car was added first and has the variable too, so an answer of 1 would mean that
    // a deactivated instance was read. The truck counts because its object is a child of the
    // vehicle object.
    sleeping->SetDeactivated(true);
    SetMember(sleeping, "hp", 1);
    SetMember(truck, "hp", 2);
    HeldValue result;
    EXPECT_TRUE(Variable_GetOnId(VEHICLE_OBJECT, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(result.value.val, 2);
}

TEST_F(VariableAccess, DeletedOrMissingInstanceIdsReadNothingWithoutAnError) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    SetMember(car, "hp", 5);
    car->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    HeldValue result(RValue_MakeUnset());
    std::string error = ReportedBy([&] {
        // An id whose instance is marked deleted and an id nobody has behave alike: the read
        // answers true, reports nothing and leaves the result unset.
        EXPECT_TRUE(Variable_GetOnId(100001, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
        EXPECT_TRUE(Variable_GetOnId(123456, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(RValue_Kind(&result.value), VALUE_UNSET);
}

TEST_F(VariableAccess, FailedReadsReportWhatWentWrong) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    HeldValue list;
    double items[] = {1, 2};
    RValue_CreateRealArray(&list.value, 2, items);
    // GetVarSlot creates the member when it is absent, so the array can be assigned straight into
    // the slot.
    RValue* slot = car->GetVarSlot(Id("list"));
    RValue_Assign(slot, &list.value);
    const int32_t listId = Id("list");
    const int32_t hpId = Id("hp");

    // Each message repeats the target, the variable id and the index as numbers. A read of the
    // whole variable carries ARRAY_INDEX_WHOLE, which prints as -2147483648. The id depends on the
    // order in which names were registered, so the expected text is built from it.
    struct Case {
        int32_t target;
        int32_t id;
        int32_t index;
        bool checked;
        std::string message;
    } cases[] = {
        {100001, listId, 5, false, "Variable Index [5] out of range [2] - 100001." + std::to_string(listId) + "(" +
                                       std::to_string(listId) + ",5)"},
        {100001, hpId, ARRAY_INDEX_WHOLE, false, "Variable Get 100001 (" + std::to_string(hpId) + ", -2147483648)"},
        {TARGET_SELF, hpId, ARRAY_INDEX_WHOLE, false, "Variable Get -1 (" + std::to_string(hpId) + ", -2147483648)"},
        {EMPTY_OBJECT, hpId, ARRAY_INDEX_WHOLE, true, "Unable to find any instance for object index '7' name 'objGhost'"},
        {100001, listId, 9, true, "Variable Index [9] out of range [2] - 100001." + std::to_string(listId) + "(" +
                                      std::to_string(listId) + ",9)"},
    };
    for (const Case& c : cases) {
        HeldValue result;
        std::string error = ReportedBy([&] {
            // The two reads differ for an object without instances, where just the checked one
            // reports. An index out of range gives the same text from both.
            if (c.checked)
                Variable_GetOnIdChecked(c.target, c.id, c.index, &result.value);
            else
                Variable_GetOnId(c.target, c.id, c.index, &result.value);
        });
        EXPECT_EQ(error, c.message) << "target " << c.target;
    }
}

TEST_F(VariableAccess, TargetValuesPickTheirPath) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    SetMember(car, "hp", 7);
    ZKObjectBase* s = NewStruct();
    SetMember(s, "hp", 8);

    HeldValue result;
    // The kind of the target value decides the path. A real is taken as an instance id and finds
    // the car's 7, an object value is used directly and finds the struct's 8, and null has no path
    // and answers false.
    RValue byId = RValue_MakeReal(100001);
    EXPECT_TRUE(Variable_GetOnTarget(&byId, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(result.value.val, 7);
    RValue byObject = ObjectValue(s);
    EXPECT_TRUE(Variable_GetOnTarget(&byObject, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(result.value.val, 8);
    RValue nothing = RValue_MakeNull();
    EXPECT_FALSE(Variable_GetOnTarget(&nothing, Id("hp"), ARRAY_INDEX_WHOLE, &result.value));

    // A variable the object does not have: the report names the object as a reader knows it, an
    // instance by its object and id (it named the object's address before).
    RValue carValue = ObjectValue(car);
    const struct {
        RValue* target;
        const char* said;
    } unread[] = {
        {&byObject, "Unable to get variable absent from object struct\n"},
        {&carValue, "Unable to get variable absent from object objCar (instance 100001)\n"},
    };
    for (const auto& c : unread) {
        const std::string error =
            ReportedBy([&] { Variable_GetOnTargetChecked(c.target, Id("absent"), ARRAY_INDEX_WHOLE, &result.value); });
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // report and ignores any text after its first line.
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << error;
    }
}

TEST_F(VariableAccess, GlobalTargetReadsAndWritesTheGlobalStruct) {
    // The struct has to exist before the target can reach it. The write is then checked on the
    // struct itself as well as through the target, so both must mean the same object.
    ZKObjectBase* global = Variable_CreateGlobalObject();
    RValue v = RValue_MakeReal(4);
    EXPECT_TRUE(Variable_SetOnIdChecked(TARGET_GLOBAL, Id("score"), ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(MemberOf(global, "score"), 4);
    HeldValue result;
    EXPECT_TRUE(Variable_GetOnId(TARGET_GLOBAL, Id("score"), ARRAY_INDEX_WHOLE, &result.value));
    EXPECT_EQ(result.value.val, 4);
}

// ---- writes ----

TEST_F(VariableAccess, WritingAReadOnlyInstanceBuiltInReportsAndChangesNothing) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    RValue v = RValue_MakeReal(30);
    std::string error = ReportedBy([&] { car->SetVariable(m_fps, ARRAY_INDEX_WHOLE, &v); });
    EXPECT_EQ(error, "unable to set built in variable fps\n");
    // Outside a try block the report returns and the write answers false.
    Error_SetSuppressed(true);
    EXPECT_FALSE(car->SetVariable(m_fps, ARRAY_INDEX_WHOLE, &v));
    // Suppression stays on until it is turned off, so it is put back before the remaining checks.
    Error_SetSuppressed(false);
    // The getter still answers 60, and no own member was left behind that could hide the built-in.
    EXPECT_EQ(MemberOf(car, "fps"), 60);
    EXPECT_EQ(car->FindOwnSlot(m_fps), nullptr);

    EXPECT_TRUE(car->SetVariable(m_x, ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(car->x, 30);
}

TEST_F(VariableAccess, AWriteGoesThroughAnInheritedAccessorElseMakesAnOwnMember) {
    ZKObjectBase* prototype = NewStruct();
    // The same property serves both directions: the write of 5 goes to the setter and the later
    // read gets the getter's 42.
    ZKObjectBase* property = Property_Create(nullptr, ConstantGetter, RecordingSetter);
    RValue accessor = ObjectValue(property);
    prototype->AddValue("position", &accessor, 0);
    SetMember(prototype, "colour", 1);
    ZKObjectBase* s = NewStruct();
    s->m_prototype = prototype;

    RValue v = RValue_MakeReal(5);
    EXPECT_TRUE(s->SetVariable(Id("position"), ARRAY_INDEX_WHOLE, &v));
    // An own "position" here would hide the accessor, and later writes would no longer reach the
    // setter.
    EXPECT_EQ(s->FindOwnSlot(Id("position")), nullptr);
    EXPECT_EQ(MemberOf(s, "seenBySetter"), 5);
    EXPECT_EQ(MemberOf(s, "position"), 42);

    // "colour" is a plain value on the prototype, so the write makes an own member on s. The
    // prototype keeps its 1 for other objects that inherit from it.
    EXPECT_TRUE(s->SetVariable(Id("colour"), ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(MemberOf(s, "colour"), 5);
    EXPECT_EQ(MemberOf(prototype, "colour"), 1);
}

TEST_F(VariableAccess, WriteAtAnIndexMakesTheMemberAnArray) {
    ZKObjectBase* s = NewStruct();
    RValue v = RValue_MakeReal(9);
    // The struct has no "laps" beforehand. One write creates the member, makes it an array and
    // stores 9 at index 3.
    EXPECT_TRUE(s->SetVariable(Id("laps"), 3, &v));
    HeldValue element;
    EXPECT_TRUE(Variable_GetOnObject(s, Id("laps"), 3, &element.value));
    EXPECT_EQ(element.value.val, 9);
}

TEST_F(VariableAccess, ObjectWritesReachChildrenAndSkipInactiveInstances) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    CInstance* truck = AddInstance(TRUCK_OBJECT, 100002);
    CInstance* sleeping = AddInstance(CAR_OBJECT, 100003);
    CInstance* destroyed = AddInstance(CAR_OBJECT, 100004);
    sleeping->SetDeactivated(true);
    destroyed->m_instanceFlags |= INSTANCE_MARKED_DELETED;

    RValue v = RValue_MakeReal(3);
    EXPECT_TRUE(Variable_SetOnId(VEHICLE_OBJECT, Id("hp"), ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(MemberOf(car, "hp"), 3);
    EXPECT_EQ(MemberOf(truck, "hp"), 3);
    // MemberOf gives NaN for a variable the object does not have, so these lines show that the
    // write skipped both instances instead of storing something else.
    EXPECT_TRUE(std::isnan(MemberOf(sleeping, "hp")));
    EXPECT_TRUE(std::isnan(MemberOf(destroyed, "hp")));

    // Built-ins written by target go through their setters.
    EXPECT_TRUE(Variable_SetOnId(TARGET_ALL, m_x, ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(car->x, 3);
    EXPECT_EQ(truck->x, 3);
    // The target 'all' leaves out deactivated instances too, so x keeps its starting value.
    EXPECT_EQ(sleeping->x, 0);
}

TEST_F(VariableAccess, CheckedWritesReportTargetsWithoutInstances) {
    // The room holds just this destroyed instance. Its own id is passed over without a report,
    // while the other targets match no instance at all.
    AddInstance(CAR_OBJECT, 100001)->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    RValue v = RValue_MakeReal(1);
    // A number in the object range is reported with a name, which is '(null)' when no such object
    // exists, as for 55. An instance id or a special target is reported by number alone.
    struct Case {
        int32_t target;
        std::string message;
    } cases[] = {
        {EMPTY_OBJECT, "Unable to find any instance for object index '7' name 'objGhost'"},
        {55, "Unable to find any instance for object index '55' name '(null)'"},
        {123456, "Unable to find any instance for object index '123456'"},
        {TARGET_OTHER, "Unable to find any instance for object index '-2'"},
        {100001, ""},  // a destroyed instance is passed over quietly
    };
    for (const Case& c : cases) {
        std::string error = ReportedBy([&] { Variable_SetOnIdChecked(c.target, Id("hp"), ARRAY_INDEX_WHOLE, &v); });
        EXPECT_EQ(error, c.message) << "target " << c.target;
    }
    // The deleted mark is taken off and the instance is deactivated instead. 'All' then has no
    // active instance to write to, and the checked write reports it as -3.
    m_room.head->m_instanceFlags &= ~INSTANCE_MARKED_DELETED;
    m_room.head->SetDeactivated(true);
    std::string error = ReportedBy([&] { Variable_SetOnIdChecked(TARGET_ALL, Id("hp"), ARRAY_INDEX_WHOLE, &v); });
    EXPECT_EQ(error, "Unable to find any instance for object index '-3'");
}

TEST_F(VariableAccess, TrySetOnTargetTakesNumbersAndObjectsOnly) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    RValue v = RValue_MakeReal(6);
    RValue byRef;
    // The instance id 100001 sits in the low half of the 64-bit value, below other set bits. The
    // write finds the car only if those upper bits are left out of the id.
    byRef.v64 = int64_t(0x7FF8000000000000ull | 100001u);
    byRef.flags = 0;
    byRef.kind = VALUE_REF;
    EXPECT_TRUE(Variable_TrySetOnTarget(&byRef, Id("hp"), ARRAY_INDEX_WHOLE, &v));
    EXPECT_EQ(MemberOf(car, "hp"), 6);
    // Text that looks like an id is not converted. The attempt answers false.
    HeldValue text(MakeString("100001"));
    EXPECT_FALSE(Variable_TrySetOnTarget(&text.value, Id("hp"), ARRAY_INDEX_WHOLE, &v));
    RValue byObject = ObjectValue(car);
    RValue seven = RValue_MakeReal(7);
    // An instance passed as an object value is written directly, with no lookup by id. The value 7
    // differs from the earlier 6, so the check cannot pass on the old write.
    EXPECT_TRUE(Variable_SetOnTarget(&byObject, Id("hp"), ARRAY_INDEX_WHOLE, &seven));
    EXPECT_EQ(MemberOf(car, "hp"), 7);
}

TEST_F(VariableAccess, RollbackGuardRefusesWritesToManagedInstances) {
    // Management is a flag on the object, not on one instance. Setting it on the car's object
    // alone leaves the truck unmanaged.
    Object_FindByIndex(CAR_OBJECT)->flags |= OBJECT_MANAGED;
    CInstance* managed = AddInstance(CAR_OBJECT, 100001);
    CInstance* unmanaged = AddInstance(TRUCK_OBJECT, 100002);
    Rollback_Guard().guarding = true;

    RValue v = RValue_MakeReal(1);
    RValue reference = ObjectValue(unmanaged);
    EXPECT_EQ(ReportedBy([&] { managed->SetVariable(Id("target"), ARRAY_INDEX_WHOLE, &reference); }),
              "Writing reference to unmanaged object 'objTruck' to variable 'target' in managed object 'objCar'.");
    // The refusal comes before the slot is created, so the managed instance does not even gain an
    // empty "target".
    EXPECT_EQ(managed->FindOwnSlot(Id("target")), nullptr);

    // With read-only set, a plain number is refused as well, not just a reference to an unmanaged
    // object. The truck below can still be written, because the guard looks at the instance being
    // written to.
    Rollback_Guard().readOnly = 1;
    EXPECT_EQ(ReportedBy([&] { managed->SetVariable(Id("hp"), ARRAY_INDEX_WHOLE, &v); }),
              "Writing to variable 'hp' in managed object 'objCar' which is read-only. No error");
    EXPECT_EQ(ReportedBy([&] { unmanaged->SetVariable(Id("hp"), ARRAY_INDEX_WHOLE, &v); }), "");
    EXPECT_EQ(MemberOf(unmanaged, "hp"), 1);
}

// ---- names for messages and instance lookup ----

TEST_F(VariableAccess, ObjectNamesForMessages) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    ZKObjectBase* vec = NewStruct();
    vec->m_className = "qnl_Script_Vec";
    ZKObjectBase* literal = NewStruct();
    literal->m_className = "___struct___12";
    ZKObjectBase* property = Property_Create(nullptr, ConstantGetter, nullptr);
    auto* method = new CScriptRef(0, MEMBER_KIND_UNSET);

    // A vehicle target is named after the instance found for it, hence "objCar". A struct made by
    // a constructor drops the script prefix, so "qnl_Script_Vec" becomes "Vec", and a literal's
    // numbered name is cut down to "struct". Accessors and methods are named by what they are.
    struct Case {
        int32_t target;
        ZKObjectBase* self;
        const char* name;
    } cases[] = {
        {100001, nullptr, "objCar"}, {VEHICLE_OBJECT, nullptr, "objCar"},    {TARGET_SELF, vec, "Vec"},
        {TARGET_SELF, literal, "struct"}, {TARGET_SELF, property, "accessor"}, {TARGET_SELF, method, "function"},
    };
    for (const Case& c : cases) {
        // Clears the mark before each call, so that the check below speaks for this case alone.
        Variable_ClearNotFound();
        EXPECT_STREQ(Variable_ObjectNameForMessage(c.target, c.self, nullptr), c.name);
        EXPECT_FALSE(Variable_NotFound());
    }
    // The car passed as self is not used as a substitute: a target object without instances gets
    // the placeholder name and sets the not-found mark.
    EXPECT_STREQ(Variable_ObjectNameForMessage(EMPTY_OBJECT, car, nullptr), "<unknown_object>");
    EXPECT_TRUE(Variable_NotFound());
}

TEST_F(VariableAccess, InstanceLookupByIdForgetsFreedInstances) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    EXPECT_EQ(Instance_FindById(100001), car);
    car->FreeNow(false);
    // The car has just been freed, so the fixture must let go of its pointer to it as well. The
    // lookup below then has to miss, not return the old address.
    m_instances.clear();
    EXPECT_EQ(Instance_FindById(100001), nullptr);
    // -3 is the number of the target 'all' and not an instance id, so the lookup answers null even
    // when given it directly.
    EXPECT_EQ(Instance_FindById(-3), nullptr);

    // An instance that was never entered is still found through the lists.
    auto* sleeping = new CInstance(0, 0, 100009, CAR_OBJECT, true);
    InstanceList_AddUnique(InstanceLists_Deactivated(), sleeping);
    EXPECT_EQ(Instance_FindById(100009), sleeping);
}

TEST_F(VariableAccess, IteratorWalksAnObjectThenItsCreatedActivatedAndDeactivatedInstances) {
    CInstance* car = AddInstance(CAR_OBJECT, 100001);
    // Listed only in the runner's lists, as instances are before the step's list update.
    auto* created = new CInstance(0, 0, 100002, TRUCK_OBJECT, false);
    auto* sleeping = new CInstance(0, 0, 100003, CAR_OBJECT, false);
    auto* stranger = new CInstance(0, 0, 100004, EMPTY_OBJECT, false);
    // Of the activation changes only instances activated this step (still held in the room's
    // deactivated list) belong to the walk.
    auto* woken = new CInstance(0, 0, 100005, CAR_OBJECT, false);
    // This one is in the same list as the woken car but lacks the flag set below, so the walk has
    // to leave it out.
    auto* dozing = new CInstance(0, 0, 100006, CAR_OBJECT, false);
    woken->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
    // The stranger goes in ahead of the matching instance. The walk must step over an entry of
    // another object and carry on, not stop there.
    InstanceList_AddUnique(InstanceLists_Created(), stranger);
    InstanceList_AddUnique(InstanceLists_Created(), created);
    InstanceList_AddUnique(InstanceLists_ActivationChanged(), dozing);
    InstanceList_AddUnique(InstanceLists_ActivationChanged(), woken);
    InstanceList_AddUnique(InstanceLists_Deactivated(), sleeping);

    // Both rounds walk the same lists, so the first must leave them unchanged. The order is car
    // from the room, then created, then woken, with sleeping added at the end in the second round.
    for (bool includeDeactivated : {false, true}) {
        std::vector<ZKObjectBase*> seen;
        InstanceIterator it;
        for (InstanceIterator_Begin(&it, VEHICLE_OBJECT, nullptr, nullptr, includeDeactivated);
             InstanceIterator_Get(&it) != nullptr; InstanceIterator_Next(&it))
            seen.push_back(InstanceIterator_Get(&it));
        std::vector<ZKObjectBase*> expected = {car, created, woken};
        if (includeDeactivated) expected.push_back(sleeping);
        EXPECT_EQ(seen, expected);
    }
}

}  // namespace
