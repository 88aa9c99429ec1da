/*
 * Collects the fixture pairs that touch while Box2D steps, then turns them into collision events.
 * The listener callbacks run PhysicsContact_Push, which drops pairs that raise no event, finds or
 * makes the pair's entry through the pair index and chains a copy of the manifold to it.
 * PhysicsContact_Report later pops the entries and makes each one current while its events run;
 * the point and normal queries read that entry alone. The index stores positions in the contact
 * stack, so the stack, the manifold list and the index are emptied together.
 */
#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Console.h"

void PhysicsContactListener::BeginContact(b2Contact* contact) {
    // Box2D never solves a sensor's contact, so PostSolve does not come for it and this is the one
    // chance to record the pair. Its manifold holds no points.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) PhysicsContact_Push(m_world, contact);
}

void PhysicsContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
    PhysicsContact_Push(m_world, contact);
}

bool PhysicsContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
    const b2Filter& fa = a->GetFilterData();
    const b2Filter& fb = b->GetFilterData();
    // A shared non-zero group settles the matter without the masks: 3 and 3 collide, -3 and -3 do
    // not, while 3 and 4 go on to the masks.
    if (fa.groupIndex == fb.groupIndex && fa.groupIndex != 0) return fa.groupIndex > 0;
    const uintptr_t pa = a->GetUserData().pointer, pb = b->GetUserData().pointer;
    const uint32_t bitsA = uint32_t(pa), maskA = uint32_t(pa >> 32);
    const uint32_t bitsB = uint32_t(pb), maskB = uint32_t(pb >> 32);
    // Both sides must agree: with categories 1 and 2, A's mask needs bit 2 and B's needs bit 1, or
    // the pair passes through.
    return (bitsA & maskB) != 0 && (bitsB & maskA) != 0;
}

namespace {

// Changing this stamp makes the cached answers stale at once. It starts at 1 so that a stamp of 0
// reads as not yet asked.
uint32_t g_reporterStamp = 1;
uint32_t g_someoneStamp = 0;
bool g_someoneReports = false;

// Whether any object has a collision event: in a game without any, no pair is ever recorded and
// the listener need not look at the bodies at all.
bool SomeObjectReports() {
    if (g_someoneStamp != g_reporterStamp) {
        const PhysicsUpHooks& h = Physics_UpHooks();
        g_someoneReports = false;
        for (int32_t i = 0, n = h.objectCount(); i < n && !g_someoneReports; ++i) g_someoneReports = h.objectReports(i);
        g_someoneStamp = g_reporterStamp;
    }
    return g_someoneReports;
}

// Whether any collision event joins the record's owner to an object, read through the hooks only
// when the cached answer is out of date: the listener asks for every touching pair of every step.
bool Reports(CPhysicsObject* r) {
    if (r->reporterStamp != g_reporterStamp) {
        const PhysicsUpHooks& h = Physics_UpHooks();
        r->reporterObject = h.ownerObjectIndex(r->owner);
        r->reports = h.objectReports(r->reporterObject);
        r->reporterStamp = g_reporterStamp;
    }
    return r->reports;
}

// A pair that touches only through a shared positive group, between objects that no collision
// event joins, raises no event.
bool PairReports(b2Fixture* a, b2Fixture* b) {
    const uintptr_t pa = a->GetUserData().pointer, pb = b->GetUserData().pointer;
    if ((uint32_t(pa) & uint32_t(pb >> 32)) != 0 && (uint32_t(pb) & uint32_t(pa >> 32)) != 0) return true;
    if (!SomeObjectReports()) return false;
    CPhysicsObject* ra = Physics_RecordOf(a->GetBody());
    CPhysicsObject* rb = Physics_RecordOf(b->GetBody());
    if (ra == nullptr || rb == nullptr || ra->owner == nullptr || rb->owner == nullptr) return false;
    // Both calls also refresh reporterObject, which the lookup below reads, so they must come
    // first.
    if (!Reports(ra) || !Reports(rb)) return false;
    return Physics_UpHooks().objectsPaired(ra->reporterObject, rb->reporterObject);
}

}  // namespace

bool PhysicsContact_Wanted() { return SomeObjectReports(); }

void Physics_ReportersChanged() {
    // Never 0, the stamp of a record not yet asked.
    if (++g_reporterStamp == 0) g_reporterStamp = 1;
}

// ---- the pair index ----

namespace {
// Not symmetric, so callers pass the lower address first. Aligned addresses leave the low bits
// zero, and the shift folds higher bits down to where the mask sees them.
size_t PairHash(const b2Fixture* low, const b2Fixture* high) {
    const uint64_t h = (uint64_t(uintptr_t(low)) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(uintptr_t(high)) * 0xC2B2AE3D27D4EB4Full);
    return size_t(h ^ (h >> 29));
}
}  // namespace

inline bool PhysicsPairIndex::FindOrAdd(const b2Fixture* a, const b2Fixture* b, int32_t next, int32_t* index) {
    const b2Fixture* low = a < b ? a : b;
    const b2Fixture* high = a < b ? b : a;
    // Both counts start at 0, so the first call makes the table. Growing replaces the slots, so it
    // comes before their address is taken; at most half are used, so the probe always ends.
    if (m_used >= m_limit) Grow();
    const size_t mask = m_mask;
    Slot* const slots = m_slots.data();
    for (size_t i = PairHash(low, high) & mask;; i = (i + 1) & mask) {
        Slot& s = slots[i];
        if (s.stamp != m_stamp) {
            s = Slot{low, high, next, m_stamp};
            ++m_used;
            *index = next;
            return false;
        }
        if (s.low == low && s.high == high) {
            *index = s.index;
            return true;
        }
    }
}

void PhysicsContact_Push(CPhysicsWorld* w, b2Contact* contact) {
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    if (!PairReports(a, b)) return;
    int32_t slot = 0;
    PhysicsContactEntry* entry = nullptr;
    if (!w->contactIndex.FindOrAdd(a, b, w->contactCount, &slot)) {
        // Doubling moves the entries, so the pointer is taken only afterwards; it also needs a
        // list that is not empty, as 0 doubled stays 0.
        if (size_t(w->contactCount) == w->contacts.size()) w->contacts.resize(w->contacts.size() * 2);
        entry = &w->contacts[size_t(w->contactCount++)];
        entry->manifoldCount = 0;
        entry->fixtureA = a;
        entry->fixtureB = b;
    } else {
        entry = &w->contacts[size_t(slot)];
        if (entry->manifoldCount >= PHYSICS_MANIFOLDS_PER_CONTACT) {
            DebugConsole->Printf("WARNING: Too many manifolds in collision\n");
            return;
        }
    }
    if (size_t(w->manifoldCount) == w->manifolds.size()) w->manifolds.resize(w->manifolds.size() * 2);
    const int32_t at = w->manifoldCount++;
    PhysicsContactManifold& m = w->manifolds[size_t(at)];
    m.local = *contact->GetManifold();
    m.poseA = a->GetBody()->GetTransform();
    m.poseB = b->GetBody()->GetTransform();
    m.radiusA = a->GetShape()->m_radius;
    m.radiusB = b->GetShape()->m_radius;
    m.next = -1;
    // Appends to the chain: if a pair gets manifolds 4 and 7, first is 4, manifold 4's next is 7
    // and last is 7.
    if (entry->manifoldCount++ == 0)
        entry->first = at;
    else
        w->manifolds[size_t(entry->last)].next = at;
    entry->last = at;
}

// ---- the pair index, continued ----

void PhysicsPairIndex::Clear() {
    m_used = 0;
    if (++m_stamp != 0) return;
    // The stamp wrapped: old slots could pass for current ones.
    for (Slot& s : m_slots) s.stamp = 0;
    m_stamp = 1;
}

void PhysicsPairIndex::Grow() {
    std::vector<Slot> old = std::move(m_slots);
    // The size stays a power of two, so size - 1 works as a mask: 64 slots with a limit of 32,
    // then 128 with 64.
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const uint32_t stamp = m_stamp;
    m_used = 0;
    const size_t mask = m_slots.size() - 1;
    m_mask = mask;
    m_limit = int32_t(m_slots.size() / 2);
    for (const Slot& s : old) {
        // Slots of earlier steps are left behind. The rest are placed anew, since the wider mask
        // changes where their probes start.
        if (s.stamp != stamp) continue;
        size_t i = PairHash(s.low, s.high) & mask;
        while (m_slots[i].stamp == stamp) i = (i + 1) & mask;
        m_slots[i] = s;
        ++m_used;
    }
}

void PhysicsContact_ForgetFixture(CPhysicsWorld* w, const b2Fixture* fixture) {
    if (w == nullptr) return;
    // The fixture is nulled and the entry stays, since removing it would shift the positions the
    // pair index holds. PhysicsContact_Report skips such an entry.
    for (int32_t i = 0; i < w->contactCount; ++i) {
        PhysicsContactEntry& e = w->contacts[size_t(i)];
        if (e.fixtureA == fixture) e.fixtureA = nullptr;
        if (e.fixtureB == fixture) e.fixtureB = nullptr;
    }
    if (PhysicsContactEntry* e = w->current) {
        if (e->fixtureA == fixture) e->fixtureA = nullptr;
        if (e->fixtureB == fixture) e->fixtureB = nullptr;
    }
}

void PhysicsContact_Report(CPhysicsWorld* w) {
    PhysicsUpHooks& h = Physics_UpHooks();
    // Pairs are reported last recorded first. A teardown during an event sets doomed, which ends
    // the loop; the entries left are dropped below.
    while (w->contactCount > 0 && !w->doomed) {
        // Reported where it lies, just above the stack's top: nothing pushes again before the next
        // step, and a fixture the events' scripts remove is forgotten there through current.
        PhysicsContactEntry& entry = w->contacts[size_t(--w->contactCount)];
        if (entry.fixtureA == nullptr || entry.fixtureB == nullptr) continue;
        const CPhysicsObject* ra = Physics_RecordOf(entry.fixtureA->GetBody());
        const CPhysicsObject* rb = Physics_RecordOf(entry.fixtureB->GetBody());
        void* ia = ra != nullptr ? ra->owner : nullptr;  // read before any event runs
        void* ib = rb != nullptr ? rb->owner : nullptr;
        if (ia == nullptr || ib == nullptr) continue;
        w->current = &entry;
        // The first event may have destroyed either instance, a fixture of the pair or the world.
        if (h.collisionEvent(ia, ib) && !w->doomed && entry.fixtureA != nullptr && entry.fixtureB != nullptr)
            h.collisionEvent(ib, ia);
        w->current = nullptr;
    }
    w->contactCount = 0;
    w->manifoldCount = 0;
    w->contactIndex.Clear();
}

namespace {
bool Involves(const CPhysicsWorld* w, const void* owner) {
    const PhysicsContactEntry* e = w != nullptr ? w->current : nullptr;
    if (e == nullptr) return false;
    for (const b2Fixture* f : {e->fixtureA, e->fixtureB}) {
        if (f == nullptr) continue;
        const CPhysicsObject* r = Physics_RecordOf(f->GetBody());
        if (r != nullptr && r->owner == owner) return true;
    }
    return false;
}

// The manifold holding point n and the point's place in it; null when none holds it.
const PhysicsContactManifold* Locate(const CPhysicsWorld* w, const PhysicsContactEntry& e, int32_t n, int32_t* point) {
    int32_t before = 0;
    // Counts points across the chain: with manifolds of 2 and 1 points, n = 2 skips the first and
    // gives point 0 of the second. The count ends the walk, not next.
    for (int32_t m = e.first, k = 0; k < e.manifoldCount; m = w->manifolds[size_t(m)].next, ++k) {
        const PhysicsContactManifold& manifold = w->manifolds[size_t(m)];
        if (before + manifold.local.pointCount > n) {
            *point = n - before;
            return &manifold;
        }
        before += manifold.local.pointCount;
    }
    return nullptr;
}

b2WorldManifold InWorld(const PhysicsContactManifold& m) {
    b2WorldManifold wm;
    wm.Initialize(&m.local, m.poseA, m.radiusA, m.poseB, m.radiusB);
    return wm;
}
}  // namespace

int32_t PhysicsWorld_GetCollisionPointCount(const CPhysicsWorld* w, const void* owner) {
    if (!Involves(w, owner)) return 0;
    int32_t n = 0;
    const PhysicsContactEntry& e = *w->current;
    for (int32_t m = e.first, k = 0; k < e.manifoldCount; m = w->manifolds[size_t(m)].next, ++k)
        n += w->manifolds[size_t(m)].local.pointCount;
    return n;
}

bool PhysicsWorld_GetCollisionPoint(const CPhysicsWorld* w, const void* owner, int32_t n, float* x, float* y) {
    int32_t p = 0;
    // Locate reads the current entry unchecked, so Involves must pass first; outside an event
    // there is none and the answer is false.
    const PhysicsContactManifold* m = n >= 0 && Involves(w, owner) ? Locate(w, *w->current, n, &p) : nullptr;
    if (m == nullptr) return false;
    // Box2D works in metres; dividing by the scale gives pixels: 5 at a scale of 0.1 becomes 50.
    const b2Vec2 point = InWorld(*m).points[p];
    *x = point.x / w->scale;
    *y = point.y / w->scale;
    return true;
}

bool PhysicsWorld_GetCollisionNormal(const CPhysicsWorld* w, const void* owner, int32_t n, float* x, float* y) {
    int32_t p = 0;
    const PhysicsContactManifold* m = n >= 0 && Involves(w, owner) ? Locate(w, *w->current, n, &p) : nullptr;
    if (m == nullptr) return false;
    // A direction, so it is not scaled. Box2D points it from fixture A to fixture B, whichever
    // owner asks.
    const b2Vec2 normal = InWorld(*m).normal;
    *x = normal.x;
    *y = normal.y;
    return true;
}
