#include "runner/instances/collision/Collision_Pass.h"

#include "runner/instances/collision/Collision_Pairs.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Lists.h"
#include "runner/instances/step/Step_Main.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// The pass's pairs and counter outlive rooms: an instance carried into another room keeps its
// stamp, which must never equal a later pass's counter by chance.
CollisionPairsOf<CInstance*> g_passPairs;
bool g_passHandling = false;

constexpr uint32_t OUT_OF_PASS = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;

int32_t MaskCount(const CSprite* sprite) {
    if (sprite == nullptr) return 0;
    return sprite->masksBuilt ? int32_t(sprite->masks.size()) : sprite->storedMaskCount;
}

// The running room's check queue as the gatherer reads it.
struct CheckQueueSource {
    CollisionQueue* queue;
    InstanceLink* head = &queue->head;

    bool Take(CInstance** out) {
        CollisionQueue_Settle(queue);
        if (!InstanceLink_IsLinked(head)) return false;
        InstanceLink* link = head->next;
        *out = link->instance;
        InstanceLink_Unlink(link);
        return true;
    }
    static bool Gone(CInstance* i) { return (i->m_instanceFlags & OUT_OF_PASS) != 0; }
    static CollisionRect Box(CInstance* i) {
        return CollisionRect_FromBox(i->bbox_left, i->bbox_top, i->bbox_right, i->bbox_bottom);
    }
    static int32_t Stamp(CInstance* i) { return i->m_collisionStamp; }
    static void SetStamp(CInstance* i, int32_t stamp) { i->m_collisionStamp = stamp; }
    static bool ShapeChangesEachFrame(CInstance* i) {
        if ((i->m_instanceFlags & INSTANCE_PRECISE_SHAPE) == 0) return false;
        return MaskCount(Sprite_Get(i->mask_index >= 0 ? i->mask_index : i->sprite_index)) > 1;
    }
    static bool HasEvent(const CInstance* self, const CInstance* other) {
        return self->m_pObject != nullptr && self->m_pObject->HasEvent(EVENT_TYPE_COLLISION, other->object_index);
    }
    static bool Pairs(CInstance* a, CInstance* b) { return HasEvent(a, b) || HasEvent(b, a); }
    void Drop() {
        CollisionQueue_Settle(queue);
        while (InstanceLink_IsLinked(head)) InstanceLink_Unlink(head->next);
    }
    void Requeue(CInstance* i) {
        // The queue is empty here; appending keeps the carried instances in the order they queried.
        CollisionQueue_Settle(queue);
        InstanceLink* link = &i->m_link2;
        link->next = head;
        link->previous = head->previous;
        head->previous->next = link;
        head->previous = link;
        link->owner = queue;
    }
};

bool Solid(const CInstance* i) { return (i->m_instanceFlags & INSTANCE_SOLID) != 0; }
bool Deactivated(const CInstance* i) { return (i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0; }

void PutBack(CInstance* i) {
    i->SetPosition(i->xprevious, i->yprevious);
    if (InstancePathTimeline* path = i->m_pPathTimeline) path->path_position = path->path_positionprevious;
}

// The solid response after a pair's events: both move on along their paths and speeds, and back
// again when they still meet (with refresh, their boxes are brought up to date for the test).
void MoveOnOrBack(CInstance* a, CInstance* b, bool refresh) {
    Step_Seams().advancePath(a);
    Step_Seams().advancePath(b);
    a->SetPosition(a->x + a->hspeed, a->y + a->vspeed);
    b->SetPosition(b->x + b->hspeed, b->y + b->vspeed);
    if (a->Collision_Instance(b, refresh)) {
        PutBack(a);
        PutBack(b);
    }
}

// The pair at index still stands: neither of its instances was freed by an event.
bool Standing(size_t index) { return g_passPairs.Pairs()[index].a != nullptr; }

void HandlePair(size_t index) {
    CInstance* a = g_passPairs.Pairs()[index].a;
    CInstance* b = g_passPairs.Pairs()[index].b;
    if (a == nullptr || Deactivated(a) || Deactivated(b) || !a->Collision_Instance(b, false)) return;
    b->MarkCollisionCheck();
    if (Solid(a) || Solid(b)) {
        PutBack(a);
        PutBack(b);
    }
    Event_Perform(a, b, EVENT_TYPE_COLLISION, b->object_index);
    if (!Standing(index)) return;
    Event_Perform(b, a, EVENT_TYPE_COLLISION, a->object_index);
    if (!Standing(index) || !(Solid(a) || Solid(b))) return;
    MoveOnOrBack(a, b, false);
}

bool OutOfPass(const CInstance* i) { return (i->m_instanceFlags & OUT_OF_PASS) != 0; }

// Two managed instances found overlapping by the object pairing: the events and the solid
// response of a tree pair, with boxes refreshed for the final test.
void HandleObjectPair(CInstance* a, CInstance* b) {
    if (Solid(a) || Solid(b)) {
        PutBack(a);
        PutBack(b);
    }
    Event_Perform(a, b, EVENT_TYPE_COLLISION, b->object_index);
    Event_Perform(b, a, EVENT_TYPE_COLLISION, a->object_index);
    if (Solid(a) || Solid(b)) MoveOnOrBack(a, b, true);
}

// A rollback game keeps its managed instances out of the tree: they meet object pair by object
// pair, in the pair table's fixed order and the objects' own list order, the same on every peer.
void PairManagedObjects() {
    for (const auto& [lo, hi] : ColPairs_Sorted()) {
        CObject* low = Object_FindByIndex(lo);
        CObject* high = Object_FindByIndex(hi);
        if (low == nullptr || high == nullptr || ((low->flags | high->flags) & OBJECT_MANAGED) == 0) continue;
        ObjectListCursor outer(low);
        for (CInstance* a; (a = outer.Next()) != nullptr;) {
            ObjectListCursor inner(high);
            for (CInstance* b; (b = inner.Next()) != nullptr;) {
                if (b == a || OutOfPass(a) || OutOfPass(b)) continue;
                if (a->Collision_Instance(b, true)) HandleObjectPair(a, b);
            }
        }
    }
}

struct HandlingScope {
    HandlingScope() { g_passHandling = true; }
    ~HandlingScope() { g_passHandling = false; }
};

}  // namespace

void HandleCollision() {
    RoomCollisions* collisions = Room_CurrentCollisions();
    if (collisions == nullptr) return;
    if (collisions->tree != nullptr) CollisionTree_ProcessUpdates();
    CheckQueueSource source{&collisions->checkQueue};
    g_passPairs.Gather(collisions->tree.get(), source);
    HandlingScope handling;
    // By index: a pair blanked while its events run is passed over.
    for (size_t i = 0; i < g_passPairs.Pairs().size(); ++i) HandlePair(i);
    if (Instance_UpHooks().managedObjectGuard->guarding) PairManagedObjects();
}

void CollisionPass_Forget(CInstance* instance) {
    if (!g_passHandling) return;
    for (auto& pair : g_passPairs.MutablePairs())
        if (pair.a == instance || pair.b == instance) pair.a = pair.b = nullptr;
}

int32_t CollisionPass_LastPairCount() { return int32_t(g_passPairs.Pairs().size()); }
size_t CollisionPass_PairCapacity() { return g_passPairs.Capacity(); }
