// The particle solver: one world sub-step of the particles, run just before Box2D's, so that the
// impulses particles give dynamic bodies are integrated by the same Box2D step.
//
// A sub-step is cut into as many particle steps (at most 8) as keep gravity's drift within a step
// small beside a diameter, and no particle moves more than a diameter a step (the critical
// velocity, a diameter a step, is the speed limit); with fixtures looked for out to a diameter and
// a half, no particle can cross a surface between two looks. Each particle step:
//   1. gravity (times the gravity scale) for every particle but walls;
//   2. contacts: particle pairs closer than a diameter, found through a spatial hash of
//      diameter-sized cells (each particle keyed by its cell's row and column, the keys put in
//      order by two counting sorts, so that a cell's particles and its neighbour cells' lie side by
//      side in memory; each pair seen once through the half neighbourhood), and particle-fixture
//      pairs through Box2D's broad phase and our own distance to each shape;
//   3. velocity changes between neighbours: pressure from the summed contact weights, damping of
//      approaching pairs, then the flags' own (viscous, powder, tensile, colour mixing, solid
//      groups' ejection), springs and elastic triads;
//   4. the speed limit, then non-penetration and friction against fixtures, shared with dynamic
//      bodies as impulses; rigid groups then move as one body (their velocities replaced by the
//      group's rigid motion), alternating with the fixture pass a few times so that a rigid group
//      resting on a fixture stops as a whole instead of sinking;
//   5. positions advance; walls stay.
// Strengths are fractions of the critical velocity, a diameter a step, so that behaviour does not
// hang on the particle size or the step length.
#include <algorithm>
#include <cmath>
#include <span>

#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_Particle.h"
#include "runner/physics/Physics_ParticleInternal.h"

namespace {

constexpr int32_t kMaxParticleSteps = 8;
constexpr int32_t kRigidIterations = 4;
constexpr float kMinWeight = 1.0f;  // summed neighbour weight at which pressure starts
constexpr float kMaxWeight = 5.0f;
constexpr float kPressureStrength = 0.05f;
constexpr float kViscousStrength = 0.25f;
constexpr float kSpringStrength = 0.25f;
constexpr float kElasticStrength = 0.25f;
constexpr float kPowderStrength = 0.5f;
constexpr float kPowderWeight = 0.25f;
constexpr float kTensionPressure = 0.2f;
constexpr float kTensionNormal = 0.2f;
constexpr float kColourMixing = 0.5f;
constexpr float kEjectionStrength = 0.5f;
constexpr float kPenetrationRecovery = 0.5f;

struct Step {
    float h;          // seconds
    float critical;   // diameter / h
    float diameter, radius;
    float mass;       // of one particle
};

std::span<const PhysicsParticleContact> Contacts(const PhysicsParticleSystem& s) {
    return {s.contacts.data(), s.contactCount};
}

int32_t CellOf(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int32_t(std::floor(v));
}
// Row-major cell keys: ordered by cell row, then by column, as unsigned numbers.
uint64_t CellKey(int32_t cx, int32_t cy) {
    return uint64_t(uint32_t(cy) ^ 0x80000000u) << 32 | (uint32_t(cx) ^ 0x80000000u);
}
int32_t KeyColumn(uint64_t key) { return int32_t(uint32_t(key) ^ 0x80000000u); }
int32_t KeyRow(uint64_t key) { return int32_t(uint32_t(key >> 32) ^ 0x80000000u); }

// The proxies sorted by the cell each particle is in, with their positions beside them in that
// order: two stable counting sorts (by column, then by row) when the particles span a moderate
// number of cells, which they do while they stay together; a comparison sort otherwise.
void SortProxies(PhysicsParticleSystem& s, float inverseCell) {
    const size_t n = size_t(s.count());
    std::vector<PhysicsParticleProxy>& proxies = s.proxies;
    proxies.resize(n);
    int32_t lowX = INT32_MAX, highX = INT32_MIN, lowY = INT32_MAX, highY = INT32_MIN;
    std::vector<int32_t>& column = s.cellColumn;
    std::vector<int32_t>& row = s.cellRow;
    column.resize(n), row.resize(n);
    for (size_t i = 0; i < n; ++i) {
        column[i] = CellOf(s.position[i].x * inverseCell), row[i] = CellOf(s.position[i].y * inverseCell);
        lowX = std::min(lowX, column[i]), highX = std::max(highX, column[i]);
        lowY = std::min(lowY, row[i]), highY = std::max(highY, row[i]);
    }
    const int64_t spanX = int64_t(highX) - lowX + 1, spanY = int64_t(highY) - lowY + 1;
    if (spanX + spanY > 8 * int64_t(n) + 1024) {
        for (size_t i = 0; i < n; ++i) proxies[i] = {CellKey(column[i], row[i]), int32_t(i)};
        std::sort(proxies.begin(), proxies.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    } else {
        std::vector<int32_t>& count = s.cellCount;
        std::vector<int32_t>& byColumn = s.byColumn;
        byColumn.resize(n);
        count.assign(size_t(spanX) + 1, 0);
        for (size_t i = 0; i < n; ++i) ++count[size_t(column[i] - lowX) + 1];
        for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        for (size_t i = 0; i < n; ++i) byColumn[size_t(count[size_t(column[i] - lowX)]++)] = int32_t(i);
        count.assign(size_t(spanY) + 1, 0);
        for (size_t i = 0; i < n; ++i) ++count[size_t(row[i] - lowY) + 1];
        for (size_t c = 1; c < count.size(); ++c) count[c] += count[c - 1];
        for (int32_t i : byColumn)
            proxies[size_t(count[size_t(row[size_t(i)] - lowY)]++)] = {CellKey(column[size_t(i)], row[size_t(i)]), i};
    }
    s.proxyPosition.resize(n);
    for (size_t k = 0; k < n; ++k) s.proxyPosition[k] = s.position[size_t(proxies[k].index)];
}

// The first proxy at or after key.
size_t FirstAtOrAfter(const std::vector<PhysicsParticleProxy>& proxies, uint64_t key) {
    return size_t(std::lower_bound(proxies.begin(), proxies.end(), key,
                                   [](const PhysicsParticleProxy& p, uint64_t k) { return p.key < k; }) -
                  proxies.begin());
}

// Every pair closer than a diameter, once: each proxy against the later ones in its own cell and
// the next cell of its row, and against the three cells below it in the next row, which a second
// cursor walks forward as the first does. Each particle's summed contact weight comes along.
void FindParticleContacts(PhysicsParticleSystem& s, const Step& st) {
    const std::vector<PhysicsParticleProxy>& proxies = s.proxies;
    const b2Vec2* at = s.proxyPosition.data();
    const size_t n = proxies.size();
    const float d2 = st.diameter * st.diameter, inverseDiameter = 1.0f / st.diameter;
    s.weight.assign(n, 0.0f);
    float* weight = s.weight.data();
    // The storage keeps its size from step to step and contactCount says how much is in use, so
    // that candidates are written without a branch and only the ones in reach are kept.
    std::vector<PhysicsParticleContact>& contacts = s.contacts;
    size_t made = 0;
    size_t below = 0;
    for (size_t a = 0; a < n; ++a) {
        const uint64_t key = proxies[a].key;
        const int32_t cx = KeyColumn(key), cy = KeyRow(key);
        const b2Vec2 pa = at[a];
        const int32_t ia = proxies[a].index;
        const uint64_t belowStart = CellKey(cx - 1, cy + 1);
        while (below < n && proxies[below].key < belowStart) ++below;
        // Two runs of candidates: the rest of this row's two cells, and the row below's three.
        const size_t starts[2] = {a + 1, below};
        const uint64_t ends[2] = {CellKey(cx + 1, cy), CellKey(cx + 1, cy + 1)};
        for (int32_t run = 0; run < 2; ++run) {
            size_t end = starts[run];
            while (end < n && proxies[end].key <= ends[run]) ++end;
            if (contacts.size() < made + (end - starts[run])) contacts.resize(2 * (made + (end - starts[run])) + 64);
            PhysicsParticleContact* out = contacts.data();
            for (size_t b = starts[run]; b < end; ++b) {
                const float dx = at[b].x - pa.x, dy = at[b].y - pa.y;
                const float l2 = dx * dx + dy * dy;
                const bool touching = l2 < d2 && l2 > 0;
                const float l = std::sqrt(std::max(l2, 1e-30f)), inverse = 1.0f / l;
                const float w = touching ? 1.0f - l * inverseDiameter : 0.0f;
                const int32_t ib = proxies[b].index;
                out[made] = {ia, ib, w, b2Vec2(dx * inverse, dy * inverse)};
                weight[ia] += w;
                weight[ib] += w;
                made += touching ? 1 : 0;
            }
        }
    }
    s.contactCount = made;
}

// ---- particles against fixtures ----

struct Nearest {
    float distance;
    b2Vec2 normal;  // world frame, out of the shape
};

b2Vec2 ClosestOnSegment(b2Vec2 a, b2Vec2 b, b2Vec2 p) {
    const b2Vec2 e = b - a;
    const float l2 = b2Dot(e, e);
    const float t = l2 > 0 ? std::clamp(b2Dot(p - a, e) / l2, 0.0f, 1.0f) : 0.0f;
    return a + t * e;
}

Nearest FromPoint(b2Vec2 p, b2Vec2 q, b2Vec2 fallback) {
    const b2Vec2 d = p - q;
    const float l = d.Length();
    return l > 1e-6f ? Nearest{l, (1.0f / l) * d} : Nearest{0, fallback};
}

Nearest ToSegment(b2Vec2 a, b2Vec2 b, b2Vec2 p) {
    const b2Vec2 e = b - a;
    b2Vec2 side(e.y, -e.x);
    side.Normalize();
    if (b2Dot(p - a, side) < 0) side = -side;
    return FromPoint(p, ClosestOnSegment(a, b, p), side);
}

Nearest ToPolygon(const b2PolygonShape& poly, b2Vec2 p) {
    float best = -1e30f;
    int32_t face = 0;
    for (int32_t i = 0; i < poly.m_count; ++i) {
        const float sep = b2Dot(poly.m_normals[i], p - poly.m_vertices[i]);
        if (sep > best) best = sep, face = i;
    }
    if (best <= 0) return Nearest{best - poly.m_radius, poly.m_normals[face]};
    Nearest out{1e30f, poly.m_normals[face]};
    for (int32_t i = 0; i < poly.m_count; ++i) {
        const Nearest n = FromPoint(p, ClosestOnSegment(poly.m_vertices[i], poly.m_vertices[(i + 1) % poly.m_count], p),
                                    poly.m_normals[i]);
        if (n.distance < out.distance) out = n;
    }
    out.distance -= poly.m_radius;
    return out;
}

// The distance from a world point to one child of a shape, in the shape's own frame turned back.
Nearest DistanceToChild(const b2Shape* shape, int32_t child, const b2Transform& xf, b2Vec2 worldPoint) {
    const b2Vec2 p = b2MulT(xf, worldPoint);
    Nearest n{1e30f, b2Vec2(0, -1)};
    switch (shape->GetType()) {
        case b2Shape::e_circle: {
            const auto* c = static_cast<const b2CircleShape*>(shape);
            n = FromPoint(p, c->m_p, b2Vec2(0, -1));
            n.distance -= c->m_radius;
            break;
        }
        case b2Shape::e_polygon: n = ToPolygon(*static_cast<const b2PolygonShape*>(shape), p); break;
        case b2Shape::e_edge: {
            const auto* e = static_cast<const b2EdgeShape*>(shape);
            n = ToSegment(e->m_vertex1, e->m_vertex2, p);
            break;
        }
        case b2Shape::e_chain: {
            b2EdgeShape e;
            static_cast<const b2ChainShape*>(shape)->GetChildEdge(&e, child);
            n = ToSegment(e.m_vertex1, e.m_vertex2, p);
            break;
        }
        default: break;
    }
    n.normal = b2Mul(xf.q, n.normal);
    return n;
}

class FixtureQuery final : public b2QueryCallback {
public:
    explicit FixtureQuery(std::vector<b2Fixture*>* out) : m_out(out) {}
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) m_out->push_back(fixture);
        return true;
    }

private:
    std::vector<b2Fixture*>* m_out;
};

void FindBodyContacts(CPhysicsWorld* w, PhysicsParticleSystem& s, const Step& st) {
    s.bodyContacts.clear();
    const int32_t n = s.count();
    b2AABB all{s.position[0], s.position[0]};
    for (const b2Vec2& p : s.position) all.lowerBound = b2Min(all.lowerBound, p), all.upperBound = b2Max(all.upperBound, p);
    // A particle moves at most a diameter a step, so one farther than a diameter and a half cannot
    // reach closer than a radius before the next look.
    const float reach = 1.5f * st.diameter;
    const b2Vec2 margin(reach, reach);
    all.lowerBound -= margin;
    all.upperBound += margin;
    s.fixtures.clear();
    FixtureQuery query(&s.fixtures);
    w->world.QueryAABB(&query, all);
    const float inverseCell = 1.0f / st.diameter;
    for (b2Fixture* f : s.fixtures) {
        b2Body* body = f->GetBody();
        const b2Shape* shape = f->GetShape();
        const b2Transform& xf = body->GetTransform();
        for (int32_t child = 0; child < shape->GetChildCount(); ++child) {
            b2AABB box = f->GetAABB(child);
            box.lowerBound = b2Max(box.lowerBound - margin, all.lowerBound);
            box.upperBound = b2Min(box.upperBound + margin, all.upperBound);
            if (box.lowerBound.x > box.upperBound.x || box.lowerBound.y > box.upperBound.y) continue;
            auto test = [&](int32_t i) {
                const b2Vec2 p = s.position[size_t(i)];
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y || p.y > box.upperBound.y)
                    return;
                const Nearest near = DistanceToChild(shape, child, xf, p);
                if (near.distance >= reach) return;
                const float weight = std::clamp(1.0f - near.distance / st.diameter, 0.0f, 1.0f);
                s.bodyContacts.push_back({i, body, f, near.distance, weight, near.normal});
            };
            const int32_t x0 = CellOf(box.lowerBound.x * inverseCell), x1 = CellOf(box.upperBound.x * inverseCell);
            const int32_t y0 = CellOf(box.lowerBound.y * inverseCell), y1 = CellOf(box.upperBound.y * inverseCell);
            // Row by row through the sorted proxies; a box of many rows over all particles.
            if (int64_t(y1) - y0 + 1 <= int64_t(n)) {
                for (int32_t cy = y0; cy <= y1; ++cy) {
                    const uint64_t last = CellKey(x1, cy);
                    for (size_t k = FirstAtOrAfter(s.proxies, CellKey(x0, cy)); k < s.proxies.size() && s.proxies[k].key <= last; ++k)
                        test(s.proxies[k].index);
                }
            } else {
                for (int32_t i = 0; i < n; ++i) test(i);
            }
        }
    }
}

// ---- velocity changes between particles ----

void SolvePressureAndDamping(PhysicsParticleSystem& s, const Step& st) {
    std::vector<float>& weight = s.weight;  // the particle contacts' share summed as they were found
    for (const PhysicsParticleBodyContact& c : s.bodyContacts) weight[size_t(c.index)] += c.weight;
    // Pressure as a velocity per unit of contact weight, from the weight above the rest weight.
    std::vector<float>& pressure = s.pressure;
    pressure.resize(size_t(s.count()));
    const float perWeight = kPressureStrength * st.critical;
    for (size_t i = 0; i < pressure.size(); ++i)
        pressure[i] = perWeight * std::max(0.0f, std::min(weight[i], kMaxWeight) - kMinWeight);
    const float damping = std::min(s.damping, 1.0f) * 0.5f;
    b2Vec2* v = s.velocity.data();
    for (const PhysicsParticleContact& c : Contacts(s)) {
        const float push = c.weight * (pressure[size_t(c.a)] + pressure[size_t(c.b)]);
        const float closing = b2Dot(v[c.b] - v[c.a], c.normal);
        const float change = push - (closing < 0 ? damping * std::min(1.0f, c.weight * 2) * closing : 0.0f);
        v[c.a] -= change * c.normal;
        v[c.b] += change * c.normal;
    }
    for (const PhysicsParticleBodyContact& c : s.bodyContacts) {
        const b2Vec2 dv = c.weight * pressure[size_t(c.index)] * c.normal;
        v[c.index] += dv;
        if (c.body->GetType() == b2_dynamicBody)
            c.body->ApplyLinearImpulse(-st.mass * dv, s.position[size_t(c.index)], true);
    }
}

uint32_t MixChannel(uint32_t a, uint32_t b, float k, int32_t shift, uint32_t* into) {
    const int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
    const int32_t delta = int32_t(float(cb - ca) * k);
    *into |= uint32_t(cb - delta) << shift;
    return uint32_t(ca + delta) << shift;
}

void SolveFlagged(PhysicsParticleSystem& s, const Step& st, uint32_t allFlags, bool anySolid) {
    constexpr uint32_t kPairFlags =
        PARTICLE_FLAG_VISCOUS | PARTICLE_FLAG_POWDER | PARTICLE_FLAG_TENSILE | PARTICLE_FLAG_COLOUR_MIXING;
    if ((allFlags & kPairFlags) == 0 && !anySolid) return;
    std::vector<b2Vec2>& pull = s.accumulation;
    if ((allFlags & PARTICLE_FLAG_TENSILE) != 0) {
        pull.assign(size_t(s.count()), b2Vec2(0, 0));
        for (const PhysicsParticleContact& c : Contacts(s)) {
            pull[size_t(c.a)] -= c.weight * c.normal;
            pull[size_t(c.b)] += c.weight * c.normal;
        }
    }
    b2Vec2* v = s.velocity.data();
    for (const PhysicsParticleContact& c : Contacts(s)) {
        const uint32_t fa = s.flags[size_t(c.a)], fb = s.flags[size_t(c.b)], either = fa | fb, both = fa & fb;
        if ((either & PARTICLE_FLAG_VISCOUS) != 0) {
            const b2Vec2 dv = (kViscousStrength * c.weight * 0.5f) * (v[c.b] - v[c.a]);
            v[c.a] += dv, v[c.b] -= dv;
        }
        if ((either & PARTICLE_FLAG_POWDER) != 0 && c.weight > kPowderWeight) {
            const b2Vec2 dv = (kPowderStrength * (c.weight - kPowderWeight) * 0.5f * st.critical * 0.1f) * c.normal;
            v[c.a] -= dv, v[c.b] += dv;
        }
        if ((both & PARTICLE_FLAG_TENSILE) != 0) {
            const float rest = s.weight[size_t(c.a)] + s.weight[size_t(c.b)] - 2 * kMinWeight;
            const float toward = kTensionPressure * rest + kTensionNormal * b2Dot(pull[size_t(c.b)] - pull[size_t(c.a)], c.normal);
            const b2Vec2 dv = (toward * c.weight * 0.01f * st.critical) * c.normal;
            v[c.a] += dv, v[c.b] -= dv;
        }
        if ((both & PARTICLE_FLAG_COLOUR_MIXING) != 0) {
            const uint32_t ca = s.colour[size_t(c.a)], cb = s.colour[size_t(c.b)];
            const float k = kColourMixing * c.weight * 0.5f;
            uint32_t newA = 0, newB = 0;
            for (int32_t shift = 0; shift < 32; shift += 8) newA |= MixChannel(ca, cb, k, shift, &newB);
            s.colour[size_t(c.a)] = newA, s.colour[size_t(c.b)] = newB;
        }
        if (anySolid) {
            const PhysicsParticleGroupRecord* ga = s.group[size_t(c.a)];
            const PhysicsParticleGroupRecord* gb = s.group[size_t(c.b)];
            const bool solid = (ga != nullptr && (ga->groupFlags & PARTICLE_GROUP_FLAG_SOLID) != 0) ||
                               (gb != nullptr && (gb->groupFlags & PARTICLE_GROUP_FLAG_SOLID) != 0);
            if (ga != gb && solid) {
                const b2Vec2 dv = (kEjectionStrength * c.weight * 0.1f * st.critical) * c.normal;
                v[c.a] -= dv, v[c.b] += dv;
            }
        }
    }
}

void SolveSpringsAndTriads(PhysicsParticleSystem& s, const Step& st) {
    b2Vec2* v = s.velocity.data();
    const b2Vec2* p = s.position.data();
    const float inverseH = 1.0f / st.h;
    for (const PhysicsParticleSpring& k : s.springs) {
        const b2Vec2 d = (p[k.b] + st.h * v[k.b]) - (p[k.a] + st.h * v[k.a]);
        const float l = d.Length();
        if (l <= 0) continue;
        const b2Vec2 dv = (kSpringStrength * k.strength * 0.5f * (k.rest - l) / l * inverseH) * d;
        v[k.a] -= dv, v[k.b] += dv;
    }
    for (const PhysicsParticleTriad& t : s.triads) {
        const b2Vec2 pa = p[t.a] + st.h * v[t.a], pb = p[t.b] + st.h * v[t.b], pc = p[t.c] + st.h * v[t.c];
        const b2Vec2 m = (1.0f / 3.0f) * (pa + pb + pc);
        const b2Vec2 qa = pa - m, qb = pb - m, qc = pc - m;
        // The turn that best lays the rest triangle onto the current one.
        b2Rot r;
        r.s = b2Cross(t.ra, qa) + b2Cross(t.rb, qb) + b2Cross(t.rc, qc);
        r.c = b2Dot(t.ra, qa) + b2Dot(t.rb, qb) + b2Dot(t.rc, qc);
        const float len = std::sqrt(r.s * r.s + r.c * r.c);
        if (len <= 0) continue;
        r.s /= len, r.c /= len;
        const float k = kElasticStrength * t.strength * inverseH;
        v[t.a] += k * (b2Mul(r, t.ra) - qa);
        v[t.b] += k * (b2Mul(r, t.rb) - qb);
        v[t.c] += k * (b2Mul(r, t.rc) - qc);
    }
}

// ---- fixtures, rigid groups, motion ----

void LimitSpeed(PhysicsParticleSystem& s, const Step& st) {
    const float limit = st.critical, limit2 = limit * limit;
    for (b2Vec2& v : s.velocity) {
        const float l2 = v.x * v.x + v.y * v.y;
        if (l2 > limit2) v *= limit / std::sqrt(l2);
    }
}

float CentralInverseInertia(const b2Body* body) {
    const float centreInertia = body->GetInertia() - body->GetMass() * b2Dot(body->GetLocalCenter(), body->GetLocalCenter());
    return centreInertia > 0 ? 1.0f / centreInertia : 0.0f;
}

// Keeps each touching particle at least a radius outside the fixture and applies the fixture's
// friction, the impulse shared with a dynamic body by the two masses.
void SolveBodyCollisions(PhysicsParticleSystem& s, const Step& st) {
    const float inverseMass = 1.0f / st.mass;
    for (const PhysicsParticleBodyContact& c : s.bodyContacts) {
        const size_t i = size_t(c.index);
        if ((s.flags[i] & PARTICLE_FLAG_WALL) != 0) continue;
        b2Body* body = c.body;
        const b2Vec2 p = s.position[i];
        const bool dynamic = body->GetType() == b2_dynamicBody;
        const b2Vec2 relative = s.velocity[i] - body->GetLinearVelocityFromWorldPoint(p);
        const float normalSpeed = b2Dot(relative, c.normal);
        const float gap = c.distance - st.radius;
        const float allowed = gap >= 0 ? -gap / st.h : -kPenetrationRecovery * gap / st.h;
        if (normalSpeed >= allowed) continue;
        const float bodyMass = dynamic ? 1.0f / body->GetMass() : 0.0f;
        const float bodyInertia = dynamic ? CentralInverseInertia(body) : 0.0f;
        const b2Vec2 arm = p - body->GetWorldCenter();
        const float rn = b2Cross(arm, c.normal);
        const float jn = (allowed - normalSpeed) / (inverseMass + bodyMass + bodyInertia * rn * rn);
        const b2Vec2 tangent(-c.normal.y, c.normal.x);
        const float rt = b2Cross(arm, tangent);
        const float limit = c.fixture->GetFriction() * jn;
        const float jt = std::clamp(-b2Dot(relative, tangent) / (inverseMass + bodyMass + bodyInertia * rt * rt), -limit, limit);
        const b2Vec2 impulse = jn * c.normal + jt * tangent;
        s.velocity[i] += inverseMass * impulse;
        if (dynamic) body->ApplyLinearImpulse(-impulse, p, true);
    }
}

// Each rigid group's velocities become the motion of one body with the group's momentum, and
// its transform follows that motion.
void SolveRigid(PhysicsParticleSystem& s, const Step& st) {
    for (auto& owned : s.groups) {
        PhysicsParticleGroupRecord& g = *owned;
        if ((g.groupFlags & PARTICLE_GROUP_FLAG_RIGID) == 0 || g.end <= g.first) continue;
        const PhysicsParticleGroupStats m = PhysicsParticles_GroupStats(s, g);
        const b2Rot turn(st.h * m.angularVelocity);
        const b2Vec2 centre = m.centre + st.h * m.velocity;
        const float inverseH = 1.0f / st.h;
        for (int32_t i = g.first; i < g.end; ++i) {
            const b2Vec2 p = s.position[size_t(i)];
            s.velocity[size_t(i)] = inverseH * (centre + b2Mul(turn, p - m.centre) - p);
        }
        g.transform.p = centre + b2Mul(turn, g.transform.p - m.centre);
        g.transform.q = b2Mul(turn, g.transform.q);
    }
}

void Advance(PhysicsParticleSystem& s, const Step& st) {
    for (size_t i = 0; i < size_t(s.count()); ++i) {
        if ((s.flags[i] & PARTICLE_FLAG_WALL) != 0) {
            s.velocity[i].SetZero();
            continue;
        }
        s.position[i] += st.h * s.velocity[i];
    }
}

void ParticleStep(CPhysicsWorld* w, PhysicsParticleSystem& s, const Step& st, b2Vec2 gravity) {
    uint32_t allFlags = 0;
    for (size_t i = 0; i < size_t(s.count()); ++i) {
        allFlags |= s.flags[i];
        if ((s.flags[i] & PARTICLE_FLAG_WALL) == 0) s.velocity[i] += st.h * gravity;
    }
    bool anySolid = false, anyRigid = false;
    for (const auto& g : s.groups) {
        anySolid = anySolid || (g->groupFlags & PARTICLE_GROUP_FLAG_SOLID) != 0;
        anyRigid = anyRigid || (g->groupFlags & PARTICLE_GROUP_FLAG_RIGID) != 0;
    }
    SortProxies(s, 1.0f / st.diameter);
    FindParticleContacts(s, st);
    FindBodyContacts(w, s, st);
    SolvePressureAndDamping(s, st);
    SolveFlagged(s, st, allFlags, anySolid);
    SolveSpringsAndTriads(s, st);
    LimitSpeed(s, st);
    for (int32_t k = 0; k < (anyRigid ? kRigidIterations : 1); ++k) {
        SolveBodyCollisions(s, st);
        if (anyRigid) SolveRigid(s, st);
    }
    Advance(s, st);
}

}  // namespace

void PhysicsParticles_Step(CPhysicsWorld* w, float dt) {
    if (w->particles == nullptr || !(dt > 0)) return;
    PhysicsParticleSystem& s = *w->particles;
    PhysicsParticles_RemoveZombies(s);
    if (s.count() == 0) return;
    const b2Vec2 gravity = s.gravityScale * w->world.GetGravity();
    // Enough steps that gravity's drift within one stays under a hundredth of a diameter.
    const float perSecond = std::sqrt(gravity.Length() / (0.01f * s.diameter()));
    const int32_t steps = std::clamp(int32_t(std::ceil(perSecond * dt)), 1, kMaxParticleSteps);
    Step st;
    st.h = dt / float(steps);
    st.diameter = s.diameter();
    st.radius = s.radius;
    st.critical = st.diameter / st.h;
    st.mass = s.particleMass();
    for (int32_t k = 0; k < steps; ++k) ParticleStep(w, s, st, gravity);
}
