// The instance, collision, place, geometry and path built-ins as game code calls them, over the
// writer-made room of Instance_Query_TestSupport.h (instance n at (64 + 128 * (n % 4), 64 + 96 * (n / 4));
// n % 4: 0 a solid 32 x 32 block from its position, 1 a crate that descends from the block, 2 a
// ghost, 3 a solid bar). Names and counts against the published table, each family's main paths
// and edges, and one run of every built-in with hostile arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/motion/Function_Path.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Ref.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/values/RefString.h"
#include "tests/instances/Instance_Query_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace instance_builtins_test {

// A named namespace: this file shares unity batches with the other query tests.
namespace instance_builtins_test {
using namespace query_test;

// The special targets as doubles, the type in which Call takes its arguments.
constexpr double ALL = TARGET_ALL, NOONE = TARGET_NOONE, SELF = TARGET_SELF, OTHER = TARGET_OTHER;
// An index without an object behind it, for the cases where a lookup by object has to find
// nothing.
constexpr double NO_OBJECT = 77;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Ids follow the order in which the fixture made its instances. This computes the id without
// looking the instance up, so it still works after the record has been freed.
int32_t IdAt(int32_t n) { return FIRST_ID + n; }

// Events noted as "kind:id", in order.
std::vector<std::string>& Noted() {
    // Compiled events are plain function pointers with nowhere to keep state, so all of them write
    // to this one list. It outlives a single test, which is why SetUp empties it.
    static std::vector<std::string> noted;
    return noted;
}
// A compiled event receives self and other but not its own kind, so the kind is a template
// argument and each kind gets its own function. NoteEvent<1> run for id 100004 adds "1:100004".
template <int KIND>
void NoteEvent(ZKObjectBase* self, ZKObjectBase*) {
    Noted().push_back(std::to_string(KIND) + ":" + std::to_string(Instance_FromObject(self)->id));
}
// Installs the function under sub-number 0 of the kind. The object must exist, as the lookup is
// used unchecked. Release gives up this function's own hold once the object has the event, so the
// pointer may not be used after it.
void GiveEvent(int32_t object, int32_t kind, CompiledEventFunction function) {
    auto* event = new CEvent(object, -1);
    event->compiledEvent = function;
    Object_FindByIndex(object)->SetEvent(Event_Key(kind, 0), event);
    CEvent::Release(event);
}

class InstanceBuiltins : public QueryRoomFixture {
protected:
    void SetUp() override {
        QueryRoomFixture::SetUp();
        Instance_RegisterBuiltins();
        Path_RegisterBuiltins();
        Noted().clear();
    }
    void TearDown() override {
        // A test may have pointed this hook at a guard on its own stack, which is gone by now. The
        // saved pointer therefore goes back before the base class takes the room down.
        Instance_UpHooks().managedObjectGuard = m_savedGuard;
        QueryRoomFixture::TearDown();
        Path_FreeAll();
    }

    using QueryRoomFixture::Call;
    // Overload for plain numbers: each becomes a real, and the handler runs with no self or other
    // unless given. The using line above it is needed because a function of the same name here
    // would otherwise hide the base class's Call.
    static RValue Call(const char* name, const std::vector<double>& args, ZKObjectBase* self = nullptr,
                       ZKObjectBase* other = nullptr) {
        std::vector<RValue> values;
        for (double a : args) values.push_back(RValue_MakeReal(a));
        return CallBuiltinHandler(name, std::move(values), self, other);
    }

    // Calls a built-in with any values, outside a try block: a report prints and returns, as in a
    // running game, and the error state is cleared afterwards.
    static RValue CallValues(const char* name, std::vector<RValue> args, ZKObjectBase* self = nullptr,
                             ZKObjectBase* other = nullptr, std::string* reported = nullptr) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        RValue result = CallBuiltinHandler(name, std::move(args), self, other);
        // A report may go to either stream, so both are joined, stdout first. The order between
        // the two is lost, and callers just search the text for a fragment.
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        if (reported != nullptr) *reported = printed;
        ResetErrorReporting();
        return result;
    }
    static std::vector<RValue> Reals(std::initializer_list<double> values) {
        std::vector<RValue> args;
        for (double v : values) args.push_back(RValue_MakeReal(v));
        return args;
    }
    static int32_t Number(double target) { return int32_t(Call("instance_number", {target}).val); }
    // Every active instance by its object: unlike all, an object counts those activated during this
    // step before the room's lists catch up.
    static int32_t ActiveByObject() { return Number(BLOCK) + Number(GHOST) + Number(BAR) + Number(MARKER); }
    // Ids of the room's instances whose deactivated flag is set.
    static std::vector<int32_t> DeactivatedIds() {
        // Walks the instances made by the fixture in ascending number, so the ids come out sorted,
        // and instances that a test makes later are left out.
        std::vector<int32_t> ids;
        for (int32_t n = 0; n < INSTANCE_COUNT; ++n)
            if ((At(n)->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) ids.push_back(IdAt(n));
        return ids;
    }

    // Read while the fixture is constructed, before SetUp or a test body can put in another guard.
    const ManagedObjectGuard* m_savedGuard = Instance_UpHooks().managedObjectGuard;
};

// ---- the names and counts of the built-ins ----

// Every built-in of the instance, collision, place, geometry and path families with its count.
const std::map<std::string, int32_t>& PublishedBuiltins() {
    // A count of -1 means that the number of arguments varies: the tests below call
    // instance_destroy with none, with one and with two.
    static const std::map<std::string, int32_t> table = {
        // instances
        {"instance_find", 2}, {"instance_exists", 1}, {"instance_number", 1}, {"instance_position", 3},
        {"instance_position_list", 5}, {"instance_nearest", 3}, {"instance_furthest", 3}, {"instance_place", 3},
        {"instance_place_list", 5}, {"instance_create_depth", 4}, {"instance_create_layer", 4}, {"instance_copy", 1},
        {"instance_change", 2}, {"instance_destroy", -1}, {"position_empty", 2}, {"position_meeting", 3},
        {"position_destroy", 2}, {"position_change", 4}, {"instance_id_get", 1}, {"instance_deactivate_all", 1},
        {"instance_deactivate_object", 1}, {"instance_deactivate_region", 6}, {"instance_activate_all", 0},
        {"instance_activate_object", 1}, {"instance_activate_region", 5},
        // collision, place and geometry
        {"collision_point", 5}, {"collision_point_list", 7}, {"collision_rectangle", 7},
        {"collision_rectangle_list", 9}, {"collision_circle", 6}, {"collision_circle_list", 8},
        {"collision_ellipse", 7}, {"collision_ellipse_list", 9}, {"collision_line", 7}, {"collision_line_list", 9},
        {"place_free", 2}, {"place_empty", 2}, {"place_meeting", 3}, {"place_snapped", 2}, {"distance_to_point", 2},
        {"distance_to_object", 1}, {"point_in_rectangle", 6}, {"point_in_triangle", 8}, {"point_in_circle", 5},
        {"rectangle_in_rectangle", 8}, {"rectangle_in_triangle", 10}, {"rectangle_in_circle", 7},
        // paths
        {"path_exists", 1}, {"path_get_name", 1}, {"path_get_length", 1}, {"path_get_kind", 1},
        {"path_get_closed", 1}, {"path_get_precision", 1}, {"path_get_number", 1}, {"path_get_point_x", 2},
        {"path_get_point_y", 2}, {"path_get_point_speed", 2}, {"path_get_x", 2}, {"path_get_y", 2},
        {"path_get_speed", 2}, {"path_add", 0}, {"path_duplicate", 1}, {"path_assign", 2}, {"path_append", 2},
        {"path_delete", 1}, {"path_add_point", 4}, {"path_insert_point", 5}, {"path_change_point", 5},
        {"path_delete_point", 2}, {"path_clear_points", 1}, {"path_set_kind", 2}, {"path_set_closed", 2},
        {"path_set_precision", 2}, {"path_shift", 3}, {"path_rescale", 3}, {"path_rotate", 2}, {"path_mirror", 1},
        {"path_flip", 1}, {"path_reverse", 1},
    };
    return table;
}

TEST(InstanceBuiltinTable, EveryBuiltInIsRegisteredWithItsCount) {
    // The function table is shared by the whole program. Rows left by earlier tests would show up
    // as extras or duplicates, so it is emptied before the registration and again after the rows
    // have been read.
    Function_FreeTable();
    Instance_RegisterBuiltins();
    Collision_RegisterBuiltins();
    Path_RegisterBuiltins();
    std::map<std::string, int32_t> registered;
    for (int32_t i = 0; i < Function_Count(); ++i) {
        const char* name = nullptr;
        int32_t count = 0;
        Function_GetRow(i, &name, nullptr, &count);
        // emplace refuses a name that is already present, which is how a double registration
        // shows. Comparing the maps at the end could not reveal it, as a map holds a name once.
        EXPECT_TRUE(registered.emplace(name, count).second) << name << " registered twice";
    }
    Function_FreeTable();
    // Equality of the maps works in both directions: a missing built-in, an additional one and a
    // changed count each fail here.
    EXPECT_EQ(registered, PublishedBuiltins());
}

// ---- finding and counting ----

TEST_F(InstanceBuiltins, FindExistsAndIdGetAnswerLiveInstancesInIteratorOrder) {
    CInstance* block0 = At(0);
    // Deactivating block 0 separates the two ways of counting: instance_find passes over it, while
    // instance_id_get still answers it at index 0.
    block0->SetDeactivated(true);
    struct Case {
        const char* name;
        std::vector<double> args;
        int32_t expected;
        const char* label;
    };
    // An object's lookup includes its descendants, so BLOCK covers blocks and crates: 0, 1, 4, 5,
    // 8, 9, 12 and 13. Without the deactivated 0, index 0 is instance 1, index 4 is instance 9 and
    // index 6 is instance 13, which leaves nothing for index 7.
    const Case cases[] = {
        {"instance_find", {BLOCK, 0}, IdAt(1), "the first listed block is deactivated: the crate after it"},
        {"instance_find", {BLOCK, 4}, IdAt(9), "blocks and crates in the order made"},
        {"instance_find", {BLOCK, 7}, -4, "one past the last"},
        {"instance_find", {BLOCK, -1}, -4, "negative"},
        {"instance_find", {ALL, 0}, IdAt(1), "all: the room's list"},
        {"instance_find", {double(IdAt(5)), 0}, IdAt(5), "an instance id"},
        {"instance_find", {double(IdAt(0)), 0}, -4, "a deactivated instance"},
        {"instance_find", {SELF, 0}, IdAt(2), "self"},
        {"instance_find", {NO_OBJECT, 0}, -4, "no such object"},
        {"instance_exists", {BLOCK}, 1, "blocks"},
        {"instance_exists", {double(IdAt(0))}, 0, "deactivated"},
        {"instance_exists", {NOONE}, 0, "noone"},
        {"instance_exists", {OTHER}, 1, "other"},
        {"instance_exists", {NO_OBJECT}, 0, "no such object"},
        {"instance_id_get", {0}, IdAt(0), "deactivated entries still count"},
        {"instance_id_get", {15}, IdAt(15), "the last"},
        {"instance_id_get", {16}, -4, "past the count"},
        {"instance_id_get", {-1}, -4, "negative"},
    };
    for (const Case& c : cases) {
        // Instance 2 calls with instance 3 as other, which gives the SELF and OTHER rows something
        // to resolve to.
        const RValue r = Call(c.name, c.args, At(2), At(3));
        EXPECT_EQ(IdOf(r), c.expected) << c.name << ": " << c.label;
    }
    EXPECT_EQ(Call("instance_exists", {}, At(2)).val, 0) << "an undefined argument";
    const RValue found = Call("instance_find", {BLOCK, 0});
    // The cases above compare just the id. This one holds the type: the answer is an instance
    // reference, not a plain number.
    EXPECT_EQ(RValue_Kind(&found), uint32_t(VALUE_REF));
}

TEST_F(InstanceBuiltins, NumberCountsSelfUntilItIsDestroyed) {
    GiveEvent(BLOCK, EVENT_TYPE_DESTROY, NoteEvent<EVENT_TYPE_DESTROY>);
    GiveEvent(BLOCK, EVENT_TYPE_CLEANUP, NoteEvent<EVENT_TYPE_CLEANUP>);
    CInstance* self = At(4);
    EXPECT_EQ(Call("instance_number", {SELF}, self).val, 1);
    Call("instance_destroy", {}, self);
    // The pointer can still be passed as self here, because destroying leaves the record in place
    // until RemoveDeadInstances runs. The counts, though, drop it at once.
    EXPECT_EQ(Call("instance_number", {SELF}, self).val, 0);
    EXPECT_EQ(Number(BLOCK), 7);
    // Destroy (1) comes before clean-up (12), and each is noted once.
    EXPECT_EQ(Noted(), (std::vector<std::string>{"1:" + std::to_string(IdAt(4)), "12:" + std::to_string(IdAt(4))}));
}

// ---- creating, copying, changing ----

TEST_F(InstanceBuiltins, CreationAnswersTheNewInstanceOrItsFailureReference) {
    const RValue made = Call("instance_create_depth", {10, 20, 10.7, GHOST});
    ASSERT_EQ(RValue_Kind(&made), uint32_t(VALUE_REF));
    CInstance* ghost = Instance_FindById(made.v32);
    ASSERT_NE(ghost, nullptr);
    EXPECT_EQ(ghost->depth, 10) << "the depth is truncated";
    EXPECT_EQ(ghost->object_index, GHOST);
    EXPECT_EQ(ghost->x, 10);
    // Creation is complete when the built-in returns. A copy made without events, by contrast,
    // leaves this flag clear.
    EXPECT_NE(ghost->m_instanceFlags & INSTANCE_CREATE_DONE, 0u);

    std::vector<RValue> onLayer = Reals({5, 6, 0, BLOCK});
    onLayer[2] = RValue_MakeUndefined();
    RValue_SetString(&onLayer[2], "instances");
    const RValue byName = CallValues("instance_create_layer", onLayer);
    ASSERT_EQ(RValue_Kind(&byName), uint32_t(VALUE_REF));
    EXPECT_EQ(Instance_FindById(byName.v32)->object_index, BLOCK) << "layer names ignore case";

    struct Failure {
        const char* name;
        std::vector<RValue> args;
        int32_t id;
        const char* printed;
    };
    std::vector<RValue> unknownLayer = Reals({0, 0, 0, BLOCK});
    RValue_SetString(&unknownLayer[2], "Sky");
    // The id inside the failure reference depends on the built-in: a missing object gives -1 from
    // instance_create_depth but -4 from instance_create_layer. In the last row both the layer and
    // the object are missing, and the report has to name the object.
    const Failure failures[] = {
        {"instance_create_depth", Reals({0, 0, 0, NO_OBJECT}), -1, "Creating instance for non-existing object: 77"},
        {"instance_create_layer", Reals({0, 0, 999, BLOCK}), -4, "Specified layer does not exist"},
        {"instance_create_layer", unknownLayer, -4, "instance_create_layer :: specified layer \"Sky\" does not exist"},
        {"instance_create_layer", Reals({0, 0, 999, NO_OBJECT}), -4, "Creating instance for non-existing object: 77"},
    };
    // The unknown layer id is a console line; the others are errors.
    ExpectError("Creating instance for non-existing object: 77");
    ExpectError("instance_create_layer :: specified layer \"Sky\" does not exist");
    // Taken before the failing calls, so that the check after them proves that none left an
    // instance in the room's list.
    const int32_t before = Room_CurrentInstanceList()->count;
    for (const Failure& f : failures) {
        std::string printed;
        const RValue r = CallValues(f.name, f.args, nullptr, nullptr, &printed);
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_REF)) << f.printed;
        EXPECT_EQ(r.v32, f.id) << f.printed;
        EXPECT_NE(printed.find(f.printed), std::string::npos) << printed;
    }
    EXPECT_EQ(Room_CurrentInstanceList()->count, before);
    // The strings stored in the arguments are released by hand, once no case uses them any more.
    RValue_Free(&onLayer[2]);
    RValue_Free(&unknownLayer[2]);

    // A fifth argument that is not a struct is reported and creation goes on without it.
    ExpectError("argument 5 needs to be a struct");
    std::string printed;
    const RValue withNumber = CallValues("instance_create_depth", Reals({0, 0, 0, GHOST, 5}), nullptr, nullptr, &printed);
    EXPECT_NE(printed.find("argument 5 needs to be a struct"), std::string::npos);
    EXPECT_NE(Instance_FindById(withNumber.v32), nullptr);
}

TEST_F(InstanceBuiltins, CopyTakesTheNextIdAndRunsEventsOnlyWhenAsked) {
    GiveEvent(BLOCK, EVENT_TYPE_PRE_CREATE, NoteEvent<EVENT_TYPE_PRE_CREATE>);
    GiveEvent(BLOCK, EVENT_TYPE_CREATE, NoteEvent<EVENT_TYPE_CREATE>);
    CInstance* source = At(4);
    source->SetPosition(70, 170);
    // Ids are handed out one after another, so the first copy must take this one and the second
    // the one after it. A copy that used up an additional id would fail the second check.
    const int32_t next = Room_LastInstanceId() + 1;

    // Argument 0 asks for no events: nothing is noted and the create flag stays clear. The copy is
    // nevertheless part of the room at once, so the count goes from 8 blocks and crates to 9.
    const RValue quiet = Call("instance_copy", {0}, source);
    ASSERT_EQ(RValue_Kind(&quiet), uint32_t(VALUE_REF));
    EXPECT_EQ(quiet.v32, next);
    CInstance* copy = Instance_FindById(next);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, source);
    EXPECT_EQ(source->id, IdAt(4)) << "the source keeps its id";
    EXPECT_EQ(copy->x, 70);
    EXPECT_EQ(copy->y, 170);
    EXPECT_EQ(copy->m_instanceFlags & INSTANCE_CREATE_DONE, 0u);
    EXPECT_TRUE(Noted().empty());
    EXPECT_EQ(Number(BLOCK), 9);
    EXPECT_EQ(IdOf(Call("instance_position", {75, 175, double(next)})), next) << "the copy is found where it stands";

    const RValue loud = Call("instance_copy", {1}, source);
    EXPECT_EQ(loud.v32, next + 1);
    // Pre-create (14) runs before create (0), and both run for the copy's id, not for the
    // source's.
    EXPECT_EQ(Noted(), (std::vector<std::string>{"14:" + std::to_string(next + 1), "0:" + std::to_string(next + 1)}));
    EXPECT_NE(Instance_FindById(next + 1)->m_instanceFlags & INSTANCE_CREATE_DONE, 0u);

    // A caller copying itself once destroyed (from its destroy event) makes a live copy.
    Call("instance_destroy", {SELF}, source);
    const RValue afterDestroy = Call("instance_copy", {0}, source);
    EXPECT_TRUE(Instance_IsActive(Instance_FindById(afterDestroy.v32)));
    // Eight from the room, two copies, one destroyed and one more copy: 8 + 2 - 1 + 1 = 10.
    EXPECT_EQ(Number(BLOCK), 10);

    // A struct as the caller has no instance to copy, and the answer is the number -1 instead of a
    // reference.
    ZKObjectBase* notInstance = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    EXPECT_EQ(Call("instance_copy", {0}, notInstance).val, -1);
}

TEST_F(InstanceBuiltins, ChangeAndItsRefusals) {
    CInstance* self = At(2);
    Call("instance_change", {BAR, 0}, self);
    EXPECT_EQ(self->object_index, BAR);

    std::string printed;
    ExpectError("Asking to change into non-existing object: 77");
    CallValues("instance_change", Reals({NO_OBJECT, 0}), self, nullptr, &printed);
    EXPECT_NE(printed.find("Asking to change into non-existing object: 77"), std::string::npos);
    EXPECT_EQ(self->object_index, BAR);

    // A rollback session that forbids changes to its managed instances.
    ManagedObjectGuard guard{true, 1, "frozen"};
    // The hook keeps just the address, so the guard must stay in scope for every call made under
    // it; TearDown puts the former pointer back.
    Instance_UpHooks().managedObjectGuard = &guard;
    self->m_instanceFlags |= INSTANCE_MANAGED;
    EXPECT_EQ(ReportedBy([&] { Call("instance_change", {GHOST, 0}, self); }), "Unable to change managed object: frozen");
    EXPECT_EQ(ReportedBy([&] { Call("instance_destroy", {}, self); }),
              "Unable to destroy managed object during draw or destroy event and before the rollback start event.");
    // Both refusals were reported as errors, so the error state is cleared before the change
    // further down, which has to succeed.
    ResetErrorReporting();
    EXPECT_EQ(self->object_index, BAR);
    EXPECT_TRUE(Instance_IsActive(self));

    // Block 0 does not have the managed flag set by this test, so it changes although the guard is
    // still in place. The point (70, 70) lies in its box, which starts at (64, 64).
    Call("position_change", {70, 70, GHOST, 0});
    EXPECT_EQ(At(0)->object_index, GHOST);
}

// ---- destroying ----

TEST_F(InstanceBuiltins, DestroyRunsTheEventsItIsAskedFor) {
    GiveEvent(GHOST, EVENT_TYPE_DESTROY, NoteEvent<EVENT_TYPE_DESTROY>);
    GiveEvent(GHOST, EVENT_TYPE_CLEANUP, NoteEvent<EVENT_TYPE_CLEANUP>);
    // A braced list with commas cannot be handed to EXPECT_EQ directly, since the preprocessor
    // splits it into several arguments. Inside the parentheses of this call it stays whole.
    auto ids = [](std::initializer_list<std::string> events) { return std::vector<std::string>(events); };
    const std::string g2 = std::to_string(IdAt(2)), g10 = std::to_string(IdAt(10)), g14 = std::to_string(IdAt(14));

    Call("instance_destroy", {double(IdAt(2)), 0});
    EXPECT_EQ(Noted(), ids({"12:" + g2})) << "without events only the clean-up";
    // The ghosts are 2, 6, 10 and 14. With 2 destroyed and 6 deactivated, destroying by object
    // reaches 10 and 14, and 10 goes through both of its events before 14 starts.
    At(6)->SetDeactivated(true);
    Noted().clear();
    Call("instance_destroy", {GHOST});
    EXPECT_EQ(Noted(), ids({"1:" + g10, "12:" + g10, "1:" + g14, "12:" + g14})) << "the deactivated one is passed over";
    EXPECT_TRUE(Instance_IsLive(At(6)));
    Noted().clear();
    Call("instance_destroy", {GHOST});
    EXPECT_TRUE(Noted().empty()) << "once each";
    // Instances 2, 10 and 14 are dead but not yet removed. Instance 6 is deactivated, which does
    // not count as dead.
    EXPECT_EQ(Room_DeadInstanceCount(), 3);

    Call("position_destroy", {70, 70});
    EXPECT_FALSE(Instance_IsLive(At(0)));
    // The point is free at once, although no removal of dead instances has run since the block was
    // destroyed.
    EXPECT_EQ(Call("position_empty", {70, 70}).val, 1);
}

// ---- the direct entries compiled code calls ----

// Each direct entry answers and acts as its built-in: the kit reaches them through the runtime's
// hooks, with the values converted as compiled code holds them.
TEST_F(InstanceBuiltins, DirectEntriesOfCompiledCodeActAsTheirBuiltIns) {
    GiveEvent(GHOST, EVENT_TYPE_DESTROY, NoteEvent<EVENT_TYPE_DESTROY>);
    GiveEvent(GHOST, EVENT_TYPE_CLEANUP, NoteEvent<EVENT_TYPE_CLEANUP>);
    const std::string g2 = std::to_string(IdAt(2)), g6 = std::to_string(IdAt(6));
    qn::InstanceDestroy(At(2), nullptr);
    EXPECT_EQ(Noted(), (std::vector<std::string>{"1:" + g2, "12:" + g2})) << "self, with its events";
    Noted().clear();
    // There is no self here, so the target comes as an id, and false plays the part of the
    // built-in's second argument 0.
    qn::InstanceDestroy(nullptr, nullptr, double(IdAt(6)), false);
    EXPECT_EQ(Noted(), (std::vector<std::string>{"12:" + g6})) << "by id, the clean-up alone";

    // Instance 2 was destroyed above, so its id no longer exists, while a reference to instance 3
    // does. GHOST exists because 10 and 14 are still there.
    const struct {
        RValue id;
        bool exists;
    } existence[] = {
        {RValue_MakeReal(IdAt(2)), false}, {Instance_RefValue(IdAt(3)), true}, {RValue_MakeReal(GHOST), true},
        {RValue_MakeReal(NO_OBJECT), false}, {RValue_MakeUndefined(), false},
    };
    for (const auto& e : existence) EXPECT_EQ(qn::InstanceExists(nullptr, nullptr, e.id), e.exists) << e.id.val;
    // The built-in itself supplies the expected count, so the comparison holds whatever the steps
    // above have left in the room.
    for (const double target : {double(GHOST), double(BLOCK), ALL, double(IdAt(2)), SELF})
        EXPECT_EQ(qn::InstanceNumber(At(3), nullptr, target), Call("instance_number", {target}, At(3)).val) << target;

    qn::InstanceChange(At(3), double(GHOST), false);
    EXPECT_EQ(At(3)->object_index, GHOST);
    ExpectError("Asking to change into non-existing object: 77");
    // The capture keeps the expected error text out of the test output and is thrown away; the
    // proof of the refusal is the unchanged object index.
    testing::internal::CaptureStdout();
    qn::InstanceChange(At(3), NO_OBJECT, false);
    testing::internal::GetCapturedStdout();
    ResetErrorReporting();
    EXPECT_EQ(At(3)->object_index, GHOST);

    // A crate's step runs its parent's step for it; a hand-run event goes to the named kind.
    GiveEvent(BLOCK, EVENT_TYPE_STEP, NoteEvent<EVENT_TYPE_STEP>);
    Noted().clear();
    // EventInherited takes no event argument and finds what to run from this context: the step
    // event as owned by CRATE. The parent's step therefore runs with instance 1 as self and notes
    // its id.
    CurrentEventContext = EventContext{EVENT_TYPE_STEP, 0, CRATE};
    qn::EventInherited(At(1), nullptr);
    // The context is a global. It is emptied before the next call, which names its event itself
    // and should not depend on what is left here.
    CurrentEventContext = EventContext();
    qn::EventPerform(At(0), nullptr, double(EVENT_TYPE_STEP), 0.0);
    EXPECT_EQ(Noted(), (std::vector<std::string>{"3:" + std::to_string(IdAt(1)), "3:" + std::to_string(IdAt(0))}));

    ZKObjectBase* target = NewStruct();
    qn::VariableStructSet(nullptr, nullptr, RValue_MakeObject(target), qn::Value::String("speed"), 5.0);
    const RValue* speed = target->FindVarByName("speed");
    ASSERT_NE(speed, nullptr);
    EXPECT_EQ(speed->val, 5);
    // The name is refused before anything is stored, which the lookup after this confirms: the
    // struct has no such variable.
    EXPECT_EQ(ReportedBy([&] {
                  qn::VariableStructSet(nullptr, nullptr, RValue_MakeObject(target), qn::Value::String("@@hidden"), 1.0);
              }),
              "illegal to use internal names (names that start with @@)");
    EXPECT_EQ(target->FindVarByName("@@hidden"), nullptr);
}

// ---- deactivating and activating ----

TEST_F(InstanceBuiltins, DeactivationTakesEffectAtOnceAndSurvivesTheListUpdate) {
    CInstance* self = At(5);
    Call("instance_deactivate_all", {1}, self);
    EXPECT_EQ(Number(ALL), 1) << "notme keeps the caller";
    EXPECT_EQ(Call("instance_number", {SELF}, self).val, 1);
    // Made between two deactivations, with no list update since the first. A second pass that
    // relied on lists as they stood before would miss this instance.
    CInstance* late = Instance_FindById(Call("instance_create_depth", {0, 0, 0, GHOST}).v32);
    Call("instance_deactivate_all", {0}, self);
    EXPECT_EQ(Number(ALL), 0);
    EXPECT_FALSE(Instance_IsActive(late)) << "made after the last change, deactivated too";

    // Up to here the instances were only marked as deactivated. This moves them from one list to
    // the other: the 16 of the room and the late ghost make 17.
    UpdateActiveLists();
    EXPECT_EQ(Room_CurrentInstanceList()->count, 0);
    EXPECT_EQ(Room_CurrentDeactivatedList()->count, INSTANCE_COUNT + 1);

    struct Case {
        const char* name;
        std::vector<double> args;
        int32_t active;
        const char* label;
    };
    // Each step starts from the state the one before left, so the order matters. From none active,
    // 4 crates come back, then 4 blocks make 8, and losing the crates leaves 4. Self is crate 5,
    // giving 5, and bar 3 gives 6. noone changes nothing, everything is 17, and without instance 7
    // it is 16.
    const Case steps[] = {
        {"instance_activate_object", {CRATE}, 4, "the crates"},
        {"instance_activate_object", {BLOCK}, 8, "blocks and their descendants"},
        {"instance_deactivate_object", {CRATE}, 4, "crates again"},
        {"instance_activate_object", {SELF}, 5, "self"},
        {"instance_activate_object", {double(IdAt(3))}, 6, "an instance id"},
        {"instance_activate_object", {NOONE}, 6, "noone"},
        {"instance_activate_all", {}, INSTANCE_COUNT + 1, "everything"},
        {"instance_deactivate_object", {double(IdAt(7))}, INSTANCE_COUNT, "an instance id"},
    };
    for (const Case& c : steps) {
        Call(c.name, c.args, self);
        EXPECT_EQ(ActiveByObject(), c.active) << c.name << ": " << c.label;
        UpdateActiveLists();
        EXPECT_EQ(Number(ALL), c.active) << c.label << ", after the list update";
        EXPECT_EQ(Room_CurrentInstanceList()->count, c.active) << c.label;
    }
}

TEST_F(InstanceBuiltins, RegionsTestBoxesInclusivelyAndPositionsWithoutSprite) {
    // Block 0's box starts at (64, 64): a rectangle ending there touches it.
    Call("instance_deactivate_region", {0, 0, 64, 64, 1, 0});
    EXPECT_EQ(DeactivatedIds(), std::vector<int32_t>{IdAt(0)});
    // The fifth argument picks the side: 1 means what the rectangle touches, 0 what lies wholly
    // outside it. Block 0 touches the corner, so activating the outside leaves it alone and the
    // next call brings it back.
    Call("instance_activate_region", {0, 0, 64, 64, 0});
    EXPECT_EQ(DeactivatedIds(), std::vector<int32_t>{IdAt(0)}) << "touching is not wholly outside";
    Call("instance_activate_region", {0, 0, 64, 64, 1});
    EXPECT_TRUE(DeactivatedIds().empty());

    // Everything wholly outside the top row goes, the caller excepted with notme.
    Call("instance_deactivate_region", {0, 0, 640, 100, 0, 1}, At(8));
    // The rectangle reaches down to y = 100. Instances 0 to 3 stand at y = 64 and are touched,
    // while the next row starts at 64 + 96 = 160 and is outside, as is everything below it.
    // Instance 8 is the caller and stays active.
    std::vector<int32_t> expected;
    for (int32_t n = 4; n < INSTANCE_COUNT; ++n)
        if (n != 8) expected.push_back(IdAt(n));
    EXPECT_EQ(DeactivatedIds(), expected);
    Call("instance_activate_all", {});

    // Without sprite and mask the position decides, whatever the box says.
    CInstance* marker = Instance_FindById(Call("instance_create_depth", {600, 400, 0, MARKER}).v32);
    marker->SetSpriteIndex(-1);
    // A false box near the room's corner, with the stale flag cleared so that it is not computed
    // afresh. A test by box would find the marker in the first region below; its real position is
    // (600, 400).
    marker->bbox_left = marker->bbox_top = 0, marker->bbox_right = marker->bbox_bottom = 10;
    marker->m_instanceFlags &= ~INSTANCE_BBOX_STALE;
    marker->SetDeactivated(true);
    Call("instance_activate_region", {0, 0, 20, 20, 1});
    EXPECT_FALSE(Instance_IsActive(marker));
    // This region spans 590 to 610 and 390 to 410, which holds the position but not the false box.
    Call("instance_activate_region", {590, 390, 20, 20, 1});
    EXPECT_TRUE(Instance_IsActive(marker));
}

// ---- distances and plain geometry ----

TEST_F(InstanceBuiltins, SnappedAndDistancesMeasureFromTheCallersBox) {
    CInstance* self = At(0);
    struct Snap {
        float x;
        double hsnap, vsnap;
        double expected;
    };
    // A position counts as snapped when it is a multiple of the step within a small tolerance:
    // 64.0004 passes for 64, while 64.002 does not. A step of 0 or less leaves its axis unchecked,
    // so 64.002 passes with -5. At 48 with a step of 32 the quotient is 1.5, which fails.
    for (const Snap& s : {Snap{64.0004f, 32, 0, 1}, Snap{64.002f, 32, 0, 0}, Snap{64.002f, 0, 0, 1},
                          Snap{64.002f, -5, 32, 1}, Snap{48, 32, 32, 0}}) {
        self->SetPosition(s.x, 64);
        EXPECT_EQ(Call("place_snapped", {s.hsnap, s.vsnap}, self).val, s.expected) << s.x << " " << s.hsnap;
    }
    // The loop above ended with the block at x = 48, so it is put back before its edges are read.
    self->SetPosition(64, 64);
    const float right = self->bbox_right, bottom = self->bbox_bottom;
    EXPECT_EQ(Call("distance_to_point", {right, 70}, self).val, 0) << "on the edge";
    EXPECT_EQ(Call("distance_to_point", {70, 70}, self).val, 0) << "inside";
    // Measured from the lower right corner, 3 across and 4 down: the root of 9 + 16 is 5.
    EXPECT_DOUBLE_EQ(Call("distance_to_point", {right + 3, bottom + 4}, self).val, 5);

    // 1000000 is the answer when there is no instance to measure to.
    EXPECT_EQ(Call("distance_to_object", {NO_OBJECT}, self).val, 1000000);
    EXPECT_EQ(Call("distance_to_object", {SELF}, self).val, 1000000) << "never itself";
    // A ghost 2.9 pixels to the right of the block, overlapping it vertically.
    CInstance* ghost = At(2);
    // The ghost's box need not start at its position, so the gap is found by trial. With the ghost
    // at x = 64, 64 - bbox_left is the offset from box to position. Adding it to right + 2.9 puts
    // the box's left edge exactly 2.9 past the block's right edge.
    ghost->SetPosition(64, 64);
    ghost->ComputeBoundingBox(true);
    ghost->SetPosition(float(64 + right + 2.9 - ghost->bbox_left), 70);
    // The gap of 2.9 is answered as 2, so the fraction is dropped, not rounded.
    EXPECT_EQ(Call("distance_to_object", {GHOST}, self).val, 2) << "gaps of 2.9 and 0";
    // With ALL the caller is among the candidates, yet it does not answer 0 for itself; the ghost
    // is still the nearest.
    EXPECT_EQ(Call("distance_to_object", {ALL}, self).val, 2);
}

TEST_F(InstanceBuiltins, PlainGeometryAnswersOnNumbersAlone) {
    struct Case {
        const char* name;
        std::vector<double> args;
        // The point functions answer 0 or 1. The rectangle functions have three answers: 0 for
        // apart, 1 for the first shape wholly inside the second, and 2 for an overlap, which
        // includes the second shape lying inside the first.
        double expected;
        const char* label;
    };
    // The triangle's far edge is the line x + y = 10. The point (2, 2) sums to 4 and is inside,
    // (8, 8) sums to 16 and is outside, and (5, 5) is on the edge, which does not count. The
    // circle's rim does count: 9 + 16 = 25 = 5 * 5. In the plus sign no corner of either rectangle
    // lies in the other, so testing corners alone would answer 0 where 2 is expected.
    const Case cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1, "inside"},
        {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1, "on the corner"},
        {"point_in_rectangle", {5, 5, 10, 0, 0, 10}, 0, "the corners are not sorted"},
        {"point_in_rectangle", {NaN, 5, 0, 0, 10, 10}, 0, "NaN"},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1, "the first vertex"},
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1, "an edge at the first vertex"},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0, "the far edge's midpoint"},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1, "inside"},
        {"point_in_triangle", {8, 8, 0, 0, 10, 0, 0, 10}, 0, "outside"},
        {"point_in_triangle", {1, 1, 0, 0, 5, 5, 10, 10}, 0, "a degenerate triangle"},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1, "on the circle"},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0, "just outside"},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1, "identical"},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1, "sorted first"},
        {"rectangle_in_rectangle", {5, 5, 15, 15, 0, 0, 10, 10}, 2, "a corner inside"},
        {"rectangle_in_rectangle", {-5, -5, 15, 15, 0, 0, 10, 10}, 2, "the destination inside the source"},
        {"rectangle_in_rectangle", {-10, 4, 20, 6, 4, -10, 6, 20}, 2, "a plus sign"},
        {"rectangle_in_rectangle", {20, 20, 30, 30, 0, 0, 10, 10}, 0, "apart"},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1, "wholly inside"},
        {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2, "across the far edge"},
        {"rectangle_in_triangle", {5, 5, 6, 6, 0, 0, 10, 0, 0, 10}, 0, "touching the far edge from outside"},
        {"rectangle_in_triangle", {-5, -5, 20, 20, 0, 0, 10, 0, 0, 10}, 2, "the triangle inside"},
        {"rectangle_in_triangle", {20, 20, 30, 30, 0, 0, 10, 0, 0, 10}, 0, "apart"},
        {"rectangle_in_circle", {-10, -10, 10, 10, 0, 0, 3}, 2, "the circle inside the rectangle"},
        {"rectangle_in_circle", {-3, -4, 3, 4, 0, 0, 5}, 1, "every corner on the circle"},
        {"rectangle_in_circle", {10, 10, 20, 20, 0, 0, 5}, 0, "apart"},
    };
    // There is no self or other in these calls, so the answers must come from the arguments alone.
    for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args).val, c.expected) << c.name << ": " << c.label;
}

// ---- hostile arguments ----

// Every built-in of the table, with each set of hostile arguments and each kind of caller: none may
// crash or touch freed memory (the asan preset watches), whatever it answers or reports.
TEST_F(InstanceBuiltins, HostileArgumentsNeitherCrashNorTouchFreedMemory) {
    // A destroyed instance whose record is freed, one destroyed but still listed, one deactivated.
    const double freedId = IdAt(15);
    Call("instance_destroy", {freedId});
    // The removal frees the records of the dead, so it runs before instance 14 is destroyed. In
    // the other order 14 would go with it, and the caller list below would hold a pointer to a
    // freed record.
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    ASSERT_EQ(Instance_FindById(int32_t(freedId)), nullptr);
    CInstance* destroyed = At(14);
    Call("instance_destroy", {double(destroyed->id)});
    CInstance* deactivated = At(13);
    deactivated->SetDeactivated(true);
    // Numbers outside the int range and NaN read as index 0: that slot stays empty, or points added
    // there and the path appended to itself over and over would double it past any memory.
    Call("path_add", {});
    // The path made just before takes slot 0, which forces this one into another slot. Deleting
    // slot 0 then leaves it empty while this path stays valid for the argument sets that name it.
    const int32_t path = int32_t(Call("path_add", {}).val);
    Call("path_delete", {0});
    Call("path_add_point", {double(path), 0, 0, 100});
    // The second point gives the path a length to work with: 30 across and 40 down make 50.
    Call("path_add_point", {double(path), 30, 40, 100});
    // A real list, placed eighth in two of the sets, where built-ins such as collision_line_list
    // take theirs. With it the calls can get as far as writing results, which a made-up list
    // number would prevent.
    const int32_t list = int32_t(DsList_New());

    const double inf = std::numeric_limits<double>::infinity();
    // Every set but the empty one holds ten values, as many as the longest built-in of the table
    // takes (rectangle_in_triangle), so no handler runs out of arguments halfway. The values
    // -2147483649 and 2147483648 are one past either end of the 32-bit range. The sets with the
    // path pair a valid index with bad positions, so the calls get past the check for the path
    // itself.
    std::vector<std::vector<RValue>> argumentSets = {
        Reals({NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}),
        Reals({inf, -inf, inf, -inf, inf, -inf, inf, -inf, inf, -inf}),
        Reals({1e300, -1e300, 1e300, -1e300, 1e300, -1e300, 1e300, -1e300, 1e300, -1e300}),
        Reals({-2147483649.0, 2147483648.0, -2147483649.0, 2147483648.0, 3e9, -3e9, 3e9, -3e9, 3e9, -3e9}),
        Reals({freedId, freedId, freedId, freedId, freedId, freedId, freedId, freedId, freedId, freedId}),
        Reals({double(destroyed->id), 0, 0, 0, double(destroyed->id), 0, 0, double(list), 1, 0}),
        Reals({double(deactivated->id), 0, 0, 0, double(deactivated->id), 0, 0, double(list), 1, 0}),
        Reals({NO_OBJECT, 99999, NO_OBJECT, 99999, NO_OBJECT, 1, 1, 99999, 1, 1}),
        Reals({-7, -6, -5, -4, -3, -2, -1, -100, -1, -1}),
        Reals({double(path), NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}),
        Reals({double(path), -1, 1e9, -1e9, 2147483647, 0, 0, 0, 0, 0}),
        Reals({double(path), double(path), 2, 1, 0, 0, 0, 0, 0, 0}),
        Reals({0, 0, 0, 0, ALL, 0, 0, 424242, 1, 0}),
        std::vector<RValue>(10, RValue_MakeUndefined()),
        {},
    };
    std::vector<RValue> strings(10);
    for (RValue& v : strings) {
        v = RValue_MakeUndefined();
        RValue_SetString(&v, "not a number");
    }
    argumentSets.push_back(strings);

    ZKObjectBase* aStruct = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // The kinds of caller: a live instance, a destroyed one, a deactivated one, a struct that is
    // no instance, and none at all.
    std::vector<ZKObjectBase*> callers = {At(0), destroyed, deactivated, aStruct, nullptr};
    std::vector<std::string> names;
    for (const auto& row : PublishedBuiltins()) names.push_back(row.first);
    int32_t calls = 0;
    for (const std::string& name : names) {
        for (ZKObjectBase* caller : callers) {
            for (const std::vector<RValue>& args : argumentSets) {
                std::vector<RValue> copy = args;  // the handler may not change the caller's values
                // ReportedBy takes the error a handler may report, so one refusal does not end the
                // loops. Its text is ignored, as all that matters here is that the call comes
                // back.
                ReportedBy([&] {
                    int32_t id = -1;
                    Function_FindId(name.c_str(), &id);
                    BuiltinHandler handler = nullptr;
                    // The registered count is not asked for: a built-in of two parameters is
                    // handed ten values just the same, and each one also gets a call with none.
                    Function_GetRow(id, nullptr, &handler, nullptr);
                    RValue result = RValue_MakeUndefined();
                    // With the empty set the handler gets a null pointer beside the count 0, so
                    // one that reads an argument without looking at the count would crash here.
                    handler(&result, caller, At(1), int32_t(copy.size()), copy.empty() ? nullptr : copy.data());
                    RValue_Free(&result);
                });
                ++calls;
            }
        }
        // Each built-in leaves a room that still steps: lists applied, the dead removed.
        ResetErrorReporting();
        // Done once for each built-in and not after each call, so the calls in between also meet
        // lists that lag behind the instances' flags.
        UpdateActiveLists();
    }
    // Compares with the full product of names, callers and argument sets, so a loop cut short or
    // an emptied table cannot pass unnoticed.
    EXPECT_EQ(calls, int32_t(names.size() * callers.size() * argumentSets.size()));
    // Released after the last round, since the string set is passed again for every built-in and
    // every caller.
    for (RValue& v : strings) RValue_Free(&v);
    Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
    // Both lists count, because the last calls may have left the survivors deactivated. What
    // matters is that the room still holds instances at the end.
    EXPECT_GT(Room_CurrentInstanceList()->count + Room_CurrentDeactivatedList()->count, 0);
}

}  // namespace instance_builtins_test

}  // namespace instance_builtins_test
