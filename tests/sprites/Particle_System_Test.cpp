// Particle systems on their own: a seeded run of 120 updates against a model of the rules written
// out here (positions, colours, alphas, lives and the spawned particles of deaths, steps and
// streams), the rules' corner cases, the live-particle bound, and what drawing sends to the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "runner/graphics/Colour.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/Particle_System.h"
#include "tests/graphics/Graphics_TestSupport.h"
#include "tests/runtime/ErrorCapture.h"

namespace {

// ---- the model: the rules of creation and update, written out independently ----

struct ModelType {
    float speed[4], direction[4], orientation[4], size[4];  // min, max, increment, wiggle
    // Directions count anticlockwise with y pointing down the screen, so 270 pulls downward.
    float gravity = 0, gravityDirection = 270;
    int32_t life[2];
    // Mode 2 blends the first three colours over life and mode 3 picks each channel from a range;
    // the other modes keep colours[0].
    int32_t colourMode;
    // In mode 3 these are three pairs, the lowest and highest red, green and blue; otherwise each
    // is a whole colour.
    int32_t colours[6];
    // Alpha at birth, at half life and at the end, with straight lines between them.
    float alphas[3];
    // A negative number is a chance: -4 spawns one particle in about a quarter of the cases. Type
    // -1 goes with number 0, so it is not used as an index.
    int32_t deathType = -1, deathNumber = 0, stepType = -1, stepNumber = 0;
};

struct ModelParticle {
    int32_t type, age = 0, life;
    float x, y, speed, direction, orientation, size, alpha;
    uint32_t colour;
    // Random offset into the wiggle waves, so particles born together don't swing in step.
    int32_t phase;
    // The dead stay in the list until the ageing pass is over, since removing one during the pass
    // would shift the others under the loop.
    bool alive = true;
};

// Picks evenly between lo and hi: for 1 to 3, a random word of 2147483648 is half the range and
// gives 2. An empty or reversed range returns lo without drawing a random number, and the library
// has to do the same or the two sequences part.
float ModelPick(float lo, float hi) {
    if (double(hi) - double(lo) <= 0) return lo;
    return float(double(lo) + double(Random_Next()) * (1.0 / 4294967296.0) * (double(hi) - double(lo)));
}
double ModelReal() { return double(Random_Next()) * (1.0 / 4294967296.0); }

// Gives the colour at birth, with red in the lowest byte. The channels are picked in separate
// statements to fix the order of the random draws as red, green, blue; a range such as 255 to 255
// uses none.
uint32_t ModelColour(const ModelType& t) {
    if (t.colourMode == 3) {
        const int r = int(ModelPick(float(t.colours[0]), float(t.colours[1]))) & 255;
        const int g = int(ModelPick(float(t.colours[2]), float(t.colours[3]))) & 255;
        const int b = int(ModelPick(float(t.colours[4]), float(t.colours[5]))) & 255;
        return uint32_t(r | g << 8 | b << 16);
    }
    return uint32_t(t.colours[0]);
}

// The order of the picks is part of the rule being checked. Swapping two of them would hand each
// the other's random number, and the comparison with the library would fail from the first
// particle on.
ModelParticle ModelCreate(const std::vector<ModelType>& types, int32_t type, float x, float y) {
    const ModelType& t = types[size_t(type)];
    ModelParticle p{};
    p.type = type, p.x = x, p.y = y;
    p.speed = ModelPick(t.speed[0], t.speed[1]);
    p.direction = ModelPick(t.direction[0], t.direction[1]);
    p.orientation = ModelPick(t.orientation[0], t.orientation[1]);
    // The fraction is cut off, not rounded: a pick of 35.8 gives a life of 35 updates.
    p.life = int32_t(ModelPick(float(t.life[0]), float(t.life[1])));
    p.colour = ModelColour(t);
    p.alpha = t.alphas[0];
    p.size = ModelPick(t.size[0], t.size[1]);
    // This draw takes place for each particle, even where the type has no wiggle, so it can't be
    // left out without shifting the numbers that follow.
    p.phase = int32_t(Random_Next() % 100000u);
    return p;
}

// A triangle wave for t from 0 to 4: it gives -1 at 0, 0 at 1, 1 at 2, 0 at 3 and falls back
// towards -1 at 4.
float ModelTri(float t) { return (t > 2 ? 4 - t : t) - 1; }

// A count of zero or more is taken as it is, without a random draw. For -4, the random value times
// 4 truncates to 0 only below 0.25, so one particle is spawned one time in four.
int32_t ModelSpawns(int32_t n) {
    if (n >= 0) return n;
    return int64_t(ModelReal() * double(-n)) == 0 ? 1 : 0;
}

// A rectangle emitter with linear distribution streaming `stream` particles of `streamType`.
struct ModelEmitter {
    float x0, x1, y0, y1;
    int32_t streamType, stream;
};

// One update in fixed order: age with deaths and spawns, removal of the dead, motion, then size,
// colour and alpha, and the emitter's stream last. Random numbers are drawn only in the first and
// last of these, in list order.
void ModelUpdate(const std::vector<ModelType>& types, std::vector<ModelParticle>& ps, const ModelEmitter& e) {
    const float rad = 3.14159265358979f / 180.0f;
    // The size is read again on each turn, so particles appended by a spawn are reached, aged and
    // may even die in this same pass.
    for (size_t i = 0; i < ps.size(); ++i) {
        ps[i].age += 1;
        // A copy, because push_back below may move the vector's storage and leave a reference
        // dangling.
        const ModelParticle p = ps[i];
        const ModelType& t = types[size_t(p.type)];
        if (p.age >= p.life) {
            ps[i].alive = false;
            // The count is worked out once, in the loop's opening, since a negative number costs a
            // random draw.
            for (int32_t k = 0, n = ModelSpawns(t.deathNumber); k < n; ++k) ps.push_back(ModelCreate(types, t.deathType, p.x, p.y));
            // A dying particle leaves its death spawn only; its step spawn is skipped.
            continue;
        }
        for (int32_t k = 0, n = ModelSpawns(t.stepNumber); k < n; ++k) ps.push_back(ModelCreate(types, t.stepType, p.x, p.y));
    }
    // The survivors keep their order, which the test needs because it compares the two lists index
    // by index.
    std::vector<ModelParticle> living;
    for (const ModelParticle& p : ps)
        if (p.alive) living.push_back(p);
    ps = living;
    for (ModelParticle& p : ps) {
        const ModelType& t = types[size_t(p.type)];
        p.speed = std::max(0.0f, p.speed + t.speed[2]);
        p.direction += t.direction[2];
        p.orientation += t.orientation[2];
        // Gravity is added to the velocity as a vector, and speed and direction are then taken
        // back from the sum. With gravity 0 the direction is left as it is and may run past 360.
        if (t.gravity != 0) {
            const float vx = std::cos(p.direction * rad) * p.speed + std::cos(t.gravityDirection * rad) * t.gravity;
            const float vy = -std::sin(p.direction * rad) * p.speed - std::sin(t.gravityDirection * rad) * t.gravity;
            const float a = std::atan2(vy, vx) * (180.0f / 3.14159265358979f);
            // Turns atan2's angle, measured with y down, into an anticlockwise one. Speed 1 at
            // direction 0 with gravity 1 at 270 gives vx = 1, vy = 1 and a = 45, hence 315.
            p.direction = a <= 0 ? -a : 360 - a;
            // A tiny positive a makes 360 - a round up to exactly 360; this brings it back to 0.
            p.direction -= 360.0f * float(int32_t(std::floor(p.direction / 360.0f)));
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        // The wiggle bends only this step's movement and isn't stored in direction. The wave
        // repeats every 24 updates; dividing by 6 maps 0 to 23 onto the triangle's 0 to 4.
        const float d = (p.direction + ModelTri(float((p.age + 3 * p.phase) % 24) / 6) * t.direction[3]) * rad;
        // The same for speed, with a period of 20 updates, so the two waves don't run together.
        const float s = p.speed + ModelTri(float((p.age + 4 * p.phase) % 20) / 5) * t.speed[3];
        p.x += std::cos(d) * s;
        p.y -= std::sin(d) * s;
    }
    for (ModelParticle& p : ps) {
        const ModelType& t = types[size_t(p.type)];
        p.size = std::max(0.0f, p.size + t.size[2]);
        // Runs from 0 at birth through 1 at half life towards 2. Particles with age >= life are
        // already gone, so life is at least 2 here and the division can't be by zero.
        const float u = 2.0f * float(p.age) / float(p.life);
        if (t.colourMode == 2)
            p.colour = u < 1 ? Colour_Merge(uint32_t(t.colours[0]), uint32_t(t.colours[1]), u)
                             : Colour_Merge(uint32_t(t.colours[1]), uint32_t(t.colours[2]), std::min(2.0f, u) - 1);
        // For alphas 1, 0.5 and 0, a particle aged 30 of 40 has u = 1.5 and gets 0.5 * 0 + 0.5 *
        // 0.5 = 0.25.
        p.alpha = u < 1 ? (1 - u) * t.alphas[0] + u * t.alphas[1] : (u - 1) * t.alphas[2] + (2 - u) * t.alphas[1];
    }
    // Streamed particles come last, so they end the update with age 0, unmoved, and are first aged
    // in the next one.
    for (int32_t k = 0; k < e.stream; ++k) {
        // The horizontal position takes the first random number and the vertical one the second.
        const float a = float(ModelReal()), b = float(ModelReal());
        ps.push_back(ModelCreate(types, e.streamType, e.x0 + (e.x1 - e.x0) * a, e.y0 + (e.y1 - e.y0) * b));
    }
}

// Each test starts and ends with an empty particle system, and console output is collected in
// m_console so that tests can check the exact messages, or that there were none.
class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override {
        Particles_Shutdown();
        m_savedDebug = DebugConsole;
        DebugConsole = &m_console;
    }
    void TearDown() override {
        // The old console goes back before the fixture, and m_console with it, is destroyed;
        // otherwise DebugConsole would point at a dead object.
        DebugConsole = m_savedDebug;
        Particles_Shutdown();
    }

    struct Lines : tagIConsole {
        std::string text;
        bool Output(const char* t) override {
            text += t;
            return true;
        }
        // Text longer than the buffer is cut at 511 characters, so expected messages must stay
        // shorter than that.
        void Printf(const char* format, ...) override {
            char buffer[512];
            va_list list;
            va_start(list, format);
            std::vsnprintf(buffer, sizeof buffer, format, list);
            va_end(list);
            text += buffer;
        }
    };
    Lines m_console;
    tagIConsole* m_savedDebug = nullptr;
};

TEST_F(ParticleTest, A120StepRunFollowsTheRulesDrawForDraw) {
    // Type 0 flies under gravity with wiggles and three colours, and dies into two of type 1;
    // type 1 takes RGB ranges and now and then leaves one of type 2; type 2 just lives and dies.
    std::vector<ModelType> model(3);
    // These rows repeat the setter calls further down in the order of ModelType's fields. A change
    // to one side needs the same change on the other.
    model[0] = {{1, 3, -0.01f, 0.5f}, {0, 360, 0.5f, 10}, {0, 90, 1, 0}, {0.5f, 1, -0.001f, 0}, 0.1f, 270,
                {20, 60}, 2, {0x0000FF, 0x00FF00, 0xFF0000, 0, 0, 0}, {1, 0.5f, 0}, 1, 2, -1, 0};
    model[1] = {{0.5f, 1, 0, 0}, {90, 180, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, 0, 270,
                {10, 30}, 3, {10, 200, 20, 40, 255, 255}, {1, 1, 1}, -1, 0, 2, -4};
    model[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, 0, 270,
                {5, 5}, 0, {0x123456, 0, 0, 0, 0, 0}, {0.5f, 0.5f, 0.5f}, -1, 0, -1, 0};

    const int32_t a = ParticleType_Create(), b = ParticleType_Create(), c = ParticleType_Create();
    // The model uses a type's number as its index in the vector, so the library's ids must come
    // out as 0, 1 and 2.
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    ASSERT_EQ(c, 2);
    ParticleType_SetSpeed(a, 1, 3, -0.01f, 0.5f);
    ParticleType_SetDirection(a, 0, 360, 0.5f, 10);
    ParticleType_SetOrientation(a, 0, 90, 1, 0, false);
    ParticleType_SetSize(a, 0.5f, 1, -0.001f, 0);
    ParticleType_SetGravity(a, 0.1f, 270);
    ParticleType_SetLife(a, 20, 60);
    ParticleType_SetColour3(a, 0x0000FF, 0x00FF00, 0xFF0000);
    ParticleType_SetAlpha3(a, 1, 0.5f, 0);
    ParticleType_SetDeath(a, 2, b);
    // Types b and c leave some settings alone, size among them. The model states those values
    // outright, here a size of exactly 1, so the run checks the library's defaults as well.
    ParticleType_SetSpeed(b, 0.5f, 1, 0, 0);
    ParticleType_SetDirection(b, 90, 180, 0, 0);
    ParticleType_SetLife(b, 10, 30);
    ParticleType_SetColourRGB(b, 10, 200, 20, 40, 255, 255);
    ParticleType_SetStep(b, -4, c);
    ParticleType_SetLife(c, 5, 5);
    ParticleType_SetColour1(c, 0x123456);
    ParticleType_SetAlpha1(c, 0.5f);

    const int32_t system = ParticleSystem_New();
    const int32_t emitter = ParticleEmitter_Create(system);
    ParticleEmitter_SetRegion(system, emitter, 100, 200, 50, 80, PS_SHAPE_RECTANGLE, PS_DISTR_LINEAR);
    ParticleEmitter_SetStream(system, emitter, a, 2);
    const ModelEmitter e{100, 200, 50, 80, a, 2};

    // The same seed is set before the library's creation and again before the model's, so both
    // pick from the same numbers.
    Random_SetSeed(1234);
    ParticleSystem_CreateParticles(system, 320, 240, a, 10);
    Random_SetSeed(1234);
    std::vector<ModelParticle> expected;
    for (int k = 0; k < 10; ++k) expected.push_back(ModelCreate(model, 0, 320, 240));
    // From here on this holds the model's own place in the random sequence, carried from one frame
    // to the next.
    RandomSavedState afterCreation;
    Random_SaveState(&afterCreation);

    // Guards against an empty success: types 1 and 2 appear only through the death and step
    // spawns, so seeing them proves that those rules ran.
    bool sawEveryType[3] = {};
    for (int frame = 1; frame <= 120; ++frame) {
        // The model draws from its own copy of the generator's state.
        RandomSavedState state;
        // Park the library's generator state, run the model on its own, then put the library's
        // back. If one side draws more numbers than the other, the two sequences part and a later
        // comparison fails.
        Random_SaveState(&state);
        Random_RestoreState(&afterCreation);
        ModelUpdate(model, expected, e);
        Random_SaveState(&afterCreation);
        Random_RestoreState(&state);
        ParticleSystem_Update(system);
        const ParticleSystem& s = *ParticleSystem_Get(system);
        // An ASSERT, because the loop below indexes the library's list by the model's length.
        ASSERT_EQ(s.particles.size(), expected.size()) << "frame " << frame;
        for (size_t i = 0; i < expected.size(); ++i) {
            const Particle& got = s.particles[i];
            const ModelParticle& want = expected[i];
            SCOPED_TRACE("frame " + std::to_string(frame) + " particle " + std::to_string(i));
            ASSERT_EQ(got.type, want.type);
            ASSERT_EQ(got.age, want.age);
            ASSERT_EQ(got.life, want.life);
            // Colours must match exactly. Positions get a wider tolerance than alpha and size
            // because their rounding errors add up over a particle's life.
            ASSERT_EQ(got.colour, want.colour);
            ASSERT_NEAR(got.x, want.x, 1e-3);
            ASSERT_NEAR(got.y, want.y, 1e-3);
            ASSERT_NEAR(got.alpha, want.alpha, 1e-5);
            ASSERT_NEAR(got.size, want.size, 1e-5);
            sawEveryType[got.type] = true;
        }
    }
    EXPECT_TRUE(sawEveryType[0] && sawEveryType[1] && sawEveryType[2]);
    EXPECT_EQ(m_console.text, "");
}

// ---- single rules, each over a few updates ----

struct UpdateCase {
    const char* name;
    void (*setUp)(int32_t type);
    // Per update: speed and direction of particle 0.
    std::vector<std::pair<float, float>> speedAndDirection;
    // Changes the type after the first update, when given.
    void (*afterFirst)(int32_t type) = nullptr;
};

// Each row gives a type's settings and the speed and direction expected after successive updates.
// The numbers can be followed by hand: speed 2 with increment -1 goes 1, 0 and then stays at 0.
const UpdateCase kUpdateCases[] = {
    {"gravity turns a resting particle downward and speeds it by the amount",
     [](int32_t t) { ParticleType_SetGravity(t, 0.5f, 270); },
     {{0.5f, 270}, {1.0f, 270}, {1.5f, 270}}},
    {"speed never falls below zero", [](int32_t t) { ParticleType_SetSpeed(t, 2, 2, -1, 0); },
     {{1, 0}, {0, 0}, {0, 0}}},
    {"direction and its increment", [](int32_t t) { ParticleType_SetDirection(t, 10, 10, 5, 0); },
     {{0, 15}, {0, 20}, {0, 25}}},
    {"gravity across the motion turns it a little less each step",
     [](int32_t t) {
         // The sideways part stays 1 while the downward part grows by 1 per update: (1, 1) has
         // length 1.41421, (1, 2) has 2.23607 and (1, 3) has 3.16228.
         ParticleType_SetSpeed(t, 1, 1, 0, 0);
         ParticleType_SetGravity(t, 1, 270);
     },
     {{1.41421f, 315}, {2.23607f, 296.565f}, {3.16228f, 288.435f}}},
    {"a turn given after gravity has moved the particle starts from the direction gravity gave",
     [](int32_t t) {
         // After the first update the particle moves at 1.41421 towards 315. The turn of 10 then
         // makes it 325, and adding gravity gives about (1.158, 1.811), which is length 2.14996 at
         // 302.604.
         ParticleType_SetSpeed(t, 1, 1, 0, 0);
         ParticleType_SetGravity(t, 1, 270);
     },
     {{1.41421f, 315}, {2.149958f, 302.60385f}, {2.964335f, 299.40350f}},
     [](int32_t t) { ParticleType_SetDirection(t, 0, 0, 10, 0); }},
};

TEST_F(ParticleTest, SpeedDirectionAndGravityRules) {
    for (const UpdateCase& c : kUpdateCases) {
        SCOPED_TRACE(c.name);
        // Starts each case from nothing, so no type or system of the previous row is left over.
        Particles_Shutdown();
        const int32_t t = ParticleType_Create();
        c.setUp(t);
        const int32_t s = ParticleSystem_New();
        ParticleSystem_CreateParticles(s, 0, 0, t, 1);
        for (const auto& [speed, direction] : c.speedAndDirection) {
            ParticleSystem_Update(s);
            // The bindings refer to the vector's own elements, so comparing addresses picks out
            // the first row. The change is made after the first update and before its values are
            // checked, and takes effect from the second update.
            if (c.afterFirst != nullptr && &speed == &c.speedAndDirection.front().first) c.afterFirst(t);
            // Fetched anew each time, since an update may rebuild the particle list.
            const Particle& p = ParticleSystem_Get(s)->particles[0];
            EXPECT_NEAR(p.speed, speed, 1e-5);
            EXPECT_NEAR(Particle_Direction(p), direction, 1e-4);
        }
    }
}

TEST_F(ParticleTest, AParticleOfLifeOneDiesInItsFirstUpdateAndItsDeathSpawnIsAgedInTheSamePass) {
    const int32_t dying = ParticleType_Create(), born = ParticleType_Create();
    ParticleType_SetLife(dying, 1, 1);
    ParticleType_SetDeath(dying, 3, born);
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s, 5, 6, dying, 2);
    ParticleSystem_Update(s);
    const ParticleSystem& system = *ParticleSystem_Get(s);
    // Two particles die and leave three each; the two dead ones are gone by the end of the update.
    ASSERT_EQ(system.particles.size(), 6u);
    for (const Particle& p : system.particles) {
        EXPECT_EQ(p.type, born);
        // The newborn were appended behind the dying ones and reached by the same ageing loop, so
        // they are already one update old.
        EXPECT_EQ(p.age, 1);
        EXPECT_EQ(p.x, 5);
        EXPECT_EQ(p.y, 6);
    }
}

TEST_F(ParticleTest, AStepSpawnOfTheParticlesOwnTypeIsRefusedWithTheError) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetStep(t, 1, t);
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    EXPECT_EQ(ReportedBy([&] { ParticleSystem_Update(s); }), "Error: a particle cannot spawn another of the same type");
    // Neither a spawned particle was added nor the refused one lost, although the error broke off
    // the update.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 1);
    // The refused particle still aged and no dead one was left behind by the thrown report.
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].age, 1);
}

TEST_F(ParticleTest, ColoursAndAlphaOverLife) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetColour2(t, 0x000000, 0x0000C8);
    ParticleType_SetAlpha3(t, 1, 0.5f, 0);
    ParticleType_SetLife(t, 10, 10);
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticlesColour(s, 0, 0, t, 0x00FF00, 1);
    const Particle& p = ParticleSystem_Get(s)->particles[0];
    EXPECT_EQ(p.colour, 0x00FF00u);  // the given colour until the first update
    EXPECT_FLOAT_EQ(p.alpha, 1);
    // Five of ten updates put the particle at half life, where alpha reaches its middle value of
    // 0.5.
    for (int k = 0; k < 5; ++k) ParticleSystem_Update(s);
    const Particle& half = ParticleSystem_Get(s)->particles[0];
    // With two colours the blend runs over the whole life: halfway from 0 to 0xC8, which is 200,
    // lies 100, or 0x64.
    EXPECT_EQ(half.colour, 0x000064u);
    EXPECT_FLOAT_EQ(half.alpha, 0.5f);
    // Only four more updates, because the tenth would end the particle's life of 10. At age 9 the
    // alpha is 0.2 * 0.5 = 0.1.
    for (int k = 0; k < 4; ++k) ParticleSystem_Update(s);
    EXPECT_NEAR(ParticleSystem_Get(s)->particles[0].alpha, 0.1f, 1e-6);
}

TEST_F(ParticleTest, ParticlesOfADestroyedTypeAgeAndDieButNeitherMoveNorSpawn) {
    const int32_t t = ParticleType_Create(), other = ParticleType_Create();
    ParticleType_SetSpeed(t, 3, 3, 0, 0);
    ParticleType_SetLife(t, 3, 3);
    ParticleType_SetDeath(t, 5, other);
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s, 0, 0, t, 4);
    // The particles were created with speed 3 and a life of 3 and outlive their type; only what
    // they carry themselves still counts.
    ParticleType_Destroy(t);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_CountParticles(s), 4);
    // The picked speed of 3 isn't applied, since motion needs the type.
    EXPECT_EQ(ParticleSystem_Get(s)->particles[0].x, 0);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    // The third update reaches the life of 3. No death spawn follows, or 20 particles of the other
    // type would be counted here.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);
    EXPECT_EQ(ParticleType_Create(), t);  // the lowest free slot
}

TEST_F(ParticleTest, ClearKeepsTheAdditiveFlagAndColoursFourToSix) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetBlend(t, true);
    // Fills the six colour slots with 1 to 6, so the values checked below can be told from
    // defaults.
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_SetLife(t, 7, 8);
    ParticleType_Clear(t);
    const ParticleType& type = *ParticleType_Get(t);
    EXPECT_TRUE(type.additive);
    EXPECT_EQ(type.lifeMin, 100);
    EXPECT_EQ(type.colourMode, 0);
    EXPECT_EQ(type.colours[0], 0xFFFFFF);
    EXPECT_EQ(type.colours[3], 4);
    EXPECT_EQ(type.colours[5], 6);
}

TEST_F(ParticleTest, EmitterRegionsKeepTheirShapes) {
    const int32_t t = ParticleType_Create();
    const int32_t s = ParticleSystem_New();
    const int32_t ellipse = ParticleEmitter_Create(s), line = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, ellipse, 0, 100, 0, 100, PS_SHAPE_ELLIPSE, PS_DISTR_LINEAR);
    ParticleEmitter_SetRegion(s, line, 0, 100, 0, 50, PS_SHAPE_LINE, PS_DISTR_INVGAUSSIAN);
    ParticleEmitter_Burst(s, ellipse, t, 500);
    for (const Particle& p : ParticleSystem_Get(s)->particles)
        ASSERT_LE((p.x - 50) * (p.x - 50) + (p.y - 50) * (p.y - 50), 2500 * 1.0001f);
    // Empties the system, so that the line's burst is checked and counted by itself.
    ParticleSystem_ClearParticles(s);
    ParticleEmitter_Burst(s, line, t, 500);
    // The line runs from (0, 0) to (100, 50), so each point on it has y = x / 2, whatever the
    // distribution.
    for (const Particle& p : ParticleSystem_Get(s)->particles) ASSERT_NEAR(p.y, p.x / 2, 1e-3);
    EXPECT_EQ(ParticleSystem_CountParticles(s), 500);
}

TEST_F(ParticleTest, EmittersReuseDestroyedSlotsAndStreamReportsMissingOnes) {
    const int32_t s = ParticleSystem_New();
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), 1);
    ParticleEmitter_Destroy(s, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_EQ(ParticleEmitter_LiveCount(), 1);
    // The freed number 0 is handed out again before a new number 2 would be, so a script that kept
    // the old id now refers to the new emitter.
    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    EXPECT_EQ(ParticleEmitter_LiveCount(), 2);
    ParticleEmitter_SetStream(s, 7, 0, 1);
    // No system with this number exists, which is reported with its own message instead of the
    // missing emitter's.
    ParticleEmitter_SetStream(s + 1, 0, 0, 1);
    EXPECT_EQ(m_console.text, "part_emitter_stream :: specified emitter does not exist"
                              "part_emitter_stream :: particle system does not exist!");
    ParticleSystem_Destroy(s);
    // Destroying a system takes its emitters along, and creating one on the missing system gives
    // -1.
    EXPECT_EQ(ParticleEmitter_LiveCount(), 0);
    EXPECT_EQ(ParticleEmitter_Create(s), -1);
}

TEST_F(ParticleTest, CreationWithAMissingSystemOrTypeSaysSoAndAddsNothing) {
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s + 1, 0, 0, 0, 5);
    // No type has been created at all, so type 3 is missing. The colour variant reports under the
    // same function name as the plain one.
    ParticleSystem_CreateParticlesColour(s, 0, 0, 3, 0, 5);
    EXPECT_EQ(m_console.text, "part_particles_create :: particle system does not exist!"
                              "part_particles_create :: particle type does not exist!");
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);
}

TEST_F(ParticleTest, HugeCountsStopAtTheLiveLimitWithOneLine) {
    const int32_t t = ParticleType_Create();
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s, 0, 0, t, 2147483647);
    // The limit is already reached, so this call and the burst below add nothing. They also print
    // nothing more, as the single line checked further down shows.
    ParticleSystem_CreateParticles(s, 0, 0, t, 5);
    EXPECT_EQ(ParticleSystem_CountParticles(s), PARTICLE_LIVE_LIMIT);
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_Burst(s, e, t, 2147483647);
    EXPECT_EQ(ParticleSystem_CountParticles(s), PARTICLE_LIVE_LIMIT);
    EXPECT_EQ(m_console.text, "part_particles_create :: too many particles, no more than 1000000 live at once\n");
    ParticleSystem_ClearParticles(s);
    // The live total has to come back to 0 here, or the limit would still be used up for the next
    // part of the test.
    EXPECT_EQ(Particle_LiveTotal(), 0);

    // Deaths that spawn two of their own kind each step stop at the limit instead of growing
    // without end, and the pass ends with all of them dead.
    ParticleType_SetLife(t, 1, 1);
    // Unlike a step spawn, a death may spawn its own type. With a life of 1 the newborn die in the
    // same pass, so their number would double again and again without the limit.
    ParticleType_SetDeath(t, 2, t);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);
    EXPECT_EQ(Particle_LiveTotal(), 0);
}

TEST_F(ParticleTest, DepthQueriesAmongAutomaticallyDrawnSystems) {
    const int32_t a = ParticleSystem_New(), b = ParticleSystem_New(), c = ParticleSystem_New();
    // The depths differ by only 0.004, to check that close values aren't treated as equal.
    ParticleSystem_SetDepth(a, 10.004f);
    ParticleSystem_SetDepth(b, 10);
    ParticleSystem_SetDepth(c, 50);
    // Takes the system at depth 50 out of the depth queries, so the greatest depth is 10.004.
    ParticleSystem_SetAutoDraw(c, false);
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), 10.004f);
    EXPECT_FLOAT_EQ(ParticleSystem_GetDepthBelow(10.004f), 10);
    // The query looks for depths strictly below the given one; -1e9 means that there is none.
    EXPECT_FLOAT_EQ(ParticleSystem_GetDepthBelow(10), -1e9f);
    ParticleSystem_DestroyAll();
    EXPECT_FLOAT_EQ(ParticleSystem_GetMaxDepth(), -1e9f);
}

// ---- drawing ----

class ParticleDrawTest : public graphics_test::DisplayFixture {
protected:
    // The shape textures are made on the recording device, so it has to be started first.
    void SetUp() override {
        Particles_Shutdown();
        StartRecording(128, 128);
        ParticleShapes_CreateTextures();
    }
    void TearDown() override {
        Particles_Shutdown();
        DisplayFixture::TearDown();
    }
    // Reads the vertices of a recorded draw back out of the buffer it used, starting at its first
    // byte. Copying the bytes avoids reading Vertex24 through a pointer that may not be aligned
    // for it.
    std::vector<Vertex24> Vertices(const gpu::RecordedDraw& d) {
        const std::vector<uint8_t>& bytes = Recorder()->buffers[d.buffer];
        std::vector<Vertex24> out(d.count);
        std::memcpy(out.data(), bytes.data() + d.firstByte, d.count * sizeof(Vertex24));
        return out;
    }
};

TEST_F(ParticleDrawTest, AdditiveThenNormalSwitchesBlendingTwiceAndEndsNormal) {
    const int32_t glow = ParticleType_Create(), plain = ParticleType_Create();
    ParticleType_SetBlend(glow, true);
    ParticleType_SetShape(glow, 1);
    ParticleType_SetShape(plain, 1);
    ParticleType_SetSize(plain, 0.5f, 0.5f, 0, 0);
    ParticleType_SetAlpha1(plain, 0.5f);
    ParticleType_SetColour1(plain, 0x102030);
    const int32_t s = ParticleSystem_New();
    ParticleSystem_SetPosition(s, 10, 20);
    // With the system's offset of (10, 20), both particles land at (50, 50) once the fractions are
    // dropped.
    ParticleSystem_CreateParticles(s, 40.7f, 30.2f, glow, 1);
    ParticleSystem_CreateParticles(s, 40.7f, 30.2f, plain, 1);
    const size_t before = Recorder()->draws.size();
    ParticleSystem_Draw(s);
    // Sends the last batch to the device; without it the second draw would not be recorded yet.
    VertexBuilder_Flush();
    const auto& draws = Recorder()->draws;
    // The change of blending splits the two particles into separate draws, even though they share
    // a shape.
    ASSERT_EQ(draws.size(), before + 2);
    EXPECT_EQ(draws[before].blend.destColour, gpu::BlendFactor::One);
    EXPECT_NE(draws[before + 1].blend.destColour, gpu::BlendFactor::One);
    // The plain particle: centred on the truncated position, 32 x 0.5 each way, its colour word.
    const std::vector<Vertex24> v = Vertices(draws[before + 1]);
    ASSERT_GE(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[0].x, 50 - 16);
    EXPECT_FLOAT_EQ(v[0].y, 50 - 16);
    EXPECT_FLOAT_EQ(v[2].x, 50 + 16);
    EXPECT_FLOAT_EQ(v[2].y, 50 + 16);
    // Alpha 0.5 becomes 127.5, cut to 0x7F in the top byte; the colour 0x102030 follows below it.
    EXPECT_EQ(v[0].colour, 0x7F102030u);
    // An empty system draws nothing and leaves normal blending.
    const int32_t empty = ParticleSystem_New();
    ParticleSystem_Draw(empty);
    VertexBuilder_Flush();
    EXPECT_EQ(Recorder()->draws.size(), before + 2);
}

TEST_F(ParticleDrawTest, ALifelessParticleOrAShapeOutOfRangeEndsTheSystemsPass) {
    const int32_t good = ParticleType_Create(), bad = ParticleType_Create();
    ParticleType_SetShape(bad, 14);
    const int32_t single = ParticleSystem_New();
    ParticleSystem_CreateParticles(single, 10, 10, good, 1);
    ParticleSystem_Draw(single);
    VertexBuilder_Flush();
    // The vertex count of one good particle drawn alone, kept as the measure for the mixed system
    // below.
    const uint32_t oneParticle = Recorder()->draws.back().count;
    const int32_t s = ParticleSystem_New();
    ParticleSystem_CreateParticles(s, 10, 10, good, 1);
    // The bad particle stands between two good ones, so the count tells apart skipping just the
    // bad one, which would draw two, and ending the pass, which draws one.
    ParticleSystem_CreateParticles(s, 10, 10, bad, 1);
    ParticleSystem_CreateParticles(s, 10, 10, good, 1);
    const size_t before = Recorder()->draws.size();
    ParticleSystem_Draw(s);
    VertexBuilder_Flush();
    ASSERT_EQ(Recorder()->draws.size(), before + 1);
    // The particle after the bad one is not drawn.
    EXPECT_EQ(Recorder()->draws.back().count, oneParticle);
}

}  // namespace
