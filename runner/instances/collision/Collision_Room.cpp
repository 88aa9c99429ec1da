#include "runner/instances/collision/Collision_Room.h"

#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"

namespace {

RoomCollisions* g_currentCollisions = nullptr;

constexpr uint32_t GONE_FROM_TREE = INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
constexpr uint32_t TAKES_PART = OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED;

bool GoneFromTree(const CInstance* instance) { return (instance->m_instanceFlags & GONE_FROM_TREE) != 0; }

void InitQueue(CollisionQueue* queue) {
    InstanceLink_Init(&queue->head);
    queue->head.instance = nullptr;
    queue->cut = queue->end = nullptr;
}

// QueueAtFront's way when the cut does not just move back over the link.
[[gnu::noinline]] void RelinkAtFront(CollisionQueue* queue, InstanceLink* link) {
    CollisionQueue_Settle(queue);
    InstanceLink* head = &queue->head;
    if (head->next == link) return;
    // A queued link comes to the front where it stands: the run before it reads after it.
    if (link->owner == queue) {
        queue->cut = queue->end = link;
        return;
    }
    CollisionQueue_Unlink(link);
    link->next = head->next;
    link->previous = head;
    head->next->previous = link;
    head->next = link;
    link->owner = queue;
}

// Puts the link at the front of the queue, moving it there when it is already queued. In line,
// without a frame, while the cut moves back over the link: every moved instance comes by.
[[gnu::always_inline]] inline void QueueAtFront(CollisionQueue* queue, InstanceLink* link) {
    if (InstanceLink* cut = queue->cut) {
        if (link == cut) return;
        if (link == cut->previous) {
            queue->cut = link;
            if (link == queue->head.next) queue->cut = queue->end = nullptr;  // the run came round whole
            return;
        }
    } else if (queue->head.next == link) {
        return;
    }
    RelinkAtFront(queue, link);
}

void EmptyQueue(CollisionQueue* queue) {
    queue->cut = queue->end = nullptr;
    while (InstanceLink_IsLinked(&queue->head)) InstanceLink_Unlink(queue->head.next);
}

CollisionRect BoxOf(const CInstance* instance) {
    return CollisionRect_FromBox(instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom);
}

// The entry leaves its tree: by the box it was stored under, else by the cover of the whole tree.
void TakeEntryOut(CInstance* instance, const CollisionRect& stored) {
    RoomCollisions* owner = instance->m_pCollisionTreeOwner;
    if (owner == nullptr) return;
    if (owner->tree != nullptr) owner->tree->RemoveWithFallback(stored, instance);
    instance->m_pCollisionTreeOwner = nullptr;
    instance->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
}

}  // namespace

// ---- the queues ----

void CollisionQueue_Settle(CollisionQueue* queue) {
    InstanceLink* cut = queue->cut;
    if (cut == nullptr) return;
    InstanceLink* end = queue->end;
    queue->cut = queue->end = nullptr;
    // The run from the cut to the end goes to the front, in its order.
    InstanceLink* head = &queue->head;
    cut->previous->next = end->next;
    end->next->previous = cut->previous;
    end->next = head->next;
    head->next->previous = end;
    head->next = cut;
    cut->previous = head;
}

void CollisionQueue_Unlink(InstanceLink* link) {
    if (link->owner != nullptr) CollisionQueue_Settle(static_cast<CollisionQueue*>(link->owner));
    InstanceLink_Unlink(link);
}

// ---- the room's collisions ----

RoomCollisions::RoomCollisions() {
    InitQueue(&updateQueue);
    InitQueue(&checkQueue);
}

RoomCollisions::~RoomCollisions() {
    Reset();
    if (g_currentCollisions == this) g_currentCollisions = nullptr;
}

void RoomCollisions::DeleteTree() {
    if (tree == nullptr) return;
    tree->ForEach([](CInstance* instance) {
        instance->m_pCollisionTreeOwner = nullptr;
        instance->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    });
    tree.reset();
}

void RoomCollisions::Reset() {
    DeleteTree();
    EmptyQueue(&updateQueue);
    EmptyQueue(&checkQueue);
}

CollisionInstanceTree& RoomCollisions::Tree() {
    if (tree == nullptr) tree = std::make_unique<CollisionInstanceTree>();
    return *tree;
}

RoomCollisions* Room_CurrentCollisions() { return g_currentCollisions; }
void RoomCollisions_SetCurrent(RoomCollisions* collisions) { g_currentCollisions = collisions; }

CollisionInstanceTree* CollisionTree_Current() {
    return g_currentCollisions != nullptr ? g_currentCollisions->tree.get() : nullptr;
}

bool CollisionTree_Admits(const CInstance* instance) {
    // Only the room's instances: the runner's own helper instances (a camera's script instance, the
    // room code's runner) are bound to an object but stand in no room, and must meet nothing.
    if (instance->m_pRoomList == nullptr) return false;
    const CObject* object = instance->m_pObject;
    if (object == nullptr || (object->flags & OBJECT_MAY_ENTER_TREE) == 0) return false;
    // A rollback game pairs its managed instances object by object (the collision pass), so that
    // every peer meets them in the same order, whatever their boxes.
    if ((instance->m_instanceFlags & INSTANCE_MANAGED) != 0 && Instance_UpHooks().managedObjectGuard->guarding)
        return false;
    return CollisionTree_KeepsAllInstances() || (object->flags & TAKES_PART) != 0 ||
           (instance->m_instanceFlags & INSTANCE_SOLID) != 0;
}

void CollisionTree_Reset() {
    if (g_currentCollisions == nullptr) return;
    g_currentCollisions->Reset();
    g_currentCollisions->Tree();
}

void CollisionTree_Delete() {
    if (g_currentCollisions != nullptr) g_currentCollisions->DeleteTree();
}

void CollisionTree_Rebuild(bool clearRequests) {
    RoomCollisions* collisions = g_currentCollisions;
    if (collisions == nullptr) return;
    collisions->DeleteTree();
    collisions->Tree();
    RoomInstanceList* list = Room_CurrentInstanceList();
    if (list == nullptr) return;
    if (clearRequests) {
        for (int32_t i = 0; i < Object_Count(); ++i)
            if (CObject* object = Object_FindByIndex(i)) object->flags &= ~OBJECT_TREE_REQUESTED;
    }
    for (CInstance* instance = list->head; instance != nullptr; instance = instance->m_pRoomNext) {
        instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
        instance->MarkCollisionDirty();
        if (GoneFromTree(instance)) continue;
        if (instance->m_pObject == nullptr || (instance->m_pObject->flags & OBJECT_MAY_ENTER_TREE) == 0) continue;
        instance->ComputeBoundingBox(true);
    }
}

void CollisionTree_AddInstance(CInstance* instance) {
    if (g_currentCollisions == nullptr || instance == nullptr) return;
    g_currentCollisions->Tree();
    instance->ComputeBoundingBox(true);
    instance->MarkCollisionCheck();
}

void CollisionTree_ProcessUpdates() {
    RoomCollisions* collisions = g_currentCollisions;
    if (collisions == nullptr) return;
    CollisionQueue* queue = &collisions->updateQueue;
    InstanceLink* head = &queue->head;
    // Settled on every turn: a box's update may queue an instance again.
    while (CollisionQueue_Settle(queue), InstanceLink_IsLinked(head)) {
        InstanceLink* link = head->next;
        CInstance* instance = link->instance;
        InstanceLink_Unlink(link);
        // A skeleton's box comes from its bounding boxes when it has any (ComputeBoxOnly).
        if (!GoneFromTree(instance)) instance->ComputeBoundingBox(true);
    }
}

// ---- the instance's side ----

namespace {
// The queuing itself, apart, so that the test before it stays a leaf without a frame: every moved
// instance comes by, and most take part in no collision.
[[gnu::noinline]] void QueueDirty(RoomCollisions* collisions, CInstance* instance, bool update, bool check) {
    if (update) QueueAtFront(&collisions->updateQueue, &instance->m_link1);
    if (check) QueueAtFront(&collisions->checkQueue, &instance->m_link2);
}
}  // namespace

void CInstance::MarkCollisionDirty() {
    RoomCollisions* collisions = g_currentCollisions;
    if (collisions == nullptr) return;
    // MarkCollisionCheck's test made here too, on flags read once.
    const uint32_t objectFlags = m_pObject != nullptr ? m_pObject->flags : 0;
    const bool update = (objectFlags & TAKES_PART) != 0 || (m_instanceFlags & INSTANCE_SOLID) != 0;
    const bool check = (objectFlags & OBJECT_COLLISIONS) != 0;
    if (update || check) QueueDirty(collisions, this, update, check);
}

void CInstance::MarkCollisionCheck() {
    RoomCollisions* collisions = g_currentCollisions;
    if (collisions == nullptr || m_pObject == nullptr || (m_pObject->flags & OBJECT_COLLISIONS) == 0) return;
    QueueAtFront(&collisions->checkQueue, &m_link2);
}

void CInstance::UpdateCollisionTreeEntry(const CollisionRect& previous) {
    RoomCollisions* collisions = g_currentCollisions;
    if (collisions == nullptr) return;
    if (m_pCollisionTreeOwner == nullptr && GoneFromTree(this)) return;
    if (!CollisionTree_Admits(this)) return;
    // An entry in another room's tree (a room made current without the last one ending) leaves
    // that tree first.
    if (m_pCollisionTreeOwner != nullptr && m_pCollisionTreeOwner != collisions) TakeEntryOut(this, previous);
    CollisionInstanceTree& tree = collisions->Tree();
    const CollisionRect now = BoxOf(this);
    const bool stored = m_pCollisionTreeOwner != nullptr ? tree.Move(previous, now, this) : tree.Insert(now, this);
    // A box with a NaN edge has no place in the tree: the instance stays out until it has one.
    m_pCollisionTreeOwner = stored ? collisions : nullptr;
    Instance_SetFlag(m_instanceFlags, INSTANCE_IN_COLLISION_TREE, stored);
}

void CInstance::RemoveFromCollisionTree() {
    TakeEntryOut(this, BoxOf(this));
    CollisionQueue_Unlink(&m_link1);
    CollisionQueue_Unlink(&m_link2);
}
