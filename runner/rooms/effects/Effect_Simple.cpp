/*
 * Turns one call naming an effect kind, position, size and colour into short-lived particles in
 * one of two shared systems, below or above. Effect_Create first runs Effect_Init, which makes
 * whatever systems and particle types are missing, then takes a speed factor and hands over to one
 * helper per family of effects. A helper rewrites the settings of its particle type on each call
 * and then spawns, so the types carry nothing over that the helper sets itself. All handles live
 * in g_effects, which Effect_Reset returns to its starting state except for the rate query.
 */
#include "runner/rooms/effects/Effect_Simple.h"

#include <cmath>

#include "runner/instances/timelines/GameTimer.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/library/math/Random.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/layers/Particle_Layers.h"
#include "runner/rooms/Room_Class.h"
#include "runner/sprites/Particle_System.h"

namespace {

// Must match the slots below: 6 for the explosion, 9 kinds with 3 sizes each, and one each for
// rain and snow, so 6 + 27 + 2 = 35.
constexpr int32_t EFFECT_TYPE_COUNT = 35;
// First type of each kind's group (small, medium, large follow; the explosion has two per size).
enum EffectTypeSlot : int32_t {
    SLOT_EXPLOSION = 0, SLOT_RING = 6, SLOT_ELLIPSE = 9, SLOT_FIREWORK = 12, SLOT_SMOKE = 15, SLOT_SMOKEUP = 18,
    SLOT_STAR = 21, SLOT_SPARK = 24, SLOT_FLARE = 27, SLOT_CLOUD = 30, SLOT_RAIN = 33, SLOT_SNOW = 34,
};
enum ShapeNumber : int32_t { PT_LINE = 3, PT_STAR = 4, PT_RING = 6, PT_FLARE = 8, PT_SPARK = 9, PT_EXPLOSION = 10, PT_SNOW = 13 };

int32_t NoMeasuredRate() { return 0; }

// The handles start at -1 and typesCreated at false, so the first Effect_Init fills everything in.
// measuredRate always points at a function, which lets Effect_SpeedFactor call it without a null
// check.
struct EffectState {
    int32_t below = -1, above = -1;
    bool typesCreated = false;
    uint32_t typeGeneration = 0;
    int32_t types[EFFECT_TYPE_COUNT] = {};
    int32_t (*measuredRate)() = NoMeasuredRate;
};
EffectState g_effects;

// To the nearest integer, ties to even.
int32_t R(float v) { return int32_t(std::nearbyint(v)); }

// The handle is a reference into g_effects, so a system that has vanished is replaced in place.
// Depth is set only on creation; a depth changed later stays as long as the system exists.
void EnsureSystem(int32_t& handle, float layerDepth, float legacyDepth) {
    if (ParticleSystem_Exists(handle)) return;
    handle = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(handle, Rooms_IsVersion2() ? layerDepth : legacyDepth);
}

// A value per size index. Any index other than 0 and 2 reads as medium.
struct Sized {
    float small, medium, large;
    float operator[](int32_t s) const { return s == 0 ? small : s == 2 ? large : medium; }
};

// Each size owns two neighbouring types: large (s = 2) uses slots 4 and 5. Speeds and growth are
// multiplied by f and lifetimes divided by it, so small at f = 0.5 moves at 1 instead of 2 but
// lives 20 to 30 steps instead of 10 to 15, covering a similar distance in more steps.
void Explosion(int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t main = g_effects.types[SLOT_EXPLOSION + 2 * s], dark = g_effects.types[SLOT_EXPLOSION + 2 * s + 1];
    const float size = Sized{0.1f, 0.3f, 0.4f}[s];
    ParticleType_SetShape(main, PT_EXPLOSION);
    ParticleType_SetSize(main, size, size, f * Sized{0.05f, 0.1f, 0.2f}[s], 0);
    ParticleType_SetOrientation(main, 0, 360, 0, 0, false);
    ParticleType_SetDirection(main, 0, 360, 0, 0);
    const float speed = f * Sized{2, 4, 7}[s];
    ParticleType_SetSpeed(main, speed, speed, f * Sized{-0.1f, -0.18f, -0.2f}[s], 0);
    ParticleType_SetLife(main, R(Sized{10, 12, 15}[s] / f), R(Sized{15, 17, 20}[s] / f));
    ParticleType_SetAlpha2(main, 0.6f, 0);
    ParticleSystem_CreateParticlesColour(system, x, y, main, colour, 20);

    // A single black puff over the coloured burst: it grows twice as fast as the main particles
    // and is given no speed here.
    ParticleType_SetShape(dark, PT_EXPLOSION);
    ParticleType_SetSize(dark, size, size, f * Sized{0.1f, 0.2f, 0.4f}[s], 0);
    ParticleType_SetOrientation(dark, 0, 360, 0, 0, false);
    const int32_t life = R(Sized{15, 17, 20}[s] / f);
    ParticleType_SetLife(dark, life, life);
    ParticleType_SetAlpha2(dark, 0.8f, 0);
    ParticleSystem_CreateParticlesColour(system, x, y, dark, 0, 1);
}

void RingOrEllipse(bool ellipse, int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t t = g_effects.types[(ellipse ? SLOT_ELLIPSE : SLOT_RING) + s];
    ParticleType_SetShape(t, PT_RING);
    ParticleType_SetAlpha2(t, 1, 0);
    const float k = ellipse ? Sized{0.2f, 0.35f, 0.6f}[s] : Sized{0.15f, 0.25f, 0.4f}[s];
    // Starts at size 0 and only grows, so growth times life sets the final size: a large ring at f
    // = 1 gains 0.4 a step for 18 to 20 steps and ends near 7.2 to 8.
    ParticleType_SetSize(t, 0, 0, f * k, 0);
    if (ellipse) ParticleType_SetScale(t, 1, 0.5f);
    ParticleType_SetLife(t, R(Sized{10, 13, 18}[s] / f), R(Sized{12, 15, 20}[s] / f));
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Firework(int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t t = g_effects.types[SLOT_FIREWORK + 1];
    ParticleType_SetShape(t, PT_FLARE);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    ParticleType_SetSpeed(t, f * 0.5f, f * Sized{3, 6, 8}[s], 0, 0);
    ParticleType_SetLife(t, R(Sized{15, 20, 30}[s] / f), R(Sized{25, 30, 40}[s] / f));
    ParticleType_SetGravity(t, f * Sized{0.1f, 0.15f, 0.17f}[s], 270);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, int32_t(Sized{75, 150, 250}[s]));
}

// Both variants scatter their puffs one by one over a square around the point, h to each side; the
// rising one also drifts straight up.
void Smoke(bool rising, int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t t = g_effects.types[(rising ? SLOT_SMOKEUP : SLOT_SMOKE) + s];
    ParticleType_SetShape(t, PT_EXPLOSION);
    ParticleType_SetSize(t, Sized{0.2f, 0.4f, 0.4f}[s], Sized{0.4f, 0.7f, 1}[s], f * -0.01f, 0);
    ParticleType_SetAlpha2(t, 0.4f, 0);
    const int32_t life = R(Sized{25, 30, 50}[s] / f);
    ParticleType_SetLife(t, life, life);
    if (rising) {
        ParticleType_SetDirection(t, 90, 90, 0, 0);
        ParticleType_SetSpeed(t, f * Sized{3, 5, 6}[s], f * Sized{4, 6, 7}[s], 0, 0);
    }
    const int32_t count = int32_t(Sized{6, 11, 16}[s]), h = int32_t(Sized{5, 15, 30}[s]);
    for (int32_t k = 0; k < count; ++k) {
        // The vertical offset is drawn before the horizontal one, in separate statements that fix
        // the order. Swapping them would give other positions from the same random state.
        const int32_t ry = int32_t(Random_IntMod(2 * h));
        const int32_t rx = int32_t(Random_IntMod(2 * h));
        ParticleSystem_CreateParticlesColour(system, x - float(h) + float(rx), y - float(h) + float(ry), t, colour, 1);
    }
}

void StarSparkFlare(int32_t kind, int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t slot = kind == EF_STAR ? SLOT_STAR : kind == EF_SPARK ? SLOT_SPARK : SLOT_FLARE;
    const int32_t t = g_effects.types[slot + s];
    ParticleType_SetShape(t, kind == EF_STAR ? PT_STAR : kind == EF_SPARK ? PT_SPARK : PT_FLARE);
    const float max = Sized{0.4f, 0.75f, 1.2f}[s];
    const float min = kind == EF_STAR && s == 0 ? 0.4f : max;
    ParticleType_SetSize(t, min, kind == EF_STAR && s == 0 ? 0.3f : max, f * Sized{-0.02f, -0.03f, -0.04f}[s], 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    // Life is matched to the shrink rate: medium starts at 0.75 and loses 0.03 a step for 25
    // steps, reaching 0 as it dies. Since f scales the rate and divides the life, this holds at
    // other speeds too.
    const int32_t life = R(Sized{20, 25, 30}[s] / f);
    ParticleType_SetLife(t, life, life);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Cloud(int32_t system, int32_t s, float x, float y, int32_t colour, float f) {
    const int32_t t = g_effects.types[SLOT_CLOUD + s];
    ParticleType_SetShape(t, PT_EXPLOSION);
    const float size = Sized{2, 4, 8}[s];
    ParticleType_SetSize(t, size, size, 0, 0);
    ParticleType_SetScale(t, 1, 0.5f);
    // Fades in from nothing to 0.3 and out again, so a cloud neither pops up nor vanishes
    // abruptly.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    const int32_t life = R(100 / f);
    ParticleType_SetLife(t, life, life);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// Takes no position: drops are spread along the top of the current room, and without a room
// nothing is spawned.
void RainOrSnow(bool snow, int32_t system, int32_t s, int32_t colour, float f) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return;
    const float w = float(room->width), h = float(room->height);
    const int32_t t = g_effects.types[snow ? SLOT_SNOW : SLOT_RAIN];
    if (snow) {
        ParticleType_SetShape(t, PT_SNOW);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(t, f * 2.5f, f * 3, 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
        ParticleType_SetAlpha1(t, 0.6f);
    } else {
        ParticleType_SetShape(t, PT_LINE);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        ParticleType_SetSpeed(t, f * 7, f * 7, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        ParticleType_SetAlpha1(t, 0.4f);
    }
    // Life follows the room height so that particles can cross it. At height 480 and f = 1, rain
    // lives 96 steps at speed 7, a path of 672.
    const int32_t life = R(h * (snow ? 0.5f : 0.2f) / f);
    ParticleType_SetLife(t, life, life);
    const int32_t count = int32_t(snow ? Sized{1, 3, 7}[s] : Sized{2, 5, 9}[s]);
    for (int32_t k = 0; k < count; ++k) {
        const float r1 = float(Random_Real(1));
        const float r2 = float(Random_Real(20));
        // The spread is wider than the room because particles drift sideways; rain, at direction
        // 260, drifts left. In a room 1000 wide, rain starts between 0 and 1200 and snow between
        // -60 and 1140. The start height, r2 - 30, lies above the top edge.
        const float px = w * r1 * 1.2f - (snow ? 60.0f : 0.0f);
        ParticleSystem_CreateParticlesColour(system, px, r2 - 30, t, colour, 1);
    }
}

}  // namespace

// Cheap to repeat, and run before every effect. The types are made anew when the particle type
// generation has changed since they were created, because the stored numbers then no longer belong
// to the current set.
void Effect_Init() {
    EnsureSystem(g_effects.below, 50, 100000);
    EnsureSystem(g_effects.above, -15000, -100000);
    if (g_effects.typesCreated && g_effects.typeGeneration == ParticleType_Generation()) return;
    g_effects.typesCreated = true;
    g_effects.typeGeneration = ParticleType_Generation();
    for (int32_t& type : g_effects.types) type = ParticleType_Create();
}

// Gives 1 at rates up to 30 and less above that, never 0, so helpers can divide by it. The rate
// query's default returns 0, which keeps the factor at 1 until a real query is set.
float Effect_SpeedFactor() {
    int32_t rate = 0;
    if (Rooms_IsVersion2()) {
        rate = int32_t(GameTimer_GetFPS());
    } else {
        const CRoom* room = Room_Current();
        if (room == nullptr) return 1;
        rate = room->speed;
    }
    const int32_t measured = g_effects.measuredRate();
    if (rate <= 30 || measured <= 30) return 1;
    // Uses the intended rate while the measured one keeps close to it, otherwise the measured one.
    // Intended 60 and measured 60 give 30 / 60 = 0.5; measured 40 gives a ratio of 1.5, hence 30 /
    // 40 = 0.75.
    return float(rate) / float(measured) < 1.2f ? 30.0f / float(rate) : 30.0f / float(measured);
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    Effect_Init();
    const int32_t system = below ? g_effects.below : g_effects.above;
    const float f = Effect_SpeedFactor();
    // Sizes other than 0 and 2 become medium, which keeps the slot arithmetic in the helpers
    // inside the type array.
    const int32_t s = size == 0 ? 0 : size == 2 ? 2 : 1;
    switch (kind) {
        case EF_EXPLOSION: Explosion(system, s, x, y, colour, f); break;
        case EF_RING: RingOrEllipse(false, system, s, x, y, colour, f); break;
        case EF_ELLIPSE: RingOrEllipse(true, system, s, x, y, colour, f); break;
        case EF_FIREWORK: Firework(system, s, x, y, colour, f); break;
        case EF_SMOKE: Smoke(false, system, s, x, y, colour, f); break;
        case EF_SMOKEUP: Smoke(true, system, s, x, y, colour, f); break;
        case EF_STAR:
        case EF_SPARK:
        case EF_FLARE: StarSparkFlare(kind, system, s, x, y, colour, f); break;
        case EF_CLOUD: Cloud(system, s, x, y, colour, f); break;
        case EF_RAIN: RainOrSnow(false, system, s, colour, f); break;
        case EF_SNOW: RainOrSnow(true, system, s, colour, f); break;
        default: break;
    }
}

// The handles and types are kept, so the next effect reuses them.
void Effect_Clear() {
    ParticleSystem_ClearParticles(g_effects.below);
    ParticleSystem_ClearParticles(g_effects.above);
}

int32_t Effect_BelowSystem() { return g_effects.below; }
int32_t Effect_AboveSystem() { return g_effects.above; }

// Null brings back the default query, keeping the pointer callable.
void Effect_SetMeasuredRateQuery(int32_t (*query)()) {
    g_effects.measuredRate = query != nullptr ? query : NoMeasuredRate;
}

// The query is carried over because it is set from outside and Effect_Init would not restore it.
// The handles are only forgotten here, not destroyed; the next Effect_Init creates the types
// again.
void Effect_Reset() {
    const auto query = g_effects.measuredRate;
    g_effects = EffectState{};
    g_effects.measuredRate = query;
}
