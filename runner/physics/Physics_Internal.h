// The world record and the Box2D side of the physics floor; only this floor's sources include it.
//
// Invariants of the adapter:
//  - a body's user data names its instance's record (Physics_RecordOf), and a fixture's user data
//    packs its 32-bit category and mask (category low, mask high); Box2D's own 16-bit categories
//    are not used, its group index is;
//  - positions cross the boundary scaled: metres are pixels times the world's scale;
//  - while a step runs Box2D or reports contacts (busy), the world is not torn down: a teardown
//    marks it doomed and happens when the step ends;
//  - the contact stack holds one entry per touching fixture pair of the step, found through the
//    pair index in either order; a fixture, or a body with its fixtures, is forgotten by the stack
//    before Box2D destroys it, and a body's user data is cleared first too;
//  - a joint is deleted through the joint table only, so its table entry never outlives it;
//  - the world's record list holds each record with a body in it at the record's worldSlot.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <vector>

#include "runner/physics/Physics_Main.h"

constexpr int32_t PHYSICS_CATEGORY_COUNT = 32;
constexpr int32_t PHYSICS_MANIFOLDS_PER_CONTACT = 8;

// One manifold of a pair as Box2D left it, with the two bodies' poses and the shapes' radii of
// that moment: world points and the normal are made from them only when game code reads them,
// which it rarely does, and they come out exactly as if made when the manifold was recorded.
struct PhysicsContactManifold {
    b2Manifold local;
    b2Transform poseA, poseB;
    float radiusA = 0, radiusB = 0;
    int32_t next = -1;  // the pair's next manifold in the world's manifold list; -1 for none
};

// One touching fixture pair of a step and the chain of its manifolds (a later sub-step's, or a
// time-of-impact report's, adds one). Entries and manifolds are each laid one after another in
// the order they come, so a step writes and reads both lists front to back.
struct PhysicsContactEntry {
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    int32_t manifoldCount = 0;
    int32_t first = -1, last = -1;  // in the world's manifold list
};

// Where each touching fixture pair's entry sits in the contact stack during one step: an open-
// addressed table that keeps its slots from step to step, so recording a pair allocates nothing.
// A slot counts only when its stamp is the step's; a new step takes the next stamp instead of
// clearing the slots.
class PhysicsPairIndex {
public:
    // The entry index of the pair (in either order) and true when it was found; else the pair
    // takes `next` and false is answered. In line where the contact listener asks, once for every
    // touching pair of every step.
    inline bool FindOrAdd(const b2Fixture* a, const b2Fixture* b, int32_t next, int32_t* index);
    void Clear();

private:
    struct Slot {
        const b2Fixture* low = nullptr;
        const b2Fixture* high = nullptr;
        int32_t index = 0;
        uint32_t stamp = 0;
    };
    void Grow();
    std::vector<Slot> m_slots;
    // The slots' mask and how many may be used before the table grows (half), kept beside the
    // vector so that the lookup does not work them out from its size each time.
    size_t m_mask = 0;
    int32_t m_limit = 0;
    uint32_t m_stamp = 1;
    int32_t m_used = 0;
};

struct PhysicsParticleSystem;

struct PhysicsCategory {
    int32_t object = -1;
    uint32_t bits = 0, mask = 0;
};

class PhysicsContactListener final : public b2ContactListener {
public:
    explicit PhysicsContactListener(CPhysicsWorld* world) : m_world(world) {}
    void BeginContact(b2Contact* contact) override;
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

private:
    CPhysicsWorld* m_world;
};

// Box2D's own filter has 16-bit categories; ours are 32 bits wide, packed into the fixture's user
// data (category low, mask high) with the group index kept in Box2D's filter.
class PhysicsContactFilter final : public b2ContactFilter {
public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
};

class PhysicsDebugDraw final : public b2Draw {
public:
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& xf) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    float factor = 1.0f;
};

struct CPhysicsWorld {
    explicit CPhysicsWorld(const b2Vec2& gravity);
    std::vector<PhysicsContactEntry> contacts;  // the stack; in use up to contactCount
    int32_t contactCount = 0;
    std::vector<PhysicsContactManifold> manifolds;  // the stack's manifolds; in use up to manifoldCount
    int32_t manifoldCount = 0;
    PhysicsPairIndex contactIndex;  // the stack's entry of each fixture pair, while a step records
    PhysicsContactEntry* current = nullptr;  // the entry whose events run, just above the stack's top
    b2World world;
    // Every record with a body here, oldest first (Box2D's body list runs newest first); a
    // destroyed body leaves a null until the next step closes the gap. The steps walk this array
    // rather than Box2D's list: no pointer chase from body to body, and each body's first cache
    // line is all they read of it.
    std::vector<CPhysicsObject*> records;
    int32_t recordGaps = 0;
    // Which of a record's two tracked positions is the one before the last step (CPhysicsObject).
    int32_t previousSlot = 0;
    PhysicsContactListener listener{this};
    PhysicsContactFilter filter;
    PhysicsDebugDraw drawer;
    int32_t updateSpeed = 60;
    int32_t iterations = 10;
    float scale = 0.1f;
    bool paused = false;
    PhysicsCategory categories[PHYSICS_CATEGORY_COUNT];
    // Counts the categories added: only a new one changes the masks of bodies already made.
    uint32_t categoriesAdded = 0;
    // Set while the step runs Box2D or reports contacts; a teardown then waits for its end.
    bool busy = false;
    bool doomed = false;
    // Soft-body and fluid particles (Physics_ParticleInternal.h), made on first use; owned.
    PhysicsParticleSystem* particles = nullptr;
};

inline CPhysicsObject* Physics_RecordOf(const b2Body* body) {
    return reinterpret_cast<CPhysicsObject*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}
// A body moved outside a step: its position is the latest one the next step starts from.
inline void Physics_TrackMove(CPhysicsObject* r) {
    if (r->owner == nullptr || r->world == nullptr) return;
    const int32_t latest = r->world->previousSlot ^ 1;
    r->trackX[latest] = r->body->GetPosition().x;
    r->trackY[latest] = r->body->GetPosition().y;
}
inline uintptr_t Physics_PackFilter(uint32_t bits, uint32_t mask) { return uintptr_t(bits) | (uintptr_t(mask) << 32); }

// The contact stack (Physics_Contact.cpp). Wanted: some object has a collision event, so the
// step listens for contacts at all; without one Box2D need not gather contact impulses either.
bool PhysicsContact_Wanted();
void PhysicsContact_Push(CPhysicsWorld* world, b2Contact* contact);
void PhysicsContact_ForgetFixture(CPhysicsWorld* world, const b2Fixture* fixture);
void PhysicsContact_Report(CPhysicsWorld* world);

// Every joint of the body goes through the joint table (Physics_Joint.cpp).
void PhysicsJoint_DeleteOfBody(b2Body* body);
// Every joint of the world (its teardown).
void PhysicsJoint_DeleteOfWorld(CPhysicsWorld* world);
