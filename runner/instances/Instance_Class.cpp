// The instance record: construction, binding to its object and sprite, release, and the readers
// of derived state.
#include "runner/instances/Instance_Class.h"

#include <cmath>
#include <initializer_list>

#include "runner/graphics/Draw_Depth.h"
#include "runner/instances/collision/Collision_Pass.h"
#include "runner/instances/collision/Collision_Room.h"
#include "runner/instances/events/Event_Context.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Instance_Pool.h"
#include "runner/instances/Instance_State.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/step/Run_Queues.h"
#include "runner/physics/Physics_Main.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Builds an instance, binds it to its object and sprite, and later takes it apart again. The
// constructor sets the links and alarms, then binds through SetObjectIndex, which copies the
// object's defaults and passes the sprite on to SetSpriteIndex. Two pointers carry the binding:
// m_pObject is the object it belongs to, m_pListedInObject the one whose lists hold it, and
// RelinkToObject brings them together again when they differ. Unbind undoes all of this once,
// reached from either DetachWeakRefs or the destructor. Walks over the room's list form a stack of
// cursors that is corrected when an instance leaves.
ZKObjectBase* g_instancePrototype = nullptr;
// The innermost walk over the room's list.
RoomListCursor* g_roomCursors = nullptr;

}  // namespace

// ---- links ----

void InstanceLink_Init(InstanceLink* link) {
    // The instance field is left alone, so an unlinked link still knows its instance; the
    // constructor has to fill it in once.
    link->next = link;
    link->previous = link;
    link->owner = nullptr;
}

bool InstanceLink_IsLinked(const InstanceLink* link) { return link->next != link; }

void InstanceLink_Unlink(InstanceLink* link) {
    // On a link that points at itself both writes land on the link, so unlinking twice does no
    // harm and needs no test.
    link->previous->next = link->next;
    link->next->previous = link->previous;
    InstanceLink_Init(link);
}

// ---- the shared prototype ----

ZKObjectBase* Instance_SharedPrototype() {
    if (g_instancePrototype == nullptr) {
        g_instancePrototype = ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
        g_instancePrototype->m_className = "[[Instance]]";
        ObjectContainer_Add(g_instancePrototype);
    }
    return g_instancePrototype;
}

// Drops just the pointer: the old struct is not freed here, and the next Instance_SharedPrototype
// call makes a new one.
void Instance_ResetSharedPrototypeForTest() { g_instancePrototype = nullptr; }

CInstance* Instance_FromObject(ZKObjectBase* object) {
    return object != nullptr && object->ObjectKind() == OBJECT_KIND_INSTANCE ? static_cast<CInstance*>(object) : nullptr;
}

int32_t Instance_GetId(const ZKObjectBase* object) {
    CInstance* instance = Instance_FromObject(const_cast<ZKObjectBase*>(object));
    return instance != nullptr ? instance->id : INSTANCE_ID_NOONE;
}

// ---- construction and release ----

CInstance::CInstance(float px, float py, int32_t instanceId, int32_t objectIndex, bool linkToObject)
    : ZKObjectBase(Variable_InstanceNameCount(), MEMBER_KIND_UNSET), m_createMotionStep(MotionStepCounter_Get()) {
    m_eventStamp = EventPass_Counter();
    // The array has no initialiser in the record. -1 is also what GetAlarm answers for an index
    // out of range.
    for (int32_t& steps : alarm) steps = -1;
    // Must come before SetObjectIndex: binding can queue the instance for collision work or take
    // it off those queues, and both need links that already point at themselves.
    for (InstanceLink* link : {&m_link1, &m_link2, &m_withLink}) {
        InstanceLink_Init(link);
        link->instance = this;
    }
    SetObjectIndex(objectIndex, linkToObject);
    // The position is set after binding. Binding to an existing object leaves the box marked
    // stale, so it is computed later from these values.
    x = xstart = xprevious = px;
    y = ystart = yprevious = py;
    id = instanceId;
    TakeTableSlot();
    m_objectKind = OBJECT_KIND_INSTANCE;
    m_prototype = Instance_SharedPrototype();
}

CInstance::~CInstance() { Unbind(); }

#ifdef QN_MEMORY_MANAGER
void* CInstance::operator new(size_t size) { return InstancePool_Alloc(size); }
void CInstance::operator delete(void* p) { InstancePool_Free(p); }
#else
void* CInstance::operator new(size_t size) { return ZKObjectBase::operator new(size); }
void CInstance::operator delete(void* p) { ZKObjectBase::operator delete(p); }
#endif

// Runs once: the collector's pre-free unbinds on the main thread before the release thread
// deletes the record, and the destructor must not touch runner lists from that thread.
void CInstance::Unbind() {
    if (m_unbound) return;
    m_unbound = true;
    // Comes while the object, skeleton and table slot are still in place; the steps below clear
    // them one after another.
    Run_RemoveInstanceFromQueues(this);
    DestroyPhysicsBody();
    delete m_pPathTimeline;
    m_pPathTimeline = nullptr;
    RemoveFromCollisionTree();
    // Uses the listed object, not m_pObject: after ChangeObject the two differ until the queued
    // list move runs, and the old object's lists are the ones still holding the instance.
    if (m_pListedInObject != nullptr) CObject::RemoveInstance(m_pListedInObject, this);
    m_pListedInObject = nullptr;
    m_pObject = nullptr;
    SkeletonInstance_Destroy(m_pSkeleton);
    m_pSkeleton = nullptr;
    // Let go without a delete, because the sequence instance is a collected object of its own.
    m_pSequenceInstance = nullptr;
    ObjectSlots_Release(this);
    RemoveFromCollisionTree();
    CollisionPass_Forget(this);
    // A freed instance must not stay reachable through the room, the with-set or its id.
    Instance_Forget(this);
    UnlinkFromRoom();
    CollisionQueue_Unlink(&m_link1);
    CollisionQueue_Unlink(&m_link2);
    InstanceLink_Unlink(&m_withLink);
}

bool CInstance::Mark(uint32_t* bitmap, int32_t bitCount) {
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    // The sequence instance hangs on a plain pointer outside the variables, so without this the
    // collector could free it while the instance still refers to it.
    if (m_pSequenceInstance != nullptr) m_pSequenceInstance->AddToMarkList(false);
    return true;
}

void CInstance::Free(bool keepSmallTable) {
    ReleaseVariables(keepSmallTable, nullptr);
}

bool CInstance::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

void CInstance::DetachWeakRefs() {
    // Unbinding here sets m_unbound, so the destructor's later call returns at once and leaves the
    // runner's lists alone.
    Unbind();
    ZKObjectBase::DetachWeakRefs();
}

void CInstance::DestroyPhysicsBody() {
    if (m_pPhysicsObject == nullptr) return;
    PhysicsObject_Destroy(m_pPhysicsObject);
    delete m_pPhysicsObject;
    m_pPhysicsObject = nullptr;
}

void CInstance::RebuildPhysicsBody(CRoom* room) {
    if (m_pPhysicsObject != nullptr) {
        // The body has to leave the world first, since the world finds it through the record that
        // DestroyPhysicsBody deletes.
        PhysicsWorld_DestroyBody(PhysicsWorld_OfRoom(room), m_pPhysicsObject);
        DestroyPhysicsBody();
    }
    if (m_pObject != nullptr && m_pObject->physics.usesPhysics) CreatePhysicsFixture(room);
}

// ---- binding ----

void CInstance::SetObjectIndex(int32_t objectIndex, bool linkToObject) {
    object_index = objectIndex == -1 ? 0 : objectIndex;
    if (m_pListedInObject != nullptr) {
        CObject::RemoveInstance(m_pListedInObject, this);
        m_pListedInObject = nullptr;
    }
    CObject* object = Object_FindByIndex(object_index);
    m_pObject = object;
    if (object == nullptr) return;
    // Without linking, m_pListedInObject stays null, so a later RelinkToObject sees a difference
    // and enters the lists then.
    if (linkToObject) {
        CObject::AddInstance(object, this);
        m_pListedInObject = object;
    }
    mask_index = object->maskIndex;
    depth = object->depth;
    // The solid flag is set before MarkCollisionDirty, which looks at it to decide whether the
    // instance takes part in collisions. A non-solid instance leaves the tree unless the tree
    // keeps all instances, or its object has collisions, asked for the tree or uses physics.
    if ((object->flags & OBJECT_SOLID) != 0) {
        m_instanceFlags |= INSTANCE_SOLID | INSTANCE_BBOX_STALE;
        MarkCollisionDirty();
    } else {
        m_instanceFlags &= ~INSTANCE_SOLID;
        if (!CollisionTree_KeepsAllInstances() && (object->flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) == 0 &&
            !object->physics.usesPhysics)
            RemoveFromCollisionTree();
    }
    Instance_SetFlag(m_instanceFlags, INSTANCE_VISIBLE, (object->flags & OBJECT_VISIBLE) != 0);
    Instance_SetFlag(m_instanceFlags, INSTANCE_PERSISTENT, (object->flags & OBJECT_PERSISTENT) != 0);
    SetSpriteIndex(object->spriteIndex);
    Instance_SetFlag(m_instanceFlags, INSTANCE_MANAGED, (object->flags & OBJECT_MANAGED) != 0);
    // Repeated here because SetSpriteIndex returns early when the sprite is unchanged, as for a
    // new instance (-1) of an object without a sprite, while mask or solidity may still have
    // changed.
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

void CInstance::BindObjectAsItStands(int32_t objectIndex, bool linkToObject) {
    object_index = objectIndex;
    if (m_pListedInObject != nullptr) {
        CObject::RemoveInstance(m_pListedInObject, this);
        m_pListedInObject = nullptr;
    }
    m_pObject = Object_FindByIndex(objectIndex);
    if (m_pObject != nullptr && linkToObject) {
        CObject::AddInstance(m_pObject, this);
        m_pListedInObject = m_pObject;
    }
}

void CInstance::SetSpriteIndex(int32_t spriteIndex) {
    if (spriteIndex == sprite_index) return;
    // Forgets the old frame count so that a change of sprite does not rescale image_index: going
    // from 4 frames to 8 at index 2 stays at 2.
    m_cachedFrameCount = -1.0f;
    sprite_index = spriteIndex;
    const CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite != nullptr) {
        SkeletonInstance_Destroy(m_pSkeleton);
        m_pSkeleton = sprite->kind == SPRITE_KIND_SKELETAL ? SkeletonInstance_Construct(sprite) : nullptr;
        // A frame past the new sprite's end restarts at 0: index 5 on a 4-frame sprite becomes 0,
        // index 3 stays.
        if (image_index >= float(sprite->frameCount)) image_index = 0;
        float start = 0;
        if (sprite->sequence != nullptr && Instance_UpHooks().sequenceFirstKeyframe(sprite->sequence, &start))
            m_sequencePosition = start;
    }
    m_instanceFlags |= INSTANCE_BBOX_STALE;
    MarkCollisionDirty();
}

RoomListCursor::RoomListCursor(RoomInstanceList* list) : next(list != nullptr ? list->head : nullptr), outer(g_roomCursors) {
    g_roomCursors = this;
}

// Restores the enclosing walk, so cursors must end in the reverse order of their making, as local
// variables do.
RoomListCursor::~RoomListCursor() { g_roomCursors = outer; }

CInstance* RoomListCursor::Next() {
    CInstance* current = next;
    // Steps on before handing out the current instance, so the caller may free it or move it in
    // the list.
    if (current != nullptr) next = current->m_pRoomNext;
    return current;
}

void RoomListCursor_Leaving(CInstance* instance) {
    // Checks the nested walks too. With A, B, C in the list and A being visited, a cursor holds B;
    // if B leaves, it holds C. This must run while m_pRoomNext still names the follower.
    for (RoomListCursor* c = g_roomCursors; c != nullptr; c = c->outer)
        if (c->next == instance) c->next = instance->m_pRoomNext;
}

void CInstance::UnlinkFromRoom() { RoomInstanceList_Unlink(this); }

void CInstance::RelinkToObject() {
    if (m_pListedInObject == m_pObject) return;
    if (m_pListedInObject != nullptr) {
        CObject::RemoveInstance(m_pListedInObject, this);
        m_pListedInObject = nullptr;
    }
    if (m_pObject != nullptr) {
        CObject::AddInstance(m_pObject, this);
        m_pListedInObject = m_pObject;
    }
}

void CInstance::RelinkToRoom() {
    // Clearing the listed object first makes RelinkToObject add the instance afresh, even when its
    // object has not changed.
    if (m_pListedInObject != nullptr) {
        CObject::RemoveInstance(m_pListedInObject, this);
        m_pListedInObject = nullptr;
    }
    RelinkToObject();
    if ((m_instanceFlags & INSTANCE_DEACTIVATED) != 0) return;
    RoomInstanceList* list = Room_CurrentInstanceList();
    if (list == nullptr) return;
    // The room links sit inside the record, so it can stand in one place at a time and must leave
    // the old one before being inserted.
    UnlinkFromRoom();
    RoomInstanceList_InsertByDepth(list, this);
}

// ---- readers ----

float CInstance::GetImageIndex() { return GetImageIndexOf(Sprite_Get(sprite_index)); }

float CInstance::RescaleImageIndexFor(const CSprite* sprite) {
    const float count = float(sprite->frameCount);
    // Keeps the same relative place in the animation when a sprite gains or loses frames: index 2
    // of 4 becomes 4 of 8. A previous count of -1 (none seen yet) or 0 gives no ratio, so the
    // index stays and just the count is remembered.
    if (count != m_cachedFrameCount && count > 0 && m_cachedFrameCount > 0) {
        const float scale = count / m_cachedFrameCount;
        image_index *= scale;
        if (m_pSkeleton != nullptr) m_pSkeleton->frame *= scale;
    }
    m_cachedFrameCount = count;
    return image_index;
}

float CInstance::GetImageNumber() { return GetImageNumberOf(Sprite_Get(sprite_index)); }

float CInstance::GetImageNumberOf(const CSprite* sprite) {
    if (sprite == nullptr) return 0;
    if (sprite->kind == SPRITE_KIND_SKELETAL) {
        const SkeletonInstance* skeleton = GetSkeletonInstance();
        // A skeleton without data counts one frame, as the sprite's frame count does.
        if (skeleton == nullptr || skeleton->skeletonData == nullptr) return float(SkeletonSprite_FrameCount(sprite));
        // Cut to a whole number of frames, so 7.6 counts as 7.
        return std::trunc(SkeletonInstance_GetFrameCount(skeleton, sprite, 0));
    }
    return float(sprite->frameCount);
}

float CInstance::GetDrawDepth(ZKObjectBase* object) {
    const CInstance* instance = Instance_FromObject(object);
    return instance != nullptr ? instance->depth : Draw_GetCurrentDepth();
}

int32_t CInstance::GetAlarm(int32_t index) const {
    return index >= 0 && index < INSTANCE_ALARM_COUNT ? alarm[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t steps) {
    if (index >= 0 && index < INSTANCE_ALARM_COUNT) alarm[index] = steps;
}

SkeletonInstance* CInstance::GetSkeletonInstance() {
    if (m_pSkeleton != nullptr) return m_pSkeleton;
    const CSprite* sprite = Sprite_Get(sprite_index);
    if (sprite != nullptr && sprite->kind == SPRITE_KIND_SKELETAL) m_pSkeleton = SkeletonInstance_Construct(sprite);
    return m_pSkeleton;
}

OrientedBox CInstance::GetOrientedBox() const {
    const CSprite* sprite = Sprite_Get(mask_index >= 0 ? mask_index : sprite_index);
    if (sprite == nullptr) return OrientedBox_FromExtents(OrientedBox_Extents{0, 0, 0, 0}, 0, x, y);
    // Bounds of this kind go in with the angle alone; image_xscale and image_yscale are applied
    // just to the plain mask rectangle below, which is measured from the sprite's origin.
    if (sprite->hasScaledBounds) {
        const OrientedBox_Extents extents{sprite->scaledLeft, sprite->scaledTop, sprite->scaledRight, sprite->scaledBottom};
        return OrientedBox_FromExtents(extents, image_angle, x, y);
    }
    const OrientedBox_MaskRect mask{float(sprite->bboxLeft),  float(sprite->bboxTop), float(sprite->bboxRight),
                                    float(sprite->bboxBottom), float(sprite->originX), float(sprite->originY)};
    return OrientedBox_FromRect(mask, image_xscale, image_yscale, image_angle, x, y);
}
