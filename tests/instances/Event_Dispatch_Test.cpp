// Event dispatch over writer-made objects: per-object-list dispatch walks objects in ascending
// index and each object's own instances in order, passes over instances made during the pass and
// survives instances freed during it; the room guards, the nesting limit and the error rules hold,
// and the current-event record and nesting depth come back however an event ends.
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/startup/Run_Loop.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

// Declared ahead because qnl_Object_disp_Red uses the fixture, while event functions are plain
// functions handed only objects. SetUp points g_fixture at the running test and TearDown clears
// it, so it is valid only in between.
class EventDispatch;
EventDispatch* g_fixture = nullptr;
// One-shot switch: the first red event that sees it set clears it before acting, so one pass makes
// and frees at most once.
bool g_spawnAndFreeNext = false;
// Makes the loop event report an error before it nests, so the error arises at the depth of that
// run.
bool g_reportInEvent = false;

void qnl_Object_disp_Red(ZKObjectBase* self, ZKObjectBase*);
void qnl_Object_disp_Blue(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_disp_Blue", self);
    NoteRan("blue", self);
}
QN_REGISTER(qnl_Object_disp_Blue);

// Performs itself again, as event_perform would: an endless loop of nested events.
void qnl_Object_disp_Loop(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_disp_Loop", self);
    NoteRan("loop", self);
    if (g_reportInEvent) Error_Report("the loop's error at depth %d", Event_NestingDepth());
    // The run is noted before this call, so every level that really ran is counted, and a refused
    // nested call lets the whole chain unwind.
    Event_Perform(Instance_FromObject(self), self, EVENT_TYPE_STEP, 0);
}
QN_REGISTER(qnl_Object_disp_Loop);

// throw 42, with no try block anywhere.
void qnl_Object_disp_Throw(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_disp_Throw", self);
    qn::Throw(RValue_MakeReal(42));
}
QN_REGISTER(qnl_Object_disp_Throw);

void qnl_Object_disp_Any(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_disp_Any", self);
    NoteRan("any", self);
}
QN_REGISTER(qnl_Object_disp_Any);

// These are positions in the objects list built by Game(), so both must keep the same order.
constexpr int32_t RED = 0, BLUE = 1, GREEN = 2, LOOP = 3, ANY = 4;

DataFileDesc Game() {
    DataFileDesc d;
    // The second name is the parent. Green gets no events of its own below, so any step it runs
    // must come from Red.
    d.objects = {{"objRed"}, {"objBlue"}, {"objGreen", "objRed"}, {"objLoop"}, {"objAny"}};
    d.objects[RED].events = {{EVENT_TYPE_STEP, 0, "qnl_Object_disp_Red"}};
    d.objects[BLUE].events = {{EVENT_TYPE_STEP, 0, "qnl_Object_disp_Blue"}};
    d.objects[LOOP].events = {{EVENT_TYPE_STEP, 0, "qnl_Object_disp_Loop"}};
    // The room guards treat event kinds differently, so one object answers several kinds through
    // the same function and a test can vary the kind alone.
    for (int32_t kind : {EVENT_TYPE_CREATE, EVENT_TYPE_STEP, EVENT_TYPE_ALARM, EVENT_TYPE_DRAW, EVENT_TYPE_CLEANUP})
        d.objects[ANY].events.push_back({kind, 0, "qnl_Object_disp_Any"});
    d.objects[ANY].events.push_back({EVENT_TYPE_OTHER, ASYNC_EVENT_HTTP, "qnl_Object_disp_Any"});
    d.objects[ANY].events.push_back({EVENT_TYPE_OTHER, EVENT_OTHER_USER_FIRST, "qnl_Object_disp_Throw"});
    return d;
}

class EventDispatch : public ObjectGameFixture {
protected:
    // The game must load before the object lists are built from it, and tests make instances only
    // after both. A failed load leaves SetUp at the assertion, so no lists are built.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        g_fixture = this;
        ASSERT_TRUE(Load(Game())) << output;
        ObjectLists_Build();
    }
    // The switches and the sequence handler outlive the fixture object, so they are reset here;
    // otherwise one test's settings would reach the next.
    void TearDown() override {
        g_spawnAndFreeNext = g_reportInEvent = false;
        Event_SetRoomSequenceHandler(nullptr);
        g_fixture = nullptr;
        ObjectGameFixture::TearDown();
    }

public:
    using ObjectGameFixture::FreeAtOnce;
    using ObjectGameFixture::Make;
};

// Normally only notes its run. With the switch set, it also changes its own object's list in
// mid-pass: it adds a Red, then frees the instance in the slot after its own. Called from the
// first of three Reds, it frees the second.
void qnl_Object_disp_Red(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_disp_Red", self);
    NoteRan("red", self);
    if (!g_spawnAndFreeNext) return;
    g_spawnAndFreeNext = false;
    g_fixture->Make(RED);
    const CInstance* instance = Instance_FromObject(self);
    const CObject* object = instance->m_pListedInObject;
    // The list and its slot count are read after Make, so the bound matches the list as it stands
    // once the new instance exists.
    if (instance->m_ownPosition + 1 < object->ownSlots) g_fixture->FreeAtOnce(object->own[instance->m_ownPosition + 1]);
}
QN_REGISTER(qnl_Object_disp_Red);

TEST_F(EventDispatch, ObjectsInAscendingIndexThenEachObjectsOwnInstancesInOrder) {
    // Creation is interleaved so that it differs from the expected order: made as blue, red,
    // green, red, blue, but run as red, red, blue, blue, red (Green's).
    const int32_t blue1 = Make(BLUE)->id, red1 = Make(RED)->id, green1 = Make(GREEN)->id;
    const int32_t red2 = Make(RED)->id, blue2 = Make(BLUE)->id;
    Event_DispatchToObjects(EVENT_TYPE_STEP, 0);
    // Green inherits Red's step: it runs once, from Green's own list, with Red as event_object.
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"red", red1, RED}, {"red", red2, RED}, {"blue", blue1, BLUE},
                                            {"blue", blue2, BLUE}, {"red", green1, RED}}));
}

TEST_F(EventDispatch, InstancesMadeDuringAPassSkipItAndOnesFreedDuringItAreSteppedPast) {
    const int32_t red1 = Make(RED)->id;
    Make(RED);  // freed by red1's event before its turn
    const int32_t red3 = Make(RED)->id;
    g_spawnAndFreeNext = true;
    Event_DispatchToObjects(EVENT_TYPE_STEP, 0);
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"red", red1, RED}, {"red", red3, RED}}));
    Ran().clear();
    Event_DispatchToObjects(EVENT_TYPE_STEP, 0);
    // Three Reds plus the one made, less the one freed, leaves three. The switch is already
    // cleared, so this pass changes nothing.
    EXPECT_EQ(Ran().size(), 3u) << "the instance made during the last pass takes part in the next";
}

TEST_F(EventDispatch, DeadAndDeactivatedInstancesAreSkipped) {
    CInstance* dead = Make(BLUE);
    CInstance* asleep = Make(BLUE);
    const int32_t awake = Make(BLUE)->id;
    // Setting the flags by hand does not take the instances out of their object's list, so the
    // dispatch itself has to pass over them.
    dead->m_instanceFlags |= INSTANCE_MARKED_DELETED;
    asleep->m_instanceFlags |= INSTANCE_DEACTIVATED;
    Event_DispatchToObjects(EVENT_TYPE_STEP, 0);
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"blue", awake, BLUE}}));
}

TEST_F(EventDispatch, The33rdNestedEventReportsAndDoesNotRun) {
    CInstance* loop = Make(LOOP);
    testing::internal::CaptureStdout();
    Event_Perform(loop, loop, EVENT_TYPE_STEP, 0);
    output = testing::internal::GetCapturedStdout();
    // The refused call adds no entry, so the count equals the limit exactly.
    EXPECT_EQ(Ran().size(), size_t(EVENT_MAX_NESTING));
    EXPECT_TRUE(Printed("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"))
        << output;
    EXPECT_EQ(Event_NestingDepth(), 0);
    EXPECT_EQ(CurrentEventContext.objectIndex, -1);
}

TEST_F(EventDispatch, AnErrorInAnEventIsCaughtByAnEnclosingTryAndTheRecordComesBack) {
    CInstance* loop = Make(LOOP);
    g_reportInEvent = true;
    // A made-up outer event is put in the record first, so restoring it can be told apart from
    // resetting it to -1.
    CurrentEventContext = EventContext{EVENT_TYPE_ALARM, 4, ANY};
    const std::string caught = ReportedBy([&] { Event_Perform(loop, loop, EVENT_TYPE_STEP, 0); });
    EXPECT_NE(caught.find("the loop's error at depth 1"), std::string::npos) << caught;
    // The error leaves the loop's function before its nested call, hence a single run.
    EXPECT_EQ(Ran().size(), 1u);
    EXPECT_EQ(Event_NestingDepth(), 0);
    EXPECT_EQ(CurrentEventContext.eventType, EVENT_TYPE_ALARM);
    EXPECT_EQ(CurrentEventContext.eventNumber, 4);
    EXPECT_EQ(CurrentEventContext.objectIndex, ANY);
}

TEST_F(EventDispatch, AnErrorOutsideATryIsReportedAndTheDispatchGoesOn) {
    CInstance* loop = Make(LOOP);
    g_reportInEvent = true;
    testing::internal::CaptureStdout();
    Event_Perform(loop, loop, EVENT_TYPE_STEP, 0);
    output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(Printed("ERROR!!! :: ")) << output;
    EXPECT_TRUE(Printed("the loop's error at depth 1")) << output;
    // The report ends the game at the next room change, which refuses the nested step event.
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME);
    EXPECT_EQ(Ran().size(), 1u);
    EXPECT_EQ(Event_NestingDepth(), 0);
}

TEST_F(EventDispatch, AThrowThatNoTryCatchesEndsTheGameThroughTheUnhandledPath) {
    CInstance* any = Make(ANY);
    GameExitCode = 0;
    // The handler's result becomes the exit code: 42 / 6 = 7. Seeing 7 shows both that the thrown
    // value arrived and that the result was used.
    Script_SetUnhandledExceptionHandler([](const ScriptException& e) { return RValue_ToInt32(&e.Value()) / 6; });
    Event_Perform(any, any, EVENT_TYPE_OTHER, EVENT_OTHER_USER_FIRST);
    EXPECT_EQ(GameExitCode, 7);
    EXPECT_EQ(RoomTarget, ROOM_TARGET_END_GAME) << "the runner's shut-down ends the game";
    EXPECT_EQ(Event_NestingDepth(), 0);
    GameExitCode = 0;
}

TEST_F(EventDispatch, APendingRoomChangeLetsOnlySurvivingKindsReachPersistentInstances) {
    struct Case {
        bool pending;
        bool persistent;
        int32_t kind;
        bool runs;
    };
    // With no change pending, both kinds tried run. With one pending, create and alarm need a
    // persistent instance, step and draw are refused even then, and clean-up runs without
    // persistence.
    const Case cases[] = {
        {false, false, EVENT_TYPE_STEP, true},  {false, false, EVENT_TYPE_DRAW, true},
        {true, true, EVENT_TYPE_CREATE, true},  {true, true, EVENT_TYPE_ALARM, true},
        {true, false, EVENT_TYPE_CREATE, false}, {true, false, EVENT_TYPE_ALARM, false},
        {true, true, EVENT_TYPE_STEP, false},   {true, true, EVENT_TYPE_DRAW, false},
        {true, false, EVENT_TYPE_CLEANUP, true},
    };
    for (const Case& c : cases) {
        // A new instance for each case keeps the persistent flag of one from leaking into the
        // next.
        CInstance* any = Make(ANY);
        if (c.persistent) any->m_instanceFlags |= INSTANCE_PERSISTENT;
        RoomTarget = c.pending ? 3 : ROOM_TARGET_NONE;
        // Cleared after Make, so only what PerformEvent runs is counted.
        Ran().clear();
        PerformEvent(any, any, ANY, c.kind, 0);
        EXPECT_EQ(Ran().size(), c.runs ? 1u : 0u)
            << "pending " << c.pending << ", persistent " << c.persistent << ", kind " << c.kind;
    }
}

TEST_F(EventDispatch, CleanUpWaitsWhileAnErrorIsPendingAndNothingRunsWithoutARoom) {
    CInstance* any = Make(ANY);
    Error_SetSuppressed(true);
    Error_Report("a suppressed error");
    // Lifting suppression does not drop the error; it stays pending until
    // Error_ClearSuppressedError, and that is what holds the clean-up back.
    Error_SetSuppressed(false);
    PerformEvent(any, any, ANY, EVENT_TYPE_CLEANUP, 0);
    EXPECT_TRUE(Ran().empty());
    Error_ClearSuppressedError();
    Room_SetCurrentInstanceList(nullptr);
    PerformEvent(any, any, ANY, EVENT_TYPE_STEP, 0);
    EXPECT_TRUE(Ran().empty());
    Room_SetCurrentInstanceList(&m_room);
    // The same call as before now runs, so the missing room alone had stopped it.
    PerformEvent(any, any, ANY, EVENT_TYPE_STEP, 0);
    EXPECT_EQ(Ran().size(), 1u);
}

TEST_F(EventDispatch, OnlyInstancesCanReceiveEvents) {
    // The global object is an object but not an instance. ANY does have a step event, so an empty
    // record means the target was refused, not that no event was found.
    const std::string caught =
        ReportedBy([] { PerformEvent(Variable_GlobalObject(), nullptr, ANY, EVENT_TYPE_STEP, 0); });
    EXPECT_NE(caught.find("Attempt to dispatch event on non-instance object"), std::string::npos) << caught;
    EXPECT_TRUE(Ran().empty());
}

TEST_F(EventDispatch, AsynchronousEventsGoToTheRoomsSequencesFirstThenToInstancesWithTheEvent) {
    const int32_t any = Make(ANY)->id;
    Make(BLUE);
    // The handler writes to the same record as the instances, which makes their order comparable;
    // kind and sub-kind take the places of instance id and object index.
    Event_SetRoomSequenceHandler([](int32_t kind, int32_t subKind) {
        Ran().push_back({"sequences", kind, subKind});
    });
    RoomTarget = 5;  // asynchronous delivery does not wait for the room change
    // Neither 65 nor 59 gets as far as the sequence handler, while 62 below reaches it and then
    // Any. Blue lacks the event and must not appear.
    Event_DispatchOtherAsync(65);
    Event_DispatchOtherAsync(59);
    EXPECT_TRUE(Ran().empty());
    Event_DispatchOtherAsync(62);
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"sequences", EVENT_TYPE_OTHER, ASYNC_EVENT_HTTP}, {"any", any, ANY}}));
}

}  // namespace
