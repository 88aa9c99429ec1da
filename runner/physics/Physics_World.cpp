/*
 * Runs the physics worlds: their creation and deletion, the per-frame step, collision categories,
 * and the bodies and fixtures bound to instances. A bind gives the object a category, puts a Box2D
 * body in the world and links it to a record through the body's user data. Each update then drops
 * the bodies of deleted instances, steps particles and Box2D, writes the poses back through the
 * hook table, and reports contacts last. Lengths inside Box2D are pixels times the world's scale,
 * and image_angle has the opposite sign to the body's angle. A world asked to go while it updates
 * is marked and deleted at the end of that update.
 */
#include <cmath>

#include "runner/physics/Physics_Internal.h"
#include "runner/physics/Physics_ParticleInternal.h"
#include "runner/physics/Physics_UpHooks.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Profiler.h"

namespace {

constexpr float kPi = 3.1415927f;

// Default hooks: no room, no world, no instance, no partners.
bool NoRoom() { return false; }
CPhysicsWorld* NoWorld() { return nullptr; }
CPhysicsWorld* NoRoomWorld(CRoom*) { return nullptr; }
// The hook takes ownership of the world it is given. With no room to keep it, the world goes to
// PhysicsWorld_Destroy, so the giver must not go on using the pointer.
void KeepNoWorld(CPhysicsWorld* world) { PhysicsWorld_Destroy(world); }
int32_t NoSpeed() { return 0; }
void NoSync(void*, float, float, float) {}
bool NotGone(const void*) { return false; }
// True is the cautious answer: the update then walks its records and asks ownerDeleted for each
// owner, which NotGone denies.
bool MaybeSomeGone() { return true; }
void NoDrop(void*) {}
int32_t NoObject(const void*) { return -1; }
// True means both instances are still alive after the event, so the default never looks like a
// collision that deleted one of them.
bool NoEvent(void*, void*) { return true; }
int32_t NoObjects() { return 0; }
bool NotPaired(int32_t, int32_t) { return false; }
int32_t NoParent(int32_t) { return -1; }
const char* NoName(int32_t) { return "<undefined>"; }
bool NoReports(int32_t) { return false; }

// The entries are matched to the struct by position. Hooks with the same signature, such as
// hasRoom and someOwnerDeleted, could be swapped here without a compile error, so a new hook must
// go in at the same place in both lists.
constexpr PhysicsUpHooks kDefaultHooks{NoRoom,   NoWorld,  NoRoomWorld, KeepNoWorld, NoSpeed,  NoSync,
                                       NotGone,  MaybeSomeGone, NoDrop,   NoObject,    NoEvent,     NoObjects, NotPaired,
                                       NoParent, NoName,   NoReports};
PhysicsUpHooks g_hooks = kDefaultHooks;

// Partners of an object: every object joined to it by a collision event (itself included when it
// is paired with itself).
std::vector<int32_t> Partners(int32_t object) {
    // Asks about every object index on each call, so the cost grows with the object count. The
    // result is in ascending order, and empty under the default hooks, whose count is 0.
    std::vector<int32_t> out;
    const int32_t count = g_hooks.objectCount();
    for (int32_t p = 0; p < count; ++p)
        if (g_hooks.objectsPaired(object, p)) out.push_back(p);
    return out;
}

// A fixture whose filter stays is left alone: refiltering touches its broad-phase proxy, which
// Box2D keeps on a move list scanned in full by every proxy destroyed before the next step.
void SetBodyFilters(CPhysicsWorld* w, b2Body* body, const PhysicsCategory& c) {
    const uintptr_t packed = Physics_PackFilter(c.bits, c.mask);
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) {
        if (f->GetUserData().pointer == packed) continue;
        // The new value has to be stored first. Refilter just flags the fixture's contacts and
        // touches its proxies, and the filter is asked again when Box2D next updates its contacts.
        f->GetUserData().pointer = packed;
        f->Refilter();
    }
    (void)w;
}

// A new category also widens the masks of its partners' entries, so fixtures made earlier can
// carry outdated packed filters. Bodies without a record or without a category (index -1) have no
// entry to take a filter from and are passed over.
void RefilterWorld(CPhysicsWorld* w) {
    for (b2Body* body = w->world.GetBodyList(); body != nullptr; body = body->GetNext()) {
        const CPhysicsObject* r = Physics_RecordOf(body);
        if (r == nullptr || r->categoryIndex < 0) continue;
        SetBodyFilters(w, body, w->categories[r->categoryIndex]);
    }
}

b2Vec2 Rotate(float x, float y, float a) {
    // Spares the sine and cosine for the zero offset, which matters because the sync calls this
    // for every owned body on every update.
    if (x == 0 && y == 0) return b2Vec2(0, 0);
    const float c = std::cos(a), s = std::sin(a);
    return b2Vec2(x * c - y * s, y * c + x * s);
}

// ---- the world's record list ----

void AddRecord(CPhysicsWorld* w, CPhysicsObject* r) {
    // The slot lets RemoveRecord find the entry without a search. Appending keeps the newest last,
    // so the backward walks match Box2D's list, which puts new bodies at its head.
    r->worldSlot = int32_t(w->records.size());
    w->records.push_back(r);
}

void RemoveRecord(CPhysicsWorld* w, CPhysicsObject* r) {
    // A record that is not in this list, or was already taken out (slot -1), changes nothing, so
    // the gap count stays equal to the number of null entries.
    if (r->worldSlot < 0 || size_t(r->worldSlot) >= w->records.size() || w->records[size_t(r->worldSlot)] != r) return;
    // Leaves a hole instead of erasing: the slots of the other records stay right and removal
    // takes constant time. CloseGaps takes the holes out later.
    w->records[size_t(r->worldSlot)] = nullptr;
    r->worldSlot = -1;
    ++w->recordGaps;
}

// Keeps the order: the walks below visit the records as Box2D's body list runs.
void CloseGaps(CPhysicsWorld* w) {
    if (w->recordGaps == 0) return;
    size_t kept = 0;
    // Packs in place, which works because kept never passes the entry being read. For example [A,
    // null, B, null, C] becomes [A, B, C] with slots 0, 1 and 2.
    for (CPhysicsObject* r : w->records) {
        if (r == nullptr) continue;
        r->worldSlot = int32_t(kept);
        w->records[kept++] = r;
    }
    w->records.resize(kept);
    w->recordGaps = 0;
}

// How many records ahead a walk asks for the record's line, and half as far the body's first line:
// the list is an array, so the next records are known before the current one is read.
constexpr size_t RECORD_AHEAD = 8;

// Each record of the world, newest body first, as Box2D's body list runs. The visit may not add
// or remove records.
template <typename Visit>
void ForEachRecord(CPhysicsWorld* w, Visit visit) {
    CPhysicsObject* const* list = w->records.data();
    for (size_t n = w->records.size(); n-- > 0;)
        if (CPhysicsObject* r = list[n]) visit(r);
}

// The same walk over a list without gaps (CloseGaps since the last removal), which every step's
// sync makes: no record or body to test before asking for its line.
template <typename Visit>
void ForEachRecordNoGaps(CPhysicsWorld* w, Visit visit) {
    CPhysicsObject* const* list = w->records.data();
    size_t n = w->records.size();
    // Stops with 8 records left so that n - 8 stays a valid index. With 20 records the first pass
    // visits 19 and asks for record 11 and the body of record 15. Reading the body pointer needs
    // the record itself, so it follows four visits after that record's line was asked for.
    while (n > RECORD_AHEAD) {
        --n;
        __builtin_prefetch(list[n - RECORD_AHEAD]);
        __builtin_prefetch(&list[n - RECORD_AHEAD / 2]->body->GetTransform());
        visit(list[n]);
    }
    while (n-- > 0) visit(list[n]);
}

// Writes each body's pose into its instance, every step: a script's write to a physics instance's
// position is put back even while its body sleeps. The instance side passes over a pose it already
// holds, so resting bodies cost no box or collision update. The position is also the latest one
// the next step starts from.
void SyncInstances(CPhysicsWorld* w) {
    const float scale = w->scale;
    // The two track slots alternate. With previousSlot 0 this writes slot 1; the next update flips
    // previousSlot to 1, so that position becomes the one before the step and slot 0 is free for
    // the new one.
    const int32_t latest = w->previousSlot ^ 1;
    ForEachRecordNoGaps(w, [scale, latest](CPhysicsObject* r) {
        if (r->owner == nullptr) return;
        const b2Vec2 p = r->body->GetPosition();
        r->trackX[latest] = p.x;
        r->trackY[latest] = p.y;
        const float a = r->body->GetAngle();
        const b2Vec2 o = Rotate(r->offsetX, r->offsetY, a);
        // The offset is kept in pixels, so it is added after the division by the scale. A body at
        // x 3.2 in a world of scale 0.1 with no offset gives pixel 32, and a body angle of pi/2
        // gives an image_angle of -90.
        g_hooks.syncInstance(r->owner, p.x / scale + o.x, p.y / scale + o.y, -a * 180.0f / kPi);
    });
}

}  // namespace

PhysicsUpHooks& Physics_UpHooks() { return g_hooks; }
void Physics_ResetUpHooks() {
    g_hooks = kDefaultHooks;
    // Comes after the table is replaced, so whatever it asks of the hooks is answered by the
    // defaults.
    Physics_ReportersChanged();
}

bool Physics_Finite(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// ---- worlds ----

CPhysicsWorld::CPhysicsWorld(const b2Vec2& gravity) : contacts(10), manifolds(10), world(gravity) {
    // Box2D keeps bare pointers to these and owns none of them, so they must live as long as the
    // Box2D world does.
    world.SetContactListener(&listener);
    world.SetContactFilter(&filter);
    world.SetDebugDraw(&drawer);
    // Box2D clears forces after every step itself; the frame's loop clears them once more.
    world.SetAutoClearForces(true);
}

CPhysicsWorld* PhysicsWorld_Construct(float scale, int32_t updateSpeed) {
    // The default gravity points towards positive y, which is down on the screen. The caller owns
    // the result and gives it back through PhysicsWorld_Destroy.
    CPhysicsWorld* w = new CPhysicsWorld(b2Vec2(0, 10));
    w->scale = scale;
    w->updateSpeed = updateSpeed;
    return w;
}

// Copies the settings below and nothing else: bodies, joints, particles, categories and the paused
// state stay behind with the source.
CPhysicsWorld* PhysicsWorld_Copy(const CPhysicsWorld* source) {
    CPhysicsWorld* w = new CPhysicsWorld(source->world.GetGravity());
    w->scale = source->scale;
    w->updateSpeed = source->updateSpeed;
    w->iterations = source->iterations;
    return w;
}

void PhysicsWorld_Destroy(CPhysicsWorld* w) {
    if (w == nullptr) return;
    // An update is still using the world, so it cannot be freed under it. The mark makes
    // PhysicsWorld_Update call this again once busy is off.
    if (w->busy) {
        w->doomed = true;
        return;
    }
    // Taking bodies apart ends their contacts, and Box2D would report each of those to the
    // listener while the world is coming down.
    w->world.SetContactListener(nullptr);
    // Every instance with a body here loses its record, and every joint its id.
    std::vector<void*> owners;
    // The owners are gathered first because dropping a record destroys its body, which would pull
    // the current entry out of the list being walked.
    for (b2Body* body = w->world.GetBodyList(); body != nullptr; body = body->GetNext())
        if (CPhysicsObject* r = Physics_RecordOf(body); r != nullptr && r->owner != nullptr) owners.push_back(r->owner);
    for (void* owner : owners) g_hooks.ownerDropRecord(owner);
    PhysicsJoint_DeleteOfWorld(w);
    // Records whose owner did not take them back (no instance floor) lose their body with the world.
    for (b2Body* body = w->world.GetBodyList(); body != nullptr; body = body->GetNext())
        if (CPhysicsObject* r = Physics_RecordOf(body)) {
            // Without a world the position before the last step stays in the first slot.
            r->trackX[0] = r->trackX[w->previousSlot];
            r->trackY[0] = r->trackY[w->previousSlot];
            // The record is not freed here, it just loses its body and world. The body functions
            // test for a null body, so a record that outlives its world is still accepted by them.
            r->body = nullptr;
            r->world = nullptr;
            r->worldSlot = -1;
            r->fixtures.clear();
        }
    // Takes the world as its argument, so it has to run before the delete.
    PhysicsParticles_Free(w);
    delete w;
}

void PhysicsWorld_SetGravity(CPhysicsWorld* w, float x, float y) {
    if (!Physics_Finite({x, y})) {
        Error_Report("physics_world_gravity: the gravity must be finite numbers");
        return;
    }
    w->world.SetGravity(b2Vec2(x, y));
    if (x == 0 && y == 0) return;
    // Box2D does not integrate sleeping bodies, so a resting one would ignore the new pull until
    // something touched it. Zero gravity pulls nothing, so sleepers are left asleep in that case.
    for (b2Body* body = w->world.GetBodyList(); body != nullptr; body = body->GetNext())
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
}

void PhysicsWorld_GetGravity(const CPhysicsWorld* w, float* x, float* y) {
    const b2Vec2 g = w->world.GetGravity();
    *x = g.x;
    *y = g.y;
}

float PhysicsWorld_Scale(const CPhysicsWorld* w) { return w->scale; }
void PhysicsWorld_SetScale(CPhysicsWorld* w, float scale) {
    // Bodies already in the world keep their Box2D coordinates, so their instances move in pixels
    // at the next sync: a body at 3.2 stands at pixel 32 with scale 0.1 and at 16 with scale 0.2.
    w->scale = scale;
}
int32_t PhysicsWorld_UpdateSpeed(const CPhysicsWorld* w) { return w->updateSpeed; }
// With a speed of 0 or less the update takes no step, but still syncs the instances and reports
// contacts.
void PhysicsWorld_SetUpdateSpeed(CPhysicsWorld* w, int32_t speed) { w->updateSpeed = speed; }
int32_t PhysicsWorld_Iterations(const CPhysicsWorld* w) { return w->iterations; }
void PhysicsWorld_SetIterations(CPhysicsWorld* w, int32_t iterations) { w->iterations = iterations; }
bool PhysicsWorld_Paused(const CPhysicsWorld* w) { return w->paused; }
// A paused update returns at once: it neither syncs nor drops the bodies of deleted instances, and
// forces already applied stay on the bodies.
void PhysicsWorld_SetPaused(CPhysicsWorld* w, bool paused) { w->paused = paused; }

int32_t PhysicsWorld_BodyCount(const CPhysicsWorld* w) { return w->world.GetBodyCount(); }
// Walks the whole body list on each call, while the body count is a number Box2D already keeps.
int32_t PhysicsWorld_AwakeCount(const CPhysicsWorld* w) {
    int32_t n = 0;
    for (const b2Body* b = w->world.GetBodyList(); b != nullptr; b = b->GetNext()) n += b->IsAwake() ? 1 : 0;
    return n;
}

const b2World* PhysicsWorld_Box2D(const CPhysicsWorld* w) { return &w->world; }

void PhysicsWorld_Category(const CPhysicsWorld* w, int32_t i, int32_t* object, uint32_t* bits, uint32_t* mask) {
    // The index must be from 0 to PHYSICS_CATEGORY_COUNT - 1. An entry not yet given out has
    // object -1.
    const PhysicsCategory& c = w->categories[i];
    *object = c.object;
    *bits = c.bits;
    *mask = c.mask;
}

// Without a world there is no previousSlot to ask, so slot 0 is read; PhysicsWorld_Destroy moves
// the right position there before it detaches a record.
float PhysicsBody_PreviousX(const CPhysicsObject* r) { return r->trackX[r->world != nullptr ? r->world->previousSlot : 0]; }
float PhysicsBody_PreviousY(const CPhysicsObject* r) { return r->trackY[r->world != nullptr ? r->world->previousSlot : 0]; }

// Box2D's checks are compiled into the shared library and cannot be routed; arguments are checked
// before they reach it instead, so there is nothing to install.

CPhysicsWorld* PhysicsWorld_OfRoom(CRoom* room) { return room != nullptr ? g_hooks.worldOfRoom(room) : nullptr; }

void PhysicsWorld_FollowPath(CPhysicsObject* r, float x, float y) {
    // Dynamic bodies are left to the simulation; static and kinematic ones are placed directly.
    // The position comes in pixels, so 32 at scale 0.1 puts the body at 3.2.
    if (r == nullptr || r->body == nullptr || r->body->GetType() == b2_dynamicBody) return;
    if (!Physics_Finite({x, y})) return;
    const float s = r->world->scale;
    r->body->SetTransform(b2Vec2(x * s, y * s), r->body->GetAngle());
    Physics_TrackMove(r);
    r->body->SetAwake(true);
}

void PhysicsWorld_Update(CPhysicsWorld* w, int32_t frameRate) {
    if (w == nullptr || frameRate <= 0 || w->paused) return;
    const ProfileSection section(PROFILE_PHYSICS_WORLD_UPDATE);
    // Bodies of deleted instances go first, looked for only while some instance is marked deleted.
    if (g_hooks.someOwnerDeleted()) {
        // Dropping a record changes the list being walked, so the owners are collected first and
        // dropped afterwards.
        std::vector<void*> dropped;
        ForEachRecord(w, [&dropped](CPhysicsObject* r) {
            if (r->owner != nullptr && g_hooks.ownerDeleted(r->owner)) dropped.push_back(r->owner);
        });
        for (void* owner : dropped) g_hooks.ownerDropRecord(owner);
    }
    // Nothing removes a record again before the sync walk.
    CloseGaps(w);
    // Every body's latest position becomes the one before this step.
    w->previousSlot ^= 1;

    // From here to the end of the contact report, PhysicsWorld_Destroy does no more than mark the
    // world as doomed.
    w->busy = true;
    // The contact data is emptied once per update, not once per step, so the report covers all the
    // steps of the frame together.
    w->contactCount = 0;
    w->manifoldCount = 0;
    w->contactIndex.Clear();
    // Without a listener Box2D skips the contact callbacks altogether. The choice is made anew on
    // each update because the answer can change between frames.
    w->world.SetContactListener(PhysicsContact_Wanted() ? &w->listener : nullptr);
    if (w->updateSpeed > 0) {
        float ratio = float(w->updateSpeed) / float(frameRate);
        const float dt = 1.0f / float(w->updateSpeed);
        // The steps add up to 1 / frameRate. At speed 60 and frame rate 40 the ratio is 1.5: one
        // step of 1/60 and one of 0.5/60, together 1/40. At frame rate 30 it is 2, giving two full
        // steps; at speed 30 and frame rate 60 it is 0.5, giving one step of 1/60.
        while (ratio > 0) {
            const float step = ratio > 1 ? dt : ratio * dt;
            // Particles first: the impulses they give bodies are integrated by this Box2D step.
            PhysicsParticles_Step(w, step);
            // The one iterations setting serves as both the velocity and the position iteration
            // count.
            w->world.Step(step, w->iterations, w->iterations);
            ratio -= 1;
        }
    }
    // Matters when the update speed is 0 or less: no step has run then, and the forces would pile
    // up from frame to frame.
    w->world.ClearForces();

    // The sync precedes the report so that collision events see the instances where this step left
    // them.
    SyncInstances(w);
    PhysicsContact_Report(w);
    w->busy = false;
    if (w->doomed) {
        w->doomed = false;
        // The world is freed here, so a caller cannot count on its pointer after the update if an
        // event may have destroyed the world.
        PhysicsWorld_Destroy(w);
    }
}

// ---- categories ----

int32_t PhysicsWorld_AssignCollisionCategory(CPhysicsWorld* w, int32_t object) {
    const std::vector<int32_t> partners = Partners(object);
    // An object that collides with nothing uses up no slot; its fixtures get the filter value 0.
    if (partners.empty()) return -1;
    const size_t n = partners.size();
    // Climbs the parents while each has as many partners as the object itself, so a family of like
    // objects shares one slot. The limit of 10000 ends the climb should the parent chain form a
    // loop.
    int32_t r = object;
    for (int32_t guard = 0; guard < 10000; ++guard) {
        const int32_t parent = g_hooks.objectParent(r);
        if (parent < 0 || parent >= g_hooks.objectCount() || Partners(parent).size() != n) break;
        r = parent;
    }
    int32_t entry = -1;
    for (int32_t i = 0; i < PHYSICS_CATEGORY_COUNT && entry < 0; ++i)
        if (w->categories[i].object == r) entry = i;
    for (int32_t i = 0; i < PHYSICS_CATEGORY_COUNT && entry < 0; ++i)
        if (w->categories[i].object == -1) {
            entry = i;
            // Each slot owns one bit: slot 5 gets 1 << 5, which is 32. The mask starts empty and
            // is filled below, and the raised counter tells PhysicsWorld_BindFixture that older
            // fixtures need refiltering.
            w->categories[i] = PhysicsCategory{r, 1u << uint32_t(i), 0};
            ++w->categoriesAdded;
        }
    if (entry < 0) {
        Error_Report(
            "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision "
            "overheads where possible.",
            g_hooks.objectName(r));
        return -1;
    }
    // Both sides are updated, so the order of assignment does not matter. Say A has slot 0 (bit 1)
    // and its partner B has no slot yet: A's mask stays 0. When B takes slot 1 (bit 2), B's mask
    // gains 1 and A's gains 2.
    PhysicsCategory& mine = w->categories[entry];
    for (int32_t p : partners)
        for (PhysicsCategory& e : w->categories)
            if (e.object == p) {
                mine.mask |= e.bits;
                e.mask |= mine.bits;
            }
    return entry;
}

// ---- binding ----

namespace {

// Moves a shape by an offset just for the CreateFixture call. Box2D copies the shape into the
// fixture, so moving it back with -1 afterwards returns the fixture definition's own shape to its
// place for the next bind.
struct ShapeShift {
    b2Shape* shape;
    b2Vec2 d;
    void Apply(float sign) const {
        const b2Vec2 s(d.x * sign, d.y * sign);
        if (s.x == 0 && s.y == 0) return;
        switch (shape->GetType()) {
            case b2Shape::e_circle: static_cast<b2CircleShape*>(shape)->m_p += s; break;
            case b2Shape::e_edge: {
                auto* e = static_cast<b2EdgeShape*>(shape);
                // The outer vertices 0 and 3 describe the neighbouring edges, so they must move
                // along or collisions at the joins would use the wrong geometry.
                e->m_vertex0 += s, e->m_vertex1 += s, e->m_vertex2 += s, e->m_vertex3 += s;
                break;
            }
            case b2Shape::e_polygon: {
                auto* p = static_cast<b2PolygonShape*>(shape);
                for (int32 i = 0; i < p->m_count; ++i) p->m_vertices[i] += s;
                // Box2D stores the centroid apart from the vertices, so it has to be moved too.
                // The normals stay, since a shift does not turn them.
                p->m_centroid += s;
                break;
            }
            case b2Shape::e_chain: {
                auto* c = static_cast<b2ChainShape*>(shape);
                for (int32 i = 0; i < c->m_count; ++i) c->m_vertices[i] += s;
                c->m_prevVertex += s, c->m_nextVertex += s;
                break;
            }
            default: break;
        }
    }
};

}  // namespace

// Defined with the fixture definitions (Physics_Fixture.cpp).
b2Shape* PhysicsFixture_FinishShape(CPhysicsFixture* fixture, int32_t objectIndex);
const b2FixtureDef& PhysicsFixture_Def(const CPhysicsFixture* fixture);

int32_t PhysicsWorld_BindFixture(CPhysicsWorld* w, CPhysicsFixture* fixture, void* owner, CPhysicsObject** record,
                                 int32_t objectIndex, float x, float y, float imageAngle, float ox, float oy,
                                 bool placeBody) {
    // Returns the new fixture's id, or -1 on failure with the record pointer left as it was.
    // Binding must happen outside a Box2D step, because a stepping world creates neither bodies
    // nor fixtures.
    b2Shape* shape = PhysicsFixture_FinishShape(fixture, objectIndex);
    if (shape == nullptr) {
        Error_Report("No fixture shape data present for %s", g_hooks.objectName(objectIndex));
        return -1;
    }
    if (!Physics_Finite({x, y, imageAngle, ox, oy})) {
        Error_Report("physics_fixture_bind: the instance position, angle and offset must be finite numbers");
        return -1;
    }
    const PhysicsFixtureSettings& set = PhysicsFixture_Settings(fixture);
    const uint32_t categoriesBefore = w->categoriesAdded;
    const int32_t c = PhysicsWorld_AssignCollisionCategory(w, objectIndex);
    b2FixtureDef def = PhysicsFixture_Def(fixture);
    def.shape = shape;
    def.userData.pointer = c >= 0 ? Physics_PackFilter(w->categories[c].bits, w->categories[c].mask) : 0;
    // A density above 0 makes the body dynamic even if the kinematic setting is on; that setting
    // counts just for bodies without density.
    const b2BodyType type =
        set.density > 0 ? b2_dynamicBody : (set.kinematic ? b2_kinematicBody : b2_staticBody);
    const float a = -imageAngle * kPi / 180.0f;
    const float s = w->scale;

    CPhysicsObject* r = *record;
    if (r != nullptr && r->body != nullptr) {
        // The first fixture decides the body's type, and a later one can change it only once all
        // the others have been removed. The position, angle and damping of this bind are not
        // applied to an existing body.
        if (r->body->GetFixtureList() == nullptr) r->body->SetType(type);
        // The shape's own coordinates turn with the body, so the offset goes in unturned.
        const ShapeShift shift{shape, b2Vec2(ox * s, oy * s)};
        shift.Apply(1);
        b2Fixture* f = r->body->CreateFixture(&def);
        shift.Apply(-1);
        // Ids count upwards and are not handed out again, so an id held by a script cannot come to
        // mean a different fixture after a removal.
        const int32_t id = r->nextFixtureId++;
        r->fixtures.push_back({id, f});
        return id;
    }

    b2BodyDef bd;
    bd.type = type;
    bd.angle = a;
    bd.linearDamping = set.linearDamping;
    bd.angularDamping = set.angularDamping;
    bd.allowSleep = true;
    bd.awake = set.awake;
    r = new CPhysicsObject;
    r->world = w;
    r->owner = owner;
    r->categoryIndex = c;
    ShapeShift shift{shape, b2Vec2(0, 0)};
    if (placeBody) {
        // Here the body moves and the shape stays. With x 100, ox 10, angle 0 and scale 0.1 the
        // body goes to 9, and the sync gives 9 / 0.1 + 10 = 100 again, which is why the offset is
        // kept in the record.
        const b2Vec2 l = Rotate(ox, oy, a);
        bd.position.Set((x - l.x) * s, (y - l.y) * s);
        r->offsetX = ox;
        r->offsetY = oy;
    } else {
        bd.position.Set(x * s, y * s);
        // Here the body sits at the instance's position and the shape moves inside it instead: an
        // ox of 10 at scale 0.1 shifts it by 1 in the body's own coordinates.
        shift.d = b2Vec2(ox * s, oy * s);
    }
    // This link is how the walks over Box2D's bodies get from a body to its record. It must be set
    // before CreateBody, which copies the definition.
    bd.userData.pointer = reinterpret_cast<uintptr_t>(r);
    r->body = w->world.CreateBody(&bd);
    AddRecord(w, r);
    // Both slots start equal, so the position before the first step reads as the starting place.
    r->trackX[0] = r->trackX[1] = bd.position.x;
    r->trackY[0] = r->trackY[1] = bd.position.y;
    *record = r;
    shift.Apply(1);
    b2Fixture* f = r->body->CreateFixture(&def);
    shift.Apply(-1);
    r->fixtures.push_back({r->nextFixtureId++, f});
    // Needed when a slot was added, since partners' masks may have gained its bit. The fixture
    // just made already has its final filter and is skipped.
    if (w->categoriesAdded != categoriesBefore) RefilterWorld(w);
    return 0;
}

void PhysicsObject_Destroy(CPhysicsObject* r) {
    if (r == nullptr) return;
    if (r->body != nullptr && r->world != nullptr) {
        // Box2D destroys attached joints together with the body, so ours are deleted first;
        // otherwise their ids would lead to freed joints.
        PhysicsJoint_DeleteOfBody(r->body);
        for (b2Fixture* f = r->body->GetFixtureList(); f != nullptr; f = f->GetNext())
            PhysicsContact_ForgetFixture(r->world, f);
        // Destroying the body can still end contacts through the listener; with the link cleared,
        // those callbacks no longer lead to this record.
        r->body->GetUserData().pointer = 0;
        RemoveRecord(r->world, r);
        r->world->world.DestroyBody(r->body);
    }
    // The record itself stays allocated for its holder to free, and a second call finds no body
    // and does nothing more.
    r->body = nullptr;
    r->fixtures.clear();
}

void PhysicsWorld_DestroyBody(CPhysicsWorld*, CPhysicsObject* r) { PhysicsObject_Destroy(r); }

namespace {
b2Fixture* FindFixture(const CPhysicsObject* r, int32_t id) {
    if (r == nullptr) return nullptr;
    for (const PhysicsFixtureSlot& s : r->fixtures)
        if (s.id == id) return s.fixture;
    return nullptr;
}
}  // namespace

bool PhysicsObject_RemoveFixture(CPhysicsObject* r, int32_t id) {
    b2Fixture* f = FindFixture(r, id);
    if (f == nullptr || r->body == nullptr) return false;
    // The contact data may still refer to this fixture, so it must forget the pointer before Box2D
    // frees it. The body stays even when this was its last fixture, and the next bind may then
    // change its type.
    PhysicsContact_ForgetFixture(r->world, f);
    r->body->DestroyFixture(f);
    for (size_t i = 0; i < r->fixtures.size(); ++i)
        if (r->fixtures[i].id == id) {
            r->fixtures.erase(r->fixtures.begin() + long(i));
            break;
        }
    return true;
}

float PhysicsObject_GetFixtureValue(const CPhysicsObject* r, int32_t id, PhysicsFixtureValue which) {
    const b2Fixture* f = FindFixture(r, id);
    // An unknown id reads as 0, the same as a fixture whose value really is 0.
    if (f == nullptr) return 0;
    switch (which) {
        case PHYSICS_DENSITY: return f->GetDensity();
        case PHYSICS_FRICTION: return f->GetFriction();
        case PHYSICS_RESTITUTION: return f->GetRestitution();
    }
    return 0;
}

void PhysicsObject_SetFixtureValue(CPhysicsObject* r, int32_t id, PhysicsFixtureValue which, float value) {
    b2Fixture* f = FindFixture(r, id);
    if (f == nullptr) return;
    if (!std::isfinite(value)) {
        Error_Report("physics_set_density: the value must be a finite number");
        return;
    }
    switch (which) {
        case PHYSICS_DENSITY:
            f->SetDensity(value < 0 ? 0 : value);
            // Box2D does not recompute the mass when a density changes. This also replaces values
            // set through PhysicsBody_SetMassData.
            f->GetBody()->ResetMassData();
            break;
        // Contacts that already exist keep the friction they were made with, and the same goes for
        // restitution; the new value counts for contacts made later.
        case PHYSICS_FRICTION: f->SetFriction(value < 0 ? 0 : value); break;
        case PHYSICS_RESTITUTION: f->SetRestitution(value); break;
    }
}

bool PhysicsWorld_TestOverlap(const CPhysicsObject* a, const CPhysicsObject* b, float x, float y, float angle) {
    if (a == nullptr || b == nullptr || a->body == nullptr || b->body == nullptr) return false;
    if (!Physics_Finite({x, y, angle})) return false;
    // Tests a as if it stood at the given pose, in Box2D units and radians, against b where it
    // really is. Neither body is moved.
    const b2Transform ta(b2Vec2(x, y), b2Rot(angle));
    for (const b2Fixture* fa = a->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext())
        for (const b2Fixture* fb = b->body->GetFixtureList(); fb != nullptr; fb = fb->GetNext())
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, ta, b->body->GetTransform())) return true;
    return false;
}

// ---- bodies ----

namespace {
bool Usable(const CPhysicsObject* r) { return r != nullptr && r->body != nullptr; }
bool Dynamic(const CPhysicsObject* r) { return Usable(r) && r->body->GetType() == b2_dynamicBody; }
// The callers test the body first, so a missing body is passed over silently, while a bad number
// on a usable body is reported under the function's name.
bool FiniteOrReport(const char* what, std::initializer_list<float> v) {
    if (Physics_Finite(v)) return true;
    Error_Report("%s: the values must be finite numbers", what);
    return false;
}
}  // namespace

void PhysicsBody_ApplyForce(CPhysicsObject* r, float px, float py, float fx, float fy) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_force", {px, py, fx, fy})) return;
    // The point and the force are in Box2D world coordinates. Box2D clears forces after each step,
    // so in an update of several steps this one acts during the first only.
    r->body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}
void PhysicsBody_ApplyImpulse(CPhysicsObject* r, float px, float py, float ix, float iy) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_impulse", {px, py, ix, iy})) return;
    // An impulse changes the velocity at once, so its effect does not depend on how many steps the
    // update takes.
    r->body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}
void PhysicsBody_ApplyLocalForce(CPhysicsObject* r, float lx, float ly, float fx, float fy) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_local_force", {lx, ly, fx, fy})) return;
    // Both the point and the direction turn with the body: a force of (1, 0) on a body turned by
    // pi/2 pushes along (0, 1).
    r->body->ApplyForce(r->body->GetWorldVector(b2Vec2(fx, fy)), r->body->GetWorldPoint(b2Vec2(lx, ly)), true);
}
void PhysicsBody_ApplyLocalImpulse(CPhysicsObject* r, float lx, float ly, float ix, float iy) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_local_impulse", {lx, ly, ix, iy})) return;
    r->body->ApplyLinearImpulse(r->body->GetWorldVector(b2Vec2(ix, iy)), r->body->GetWorldPoint(b2Vec2(lx, ly)),
                                true);
}
void PhysicsBody_ApplyTorque(CPhysicsObject* r, float t) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_torque", {t})) return;
    r->body->ApplyTorque(t, true);
}
void PhysicsBody_ApplyAngularImpulse(CPhysicsObject* r, float i) {
    if (!Dynamic(r) || !FiniteOrReport("physics_apply_angular_impulse", {i})) return;
    r->body->ApplyAngularImpulse(i, true);
}
void PhysicsBody_SetLinearVelocity(CPhysicsObject* r, float vx, float vy) {
    if (!Usable(r) || !FiniteOrReport("phy_linear_velocity", {vx, vy})) return;
    b2Body* b = r->body;
    // Static bodies cannot have a velocity, so a nonzero one turns the body kinematic, and it
    // stays so when the velocity returns to 0.
    if (vx * vx + vy * vy > 0 && b->GetType() == b2_staticBody) b->SetType(b2_kinematicBody);
    if (b->GetType() != b2_staticBody) b->SetLinearVelocity(b2Vec2(vx, vy));
    b->SetAwake(true);
}
void PhysicsBody_SetAngularVelocity(CPhysicsObject* r, float degrees) {
    if (!Usable(r) || !FiniteOrReport("phy_angular_velocity", {degrees})) return;
    // Unlike a linear velocity, this does not make a static body kinematic; there the value is
    // dropped. The sign is the body's own, not that of image_angle.
    if (r->body->GetType() != b2_staticBody) r->body->SetAngularVelocity(degrees * kPi / 180.0f);
    r->body->SetAwake(true);
}
void PhysicsBody_SetPosition(CPhysicsObject* r, float x, float y) {
    if (!Usable(r) || !FiniteOrReport("phy_position", {x, y})) return;
    // Takes Box2D units, unlike PhysicsWorld_FollowPath, which takes pixels, and moves a body of
    // whatever type.
    r->body->SetTransform(b2Vec2(x, y), r->body->GetAngle());
    Physics_TrackMove(r);
    r->body->SetAwake(true);
}
void PhysicsBody_SetAngle(CPhysicsObject* r, float degrees) {
    if (!Usable(r) || !FiniteOrReport("phy_rotation", {degrees})) return;
    // The sign is not flipped here: 90 degrees sets the body to pi/2, which the sync shows as an
    // image_angle of -90.
    r->body->SetTransform(r->body->GetPosition(), degrees * kPi / 180.0f);
    r->body->SetAwake(true);
}
void PhysicsBody_SetMassData(CPhysicsObject* r, float mass, float cx, float cy, float inertia) {
    if (!Usable(r) || !FiniteOrReport("physics_mass_properties", {mass, cx, cy, inertia})) return;
    // Box2D keeps a dynamic body's mass above zero and its inertia about the centre positive.
    if (r->body->GetType() != b2_dynamicBody) return;
    if (mass <= 0 || inertia < 0) {
        Error_Report("physics_mass_properties: the mass must be above 0 and the inertia 0 or more");
        return;
    }
    // The inertia is given about the body's origin, and Box2D subtracts the centre's share. With
    // mass 2 and centre (3, 0) that share is 18, so the inertia must be above 18. An inertia of
    // exactly 0 passes and leaves the body unmoved by torques.
    const float centreInertia = inertia - mass * (cx * cx + cy * cy);
    if (inertia > 0 && centreInertia <= 0) {
        Error_Report("physics_mass_properties: the inertia must exceed mass times the squared centre distance");
        return;
    }
    b2MassData m;
    m.mass = mass;
    m.center.Set(cx, cy);
    m.I = inertia;
    r->body->SetMassData(&m);
}

double PhysicsBody_Get(const CPhysicsObject* r, PhysicsBodyField field) {
    // The record must have a body: unlike the setters above, this does not test for it. Positions
    // and velocities come back in Box2D units, angles in degrees with the body's own sign.
    const b2Body* b = r->body;
    switch (field) {
        case PHY_ANGLE: return b->GetAngle() * 180.0f / kPi;
        case PHY_ANGULAR_VELOCITY: return b->GetAngularVelocity() * 180.0f / kPi;
        case PHY_ANGULAR_DAMPING: return b->GetAngularDamping();
        case PHY_LINEAR_DAMPING: return b->GetLinearDamping();
        case PHY_MASS: return b->GetMass();
        case PHY_INERTIA: return b->GetInertia();
        case PHY_DYNAMIC: return b->GetType() == b2_dynamicBody ? 1 : 0;
        case PHY_KINEMATIC: return b->GetType() == b2_kinematicBody ? 1 : 0;
        case PHY_SLEEPING: return b->IsAwake() ? 0 : 1;
        case PHY_BULLET: return b->IsBullet() ? 1 : 0;
        case PHY_FIXED_ROTATION: return b->IsFixedRotation() ? 1 : 0;
        case PHY_ACTIVE: return b->IsEnabled() ? 1 : 0;
        case PHY_POSITION_X: return b->GetPosition().x;
        case PHY_POSITION_Y: return b->GetPosition().y;
        case PHY_COM_X: return b->GetWorldCenter().x;
        case PHY_COM_Y: return b->GetWorldCenter().y;
        case PHY_VELOCITY_X: return b->GetLinearVelocity().x;
        case PHY_VELOCITY_Y: return b->GetLinearVelocity().y;
    }
    return 0;
}

void PhysicsBody_Set(CPhysicsObject* r, PhysicsBodyField field, double value) {
    b2Body* b = r->body;
    // Converted before the test, so a double too large for a float, such as 1e300, becomes
    // infinite and is refused.
    const float v = float(value);
    if (!std::isfinite(v)) {
        Error_Report("phy_: the value must be a finite number");
        return;
    }
    switch (field) {
        case PHY_ANGULAR_DAMPING: b->SetAngularDamping(v); break;
        case PHY_LINEAR_DAMPING: b->SetLinearDamping(v); break;
        case PHY_ACTIVE:
            // Enabling a body adds its fixtures to the broad phase, which Box2D forbids while it steps.
            if (!r->world->world.IsLocked()) b->SetEnabled(v > 0.5f);
            break;
        case PHY_BULLET: b->SetBullet(v > 0.5f); break;
        // A change of this flag makes Box2D stop the body's rotation and recompute its mass from
        // the fixtures, which replaces values set by PhysicsBody_SetMassData.
        case PHY_FIXED_ROTATION: b->SetFixedRotation(v > 0.5f); break;
        // The remaining fields can be read but not written here, and a write to one is ignored
        // without a report.
        default: break;
    }
}
