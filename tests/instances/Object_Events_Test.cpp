// Objects loaded from writer-made files: inherited events resolve to the nearest ancestor and run
// with that ancestor as event_object, collision events reach the named object's descendants in the
// order of the extension passes, broken parent links and missing code entries are refused at load,
// and the per-event lists and the pair table hold what the flattened tables hold.
#include "runner/runtime/support/Runtime_Hooks.h"
#include "tests/instances/Object_Game_TestSupport.h"

namespace {

// Lets a case choose whether C's step goes on to the inherited event. It is a global because the
// registered functions take only self and other, and TearDown clears it so that the next case
// starts with plain steps.
bool g_callInherited = false;

void qnl_Object_objt_A_Step(ZKObjectBase* self, ZKObjectBase*) {
    qn::Frame frame("qnl_Object_objt_A_Step", self);
    NoteRan("A step", self);
}
QN_REGISTER(qnl_Object_objt_A_Step);

// Calls the inherited event as event_inherited does: the parent of the running event's object.
void qnl_Object_objt_C_Step(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("qnl_Object_objt_C_Step", self);
    NoteRan("C step", self);
    if (!g_callInherited) return;
    // The lookup starts from the object that owns the running event, not from self's object. When
    // D runs C's step, this finds C and so the parent B. Starting from D would give the parent C,
    // whose step would then call itself without end.
    const CObject* running = Object_FindByIndex(CurrentEventContext.objectIndex);
    // Self and other are passed on unchanged, so the inherited step still runs for the same
    // instance; only the object that the event is looked up on moves up the chain.
    PerformEvent(self, other, running->parentIndex, CurrentEventContext.eventType, CurrentEventContext.eventNumber);
}
QN_REGISTER(qnl_Object_objt_C_Step);

void qnl_Object_objt_Collide(ZKObjectBase*, ZKObjectBase*) {}
QN_REGISTER(qnl_Object_objt_Collide);

DataFileEvent Step(const char* code) { return {EVENT_TYPE_STEP, 0, code}; }
// The target is given by object name and the event number stays 0 here. After loading, the event
// is looked up by the target's object index, as the GetEvent calls below do.
DataFileEvent Collision(const char* other, const char* code) {
    DataFileEvent e{EVENT_TYPE_COLLISION, 0, code};
    e.other = other;
    return e;
}

class ObjectEvents : public ObjectGameFixture {
protected:
    // The link's and the pair table's timing lines are start-up steps, printed as -verbose prints them.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Runtime_Settings().verbose = true;
    }
    // The flag and the verbose setting outlive the fixture, so both are put back here before the
    // base class empties the tables.
    void TearDown() override {
        g_callInherited = false;
        Runtime_Settings().verbose = false;
        ObjectGameFixture::TearDown();
    }
};

// Each child is listed before its parent: linking waits for the whole chunk.
DataFileDesc FamilyGame() {
    // The chain runs D, C, B, A from child to root, and only C and A have a step of their own. D
    // therefore takes C's step and B takes A's.
    DataFileDesc d;
    d.objects = {{"objC", "objB"}, {"objD", "objC"}, {"objB", "objA"}, {"objA"}};
    d.objects[0].events = {Step("qnl_Object_objt_C_Step")};
    d.objects[3].events = {Step("qnl_Object_objt_A_Step")};
    return d;
}
// These are the positions in FamilyGame's object list, not the order of the family, so reordering
// that list means changing them too.
constexpr int32_t OBJ_C = 0, OBJ_D = 1, OBJ_B = 2, OBJ_A = 3;

TEST_F(ObjectEvents, AnInheritedEventIsTheNearestAncestorsAndEventObjectNamesItsOwner) {
    ASSERT_TRUE(Load(FamilyGame())) << output;
    const CInstance* d = Make(OBJ_D);
    const CInstance* b = Make(OBJ_B);
    const CInstance* c = Make(OBJ_C);
    Event_Perform(Instance_FromObject(const_cast<CInstance*>(d)), nullptr, EVENT_TYPE_STEP, 0);
    Event_Perform(const_cast<CInstance*>(b), nullptr, EVENT_TYPE_STEP, 0);
    Event_Perform(const_cast<CInstance*>(c), nullptr, EVENT_TYPE_STEP, 0);
    // The middle value is the instance that ran and the last is the object that owns the event.
    // D's entry carries D's id but OBJ_C, and B's carries OBJ_A.
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"C step", d->id, OBJ_C}, {"A step", b->id, OBJ_A}, {"C step", c->id, OBJ_C}}));
    EXPECT_EQ(CurrentEventContext.objectIndex, -1) << "the record is put back";

    const CObject* objD = Object_FindByIndex(OBJ_D);
    // GetOwnEvent leaves inherited events out, so it answers null for D although performing the
    // step on D has just run C's.
    EXPECT_EQ(objD->GetOwnEvent(EVENT_TYPE_STEP, 0), nullptr);
    EXPECT_TRUE(objD->IsDescendantOf(OBJ_A));
    // An object does not count as its own descendant.
    EXPECT_FALSE(objD->IsDescendantOf(OBJ_D));
}

TEST_F(ObjectEvents, EventInheritedInsideAnInheritedEventRunsTheOwnersParentsEvent) {
    ASSERT_TRUE(Load(FamilyGame())) << output;
    CInstance* d = Make(OBJ_D);
    g_callInherited = true;
    Event_Perform(d, d, EVENT_TYPE_STEP, 0);
    // C's step runs for D with event_object C; C's parent B has A's step, which runs once.
    EXPECT_EQ(Ran(), (std::vector<RanEvent>{{"C step", d->id, OBJ_C}, {"A step", d->id, OBJ_A}}));
}

TEST_F(ObjectEvents, CollisionEventsReachTheNamedObjectsDescendantsUnlessAnOwnEventDoes) {
    DataFileDesc d;
    // The indices follow this order: A 0, P 1, Q 2, G 3, X 4, AC 5, Y 6. One family runs from P
    // through Q to G; AC is a child of A, and Y of X.
    d.objects = {{"objA"}, {"objP"}, {"objQ", "objP"}, {"objG", "objQ"}, {"objX"}, {"objAC", "objA"}, {"objY", "objX"}};
    d.code = {"qnl_Object_objt_Collide"};
    // Distinct code names per event, so each answer tells whose event it is.
    d.objects[0].events = {Collision("objP", "A-P"), Collision("objQ", "A-Q")};
    d.objects[4].events = {Collision("objP", "X-P")};
    d.objects[6].events = {Collision("objQ", "Y-Q")};
    ASSERT_TRUE(Load(d)) << output;
    constexpr int32_t P = 1, Q = 2, G = 3;
    struct Case {
        int32_t object;
        int32_t other;
        const char* code;  // null: no event
    };
    // For A meeting G, the chain upward is G, Q, P; A has events for both Q and P, and the nearer
    // Q wins. Y has only a Q event, so it takes X-P for P but keeps Y-Q for Q and G. In the last
    // row P has no collision event and A names nothing in X's family.
    const Case cases[] = {
        {0, P, "A-P"}, {0, Q, "A-Q"}, {0, G, "A-Q"},   // A's own Q event wins Q's branch
        {4, P, "X-P"}, {4, Q, "X-P"}, {4, G, "X-P"},   // spread over the whole family
        {5, P, "A-P"}, {5, Q, "A-Q"}, {5, G, "A-Q"},   // a child answers what its parent answers
        {6, P, "X-P"}, {6, Q, "Y-Q"}, {6, G, "Y-Q"},   // own Q beats the parent's extension
        {1, P, nullptr}, {0, 4, nullptr},
    };
    for (const Case& c : cases) {
        const CEvent* event = Object_FindByIndex(c.object)->GetEvent(EVENT_TYPE_COLLISION, c.other);
        if (c.code == nullptr) {
            EXPECT_EQ(event, nullptr) << c.object << " with " << c.other;
            continue;
        }
        ASSERT_NE(event, nullptr) << c.object << " with " << c.other;
        ASSERT_NE(event->code, nullptr);
        EXPECT_STREQ(event->code->m_name, c.code) << c.object << " with " << c.other;
    }
    EXPECT_TRUE(Printed("Collision Event time(microsecs)=")) << output;
}

TEST_F(ObjectEvents, BrokenParentsAndMissingCodeEntriesAreRefusedAtLoad) {
    struct Case {
        const char* label;
        DataFileDesc desc;
        const char* message;
    };
    auto two = [] {
        DataFileDesc d;
        d.objects = {{"objA"}, {"objB"}};
        return d;
    };
    Case cases[] = {{"loop", two(), "Object objA (0) is its own ancestor: its parent chain loops"},
                    {"own parent", two(), "Object objB (1) is its own ancestor: its parent chain loops"},
                    {"outside", two(), "Object objA (0) names parent 7, which is outside the object table (2 objects)"},
                    {"below -1", two(), "Object objB (1) names parent -2, which is outside the object table"},
                    {"code", two(), "Object objB (1): event 3,0 names code entry 99, but the data file has 0"}};
    // The loop is made by name, each object naming the other. The message is expected to name
    // objA, the one with the lower index.
    cases[0].desc.objects[0].parent = "objB", cases[0].desc.objects[1].parent = "objA";
    // rawParent gives the parent as an index instead of a name, which allows values that no object
    // name could produce. Here objB, index 1, names itself.
    cases[1].desc.objects[1].rawParent = 1;
    cases[2].desc.objects[0].rawParent = 7;
    cases[3].desc.objects[1].rawParent = -2;
    DataFileEvent bad = Step("");
    // rawCode puts an entry index in the file directly. The description lists no code, so 99 lies
    // past the end of an empty table, and the step event shows up in the message as 3,0.
    bad.rawCode = 99;
    cases[4].desc.objects[1].events = {bad};
    for (const Case& c : cases) {
        EXPECT_FALSE(Load(c.desc)) << c.label;
        EXPECT_TRUE(Printed(c.message)) << c.label << ":\n" << output;
        // SetUp and TearDown clean only around the whole case, so the tables are emptied here to
        // keep one refused load from affecting the next.
        CleanTables();
    }
}

TEST_F(ObjectEvents, TheInternalObjectFollowsTheChunksObjectsAndRunTimeObjectsFollowIt) {
    DataFileDesc d;
    d.objects = {{"objA"}, {"gap"}, {"objB", "objA"}};
    // The absent object still takes up index 1, which is why objB is found at 2 and the internal
    // object comes at 3.
    d.objects[1].absent = true;
    ASSERT_TRUE(Load(d)) << output;
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(Object_InternalIndex(), 3);
    EXPECT_STREQ(Object_GetName(3), "__ZKInternalObject__3");
    EXPECT_EQ(Object_Count(), 4);
    EXPECT_EQ(Object_Add(), 4);
    EXPECT_STREQ(Object_GetName(4), "__ZKInternalObject__4");
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_EQ(Object_FindByName("objB"), 2);
    EXPECT_EQ(Object_FindByName("objb"), -1);
    // Deleting a parent leaves its child's table whole.
    ASSERT_TRUE(Object_Delete(0));
    // The child had no step and inherited none, so null is the right answer; the point is that the
    // lookup still works once object 0 is gone.
    EXPECT_EQ(Object_FindByIndex(2)->GetEvent(EVENT_TYPE_STEP, 0), nullptr);
}

TEST_F(ObjectEvents, EventListsHoldTheObjectsWithEachEventInAscendingIndex) {
    DataFileDesc d;
    // Only obj5 has a parent, so it is the one object that can appear in a list through
    // inheritance.
    d.objects = {{"obj0"}, {"obj1"}, {"obj2"}, {"obj3"}, {"obj4"}, {"obj5", "obj0"}};
    d.objects[0].events = {{EVENT_TYPE_ALARM, 12, "qnl_Object_objt_A_Step"}, {EVENT_TYPE_DRAW, 78, "qnl_Object_objt_A_Step"},
                           Step("qnl_Object_objt_A_Step")};
    d.objects[1].events = {Collision("obj1", "qnl_Object_objt_Collide")};
    d.objects[2].events = {Collision("obj3", "qnl_Object_objt_Collide")};
    d.objects[3].events = {Collision("obj2", "qnl_Object_objt_Collide"), Step("qnl_Object_objt_C_Step")};
    // This event gives its number directly, and no object has index 50. obj4 is still expected to
    // be marked as colliding, while no pair is added for it.
    d.objects[4].events = {{EVENT_TYPE_COLLISION, 50, "qnl_Object_objt_Collide"}};
    ASSERT_TRUE(Load(d)) << output;
    // Load has already ended its own capture, so a new one can begin. The text replaces what Load
    // kept, and Printed then searches only what building the lists wrote.
    testing::internal::CaptureStdout();
    ObjectLists_Build();
    output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(ObjectLists_Count(EVENT_TYPE_ALARM, 12), 2) << "obj0 and obj5, which inherits it";
    EXPECT_EQ(ObjectLists_Count(EVENT_TYPE_DRAW, 78), 0) << "draw sub-kinds above 77 are not listed";
    ASSERT_EQ(ObjectLists_Count(EVENT_TYPE_STEP, 0), 3);
    const int32_t* steppers = ObjectLists_Objects(EVENT_TYPE_STEP, 0);
    EXPECT_EQ(std::vector<int32_t>(steppers, steppers + 3), (std::vector<int32_t>{0, 3, 5}));

    EXPECT_TRUE(ColPairs_Contains(1, 1));
    EXPECT_TRUE(ColPairs_Contains(3, 2));
    EXPECT_EQ(ColPairs_Count(), 2) << "3 and 7 colliding both ways make one key";
    EXPECT_NE(Object_FindByIndex(4)->flags & OBJECT_COLLISIONS, 0u);
    EXPECT_EQ(Object_FindByIndex(0)->flags & OBJECT_COLLISIONS, 0u);
    // The 7 object types are the six described here plus the internal object. The final size of 2
    // agrees with the pair count checked above.
    EXPECT_TRUE(Printed("for 7 object types obj_col_numb=0 physobjcount=4 resizes 0 final size 2")) << output;
}

TEST_F(ObjectEvents, WithoutAnyReasonForPairsThePairTableStaysEmpty) {
    DataFileDesc d;
    d.objects = {{"obj0"}, {"obj1"}};
    d.objects[0].events = {Collision("obj1", "qnl_Object_objt_Collide")};
    ASSERT_TRUE(Load(d)) << output;
    // CleanTables sets every bit of this mask, so the other cases build pairs under a full mask.
    // It has to be cleared before ObjectLists_Build, which fills the table.
    ColPairs_SetClassificationMask(0);
    testing::internal::CaptureStdout();
    ObjectLists_Build();
    output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ColPairs_Count(), 0);
    EXPECT_TRUE(Printed("final size 0\n")) << output;
    EXPECT_NE(Object_FindByIndex(1)->flags & OBJECT_COLLISIONS, 0u) << "the named object is still marked";
}

TEST_F(ObjectEvents, TheManifestNamesCollisionTargetsAndTimelineMoments) {
    DataFileDesc d;
    std::string error;
    // The moments are listed as 5 and then 2 on purpose, so that the time check at the end fails
    // if they merely keep the order of the manifest.
    ASSERT_TRUE(DataFile_ParseManifest("object objA managed\n"
                                       "object objB\n"
                                       "collision objA objB qnl_Object_objt_Collide\n"
                                       "moment tlDoor 5 qnl_Object_objt_A_Step\n"
                                       "moment tlDoor 2 qnl_Object_objt_A_Step\n",
                                       &d, &error))
        << error;
    ASSERT_TRUE(Load(d)) << output;
    EXPECT_NE(Object_FindByIndex(0)->GetEvent(EVENT_TYPE_COLLISION, 1), nullptr);
    EXPECT_TRUE(Object_SomeManaged());
    const CTimeLine* door = TimeLine_GetData(TimeLine_FindByName("tlDoor"));
    ASSERT_NE(door, nullptr);
    // This stops the case on a wrong count, so moment 0 is read only when it exists.
    ASSERT_EQ(door->GetMomentCount(), 2);
    EXPECT_EQ(door->GetMomentTime(0), 2) << "moments are kept in time order";
}

}  // namespace
