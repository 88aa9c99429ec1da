// A room's two instance lists: instances entering the room (created, added, stored for the next
// start), leaving it (deleted, detached, cleared), the removal of dead instances, and the queued
// activation changes.
//
// A destroyed instance stays on its list, marked deleted and passed over, until RemoveDeadInstances
// takes it off; so a pass walking the list never meets freed memory. Released instances go to the
// collector when it runs, else they are deleted at once.
#include <climits>
#include <vector>

#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/Room_Events.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/objects/Object_Container.h"

namespace {
// The counters are shared by all rooms: the last instance id given out, the dead instances still
// listed and the deferred destroys still waiting.
RoomInstanceCounters& Counters() { return Room_InstanceCounters(); }

// Past this many dead instances the collision tree is rebuilt once instead of being updated one
// removal at a time.
constexpr int32_t TREE_REBUILD_THRESHOLD = 250;

// Goes by the object the instance was listed under, not by m_pObject, so it leaves the right list
// even if the two differ. A second call does nothing.
void LeaveObjectLists(CInstance* instance) {
    if (instance->m_pListedInObject == nullptr) return;
    CObject::RemoveInstance(instance->m_pListedInObject, instance);
    instance->m_pListedInObject = nullptr;
}

// An instance already listed is passed over, so callers may enter one without asking first and it
// is not listed twice.
void EnterObjectLists(CInstance* instance) {
    if (instance->m_pListedInObject != nullptr || instance->m_pObject == nullptr) return;
    CObject::AddInstance(instance->m_pObject, instance);
    instance->m_pListedInObject = instance->m_pObject;
}

enum class Root { Keep, Release };

// Off its list and out of the runner's bookkeeping (the id table among it); then the collector's,
// or deleted now (the release forgets its id itself).
void Release(CInstance* instance, Root root) {
    // Unlinking comes first and rewrites the room links, so a caller walking a list must have read
    // m_pRoomNext before this call.
    RoomInstanceList_Unlink(instance);
    instance->RemoveFromCollisionTree();
    if (GC_IsOn()) {
        LeaveObjectLists(instance);
        Instance_Forget(instance);
        // With Root::Keep the instance stays a collector root and so outlives this call until
        // something else removes the root.
        if (root == Root::Release) GCRoots_Remove(instance);
        return;
    }
    // With the collector off the root argument makes no difference: the instance is deleted here
    // and every pointer to it is dead afterwards.
    GCRoots_Remove(instance);
    instance->FreeNow(false);
}

void RemoveDead(CRoom* room, RoomInstanceList* list) {
    CInstance* next = nullptr;
    // The walk ends as soon as the shared dead count reaches zero, so the tail of a long list is
    // not visited for nothing. The next link is read first because Release unlinks the instance
    // and may delete it.
    for (CInstance* i = list->head; i != nullptr && Counters().dead > 0; i = next) {
        next = i->m_pRoomNext;
        if ((i->m_instanceFlags & INSTANCE_MARKED_DELETED) == 0) continue;
        // Queues and layer let go while the instance still exists; after Release their entries
        // could point at freed memory.
        Run_RemoveInstanceFromQueues(i);
        room->RemoveInstanceFromLayer(i);
        Release(i, Root::Release);
        --Counters().dead;
    }
}
}  // namespace

// A rollback session holds deferred destroys back until their frame is confirmed; without one
// every deferred destroy is settled.
int64_t Room_SettledFrame() {
    // INT64_MAX is answered as it is, since adding one would overflow. With confirmed frame 41 the
    // limit is 42: a destroy stamped 41 is carried out, one stamped 42 waits.
    const ManagedObjectGuard* guard = Instance_UpHooks().managedObjectGuard;
    if (guard == nullptr || guard->confirmedFrame == INT64_MAX) return INT64_MAX;
    return guard->confirmedFrame + 1;
}

void Room_ReleaseUnlisted(CInstance* instance) {
    if (instance != nullptr) Release(instance, Root::Release);
}

void Room_DestroyInstance(CInstance* instance) {
    if (instance != nullptr) Instance_Destroy(instance);
}

void Room_DestroyInstancesMatching(int32_t target) {
    InstanceIterator it;
    InstanceIterator_Begin(&it, target, nullptr, nullptr);
    for (ZKObjectBase* o = InstanceIterator_Get(&it); o != nullptr; InstanceIterator_Next(&it), o = InstanceIterator_Get(&it)) {
        CInstance* instance = Instance_FromObject(o);
        // Tested as each match is reached, because the events of an earlier destroy may have
        // destroyed or deactivated this one meanwhile.
        if (Instance_IsActive(instance)) Room_DestroyInstance(instance);
    }
}

namespace {
// While a rollback session keeps its managed objects read-only (a draw or destroy event, or before
// its start event) a new managed instance would be one its saved states do not know: refused with
// the reason the session gives, and nothing is made.
bool ManagedCreationRefused(int32_t objectIndex) {
    // An index that names no object is not refused here; only an object flagged as managed can be,
    // and only while the guard is on with readOnly above zero.
    const CObject* object = Object_FindByIndex(objectIndex);
    const ManagedObjectGuard* guard = Instance_UpHooks().managedObjectGuard;
    if (object == nullptr || (object->flags & OBJECT_MANAGED) == 0 || guard == nullptr || !guard->guarding ||
        guard->readOnly <= 0)
        return false;
    Error_Report("Unable to create managed object during draw or destroy event and before the rollback start event. %s",
                 guard->reason);
    return true;
}
}  // namespace

CInstance* Room_CreateInstance(CRoom* room, float x, float y, int32_t depth, int32_t objectIndex) {
    if (room == nullptr || ManagedCreationRefused(objectIndex)) return nullptr;
    // The refusal comes before the id counter moves, so a refused creation uses up no id. The
    // depth is set before InsertActive, which chooses the place in the list by it.
    auto* instance = new CInstance(x, y, ++Counters().lastId, objectIndex, true);
    instance->depth = float(depth);
    instance->CreatePhysicsFixture(room);
    ObjectContainer_Add(instance);
    room->InsertActive(instance);
    Instance_RegisterId(instance);
    Layer_PlaceInstance(room, instance);
    // The call names no room, so an instance made for a room that is not running is kept out of
    // the tree.
    if (room == Room_Current()) CollisionTree_AddInstance(instance);
    return instance;
}

CInstance* Room_CreateInstanceOnLayer(CRoom* room, float x, float y, RoomLayer* layer, int32_t objectIndex) {
    // The layer is checked before anything is made. From here the steps match Room_CreateInstance,
    // except that depth and layer come from the argument and no layer is chosen.
    if (room == nullptr || layer == nullptr || ManagedCreationRefused(objectIndex)) return nullptr;
    auto* instance = new CInstance(x, y, ++Counters().lastId, objectIndex, true);
    instance->depth = float(layer->depth);
    instance->CreatePhysicsFixture(room);
    ObjectContainer_Add(instance);
    room->InsertActive(instance);
    Instance_RegisterId(instance);
    Layer_AddInstance(room, layer, instance);
    if (room == Room_Current()) CollisionTree_AddInstance(instance);
    return instance;
}

void CRoom::InsertActive(CInstance* instance) { RoomInstanceList_InsertByDepth(&active, instance); }

// Enters an instance that already exists, in the order Room_CreateInstance uses. Depth and physics
// fixture are not touched, so the caller must have set the depth beforehand.
void CRoom::AddInstance(CInstance* instance) {
    if (instance == nullptr) return;
    ObjectContainer_Add(instance);
    InsertActive(instance);
    Instance_RegisterId(instance);
    Layer_PlaceInstance(this, instance);
    if (this == Room_Current()) CollisionTree_AddInstance(instance);
}

// Makes no instance, only a stored entry that carries a freshly reserved id. The five words fill
// bytes 0 to 19, the three floats 20 to 31, the colour 36 to 39 and the last word 44 to 47; the
// rest stays zero. Positions lose their fraction: 10.7 is stored as 10, and -10.7 as -10.
int32_t CRoom::AddStoredInstance(float x, float y, int32_t objectIndex) {
    uint8_t entry[ROOM_INSTANCE_ENTRY_SIZE] = {};
    const int32_t id = ++Counters().lastId;
    const int32_t words[] = {int32_t(x), int32_t(y), objectIndex, id, -1};
    std::memcpy(entry, words, sizeof words);
    const float scales[] = {1, 1, 1};
    std::memcpy(entry + 20, scales, sizeof scales);
    const uint32_t colour = 0xFFFFFFFF;
    std::memcpy(entry + 36, &colour, 4);
    const int32_t noCode = -1;
    std::memcpy(entry + 44, &noCode, 4);
    // The local array ends with this method, so the list must hold the copy that the room owns.
    storedInstances.push_back(OwnEntry(entry, ROOM_INSTANCE_ENTRY_SIZE));
    return id;
}

// Runs no events. The layer goes first because Release may delete the instance, and with the
// collector off it does so even for RootRelease::Keep.
void CRoom::DeleteInstance(CInstance* instance, RootRelease release) {
    if (instance == nullptr) return;
    RemoveInstanceFromLayer(instance);
    Release(instance, release == RootRelease::Release ? Root::Release : Root::Keep);
}

// Nothing is freed and the collector root is not removed here, so the instance can go on living
// outside the room, as a carried one does until AdmitCarriedInstance.
void CRoom::DetachInstance(CInstance* instance) {
    if (instance == nullptr) return;
    RemoveInstanceFromLayer(instance);
    Instance_Forget(instance);
    RoomInstanceList_Unlink(instance);
}

void CRoom::UnlinkInstance(CInstance* instance) {
    // An instance on another room's list, or on none, is left alone. Once unrooted, it lasts only
    // as long as something else holds it when the collector runs.
    if (instance == nullptr || (instance->m_pRoomList != &active && instance->m_pRoomList != &deactivated)) return;
    RoomInstanceList_Unlink(instance);
    GCRoots_Remove(instance);
}

void CRoom::ClearActiveInstances() {
    // The head is read anew each round; the loop ends because Release unlinks it. Flags are not
    // looked at and no events run, so persistent instances that should live on must be taken off
    // before.
    while (CInstance* i = active.head) {
        RemoveInstanceFromLayer(i);
        Run_RemoveInstanceFromQueues(i);
        Release(i, Root::Release);
    }
}

void CRoom::ClearDeactivatedInstances() {
    // Drains from the head as ClearActiveInstances does, again without events or a look at the
    // flags.
    while (CInstance* i = deactivated.head) {
        RemoveInstanceFromLayer(i);
        Release(i, Root::Release);
    }
}

void CRoom::RemoveDeadInstances(RemovalKind) {
    const int64_t limit = Room_SettledFrame();
    if (Counters().pendingDestroy > 0) {
        for (CInstance* i = active.head; i != nullptr; i = i->m_pRoomNext) {
            // Destroys stamped at or after the limit stay deferred, and still counted, for a later
            // call.
            if ((i->m_instanceFlags & INSTANCE_DESTROY_DEFERRED) == 0 || i->m_destroyStamp >= limit) continue;
            // Cleared before any event runs, so each deferred destroy is carried out and counted
            // down once.
            i->m_instanceFlags &= ~INSTANCE_DESTROY_DEFERRED;
            if ((i->m_instanceFlags & INSTANCE_DESTROY_RUNS_EVENTS) != 0) {
                Room_DestroyInstance(i);
            } else {
                // Room_DestroyInstance marks and counts the instance itself; this branch runs
                // CleanUp without Destroy, so both have to be done by hand.
                RoomEvent_Perform(i, EVENT_TYPE_CLEANUP, 0);
                i->m_instanceFlags |= INSTANCE_MARKED_DELETED;
                ++Counters().dead;
            }
            --Counters().pendingDestroy;
        }
    }
    // Decided before the removals, which lower the count. 250 dead instances are removed one by
    // one, 251 cause a rebuild.
    const bool rebuildTree = Counters().dead > TREE_REBUILD_THRESHOLD && this == Room_Current();
    if (rebuildTree) CollisionTree_Delete();
    if (Counters().dead > 0) RemoveDead(this, &active);
    if (Counters().dead > 0) RemoveDead(this, &deactivated);
    if (rebuildTree) {
        CollisionTree_Rebuild(false);
        Room_NoteCollisionTreeRebuilt();
    }
    // DeleteInstance and the clearing methods release dead instances without counting them down,
    // so a remainder can be left. Kept, it would make later calls walk the lists for instances
    // that are gone.
    Counters().dead = 0;
}

// INSTANCE_DEACTIVATED is the state asked for, INSTANCE_IN_DEACTIVATED_LIST the list the instance
// is on; this brings the two into line. Instances moved by the first loop have the request flag
// clear, so the second loop passes over them.
void CRoom::ApplyActivationChanges() {
    CInstance* next = nullptr;
    for (CInstance* i = deactivated.head; i != nullptr; i = next) {
        next = i->m_pRoomNext;
        if ((i->m_instanceFlags & INSTANCE_DEACTIVATED) != 0) continue;
        RoomInstanceList_Unlink(i);
        InsertActive(i);
        i->m_instanceFlags &= ~INSTANCE_IN_DEACTIVATED_LIST;
        EnterObjectLists(i);
        Layer_ResortInstanceElement(this, i);
    }
    for (CInstance* i = active.head; i != nullptr; i = next) {
        // Read before the move, since appending rewrites the link and the walk would go on in the
        // other list.
        next = i->m_pRoomNext;
        if ((i->m_instanceFlags & INSTANCE_DEACTIVATED) == 0) continue;
        RoomInstanceList_Unlink(i);
        RoomInstanceList_Append(&deactivated, i);
        // Deactivated instances stay out of their objects' lists until the first loop enters them
        // again.
        LeaveObjectLists(i);
        i->m_instanceFlags |= INSTANCE_IN_DEACTIVATED_LIST;
        Layer_ResortInstanceElement(this, i);
    }
}

void CRoom::ParkInstances() {
    struct Parked {
        CInstance* instance;
        int32_t layer;
    };
    // The layer ids are copied before the elements are released and written back after. The
    // instances stay linked in the active list, where ResumeInstances finds them.
    std::vector<Parked> parked;
    for (CInstance* i = active.head; i != nullptr; i = i->m_pRoomNext) {
        if ((i->m_instanceFlags & (INSTANCE_PERSISTENT | INSTANCE_MARKED_DELETED | INSTANCE_DEACTIVATED |
                                   INSTANCE_DESTROY_DEFERRED)) == 0)
            parked.push_back({i, i->layer});
    }
    // Releasing the elements looks instances up by id, so it runs while they are still entered.
    Layer_ReleaseRoomElements(this);
    for (const Parked& p : parked) {
        p.instance->layer = p.layer;
        LeaveObjectLists(p.instance);
        Instance_Forget(p.instance);
    }
}

void CRoom::ResumeInstances() {
    for (CInstance* i = active.head; i != nullptr; i = i->m_pRoomNext) {
        EnterObjectLists(i);
        i->RebuildPhysicsBody(this);
        Instance_RegisterId(i);
        // The flag dates from the room's earlier run. It is cleared before the instance is marked
        // dirty, so that it no longer counts as being in a tree.
        i->m_instanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        i->MarkCollisionDirty();
    }
    // ParkInstances leaves the deactivated list alone, so these are not registered again and need
    // only their physics bodies.
    for (CInstance* i = deactivated.head; i != nullptr; i = i->m_pRoomNext) i->RebuildPhysicsBody(this);
}

// The instance must be off every room list by now. EnterObjectLists does nothing if it kept its
// place in the object lists while it was carried.
void CRoom::AdmitCarriedInstance(CInstance* instance) {
    EnterObjectLists(instance);
    instance->m_instanceFlags |= INSTANCE_BBOX_STALE;
    instance->RebuildPhysicsBody(this);
    InsertActive(instance);
    Instance_RegisterId(instance);
}

// Speeds are pixels per call and positions are not wrapped: an hspeed of 2 moves x by 60 in 30
// calls.
void CRoom::ScrollBackgrounds() {
    for (RoomBackground& b : backgrounds) {
        b.x += b.hspeed;
        b.y += b.vspeed;
    }
}

namespace {
int32_t g_treeRebuilds = 0;
}
void Room_NoteCollisionTreeRebuilt() { ++g_treeRebuilds; }
int32_t Room_CollisionTreeRebuildCount() { return g_treeRebuilds; }
