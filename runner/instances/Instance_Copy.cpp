// Copying one live instance's whole state into another: instance_copy, the copy of a running room,
// and a persistent room's kept instance taking on the state of the one that travelled back.
#include <algorithm>
#include <iterator>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue.h"
#include "runner/sprites/Skeleton_Instance.h"

namespace {

// The member table of the copy: its old members released, then each of the source's by id, with
// strings, arrays and structs shared (counts raised) rather than duplicated.
void CopyMembers(CInstance* target, const CInstance* source) {
    // Releasing the variables also forgets the prototype and the dense count, which instances
    // keep for their whole life.
    ZKObjectBase* prototype = target->m_prototype;
    const int32_t denseCount = target->m_denseCount;
    target->ReleaseVariables(true, nullptr);
    target->m_prototype = prototype;
    target->m_denseCount = denseCount;
    if (source->m_members == nullptr || source->m_members->Count() == 0) return;
    target->InitVariableMap();
    for (const auto& entry : *source->m_members) {
        RValue* slot = target->GetMapVarSlot(entry.k);
        RValue_InitCopy(slot, entry.v);
        const uint32_t kind = RValue_Kind(slot);
        if (kind == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(target, slot->pObj);
        if (kind == VALUE_ARRAY && slot->pArray != nullptr) GC_WriteBarrier(target, slot->pArray);
    }
}

}  // namespace

void CInstance::CopyFrom(const CInstance* source, bool relink) {
    if (source == nullptr || source == this) return;
    if (m_pListedInObject != nullptr) {
        CObject::RemoveInstance(m_pListedInObject, this);
        m_pListedInObject = nullptr;
    }
    m_pObject = nullptr;
    m_cachedFrameCount = -1.0f;

    id = source->id;
    sprite_index = source->sprite_index;
    m_sequencePosition = source->m_sequencePosition;
    m_sequenceDirection = source->m_sequenceDirection;
    m_imageSpeedScale = source->m_imageSpeedScale;
    image_index = source->image_index;
    image_speed = source->image_speed;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    x = source->x, y = source->y;
    xstart = source->xstart, ystart = source->ystart;
    xprevious = source->xprevious, yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravity_direction = source->gravity_direction;
    gravity = source->gravity;
    hspeed = source->hspeed, vspeed = source->vspeed;

    bbox_left = source->bbox_left, bbox_right = source->bbox_right;
    bbox_top = source->bbox_top, bbox_bottom = source->bbox_bottom;

    object_index = source->object_index;
    m_pObject = source->m_pObject;
    if (relink && m_pObject != nullptr) {
        CObject::AddInstance(m_pObject, this);
        m_pListedInObject = m_pObject;
    }
    std::copy(std::begin(source->alarm), std::end(source->alarm), std::begin(alarm));
    CopyMembers(this, source);

    // Whether this record sits in the collision tree is its own bookkeeping, not state to copy.
    const uint32_t inTree = m_instanceFlags & INSTANCE_IN_COLLISION_TREE;
    m_instanceFlags = (source->m_instanceFlags & ~INSTANCE_IN_COLLISION_TREE) | inTree;
    if ((source->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) MarkCollisionDirty();

    if (const InstancePathTimeline* from = source->m_pPathTimeline; from != nullptr) {
        SetPathIndex(from->path_index);
        SetPathPosition(from->path_position);
        SetPathSpeed(from->path_speed);
        SetPathScale(from->path_scale);
        SetPathOrientation(from->path_orientation);
        SetPathEndAction(from->path_endaction);
        SetPathPositionPrevious(from->path_positionprevious);
        // The path's origin travels too: without it a copy following a path relative to where
        // it started would jump to the room's corner on its next step.
        SetPathOriginX(from->path_xstart);
        SetPathOriginY(from->path_ystart);
        SetTimelineIndex(from->timeline_index);
        SetTimelinePrevPosition(from->timeline_prevposition);
        SetTimelinePosition(from->timeline_position);
        SetTimelineSpeed(from->timeline_speed);
    }

    if (source->m_pSkeleton != nullptr) {
        SkeletonInstance_Destroy(m_pSkeleton);
        m_pSkeleton = SkeletonInstance_Copy(*source->m_pSkeleton);
    } else {
        // A skeleton of the old sprite would answer for the new one; it is made again on use.
        SkeletonInstance_Destroy(m_pSkeleton);
        m_pSkeleton = nullptr;
    }
    layer = source->layer;
}
