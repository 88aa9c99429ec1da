// Particle types, particle systems and their emitters: the records, the two handle tables, particle
// creation, the per-step update, emitter bursts and drawing.
//
// Types and systems live in tables of records indexed by handle; a destroyed slot is empty and the
// next creation takes the lowest empty slot. Every setter and operation ignores an invalid handle
// (a query answers its not-found value). Every random draw comes from the game's one generator
// (runner/library/math/Random.h) in a fixed number and order, so a seeded game sees the same
// particles every run.
//
// What needs the room's layers (the system's layer element, depth moves, room changes) is done by
// the rooms floor through ParticleHooks; with no hooks installed a system simply has no element.
//
// Memory is bounded: all systems together hold at most PARTICLE_LIVE_LIMIT particles; a creation
// past it is cut to what fits, with one console line until the count falls below the limit again.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t PARTICLE_SHAPE_COUNT = 14;
constexpr int64_t PARTICLE_LIVE_LIMIT = 1000000;

struct ParticleType {
    int32_t sprite = -1;
    bool animate = true;
    bool stretch = false;
    bool randomStartFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xScale = 1, yScale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourMode = 0;  // 0 one, 1 two, 2 three colours, 3 RGB ranges, 4 HSV ranges, 5 mix
    int32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alpha1 = 1, alpha2 = 1, alpha3 = 1;
    bool additive = false;
};

struct Particle {
    bool alive = true;
    int32_t type = 0;
    int32_t age = 0, life = 0;
    float x = 0, y = 0, xPrevious = 0, yPrevious = 0;  // relative to the system's position
    // Degrees counter-clockwise, 0 = right. Under gravity the direction is kept as the motion
    // vector (vx, vy) and turned into degrees only when something reads it: read it through
    // Particle_Direction.
    float speed = 0, direction = 0, orientation = 0;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1, size = 1;
    int32_t startFrame = 0;
    int32_t phase = 0;  // 0..99999: shifts the particle's wiggles
    // The last angle of motion (radians) with its cosine and sine, kept while it does not change.
    float trigAngle = __builtin_nanf(""), trigCos = 1, trigSin = 0;
    // Set while `direction` is out of date and (vx, vy) holds the motion it stands for.
    bool directionPending = false;
    float vx = 0, vy = 0;
};

// The particle's direction in degrees within [0, 360), the same value whether or not it was
// computed at its last update.
float Particle_Direction(const Particle& p);

enum ParticleRegionShape : int32_t { PS_SHAPE_RECTANGLE = 0, PS_SHAPE_ELLIPSE, PS_SHAPE_DIAMOND, PS_SHAPE_LINE };
enum ParticleDistribution : int32_t { PS_DISTR_LINEAR = 0, PS_DISTR_GAUSSIAN, PS_DISTR_INVGAUSSIAN };

struct ParticleEmitter {
    bool exists = false;
    int32_t streamNumber = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0;
    int32_t shape = 0;
    int32_t streamType = 0;
};

struct ParticleSystem {
    std::vector<Particle> particles;  // oldest first
    std::vector<ParticleEmitter> emitters;
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool autoUpdate = true;
    bool autoDraw = true;
    int32_t layerElement = -1;
    bool destroyAtRoomEnd = false;
};

// What the rooms floor does for systems; each default does nothing.
struct ParticleHooks {
    // A system is about to be destroyed (its element leaves the room).
    void (*systemDestroyed)(int32_t system);
    // The system's depth was set (its element follows at the next pending-changes pass).
    void (*depthChanged)(int32_t system);
};
ParticleHooks& Particle_Hooks();
void Particle_ResetHooks();

// ---- types ----
int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t type);
// Frees every type and empties the table; the effects see a new generation and make theirs again.
void ParticleType_DestroyAll();
uint32_t ParticleType_Generation();
bool ParticleType_Exists(int32_t type);
ParticleType* ParticleType_Get(int32_t type);
// Every field to its default but the additive flag and colour values 4-6.
void ParticleType_Clear(int32_t type);
void ParticleType_SetShape(int32_t type, int32_t shape);
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t type, float xScale, float yScale);
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType);
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType);
void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t type, float amount, float direction);
void ParticleType_SetColour1(int32_t type, int32_t colour);
void ParticleType_SetColour2(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_SetColour3(int32_t type, int32_t colour1, int32_t colour2, int32_t colour3);
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax);
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax);
void ParticleType_SetColourMix(int32_t type, int32_t colour1, int32_t colour2);
void ParticleType_SetAlpha1(int32_t type, float alpha);
void ParticleType_SetAlpha2(int32_t type, float start, float end);
void ParticleType_SetAlpha3(int32_t type, float alpha1, float alpha2, float alpha3);
void ParticleType_SetBlend(int32_t type, bool additive);

// ---- systems ----
// A new system with its defaults and no element (the rooms floor places it); the handle.
int32_t ParticleSystem_New();
void ParticleSystem_Destroy(int32_t system);
void ParticleSystem_DestroyAll();
bool ParticleSystem_Exists(int32_t system);
ParticleSystem* ParticleSystem_Get(int32_t system);
// The table's length (live or not).
int32_t ParticleSystem_TableLength();
// Frees particles and emitters and restores every default but the layer element.
void ParticleSystem_Reset(int32_t system);
void ParticleSystem_ClearParticles(int32_t system);
int32_t ParticleSystem_CountParticles(int32_t system);
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t number);
void ParticleSystem_SetPosition(int32_t system, float x, float y);
void ParticleSystem_SetDepth(int32_t system, float depth);
void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t system, bool on);
void ParticleSystem_SetAutoDraw(int32_t system, bool on);
// One update whatever the automatic-update flag: life and spawning, motion, appearance, streams.
void ParticleSystem_Update(int32_t system);
// Every system with automatic update on, in handle order (the end of the step).
void ParticleSystem_UpdateAll();

// ---- emitters ----
int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Live emitters of all systems.
int32_t ParticleEmitter_LiveCount();

// ---- counts for the resource report ----
struct ParticleCounts {
    int32_t systems = 0, systemMaxIndex = -1, systemTableLength = 0;
    int32_t types = 0, typeMaxIndex = -1, typeTableLength = 0;
    int32_t emitters = 0;
};
ParticleCounts Particle_Counts();
int64_t Particle_LiveTotal();

// ---- drawing ----
// The 14 shape images among the data file's embedded images (after EMBI is read).
void ParticleShapes_FindImages();
// The 14 shape textures from the built-in image table (once the device exists).
void ParticleShapes_CreateTextures();
// Forgets both (game end); the textures are released.
void ParticleShapes_Free();
void ParticleSystem_DrawRange(const ParticleSystem& system, int32_t first, int32_t end, int32_t step);
void ParticleSystem_Draw(int32_t system);
void ParticleSystem_DrawElement(int32_t system);
void ParticleSystem_DrawAtDepth(float depth);
float ParticleSystem_GetMaxDepth();
float ParticleSystem_GetDepthBelow(float depth);

// Everything freed: systems, types, emitter count, shapes (game end, tests).
void Particles_Shutdown();

// The wiggles' triangle wave: -1..1 over t in [0, 4).
inline float Particle_Tri(float t) { return (t > 2 ? 4 - t : t) - 1; }
