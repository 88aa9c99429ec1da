/*
 * Keeps fixture descriptions, each owned by a table under its id, and turns them into what a bind
 * gives Box2D. A circle, box or edge is complete as soon as its setter succeeds; a polygon or
 * chain starts empty, gathers points through PhysicsFixture_AddPoint and becomes a Box2D shape
 * only in PhysicsFixture_FinishShape. Bad shapes are caught here and reported, because Box2D
 * answers them with failed assertions. PhysicsFixture_Def supplies the matching material and
 * filter values from the settings.
 */
#include <cmath>
#include <map>
#include <memory>

#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Error.h"

enum FixtureShapeKind : int32_t { FIXTURE_NONE, FIXTURE_CIRCLE, FIXTURE_BOX, FIXTURE_EDGE, FIXTURE_POLYGON, FIXTURE_CHAIN };

// The kind says which of the shapes counts; box and polygon share one member, and the others may
// hold values of an earlier shape.
struct CPhysicsFixture {
    int32_t id = 0;
    PhysicsFixtureSettings settings;
    FixtureShapeKind kind = FIXTURE_NONE;
    bool chainLoop = false;
    std::vector<b2Vec2> points;  // world units
    b2CircleShape circle;
    b2PolygonShape polygon;
    b2EdgeShape edge;
    b2ChainShape chain;
    b2FixtureDef def;
};

namespace {

// The unique_ptr keeps a fixture's address fixed until it is deleted, so pointers from
// PhysicsFixture_Find last that long.
std::map<int32_t, std::unique_ptr<CPhysicsFixture>> g_fixtures;
int32_t g_nextFixtureId = 1;

// Runs first in each setter, before the checks, so a refused shape leaves the fixture with none
// rather than the old one.
void ClearShape(CPhysicsFixture* f) {
    f->kind = FIXTURE_NONE;
    f->points.clear();
    f->chain.Clear();
}

// Box2D refuses a polygon whose points weld into fewer than three or enclose no area.
bool PolygonUsable(const std::vector<b2Vec2>& p) {
    if (p.size() < 3 || p.size() > size_t(b2_maxPolygonVertices)) return false;
    // Counts points at least half a linear slop from all earlier ones; the 0.25 is that half
    // squared.
    int32_t distinct = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        bool unique = true;
        for (size_t j = 0; j < i; ++j)
            if (b2DistanceSquared(p[i], p[j]) < 0.25f * b2_linearSlop * b2_linearSlop) unique = false;
        distinct += unique ? 1 : 0;
    }
    if (distinct < 3) return false;
    // The cross products sum to twice the signed area, so a unit square gives 2 and then 1; fabs
    // accepts either winding.
    float area = 0;
    for (size_t i = 0; i < p.size(); ++i) area += b2Cross(p[i], p[(i + 1) % p.size()]);
    return std::fabs(area) * 0.5f > 100.0f * b2_epsilon;
}

// Box2D refuses chain links shorter than its linear slop.
bool ChainUsable(const std::vector<b2Vec2>& p, bool loop) {
    if (p.size() < (loop ? 3u : 2u)) return false;
    for (size_t i = 1; i < p.size(); ++i)
        if (b2DistanceSquared(p[i - 1], p[i]) <= b2_linearSlop * b2_linearSlop) return false;
    // Only a loop has a link from the last point back to the first.
    return !loop || b2DistanceSquared(p.back(), p.front()) > b2_linearSlop * b2_linearSlop;
}

}  // namespace

CPhysicsFixture* PhysicsFixture_Create() {
    auto f = std::make_unique<CPhysicsFixture>();
    f->id = g_nextFixtureId++;
    f->def.friction = 0.2f;
    f->def.restitution = 0;
    f->def.density = 0;
    // Taken before the move, which empties f.
    CPhysicsFixture* out = f.get();
    g_fixtures.emplace(out->id, std::move(f));
    return out;
}

int32_t PhysicsFixture_Id(const CPhysicsFixture* f) { return f->id; }

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    auto it = g_fixtures.find(id);
    return it != g_fixtures.end() ? it->second.get() : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) { return g_fixtures.erase(id) > 0; }
void PhysicsFixture_DeleteAll() { g_fixtures.clear(); }

PhysicsFixtureSettings& PhysicsFixture_Settings(CPhysicsFixture* f) { return f->settings; }

bool PhysicsFixture_SetCircle(CPhysicsFixture* f, float radius) {
    ClearShape(f);
    // NaN fails every ordered comparison, so radius <= 0 alone would let it through.
    if (!std::isfinite(radius) || radius <= 0) {
        Error_Report("physics_fixture_set_circle_shape: the radius must be a finite number above 0");
        return false;
    }
    f->circle.m_p.SetZero();
    f->circle.m_radius = radius;
    f->kind = FIXTURE_CIRCLE;
    return true;
}

bool PhysicsFixture_SetBox(CPhysicsFixture* f, float hw, float hh) {
    ClearShape(f);
    if (!Physics_Finite({hw, hh}) || hw <= 0 || hh <= 0) {
        Error_Report("physics_fixture_set_box_shape: the half width and half height must be finite numbers above 0");
        return false;
    }
    f->polygon.SetAsBox(hw, hh);
    f->kind = FIXTURE_BOX;
    return true;
}

bool PhysicsFixture_SetEdge(CPhysicsFixture* f, float x1, float y1, float x2, float y2) {
    ClearShape(f);
    const b2Vec2 a(x1, y1), b(x2, y2);
    if (!Physics_Finite({x1, y1, x2, y2}) || b2DistanceSquared(a, b) <= b2_linearSlop * b2_linearSlop) {
        Error_Report("physics_fixture_set_edge_shape: the two points must be finite and apart");
        return false;
    }
    f->edge.SetTwoSided(a, b);
    f->points = {a, b};
    f->kind = FIXTURE_EDGE;
    return true;
}

void PhysicsFixture_SetPolygon(CPhysicsFixture* f) {
    ClearShape(f);
    f->points.reserve(8);
    f->kind = FIXTURE_POLYGON;
}

void PhysicsFixture_SetChain(CPhysicsFixture* f, bool loop) {
    ClearShape(f);
    f->chainLoop = loop;
    f->points.reserve(8);
    f->kind = FIXTURE_CHAIN;
}

bool PhysicsFixture_AddPoint(CPhysicsFixture* f, float x, float y) {
    if (f->kind == FIXTURE_NONE) {
        Error_Report("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (!Physics_Finite({x, y})) return false;
    if (f->kind == FIXTURE_CHAIN) {
        f->points.emplace_back(x, y);
        return true;
    }
    // A box keeps no point list; a point given to it goes nowhere.
    if (f->kind != FIXTURE_POLYGON || f->points.size() >= 8) return false;
    f->points.emplace_back(x, y);
    const size_t n = f->points.size();
    if (n < 3) return true;
    const std::vector<b2Vec2>& p = f->points;
    // Holds every edge, the closing one included, against all other points; a convex shape in the
    // right order has no negative cross product. For (0,0), (1,0), (1,1) the first edge gives 1;
    // with the last two points swapped it gives -1 and is refused. The small tolerance lets points
    // in line through.
    for (size_t i = 0; i < n; ++i) {
        const b2Vec2 a = p[i], b = p[(i + 1) % n];
        for (size_t j = 0; j < n; ++j) {
            if (j == i || j == (i + 1) % n) continue;
            const float cross = (p[j].y - a.y) * (b.x - a.x) - (p[j].x - a.x) * (b.y - a.y);
            if (cross <= -0.00001f) {
                Error_Report("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", f->id);
                return false;
            }
        }
    }
    return true;
}

// The shape a bind gives Box2D, made from the point list when there is one; null when the fixture
// has no shape Box2D can hold (reported here for a polygon or chain of bad points).
b2Shape* PhysicsFixture_FinishShape(CPhysicsFixture* f, int32_t objectIndex) {
    switch (f->kind) {
        case FIXTURE_NONE: return nullptr;
        // The fixture keeps ownership of what is returned; Box2D clones the shape when it creates
        // a fixture from it.
        case FIXTURE_CIRCLE: return &f->circle;
        case FIXTURE_BOX: return &f->polygon;
        case FIXTURE_EDGE: return &f->edge;
        case FIXTURE_POLYGON:
            if (f->points.size() <= 2) {
                Error_Report("Too few vertices in polygon shape fixture for %s", Physics_UpHooks().objectName(objectIndex));
                return nullptr;
            }
            // Three points in line pass PhysicsFixture_AddPoint with a cross product of 0 and are
            // caught here by their area.
            if (!PolygonUsable(f->points)) {
                Error_Report("The polygon shape of fixture %d has points too close together or no area", f->id);
                return nullptr;
            }
            f->polygon.Set(f->points.data(), int32(f->points.size()));
            return &f->polygon;
        case FIXTURE_CHAIN:
            if (!ChainUsable(f->points, f->chainLoop)) {
                Error_Report("The chain shape of fixture %d needs %s points, each apart from the next", f->id,
                             f->chainLoop ? "3 or more" : "2 or more");
                return nullptr;
            }
            // Box2D asserts that a chain is empty before it is created, so a second bind of this
            // fixture must free the first one's points.
            f->chain.Clear();
            if (f->chainLoop)
                f->chain.CreateLoop(f->points.data(), int32(f->points.size()));
            else
                f->chain.CreateChain(f->points.data(), int32(f->points.size()), f->points.front(), f->points.back());
            return &f->chain;
    }
    return nullptr;
}

const b2FixtureDef& PhysicsFixture_Def(const CPhysicsFixture* f) {
    // One def per thread, overwritten by the next call, so the reference must be used before then.
    // Its shape is null and is left to the caller.
    static thread_local b2FixtureDef def;
    def = b2FixtureDef();
    def.friction = f->settings.friction;
    def.restitution = f->settings.restitution;
    def.density = f->settings.density;
    def.isSensor = f->settings.sensor;
    // Box2D's group has 16 bits, so only -32768 to 32767 pass unchanged.
    def.filter.groupIndex = int16(f->settings.group);
    return def;
}
