// The particle system's bookkeeping: particles and groups made, marked, moved and removed, the
// group table, data reads and settings. The solver is in Physics_ParticleSolve.cpp.
#include "runner/physics/Physics_Particle.h"

#include <algorithm>
#include <cmath>

#include "runner/library/buffers/Buffer.h"
#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_ParticleInternal.h"
#include "runner/runtime/errors/Error.h"

namespace {

// Used for both deletion regions and group polygons; points after the eighth are ignored without a
// report.
constexpr size_t kMaxPolygonPoints = 8;

// Lets readers look without creating anything: it gives null when the world has no system yet,
// where PhysicsParticles_Of would make one.
const PhysicsParticleSystem* SystemOf(const CPhysicsWorld* w) { return w != nullptr ? w->particles : nullptr; }

// Colour bytes red, green, blue from 0xBBGGRR and alpha x 255 truncated, kept inside a byte.
uint32_t PackColour(int32_t colour, float alpha) {
    const float a = alpha * 255.0f;
    // Written as !(a > 0) so that a NaN alpha gives 0 too, since converting NaN or an out-of-range
    // float to an integer is undefined. Alpha 0.5 gives 127.5 and so byte 127; with colour
    // 0x0000FF the result is 0x7F0000FF.
    const uint32_t alphaByte = !(a > 0) ? 0u : a >= 255.0f ? 255u : uint32_t(a);
    return (uint32_t(colour) & 0xFFFFFFu) | alphaByte << 24;
}

// Adds one particle to the end of the six parallel arrays, which must stay equal in length because
// one index serves them all. Answers the new index, or -1 when a non-zero maxCount is reached. The
// group's range is not updated here; the caller does that.
int32_t Append(PhysicsParticleSystem& s, uint32_t flags, b2Vec2 p, b2Vec2 v, uint32_t colour, int32_t category,
               PhysicsParticleGroupRecord* group) {
    if (s.maxCount > 0 && s.count() >= s.maxCount) return -1;
    s.position.push_back(p);
    s.velocity.push_back(v);
    s.flags.push_back(flags);
    s.colour.push_back(colour);
    s.category.push_back(category);
    s.group.push_back(group);
    if ((flags & PARTICLE_FLAG_ZOMBIE) != 0) s.zombies = true;
    return s.count() - 1;
}

// Removal is deferred: the particle keeps its place and index until PhysicsParticles_RemoveZombies
// runs. The system-wide flag must be set along with the particle's bit, or that pass would skip
// its scan.
void Mark(PhysicsParticleSystem& s, int32_t i) {
    s.flags[size_t(i)] |= PARTICLE_FLAG_ZOMBIE;
    s.zombies = true;
}

template <typename Inside>
void MarkInside(CPhysicsWorld* w, Inside inside) {
    // Without a system there are no particles to mark, and a deletion should not create one.
    if (w->particles == nullptr) return;
    PhysicsParticleSystem& s = *w->particles;
    for (int32_t i = 0; i < s.count(); ++i)
        if (inside(s.position[size_t(i)])) Mark(s, i);
}

// The convex hull of the points, counter-clockwise in x-right, y-up terms, collinear points
// dropped: what a polygon of points given one by one, in any order, stands for.
std::vector<b2Vec2> ConvexHull(std::vector<b2Vec2> p) {
    // Sorting by x and then y prepares the two sweeps below and puts equal points side by side,
    // where std::unique can drop them.
    std::sort(p.begin(), p.end(), [](b2Vec2 a, b2Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    p.erase(std::unique(p.begin(), p.end(), [](b2Vec2 a, b2Vec2 b) { return a.x == b.x && a.y == b.y; }), p.end());
    if (p.size() < 3) return {};
    // Room for both chains before the popped points are known.
    std::vector<b2Vec2> hull(2 * p.size());
    size_t k = 0;
    // Lower chain, left to right. A point is popped when the next one does not make a left turn;
    // the <= 0 also drops points in the middle of a straight edge.
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && b2Cross(hull[k - 1] - hull[k - 2], p[i] - hull[k - 2]) <= 0) --k;
        hull[k++] = p[i];
    }
    // Upper chain, right to left, starting at the last point but one because the last already ends
    // the lower chain. The bound named lower keeps the pops from eating into that finished chain.
    for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && b2Cross(hull[k - 1] - hull[k - 2], p[i] - hull[k - 2]) <= 0) --k;
        hull[k++] = p[i];
    }
    // The second sweep ends on the starting point again, so the last entry is cut. The corners of
    // a unit square come out as (0,0), (1,0), (1,1), (0,1). Points in one line leave two entries,
    // and the answer is then empty.
    hull.resize(k - 1);
    return hull.size() >= 3 ? hull : std::vector<b2Vec2>{};
}

// Relies on the counter-clockwise order from ConvexHull: a negative cross product puts the point
// outside that edge, and 0 means on its line, which counts as inside. An empty hull would accept
// any point, so callers refuse it first.
bool InsideHull(const std::vector<b2Vec2>& hull, b2Vec2 q) {
    for (size_t i = 0; i < hull.size(); ++i) {
        const b2Vec2 a = hull[i], b = hull[(i + 1) % hull.size()];
        if (b2Cross(b - a, q - a) < 0) return false;
    }
    return true;
}

// Turns a group number into its record; a number out of range or an empty slot gives null, as does
// a missing system.
PhysicsParticleGroupRecord* GroupAt(const PhysicsParticleSystem* s, int32_t slot) {
    if (s == nullptr || slot < 0 || size_t(slot) >= s->table.size()) return nullptr;
    return s->table[size_t(slot)];
}

// The first empty slot, the table growing to (capacity x 3 + 3) / 2 when there is none.
int32_t TakeSlot(PhysicsParticleSystem& s, PhysicsParticleGroupRecord* g) {
    // A released slot is reused before the table grows, so a number can later name another group.
    // Growth runs 0, 1, 3, 6, 10 and is at least one slot, so the old size is a valid index after
    // the resize.
    size_t slot = 0;
    while (slot < s.table.size() && s.table[slot] != nullptr) ++slot;
    if (slot == s.table.size()) s.table.resize((s.table.size() * 3 + 3) / 2, nullptr);
    s.table[slot] = g;
    g->slot = int32_t(slot);
    return int32_t(slot);
}

// Sets slot to -1 so that a second release does nothing. A deleted group is released at once and
// again when its record is dropped; by then its old slot may belong to another group.
void ReleaseSlot(PhysicsParticleSystem& s, PhysicsParticleGroupRecord* g) {
    if (g->slot >= 0) s.table[size_t(g->slot)] = nullptr;
    g->slot = -1;
}

// Particle indices through old -> new (-1: gone); springs and triads that lose a particle go.
void RemapLinks(PhysicsParticleSystem& s, const std::vector<int32_t>& to) {
    auto gone = [&](int32_t i) { return to[size_t(i)] < 0; };
    // Lost links are erased before renumbering, because both steps look up old indices: a link
    // already rewritten would be tested with the wrong number.
    std::erase_if(s.springs, [&](const PhysicsParticleSpring& k) { return gone(k.a) || gone(k.b); });
    for (PhysicsParticleSpring& k : s.springs) k.a = to[size_t(k.a)], k.b = to[size_t(k.b)];
    std::erase_if(s.triads, [&](const PhysicsParticleTriad& t) { return gone(t.a) || gone(t.b) || gone(t.c); });
    for (PhysicsParticleTriad& t : s.triads) t.a = to[size_t(t.a)], t.b = to[size_t(t.b)], t.c = to[size_t(t.c)];
}

// Reorders every per-particle array so that new index k holds old particle order[k].
void Permute(PhysicsParticleSystem& s, const std::vector<int32_t>& order) {
    // The order must name each old index exactly once, otherwise a particle would be doubled and
    // another lost.
    auto apply = [&](auto& values) {
        std::remove_reference_t<decltype(values)> moved(values.size());
        for (size_t k = 0; k < order.size(); ++k) moved[k] = values[size_t(order[k])];
        values.swap(moved);
    };
    apply(s.position), apply(s.velocity), apply(s.flags), apply(s.colour), apply(s.category), apply(s.group);
    // Inverts the order for the links, which need old to new. For order {2, 0, 1}, new place 0
    // holds old particle 2 and the inverse is {1, 2, 0}.
    std::vector<int32_t> to(order.size());
    for (size_t k = 0; k < order.size(); ++k) to[size_t(order[k])] = int32_t(k);
    RemapLinks(s, to);
    // Ranges still describe the old arrangement at this point, so they are rebuilt from the
    // permuted group array.
    PhysicsParticles_RescanGroups(s);
}

// Frees the records whose range is empty. The slot is emptied before the record goes, since the
// table holds plain pointers into records owned by s.groups.
void DropEmptyGroups(PhysicsParticleSystem& s) {
    std::erase_if(s.groups, [&](const std::unique_ptr<PhysicsParticleGroupRecord>& g) {
        if (g->end > g->first) return false;
        ReleaseSlot(s, g.get());
        return true;
    });
}

bool ParticleValuesFinite(const char* name, std::initializer_list<float> values) {
    if (Physics_Finite(values)) return true;
    Error_Report("%s: the values must be finite numbers", name);
    return false;
}

}  // namespace

// ---- the system ----

PhysicsParticleSystem& PhysicsParticles_Of(CPhysicsWorld* w) {
    // Made on first use, so a world without particles carries no system.
    if (w->particles == nullptr) w->particles = new PhysicsParticleSystem;
    return *w->particles;
}

void PhysicsParticles_Free(CPhysicsWorld* w) {
    delete w->particles;
    // Cleared so that later readers see no system, and so that a later write can make a new one.
    w->particles = nullptr;
}

// Rebuilds each group's [first, end) from the per-particle group pointers. It assumes a group's
// particles lie side by side; a gap would pull strangers into the range. For owners A, A, none, B
// the ranges are A 0 to 2 and B 3 to 4.
void PhysicsParticles_RescanGroups(PhysicsParticleSystem& s) {
    for (auto& g : s.groups) g->first = g->end = -1;
    for (int32_t i = 0; i < s.count(); ++i) {
        PhysicsParticleGroupRecord* g = s.group[size_t(i)];
        if (g == nullptr) continue;
        if (g->first < 0) g->first = i;
        g->end = i + 1;
    }
    // A group that owns no particle gets 0 and 0 instead of the -1 marker, so loops over its range
    // run zero times.
    for (auto& g : s.groups)
        if (g->first < 0) g->first = g->end = 0;
}

// The pass that carries out deferred removal. Survivors keep their relative order, so group runs
// stay unbroken, and then links, ranges and empty groups are brought up to date in that order.
// Particle indices held from before it may no longer fit.
void PhysicsParticles_RemoveZombies(PhysicsParticleSystem& s) {
    if (s.zombies) {
        s.zombies = false;
        // Starts as "gone" for all; survivors then get their new index. With the second of four
        // particles marked it becomes {0, -1, 1, 2}.
        std::vector<int32_t> to(size_t(s.count()), -1);
        size_t k = 0;
        for (size_t i = 0; i < size_t(s.count()); ++i) {
            if ((s.flags[i] & PARTICLE_FLAG_ZOMBIE) != 0) continue;
            to[i] = int32_t(k);
            // Copying in place works because k is at most i: the slot written has already been
            // read.
            s.position[k] = s.position[i], s.velocity[k] = s.velocity[i], s.flags[k] = s.flags[i];
            s.colour[k] = s.colour[i], s.category[k] = s.category[i], s.group[k] = s.group[i];
            ++k;
        }
        s.position.resize(k), s.velocity.resize(k), s.flags.resize(k);
        s.colour.resize(k), s.category.resize(k), s.group.resize(k);
        RemapLinks(s, to);
        PhysicsParticles_RescanGroups(s);
    }
    // Runs even when nothing was marked, because a group can also be empty from the start, for
    // instance when the particle limit left no room for it.
    DropEmptyGroups(s);
}

// Measures the group as if it were one body of equal point masses. Centre and mean velocity need a
// pass of their own first, since inertia and angular momentum are taken relative to them.
PhysicsParticleGroupStats PhysicsParticles_GroupStats(const PhysicsParticleSystem& s,
                                                      const PhysicsParticleGroupRecord& g) {
    PhysicsParticleGroupStats st;
    const int32_t n = g.end - g.first;
    // An empty group answers the default stats and avoids the division by n below.
    if (n <= 0) return st;
    const float m = s.particleMass();
    for (int32_t i = g.first; i < g.end; ++i) st.centre += s.position[size_t(i)], st.velocity += s.velocity[size_t(i)];
    st.centre *= 1.0f / float(n);
    st.velocity *= 1.0f / float(n);
    float momentum = 0;
    for (int32_t i = g.first; i < g.end; ++i) {
        const b2Vec2 r = s.position[size_t(i)] - st.centre;
        st.inertia += m * b2Dot(r, r);
        momentum += m * b2Cross(r, s.velocity[size_t(i)] - st.velocity);
    }
    st.mass = m * float(n);
    // Two particles at (1, 0) and (-1, 0) moving at (0, 1) and (0, -1) have inertia 2m and
    // momentum 2m, so the result is 1 radian per second. A single particle has no inertia and
    // answers 0.
    st.angularVelocity = st.inertia > 0 ? momentum / st.inertia : 0;
    return st;
}

// ---- particles ----

int32_t PhysicsParticle_Create(CPhysicsWorld* w, uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                               float alpha, int32_t category) {
    // Alpha is not in this list because PackColour turns NaN and out-of-range values into a valid
    // byte.
    if (!ParticleValuesFinite("physics_particle_create", {x, y, vx, vy})) return -1;
    const float s = w->scale;
    return Append(PhysicsParticles_Of(w), flags, b2Vec2(x * s, y * s), b2Vec2(vx * s, vy * s),
                  PackColour(colour, alpha), category, nullptr);
}

// An index out of range is ignored. Other indices don't shift yet, so a script can delete several
// particles in a row by the numbers it already has.
void PhysicsParticle_Delete(CPhysicsWorld* w, int32_t index) {
    if (w->particles != nullptr && index >= 0 && index < w->particles->count()) Mark(*w->particles, index);
}

void PhysicsParticle_DeleteRegionCircle(CPhysicsWorld* w, float x, float y, float radius) {
    const float s = w->scale;
    const b2Vec2 c(x * s, y * s);
    const float r = radius * s;
    // Compares squared distances with a strict <, so a particle exactly on the rim stays, a radius
    // of 0 marks nothing and a negative radius acts like its positive.
    MarkInside(w, [&](b2Vec2 p) { return b2DistanceSquared(p, c) < r * r; });
}

void PhysicsParticle_DeleteRegionBox(CPhysicsWorld* w, float x, float y, float halfWidth, float halfHeight) {
    const float s = w->scale;
    const b2Vec2 c(x * s, y * s);
    // Negative half sizes are taken as positive. Unlike the circle, the edge counts as inside.
    const float hw = std::fabs(halfWidth * s), hh = std::fabs(halfHeight * s);
    MarkInside(w, [&](b2Vec2 p) { return std::fabs(p.x - c.x) <= hw && std::fabs(p.y - c.y) <= hh; });
}

void PhysicsParticle_DeleteRegionPoly(CPhysicsWorld* w, const float* points, int32_t n) {
    std::vector<b2Vec2> p;
    for (int32_t i = 0; i < n && p.size() < kMaxPolygonPoints; ++i)
        p.emplace_back(points[2 * i] * w->scale, points[2 * i + 1] * w->scale);
    // The region is the hull of the points, so their order does not matter and a dent in the
    // outline is filled in.
    const std::vector<b2Vec2> hull = ConvexHull(p);
    if (hull.empty()) {
        Error_Report("physics_particle_delete_region_poly: the region needs 3 points that are not in one line");
        return;
    }
    MarkInside(w, [&](b2Vec2 q) { return InsideHull(hull, q); });
}

void PhysicsParticle_SetFlags(CPhysicsWorld* w, int32_t index, uint32_t flags) {
    if (w->particles == nullptr || index < 0 || index >= w->particles->count()) return;
    // Replaces the whole mask; nothing of the earlier flags is kept.
    w->particles->flags[size_t(index)] = flags;
    if ((flags & PARTICLE_FLAG_ZOMBIE) != 0) w->particles->zombies = true;
}

// Category 0 stands for all particles. For them, as in PhysicsParticle_SetFlags, the mask is
// replaced and not merged.
void PhysicsParticle_SetCategoryFlags(CPhysicsWorld* w, int32_t category, uint32_t flags) {
    if (w->particles == nullptr) return;
    PhysicsParticleSystem& s = *w->particles;
    for (size_t i = 0; i < size_t(s.count()); ++i)
        if (category == 0 || s.category[i] == category) s.flags[i] = flags;
    if ((flags & PARTICLE_FLAG_ZOMBIE) != 0) s.zombies = true;
}

int32_t PhysicsParticle_Count(const CPhysicsWorld* w) {
    const PhysicsParticleSystem* s = SystemOf(w);
    return s != nullptr ? s->count() : 0;
}

// Writes the chosen fields particle by particle, in the fixed order flags, position, velocity,
// colour, category, for the range [first, end). A reader must step through them in that same
// order. With all five chosen that is 28 bytes of values per particle.
void PhysicsParticle_GetData(const CPhysicsWorld* w, IBuffer* buffer, uint32_t dataFlags, int32_t first, int32_t end) {
    const PhysicsParticleSystem* s = SystemOf(w);
    const int32_t n = PhysicsParticle_Count(w);
    // A range that does not fit writes nothing at all instead of being cut short. first < n also
    // turns away an empty system.
    if (s == nullptr || buffer == nullptr || !(0 <= first && first <= end && end <= n && first < n)) return;
    // Restored at the end, so the script can read the data back from where it began.
    const int32_t saved = buffer->m_position;
    const float toPixels = 1.0f / w->scale;
    auto write = [&](int32_t type, double value) {
        const RValue v = RValue_MakeReal(value);
        buffer->Write(type, &v);
    };
    for (size_t i = size_t(first); i < size_t(end); ++i) {
        if ((dataFlags & PARTICLE_DATA_TYPE_FLAGS) != 0) write(eBuffer_U32, s->flags[i]);
        if ((dataFlags & PARTICLE_DATA_POSITION) != 0) {
            write(eBuffer_F32, s->position[i].x * toPixels);
            write(eBuffer_F32, s->position[i].y * toPixels);
        }
        if ((dataFlags & PARTICLE_DATA_VELOCITY) != 0) {
            write(eBuffer_F32, s->velocity[i].x * toPixels);
            write(eBuffer_F32, s->velocity[i].y * toPixels);
        }
        if ((dataFlags & PARTICLE_DATA_COLOUR) != 0) {
            const uint32_t c = s->colour[i];
            const uint32_t red = c & 0xFF, green = (c >> 8) & 0xFF, blue = (c >> 16) & 0xFF, alpha = c >> 24;
            // Stored colours have red in the lowest byte; the buffer gets alpha, red, green, blue
            // from the top down. Stored 0x7F0000FF is written as 0x7FFF0000.
            write(eBuffer_U32, alpha << 24 | red << 16 | green << 8 | blue);
        }
        if ((dataFlags & PARTICLE_DATA_CATEGORY) != 0) write(eBuffer_S32, s->category[i]);
    }
    buffer->Seek(BUFFER_SEEK_START, saved);
}

// ---- groups ----

void PhysicsParticleGroup_Begin(CPhysicsWorld* w, uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                float vx, float vy, float angularVelocity, int32_t colour, float alpha, float strength,
                                int32_t category) {
    // The definition lives in the system between calls: this fills the general part, the shape
    // calls fill the rest, and PhysicsParticleGroup_End reads it. Lengths are converted with the
    // scale of the moment, so a later change of scale does not reach them.
    PhysicsParticleGroupDef& d = PhysicsParticles_Of(w).def;
    const float s = w->scale;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position.Set(x * s, y * s);
    d.angle = -angle * b2_pi / 180.0f;
    d.linearVelocity.Set(vx * s, vy * s);
    d.angularVelocity = angularVelocity * b2_pi / 180.0f;
    d.colour = PackColour(colour, alpha);
    d.strength = strength;
    d.category = category;
}

void PhysicsParticleGroup_SetCircle(CPhysicsWorld* w, float radius) {
    PhysicsParticleGroupDef& d = PhysicsParticles_Of(w).def;
    d.shape = ParticleShapeKind::CIRCLE;
    d.radius = std::fabs(radius * w->scale);
}

void PhysicsParticleGroup_SetBox(CPhysicsWorld* w, float halfWidth, float halfHeight) {
    PhysicsParticleGroupDef& d = PhysicsParticles_Of(w).def;
    d.shape = ParticleShapeKind::BOX;
    // A half size of 0 is taken as 1 pixel, which at a scale of 0.1 gives 0.1 world units, so the
    // box keeps some area.
    d.halfExtents.Set(std::fabs((halfWidth == 0 ? 1 : halfWidth) * w->scale),
                      std::fabs((halfHeight == 0 ? 1 : halfHeight) * w->scale));
}

void PhysicsParticleGroup_SetPolygon(CPhysicsWorld* w) {
    PhysicsParticleGroupDef& d = PhysicsParticles_Of(w).def;
    d.shape = ParticleShapeKind::POLYGON;
    // Drops the points of an earlier polygon, which would otherwise become part of this one.
    d.points.clear();
}

void PhysicsParticleGroup_AddPoint(CPhysicsWorld* w, float x, float y) {
    PhysicsParticleGroupDef& d = PhysicsParticles_Of(w).def;
    // Ignored unless PhysicsParticleGroup_SetPolygon was the last shape call.
    if (d.shape == ParticleShapeKind::POLYGON && d.points.size() < kMaxPolygonPoints)
        d.points.emplace_back(x * w->scale, y * w->scale);
}

namespace {

// The shape of the definition as a test of local points and its local box; false (reported)
// when it cannot be filled.
struct FillShape {
    ParticleShapeKind kind = ParticleShapeKind::NONE;
    float radius = 0;
    b2Vec2 half{0, 0};
    std::vector<b2Vec2> hull;
    // The corners of the shape's bounding box, which set how far the lattice in
    // PhysicsParticleGroup_End reaches.
    b2Vec2 lower{0, 0}, upper{0, 0};
    // Takes a point in the group's own frame, before rotation and placement. The outline counts as
    // inside for all three shapes.
    bool Inside(b2Vec2 p) const {
        switch (kind) {
            case ParticleShapeKind::CIRCLE: return b2Dot(p, p) <= radius * radius;
            case ParticleShapeKind::BOX: return std::fabs(p.x) <= half.x && std::fabs(p.y) <= half.y;
            case ParticleShapeKind::POLYGON: return InsideHull(hull, p);
            default: return false;
        }
    }
};

bool MakeFillShape(const PhysicsParticleGroupDef& d, FillShape* f) {
    f->kind = d.shape;
    switch (d.shape) {
        case ParticleShapeKind::NONE:
            Error_Report("physics_particle_group_end: the group has no shape");
            return false;
        case ParticleShapeKind::CIRCLE:
            f->radius = d.radius;
            f->lower.Set(-d.radius, -d.radius), f->upper.Set(d.radius, d.radius);
            break;
        case ParticleShapeKind::BOX:
            f->half = d.halfExtents;
            f->lower = -d.halfExtents, f->upper = d.halfExtents;
            break;
        case ParticleShapeKind::POLYGON:
            f->hull = ConvexHull(d.points);
            if (f->hull.empty()) {
                Error_Report("physics_particle_group_end: the polygon needs 3 points that are not in one line");
                return false;
            }
            // Starts from a hull point and not from zero, otherwise the box would stretch to the
            // origin for a polygon that lies away from it.
            f->lower = f->upper = f->hull[0];
            for (b2Vec2 p : f->hull) f->lower = b2Min(f->lower, p), f->upper = b2Max(f->upper, p);
            break;
    }
    // Tested on the finished box, so sizes that overflowed in scaling are caught as well.
    // PhysicsParticleGroup_End turns these numbers into integer counts, which needs them finite.
    if (!Physics_Finite({f->lower.x, f->lower.y, f->upper.x, f->upper.y, d.position.x, d.position.y, d.angle,
                         d.linearVelocity.x, d.linearVelocity.y, d.angularVelocity, d.strength})) {
        Error_Report("physics_particle_group_end: the group's values must be finite numbers");
        return false;
    }
    return true;
}

// Springs between lattice neighbours (across, down and both diagonals) and triads over each
// lattice square's two triangles; cell[] maps lattice places to particles (-1 none).
void LinkLattice(PhysicsParticleSystem& s, const PhysicsParticleGroupDef& d, const std::vector<int32_t>& cell,
                 int32_t columns, int32_t rows) {
    const bool springs = (d.flags & PARTICLE_FLAG_SPRING) != 0, elastic = (d.flags & PARTICLE_FLAG_ELASTIC) != 0;
    if (!springs && !elastic) return;
    // A place past the right or bottom edge reads as -1, like an empty one, so the loop below
    // needs no special case for the border.
    auto at = [&](int32_t cx, int32_t cy) { return cx < columns && cy < rows ? cell[size_t(cy * columns + cx)] : -1; };
    auto spring = [&](int32_t a, int32_t b) {
        if (a >= 0 && b >= 0)
            s.springs.push_back({a, b, b2Distance(s.position[size_t(a)], s.position[size_t(b)]), d.strength});
    };
    auto triad = [&](int32_t a, int32_t b, int32_t c) {
        if (a < 0 || b < 0 || c < 0) return;
        const b2Vec2 pa = s.position[size_t(a)], pb = s.position[size_t(b)], pc = s.position[size_t(c)];
        // A triad stores its corners relative to their centroid, which records the triangle's rest
        // shape apart from where it stands.
        const b2Vec2 m = (1.0f / 3.0f) * (pa + pb + pc);
        s.triads.push_back({a, b, c, pa - m, pb - m, pc - m, d.strength});
    };
    // Each place links only to the right and downwards, so no link is made twice. A full 2 by 2
    // lattice gets six springs (four sides, two diagonals) and two triads.
    for (int32_t cy = 0; cy < rows; ++cy)
        for (int32_t cx = 0; cx < columns; ++cx) {
            const int32_t p = at(cx, cy), right = at(cx + 1, cy), down = at(cx, cy + 1), diag = at(cx + 1, cy + 1);
            if (springs) spring(p, right), spring(p, down), spring(p, diag), spring(right, down);
            if (elastic) triad(p, right, down), triad(right, diag, down);
        }
}

}  // namespace

// Fills the defined shape with particles on a square lattice, links them where the flags ask for
// it, and answers the group's table slot, or -1 after a report. The definition is left as it was.
int32_t PhysicsParticleGroup_End(CPhysicsWorld* w) {
    PhysicsParticleSystem& s = PhysicsParticles_Of(w);
    const PhysicsParticleGroupDef& d = s.def;
    FillShape shape;
    if (!MakeFillShape(d, &shape)) return -1;
    const float stride = s.stride();
    const b2Transform xf(d.position, b2Rot(d.angle));
    // Lattice places from the first multiple of the stride at or below the box's lower corner.
    const float x0 = std::floor(shape.lower.x / stride) * stride, y0 = std::floor(shape.lower.y / stride) * stride;
    // With a stride of 1.5 and a circle of radius 2, x0 is -3 and there are int(5 / 1.5) + 1 = 4
    // columns at -3, -1.5, 0 and 1.5. The first lies outside and is turned away by Inside.
    const int64_t columns64 = int64_t((shape.upper.x - x0) / stride) + 1, rows64 = int64_t((shape.upper.y - y0) / stride) + 1;
    // The cap of 16,777,216 places is checked in 64 bits, before the counts are narrowed and the
    // cell table is allocated.
    if (columns64 * rows64 > (int64_t(1) << 24)) {
        Error_Report("physics_particle_group_end: the shape holds too many particles for the particle radius");
        return -1;
    }
    const int32_t columns = int32_t(columns64), rows = int32_t(rows64);
    auto owned = std::make_unique<PhysicsParticleGroupRecord>();
    PhysicsParticleGroupRecord* g = owned.get();
    g->groupFlags = d.groupFlags;
    g->strength = d.strength;
    g->transform = xf;
    // New particles are appended at the end of the arrays, so the group starts as one unbroken run
    // from here.
    g->first = g->end = s.count();
    std::vector<int32_t> cell(size_t(columns) * size_t(rows), -1);
    // Set when Append meets the particle limit. Filling stops, but the particles already made stay
    // and form a smaller group.
    bool full = false;
    for (int32_t cy = 0; cy < rows && !full; ++cy)
        for (int32_t cx = 0; cx < columns && !full; ++cx) {
            const b2Vec2 local(x0 + float(cx) * stride, y0 + float(cy) * stride);
            if (!shape.Inside(local)) continue;
            const b2Vec2 p = b2Mul(xf, local);
            // The velocity of a rigid body turning about the group's position: the linear part
            // plus a part that grows with the distance from that point.
            const b2Vec2 v = d.linearVelocity + b2Cross(d.angularVelocity, p - d.position);
            const int32_t i = Append(s, d.flags, p, v, d.colour, d.category, g);
            if (i < 0) full = true;
            else cell[size_t(cy * columns + cx)] = i;
        }
    g->end = s.count();
    // Needs the particles in place, because rest lengths and rest shapes are measured from their
    // positions.
    LinkLattice(s, d, cell, columns, rows);
    // Moving the unique_ptr doesn't move the record, so g and the pointers already stored per
    // particle stay valid.
    s.groups.push_back(std::move(owned));
    return TakeSlot(s, g);
}

// Merges the source group into the target, which keeps its own slot, strength and transform. The
// source's slot is released and its record freed, so b must not be used after the last line.
// Unknown groups or joining a group to itself do nothing.
void PhysicsParticleGroup_Join(CPhysicsWorld* w, int32_t target, int32_t source) {
    PhysicsParticleGroupRecord* a = GroupAt(w->particles, target);
    PhysicsParticleGroupRecord* b = GroupAt(w->particles, source);
    if (a == nullptr || b == nullptr || a == b) return;
    PhysicsParticleSystem& s = *w->particles;
    // The source's particles move to just after the target's, so the joined group is one run (an
    // empty target simply takes the source's run).
    std::vector<int32_t> order;
    // For A, A, x, B, B with A as target the order becomes 0, 1, 3, 4, 2: the source's run follows
    // the target's last particle and is skipped at its old place.
    order.reserve(size_t(s.count()));
    const bool targetEmpty = a->end <= a->first;
    for (int32_t i = 0; i < s.count(); ++i) {
        if (!targetEmpty && i >= b->first && i < b->end) continue;
        order.push_back(i);
        if (!targetEmpty && i == a->end - 1)
            for (int32_t k = b->first; k < b->end; ++k) order.push_back(k);
    }
    // Ownership changes before Permute, because Permute rebuilds the ranges from these pointers.
    for (int32_t k = b->first; k < b->end; ++k) s.group[size_t(k)] = a;
    a->groupFlags |= b->groupFlags;
    ReleaseSlot(s, b);
    Permute(s, order);
    DropEmptyGroups(s);
}

void PhysicsParticleGroup_Delete(CPhysicsWorld* w, int32_t group) {
    PhysicsParticleGroupRecord* g = GroupAt(w->particles, group);
    if (g == nullptr) return;
    // The particles still point at the record, so it is not freed here; DropEmptyGroups frees it
    // after the marked particles are removed. Releasing the slot already makes the number unknown
    // to scripts.
    for (int32_t i = g->first; i < g->end; ++i) Mark(*w->particles, i);
    ReleaseSlot(*w->particles, g);
}

// The length of the run, so particles marked for removal still count until the next removal pass.
int32_t PhysicsParticleGroup_Count(const CPhysicsWorld* w, int32_t group) {
    const PhysicsParticleGroupRecord* g = GroupAt(SystemOf(w), group);
    return g != nullptr ? g->end - g->first : 0;
}

// On false the two outputs are left untouched.
bool PhysicsParticleGroup_Range(const CPhysicsWorld* w, int32_t group, int32_t* first, int32_t* end) {
    const PhysicsParticleGroupRecord* g = GroupAt(SystemOf(w), group);
    if (g == nullptr) return false;
    *first = g->first;
    *end = g->end;
    return true;
}

void PhysicsParticleGroup_SetFlags(CPhysicsWorld* w, int32_t group, uint32_t groupFlags) {
    if (PhysicsParticleGroupRecord* g = GroupAt(w->particles, group)) g->groupFlags = groupFlags;
}

uint32_t PhysicsParticleGroup_GetFlags(const CPhysicsWorld* w, int32_t group) {
    const PhysicsParticleGroupRecord* g = GroupAt(SystemOf(w), group);
    return g != nullptr ? g->groupFlags : 0;
}

double PhysicsParticleGroup_Get(const CPhysicsWorld* w, int32_t group, PhysicsParticleGroupValue which) {
    const PhysicsParticleGroupRecord* g = GroupAt(SystemOf(w), group);
    if (g == nullptr) return 0;
    const float toPixels = 1.0f / w->scale;
    // Position and angle come from the stored transform and need no particles, so they are
    // answered before the statistics.
    if (which == PARTICLE_GROUP_X) return g->transform.p.x * toPixels;
    if (which == PARTICLE_GROUP_Y) return g->transform.p.y * toPixels;
    if (which == PARTICLE_GROUP_ANGLE) return g->transform.q.GetAngle() * 180.0f / b2_pi;
    // Walks the group's particles twice on each call, so reading several of these values repeats
    // the whole sum.
    const PhysicsParticleGroupStats st = PhysicsParticles_GroupStats(*w->particles, *g);
    switch (which) {
        case PARTICLE_GROUP_MASS: return st.mass;
        case PARTICLE_GROUP_INERTIA: return st.inertia;
        case PARTICLE_GROUP_CENTRE_X: return st.centre.x * toPixels;
        case PARTICLE_GROUP_CENTRE_Y: return st.centre.y * toPixels;
        case PARTICLE_GROUP_VELOCITY_X: return st.velocity.x * toPixels;
        case PARTICLE_GROUP_VELOCITY_Y: return st.velocity.y * toPixels;
        case PARTICLE_GROUP_ANGULAR_VELOCITY: return st.angularVelocity * 180.0f / b2_pi;
        default: return 0;
    }
}

// ---- settings ----

double PhysicsParticle_GetSetting(const CPhysicsWorld* w, PhysicsParticleSetting which) {
    // Supplies the default settings for a world without particles, so asking for one does not
    // create a system.
    static const PhysicsParticleSystem defaults;
    const PhysicsParticleSystem* s = SystemOf(w) != nullptr ? SystemOf(w) : &defaults;
    switch (which) {
        case PARTICLE_MAX_COUNT: return s->maxCount;
        case PARTICLE_RADIUS: return s->radius / w->scale;
        case PARTICLE_DENSITY: return s->density;
        case PARTICLE_DAMPING: return s->damping;
        case PARTICLE_GRAVITY_SCALE: return s->gravityScale;
    }
    return 0;
}

void PhysicsParticle_SetSetting(CPhysicsWorld* w, PhysicsParticleSetting which, double value) {
    PhysicsParticleSystem& s = PhysicsParticles_Of(w);
    const float v = float(value);
    // Tests the value after narrowing, so a double too large for a float is refused too.
    if (!std::isfinite(v)) return Error_Report("physics_particle: the setting must be a finite number");
    switch (which) {
        case PARTICLE_MAX_COUNT:
            // Compares the double and not v, because a float can't hold 2147483647 exactly. With
            // 10 particles present, 5 is refused while 10 and 0 pass.
            if (value < 0 || (value > 0 && value < s.count()) || value > 2147483647.0)
                return Error_Report("physics_particle_set_max_count: the count must be 0 (no limit) or at least the "
                                    "number of particles");
            s.maxCount = int32_t(value);
            break;
        case PARTICLE_RADIUS:
            // Tests the scaled radius, since a tiny value can become 0 and a huge one infinite in
            // the multiplication.
            if (!(v * w->scale > 0) || !std::isfinite(v * w->scale))
                return Error_Report("physics_particle_set_radius: the radius must be above 0");
            s.radius = v * w->scale;
            break;
        case PARTICLE_DENSITY:
            if (!(v > 0)) return Error_Report("physics_particle_set_density: the density must be above 0");
            s.density = v;
            break;
        case PARTICLE_DAMPING:
            if (v < 0) return Error_Report("physics_particle_set_damping: the damping must be 0 or more");
            s.damping = v;
            break;
        case PARTICLE_GRAVITY_SCALE: s.gravityScale = v; break;
    }
}
