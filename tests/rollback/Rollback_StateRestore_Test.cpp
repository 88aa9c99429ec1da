// Restoring saved states into the running room: which instances come back, go or are made again,
// their fields and variables, the shapes of what they hold, references, methods, curves, layers
// and detached reads.
#include <gtest/gtest.h>

#include "runner/instances/Instance_Ref.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

class StateRestore_Test : public RollbackRoomFixture {};

TEST_F(StateRestore_Test, RestoreBringsBackExactlyTheSavedInstances) {
    CInstance* stays = Make(CAR, 10, 20);
    CInstance* goes = Make(CAR, 30, 40);
    CInstance* scenery = Make(SCENERY, 1, 1);
    Set(stays, "fuel", RValue_MakeReal(5));
    SetText(goes, "name", "courier");
    const int32_t goneId = goes->id;
    const SavedState saved = Save();

    stays->SetPosition(99, 99);
    Set(stays, "fuel", RValue_MakeReal(1));
    scenery->SetPosition(7, 7);
    Instance_Destroy(goes);
    RemoveDead();
    CInstance* newcomer = Make(CAR, 50, 50);
    const int32_t newId = newcomer->id;
    NotedEvents().clear();

    EXPECT_EQ(RestoreReporting(saved), "Trying to resurrect an instance which has been deleted!");
    EXPECT_EQ(NotedEvents(), (std::vector<std::string>{"cleanup " + std::to_string(newId)}))
        << "the instance made after the save runs its CleanUp only";
    EXPECT_NE(newcomer->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_EQ(ManagedIds(), (std::vector<int32_t>{stays->id, goneId}));
    EXPECT_EQ(stays->x, 10.0f);
    EXPECT_EQ(Get(stays, "fuel").val, 5.0);
    CInstance* back = Instance_FindById(goneId);
    ASSERT_NE(back, nullptr) << "made again under its id";
    EXPECT_EQ(back->object_index, CAR);
    EXPECT_EQ(back->y, 40.0f);
    EXPECT_EQ(TextOf(Get(back, "name")), "courier");
    EXPECT_NE(back->m_instanceFlags & INSTANCE_MANAGED, 0u);
    EXPECT_NE(back->layer, -1) << "on a layer of the room";
    EXPECT_EQ(scenery->x, 7.0f) << "an unmanaged instance is not touched";

    RemoveDead();
    EXPECT_EQ(Hex(Save().block), Hex(saved.block)) << "the restored room saves as the saved one";
}

TEST_F(StateRestore_Test, ManagedInstancesMadeLaterAreDestroyedUnlessTheirDestroyWaitsFromBefore) {
    const SavedState empty = Save(10);
    CInstance* made = Make(CAR);
    CInstance* waitingSince = Make(CAR);
    CInstance* waitingAfter = Make(CAR);
    for (auto [instance, frame] : {std::pair{waitingSince, 8}, std::pair{waitingAfter, 12}}) {
        instance->m_instanceFlags |= INSTANCE_DESTROY_DEFERRED;
        instance->m_destroyStamp = frame;
        Room_AddPendingDestroy();
    }
    NotedEvents().clear();
    EXPECT_TRUE(Restore(empty));
    EXPECT_EQ(NotedEvents(), (std::vector<std::string>{"cleanup " + std::to_string(made->id),
                                                       "cleanup " + std::to_string(waitingAfter->id)}));
    EXPECT_EQ(waitingSince->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_DEFERRED),
              INSTANCE_DESTROY_DEFERRED)
        << "destroyed at or before the restored frame: still waiting";
    EXPECT_EQ(Room_PendingDestroyCount(), 1);
}

TEST_F(StateRestore_Test, AnInstanceDestroyedAfterTheSaveComesBackFromWaiting) {
    CInstance* car = Make(CAR, 3, 4);
    const SavedState saved = Save(5);
    car->m_instanceFlags |= INSTANCE_DESTROY_DEFERRED;
    car->m_destroyStamp = 6;
    Room_AddPendingDestroy();
    EXPECT_TRUE(Restore(saved));
    EXPECT_EQ(car->m_instanceFlags & INSTANCE_DESTROY_DEFERRED, 0u) << "the restored flag word clears the wait";
    EXPECT_EQ(Room_PendingDestroyCount(), 0);
    EXPECT_TRUE(NotedEvents().empty());
}

// A variable first set after the save did not exist at the saved frame. Kept, it would let a step
// that starts the variable when missing run on from a later frame's value after a rollback, and
// two peers that rolled back to different frames would part.
TEST_F(StateRestore_Test, VariablesComeBackAndThoseAddedLaterAreGone) {
    CInstance* car = Make(CAR);
    Set(car, "speed", RValue_MakeReal(3));
    Set(car, "tags", NewArray({RValue_MakeReal(1), RValue_MakeReal(2)}));
    const SavedState saved = Save();
    Set(car, "speed", RValue_MakeInt32(9));
    Set(car, "tags", RValue_MakeUndefined());
    // More than the member block holds, so some live in the table's own slots.
    const char* const later[] = {"added", "route", "stops", "trail", "cargo", "fare", "tip", "rating"};
    for (const char* added : later) Set(car, added, RValue_MakeReal(42));
    EXPECT_TRUE(Restore(saved));
    EXPECT_EQ(RValue_Kind(&Get(car, "speed")), uint32_t(VALUE_REAL));
    EXPECT_EQ(Get(car, "speed").val, 3.0);
    ASSERT_EQ(RValue_Kind(&Get(car, "tags")), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(Get(car, "tags").pArray->Length(), 2);
    EXPECT_EQ(Get(car, "tags").pArray->ElementAt(1)->val, 2.0);
    for (const char* added : later)
        EXPECT_EQ(car->FindOwnSlot(Id(added)), nullptr) << added << ": not in the state, so not a member";
    EXPECT_EQ(Hex(Save().block), Hex(saved.block));

    // What a rollback re-runs: a fold that starts when its variable is missing ends alike however
    // often the frame before it was run.
    const auto step = [&] {
        const RValue* fold = car->FindOwnSlot(Id("fold"));
        Set(car, "fold", RValue_MakeReal((fold != nullptr ? fold->val : 0) * 31 + 1));
    };
    const SavedState beforeFold = Save();
    step();
    step();
    EXPECT_TRUE(Restore(beforeFold));
    step();
    EXPECT_EQ(Get(car, "fold").val, 1.0);
}

TEST_F(StateRestore_Test, APathOrTimelineStartedSinceTheSaveIsGoneAgain) {
    CInstance* car = Make(CAR);
    CInstance* van = Make(CAR);
    van->SetPathSpeed(2);
    van->SetTimelineIndex(3);
    const SavedState saved = Save();
    car->SetPathIndex(4);
    car->SetPathSpeed(5);
    car->SetTimelinePosition(6);
    van->SetPathSpeed(9);
    EXPECT_TRUE(Restore(saved));
    EXPECT_EQ(car->m_pPathTimeline, nullptr) << "saved without one";
    ASSERT_NE(van->m_pPathTimeline, nullptr);
    EXPECT_EQ(van->m_pPathTimeline->path_speed, 2.0f);
    EXPECT_EQ(van->m_pPathTimeline->timeline_index, 3);
    EXPECT_EQ(Hex(Save().block), Hex(saved.block));
}

// A restore keeps an old string of the same text and refills an old array that only its variable
// holds; what another holder sees must not change, and the values must be the saved ones.
TEST_F(StateRestore_Test, OldValuesAreReplacedWithoutChangingWhatOthersHold) {
    CInstance* car = Make(CAR);
    RValue inner = NewArray({RValue_MakeReal(2)});
    RValue own = NewArray({RValue_MakeReal(1), inner});
    RValue_Free(&inner);
    Set(car, "own", own);
    RValue_Free(&own);
    RValue kept = NewArray({RValue_MakeReal(1)});  // held here and by the variable
    Set(car, "shared", kept);
    SetText(car, "route", "north");
    SetText(car, "name", "car");
    const SavedState saved = Save();

    RefDynamicArrayOfRValue* ownArray = Get(car, "own").pArray;
    *ownArray->ElementAt(0) = RValue_MakeReal(9);
    ownArray->ElementAt(1)->pArray->ElementAt(0)->val = 8;
    Array_Grow(ownArray, 5);
    kept.pArray->ElementAt(0)->val = 5;
    SetText(car, "route", "south");  // the same length, another text

    ASSERT_TRUE(Restore(saved));
    const RValue& restored = Get(car, "own");
    ASSERT_EQ(RValue_Kind(&restored), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(restored.pArray->Length(), 2);
    EXPECT_EQ(restored.pArray->ElementAt(0)->val, 1.0);
    ASSERT_EQ(RValue_Kind(restored.pArray->ElementAt(1)), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(restored.pArray->ElementAt(1)->pArray->ElementAt(0)->val, 2.0);
    const RValue& shared = Get(car, "shared");
    ASSERT_EQ(RValue_Kind(&shared), uint32_t(VALUE_ARRAY));
    EXPECT_NE(shared.pArray, kept.pArray) << "an array another value holds is not refilled";
    EXPECT_EQ(shared.pArray->ElementAt(0)->val, 1.0);
    EXPECT_EQ(kept.pArray->ElementAt(0)->val, 5.0) << "the other holder sees what it saw";
    EXPECT_EQ(kept.pArray->refCount, 1) << "the variable let go of it";
    EXPECT_EQ(TextOf(Get(car, "route")), "north");
    EXPECT_EQ(TextOf(Get(car, "name")), "car");
    EXPECT_EQ(Hex(Save().block), Hex(saved.block));
    RValue_Free(&kept);
}

TEST_F(StateRestore_Test, SharedAndSelfHoldingStructsComeBackWithTheirShape) {
    CInstance* car = Make(CAR);
    CInstance* crate = Make(CRATE);
    ZKObjectBase* shared = NewPlainStruct();
    Set(shared, "hp", RValue_MakeReal(7));
    Set(shared, "me", RValue_MakeObject(shared));
    Set(car, "a", RValue_MakeObject(shared));
    Set(car, "b", RValue_MakeObject(shared));
    Set(crate, "c", RValue_MakeObject(shared));
    RValue loop = NewArray({RValue_MakeReal(1)});
    RValue_Assign(loop.pArray->ElementAt(0), &loop);
    Set(car, "loop", loop);
    RValue_Free(&loop);
    const SavedState saved = Save();

    EXPECT_TRUE(Restore(saved));
    ZKObjectBase* a = Get(car, "a").pObj;
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, shared) << "restored objects are always new";
    EXPECT_EQ(Get(car, "b").pObj, a) << "two variables, one struct";
    EXPECT_EQ(Get(crate, "c").pObj, a) << "shared across instances too";
    EXPECT_EQ(Get(a, "me").pObj, a) << "the struct holds itself again";
    EXPECT_EQ(Get(a, "hp").val, 7.0);
    EXPECT_STREQ(a->m_className, "___struct___");
    const RValue restoredLoop = Get(car, "loop");
    ASSERT_EQ(RValue_Kind(&restoredLoop), uint32_t(VALUE_ARRAY));
    EXPECT_EQ(restoredLoop.pArray->ElementAt(0)->pArray, restoredLoop.pArray) << "the array holds itself again";
    EXPECT_EQ(restoredLoop.pArray->refCount, 2) << "held by the variable and by its own element";
}

TEST_F(StateRestore_Test, ReferencesComeBackAsTheInstancesTheyNamed) {
    CInstance* holder = Make(CAR);
    CInstance* target = Make(CRATE);
    CInstance* scenery = Make(SCENERY);
    Set(holder, "byRef", Instance_RefValue(target->id));
    Set(holder, "toScenery", Instance_RefValue(scenery->id));
    Set(holder, "asStruct", RValue_MakeObject(target));
    Set(holder, "itself", RValue_MakeObject(holder));
    const SavedState saved = Save();
    const int32_t targetId = target->id;
    Instance_Destroy(target);
    RemoveDead();

    // The crate comes back after the car's record named it: the struct-style reference is filled in
    // once every instance is read.
    EXPECT_EQ(RestoreReporting(saved), "Trying to resurrect an instance which has been deleted!");
    const RValue byRef = Get(holder, "byRef");
    EXPECT_EQ(RValue_Kind(&byRef), uint32_t(VALUE_REF));
    EXPECT_EQ(uint64_t(byRef.v64), 0x7FF8000000000000ull | uint32_t(targetId));
    EXPECT_EQ(RValue_Kind(&Get(holder, "toScenery")), uint32_t(VALUE_UNDEFINED)) << "saved as undefined";
    EXPECT_EQ(Get(holder, "asStruct").pObj, Instance_FindById(targetId));
    EXPECT_EQ(Get(holder, "itself").pObj, holder);
}

TEST_F(StateRestore_Test, AStructStyleReferenceToAnInstanceThatIsGoneIsReportedAndEmpty) {
    CInstance* holder = Make(CAR);
    CInstance* scenery = Make(SCENERY);
    Set(holder, "view", RValue_MakeObject(scenery));
    const int32_t sceneryId = scenery->id;
    const SavedState saved = Save();
    Instance_Destroy(scenery);
    RemoveDead();
    EXPECT_EQ(RestoreReporting(saved), "Couldn't find instance " + std::to_string(sceneryId) +
                                           " of object 2 (obj_scenery) referenced in rollback data.");
    EXPECT_EQ(RValue_Kind(&Get(holder, "view")), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(Get(holder, "view").pObj, nullptr);
}

void NoOp(RValue*, ZKObjectBase*, ZKObjectBase*, int32_t, RValue*) {}

TEST_F(StateRestore_Test, MethodsComeBackWithTheirFunctionAndBoundSelf) {
    Function_Add("rollback_test_noop", NoOp, 0);
    int32_t row = -1;
    ASSERT_TRUE(Function_FindId("rollback_test_noop", &row));
    CInstance* car = Make(CAR);
    ZKObjectBase* owner = NewPlainStruct();
    RValue bound = RValue_MakeUndefined(), unbound = RValue_MakeUndefined();
    ASSERT_TRUE(Method_CreateFromId(&bound, row));
    ASSERT_TRUE(Method_CreateFromId(&unbound, row));
    auto* boundMethod = Method_FromValue(&bound);
    boundMethod->m_boundSelf = RValue_MakeObject(owner);
    Set(owner, "tag", RValue_MakeReal(1));
    Set(car, "owner", RValue_MakeObject(owner));
    Set(car, "bound", bound);
    Set(car, "unbound", unbound);
    const SavedState saved = Save();

    EXPECT_TRUE(Restore(saved));
    CScriptRef* restoredBound = Method_FromValue(&Get(car, "bound"));
    CScriptRef* restoredUnbound = Method_FromValue(&Get(car, "unbound"));
    ASSERT_NE(restoredBound, nullptr);
    ASSERT_NE(restoredUnbound, nullptr);
    EXPECT_NE(restoredBound, boundMethod);
    EXPECT_EQ(restoredBound->m_nativeRoutine, &NoOp);
    ASSERT_TRUE(restoredBound->IsBound());
    EXPECT_EQ(restoredBound->m_boundSelf.pObj, Get(car, "owner").pObj) << "bound to the restored struct";
    EXPECT_FALSE(restoredUnbound->IsBound());
}

TEST_F(StateRestore_Test, AnimationCurvesComeBackAsNewCurves) {
    CAnimCurve* curve = AnimCurveManager_Create();
    curve->SetName("bounce");
    std::vector<CAnimCurveChannel*> channels;
    for (int32_t c = 0; c < 2; ++c) {
        auto* channel = new CAnimCurveChannel();
        channel->SetName(c == 0 ? "x" : "y");
        channel->SetType(ANIMCURVE_BEZIER);
        std::vector<CCurvePoint*> points;
        for (int32_t p = 0; p < 3; ++p) {
            auto* point = new CCurvePoint();
            point->posx = float(p) / 2;
            point->value = float(c * 10 + p);
            point->outDx = 0.25f;
            points.push_back(point);
        }
        channel->SetPoints(points);
        channels.push_back(channel);
    }
    curve->SetChannels(channels);
    CInstance* car = Make(CAR);
    Set(car, "curve", RValue_MakeObject(curve));
    const SavedState saved = Save();

    EXPECT_TRUE(Restore(saved));
    auto* back = static_cast<CAnimCurve*>(Get(car, "curve").pObj);
    ASSERT_NE(back, nullptr);
    EXPECT_NE(back, curve);
    EXPECT_NE(back->id, curve->id) << "a new curve with an id of its own";
    EXPECT_EQ(AnimCurveManager_Get(back->id), back);
    EXPECT_STREQ(back->Name(), "bounce");
    ASSERT_EQ(back->channels.size(), 2u);
    const CAnimCurveChannel* y = back->channels[1];
    EXPECT_STREQ(y->Name(), "y");
    EXPECT_EQ(y->type, ANIMCURVE_BEZIER);
    ASSERT_EQ(y->points.size(), 3u);
    EXPECT_EQ(y->points[2]->value, 12.0f);
    EXPECT_EQ(y->points[2]->outDx, 0.25f);
}

TEST_F(StateRestore_Test, RestoredCurvesLeaveTheTableOnceNothingHoldsThem) {
    // The game's roots as start-up makes them: the global struct holds the object container,
    // which holds the room's instances and the curves the game made.
    GC_SetBirthGeneration(GC_OLDEST_GENERATION);
    ZKObjectBase* global = Variable_CreateGlobalObject();
    ObjectContainer_Set(new GCObjectContainer(0));
    Set(global, "ObjectContainer", RValue_MakeObject(ObjectContainer_Get()));
    GC_SetBirthGeneration(0);
    CAnimCurve* curve = AnimCurveManager_Create();
    auto* channel = new CAnimCurveChannel();
    channel->SetPoints({new CCurvePoint()});
    curve->SetChannels({channel});
    CInstance* car = Make(CAR);
    Set(car, "curve", RValue_MakeObject(curve));
    const SavedState saved = Save();
    ASSERT_EQ(AnimCurveManager_Count(), 1);

    for (int32_t restore = 0; restore < 4; ++restore) {
        ASSERT_TRUE(Restore(saved));
        GC_Collect(4);
    }
    auto* back = static_cast<CAnimCurve*>(Get(car, "curve").pObj);
    ASSERT_NE(back, curve);
    EXPECT_EQ(AnimCurveManager_Count(), 2) << "the curve made and the one the car holds now";
    EXPECT_EQ(AnimCurveManager_Get(back->id), back) << "the held curve stays listed";
    EXPECT_EQ(back->channels.at(0)->points.size(), 1u) << "and whole";

    Set(car, "curve", RValue_MakeUndefined());
    GC_Collect(4);
    EXPECT_EQ(AnimCurveManager_Count(), 1) << "no value holds the restored curve any more";
    EXPECT_EQ(AnimCurveManager_Get(curve->id), curve) << "a curve made by the game stays until it is destroyed";
}

// The managed mark is the object's, the dead mark the room's and a saved instance an active one: a
// block whose flag word clears the first or sets the others leaves the instance managed, alive and
// active, so the next restore finds it instead of making a second instance under its id.
TEST_F(StateRestore_Test, AFlagWordCannotUnmanageKillOrDeactivateTheInstance) {
    CInstance* car = Make(CAR, 3, 4);
    const SavedState saved = Save();
    const size_t flagsAt = 8 + 4;
    uint32_t savedFlags;
    std::memcpy(&savedFlags, &saved.block[flagsAt], 4);
    ASSERT_NE(savedFlags & INSTANCE_MANAGED, 0u);
    const uint32_t words[] = {0, savedFlags | INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_BEGUN,
                              savedFlags | INSTANCE_DEACTIVATED};
    for (const uint32_t word : words) {
        SavedState forged = saved;
        std::memcpy(&forged.block[flagsAt], &word, 4);
        EXPECT_TRUE(Restore(forged)) << std::hex << word;
        EXPECT_NE(car->m_instanceFlags & INSTANCE_MANAGED, 0u) << std::hex << word;
        EXPECT_EQ(car->m_instanceFlags & (INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_BEGUN | INSTANCE_DEACTIVATED), 0u)
            << std::hex << word;
        EXPECT_EQ(RestoreReporting(saved), "") << "the same instance again, none made";
        RemoveDead();
        EXPECT_EQ(ManagedIds(), (std::vector<int32_t>{car->id}));
        EXPECT_EQ(m_room.active.count, 1);
    }
}

TEST_F(StateRestore_Test, InstancesKeepTheirLayerOrGoOntoTheSavedOne) {
    RoomLayer* road = Layer_CreateInRoom(&m_room, 0, "Road");
    CInstance* onLayer = Instance_CreateLayer(CAR, 0, 0, road->id);
    CInstance* lifted = Instance_CreateLayer(CAR, 0, 0, road->id);
    const SavedState saved = Save();
    m_room.RemoveInstanceFromLayer(lifted);
    ASSERT_EQ(Layer_FindInstanceLayerID(&m_room, lifted->id), -1);
    onLayer->layer = 12345;  // a layer id that names nothing

    EXPECT_TRUE(Restore(saved));
    EXPECT_EQ(Layer_FindInstanceLayerID(&m_room, lifted->id), road->id) << "on no layer: put on the saved one";
    EXPECT_EQ(lifted->layer, road->id);
    EXPECT_EQ(Layer_FindInstanceLayerID(&m_room, onLayer->id), road->id);
    EXPECT_EQ(onLayer->layer, road->id) << "its layer id names the layer that holds it";
}

TEST_F(StateRestore_Test, SavedInstancesStandInTheirSavedOrderAgain) {
    CInstance* first = Make(CAR, 0, 0, 10);
    CInstance* second = Make(CAR, 0, 0, 10);
    CInstance* third = Make(CRATE, 0, 0, 20);
    const SavedState saved = Save();
    // Depth changes move instances in the list: the saved frame's order must come back with the state.
    RoomInstanceList_Unlink(first);
    first->depth = 30;
    RoomInstanceList_InsertByDepth(&m_room.active, first);
    ASSERT_EQ(ManagedIds(), (std::vector<int32_t>{second->id, third->id, first->id}));

    EXPECT_TRUE(Restore(saved));
    EXPECT_EQ(ManagedIds(), (std::vector<int32_t>{first->id, second->id, third->id}));
    EXPECT_EQ(first->depth, 10.0f);
    EXPECT_EQ(Hex(Save().block), Hex(saved.block));
}

TEST_F(StateRestore_Test, ASavedInstanceDeactivatedSinceIsActiveAgain) {
    CInstance* car = Make(CAR, 5, 5);
    const SavedState saved = Save();
    car->SetDeactivated(true);
    m_room.ApplyActivationChanges();
    ASSERT_EQ(car->m_pRoomList, &m_room.deactivated);

    EXPECT_EQ(RestoreReporting(saved), "") << "the same instance, not one made again";
    EXPECT_EQ(car->m_pRoomList, &m_room.active);
    EXPECT_EQ(car->m_instanceFlags & INSTANCE_DEACTIVATED, 0u);
    EXPECT_EQ(Instance_FindById(car->id), car);
    EXPECT_EQ(ManagedIds(), (std::vector<int32_t>{car->id}));
}

TEST_F(StateRestore_Test, AnEmptyStateDestroysEveryManagedInstance) {
    const SavedState empty = Save();
    CInstance* car = Make(CAR);
    CInstance* crate = Make(CRATE);
    CInstance* scenery = Make(SCENERY);
    EXPECT_TRUE(Restore(empty));
    EXPECT_NE(car->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_NE(crate->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_EQ(scenery->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    EXPECT_TRUE(ManagedIds().empty());
}

TEST_F(StateRestore_Test, DetachedReadsMakeInstancesOutsideTheRoomAndKeepPositions) {
    CInstance* car = Make(CAR, 4, 5);
    CInstance* crate = Make(CRATE);
    Set(car, "partner", Instance_RefValue(crate->id));
    const SavedState saved = Save();
    const int32_t inRoom = m_room.active.count;

    StateCursor in(saved.block.data() + 8, saved.block.size() - 8);
    std::vector<CInstance*> detached;
    std::string error;
    ASSERT_TRUE(RollbackState_ReadInstancesDetached(in, &detached, &error)) << error;
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(detached[0]->object_index, CAR);
    EXPECT_EQ(detached[0]->x, 4.0f);
    EXPECT_EQ(detached[0]->m_pRoomList, nullptr);
    EXPECT_EQ(Instance_FindById(car->id), car);
    EXPECT_EQ(uint32_t(uint64_t(Get(detached[0], "partner").v64)), 1u) << "the position the block holds";
    EXPECT_EQ(m_room.active.count, inRoom);
    RollbackState_FreeDetached(&detached);
}

TEST_F(StateRestore_Test, SingleValuesRoundTrip) {
    ZKObjectBase* prefs = NewPlainStruct();
    SetText(prefs, "colour", "red");
    Set(prefs, "volume", RValue_MakeReal(0.5));
    Set(prefs, "keys", NewArray({RValue_MakeInt32(1), RValue_MakeInt64(2)}));
    const std::vector<uint8_t> bytes = RollbackState_WriteSingleValue(RValue_MakeObject(prefs));
    RValue back;
    std::string error;
    ASSERT_TRUE(RollbackState_ReadSingleValue(bytes.data(), bytes.size(), &back, &error)) << error;
    ASSERT_EQ(RValue_Kind(&back), uint32_t(VALUE_OBJECT));
    EXPECT_NE(back.pObj, prefs);
    EXPECT_EQ(TextOf(Get(back.pObj, "colour")), "red");
    EXPECT_EQ(Get(back.pObj, "volume").val, 0.5);
    EXPECT_EQ(Get(back.pObj, "keys").pArray->ElementAt(1)->v64, 2);
    EXPECT_EQ(Hex(RollbackState_WriteSingleValue(back)), Hex(bytes));
}

}  // namespace
