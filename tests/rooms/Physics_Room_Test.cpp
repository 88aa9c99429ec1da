// Rooms with a physics world, over writer-made games: bodies built from the objects' physics
// settings fall and land, collision events come in pairs with readable points and normals, objects
// without collision events touch nothing, ropes hold their length, edge fences hold a car; the
// frame's sub-steps, pause, categories, joints, the phy_ variables, and arguments that Box2D
// would stop on.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Variables.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_BuiltInOrder.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/support/Game_Image.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"

namespace physics_room_test {

// The values are the positions of the objects in the list that PhysicsGame builds, so a change of
// order there has to be made here too.
constexpr int32_t BOX = 0, GROUND = 1, GHOST = 2, CAR = 3, FENCE = 4, BALL = 5, SENSOR = 6;
// Placed instances get their ids in the order they are listed: the first is 100001, the second
// 100002. The tests find their instances by adding to this.
constexpr int32_t FIRST_ID = 100001;
// Stands for "no real value" in the two readers below. It compares unequal to everything, itself
// included, so an equality check on a failed read fails instead of passing by chance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Reads a built-in variable through its table row, as a script's read would. An unknown name, a
// getter that refuses and a value that is not a real all give NaN, so tests that expect undefined
// check with isnan. The getter is called without a test, so the variables must be registered
// first, which Start sees to.
double Var(ZKObjectBase* self, const char* name, int32_t index = 0) {
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(Variable_FindBuiltIn(name));
    RValue v = RValue_MakeUndefined();
    if (row == nullptr || !row->getter(self, index, &v) || RValue_Kind(&v) != VALUE_REAL) return kNaN;
    return v.val;
}
// Writes element 0 of a built-in variable. The result is false for an unknown name, for a variable
// without a setter and for a write the setter refuses, so an ASSERT_TRUE around it proves that the
// write was taken.
bool SetVar(ZKObjectBase* self, const char* name, double value) {
    const BuiltinVariableEntry* row = Variable_GetBuiltInRow(Variable_FindBuiltIn(name));
    RValue v = RValue_MakeReal(value);
    return row != nullptr && row->setter != nullptr && row->setter(self, 0, &v);
}

// A collision event as it ran, with what the contact variables read during it.
struct Hit {
    // Ids rather than pointers, so a record can still be compared after the event has destroyed
    // one of the instances.
    int32_t self, other;
    // The number of contact points, then the position and normal of the point at index 0.
    double points, x, y, nx, ny;
};
// The log is shared by the event handler and the tests and lives for the whole process. SetUp
// empties it, and tests that let bodies settle first empty it again before the frame they measure.
std::vector<Hit>& Hits() {
    static std::vector<Hit> hits;
    return hits;
}
// Run by the next collision event, once.
std::function<void(ZKObjectBase*, ZKObjectBase*)> g_during;

// The handler behind the collision events that PhysicsGame declares. It logs the event before it
// runs the hook, so an event whose hook destroys an instance or the world is still counted, with
// the values read while everything was in place.
void ph_hit(ZKObjectBase* self, ZKObjectBase* other) {
    qn::Frame frame("ph_hit", self);
    Hits().push_back({Instance_GetId(self), Instance_GetId(other), Var(self, "phy_collision_points"),
                      Var(self, "phy_collision_x"), Var(self, "phy_collision_y"), Var(self, "phy_col_normal_x"),
                      Var(self, "phy_col_normal_y")});
    if (g_during) {
        // The hook is taken out and the variable emptied before the call, because a hook may set
        // g_during again to catch the following event. Emptying it after the call would lose that
        // new hook. The assignment is needed as well, since a moved-from std::function is not
        // guaranteed to be empty.
        auto during = std::move(g_during);
        g_during = nullptr;
        during(self, other);
    }
}
// Collides refers to the handler by this name as a string, so a new name has to be given in both
// places.
QN_REGISTER(ph_hit);

// Names the other object by its name, not its index, so ph_box can refer to ph_sensor although
// that object comes last in the list.
DataFileEvent Collides(const char* other) { return DataFileEvent{4, 0, "ph_hit", other}; }

// Settings for a box whose corners run clockwise on screen from the instance's own position, so
// the instance is the top left corner and not the centre. A side of 16 placed at y = 284 therefore
// has its bottom at 300. Damping is zero so that speeds can be worked out exactly from force, mass
// and time.
DataFilePhysics Square(float side, float density) {
    DataFilePhysics p;
    p.shape = 1;
    p.density = density;
    p.linearDamping = p.angularDamping = 0;
    p.points = {{0, 0}, {side, 0}, {side, side}, {0, side}};
    return p;
}

// Boxes and the ground collide with each other; ghosts have physics but no collision events; cars
// and fences collide with each other and get their bodies from the built-ins.
DataFileDesc PhysicsGame(const std::vector<DataFileInstance>& placed) {
    DataFileDesc d;
    d.gameName = "physics_game";
    d.gameSpeed = 60;
    DataFileObject box{"ph_box"};
    box.sprite = 0, box.physics = true, box.physicsSettings = Square(16, 1);
    box.events = {Collides("ph_ground"), Collides("ph_sensor")};
    DataFileObject ground{"ph_ground"};
    // Density 0 makes the body static, so the ground stays where it is placed.
    ground.sprite = 0, ground.physics = true, ground.physicsSettings = Square(16, 0);
    // Replaces the square by a slab 320 wide and 16 high. Its top is at the instance's y, which is
    // why a 16 pixel box on a ground placed at 300 rests at 284.
    ground.physicsSettings.points = {{0, 0}, {320, 0}, {320, 16}, {0, 16}};
    ground.events = {Collides("ph_box")};
    DataFileObject ghost{"ph_ghost"};
    ghost.sprite = 0, ghost.physics = true, ghost.physicsSettings = Square(16, 1);
    DataFileObject car{"ph_car"};
    // No physics settings here or for the fence: tests bind a fixture to give them a body, or
    // leave them bare to see how an instance without one is treated.
    car.sprite = 0;
    car.events = {Collides("ph_fence")};
    DataFileObject fence{"ph_fence"};
    fence.sprite = 0;
    fence.events = {Collides("ph_car")};
    DataFileObject ball{"ph_ball"};
    ball.sprite = 0, ball.physics = true, ball.physicsSettings = Square(16, 1);
    ball.physicsSettings.shape = 0;
    ball.physicsSettings.points = {{8, 8}, {8, 0}};  // centre (8, 8), radius 8
    DataFileObject sensor{"ph_sensor"};
    // A static area 64 pixels square. Marked as a sensor, it reports an overlap without holding up
    // what falls into it.
    sensor.sprite = 0, sensor.physics = true, sensor.physicsSettings = Square(64, 0);
    sensor.physicsSettings.sensor = true;
    sensor.events = {Collides("ph_box")};
    // The order has to match the index constants at the top of the namespace.
    d.objects = {box, ground, ghost, car, fence, ball, sensor};
    // This calls the helper function of that name. The call has to stay above the fixture class,
    // since below its declaration the same name would mean the class.
    DataFileRoom room = PhysicsRoom("rm_physics", true);
    room.instances = placed;
    d.rooms = {room};
    return d;
}

// Runs one game per test: SetUp clears the state left by others, Start loads and starts a game,
// Step advances it frame by frame, and TearDown ends it. A test that calls Start more than once
// has to end and reset the running game in between, as the looping tests do.
class PhysicsRoom : public InstanceObjectFixture {
protected:
    // The hit log and the hook outlive a fixture, so they are emptied here and not left to the
    // test that ran before.
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        ResetRunningGame();
        Hits().clear();
        g_during = nullptr;
    }
    void TearDown() override {
        // The game ends first, while the sprites and fixtures it was using still exist. The base
        // fixture goes last, in the reverse of SetUp.
        EndRunningGame();
        Sprite_FreeAll();
        PhysicsFixture_DeleteAll();
        // A hook that never ran may still refer to variables of the finished test body, so it must
        // not survive into the next test.
        g_during = nullptr;
        GameTimer_SetFPS(0);
        InstanceObjectFixture::TearDown();
    }

    void Start(const std::vector<DataFileInstance>& placed) { Start(PhysicsGame(placed)); }
    // Loads the game, makes sure the built-in variables exist, adds the sprite and runs the game's
    // start. The checks at the end promise the tests a current room with a physics world.
    void Start(const DataFileDesc& game) {
        ASSERT_NO_FATAL_FAILURE(LoadGameImage(game, &m_image));
        // The variable table belongs to the process, not to the fixture, so it is filled only when
        // phy_mass is unknown or has no getter. The index is tested first because the row of an
        // unknown name must not be dereferenced.
        if (Variable_FindBuiltIn("phy_mass") < 0 || Variable_GetBuiltInRow(Variable_FindBuiltIn("phy_mass"))->getter == nullptr) {
            Variable_InitBuiltIns();
            Instance_RegisterBuiltInVariables();
        }
        // Earlier sprites are dropped so that the one added below gets index 0, the index
        // PhysicsGame gives to its objects. Without this a second Start in one test would get a
        // higher index and fail the check.
        Sprite_FreeAll();
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = sprite.height = 16;
        ASSERT_EQ(Sprite_Add(sprite), 0);
        GameTimer_SetFPS(60);  // as start-up sets it from the header
        // Keeps what the start-up prints out of the test output. The capture is closed right
        // after, which leaves tests free to open their own.
        testing::internal::CaptureStdout();
        Run_GameStart();
        testing::internal::GetCapturedStdout();
        // The room is checked before the world, because World() reads through the current room.
        ASSERT_NE(Room_Current(), nullptr);
        ASSERT_NE(World(), nullptr);
    }

    // Read from the room at every call and not stored, because some tests destroy the world or
    // create another. It needs a current room.
    static CPhysicsWorld* World() { return Room_Current()->physicsWorld; }
    // Null once a destroyed instance has been removed, which Step does at the end of the frame.
    static CInstance* Id(int32_t id) { return Instance_FindById(id); }
    // Runs whole frames. Each ends by removing the instances destroyed in it, so after one Step a
    // destroyed instance can no longer be found by its id. Sixty frames are one second of game
    // time.
    static void Step(int32_t frames = 1) {
        for (int32_t f = 0; f < frames; ++f) {
            Run_Step();
            Room_Current()->RemoveDeadInstances(CRoom::RemovalKind::Normal);
        }
    }
    // Calls a built-in function with every argument passed as a real. Self and other are the
    // calling context, which some functions resolve through the arguments -1 and -2; both are null
    // unless given.
    static RValue Call(const char* name, std::initializer_list<double> arguments, ZKObjectBase* self = nullptr,
                       ZKObjectBase* other = nullptr) {
        std::vector<RValue> args;
        for (double a : arguments) args.push_back(RValue_MakeReal(a));
        return CallBuiltinHandler(name, std::move(args), self, other);
    }
    // The kind is tested before the number is read, so an undefined or otherwise unexpected result
    // becomes NaN and does not pass for a number.
    static double Real(const RValue& v) { return RValue_Kind(&v) == VALUE_REAL ? v.val : kNaN; }
    // A body for the instance from a fixture the script way: a box of half size h (pixels).
    static int32_t BindBox(CInstance* i, double h, double density) {
        const double f = Real(Call("physics_fixture_create", {}));
        Call("physics_fixture_set_box_shape", {f, h, h});
        Call("physics_fixture_set_density", {f, density});
        const double id = Real(Call("physics_fixture_bind", {f, double(i->id)}, i));
        // The fixture can go at once: the body keeps what was bound to it, as the tests that go on
        // stepping show.
        Call("physics_fixture_delete", {f});
        return int32_t(id);
    }

    // The loaded game's bytes stay here for as long as the fixture lives. A later Start in the
    // same test is given the same buffer, one more reason to end the running game first.
    std::vector<uint8_t> m_image;
};

TEST_F(PhysicsRoom, ADensityOneBoxFallsAndLandsOnTheGround) {
    Start({Placed("ph_box", 100, 100), Placed("ph_ground", 0, 300)});
    CInstance* box = Id(FIRST_ID);
    // The ground is neither dynamic nor kinematic, which is how a static body shows itself in
    // these variables.
    EXPECT_EQ(Var(box, "phy_dynamic"), 1);
    EXPECT_EQ(Var(Id(FIRST_ID + 1), "phy_dynamic"), 0);
    EXPECT_EQ(Var(Id(FIRST_ID + 1), "phy_kinematic"), 0);
    Step();
    EXPECT_GT(box->y, 100);
    // The previous position is where the step began, so after the first step it is still the place
    // the box was created at.
    EXPECT_NEAR(Var(box, "phy_position_yprevious"), 100, 1e-4);
    // Four seconds, enough for the fall of 184 pixels and for the box to come to rest.
    Step(240);
    EXPECT_NEAR(box->y, 284, 0.5) << "resting on the ground's top at 300";
    EXPECT_NEAR(box->x, 100, 0.5);
    EXPECT_NEAR(Var(box, "phy_speed"), 0, 0.01);
    EXPECT_NEAR(box->image_angle, 0, 0.1);
    EXPECT_FALSE(Hits().empty());
}

TEST_F(PhysicsRoom, TwoObjectsWithMutualEventsRaiseThePairWithPointsAndNormals) {
    Start({Placed("ph_box", 100, 100), Placed("ph_ground", 0, 300)});
    // Stops in the first frame that reports anything, so the count below covers one frame. The
    // limit of ten seconds ends the loop if the two never meet.
    for (int32_t frame = 0; frame < 600 && Hits().empty(); ++frame) Step();
    ASSERT_EQ(Hits().size(), 2u) << "one pair in the frame of touching";
    const Hit a = Hits()[0], b = Hits()[1];
    EXPECT_EQ(a.self, b.other);
    EXPECT_EQ(a.other, b.self);
    for (const Hit& h : {a, b}) {
        EXPECT_GE(h.points, 1);
        // The box covers x from 100 to 116, and the limits leave half a pixel on either side. The
        // contact lies at the ground's top, y = 300.
        EXPECT_GE(h.x, 99.5);
        EXPECT_LE(h.x, 116.5);
        EXPECT_NEAR(h.y, 300, 1.0);
        EXPECT_NEAR(h.nx, 0, 1e-3);
        EXPECT_NEAR(std::fabs(h.ny), 1, 1e-3);
    }
    // The normal is not turned round for the second event, so a script cannot assume that it
    // points away from its own instance.
    EXPECT_EQ(a.ny, b.ny) << "the same normal for both";
    // Outside the event nothing is reported.
    EXPECT_EQ(Var(Id(FIRST_ID), "phy_collision_points"), 0);
    EXPECT_TRUE(std::isnan(Var(Id(FIRST_ID), "phy_collision_x")));
    EXPECT_EQ(ReportedBy([] { Var(Id(FIRST_ID), "phy_collision_x", -1); }), "Invalid index passed to phy_collision_x -1");
    EXPECT_EQ(ReportedBy([] { Var(Id(FIRST_ID), "phy_col_normal_y", -2); }),
              "Invalid index passed to phy_col_normal_y -2");
}

// The points and normals are those of the poses the step left, however the bodies move before
// they are read: a script that moves and turns both bodies in the first event reads the same
// values after the move, and the pair's second event reads them too, in every sub-step's manifold.
TEST_F(PhysicsRoom, CollisionPointsAndNormalsStayThoseOfTheStepWhenTheBodiesMoveBeforeTheRead) {
    // Placed exactly at rest, 300 - 16 = 284, so the box touches from the start. The two frames
    // below settle the contact before the sub-steps are doubled.
    Start({Placed("ph_box", 100, 284), Placed("ph_ground", 0, 300)});
    Step(2);
    // At 60 frames a second, 120 updates a second make 120 / 60 = 2 sub-steps in a frame, and each
    // contributes its own points to the event.
    Call("physics_world_update_speed", {120});
    using Reads = std::vector<std::array<double, 4>>;
    // Reads the points of all manifolds through one running index, from 0 up to the reported
    // count.
    const auto readAll = [](ZKObjectBase* self) {
        Reads r;
        const int32_t n = int32_t(Var(self, "phy_collision_points"));
        for (int32_t i = 0; i < n; ++i)
            r.push_back({Var(self, "phy_collision_x", i), Var(self, "phy_collision_y", i), Var(self, "phy_col_normal_x", i),
                         Var(self, "phy_col_normal_y", i)});
        return r;
    };
    Reads before, after;
    g_during = [&](ZKObjectBase* self, ZKObjectBase* other) {
        before = readAll(self);
        // Both bodies go far away and are turned, so values worked out from the current poses
        // would differ clearly from those read before the move.
        for (ZKObjectBase* body : {self, other}) {
            ASSERT_TRUE(SetVar(body, "phy_position_x", 700));
            ASSERT_TRUE(SetVar(body, "phy_position_y", 50));
            ASSERT_TRUE(SetVar(body, "phy_rotation", 30));
        }
        after = readAll(self);
    };
    // Drops the events of the settling frames. The hook is armed just before, so it runs in the
    // first event of the next frame.
    Hits().clear();
    Step();
    ASSERT_EQ(Hits().size(), 2u);
    ASSERT_EQ(before.size(), 4u) << "two points in each of the two sub-steps";
    EXPECT_EQ(after, before);
    for (const auto& p : before) {
        EXPECT_GE(p[0], 99.5);
        EXPECT_LE(p[0], 116.5);
        EXPECT_NEAR(p[1], 300, 1.0);
        EXPECT_NEAR(p[2], 0, 1e-3);
        EXPECT_NEAR(std::fabs(p[3]), 1, 1e-3);
    }
    // The handler read this record after the first event had moved both bodies, and it still has
    // to match the very first point.
    const Hit& second = Hits()[1];
    EXPECT_EQ(second.points, 4);
    EXPECT_EQ((std::array<double, 4>{second.x, second.y, second.nx, second.ny}), before[0]);
}

// Two pairs touching in both sub-steps of a frame: each event reads its own pair's four points,
// under the box of that pair, though the sub-steps recorded the two pairs' manifolds in turn.
TEST_F(PhysicsRoom, EachPairReadsItsOwnPointsWhenSubStepsRecordPairsInTurn) {
    Start({Placed("ph_box", 100, 284), Placed("ph_box", 200, 284), Placed("ph_ground", 0, 300)});
    Step(2);
    Call("physics_world_update_speed", {120});
    struct Read {
        int32_t self, other;
        std::vector<double> xs;
    };
    std::vector<Read> reads;
    // A named std::function, so that the body can refer to itself. The handler empties the hook
    // before each call, and the last line arms it again for the following event.
    std::function<void(ZKObjectBase*, ZKObjectBase*)> each = [&](ZKObjectBase* self, ZKObjectBase* other) {
        Read r{Instance_GetId(self), Instance_GetId(other), {}};
        for (int32_t i = 0, n = int32_t(Var(self, "phy_collision_points")); i < n; ++i)
            r.xs.push_back(Var(self, "phy_collision_x", i));
        reads.push_back(r);
        g_during = each;
    };
    g_during = each;
    Step();
    // The hook refers to local variables and is still armed after the last event, so it is removed
    // before they go.
    g_during = nullptr;
    ASSERT_EQ(reads.size(), 4u) << "an event pair for each box";
    for (const Read& r : reads) {
        // In one event of a pair the ground is self and in the other it is other; the box is
        // whichever of the two is not the ground.
        const int32_t box = r.self == FIRST_ID + 2 ? r.other : r.self;
        const double left = box == FIRST_ID ? 100 : 200;
        ASSERT_EQ(r.xs.size(), 4u) << r.self;
        for (double x : r.xs) {
            // The boxes stand 100 pixels apart, so a point that belongs to the other pair falls
            // well outside these limits. For the first box they are 99.5 and 116.5.
            EXPECT_GE(x, left - 0.5) << r.self;
            EXPECT_LE(x, left + 16.5) << r.self;
        }
    }
}

TEST_F(PhysicsRoom, AnObjectWithNoCollisionEventsTouchesNothing) {
    Start({Placed("ph_ghost", 100, 100), Placed("ph_ground", 0, 300)});
    Step(240);
    // The ground reaches from 300 to 316, so a y above 400 means that the ghost has passed it
    // completely.
    EXPECT_GT(Id(FIRST_ID)->y, 400) << "fell through the ground";
    EXPECT_TRUE(Hits().empty());
    int32_t object = 0;
    uint32_t bits = 0, mask = 0;
    // Slot 0 holds the first object that took a category. The ghost was placed first, so finding
    // the ground here shows that an object without partners uses up no bit.
    PhysicsWorld_Category(World(), 0, &object, &bits, &mask);
    EXPECT_EQ(object, GROUND) << "the ghost took no category";
    EXPECT_EQ(mask, 0u) << "the box it names has no instance yet";
}

TEST_F(PhysicsRoom, ObjectsJoinedByEventsTakeCategoriesThatMaskEachOther) {
    Start({Placed("ph_box", 100, 100), Placed("ph_ground", 0, 300), Placed("ph_ghost", 200, 100)});
    struct Entry {
        int32_t object;
        uint32_t bits, mask;
    };
    std::vector<Entry> entries;
    // Slots are filled in the order in which objects with partners appear. The box gets bit 1 and
    // the ground bit 2, and each one's mask is the other's bit. The third slot stays empty with
    // object -1.
    for (int32_t i = 0; i < 3; ++i) {
        Entry e{};
        PhysicsWorld_Category(World(), i, &e.object, &e.bits, &e.mask);
        entries.push_back(e);
    }
    EXPECT_EQ(entries[0].object, BOX);
    EXPECT_EQ(entries[0].bits, 1u);
    EXPECT_EQ(entries[0].mask, 2u);
    EXPECT_EQ(entries[1].object, GROUND);
    EXPECT_EQ(entries[1].bits, 2u);
    EXPECT_EQ(entries[1].mask, 1u);
    EXPECT_EQ(entries[2].object, -1) << "the ghost has no partner";
}

TEST_F(PhysicsRoom, ARopeGoesSlackAndTautAndNeverExceedsItsLength) {
    Start({Placed("ph_car", 200, 100), Placed("ph_ghost", 250, 100)});
    CInstance* anchor = Id(FIRST_ID);
    CInstance* ball = Id(FIRST_ID + 1);
    // Density 0 keeps the anchor fixed at (200, 100) while the ghost hangs from it.
    ASSERT_EQ(BindBox(anchor, 4, 0), 0);
    EXPECT_EQ(Var(anchor, "phy_dynamic"), 0);
    // The anchor points are 50 pixels apart and the rope may reach 100, so it starts slack and the
    // ghost falls freely before the rope catches it.
    const double rope =
        Real(Call("physics_joint_rope_create", {double(anchor->id), double(ball->id), 200, 100, 250, 100, 100, 0}, anchor));
    ASSERT_GE(rope, 1);
    // Code 22 is the rope's greatest length, in pixels. Code 15 is the length of a distance joint,
    // and a rope answers it with 0.
    EXPECT_NEAR(Real(Call("physics_joint_get_value", {rope, 22})), 100, 1e-3);
    EXPECT_EQ(Real(Call("physics_joint_get_value", {rope, 15})), 0) << "a rope has no length code";
    // Codes 0 to 3 give the x and y of the joint's two anchor points in pixels, so this is the
    // distance between the ends at the moment of the call, not the permitted length.
    auto length = [&] {
        const double ax = Real(Call("physics_joint_get_value", {rope, 0})), ay = Real(Call("physics_joint_get_value", {rope, 1}));
        const double bx = Real(Call("physics_joint_get_value", {rope, 2})), by = Real(Call("physics_joint_get_value", {rope, 3}));
        return std::hypot(bx - ax, by - ay);
    };
    bool slack = false, taut = false;
    double longest = 0;
    for (int32_t f = 0; f < 300; ++f) {
        Step();
        const double l = length();
        // Taken after every frame, so a single overstretched frame would show. The check below
        // allows half a pixel beyond the 100 for the solver.
        longest = std::max(longest, l);
        if (l < 95) slack = true;
        if (l > 99) taut = true;
    }
    EXPECT_TRUE(slack);
    EXPECT_TRUE(taut);
    EXPECT_LE(longest, 100.5);
    // Shortened, it pulls the ball in.
    Call("physics_joint_set_value", {rope, 22, 60});
    Step(120);
    EXPECT_LE(length(), 60.5);
}

TEST_F(PhysicsRoom, FencesFromEdgeShapesHoldACar) {
    Start({Placed("ph_fence", 0, 0), Placed("ph_car", 300, 200)});
    CInstance* fence = Id(FIRST_ID);
    CInstance* car = Id(FIRST_ID + 1);
    // Without gravity the car moves sideways only, driven by the velocity given below.
    Call("physics_world_gravity", {0, 0});
    const double f = Real(Call("physics_fixture_create", {}));
    // The fence stands at (0, 0), so the edge coordinates read directly as room pixels: one wall
    // at x = 400, one at x = 200. The same fixture is reshaped and bound twice, which adds two
    // edges to one body.
    for (auto [x1, y1, x2, y2] : std::vector<std::array<double, 4>>{{400, 0, 400, 480}, {200, 0, 200, 480}}) {
        Call("physics_fixture_set_edge_shape", {f, x1, y1, x2, y2});
        Call("physics_fixture_bind", {f, double(fence->id)}, fence);
    }
    ASSERT_EQ(BindBox(car, 8, 1), 0);
    // 900 pixels a second are 15 pixels a frame, close to the car's full width of 16, against
    // walls that have no thickness.
    ASSERT_TRUE(SetVar(car, "phy_linear_velocity_x", 900));
    double furthest = 0;
    for (int32_t frame = 0; frame < 240; ++frame) {
        Step();
        // Watched in every frame, since the final position alone would miss a car that went
        // through and came back.
        furthest = std::max<double>(furthest, car->x);
        ASSERT_GT(car->x, 200);
    }
    // The car's position is its centre, and its right side is 8 pixels further on.
    EXPECT_LT(furthest + 8, 400.5) << "the box's right side stays behind the fence";
    EXPECT_FALSE(Hits().empty());
}

// One frame of a force applied before the step: only the first sub-step feels it.
TEST_F(PhysicsRoom, EachFrameRunsItsSubStepsAndAForceActsInTheFirstOnly) {
    struct Case {
        int32_t updateSpeed;
        double firstStep;  // seconds
    };
    // The game runs at 60 frames a second. At 120 updates the first sub-step lasts 1/120 s. 90 is
    // no multiple of 60, yet its first sub-step is a full 1/90 s. 30 is slower than the game, and
    // the step is then the whole frame, 1/60 s.
    for (const Case c : {Case{60, 1.0 / 60}, Case{120, 1.0 / 120}, Case{90, 1.0 / 90}, Case{30, 1.0 / 60}}) {
        SCOPED_TRACE(c.updateSpeed);
        Start({Placed("ph_ghost", 100, 100)});
        CInstance* ghost = Id(FIRST_ID);
        Call("physics_world_gravity", {0, 0});
        Call("physics_world_update_speed", {double(c.updateSpeed)});
        const double mass = Var(ghost, "phy_mass");
        // The side is 16 pixels at 0.1 metres a pixel, which is 1.6 metres; 1.6 * 1.6 * density 1
        // = 2.56.
        EXPECT_NEAR(mass, 2.56, 1e-4);
        // Applied at the centre of mass so that the force does not turn the body.
        Call("physics_apply_force", {Var(ghost, "phy_com_x"), Var(ghost, "phy_com_y"), 10, 0}, ghost);
        Step();
        // Speed is force / mass * time, divided by 0.1 to get pixels. At 60 updates this is 10 /
        // 2.56 / 60 / 0.1 = 0.651, at 120 it is 0.326. A force that lasted through both sub-steps
        // would give 0.651 again at 120.
        EXPECT_NEAR(Var(ghost, "phy_linear_velocity_x"), 10 / mass * c.firstStep / 0.1, 1e-3);
        // Ends this game so that the next case can start a fresh one with its own update speed.
        Run_GameEnd();
        ResetRunningGame();
    }
}

TEST_F(PhysicsRoom, APausedWorldMovesNothingAndReportsNothing) {
    Start({Placed("ph_box", 100, 280), Placed("ph_ground", 0, 300)});
    CInstance* box = Id(FIRST_ID);
    Call("physics_pause_enable", {1});
    Step(30);
    // An exact comparison is possible because a paused world takes no step and so leaves the
    // position untouched.
    EXPECT_EQ(box->y, 280);
    EXPECT_TRUE(Hits().empty());
    Call("physics_pause_enable", {0});
    Step(30);
    // The box had 4 pixels to fall, from 280 to 284, and does so once the pause is lifted.
    EXPECT_NEAR(box->y, 284, 0.5);
    EXPECT_FALSE(Hits().empty());
}

TEST_F(PhysicsRoom, PhyVariablesReadAndWriteInPixelsDegreesAndSteps) {
    Start({Placed("ph_ghost", 50, 100), Placed("ph_car", 300, 300)});
    CInstance* ghost = Id(FIRST_ID);
    CInstance* car = Id(FIRST_ID + 1);
    EXPECT_NEAR(Var(ghost, "phy_position_x"), 50, 1e-4);
    ASSERT_TRUE(SetVar(ghost, "phy_position_x", 70));
    EXPECT_NEAR(Var(ghost, "phy_position_x"), 70, 1e-4);
    ASSERT_TRUE(SetVar(ghost, "phy_linear_velocity_x", 60));
    EXPECT_NEAR(Var(ghost, "phy_speed_x"), 1, 1e-5) << "60 pixels a second at 60 steps a second";
    ASSERT_TRUE(SetVar(ghost, "phy_rotation", 90));
    EXPECT_NEAR(Var(ghost, "phy_rotation"), 90, 1e-4);
    // The first term is a square's inertia about its centre, mass * side² / 6 = 1.092. The second
    // moves the axis to the body's origin at the corner, 0.8 metres away in both directions: mass
    // * (0.8² + 0.8²) = 3.277. Together they make 4.369.
    EXPECT_NEAR(Var(ghost, "phy_inertia"), 2.56 * (1.6 * 1.6 / 6) + 2.56 * (0.8 * 0.8 * 2), 1e-3);

    // A static body given a velocity turns kinematic; a zero velocity leaves another static.
    ASSERT_EQ(BindBox(car, 4, 0), 0);
    // Order matters here: the zero velocity is tried while the body is still static, before the
    // next write turns it kinematic.
    ASSERT_TRUE(SetVar(car, "phy_linear_velocity_y", 0));
    EXPECT_EQ(Var(car, "phy_kinematic"), 0);
    ASSERT_TRUE(SetVar(car, "phy_linear_velocity_x", 30));
    EXPECT_EQ(Var(car, "phy_kinematic"), 1);
    Step();
    // 30 pixels a second are half a pixel a frame. The body keeps this course because gravity does
    // not act on a kinematic body.
    EXPECT_NEAR(car->x, 300.5, 1e-3);

    // Without a body: undefined, and writes are refused with the object's name.
    CInstance* plain = Instance_CreateDepth(CAR, 10, 10, 0);
    // The car has no physics settings and nothing was bound to this one, so the read gives
    // undefined, which Var turns into NaN.
    EXPECT_TRUE(std::isnan(Var(plain, "phy_mass")));
    EXPECT_EQ(ReportedBy([&] { SetVar(plain, "phy_rotation", 1); }),
              "Can not set the physics property for object \"ph_car\", as physics have not been enabled for this object.");
}

TEST_F(PhysicsRoom, InARoomWithoutAWorldPositionWritesReportTheRoom) {
    Start({Placed("ph_car", 10, 10)});
    // Destroying the world does not clear the room's pointer, so it is set to null by hand in the
    // next line. Otherwise the room would go on pointing at freed memory.
    PhysicsWorld_Destroy(World());
    Room_Current()->physicsWorld = nullptr;
    CInstance* car = Id(FIRST_ID);
    // The message depends on the variable: a position write reports the missing world, while a
    // rotation write reports the missing body, although both are missing here.
    EXPECT_EQ(ReportedBy([&] { SetVar(car, "phy_position_x", 1); }),
              "Can not set any physics properties as physics has not been in this room.");
    EXPECT_EQ(ReportedBy([&] { SetVar(car, "phy_rotation", 1); }),
              "Can not set the physics property for object \"ph_car\", as physics have not been enabled for this object.");
    EXPECT_EQ(ReportedBy([&] { Call("physics_world_gravity", {0, 1}); }),
              "The current room does not have a physics world representation");
    // physics_world_create gives the room a world again.
    Call("physics_world_create", {0.5});
    ASSERT_NE(World(), nullptr);
    // 0.5 has an exact float form, so it can be compared without a tolerance.
    EXPECT_EQ(PhysicsWorld_Scale(World()), 0.5f);
    EXPECT_EQ(PhysicsWorld_UpdateSpeed(World()), 60);
}

TEST_F(PhysicsRoom, JointValuesConvertAndIdsVanishWithTheirBodies) {
    Start({Placed("ph_car", 100, 100), Placed("ph_ghost", 200, 100), Placed("ph_ghost", 300, 100)});
    CInstance* base = Id(FIRST_ID);
    CInstance* a = Id(FIRST_ID + 1);
    CInstance* b = Id(FIRST_ID + 2);
    ASSERT_EQ(BindBox(base, 4, 0), 0);
    const double n1 = double(base->id), n2 = double(a->id), n3 = double(b->id);
    const double revolute = Real(Call("physics_joint_revolute_create", {n1, n2, 150, 100, -45, 45, 1, 0, 0, 0, 0}, base));
    ASSERT_GE(revolute, 1);
    // The limits come back in degrees as they were passed in, and code 21 returns the 1 that
    // followed them.
    EXPECT_NEAR(Real(Call("physics_joint_get_value", {revolute, 19})), -45, 1e-4);
    EXPECT_NEAR(Real(Call("physics_joint_get_value", {revolute, 20})), 45, 1e-4);
    EXPECT_EQ(Real(Call("physics_joint_get_value", {revolute, 21})), 1);
    const double weld = Real(Call("physics_joint_weld_create", {n2, n3, 250, 100, 90, 0, 0, 0}, base));
    // The weld's reference angle behaves differently from the limits: 90 degrees go in, and code 8
    // gives -π/2, with the sign turned and in radians.
    EXPECT_FLOAT_EQ(float(Real(Call("physics_joint_get_value", {weld, 8}))), -1.5707964f);
    const double distance = Real(Call("physics_joint_distance_create", {n1, n3, 100, 100, 300, 100, 0}, base));
    // The joint takes its length from the two anchor points, 300 - 100 = 200 pixels.
    EXPECT_NEAR(Real(Call("physics_joint_get_value", {distance, 15})), 200, 1e-3);
    // A gear needs joints with an angle or a travel of their own, such as the revolute and
    // prismatic pair used below. Anything else is refused with -1 and no joint is made.
    EXPECT_EQ(Real(Call("physics_joint_gear_create", {n2, n3, revolute, distance, 1}, base)), -1)
        << "a distance joint cannot be geared";
    const double prismatic =
        Real(Call("physics_joint_prismatic_create", {n1, n3, 300, 100, 1, 0, -10, 10, 1, 0, 0, 0, 0}, base));
    const double gear = Real(Call("physics_joint_gear_create", {n2, n3, revolute, prismatic, 1}, base));
    ASSERT_GE(gear, 1);
    Step(10);

    // Deleting a geared joint takes its gear first; destroying an instance takes its joints.
    Call("physics_joint_delete", {revolute});
    EXPECT_EQ(ReportedBy([&] { Call("physics_joint_get_value", {gear, 0}); }), "A joint does not exist");
    // The weld, the distance and the prismatic joint all have b at one end, so all three ids must
    // be gone once it is removed. The revolute was already deleted and does not touch b.
    Instance_Destroy(b);
    Step();
    for (double id : {weld, distance, prismatic}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(ReportedBy([&] { Call("physics_joint_get_value", {id, 0}); }), "A joint does not exist");
    }
    EXPECT_EQ(ReportedBy([&] { Call("physics_joint_distance_create", {n1, 99999, 0, 0, 0, 0, 0}, base); }),
              "Unable to find instance: 99999");
    CInstance* plain = Instance_CreateDepth(CAR, 10, 10, 0);
    EXPECT_EQ(ReportedBy([&] { Call("physics_joint_rope_create", {n1, double(plain->id), 0, 0, 0, 0, 10, 0}, base); }),
              "physics_rope_distance_create: An instance does not have an associated physics representation");
}

// Arguments Box2D would stop on get a message instead, and change nothing.
TEST_F(PhysicsRoom, ArgumentsBox2DCannotTakeAreRefusedWithAMessage) {
    Start({Placed("ph_car", 100, 100), Placed("ph_ghost", 200, 100)});
    CInstance* car = Id(FIRST_ID);
    CInstance* ghost = Id(FIRST_ID + 1);
    // One fixture is shared by all the cases, so their order matters. The refused zero box must
    // leave it without a shape, or the bind that follows would not report a missing one. The
    // polygon cases begin by setting the shape again, which drops the points of the case before.
    const double f = Real(Call("physics_fixture_create", {}));
    const double id = double(car->id);
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string message;
    };
    // The lambdas hold references and run in the loop below, so they see the bodies made by then.
    // The impulse 1e300 is finite as a double but too large for a float, where it becomes
    // infinite. In the crossed limits case -2 stands for other, which is the car.
    const std::vector<Case> cases = {
        {"zero box", [&] { Call("physics_fixture_set_box_shape", {f, 0, 10}); },
         "physics_fixture_set_box_shape: the half width and half height must be finite numbers above 0"},
        {"bind without shape", [&] { Call("physics_fixture_bind", {f, id}, car); }, "No fixture shape data present for ph_car"},
        {"negative circle", [&] { Call("physics_fixture_set_circle_shape", {f, -1}); },
         "physics_fixture_set_circle_shape: the radius must be a finite number above 0"},
        {"NaN circle", [&] { Call("physics_fixture_set_circle_shape", {f, kNaN}); },
         "physics_fixture_set_circle_shape: the radius must be a finite number above 0"},
        {"one-point edge", [&] { Call("physics_fixture_set_edge_shape", {f, 5, 5, 5, 5}); },
         "physics_fixture_set_edge_shape: the two points must be finite and apart"},
        {"two-point polygon",
         [&] {
             Call("physics_fixture_set_polygon_shape", {f});
             Call("physics_fixture_add_point", {f, 0, 0});
             Call("physics_fixture_add_point", {f, 10, 0});
             Call("physics_fixture_bind", {f, id}, car);
         },
         "Too few vertices in polygon shape fixture for ph_car"},
        {"anticlockwise polygon",
         [&] {
             // From (0, 0) down to (10, 10) and then up to (10, 0) runs anticlockwise on a screen
             // whose y points down. There is no bind in this case: the report comes while the
             // points are added.
             Call("physics_fixture_set_polygon_shape", {f});
             Call("physics_fixture_add_point", {f, 0, 0});
             Call("physics_fixture_add_point", {f, 10, 10});
             Call("physics_fixture_add_point", {f, 10, 0});
         },
         "ERROR: The polygon shape for fixture " + std::to_string(int(f)) + " is concave or ordered anti-clockwise"},
        {"collinear polygon",
         [&] {
             Call("physics_fixture_set_polygon_shape", {f});
             // All three points lie on the line y = 0, so the polygon has enough points but no
             // area, and the bind has to refuse it.
             for (double x : {0, 10, 20}) Call("physics_fixture_add_point", {f, x, 0});
             Call("physics_fixture_bind", {f, id}, car);
         },
         "The polygon shape of fixture " + std::to_string(int(f)) + " has points too close together or no area"},
        {"ninth point",
         [&] {
             Call("physics_fixture_set_polygon_shape", {f});
             // The first eight go clockwise round an octagon and fill the polygon to Box2D's
             // limit; the ninth is one too many.
             const double pts[9][2] = {{0, -10}, {7, -7}, {10, 0}, {7, 7}, {0, 10}, {-7, 7}, {-10, 0}, {-7, -7}, {-8, -6}};
             for (auto& p : pts) Call("physics_fixture_add_point", {f, p[0], p[1]});
         },
         "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points"},
        {"NaN force", [&] { Call("physics_apply_force", {0, 0, kNaN, 0}, ghost); },
         "physics_apply_force: the values must be finite numbers"},
        {"infinite impulse", [&] { Call("physics_apply_impulse", {0, 0, 1e300, 0}, ghost); },
         "physics_apply_impulse: the values must be finite numbers"},
        {"NaN gravity", [&] { Call("physics_world_gravity", {kNaN, 0}); }, "physics_world_gravity: the gravity must be finite numbers"},
        {"zero mass", [&] { Call("physics_mass_properties", {0, 0, 0, 1}, ghost); },
         "physics_mass_properties: the mass must be above 0 and the inertia 0 or more"},
        {"joint to itself", [&] { Call("physics_joint_distance_create", {double(ghost->id), double(ghost->id), 0, 0, 9, 9, 0}, ghost); },
         "A joint needs the bodies of two different instances"},
        {"crossed revolute limits",
         [&] { Call("physics_joint_revolute_create", {double(ghost->id), -2, 0, 0, 45, -45, 1, 0, 0, 0, 0}, ghost, car); },
         "physics_joint_revolute_create: the lower angle limit is above the upper"},
        {"NaN joint anchor", [&] { Call("physics_joint_weld_create", {double(ghost->id), id, kNaN, 0, 0, 0, 0, 0}, ghost); },
         "A joint's values must be finite numbers"},
        {"NaN position", [&] { SetVar(ghost, "phy_position_x", kNaN); }, "phy_position: the values must be finite numbers"},
    };
    ASSERT_EQ(BindBox(car, 4, 0), 0) << "the car has a body for the joint cases";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exact text is compared, so changing the wording of a message in the runner means
        // changing it here.
        EXPECT_EQ(ReportedBy(c.run), c.message);
    }
    // Steps the world after all the refusals, because a NaN that had slipped into a body would
    // spread to the positions checked next.
    Step(10);
    EXPECT_TRUE(std::isfinite(ghost->x) && std::isfinite(ghost->y));
    // The one fixture is the box bound above. The cases tried further binds on this same car, and
    // none may have left anything behind.
    EXPECT_EQ(car->m_pPhysicsObject->fixtures.size(), 1u) << "no refused bind added a fixture";
}

// A script that ends the world or an instance from a collision event frees nothing still in use.
TEST_F(PhysicsRoom, AWorldOrInstanceEndedDuringACollisionEventIsSafe) {
    // One pixel above rest, so the boxes land within the first frames and the hook runs soon
    // after.
    Start({Placed("ph_box", 100, 283), Placed("ph_box", 200, 283), Placed("ph_ground", 0, 300)});
    // Destroys the first box whichever pair is being reported, so the instance removed may belong
    // to the running event or to one still waiting in the same step.
    g_during = [](ZKObjectBase*, ZKObjectBase*) { Instance_Destroy(Id(FIRST_ID)); };
    Step(30);
    EXPECT_EQ(Id(FIRST_ID), nullptr) << "one box was destroyed and removed";
    const size_t before = Hits().size();
    EXPECT_GE(before, 2u);

    // Ends the world while its own contacts are being reported. The rest of that step and the two
    // frames after it have to cope with a room that has none.
    g_during = [](ZKObjectBase*, ZKObjectBase*) {
        PhysicsWorld_Destroy(Room_Current()->physicsWorld);
        Room_Current()->physicsWorld = nullptr;
    };
    Step(3);
    EXPECT_EQ(World(), nullptr);
    for (int32_t id : {FIRST_ID + 1, FIRST_ID + 2}) {
        ASSERT_NE(Id(id), nullptr);
        // The instances outlive the world, but their physics record must be null and not point to
        // something freed.
        EXPECT_EQ(Id(id)->m_pPhysicsObject, nullptr) << "the record went with the world";
    }
}

// The second event of a pair runs only when the first left both instances, both fixtures and the
// world in place.
TEST_F(PhysicsRoom, ThePairsSecondEventRunsOnlyWhenTheFirstLeftEverythingInPlace) {
    using During = std::function<void(ZKObjectBase*, ZKObjectBase*)>;
    struct Case {
        const char* first;
        During during;
        // The events logged in the measured frame: 2 when both ran, 1 when the first one took away
        // something the second needs.
        size_t events;
    };
    const Case cases[] = {
        {"does nothing", [](ZKObjectBase*, ZKObjectBase*) {}, 2},
        {"destroys its own instance", [](ZKObjectBase* self, ZKObjectBase*) { Instance_Destroy(Instance_FromObject(self)); }, 1},
        {"destroys the other", [](ZKObjectBase*, ZKObjectBase* other) { Instance_Destroy(Instance_FromObject(other)); }, 1},
        {"removes the other's fixture",
         [](ZKObjectBase* self, ZKObjectBase* other) {
             // Fixture 0 is the one fixture that the object's own settings created, and 1 is the
             // answer for a fixture that was found and removed.
             EXPECT_EQ(Real(Call("physics_remove_fixture", {double(Instance_GetId(other)), 0}, self)), 1);
         },
         1},
        {"ends the world",
         [](ZKObjectBase*, ZKObjectBase*) {
             PhysicsWorld_Destroy(Room_Current()->physicsWorld);
             Room_Current()->physicsWorld = nullptr;
         },
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Start({Placed("ph_box", 100, 284), Placed("ph_ground", 0, 300)});
        // The box already touches, and two frames settle it. The log is then emptied and the hook
        // armed, so it runs in the first event of the frame measured.
        Step(2);
        Hits().clear();
        g_during = c.during;
        Step();
        ASSERT_EQ(Hits().size(), c.events);
        if (c.events == 2) {
            EXPECT_EQ(Hits()[0].self, Hits()[1].other);
        }
        // Repeats what TearDown and SetUp do between tests, so no world, fixture or hook passes
        // from one case to the next. This matters most after the case that ends the world.
        g_during = nullptr;
        EndRunningGame();
        PhysicsFixture_DeleteAll();
        ResetRunningGame();
        Hits().clear();
    }
}

// Sub-steps that all touch record one entry: one event pair counting every manifold's points; a
// ninth manifold is dropped with a warning.
TEST_F(PhysicsRoom, EveryTouchingSubStepAddsAManifoldUpToEight) {
    Start({Placed("ph_box", 100, 284), Placed("ph_ground", 0, 300)});
    Step(2);
    Hits().clear();
    Step();
    ASSERT_EQ(Hits().size(), 2u);
    EXPECT_EQ(Hits()[0].points, 2) << "a flat box rests on two points";
    struct Case {
        int32_t updateSpeed;
        double points;
        bool warned;
    };
    // Two points in each sub-step: 180 / 60 = 3 sub-steps give 6, and 480 / 60 = 8 give 16. At 540
    // there are 9 sub-steps; the ninth manifold is dropped, so the count stays at 16 and the
    // warning is printed.
    for (const Case c : {Case{180, 6, false}, Case{480, 16, false}, Case{540, 16, true}}) {
        SCOPED_TRACE(c.updateSpeed);
        Call("physics_world_update_speed", {double(c.updateSpeed)});
        Hits().clear();
        testing::internal::CaptureStdout();
        Step();
        // Pushes buffered text out so that the warning is in the capture when it is read.
        std::fflush(stdout);
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_EQ(Hits().size(), 2u);
        EXPECT_EQ(Hits()[0].points, c.points);
        EXPECT_EQ(Hits()[1].points, c.points);
        EXPECT_EQ(output.find("WARNING: Too many manifolds in collision\n") != std::string::npos, c.warned) << output;
    }
}

// A sensor reports once, when the overlap begins, with no points; nothing while it lasts.
TEST_F(PhysicsRoom, ASensorReportsTheStartOfAnOverlapOnly) {
    // The sensor covers y from 120 to 184 and the box's bottom starts at 116, so the overlap
    // begins during the run and not at creation.
    Start({Placed("ph_sensor", 80, 120), Placed("ph_box", 100, 100)});
    std::vector<Hit> all;
    for (int32_t f = 0; f < 120; ++f) {
        Hits().clear();
        Step();
        // Gathers the events of all 120 frames. Two in total mean one pair at the start of the
        // overlap and nothing on the many frames spent inside.
        all.insert(all.end(), Hits().begin(), Hits().end());
    }
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].points, 0);
    EXPECT_EQ(all[1].points, 0);
    EXPECT_EQ(all[0].self, all[1].other);
    // 184 is the sensor's bottom, so above 190 the whole box has left it.
    EXPECT_GT(Id(FIRST_ID + 1)->y, 190) << "the box fell through the sensor";
}

// A fixture removed by an event: the entries that name it report nothing more this step.
TEST_F(PhysicsRoom, AFixtureRemovedDuringAnEventEndsTheEntriesThatNameIt) {
    Start({Placed("ph_box", 100, 284), Placed("ph_box", 200, 284), Placed("ph_ground", 0, 300)});
    CInstance* ground = Id(FIRST_ID + 2);
    // Whichever pair comes first, its event removes the ground's one fixture. That fixture is
    // named by the same pair's second event and by the other box's entry, so neither may run.
    g_during = [ground](ZKObjectBase* self, ZKObjectBase*) {
        EXPECT_EQ(Real(Call("physics_remove_fixture", {double(ground->id), 0}, self)), 1);
    };
    // The boxes are placed in contact, so one frame is enough for both entries to be recorded.
    Step();
    EXPECT_EQ(Hits().size(), 1u) << "the first event only";
    EXPECT_EQ(ground->m_pPhysicsObject->fixtures.size(), 0u);
    Hits().clear();
    Step(30);
    EXPECT_TRUE(Hits().empty());
    EXPECT_GT(Id(FIRST_ID)->y, 290) << "nothing holds the boxes now";
}

// Binding: ids per record, the body's type from the first fixture, where the body and the shape
// sit with an offset, and the fixture values a body keeps.
TEST_F(PhysicsRoom, BindingGivesIdsTypesAndPlaces) {
    Start({Placed("ph_car", 100, 100), Placed("ph_car", 300, 100), Placed("ph_fence", 400, 400)});
    CInstance* car = Id(FIRST_ID);
    CInstance* turned = Id(FIRST_ID + 1);
    CInstance* fence = Id(FIRST_ID + 2);
    Call("physics_world_gravity", {0, 0});
    const double f = Real(Call("physics_fixture_create", {}));
    Call("physics_fixture_set_circle_shape", {f, 4});
    Call("physics_fixture_set_density", {f, 2});
    // The argument -1 binds to the calling instance. Ids count up per instance from 0, whatever
    // fixture is used.
    EXPECT_EQ(Real(Call("physics_fixture_bind", {f, -1}, car)), 0);
    Call("physics_fixture_set_density", {f, 0});
    EXPECT_EQ(Real(Call("physics_fixture_bind", {f, -1}, car)), 1);
    EXPECT_EQ(Var(car, "phy_dynamic"), 1) << "the second fixture keeps the body's type";
    // The density was changed on the fixture after the first bind, and the part already bound
    // keeps its 2.
    EXPECT_NEAR(Real(Call("physics_get_density", {0}, car)), 2, 1e-6);
    EXPECT_EQ(Real(Call("physics_get_density", {7}, car)), 0) << "an unknown id";
    Call("physics_set_friction", {1, -3}, car);
    EXPECT_EQ(Real(Call("physics_get_friction", {1}, car)), 0) << "negative friction becomes 0";
    // The second call finds the id gone and answers 0.
    EXPECT_EQ(Real(Call("physics_remove_fixture", {double(car->id), 1})), 1);
    EXPECT_EQ(Real(Call("physics_remove_fixture", {double(car->id), 1})), 0);

    // At image_angle 90, an offset of (16, 0) without placing puts the shape 16 pixels above the body.
    turned->image_angle = 90;
    Call("physics_fixture_set_kinematic", {f});
    // The fixture is still the circle of radius 4 with density 0. This is its first bind on this
    // instance, so the id starts at 0 again.
    EXPECT_EQ(Real(Call("physics_fixture_bind_ext", {f, -1, 16, 0}, turned)), 0);
    EXPECT_EQ(Var(turned, "phy_kinematic"), 1) << "density 0 with the kinematic flag";
    EXPECT_NEAR(Var(turned, "phy_position_x"), 300, 1e-4);
    // Tries the car's radius 4 circle at a place. Turned by 90 degrees, the offset (16, 0) becomes
    // (0, -16), so the shape is at (300, 84). At (300, 100), where the body itself is, the centres
    // are 16 apart and the radii add up to 8, so nothing overlaps.
    EXPECT_EQ(Real(Call("physics_test_overlap", {300, 84, 0, double(turned->id)}, car)), 1);
    EXPECT_EQ(Real(Call("physics_test_overlap", {300, 100, 0, double(turned->id)}, car)), 0);
    EXPECT_EQ(Real(Call("physics_test_overlap", {300, 84, 0, double(FENCE)}, car)), 0) << "the fence has no body";

    // A fixture of density 0 without the flag gives a static body.
    const double g = Real(Call("physics_fixture_create", {}));
    Call("physics_fixture_set_box_shape", {g, 4, 4});
    EXPECT_EQ(Real(Call("physics_fixture_bind", {g, -1}, fence)), 0);
    EXPECT_EQ(Var(fence, "phy_dynamic") + Var(fence, "phy_kinematic"), 0);
    // Binding names its caller by other too, never the calling context's other.
    const size_t carFixtures = car->m_pPhysicsObject->fixtures.size();
    // The context's other is the car, yet -2 must mean the fence. The result 1 is the fence's
    // second fixture id, and the car's count must not change.
    EXPECT_EQ(Real(Call("physics_fixture_bind", {g, -2}, fence, car)), 1);
    EXPECT_EQ(car->m_pPhysicsObject->fixtures.size(), carFixtures);
    EXPECT_EQ(ReportedBy([&] { Call("physics_fixture_bind", {99, -1}, fence); }), "The physics fixture does not exist");
}

// A body's pose is written into its instance every step: while it moves, in the step it falls
// asleep, while it sleeps (a script's write is put back), when moved by hand and when the scale
// changes.
TEST_F(PhysicsRoom, ASleepingBodysPoseIsStillWrittenIntoItsInstanceEveryStep) {
    Start({Placed("ph_box", 100, 100), Placed("ph_ground", 0, 300)});
    CInstance* box = Id(FIRST_ID);
    // The limit keeps the test from hanging if the box never sleeps. A failed read gives NaN,
    // which is not 1 either, so the assertion after the loop is what decides.
    for (int32_t frame = 0; frame < 600 && Var(box, "phy_sleeping") != 1; ++frame) Step();
    ASSERT_EQ(Var(box, "phy_sleeping"), 1);
    EXPECT_NEAR(box->y, Var(box, "phy_position_y"), 1e-3) << "the pose of the step it fell asleep in";
    const float restingY = box->y;
    const float restingX = box->x;
    // Written straight to the instance and not through phy_position_x, so the body knows nothing
    // of it.
    box->x = 50;
    Step();
    EXPECT_NEAR(box->x, restingX, 1e-3) << "asleep: a script's write is put back by the body's pose";
    ASSERT_TRUE(SetVar(box, "phy_position_x", 150));
    Step();
    EXPECT_NEAR(box->x, 150, 1e-3) << "moved by hand";
    for (int32_t frame = 0; frame < 600 && Var(box, "phy_sleeping") != 1; ++frame) Step();
    ASSERT_EQ(Var(box, "phy_sleeping"), 1);
    // The room already has a world, so this changes its scale from 0.1 to 0.05 metres a pixel. The
    // body stays at 28.4 metres, which used to be 284 pixels and is now 28.4 / 0.05 = 568.
    Call("physics_world_create", {0.05});
    Step();
    EXPECT_NEAR(box->y, 2 * restingY, 0.05) << "the same pose at half the scale is twice as far in pixels";
}

// phy_position_xprevious and _yprevious hold where the body stood when the last step began:
// wherever a script or a path put it since the step before, and never a move made after it.
TEST_F(PhysicsRoom, ThePositionBeforeTheLastStepFollowsEveryMoveBetweenSteps) {
    Start({Placed("ph_ghost", 50, 100), Placed("ph_ghost", 200, 100)});
    CInstance* ghost = Id(FIRST_ID);
    const auto expectPrevious = [&](double x, double y, const char* when) {
        EXPECT_NEAR(Var(ghost, "phy_position_xprevious"), x, 1e-3) << when;
        EXPECT_NEAR(Var(ghost, "phy_position_yprevious"), y, 1e-3) << when;
    };
    expectPrevious(50, 100, "made and not stepped yet");
    ASSERT_TRUE(SetVar(ghost, "phy_position_x", 70));
    // The write moves the body at once, but the previous position is taken when a step begins, so
    // it still shows the creation point.
    expectPrevious(50, 100, "a move waits for the next step");
    Step();
    expectPrevious(70, 100, "moved before the step");
    const double fallen = Var(ghost, "phy_position_y");
    ASSERT_GT(fallen, 100);
    Step();
    expectPrevious(70, fallen, "where the last step left it");
    ASSERT_TRUE(SetVar(ghost, "phy_position_x", 90));
    Instance_Destroy(Id(FIRST_ID + 1));  // a body dropped before the step
    // Read just before the step, because the ghost is falling and this is the height from which
    // the next step starts.
    const double before = Var(ghost, "phy_position_y");
    Step();
    expectPrevious(90, before, "moved while another body went");
    EXPECT_EQ(PhysicsWorld_BodyCount(World()), 1);
    Call("physics_pause_enable", {1});
    const double paused = Var(ghost, "phy_position_y");
    ASSERT_TRUE(SetVar(ghost, "phy_position_x", 110));
    // Three frames pass without a step, so the previous position keeps its value from before the
    // pause, despite the move to 110.
    Step(3);
    expectPrevious(90, before, "a paused world takes no step");
    Call("physics_pause_enable", {0});
    Step();
    expectPrevious(110, paused, "moved while paused");
}

// Bodies come and go among others: once one is destroyed, and after a new one is made, every body
// left still has its pose written into its own instance each step.
TEST_F(PhysicsRoom, EveryBodyLeftIsWrittenBackAfterOthersComeAndGo) {
    Start({Placed("ph_ghost", 40, 0), Placed("ph_ghost", 80, 0), Placed("ph_ghost", 120, 0)});
    Step(2);
    // Takes away the middle body, then a new one is added and the last original goes, so the
    // records of the bodies are disturbed at different places before the write-back is checked.
    Instance_Destroy(Id(FIRST_ID + 1));
    Step(2);
    CInstance* added = Instance_CreateDepth(GHOST, 160, 0, 0);
    ASSERT_NE(added, nullptr);
    // The ghost's own settings give it a body at creation, with no bind from a script.
    ASSERT_NE(added->m_pPhysicsObject, nullptr);
    Instance_Destroy(Id(FIRST_ID + 2));
    Step(3);
    ASSERT_EQ(Id(FIRST_ID + 1), nullptr);
    ASSERT_EQ(Id(FIRST_ID + 2), nullptr);
    ASSERT_EQ(PhysicsWorld_BodyCount(World()), 2);
    for (CInstance* i : {Id(FIRST_ID), added}) {
        SCOPED_TRACE(i->x);
        EXPECT_GT(i->y, 0) << "it fell";
        EXPECT_NEAR(i->y, Var(i, "phy_position_y"), 1e-3);
        EXPECT_LT(Var(i, "phy_position_yprevious"), Var(i, "phy_position_y"));
    }
    // Nothing moves the ghosts sideways, so x tells them apart: a pose written into the wrong
    // instance would show 160 here.
    EXPECT_NEAR(Id(FIRST_ID)->x, 40, 1e-3);
    EXPECT_NEAR(added->x, 160, 1e-3);
}

// Bodies that touch only through a shared collision group raise events once an event joins their
// objects, even when the event comes after the contact listener first looked at them.
TEST_F(PhysicsRoom, ACollisionEventAddedWhileTheGameRunsIsRaisedForAGroupContact) {
    DataFileDesc game = PhysicsGame({Placed("ph_ghost", 100, 200), Placed("ph_ground", 0, 300)});
    // In Box2D two fixtures with the same positive group collide whatever their category bits say,
    // so the ghost lands although no event joins it to the ground.
    game.objects[GHOST].physicsSettings.group = 1;
    game.objects[GROUND].physicsSettings.group = 1;
    Start(game);
    CInstance* ghost = Id(FIRST_ID);
    Step(240);
    EXPECT_NEAR(ghost->y, 284, 0.5) << "landed through the group";
    EXPECT_TRUE(Hits().empty()) << "no event joins the ghost to the ground yet";
    auto* event = new CEvent(GHOST, -1);
    event->compiledEvent = ph_hit;
    // Collision events are keyed by the index of the object touched, so this is the ghost's event
    // for the ground.
    Object_FindByIndex(GHOST)->SetEvent(Event_Key(EVENT_TYPE_COLLISION, GROUND), event);
    // Gives up the reference held since new; the object's table keeps the event alive from here.
    CEvent::Release(event);
    // The pair of ghost and ground is new to the game, so the object lists are built again. The
    // test below, which replaces an event that already existed, goes without this.
    ObjectLists_Build();
    Call("physics_world_gravity", {0, 10});  // wakes the resting ghost, whose contact then reports
    Step(2);
    ASSERT_FALSE(Hits().empty());
    EXPECT_EQ(Hits()[0].self, FIRST_ID);
    EXPECT_EQ(Hits()[0].other, FIRST_ID + 1);
}

// The event a resting pair runs is found again once an event table changes: the replaced event is
// freed, and the next contact runs its successor.
TEST_F(PhysicsRoom, AReplacedCollisionEventRunsFromTheNextContactOn) {
    Start({Placed("ph_box", 100, 200), Placed("ph_ground", 0, 300)});
    Step(120);
    ASSERT_FALSE(Hits().empty()) << "the box rests on the ground";
    // Static so that the lambda below can count without capturing anything, which lets it stand
    // where a plain function such as ph_hit is expected. The reset after it covers a test run
    // repeated in one process.
    static int32_t replacedRuns = 0;
    replacedRuns = 0;
    auto* event = new CEvent(BOX, -1);
    event->compiledEvent = [](ZKObjectBase*, ZKObjectBase*) { ++replacedRuns; };
    Object_FindByIndex(BOX)->SetEvent(Event_Key(EVENT_TYPE_COLLISION, GROUND), event);
    CEvent::Release(event);
    Hits().clear();
    Step(3);
    EXPECT_EQ(replacedRuns, 3) << "the box's new event, once a frame";
    // The new event logs nothing, so these three records come from the ground's handler, one for
    // each frame.
    ASSERT_EQ(Hits().size(), 3u) << "the ground's event is unchanged";
    for (const Hit& h : Hits()) EXPECT_EQ(h.self, FIRST_ID + 1);
}

// Gravity (0, 0) leaves sleeping bodies asleep; any other gravity wakes them.
TEST_F(PhysicsRoom, OnlyANonZeroGravityWakesSleepingBodies) {
    Start({Placed("ph_box", 100, 284), Placed("ph_ground", 0, 300)});
    CInstance* box = Id(FIRST_ID);
    // Two seconds at rest, long enough for Box2D to put the box to sleep.
    Step(120);
    ASSERT_EQ(Var(box, "phy_sleeping"), 1);
    Call("physics_world_gravity", {0, 0});
    EXPECT_EQ(Var(box, "phy_sleeping"), 1);
    Call("physics_world_gravity", {0, -10});
    EXPECT_EQ(Var(box, "phy_sleeping"), 0);
    Step(60);
    // Gravity now points up the screen, so a woken box rises off the ground. One still asleep
    // would have stayed at 284.
    EXPECT_LT(box->y, 284);
}

// A circle body sits at the circle's centre; the instance keeps its offset, turned with the body.
TEST_F(PhysicsRoom, ACircleBodySitsAtItsCentreAndTheInstanceFollowsItsTurnedOffset) {
    Start({Placed("ph_ball", 100, 100)});
    Call("physics_world_gravity", {0, 0});
    CInstance* ball = Id(FIRST_ID);
    // The instance is placed at (100, 100) and the circle's centre is (8, 8) from it, so the body
    // stands at (108, 108).
    EXPECT_NEAR(Var(ball, "phy_position_x"), 108, 1e-4);
    EXPECT_NEAR(Var(ball, "phy_position_y"), 108, 1e-4);
    Step();
    EXPECT_NEAR(ball->x, 100, 1e-4);
    EXPECT_NEAR(ball->y, 100, 1e-4);
    ASSERT_TRUE(SetVar(ball, "phy_rotation", 90));
    Step();
    // The body stays at (108, 108). A clockwise quarter turn takes the offset (-8, -8) to (8, -8),
    // which puts the instance at (116, 100).
    EXPECT_NEAR(ball->x, 116, 1e-3) << "the offset (-8, -8) turned a quarter";
    EXPECT_NEAR(ball->y, 100, 1e-3);
    // phy_rotation grows clockwise and image_angle anticlockwise, so the sign changes.
    EXPECT_NEAR(ball->image_angle, -90, 1e-3);
}

// The step's write-back keeps the simple-draw flag as image_angle's setter would: cleared while the
// body is turned, set again when it turns back to 0, unless another field still rules it out.
TEST_F(PhysicsRoom, TheWriteBackKeepsTheSimpleDrawFlagWithTheAngle) {
    Start({Placed("ph_ball", 100, 100)});
    Call("physics_world_gravity", {0, 0});
    CInstance* ball = Id(FIRST_ID);
    const auto simple = [ball] { return (ball->m_instanceFlags & INSTANCE_SIMPLE_DRAW) != 0; };
    ASSERT_TRUE(SetVar(ball, "phy_rotation", 30));
    Step();
    EXPECT_NEAR(ball->image_angle, -30, 1e-3);
    EXPECT_FALSE(simple()) << "turned";
    ASSERT_TRUE(SetVar(ball, "phy_rotation", 0));
    Step();
    EXPECT_EQ(ball->image_angle, 0.0f);
    EXPECT_TRUE(simple()) << "back at 0 with every other field plain";
    // Alpha alone rules out simple drawing. Turning away and back afterwards shows that the flag
    // is worked out from the other fields too, not just set whenever the angle returns to 0.
    ASSERT_TRUE(SetVar(ball, "image_alpha", 0.5));
    ASSERT_TRUE(SetVar(ball, "phy_rotation", 45));
    Step();
    ASSERT_TRUE(SetVar(ball, "phy_rotation", 0));
    Step();
    EXPECT_EQ(ball->image_angle, 0.0f);
    EXPECT_FALSE(simple()) << "at 0, but half transparent";
}

// The writer's manifest gives rooms their world and objects their settings, as the runner reads them.
TEST_F(PhysicsRoom, TheManifestWritesRoomWorldsAndObjectPhysics) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("game manifest_physics\n"
                                       "object car sprite=0\n"
                                       "physics car polygon 0,0 32,0 32,16 0,16 density=2.5 friction=0.7 restitution=0.3 "
                                       "lineardamping=0.4 angulardamping=0.6 group=-2 sensor kinematic asleep\n"
                                       "room rm 640 480 60\n"
                                       "world rm 1.5 9.5 0.05\n",
                                       &d, &error))
        << error;
    // One mistake in each: an unknown shape, a density that is not a number, physics for an
    // undeclared object, a world without its scale, and a world for an unknown room. Every text is
    // parsed into its own description, so none sees what another left.
    for (const char* bad : {"object car\nphysics car blob\n", "object car\nphysics car box density=x\n",
                            "physics nobody box\n", "room rm 1 1 1\nworld rm 1 2\n", "world nowhere 0 10 0.1\n"}) {
        DataFileDesc spoiled;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &spoiled, &error)) << bad;
    }
    ASSERT_NO_FATAL_FAILURE(LoadGameImage(d, &m_image));
    const CObjectPhysics& p = Object_FindByIndex(0)->physics;
    EXPECT_TRUE(p.usesPhysics && p.sensor && p.kinematic && !p.awake);
    EXPECT_EQ(p.shape, 2);
    EXPECT_EQ(p.vertexCount, 4);
    // The vertices are stored flat as x and y in turn, so index 2 is the x of the second point,
    // (32, 0).
    EXPECT_EQ(p.vertices[2], 32);
    EXPECT_EQ(p.group, -2);
    EXPECT_FLOAT_EQ(p.density, 2.5f);
    EXPECT_FLOAT_EQ(p.friction, 0.7f);
    EXPECT_FLOAT_EQ(p.restitution, 0.3f);
    EXPECT_FLOAT_EQ(p.linearDamping, 0.4f);
    EXPECT_FLOAT_EQ(p.angularDamping, 0.6f);
    testing::internal::CaptureStdout();
    Run_GameStart();
    testing::internal::GetCapturedStdout();
    ASSERT_NE(World(), nullptr);
    float gx = 0, gy = 0;
    PhysicsWorld_GetGravity(World(), &gx, &gy);
    // The manifest asks for 1.5 and 9.5. Fractions are cut off, not rounded, which leaves 1 and 9,
    // while the scale keeps its 0.05.
    EXPECT_EQ(gx, 1) << "the room keeps whole gravity";
    EXPECT_EQ(gy, 9);
    EXPECT_FLOAT_EQ(PhysicsWorld_Scale(World()), 0.05f);
}

}  // namespace physics_room_test
