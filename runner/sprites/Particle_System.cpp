/*
 * Runs a particle simulation over two global tables of types and systems, each addressed by its
 * slot number. A type holds the ranges and rates that particles are made from, while a system owns
 * its particles and emitters. An update ages particles and spawns followers, then moves and
 * recolours the survivors, then lets the streaming emitters add new ones. Particles store their
 * type's handle and look it up at every step, so edits to a type reach particles already alive.
 * Global counters track live particles and emitters, and code that adds or removes either must
 * keep them in step.
 */
#include "runner/sprites/Particle_System.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "runner/graphics/Colour.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

constexpr float PARTICLE_DEG_TO_RAD = 3.14159265358979f / 180.0f;

// Owning both tables through unique_ptr keeps a ParticleType or ParticleSystem at its address
// while the table grows, so a pointer from Slot outlives the creation of other entries. It dies
// with its own entry.
struct ParticleTables {
    std::vector<std::unique_ptr<ParticleType>> types;
    std::vector<std::unique_ptr<ParticleSystem>> systems;
    int32_t liveEmitters = 0;
    // Sum of the particle list sizes over all systems, kept by hand. Code that changes the size of
    // a list has to adjust it too, or RoomFor grants the wrong amount.
    int64_t liveParticles = 0;
    // Set once the limit line has been printed, and cleared when removals bring the total back
    // under the limit, so a later overflow is reported again.
    bool limitReported = false;
    // Goes up when the whole type table is cleared, not when a single type is destroyed. A holder
    // of type handles can compare it to learn that they have all gone.
    uint32_t typeGeneration = 0;
};
ParticleTables g_particles;

// Does nothing; it fills both hooks by default, so callers can invoke them without testing for
// null.
void NoSystemHook(int32_t) {}
constexpr ParticleHooks kNeutralParticleHooks{NoSystemHook, NoSystemHook};
ParticleHooks g_particleHooks = kNeutralParticleHooks;

// Reuses the first empty slot before growing the table, so a destroyed entry's handle comes back.
// With slots 0 and 2 taken, the next handle is 1.
template <typename T>
int32_t TakeLowestSlot(std::vector<std::unique_ptr<T>>& table) {
    for (size_t i = 0; i < table.size(); ++i)
        if (!table[i]) {
            table[i] = std::make_unique<T>();
            return int32_t(i);
        }
    table.push_back(std::make_unique<T>());
    return int32_t(table.size() - 1);
}

// Null for a negative handle, one past the end, or a slot whose entry was destroyed. The lookups
// by handle rest on this check.
template <typename T>
T* Slot(std::vector<std::unique_ptr<T>>& table, int32_t handle) {
    if (handle < 0 || size_t(handle) >= table.size()) return nullptr;
    return table[size_t(handle)].get();
}

// How many of `wanted` new particles fit under the limit; one console line when some do not.
int32_t RoomFor(int64_t wanted) {
    // Clamped at 0 so that a total above the limit never yields a negative count.
    const int64_t room = std::max<int64_t>(0, PARTICLE_LIVE_LIMIT - g_particles.liveParticles);
    if (wanted <= room) return int32_t(wanted);
    if (!g_particles.limitReported) {
        g_particles.limitReported = true;
        DebugConsole->Printf("part_particles_create :: too many particles, no more than %lld live at once\n",
                             static_cast<long long>(PARTICLE_LIVE_LIMIT));
    }
    // A partial grant: with room for 20, a request for 50 gets 20 and the other 30 are dropped.
    return int32_t(room);
}

// Takes a system's whole list off the global total. It reads the list's size, so it must run
// before the list is cleared.
void ForgetParticles(ParticleSystem& s) {
    g_particles.liveParticles -= int64_t(s.particles.size());
    if (g_particles.liveParticles < PARTICLE_LIVE_LIMIT) g_particles.limitReported = false;
}

// min + r * (max - min) in double precision, stored as a float; min without a draw when the range
// is empty.
float RangePick(float min, float max) {
    // A reversed range counts as empty too: min 5 and max 2 gives 5. Skipping the draw matters
    // because it decides which random numbers later picks receive.
    if (double(max) - double(min) <= 0) return min;
    return float(double(min) + Random_Real(1) * (double(max) - double(min)));
}

// Picks a value between min and max. The two Gaussian forms use rejection: x is drawn from -3 to 3
// and kept with probability exp(-x*x/2), so values near 0 survive most often. The number of draws
// therefore varies from call to call.
float DistributionPick(float min, float max, int32_t distribution) {
    if (max - min <= 0) return min;
    if (distribution == PS_DISTR_GAUSSIAN || distribution == PS_DISTR_INVGAUSSIAN) {
        float x = 0;
        for (;;) {
            x = float((Random_Real(1) - 0.5) * 6);
            const double a = std::exp(-0.5 * double(x) * double(x));
            if (a > Random_Real(1)) break;
        }
        // Maps x to 0..6, which the next line scales by a sixth. The Gaussian puts the peak in the
        // middle, the inverse splits it between both ends. For x = -0.6 the first gives 2.4, or
        // 0.4 of the range, and the second 5.4, or 0.9 of it.
        const float t = distribution == PS_DISTR_GAUSSIAN ? x + 3 : (x < 0 ? x + 6 : x);
        return min + t * 0.16666667f * (max - min);
    }
    return float(double(min) + Random_Real(1) * double(max - min));
}

// The colour a particle starts with. Modes 3, 4 and 5 draw random numbers for it, while the others
// begin at the first colour without a draw.
uint32_t InitialColour(const ParticleType& t) {
    switch (t.colourMode) {
    case 3: {
        ColourRGB rgb;
        const auto channel = [&](int k) {
            // Only the low byte is kept, so a value outside 0..255 wraps: 300 becomes 44.
            return uint8_t(int32_t(RangePick(float(t.colours[k]), float(t.colours[k + 1]))) & 0xFF);
        };
        // Separate initialisers fix the draw order as red, green, blue. Drawing inside the call's
        // argument list would leave that order to the compiler.
        const uint8_t r = channel(0), g = channel(2), b = channel(4);
        ColourRGB_Set(rgb, r, g, b);
        return ColourRGB_ToInt(rgb);
    }
    case 4: {
        ColourHSV hsv;
        const float h = RangePick(float(t.colours[0]), float(t.colours[1]));
        const float s = RangePick(float(t.colours[2]), float(t.colours[3]));
        const float v = RangePick(float(t.colours[4]), float(t.colours[5]));
        ColourHSV_Set(hsv, h, s, v);
        return ColourHSV_ToRGB(hsv);
    }
    case 5:
        return Colour_Merge(uint32_t(t.colours[0]), uint32_t(t.colours[1]), float(Random_Real(1)));
    default:
        return uint32_t(t.colours[0]);
    }
}

// The draws happen in this order: speed, direction, orientation, life, colour, size, start frame,
// wiggle phase.
Particle MakeParticle(const ParticleType& t, int32_t type, float x, float y) {
    Particle p;
    p.type = type;
    p.x = p.xPrevious = x;
    p.y = p.yPrevious = y;
    p.speed = RangePick(t.speedMin, t.speedMax);
    p.direction = RangePick(t.directionMin, t.directionMax);
    p.orientation = RangePick(t.orientationMin, t.orientationMax);
    const float life = RangePick(float(t.lifeMin), float(t.lifeMax));
    // Converting a float outside the int32_t range is undefined, so the cast is made only below
    // 2147483520, the largest float under 2^31. Beyond that the life saturates by sign, and NaN
    // ends up as INT32_MAX.
    p.life = std::isfinite(life) && std::fabs(life) < 2147483520.0f ? int32_t(life) : (life < 0 ? INT32_MIN : INT32_MAX);
    p.age = 0;
    p.colour = InitialColour(t);
    p.alpha = t.alpha1;
    p.size = RangePick(t.sizeMin, t.sizeMax);
    // The draw happens only for types with a random start frame, so switching that flag shifts the
    // random numbers that follow.
    p.startFrame = t.randomStartFrame ? int32_t(Random_IntMod(10000)) : 0;
    // Offsets this particle's wiggle waves, so particles born together do not swing in unison.
    p.phase = int32_t(Random_IntMod(100000));
    return p;
}

// Checks shared by every way of adding particles; the system, or null after the console line.
ParticleSystem* CheckedForCreation(int32_t system, int32_t type) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        DebugConsole->Output("part_particles_create :: particle system does not exist!");
        return nullptr;
    }
    if (ParticleType_Get(type) == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return nullptr;
    }
    return s;
}

// Appends up to `number` particles (as many as the limit allows); how many were added.
// Room for `more` particles; the list grows by half again at least, so a steady stream does not
// move the whole list each step.
void MakeRoom(ParticleSystem& s, size_t more) {
    const size_t wanted = s.particles.size() + more;
    if (wanted <= s.particles.capacity()) return;
    // A full list of 1000 asked for one more grows to 1500. An empty one starts at 100 or the
    // wanted size, whichever is larger. Growing moves the particles, so references into the list
    // do not survive this call.
    s.particles.reserve(std::max(wanted, s.particles.capacity() + std::max<size_t>(100, s.particles.capacity() / 2)));
}

// Adds particles at one point and returns how many the limit let through. The type must exist,
// since the lookup is dereferenced unchecked; CheckedForCreation makes sure of that beforehand.
int32_t AppendParticles(ParticleSystem& s, float x, float y, int32_t type, int32_t number) {
    if (number <= 0) return 0;
    const int32_t n = RoomFor(number);
    const ParticleType& t = *ParticleType_Get(type);
    MakeRoom(s, size_t(n));
    for (int32_t k = 0; k < n; ++k) s.particles.push_back(MakeParticle(t, type, x, y));
    // Added after the loop, and by n rather than number, so the total matches what was really
    // appended.
    g_particles.liveParticles += n;
    return n;
}

// How many particles a spawn number asks for: n itself, or for a negative n one with a chance of
// 1 in |n|.
int32_t SpawnCount(int32_t n) {
    if (n > 0) return n;
    if (n == 0) return 0;
    // Negating as a double keeps INT32_MIN from overflowing.
    const double magnitude = -double(n);
    // For n = -4, a draw of 0.2 scales to 0.8 and truncates to 0, so one particle is made. A draw
    // of 0.3 gives 1.2, truncates to 1, and none is made.
    return int64_t(Random_Real(1) * magnitude) == 0 ? 1 : 0;
}

// Adds through unsigned arithmetic, where overflow wraps, because overflow of signed integers is
// undefined. An age at INT32_MAX moves on to INT32_MIN.
int32_t WrapAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
// Hands Particle_Tri the position within a repeating wave, measured in quarter periods. With age
// 5, phaseTimes 3, phase 7, period 24 and quarter 6, k is 26 % 24 = 2 and the argument is 2 / 6.
float WiggleWave(int32_t age, int32_t phaseTimes, int32_t phase, int32_t period, float quarter) {
    const int32_t k = WrapAdd(age, int32_t(uint32_t(phaseTimes) * uint32_t(phase))) % period;
    return Particle_Tri(float(k) / quarter);
}

// Removes the dead and keeps the order of the living; also when a spawn's error report throws to a
// script's exception handler, so no dead particle lives on into the next update.
struct DeadRemoval {
    int32_t handle;
    ~DeadRemoval() {
        // Looked up by handle instead of through a kept reference, because the system may have
        // been destroyed by the time this runs.
        ParticleSystem* s = ParticleSystem_Get(handle);
        if (s == nullptr) return;
        const size_t before = s->particles.size();
        s->particles.erase(
            std::remove_if(s->particles.begin(), s->particles.end(), [](const Particle& p) { return !p.alive; }),
            s->particles.end());
        g_particles.liveParticles -= int64_t(before - s->particles.size());
        if (g_particles.liveParticles < PARTICLE_LIVE_LIMIT) g_particles.limitReported = false;
    }
};

// Ages each particle, marks the expired ones and spawns followers. Particles appended on the way
// are reached by the same loop, since the size is read again each time round, so a follower
// already has age 1 after the update that made it. Dead ones stay in the list and in the live
// total until the loop ends, so they free no room for their own followers.
void LifeAndSpawning(int32_t handle, ParticleSystem& s) {
    DeadRemoval removal{handle};
    for (size_t i = 0; i < s.particles.size(); ++i) {
        Particle& p = s.particles[i];
        p.age = WrapAdd(p.age, 1);
        // Position and type are copied because a spawn may reallocate the list, which would leave
        // p dangling.
        const float x = p.x, y = p.y;
        const int32_t ownType = p.type;
        const ParticleType* t = ParticleType_Get(ownType);
        // A life of 1 or less ends at the first update. Expiry is tested whether or not the type
        // still exists, so orphaned particles disappear in time as well.
        if (p.age >= p.life) {
            // Marked before the spawn, while p still refers to the list.
            p.alive = false;
            if (t != nullptr) {
                const int32_t deathType = t->deathType;
                if (const int32_t n = SpawnCount(t->deathNumber); n > 0)
                    ParticleSystem_CreateParticles(handle, x, y, deathType, n);
            }
            // A particle that dies makes its death spawn but no step spawn in the same update.
            continue;
        }
        if (t == nullptr) continue;
        const int32_t stepType = t->stepType;
        const int32_t n = SpawnCount(t->stepNumber);
        if (n <= 0) continue;
        // Refused because this loop also visits new particles: each copy would step and make
        // another, on and on until the limit. Death spawns have no such test, so a type may follow
        // itself on death.
        if (stepType == ownType) {
            Error_Report("Error: a particle cannot spawn another of the same type");
            continue;
        }
        ParticleSystem_CreateParticles(handle, x, y, stepType, n);
    }
}

// The cosine and sine of an angle in radians; a particle whose angle did not change since the last
// step (no turning, no wiggle) reuses the pair it computed then.
inline void CachedCosSin(Particle& p, float angle, float* c, float* s) {
    if (angle != p.trigAngle) {
        p.trigAngle = angle;
        p.trigCos = std::cos(angle);
        p.trigSin = std::sin(angle);
    }
    *c = p.trigCos;
    *s = p.trigSin;
}

// Colour_Merge for amounts in [0, 1], where every channel stays within 0..255: rounding to the
// nearest with ties to even by the 2^23 addition, exactly as the general merge rounds.
inline uint32_t MergeWithin(uint32_t c1, uint32_t c2, float amount) {
    // Written as a negated range test so that NaN also goes to the general merge.
    if (!(amount >= 0.0f && amount <= 1.0f)) return Colour_Merge(c1, c2, amount);
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const float mixed = float((c1 >> shift) & 0xFF) * (1.0f - amount) + float((c2 >> shift) & 0xFF) * amount;
        constexpr float rounding = 8388608.0f;
        // Adding 2^23 leaves a float no bits for a fraction, so the sum is rounded and the
        // subtraction returns a whole number. Halfway between 0 and 255 is 127.5, which becomes
        // 128. Only the three low bytes are filled; the top byte stays 0.
        out |= (uint32_t((mixed + rounding) - rounding) & 0xFF) << shift;
    }
    return out;
}

// The type's gravity direction as a unit vector, computed once per type and update.
struct GravityCache {
    // Handles are never negative, so -1 forces the first call to compute. Only the latest type is
    // remembered. The cache lives for a single pass, so a gravity direction changed between
    // updates takes effect.
    int32_t type = -1;
    float cos = 0, sin = 0;
    void For(int32_t handle, const ParticleType& t) {
        if (handle == type) return;
        type = handle;
        const float gd = t.gravityDirection * PARTICLE_DEG_TO_RAD;
        cos = std::cos(gd);
        sin = std::sin(gd);
    }
};

// The direction of the motion (vx, vy) in degrees within [0, 360), for vx != 0.
inline float DirectionOfMotion(float vx, float vy) {
    const float a = std::atan2(vy, vx) * (180.0f / 3.14159265358979f);
    // Screen y grows downwards while angles run anticlockwise, hence the flipped sign. Motion (1,
    // -1) has an arc tangent of -45 and gives 45; motion (1, 1) gives 360 - 45 = 315.
    return a <= 0 ? -a : 360 - a;
}

// Gives the particle the direction its kept motion stands for.
inline void SettleDirection(Particle& p) {
    if (!p.directionPending) return;
    p.direction = DirectionOfMotion(p.vx, p.vy);
    // The kept cosine and sine are this direction's, as an eager update would have cached them.
    p.trigAngle = p.direction * PARTICLE_DEG_TO_RAD;
    p.directionPending = false;
}

// Motion, then appearance, particle by particle: the draws of a re-chosen colour come in the
// same order as two separate passes would make them, since motion draws nothing.
//
// Gravity turns a particle every step, and its direction in degrees costs an arc tangent. A type
// that neither turns nor wiggles its particles needs the degrees for nothing but a reader, so the
// motion vector is kept instead (its unit vector is the cosine and sine the next step needs) and
// the degrees are computed from it, with the same expression, only when read.
void MotionAndAppearance(ParticleSystem& s) {
    GravityCache gravity;
    for (Particle& p : s.particles) {
        const ParticleType* t = ParticleType_Get(p.type);
        // Particles of a destroyed type stand still and keep their look. If a new type takes over
        // the slot, they follow that one from then on.
        if (t == nullptr) continue;
        p.xPrevious = p.x;
        p.yPrevious = p.y;
        p.speed += t->speedIncrement;
        // Slowing down stops a particle but never sends it backwards.
        if (p.speed < 0) p.speed = 0;
        const float g = t->gravityAmount;
        const bool keepMotion = g != 0 && t->directionIncrement == 0 && t->directionWiggle == 0;
        // The type may have gained a turn or a wiggle, or lost its gravity, since the last step,
        // so a pending direction is settled before the lines below use it.
        if (!keepMotion) SettleDirection(p);
        p.direction += t->directionIncrement;
        p.orientation += t->orientationIncrement;
        float c = 0, sn = 0;
        if (g != 0) {
            gravity.For(p.type, *t);
            if (p.directionPending) {
                c = p.trigCos;
                sn = p.trigSin;
            } else {
                CachedCosSin(p, p.direction * PARTICLE_DEG_TO_RAD, &c, &sn);
            }
            // Adds gravity as a vector. Speed 3 at direction 0 with gravity 4 at 270 gives vx = 3
            // and vy = 4, so the speed becomes 5 and the direction about 306.9.
            const float vx = c * p.speed + gravity.cos * g;
            const float vy = -sn * p.speed - gravity.sin * g;
            p.speed = std::sqrt(vx * vx + vy * vy);
            // Purely vertical motion is left out because DirectionOfMotion needs a vx other than
            // 0; the other branch assigns exactly 90 or 270.
            if (keepMotion && vx != 0 && p.speed > 0) {
                p.directionPending = true;
                p.vx = vx;
                p.vy = vy;
            } else {
                SettleDirection(p);  // a motion without length keeps the direction it had
                if (vx != 0) {
                    // Already within [0, 360), where the wrap below changes nothing.
                    p.direction = DirectionOfMotion(vx, vy);
                } else {
                    if (vy > 0) p.direction = 270;
                    else if (vy < 0) p.direction = 90;
                    // Brings the direction into one turn: -90 has a floor of -1 and becomes 270,
                    // while 725 has a floor of 2 and becomes 5.
                    p.direction -= 360.0f * float(int32_t(std::floor(p.direction / 360.0f)));
                }
            }
            // The new direction points along (vx, -vy): its cosine and sine are that vector over
            // its length, which spares a second sine and cosine when nothing wiggles.
            if (t->directionWiggle == 0 && p.speed > 0) {
                const float inverse = 1.0f / p.speed;
                p.trigCos = vx * inverse;
                p.trigSin = -vy * inverse;
                // Stores the same expression that the CachedCosSin call below compares against, so
                // that call reuses this pair. While the direction is pending there are no degrees
                // yet, and SettleDirection sets the angle later.
                if (!p.directionPending) p.trigAngle = p.direction * PARTICLE_DEG_TO_RAD;
            }
        }
        if (p.directionPending) {
            // No turn and no direction wiggle: the unit vector just made is the direction's.
            float speed = p.speed;
            // The wiggle goes into the local speed only. Adding it to p.speed would let it pile up
            // from step to step.
            if (t->speedWiggle != 0) speed += WiggleWave(p.age, 4, p.phase, 20, 5) * t->speedWiggle;
            p.x += p.trigCos * speed;
            p.y -= p.trigSin * speed;
        } else {
            // A wiggle of 0 adds nothing, so its wave is not computed.
            float direction = p.direction, speed = p.speed;
            // Applied to a copy for the same reason, so the particle swings around its direction
            // instead of drifting away from it. The wave repeats every 24 updates, the speed's
            // every 20.
            if (t->directionWiggle != 0) direction += WiggleWave(p.age, 3, p.phase, 24, 6) * t->directionWiggle;
            if (t->speedWiggle != 0) speed += WiggleWave(p.age, 4, p.phase, 20, 5) * t->speedWiggle;
            CachedCosSin(p, direction * PARTICLE_DEG_TO_RAD, &c, &sn);
            p.x += c * speed;
            p.y -= sn * speed;
        }

        p.size += t->sizeIncrement;
        if (p.size < 0) p.size = 0;
        // Also keeps a life of 0 or less away from the divisions in the branches below. Modes
        // other than 1 and 2 otherwise leave the colour as it was.
        if (p.age <= 0 || p.life <= 0) {
            p.colour = InitialColour(*t);
        } else if (t->colourMode == 1) {
            p.colour = MergeWithin(uint32_t(t->colours[0]), uint32_t(t->colours[1]),
                                   std::min(1.0f, float(p.age) / float(p.life)));
        } else if (t->colourMode == 2) {
            // Runs from 0 to 2 over the life: the first half blends colours 0 and 1, the second
            // colours 1 and 2. At age 30 of 40, u is 1.5, halfway between the last two.
            const float u = std::min(2.0f, 2.0f * float(p.age) / float(p.life));
            p.colour = u < 1 ? MergeWithin(uint32_t(t->colours[0]), uint32_t(t->colours[1]), u)
                             : MergeWithin(uint32_t(t->colours[1]), uint32_t(t->colours[2]), u - 1);
        }
        // Doubling is exact, so twice the quotient is the quotient of twice the age.
        const float u = p.life > 0 ? 2.0f * (float(p.age) / float(p.life)) : 1.0f;
        // Alpha passes through its three values in the same two halves. At age 10 of 40, u is 0.5
        // and the result is the mean of alpha1 and alpha2; at u = 1 it is exactly alpha2.
        p.alpha = u < 1 ? (1 - u) * t->alpha1 + u * t->alpha2 : (u - 1) * t->alpha3 + (2 - u) * t->alpha2;
    }
}

// Bursts each live emitter whose stream number is not 0. This comes last in an update, so streamed
// particles stay at their birth position with age 0 until the next one.
void Streams(int32_t handle, ParticleSystem& s) {
    for (size_t e = 0; e < s.emitters.size(); ++e) {
        const ParticleEmitter em = s.emitters[e];
        if (em.exists && em.streamNumber != 0) ParticleEmitter_Burst(handle, int32_t(e), em.streamType, em.streamNumber);
    }
}

// Finds a slot whether or not its emitter still exists; LiveEmitter adds that test. The pointer is
// good only until the system's emitter list grows or is cleared.
ParticleEmitter* EmitterAt(int32_t system, int32_t emitter) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || emitter < 0 || size_t(emitter) >= s->emitters.size()) return nullptr;
    return &s->emitters[size_t(emitter)];
}
ParticleEmitter* LiveEmitter(int32_t system, int32_t emitter) {
    ParticleEmitter* e = EmitterAt(system, emitter);
    return e != nullptr && e->exists ? e : nullptr;
}

void FreeEmitters(ParticleSystem& s) {
    // Slots of destroyed emitters remain in the list and were already taken off the count, so only
    // existing ones are subtracted.
    for (const ParticleEmitter& e : s.emitters)
        if (e.exists) --g_particles.liveEmitters;
    s.emitters.clear();
    s.emitters.shrink_to_fit();
}

}  // namespace

ParticleHooks& Particle_Hooks() { return g_particleHooks; }
void Particle_ResetHooks() { g_particleHooks = kNeutralParticleHooks; }

// Works out a pending direction without storing it, so reading leaves the particle unchanged.
float Particle_Direction(const Particle& p) { return p.directionPending ? DirectionOfMotion(p.vx, p.vy) : p.direction; }

// ---- types ----

int32_t ParticleType_Create() { return TakeLowestSlot(g_particles.types); }

// Leaves the particles of this type in their systems, where they age and expire but no longer move
// or spawn. The freed handle is open to the next ParticleType_Create.
void ParticleType_Destroy(int32_t type) {
    if (ParticleType_Get(type) == nullptr) return;
    g_particles.types[size_t(type)].reset();
}

// Empties the table itself, so new handles start at 0 again and may equal old ones; the generation
// tells the two apart.
void ParticleType_DestroyAll() {
    g_particles.types.clear();
    ++g_particles.typeGeneration;
}
uint32_t ParticleType_Generation() { return g_particles.typeGeneration; }

bool ParticleType_Exists(int32_t type) { return ParticleType_Get(type) != nullptr; }
ParticleType* ParticleType_Get(int32_t type) { return Slot(g_particles.types, type); }

// Returns a type to its defaults except for the blend flag and the last three colour slots, which
// are carried across the assignment.
void ParticleType_Clear(int32_t type) {
    ParticleType* t = ParticleType_Get(type);
    if (t == nullptr) return;
    const bool additive = t->additive;
    const int32_t kept[3] = {t->colours[3], t->colours[4], t->colours[5]};
    *t = ParticleType{};
    t->additive = additive;
    for (int k = 0; k < 3; ++k) t->colours[3 + k] = kept[k];
}

// Declares t in the enclosing function and returns quietly on a bad handle. It cannot be wrapped
// in a block, as t must stay visible to the lines after it. The caller's semicolon completes the
// final return, so it fits only void functions.
#define QN_WITH_TYPE(handle) \
    ParticleType* t = ParticleType_Get(handle); \
    if (t == nullptr) return

// Choosing a shape drops the sprite, whereas setting a sprite leaves the shape number in place.
void ParticleType_SetShape(int32_t type, int32_t shape) {
    QN_WITH_TYPE(type);
    t->shape = shape;
    t->sprite = -1;
}
void ParticleType_SetSprite(int32_t type, int32_t sprite, bool animate, bool stretch, bool random) {
    QN_WITH_TYPE(type);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomStartFrame = random;
}
void ParticleType_SetSize(int32_t type, float min, float max, float increment, float wiggle) {
    QN_WITH_TYPE(type);
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
}
void ParticleType_SetScale(int32_t type, float xScale, float yScale) {
    QN_WITH_TYPE(type);
    t->xScale = xScale, t->yScale = yScale;
}
void ParticleType_SetLife(int32_t type, int32_t min, int32_t max) {
    QN_WITH_TYPE(type);
    t->lifeMin = min, t->lifeMax = max;
}
// A positive number is a count per particle and update, a negative one a chance of 1 in |number|,
// and 0 turns spawning off. The spawned type is not checked here but when a spawn takes place.
// ParticleType_SetDeath follows the same scheme.
void ParticleType_SetStep(int32_t type, int32_t number, int32_t stepType) {
    QN_WITH_TYPE(type);
    t->stepNumber = number, t->stepType = stepType;
}
void ParticleType_SetDeath(int32_t type, int32_t number, int32_t deathType) {
    QN_WITH_TYPE(type);
    t->deathNumber = number, t->deathType = deathType;
}
void ParticleType_SetSpeed(int32_t type, float min, float max, float increment, float wiggle) {
    QN_WITH_TYPE(type);
    t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
}
void ParticleType_SetDirection(int32_t type, float min, float max, float increment, float wiggle) {
    QN_WITH_TYPE(type);
    t->directionMin = min, t->directionMax = max, t->directionIncrement = increment, t->directionWiggle = wiggle;
}
void ParticleType_SetOrientation(int32_t type, float min, float max, float increment, float wiggle, bool relative) {
    QN_WITH_TYPE(type);
    t->orientationMin = min, t->orientationMax = max, t->orientationIncrement = increment;
    t->orientationWiggle = wiggle, t->orientationRelative = relative;
}
void ParticleType_SetGravity(int32_t type, float amount, float direction) {
    QN_WITH_TYPE(type);
    t->gravityAmount = amount, t->gravityDirection = direction;
}
void ParticleType_SetColour1(int32_t type, int32_t colour) {
    QN_WITH_TYPE(type);
    t->colourMode = 0, t->colours[0] = colour;
}
void ParticleType_SetColour2(int32_t type, int32_t colour1, int32_t colour2) {
    QN_WITH_TYPE(type);
    t->colourMode = 1, t->colours[0] = colour1, t->colours[1] = colour2;
}
void ParticleType_SetColour3(int32_t type, int32_t colour1, int32_t colour2, int32_t colour3) {
    QN_WITH_TYPE(type);
    t->colourMode = 2, t->colours[0] = colour1, t->colours[1] = colour2, t->colours[2] = colour3;
}
void ParticleType_SetColourRGB(int32_t type, int32_t rMin, int32_t rMax, int32_t gMin, int32_t gMax, int32_t bMin,
                               int32_t bMax) {
    QN_WITH_TYPE(type);
    t->colourMode = 3;
    // Stored as min and max pairs per channel, the layout InitialColour indexes. The HSV setter
    // uses the same layout.
    const int32_t v[6] = {rMin, rMax, gMin, gMax, bMin, bMax};
    std::copy(v, v + 6, t->colours);
}
void ParticleType_SetColourHSV(int32_t type, int32_t hMin, int32_t hMax, int32_t sMin, int32_t sMax, int32_t vMin,
                               int32_t vMax) {
    QN_WITH_TYPE(type);
    t->colourMode = 4;
    const int32_t v[6] = {hMin, hMax, sMin, sMax, vMin, vMax};
    std::copy(v, v + 6, t->colours);
}
void ParticleType_SetColourMix(int32_t type, int32_t colour1, int32_t colour2) {
    QN_WITH_TYPE(type);
    t->colourMode = 5, t->colours[0] = colour1, t->colours[1] = colour2;
}
void ParticleType_SetAlpha1(int32_t type, float alpha) {
    QN_WITH_TYPE(type);
    // Three equal values make the blend over the life constant.
    t->alpha1 = t->alpha2 = t->alpha3 = alpha;
}
void ParticleType_SetAlpha2(int32_t type, float start, float end) {
    QN_WITH_TYPE(type);
    // The middle value is the mean, so the two halves of the blend form one straight line. From 1
    // to 0 it is 0.5, and a quarter of the way through the life alpha is 0.75.
    t->alpha1 = start, t->alpha2 = (start + end) / 2, t->alpha3 = end;
}
void ParticleType_SetAlpha3(int32_t type, float alpha1, float alpha2, float alpha3) {
    QN_WITH_TYPE(type);
    t->alpha1 = alpha1, t->alpha2 = alpha2, t->alpha3 = alpha3;
}
void ParticleType_SetBlend(int32_t type, bool additive) {
    QN_WITH_TYPE(type);
    t->additive = additive;
}
#undef QN_WITH_TYPE

// ---- systems ----

int32_t ParticleSystem_New() {
    const int32_t handle = TakeLowestSlot(g_particles.systems);
    ParticleSystem_Reset(handle);
    return handle;
}

void ParticleSystem_Destroy(int32_t system) {
    if (ParticleSystem_Get(system) == nullptr) return;
    // Called while the handle still resolves, so the hook can look at the system before its
    // contents go.
    g_particleHooks.systemDestroyed(system);
    // Takes the system's particles and emitters off the global counters; freeing the slot alone
    // would leave them counted.
    ParticleSystem_Reset(system);
    g_particles.systems[size_t(system)].reset();
}

void ParticleSystem_DestroyAll() {
    // Destroys one at a time so that each system gets its hook call and its counter updates.
    // Clearing the table afterwards makes handles start at 0 again.
    for (size_t i = 0; i < g_particles.systems.size(); ++i) ParticleSystem_Destroy(int32_t(i));
    g_particles.systems.clear();
}

bool ParticleSystem_Exists(int32_t system) { return ParticleSystem_Get(system) != nullptr; }
ParticleSystem* ParticleSystem_Get(int32_t system) { return Slot(g_particles.systems, system); }
int32_t ParticleSystem_TableLength() { return int32_t(g_particles.systems.size()); }

// Empties the system and restores its settings, but layerElement and destroyAtRoomEnd survive.
void ParticleSystem_Reset(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ParticleSystem_ClearParticles(system);
    FreeEmitters(*s);
    const int32_t element = s->layerElement;
    const bool destroyAtRoomEnd = s->destroyAtRoomEnd;
    s->oldToNew = true;
    s->depth = 0;
    s->x = s->y = 0;
    s->autoUpdate = s->autoDraw = true;
    s->layerElement = element;
    s->destroyAtRoomEnd = destroyAtRoomEnd;
}

void ParticleSystem_ClearParticles(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    ForgetParticles(*s);
    s->particles.clear();
    s->particles.shrink_to_fit();
}

int32_t ParticleSystem_CountParticles(int32_t system) {
    const ParticleSystem* s = ParticleSystem_Get(system);
    return s != nullptr ? int32_t(s->particles.size()) : 0;
}

// Does nothing for a number of 0 or less, and may add fewer than asked when the limit is near; the
// caller is not told how many.
void ParticleSystem_CreateParticles(int32_t system, float x, float y, int32_t type, int32_t number) {
    if (ParticleSystem* s = CheckedForCreation(system, type)) AppendParticles(*s, x, y, type, number);
}

void ParticleSystem_CreateParticlesColour(int32_t system, float x, float y, int32_t type, int32_t colour,
                                          int32_t number) {
    ParticleSystem* s = CheckedForCreation(system, type);
    if (s == nullptr) return;
    const int32_t n = AppendParticles(*s, x, y, type, number);
    // The new particles are the last n in the list. Types in colour mode 1 or 2 replace this
    // colour at the next update, while the other modes keep it.
    for (size_t i = s->particles.size() - size_t(n); i < s->particles.size(); ++i)
        s->particles[i].colour = uint32_t(colour);
}

void ParticleSystem_SetPosition(int32_t system, float x, float y) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->x = x, s->y = y;
}
void ParticleSystem_SetDepth(int32_t system, float depth) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    s->depth = depth;
    // Called after the new depth is stored, so the hook reads the current value. It runs even when
    // the depth did not change.
    g_particleHooks.depthChanged(system);
}
void ParticleSystem_SetDrawOrder(int32_t system, bool oldToNew) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->oldToNew = oldToNew;
}
void ParticleSystem_SetAutoUpdate(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->autoUpdate = on;
}
void ParticleSystem_SetAutoDraw(int32_t system, bool on) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) s->autoDraw = on;
}

// The order decides what a newcomer goes through: step and death spawns are moved in this same
// update, streamed particles only in the next.
void ParticleSystem_Update(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return;
    LifeAndSpawning(system, *s);
    // A spawn's error report may have ended in a script handler that destroyed the system.
    if ((s = ParticleSystem_Get(system)) == nullptr) return;
    MotionAndAppearance(*s);
    Streams(system, *s);
}

void ParticleSystem_UpdateAll() {
    // Goes by index and reads the table afresh each time, because a script handler run during an
    // update may change it.
    for (size_t i = 0; i < g_particles.systems.size(); ++i) {
        const ParticleSystem* s = g_particles.systems[i].get();
        if (s != nullptr && s->autoUpdate) ParticleSystem_Update(int32_t(i));
    }
}

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t system) {
    ParticleSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    size_t slot = 0;
    while (slot < s->emitters.size() && s->emitters[slot].exists) ++slot;
    if (slot == s->emitters.size()) s->emitters.emplace_back();
    s->emitters[slot] = ParticleEmitter{};
    s->emitters[slot].exists = true;
    ++g_particles.liveEmitters;
    return int32_t(slot);
}

// Only marks the slot as free, so the numbers of the other emitters stay valid.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->exists = false;
        --g_particles.liveEmitters;
    }
}

void ParticleEmitter_DestroyAll(int32_t system) {
    if (ParticleSystem* s = ParticleSystem_Get(system)) FreeEmitters(*s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return LiveEmitter(system, emitter) != nullptr; }

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    // Keeps the emitter alive with default settings, so the live count needs no change.
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) *e = ParticleEmitter{.exists = true};
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution) {
    if (ParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->xMin = xMin, e->xMax = xMax, e->yMin = yMin, e->yMax = yMax;
        e->shape = shape, e->distribution = distribution;
    }
}

// Checks that the slot is there, not that its emitter exists. Values stored in a freed slot have
// no effect, since Streams skips it and ParticleEmitter_Create overwrites it.
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    if (ParticleSystem_Get(system) == nullptr) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    ParticleEmitter* e = EmitterAt(system, emitter);
    if (e == nullptr) {
        DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    e->streamType = type;
    e->streamNumber = number;
}

// Emits particles at random points of the emitter's region. A negative number yields at most one
// particle, decided by a single draw.
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    ParticleEmitter* live = LiveEmitter(system, emitter);
    if (live == nullptr) return;
    const ParticleEmitter e = *live;
    if (number < 0) {
        if (Random_IntMod(number) != 0) return;
        number = 1;
    }
    if (number == 0) return;
    // LiveEmitter found the emitter, so the system is known to exist.
    ParticleSystem& s = *ParticleSystem_Get(system);
    // Every particle would repeat the same refusal: say it once.
    if (ParticleType_Get(type) == nullptr) {
        DebugConsole->Output("part_particles_create :: particle type does not exist!");
        return;
    }
    // Cut to the available room first, so no positions are drawn for particles that would be
    // refused, and the list grows at most once.
    number = RoomFor(number);
    MakeRoom(s, size_t(number));
    for (int32_t k = 0; k < number; ++k) {
        float a = 0, b = 0;
        // Draws a point in the unit square and repeats until it lies inside the shape. Only the
        // ellipse and the diamond reject points, so other shapes finish on the first pass.
        for (;;) {
            a = DistributionPick(0, 1, e.distribution);
            b = DistributionPick(0, 1, e.distribution);
            // Both coordinates favour the ends of their range here, which would crowd points into
            // the corners. Redrawing one of them evenly spreads the points along the edges.
            if (e.distribution == PS_DISTR_INVGAUSSIAN && e.shape != PS_SHAPE_LINE) {
                if (Random_Real(1) < 0.5)
                    a = float(Random_Real(1));
                else
                    b = float(Random_Real(1));
            }
            // The circle of radius 0.5 inside the unit square: a = b = 0.9 gives 0.16 + 0.16 =
            // 0.32, above 0.25, so the point is drawn again.
            if (e.shape == PS_SHAPE_ELLIPSE && (a - 0.5f) * (a - 0.5f) + (b - 0.5f) * (b - 0.5f) > 0.25f) continue;
            if (e.shape == PS_SHAPE_DIAMOND && std::fabs(a - 0.5f) + std::fabs(b - 0.5f) > 0.5f) continue;
            break;
        }
        // Scales the unit square to the region: xMin 10, xMax 30 and a = 0.25 give 15. A line uses
        // a for both axes, which keeps its points on the segment from (xMin, yMin) to (xMax,
        // yMax).
        const float x = e.xMin + (e.xMax - e.xMin) * a;
        const float y = e.yMin + (e.yMax - e.yMin) * (e.shape == PS_SHAPE_LINE ? a : b);
        ParticleSystem_CreateParticles(system, x, y, type, 1);
    }
}

int32_t ParticleEmitter_LiveCount() { return g_particles.liveEmitters; }

// Walks both tables in full; the max indices end at the highest occupied slot, which can lie below
// the table length when later slots are empty.
ParticleCounts Particle_Counts() {
    ParticleCounts c;
    c.systemTableLength = int32_t(g_particles.systems.size());
    for (int32_t i = 0; i < c.systemTableLength; ++i)
        if (g_particles.systems[size_t(i)]) ++c.systems, c.systemMaxIndex = i;
    c.typeTableLength = int32_t(g_particles.types.size());
    for (int32_t i = 0; i < c.typeTableLength; ++i)
        if (g_particles.types[size_t(i)]) ++c.types, c.typeMaxIndex = i;
    c.emitters = g_particles.liveEmitters;
    return c;
}
int64_t Particle_LiveTotal() { return g_particles.liveParticles; }

// Systems go first, and each one still calls the systemDestroyed hook, so the hooks must remain
// callable until this returns. The type generation is not reset but moves on.
void Particles_Shutdown() {
    ParticleSystem_DestroyAll();
    ParticleType_DestroyAll();
    g_particles.liveEmitters = 0;
    g_particles.liveParticles = 0;
    g_particles.limitReported = false;
    ParticleShapes_Free();
}
