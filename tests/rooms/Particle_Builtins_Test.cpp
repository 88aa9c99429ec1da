// The particle and effect built-ins in a writer-made layer game: handles and their reuse, systems on
// layers (creation, depth moves, layer moves, room changes), emitters' chances, the simple effects'
// examples, and every built-in called with hostile arguments.
#include <cmath>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/library/math/Random.h"
#include "runner/rooms/drawing/Draw_Room.h"
#include "runner/rooms/effects/Effect_Simple.h"
#include "runner/rooms/layers/Function_Particle.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Particle_Layers.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/runtime/values/RefString.h"
#include "runner/sprites/Particle_System.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/rooms/Room_Reset_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

RValue PR(double d) { return RValue_MakeReal(d); }
RValue PS(const char* text) { return MakeString(text); }

// The hook that SetUp installs is a lambda without captures, so tests hand it the measured frame
// rate through this global. SetUp zeroes it before each test.
int32_t g_measuredRate = 0;

// Every test starts in rm_a of a two-room game with empty particle and effect state, and calls the
// built-ins by name as game code would.
class ParticleBuiltinsTest : public ObjectGameFixture, protected BuiltinCalls<UndefinedResult::AsNaN> {
protected:
    // State left by an earlier test is cleared first. The layer hooks, the rate query and the
    // frame rate are then in place before LoadAndStart runs the game, so the first room starts
    // with them.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Particles_Shutdown();
        Effect_Reset();
        ParticleLayers_Reset();
        ParticleLayers_Install();
        g_measuredRate = 0;
        Effect_SetMeasuredRateQuery([] { return g_measuredRate; });
        // The effect lifetimes and speeds expected below depend on this rate. At 30 the speed
        // factor is 1, and a test that wants another factor sets its own rate.
        GameTimer_SetFPS(30);
        DataFileDesc d;
        DataFileRoom a, b;
        a.name = "rm_a";
        DataFileLayer assets, sparks;
        // The two layers have different depths, 10 and 20, so the depth of a system shows which
        // layer it was put on.
        assets.name = "Assets", assets.kind = 3, assets.depth = 10;
        sparks.name = "Sparks", sparks.kind = 3, sparks.depth = 20;
        a.layers = {assets, sparks};
        b.name = "rm_b";
        DataFileLayer other;
        other.name = "Other", other.kind = 3, other.depth = 5;
        b.layers = {other};
        // The rain test takes its limits from this size: x runs below 300 x 1.2 = 360, and the
        // life of 40 comes from the height of 200.
        b.width = 300, b.height = 200;
        d.rooms = {a, b};
        // A fatal assertion inside a helper returns from that helper alone. This macro also stops
        // SetUp, so no test body runs on a half-loaded game.
        ASSERT_NO_FATAL_FAILURE(LoadAndStart(d));
    }
    // The hooks are taken out along with the state, so that tests elsewhere in the same program do
    // not call into this file's lambda. Rooms and layers are freed after the particle state that
    // refers to them.
    void TearDown() override {
        Particles_Shutdown();
        Effect_Reset();
        ParticleLayers_Reset();
        Particle_ResetHooks();
        Effect_SetMeasuredRateQuery(nullptr);
        FreeRoomsAndLayers();
        ObjectGameFixture::TearDown();
    }

    static int32_t LayerOf(int32_t system) { return int32_t(Real("part_system_get_layer", {PR(system)})); }
    // The search is in the current room, so the same name can give a different layer, or null,
    // after a Room_Switch.
    static RoomLayer* Named(const char* name) { return Layer_FindByName(Room_Current(), name); }
};

TEST_F(ParticleBuiltinsTest, DestroyedTypeSlotsAreReused) {
    const double t = Real("part_type_create", {});
    EXPECT_EQ(Real("part_type_exists", {PR(t)}), 1);
    Real("part_type_destroy", {PR(t)});
    EXPECT_EQ(Real("part_type_exists", {PR(t)}), 0);
    // The index freed by the destroy is handed out again instead of a new one at the end of the
    // table.
    EXPECT_EQ(Real("part_type_create", {}), t);
    // Asking for the count of a system that was not created answers 0.
    EXPECT_EQ(Real("part_particles_count", {PR(99)}), 0);
}

// Three lifetimes are compared: a system on a named layer that outlives its room, one that goes
// with the room, and one without a named layer, which gets a managed layer. The second argument of
// part_system_create_layer chooses between the first two, and leaving it out means the system goes
// with the room.
TEST_F(ParticleBuiltinsTest, SystemsOnLayersFollowTheirLayersAcrossRooms) {
    // The layer is called "Sparks" in the game data, so this also shows that layer names are
    // matched without regard to case.
    const int32_t onSparks = int32_t(Real("part_system_create_layer", {PS("sparks"), PR(1)}));
    const int32_t roomOnly = int32_t(Real("part_system_create_layer", {PS("Assets")}));
    const int32_t managed = int32_t(Real("part_system_create", {}));
    // An unknown layer name answers -1, where the calls above answer an index of 0 or more.
    EXPECT_EQ(Real("part_system_create_layer", {PS("nowhere"), PR(1)}), -1);
    ASSERT_GE(onSparks, 0);
    EXPECT_EQ(LayerOf(onSparks), Named("Sparks")->id);
    EXPECT_EQ(ParticleSystem_Get(onSparks)->depth, 20);
    EXPECT_EQ(LayerOf(roomOnly), Named("Assets")->id);
    // No layer was named for this system, so it sits on a managed layer at depth 0.
    RoomLayer* start = Layer_FindByID(Room_Current(), LayerOf(managed));
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(start->managed);
    EXPECT_EQ(start->depth, 0);

    // A depth change moves the element only at the pending-changes pass.
    Real("part_system_depth", {PR(managed), PR(-40.5)});
    // The layer is still the old one directly after the call, so game code that reads it back in
    // the same step sees no move yet.
    EXPECT_EQ(LayerOf(managed), start->id);
    UpdateActiveLists();
    RoomLayer* moved = Layer_FindByID(Room_Current(), LayerOf(managed));
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->managed);
    // The depth given was -40.5 and the layer ends at -40, not -41.
    EXPECT_EQ(moved->depth, -40);

    const int32_t particleType = int32_t(Real("part_type_create", {}));
    // Three particles are made before the room change, so that the count afterwards shows whether
    // they were carried over.
    Real("part_particles_create", {PR(onSparks), PR(1), PR(2), PR(particleType), PR(3)});

    // rm_b declares a single layer, "Other". A layer called "Sparks" found after this cannot have
    // come from the room's data.
    Room_Switch(1);
    ASSERT_NE(Named("Other"), nullptr);
    EXPECT_EQ(Real("part_system_exists", {PR(roomOnly)}), 0);
    // Made again in the new room at the system's depth, under the same name; particles kept.
    RoomLayer* sparks = Named("Sparks");
    ASSERT_NE(sparks, nullptr);
    EXPECT_EQ(sparks->depth, 20);
    EXPECT_EQ(LayerOf(onSparks), sparks->id);
    EXPECT_EQ(Real("part_particles_count", {PR(onSparks)}), 3);
    RoomLayer* managedAgain = Layer_FindByID(Room_Current(), LayerOf(managed));
    ASSERT_NE(managedAgain, nullptr);
    EXPECT_TRUE(managedAgain->managed);
    // The managed layer is made again at the depth last asked for, not at the 0 it started with.
    EXPECT_EQ(managedAgain->depth, -40);

    // A move answers -1 even when it succeeds.
    EXPECT_EQ(Real("part_system_layer", {PR(managed), PS("Other")}), -1);
    EXPECT_EQ(LayerOf(managed), Named("Other")->id);
    // Moving to a named layer also gives the system the depth of that layer, here 5 in place of
    // -40.
    EXPECT_EQ(ParticleSystem_Get(managed)->depth, 5);
    // Clearing puts it back at depth 0.
    Real("part_system_clear", {PR(managed)});
    RoomLayer* cleared = Layer_FindByID(Room_Current(), LayerOf(managed));
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->depth, 0);
    // Destroying takes the element away.
    const int32_t element = ParticleSystem_Get(managed)->layerElement;
    // The element id was read beforehand because the system that holds it is gone after this call.
    Real("part_system_destroy", {PR(managed)});
    EXPECT_EQ(Layer_FindElementByID(Room_Current(), element), nullptr);
}

// A burst of -4 makes one particle with a chance of 1 in 4, so 400 bursts should make about 100.
// The standard deviation is about 8.7, which puts the limits of 60 and 140 more than four
// deviations away.
TEST_F(ParticleBuiltinsTest, ANegativeBurstMakesOneParticleWithChanceOneInItsSize) {
    // The fixed seed gives the same sequence of chances on each run, so the test cannot fail now
    // and then by bad luck.
    Random_SetSeed(7);
    const double s = Real("part_system_create", {});
    const double t = Real("part_type_create", {});
    const double e = Real("part_emitter_create", {PR(s)});
    Real("part_emitter_region", {PR(s), PR(e), PR(0), PR(10), PR(0), PR(10), PR(0), PR(0)});
    for (int k = 0; k < 400; ++k) Real("part_emitter_burst", {PR(s), PR(e), PR(t), PR(-4)});
    // No step runs between the bursts, so no particle has aged out and the live count equals the
    // number made.
    const double made = Real("part_particles_count", {PR(s)});
    EXPECT_GT(made, 60);
    EXPECT_LT(made, 140);
}

TEST_F(ParticleBuiltinsTest, ARestartedGameStartsWithoutSystemsOrTypes) {
    const double s = Real("part_system_create", {});
    Real("part_type_create", {});
    // The effect call makes the effects' own systems and types, so the restart has both
    // script-made and built-in ones to remove.
    Real("effect_create_above", {PR(0), PR(0), PR(0), PR(0), PR(0)});
    // The restart is asked for as game code does it, by a special room target that
    // Run_HandleRoomChange then acts on.
    RoomTarget = ROOM_TARGET_RESTART;
    EXPECT_FALSE(Run_HandleRoomChange());
    EXPECT_EQ(Real("part_system_exists", {PR(s)}), 0);
    // The totals are checked as well as the one handle, because the effects' systems and types
    // must be gone too.
    EXPECT_EQ(Particle_Counts().types, 0);
    EXPECT_EQ(Particle_Counts().systems, 0);
    // The effects make their systems and types again.
    Real("effect_create_above", {PR(0), PR(0), PR(0), PR(0), PR(0)});
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_AboveSystem()), 21);
    // These 35 are the effects' types alone. The type made by the script before the restart would
    // have made it 36.
    EXPECT_EQ(Particle_Counts().types, 35);
}

// One frame is drawn with the system's automatic drawing on and one with it off. Whatever else the
// room draws is in both and cancels out in the difference.
TEST_F(ParticleBuiltinsTest, TheRoomDrawsASystemThroughItsLayerElementWhileDrawnAutomatically) {
    ASSERT_TRUE(graphics_test::StartRecordingDisplay(64, 64));
    // The shape textures are created once a display exists to hold them, and before the first
    // frame is drawn.
    ParticleShapes_CreateTextures();
    const double s = Real("part_system_create_layer", {PS("Sparks"), PR(1)});
    const double t = Real("part_type_create", {});
    Real("part_particles_create", {PR(s), PR(10), PR(10), PR(t), PR(3)});
    auto verticesOfAFrame = [] {
        Display_BeginFrame();
        // The counter runs on from frame to frame, so a frame's share is the difference from its
        // value before the drawing.
        const uint64_t before = g_vertexBatch.verticesDrawn;
        DrawRoom();
        // Vertices still waiting in the batch are sent out here. Without the flush they would be
        // missing from this frame's count.
        VertexBuilder_Flush();
        return g_vertexBatch.verticesDrawn - before;
    };
    const uint64_t drawn = verticesOfAFrame();
    Real("part_system_automatic_draw", {PR(s), PR(0)});
    const uint64_t without = verticesOfAFrame();
    const uint64_t particles = drawn - without;
    // Three particles give 12 vertices as four-cornered quads or 18 as pairs of triangles. Both
    // are accepted, so the test does not depend on how a quad is submitted.
    EXPECT_TRUE(particles == 3 * 4 || particles == 3 * 6) << particles;
    // Everything that was made with the recording display is released before the display itself is
    // shut down. TearDown's second Particles_Shutdown then finds nothing left.
    Particles_Shutdown();
    DrawRoom_ResetState();
    Surface_FreeAll();
    Display_Shutdown();
}

TEST_F(ParticleBuiltinsTest, GamesWithoutRoomLayersHaveNoLayerBuiltIns) {
    // The table is emptied and filled again after the flag changes, because registration is where
    // the layer built-ins are left out. The rows of an earlier registration would still be found
    // otherwise.
    Function_FreeTable();
    Game_Header().version2 = false;
    Particle_RegisterBuiltins();
    int32_t row = -1;
    for (const char* name : {"part_system_create_layer", "part_system_get_layer", "part_system_layer"})
        EXPECT_FALSE(Function_FindId(name, &row)) << name;
    for (const char* name : {"part_system_drawit", "part_particles_create", "effect_clear"})
        EXPECT_TRUE(Function_FindId(name, &row)) << name;
    // The header is shared state, so the flag goes back for TearDown and later tests. The checks
    // above are EXPECTs, which let the test run on to this line when they fail.
    Game_Header().version2 = true;
}

// ---- simple effects ----

TEST_F(ParticleBuiltinsTest, ASmallExplosionAddsTwentyInItsColourAndOneBlack) {
    Real("effect_create_above", {PR(0), PR(50), PR(60), PR(0), PR(0x00FF00)});
    const ParticleSystem* above = ParticleSystem_Get(Effect_AboveSystem());
    ASSERT_NE(above, nullptr);
    // The exact count is asserted fatally because the lines below index up to 20.
    ASSERT_EQ(above->particles.size(), 21u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(above->particles[i].colour, 0x00FF00u);
    EXPECT_EQ(above->particles[20].colour, 0u);
    // An effect above leaves the system below empty, yet that system exists too, as its depth of
    // 50 shows.
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 0);
    EXPECT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 50);
    EXPECT_EQ(above->depth, -15000);
}

TEST_F(ParticleBuiltinsTest, SizesOtherThanSmallAndLargeAreMedium) {
    for (double size : {1.0, -1.0, 7.0}) {
        // The systems are emptied between sizes, so that the loop below sees particles of the
        // current size alone.
        Real("effect_clear", {});
        // White is chosen so that the one black particle, which follows other limits, can be told
        // from the rest by its colour.
        Real("effect_create_below", {PR(0), PR(0), PR(0), PR(size), PR(0xFFFFFF)});
        for (const Particle& p : ParticleSystem_Get(Effect_BelowSystem())->particles) {
            if (p.colour == 0) continue;  // the dark one
            EXPECT_GE(p.life, 12) << size;
            EXPECT_LE(p.life, 17) << size;
            EXPECT_FLOAT_EQ(p.speed, 4) << size;
        }
    }
}

TEST_F(ParticleBuiltinsTest, UnknownKindsMakeNothingButTheSystemsAndTypes) {
    // The kinds used elsewhere in these tests lie between 0 and 11, and these two are just outside
    // on either side.
    for (double kind : {12.0, -1.0}) Real("effect_create_above", {PR(kind), PR(0), PR(0), PR(0), PR(0)});
    EXPECT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_AboveSystem()), 0);
    // Two calls still leave 35 types, so the second call finds the first one's types and does not
    // add its own.
    EXPECT_EQ(Particle_Counts().types, 35);
}

struct SpeedCase {
    double gameSpeed;
    // The rate that the hook reports, as opposed to the speed the game asks for.
    int32_t measured;
    float factor;
};

TEST_F(ParticleBuiltinsTest, TheSpeedFactorFollowsTheGameAndMeasuredRates) {
    // The factor is 30 divided by the rate. A measured 45 against 60 counts, giving 30 / 45, while
    // 55 is close enough to 60 that the game's speed is used, giving 0.5. A measured 20 would give
    // 1.5, but the factor stops at 1.
    const SpeedCase cases[] = {{30, 30, 1}, {60, 60, 0.5f}, {60, 45, 30.0f / 45}, {60, 55, 0.5f}, {60, 20, 1}};
    for (const SpeedCase& c : cases) {
        GameTimer_SetFPS(c.gameSpeed);
        g_measuredRate = c.measured;
        EXPECT_FLOAT_EQ(Effect_SpeedFactor(), c.factor) << c.gameSpeed << " " << c.measured;
    }
    // At f = 0.5 a small explosion's main particles live R(20)..R(30) steps and move at speed 1.
    GameTimer_SetFPS(60);
    g_measuredRate = 60;
    Real("effect_create_above", {PR(0), PR(0), PR(0), PR(0), PR(0xFF)});
    const ParticleSystem& above = *ParticleSystem_Get(Effect_AboveSystem());
    // The loop stops before the particle at index 20, the black one, whose life and speed follow
    // other rules.
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_GE(above.particles[i].life, 20);
        EXPECT_LE(above.particles[i].life, 30);
        EXPECT_FLOAT_EQ(above.particles[i].speed, 1);
    }
}

TEST_F(ParticleBuiltinsTest, EffectSystemsComeBackAndClearEmptiesBoth) {
    Real("effect_create_above", {PR(6), PR(10), PR(10), PR(0), PR(0xFF)});
    // This reference belongs to the first system and is not read again once that system is
    // destroyed below.
    const ParticleSystem& stars = *ParticleSystem_Get(Effect_AboveSystem());
    ASSERT_EQ(stars.particles.size(), 1u);
    EXPECT_GE(stars.particles[0].size, 0.3f);
    EXPECT_LE(stars.particles[0].size, 0.4f);
    const int32_t first = Effect_AboveSystem();
    // Game code can destroy an effect system through its handle. The next effect must notice that
    // and make a new one.
    Real("part_system_destroy", {PR(first)});
    Real("effect_create_above", {PR(1), PR(0), PR(0), PR(2), PR(0)});
    EXPECT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_AboveSystem()), 1);
    // A large effect of this kind scatters its 16 particles up to 30 pixels either side of x =
    // 100, hence the limits of 70 and 130.
    Real("effect_create_below", {PR(4), PR(100), PR(100), PR(2), PR(0)});
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 16);
    for (const Particle& p : ParticleSystem_Get(Effect_BelowSystem())->particles) {
        EXPECT_GE(p.x, 70);
        EXPECT_LT(p.x, 130);
    }
    Real("effect_clear", {});
    EXPECT_EQ(Real("part_particles_count", {PR(Effect_AboveSystem())}), 0);
    EXPECT_EQ(Real("part_particles_count", {PR(Effect_BelowSystem())}), 0);
    // Making an effect after the clear shows that the systems were emptied and remain usable.
    Real("effect_create_below", {PR(0), PR(0), PR(0), PR(0), PR(0)});
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_BelowSystem()), 21);
}

TEST_F(ParticleBuiltinsTest, RainCoversTheRoomWhateverItsPosition) {
    Room_Switch(1);
    ASSERT_EQ(Room_Current()->width, 300);
    // The position is far outside the room. If it were used, none of the limits below could hold.
    Real("effect_create_above", {PR(10), PR(-5000), PR(-5000), PR(2), PR(0xFF)});
    const ParticleSystem& above = *ParticleSystem_Get(Effect_AboveSystem());
    ASSERT_EQ(above.particles.size(), 9u);
    for (const Particle& p : above.particles) {
        EXPECT_GE(p.x, 0);
        EXPECT_LT(p.x, 360);
        EXPECT_GE(p.y, -30);
        EXPECT_LT(p.y, -10);
        EXPECT_EQ(p.life, 40);  // R(200 x 0.2)
    }
}

// ---- hostile arguments: no crash, memory bounded, state unharmed ----

TEST_F(ParticleBuiltinsTest, EveryBuiltInSurvivesHostileArguments) {
    // The table is kept by hand. A name that is no longer registered fails the lookup below, but a
    // new built-in has to be added here to be covered.
    const char* const names[] = {
        "part_type_create", "part_type_destroy", "part_type_exists", "part_type_clear", "part_type_shape",
        "part_type_sprite", "part_type_size", "part_type_scale", "part_type_life", "part_type_step",
        "part_type_death", "part_type_speed", "part_type_direction", "part_type_orientation", "part_type_gravity",
        "part_type_colour_mix", "part_type_colour_rgb", "part_type_colour_hsv", "part_type_colour1",
        "part_type_colour2", "part_type_colour3", "part_type_alpha1", "part_type_alpha2", "part_type_alpha3",
        "part_type_blend", "part_system_create", "part_system_destroy", "part_system_exists", "part_system_clear",
        "part_system_draw_order", "part_system_depth", "part_system_position", "part_system_automatic_update",
        "part_system_automatic_draw", "part_system_update", "part_system_drawit", "part_system_create_layer",
        "part_system_get_layer", "part_system_layer", "part_particles_create", "part_particles_create_colour",
        "part_particles_clear", "part_particles_count", "part_emitter_create", "part_emitter_destroy",
        "part_emitter_destroy_all", "part_emitter_exists", "part_emitter_clear", "part_emitter_region",
        "part_emitter_burst", "part_emitter_stream", "effect_create_below", "effect_create_above", "effect_clear",
    };
    struct Hostile {
        const char* what;
        // The argument's index is passed in so that a row can give a valid handle first and
        // extreme numbers after it.
        RValue (*value)(int index);
        int count;  // arguments given; -1: as many as registered
    };
    const Hostile kinds[] = {
        {"negative handles", [](int) { return PR(-1); }, -1},
        {"huge numbers", [](int) { return PR(2147483647.0); }, -1},
        {"beyond int32", [](int) { return PR(1e300); }, -1},
        {"not a number", [](int) { return PR(std::nan("")); }, -1},
        {"strings", [](int) { return PS("x"); }, -1},
        {"too few", [](int) { return PR(0); }, 0},
        {"valid handles, huge counts", [](int i) { return PR(i == 0 ? 0 : 2147483647.0); }, -1},
        {"zeros", [](int) { return PR(0); }, -1},
    };
    for (const Hostile& h : kinds) {
        // A live system, type and emitter at index 0 so that valid-looking calls go deep.
        Particles_Shutdown();
        // The rows that pass 0 as a handle rely on these three being at index 0, so the indexes
        // are asserted.
        ASSERT_EQ(ParticleSystem_Create(-1, true), 0);
        ASSERT_EQ(ParticleType_Create(), 0);
        ASSERT_EQ(ParticleEmitter_Create(0), 0);
        // The state is not rebuilt between names. A call that destroys something leaves the later
        // calls of the round to meet a dead handle, which is wanted here too.
        for (const char* name : names) {
            SCOPED_TRACE(std::string(h.what) + ": " + name);
            int32_t row = -1;
            ASSERT_TRUE(Function_FindId(name, &row));
            const int32_t count = DeclaredArgumentCount(row);
            // Many of these calls end in a reported error. It is taken here so that the loop goes
            // on, and its text is not checked.
            ReportedBy([&] {
                std::vector<RValue> args;
                for (int i = 0; i < (h.count < 0 ? count : h.count); ++i) args.push_back(h.value(i));
                RValue result = Call(name, std::move(args));
                RValue_Free(&result);
            });
            ASSERT_LE(Particle_LiveTotal(), PARTICLE_LIVE_LIMIT);
            // A huge count may have filled the systems up to the limit. Emptying them gives the
            // next call room to make particles and keeps the update and drawing short.
            ParticleSystem_ClearParticles(0);
            for (int32_t s = 0; s < ParticleSystem_TableLength(); ++s) ParticleSystem_ClearParticles(s);
            // A step of every system after each call: nothing left half-made.
            ParticleSystem_UpdateAll();
            ParticleSystem_DrawAtDepth(0);
        }
        // Depth changes wait for the pending-changes pass, so the hostile depths of this round
        // reach the layers here.
        UpdateActiveLists();
    }

    // Calls that reach the particle code with its extreme counts and numbers.
    Particles_Shutdown();
    ASSERT_EQ(ParticleSystem_Create(-1, true), 0);
    ASSERT_EQ(ParticleType_Create(), 0);
    ASSERT_EQ(ParticleType_Create(), 1);
    ASSERT_EQ(ParticleEmitter_Create(0), 0);
    // Both ends of the int32 range are exact as doubles, so they arrive unrounded.
    const double most = 2147483647.0, least = -2147483648.0;
    struct Deep {
        const char* name;
        std::vector<double> args;
    };
    // The rows run in order on one state: types get extreme settings, particles are made from
    // them, then updates and drawing work on the result. A life from least to most spans
    // 4294967295, which no int32 holds, and the burst of least has a size of 2147483648, one more
    // than int32 can hold.
    const Deep deep[] = {
        {"part_type_life", {0, least, most}},
        {"part_type_death", {0, least, 1}},
        {"part_type_step", {0, least, 1}},
        {"part_type_life", {1, least, least}},
        {"part_type_colour_rgb", {0, least, most, least, most, least, most}},
        {"part_type_colour_hsv", {1, least, most, least, most, least, most}},
        {"part_type_size", {0, -1e38, 1e38, 1e38, 1e38}},
        {"part_type_speed", {0, 1e38, 1e38, 1e38, 1e38}},
        {"part_type_gravity", {0, 1e38, 1e38}},
        {"part_particles_create", {0, 1e38, -1e38, 0, most}},
        {"part_system_update", {0}},
        {"part_particles_clear", {0}},
        {"part_emitter_region", {0, 0, -1e38, 1e38, std::nan(""), 0, most, least}},
        {"part_emitter_burst", {0, 0, 0, least}},
        {"part_emitter_burst", {0, 0, 1, most}},
        {"part_emitter_stream", {0, 0, 0, most}},
        {"part_system_update", {0}},
        {"part_system_update", {0}},
        {"part_system_drawit", {0}},
        {"part_emitter_region", {0, 0, 0, 1, 0, 1, 1, 2}},
        {"part_emitter_burst", {0, 0, 1, 1000}},
        {"part_system_depth", {0, 1e38}},
        {"part_system_depth", {0, std::nan("")}},
        {"effect_create_above", {5, 1e38, 1e38, most, least}},
        {"effect_create_below", {11, 0, 0, least, 0}},
    };
    for (const Deep& d : deep) {
        SCOPED_TRACE(d.name);
        ReportedBy([&] {
            std::vector<RValue> args;
            for (double a : d.args) args.push_back(PR(a));
            RValue result = Call(d.name, std::move(args));
            RValue_Free(&result);
        });
        // The pass runs after each row, so the depths of 1e38 and NaN are applied to the layers
        // and not just stored.
        UpdateActiveLists();
        ASSERT_LE(Particle_LiveTotal(), PARTICLE_LIVE_LIMIT);
    }
    // No row destroys system 0, so it must still be there at the end.
    EXPECT_TRUE(ParticleSystem_Exists(0));
}

}  // namespace
