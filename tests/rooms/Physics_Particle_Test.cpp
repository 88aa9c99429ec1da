// Particles in a writer-made room with a world, through the particle built-ins: group slots,
// joins, data reads and their byte counts, colour and angle conversions, the message without a
// world, water falling onto a static box and resting there, a rigid group keeping its shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_List.h"
#include "runner/physics/Physics_Main.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/GameData.h"
#include "tests/instances/Game_Reset_TestSupport.h"
#include "tests/instances/Instance_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/support/Game_Desc.h"

namespace physics_particle_test {

// Stands for "no real number came back". NaN compares unequal to everything, so an EXPECT_EQ on
// such a result fails by itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double GROUND_TOP = 300;  // the static box spans x 0 .. 320, y 300 .. 316
// Flag bits that choose what a data read writes: two floats, 8 bytes, for the position and one
// 4-byte word for the colour.
constexpr uint32_t POSITION = 2, COLOUR = 8;

// A room of 640 x 480 at 10 pixels a metre with a static box placed when withWorld.
DataFileDesc ParticleGame(bool withWorld) {
    DataFileDesc d;
    d.gameName = "particle_game";
    d.gameSpeed = 60;
    DataFileObject ground{"pp_ground"};
    ground.sprite = 0, ground.physics = true;
    ground.physicsSettings.shape = 1;
    // A density of 0 gives the box no mass, so neither gravity nor the particles landing on it
    // move it.
    ground.physicsSettings.density = 0;
    // The points are relative to the instance. Placed at (0, 300), they give the span noted at
    // GROUND_TOP.
    ground.physicsSettings.points = {{0, 0}, {320, 0}, {320, 16}, {0, 16}};
    d.objects = {ground};
    DataFileRoom room = PhysicsRoom("rm_particles", withWorld);
    if (withWorld) room.instances = {Placed("pp_ground", 0, int32_t(GROUND_TOP))};
    d.rooms = {room};
    return d;
}

// SetUp does not start a game. Each test calls Start itself, because one needs a room without a
// world and another starts the game twice.
class PhysicsParticles : public InstanceObjectFixture {
protected:
    void SetUp() override {
        InstanceObjectFixture::SetUp();
        ResetRunningGame();
    }
    // The running game ends first, while the things it may use still exist. Buffers and fixtures
    // that a test left behind are freed after it.
    void TearDown() override {
        EndRunningGame();
        Buffer_FreeAll();
        Sprite_FreeAll();
        PhysicsFixture_DeleteAll();
        GameTimer_SetFPS(0);
        InstanceObjectFixture::TearDown();
    }

    // Writes the game to memory, loads it from there and enters its room. The function returns
    // void because the fatal ASSERT macros need that.
    void Start(bool withWorld = true) {
        std::string error;
        m_image = DataFile_Write(ParticleGame(withWorld), &error);
        ASSERT_EQ(error, "");
        // What the loader prints is held back and shown only when loading fails.
        testing::internal::CaptureStdout();
        bool ok = GameData_ReadHeaders(m_image.data(), m_image.size());
        ok = ok && GameData_ProcessChunks(m_image.data(), m_image.size()) == LoadStatus::Ok;
        const std::string output = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << output;
        // Whatever sprites the load gave are replaced by one of 16 x 16 pixels. It must get index
        // 0, the index the ground object names.
        Sprite_FreeAll();
        CSprite sprite;
        sprite.frameCount = 1;
        sprite.width = sprite.height = 16;
        ASSERT_EQ(Sprite_Add(sprite), 0);
        GameTimer_SetFPS(60);
        testing::internal::CaptureStdout();
        Run_GameStart();
        testing::internal::GetCapturedStdout();
        ASSERT_NE(Room_Current(), nullptr);
        // Checked both ways, so a test that wants a room without a world does not run with one
        // unnoticed.
        ASSERT_EQ(Room_Current()->physicsWorld != nullptr, withWorld);
    }

    static void Step(int32_t frames = 1) {
        for (int32_t f = 0; f < frames; ++f) Run_Step();
    }
    static double Call(const char* name, std::initializer_list<double> arguments) {
        std::vector<RValue> args;
        for (double a : arguments) args.push_back(RValue_MakeReal(a));
        const RValue r = CallBuiltinHandler(name, std::move(args));
        // A result that is not a real number becomes NaN, which makes comparisons on it fail.
        return RValue_Kind(&r) == VALUE_REAL ? r.val : kNaN;
    }
    // A group of flags and group flags from a box of half size (hw, hh) centred at (x, y).
    static double BoxGroup(double x, double y, double hw, double hh, double flags = 0, double groupFlags = 0,
                           double angle = 0) {
        // The three calls belong together and in this order: begin opens a group with its
        // settings, box gives it a shape, and end makes the particles and answers the group's
        // slot. The zeros after the angle leave the group without velocity or spin.
        Call("physics_particle_group_begin", {flags, groupFlags, x, y, angle, 0, 0, 0, 0xFFFFFF, 1, 1, 0});
        Call("physics_particle_group_box", {hw, hh});
        return Call("physics_particle_group_end", {});
    }
    // Every particle's position (pixels), read back through a buffer the way game code reads them.
    static std::vector<std::pair<float, float>> Positions(double first = -1) {
        // The buffer grows as it is filled, so the caller need not know the number of particles
        // beforehand.
        const int32_t buffer = Buffer_Create(16, BUFFER_GROW, 1);
        // Group slots start at 0, which leaves negative values free to mean the particles of the
        // whole world.
        if (first < 0)
            Call("physics_particle_get_data", {double(buffer), POSITION});
        else
            Call("physics_particle_group_get_data", {first, double(buffer), POSITION});
        // Looked up after the read, because filling a growing buffer can move its data.
        const IBuffer* b = Buffer_Get(buffer);
        std::vector<std::pair<float, float>> out;
        // The used size tells how much was written, since the read leaves the buffer's position
        // where it was. With 24 bytes used, the loop gives three pairs.
        for (int32_t at = 0; at + 8 <= b->m_usedSize; at += 8) {
            float xy[2];
            std::memcpy(xy, b->m_data + at, 8);
            out.emplace_back(xy[0], xy[1]);
        }
        Buffer_Free(buffer);
        return out;
    }

    // The game file in memory. As a member it outlives Start, so its bytes remain for as long as
    // the test runs.
    std::vector<uint8_t> m_image;
};

TEST_F(PhysicsParticles, GroupSlotsAreReusedLowestFirstAndAJoinedGroupsSlotEmpties) {
    Start();
    Call("physics_particle_set_radius", {2});
    EXPECT_EQ(BoxGroup(100, 100, 6, 6), 0);
    EXPECT_EQ(BoxGroup(200, 100, 6, 6), 1);
    EXPECT_EQ(BoxGroup(300, 100, 6, 6), 2);
    // How many particles fill a box depends on their spacing, so the number is measured once. The
    // other boxes are the same size, and later counts are multiples of it.
    const double each = Call("physics_particle_group_count", {0});
    EXPECT_GT(each, 4);
    Call("physics_particle_group_delete", {1});
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 0) << "the slot empties at once";
    // Slot 1, freed just above, is taken before a new slot 3 is opened.
    EXPECT_EQ(BoxGroup(400, 100, 6, 6), 1);
    EXPECT_EQ(BoxGroup(500, 100, 6, 6), 3) << "the table grew from 3 to 6 slots";

    // The second group goes into the first: slot 1 keeps both sets of particles and slot 0
    // empties.
    Call("physics_particle_group_join", {1, 0});
    EXPECT_EQ(Call("physics_particle_group_count", {0}), 0);
    // An empty slot answers 0 to these questions instead of reporting an error.
    EXPECT_EQ(Call("physics_particle_group_get_mass", {0}), 0);
    EXPECT_EQ(Call("physics_particle_group_get_x", {0}), 0);
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 2 * each);
    // The joined group's particles are one run holding both boxes.
    const auto joined = Positions(1);
    ASSERT_EQ(joined.size(), size_t(2 * each));
    // One box lies around x = 100 and the other around x = 400, so 150 separates them and half of
    // the run must be below it.
    EXPECT_EQ(std::count_if(joined.begin(), joined.end(), [](auto p) { return p.first < 150; }), each);
    Step();
    // Five boxes were made and one was deleted, which leaves four. The join moved particles
    // between groups without changing their number.
    EXPECT_EQ(Call("physics_particle_count", {}), 4 * each) << "the deleted group's particles went at the step";
    EXPECT_EQ(Call("physics_particle_group_count", {1}), 2 * each);
    EXPECT_EQ(BoxGroup(100, 200, 6, 6), 0);

    // A half extent of 0 is made as 1 pixel.
    const double flat = Call("physics_particle_group_count", {BoxGroup(100, 300, 0, 10)});
    EXPECT_EQ(flat, Call("physics_particle_group_count", {BoxGroup(200, 300, 1, 10)}));
}

TEST_F(PhysicsParticles, ParticlesMarkedDeletedGoAtTheNextStep) {
    Start();
    // Without gravity the particles stay where they were made, so their positions can be compared
    // after a step.
    Call("physics_world_gravity", {0, 0});
    // Indexes follow the order of creation: x = 10 gives 0 and x = 30 gives 2.
    for (double x : {10, 20, 30, 40}) EXPECT_EQ(Call("physics_particle_create", {0, x, 50, 0, 0, 0, 1, x}), x / 10 - 1);
    Call("physics_particle_delete", {0});
    // The circle reaches from 26 to 34 along the row, so it takes the particle at 30 and misses
    // its neighbours 10 pixels away.
    Call("physics_particle_delete_region_circle", {30, 50, 4});
    Call("physics_particle_delete", {7});  // no such particle: nothing
    // Three delete calls have been made, yet the count is still 4, because marked particles stay
    // until the step.
    EXPECT_EQ(Call("physics_particle_count", {}), 4);
    Step();
    EXPECT_EQ(Call("physics_particle_count", {}), 2);
    const auto left = Positions();
    ASSERT_EQ(left.size(), 2u);
    // The survivors keep their order, so what was index 1 is now index 0. An index kept across a
    // step with deletions can mean another particle.
    EXPECT_FLOAT_EQ(left[0].first, 20);
    EXPECT_FLOAT_EQ(left[1].first, 40);

    // A polygon region from a list of x, y pairs; an odd last value is left out.
    const int32_t list = int32_t(DsList_New());
    // The corners (35, 45), (45, 45) and (40, 56) enclose the particle at (40, 50) and not the one
    // at x = 20. The 99 has no partner.
    for (double v : {35, 45, 45, 45, 40, 56, 99}) {
        const RValue value = RValue_MakeReal(v);
        DsList_Get(list)->Add(&value);
    }
    Call("physics_particle_delete_region_poly", {double(list)});
    Step();
    ASSERT_EQ(Call("physics_particle_count", {}), 1);
    EXPECT_FLOAT_EQ(Positions()[0].first, 20);
    DsList_DestroyByIndex(list);
    // The list was destroyed just before, so its old index now names nothing and the call reports
    // that.
    EXPECT_EQ(ReportedBy([&] { Call("physics_particle_delete_region_poly", {double(list)}); }),
              "Data structure with index does not exist.");
}

TEST_F(PhysicsParticles, DataReadsWriteTheirBytesAtThePositionAndLeaveIt) {
    Start();
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_create", {0, 10, 20, 60, 0, 0x332211, 0.5, 7});
    Call("physics_particle_create", {4, 30, 40, 0, 0, 0x0000FF, 1, 9});
    struct Case {
        uint32_t flags;
        int32_t bytes;
    };
    // The byte counts are for two particles. Position and colour take 2 x (8 + 4) = 24 bytes, the
    // five parts together 2 x 28 = 56, and no flags write nothing.
    for (const Case c : {Case{POSITION | COLOUR, 24}, Case{1, 8}, Case{31, 56}, Case{0, 0}, Case{16 | 4, 24}}) {
        SCOPED_TRACE(c.flags);
        // The longest read starts at byte 4 and ends at byte 60, so it fits the fixed 64 bytes.
        const int32_t buffer = Buffer_Create(64, BUFFER_FIXED, 1);
        IBuffer* b = Buffer_Get(buffer);
        std::memset(b->m_data, 0xAA, 64);  // the last value written ends in another byte
        // Starting at 4 instead of 0 shows that the read begins at the buffer's position.
        b->Seek(BUFFER_SEEK_START, 4);
        Call("physics_particle_get_data", {double(buffer), double(c.flags)});
        EXPECT_EQ(b->m_position, 4);
        int32_t written = 0;
        // Keeps the distance from byte 4 to the last changed byte. When that is byte 27, the
        // result is 27 - 3 = 24.
        for (int32_t at = 4; at < 64; ++at) written = b->m_data[at] != 0xAA ? at - 3 : written;
        EXPECT_EQ(written, c.bytes);
        EXPECT_EQ(b->m_data[3], 0xAA) << "nothing before the position";
        Buffer_Free(buffer);
    }
    // Position and colour of the first: the alpha 0.5 became the byte 127, and the colour reads
    // alpha, red, green, blue from the high byte down.
    const int32_t buffer = Buffer_Create(64, BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(buffer);
    Call("physics_particle_get_data_particle", {0, double(buffer), POSITION | COLOUR});
    float xy[2];
    uint32_t colour = 0;
    std::memcpy(xy, b->m_data, 8);
    std::memcpy(&colour, b->m_data + 8, 4);
    EXPECT_FLOAT_EQ(xy[0], 10);
    EXPECT_FLOAT_EQ(xy[1], 20);
    // The colour went in as 0x332211, blue 33, green 22, red 11. It comes out with red above blue,
    // and the alpha is 0.5 x 255 = 127.5 cut to 127, which is 7F.
    EXPECT_EQ(colour, 0x7F112233u);
    EXPECT_EQ(b->m_position, 0);

    // Outside the particles, or without the flags argument, nothing is written.
    std::memset(b->m_data, 0, 64);
    // There are two particles, so index 2 is the first one past the end, and -1 on the next line
    // is just before the start.
    Call("physics_particle_get_data_particle", {2, double(buffer), 31});
    Call("physics_particle_get_data_particle", {-1, double(buffer), 31});
    // The call is built by hand with two arguments, the flags left out.
    RValue two[2] = {RValue_MakeReal(0), RValue_MakeReal(buffer)};
    CallBuiltinHandler("physics_particle_get_data_particle", {two[0], two[1]});
    EXPECT_TRUE(std::all_of(b->m_data, b->m_data + 64, [](uint8_t v) { return v == 0; }));

    EXPECT_EQ(ReportedBy([&] { Call("physics_particle_get_data", {99, 31}); }), "Illegal Buffer Index");
    // Here the answer of -1 is checked as well as the message, so the message is announced before
    // the call.
    ExpectError("Illegal Buffer Index");
    EXPECT_EQ(Call("physics_particle_group_get_data", {0, 99, 31}), -1);
}

TEST_F(PhysicsParticles, GroupsConvertPositionsAnglesAndColours) {
    Start();
    Call("physics_world_gravity", {0, 0});
    Call("physics_particle_set_radius", {2});
    EXPECT_NEAR(Call("physics_particle_get_radius", {}), 2, 1e-5);
    // The group gets an angle of 90, a velocity of 30 along x, red at half alpha and a last value
    // of 3. Each is read back below.
    Call("physics_particle_group_begin", {0, 0, 150, 120, 90, 30, 0, 0, 0x0000FF, 0.5, 1, 3});
    Call("physics_particle_group_box", {10, 4});
    const double g = Call("physics_particle_group_end", {});
    ASSERT_EQ(g, 0);
    // The angle comes back with its sign turned: 90 went in and -90 comes out.
    EXPECT_NEAR(Call("physics_particle_group_get_angle", {g}), -90, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_x", {g}), 150, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_y", {g}), 120, 1e-4);
    EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {g}), 30, 1e-3);
    // The centre is worked out from the particles, which need not fill the box evenly, so it may
    // lie a little off the group's position.
    EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {g}), 150, 1.6);
    // Turned a quarter, the 20 x 8 box stands 8 wide and 20 high.
    const auto p = Positions(g);
    ASSERT_FALSE(p.empty());
    auto [lowX, highX] = std::minmax_element(p.begin(), p.end(), [](auto a, auto b) { return a.first < b.first; });
    auto [lowY, highY] = std::minmax_element(p.begin(), p.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_LE(highX->first - lowX->first, 8.01);
    // The particles sit at a spacing inside the box, so their centres need not reach its full 20
    // pixels.
    EXPECT_GE(highY->second - lowY->second, 15);
    const int32_t buffer = Buffer_Create(64, BUFFER_FIXED, 1);
    Call("physics_particle_get_data_particle", {0, double(buffer), COLOUR | 16});
    uint32_t words[2];
    std::memcpy(words, Buffer_Get(buffer)->m_data, 8);
    // 0x0000FF is red in the low byte. Read back, red stands below the alpha of 7F, giving 7F FF
    // 00 00.
    EXPECT_EQ(words[0], 0x7FFF0000u);
    // Flag 16 adds the value that was given last to the group's begin call, written after the
    // colour.
    EXPECT_EQ(words[1], 3u);
}

TEST_F(PhysicsParticles, ParticleCallsInARoomWithoutAWorldReportTheirOwnName) {
    Start(false);
    struct Case {
        const char* builtin;
        std::vector<double> args;
        // The name in the message is not always the built-in's own: physics_particle_draw reports
        // as physics_particles_draw. It is therefore listed separately.
        const char* prefix;
        double result;  // the preset, NaN for none
    };
    const std::vector<Case> cases = {
        {"physics_particle_count", {}, "physics_particle_count", -1},
        {"physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}, "physics_particle_create", -1},
        {"physics_particle_draw", {0, 0, 0, 0}, "physics_particles_draw", kNaN},
        {"physics_particle_get_data", {0, 0}, "physics_particle_data", -1},
        {"physics_particle_get_max_count", {}, "physics_particle_max_count", -1},
        {"physics_particle_group_end", {}, "physics_particle_group_end", -1},
        {"physics_particle_group_get_angle", {0}, "physics_particle_group_get_angle", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(RValue_MakeReal(a));
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(c.builtin, &id));
        // The handler is fetched and called directly because the report cuts the call short. The
        // result variable stays in this test's hands and can be read afterwards.
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // The preset is in the result before the report leaves the handler.
        RValue r = RValue_MakeUndefined();
        const std::string message =
            ReportedBy([&] { handler(&r, nullptr, nullptr, int32_t(args.size()), args.data()); });
        const double result = RValue_Kind(&r) == VALUE_REAL ? r.val : kNaN;
        EXPECT_EQ(message, std::string(c.prefix) + "() The current room does not have a physics world representation");
        // NaN is not equal to itself, so the case without a preset needs its own check.
        if (std::isnan(c.result))
            EXPECT_TRUE(std::isnan(result));
        else
            EXPECT_EQ(result, c.result);
    }
}

TEST_F(PhysicsParticles, WaterFallsOntoAStaticBoxAndComesToRestOnIt) {
    Start();
    Call("physics_particle_set_radius", {2});
    // Walls 8 pixels thick and 100 high on both ends of the box keep the water on it.
    const double f = Call("physics_fixture_create", {});
    // The box shape takes half sizes, so this is 8 wide and 100 high. Bound at (4, -50) from the
    // ground's corner, the left wall covers x 0 to 8 and y 200 to 300.
    Call("physics_fixture_set_box_shape", {f, 4, 50});
    Call("physics_fixture_bind_ext", {f, 100001, 4, -50});
    Call("physics_fixture_bind_ext", {f, 100001, 316, -50});
    // The walls stay on the ground after the fixture that described them is deleted, as the checks
    // on x at the end confirm.
    Call("physics_fixture_delete", {f});
    const double g = BoxGroup(160, 200, 20, 10);
    const double n = Call("physics_particle_group_count", {g});
    ASSERT_GT(n, 50);
    double lowest = 0;
    // At 60 steps a second this is ten seconds of game time. Positions are checked in each frame,
    // so a particle that passes through the box is caught at the frame where it happens.
    for (int32_t frame = 0; frame < 600; ++frame) {
        Step();
        for (auto [x, y] : Positions()) {
            lowest = std::max<double>(lowest, y);
            ASSERT_LT(y, GROUND_TOP) << "frame " << frame << " x " << x;
        }
    }
    // None of the water was lost on the way down.
    EXPECT_EQ(Call("physics_particle_count", {}), n);
    const auto end = Positions();
    for (auto [x, y] : end) {
        EXPECT_GT(y, GROUND_TOP - 30) << "settled into a layer on the box";
        // These are the inner faces of the two walls, at 0 + 8 and 320 - 8.
        EXPECT_GT(x, 8);
        EXPECT_LT(x, 312);
    }
    // The deepest point reached must be within 4 pixels of the box's top, twice the radius set
    // above.
    EXPECT_GT(lowest, GROUND_TOP - 4) << "resting on the box, not above it";
    // At rest: the group hardly moves any more.
    EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_y", {g})), 1.0);
    EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_x", {g})), 1.0);
}

TEST_F(PhysicsParticles, ARigidGroupKeepsItsShapeAndLandsOnTheBox) {
    Start();
    Call("physics_particle_set_radius", {2});
    // The group flag 2 makes the group rigid. It starts turned by 30 with a spin of 45, so it does
    // not land flat and its shape is tested while it turns.
    Call("physics_particle_group_begin", {0, 2, 160, 150, 30, 0, 0, 45, 0xFFFFFF, 1, 1, 0});
    Call("physics_particle_group_box", {16, 8});
    const double g = Call("physics_particle_group_end", {});
    // The shape at the start, for comparison. Particles are matched by their place in the group's
    // run, so the order has to stay the same between reads.
    const auto before = Positions(g);
    ASSERT_GT(before.size(), 20u);
    auto distance = [](std::pair<float, float> a, std::pair<float, float> b) {
        return std::hypot(double(a.first) - b.first, double(a.second) - b.second);
    };
    double worst = 0;
    for (int32_t frame = 0; frame < 300; ++frame) {
        Step();
        const auto now = Positions(g);
        ASSERT_EQ(now.size(), before.size());
        // Distances to the first particle do not change when the group moves or turns as a whole,
        // so a difference here is a change of shape. Every third particle is enough of a sample.
        for (size_t k = 1; k < now.size(); k += 3)
            worst = std::max(worst, std::fabs(distance(now[k], now[0]) - distance(before[k], before[0])));
    }
    EXPECT_LT(worst, 0.05) << "pixels of change in any distance within the group";
    EXPECT_LT(Call("physics_particle_group_get_centre_y", {g}), GROUND_TOP);
    EXPECT_GT(Call("physics_particle_group_get_centre_y", {g}), GROUND_TOP - 40) << "it fell onto the box";
    EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_y", {g})), 1.0);
    for (auto [x, y] : Positions(g)) EXPECT_LT(y, GROUND_TOP);
}

}  // namespace physics_particle_test

namespace physics_particle_test {

// Spring and elastic groups: dropped on the box they stay one piece, neither flying apart nor
// collapsing, and rest on it.
TEST_F(PhysicsParticles, SpringAndElasticGroupsHoldTogetherOnTheBox) {
    // The two particle flags are those of the spring and the elastic kind, each tried in a freshly
    // started game.
    for (const double flags : {8.0, 16.0}) {
        SCOPED_TRACE(flags);
        Start();
        Call("physics_particle_set_radius", {2});
        const double g = BoxGroup(160, 200, 15, 9, flags);
        // Width and height of the area the particles cover, which show whether the group spread or
        // sank together.
        auto extent = [&] {
            const auto p = Positions(g);
            auto [lowX, highX] = std::minmax_element(p.begin(), p.end(), [](auto a, auto b) { return a.first < b.first; });
            auto [lowY, highY] = std::minmax_element(p.begin(), p.end(), [](auto a, auto b) { return a.second < b.second; });
            return std::pair{double(highX->first - lowX->first), double(highY->second - lowY->second)};
        };
        const auto before = extent();
        Step(300);
        const auto after = extent();
        // The widest spread allowed is half as much again as at the start, and the height must
        // stay above half of it. Some squashing on landing is expected.
        EXPECT_LT(after.first, before.first * 1.5);
        EXPECT_GT(after.second, before.second * 0.5);
        for (auto [x, y] : Positions(g)) {
            EXPECT_LT(y, GROUND_TOP);
            // The comparison above already fails for a y that is NaN, so x is the one that needs
            // this check.
            EXPECT_TRUE(std::isfinite(x));
        }
        EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_y", {g})), 2.0);
        // The game is ended and its state reset before the loop calls Start again, so nothing of
        // the first group reaches the second round.
        Run_GameEnd();
        ResetRunningGame();
    }
}

// Colour-mixing neighbours move their colours toward each other; others keep theirs.
TEST_F(PhysicsParticles, ColourMixingNeighboursShareTheirColours) {
    Start();
    Call("physics_world_gravity", {0, 0});
    // With a radius of 2, particles 2 pixels apart overlap and count as neighbours. The two pairs
    // are 100 pixels apart and do not affect each other.
    Call("physics_particle_set_radius", {2});
    // Flag 256 turns on colour mixing for this pair. The colours have red in the low byte, so the
    // first is red and the second blue.
    Call("physics_particle_create", {256, 100, 100, 0, 0, 0x0000FF, 1, 0});
    Call("physics_particle_create", {256, 102, 100, 0, 0, 0xFF0000, 1, 0});
    // The same pair of colours without the flag serves as the control.
    Call("physics_particle_create", {0, 200, 100, 0, 0, 0x0000FF, 1, 0});
    Call("physics_particle_create", {0, 202, 100, 0, 0, 0xFF0000, 1, 0});
    Step();
    const int32_t buffer = Buffer_Create(64, BUFFER_FIXED, 1);
    Call("physics_particle_get_data", {double(buffer), COLOUR});
    uint32_t c[4];
    std::memcpy(c, Buffer_Get(buffer)->m_data, 16);
    // Read back as alpha, red, green, blue from the high byte.
    EXPECT_LT((c[0] >> 16) & 0xFF, 0xFFu) << "the red one lost some red";
    EXPECT_GT(c[0] & 0xFF, 0u) << "and took some blue";
    // The exchange goes both ways: the particle that was pure blue now has some red.
    EXPECT_GT((c[1] >> 16) & 0xFF, 0u);
    EXPECT_EQ(c[2], 0xFFFF0000u) << "water does not mix";
    // The alpha stays at FF and the blue is untouched, exactly as this particle was made.
    EXPECT_EQ(c[3], 0xFF0000FFu);
}

}  // namespace physics_particle_test
