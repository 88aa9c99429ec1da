// The instance save form, and its reader (Instance_Save.h).
#include <algorithm>
#include <initializer_list>
#include <iterator>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Save.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/Save_Writer.h"
#include "runner/runtime/values/Value_Read.h"

void CInstance::Serialise(SaveWriter* writer) {
    if ((m_instanceFlags & INSTANCE_BBOX_STALE) != 0) ComputeBoundingBox(false);
    writer->WriteS32(id);
    writer->WriteU32(m_instanceFlags);
    writer->WriteS32(object_index);
    writer->WriteS32(sprite_index);
    for (float v : {image_index, image_speed, image_xscale, image_yscale, image_angle, image_alpha}) writer->WriteF32(v);
    writer->WriteU32(image_blend);
    writer->WriteS32(mask_index);
    writer->WriteF32(depth);
    for (float v : {x, y, xstart, ystart, xprevious, yprevious}) writer->WriteF32(v);
    for (float v : {direction, speed, friction, gravity_direction, gravity, hspeed, vspeed}) writer->WriteF32(v);
    for (float v : {bbox_left, bbox_right, bbox_top, bbox_bottom}) writer->WriteF32(v);
    writer->WriteS32((m_instanceFlags & INSTANCE_PERSISTENT) != 0 ? 1 : 0);
    for (int32_t steps : alarm) writer->WriteS32(steps);
    const InstancePathTimeline* record = m_pPathTimeline;
    writer->WriteS32(record != nullptr ? 1 : 0);
    if (record != nullptr) {
        writer->WriteS32(record->path_index);
        for (float v : {record->path_position, record->path_positionprevious, record->path_speed, record->path_scale,
                        record->path_orientation})
            writer->WriteF32(v);
        writer->WriteS32(record->path_endaction);
        writer->WriteF32(record->path_xstart);
        writer->WriteF32(record->path_ystart);
        writer->WriteS32(record->timeline_index);
        for (float v : {record->timeline_prevposition, record->timeline_position, record->timeline_speed})
            writer->WriteF32(v);
    }
    writer->WriteS32(layer);
    if (m_members == nullptr) {
        writer->WriteS32(0);
        return;
    }
    writer->WriteS32(m_members->Count());
    for (auto& entry : *m_members) {
        writer->WriteS32(entry.k);
        SaveWriter_WriteValue(writer, entry.v);
    }
}

// ---- reading ----

namespace {
// The smallest member pair: the id and a value's kind word.
constexpr uint64_t MEMBER_PAIR_MIN_BYTES = 8;

bool ReadF32(SaveReader* r, float* v) { return r->ReadBytes(v, sizeof *v); }
bool ReadF32s(SaveReader* r, std::initializer_list<float*> fields) {
    for (float* f : fields)
        if (!ReadF32(r, f)) return false;
    return true;
}
}  // namespace

InstanceSaveRecord::~InstanceSaveRecord() {
    for (auto& member : members) RValue_Free(&member.second);
}

InstanceSaveRecord::InstanceSaveRecord(InstanceSaveRecord&& other) noexcept
    : id(other.id),
      flags(other.flags),
      objectIndex(other.objectIndex),
      spriteIndex(other.spriteIndex),
      imageIndex(other.imageIndex),
      imageSpeed(other.imageSpeed),
      xscale(other.xscale),
      yscale(other.yscale),
      angle(other.angle),
      alpha(other.alpha),
      blend(other.blend),
      maskIndex(other.maskIndex),
      depth(other.depth),
      x(other.x),
      y(other.y),
      xstart(other.xstart),
      ystart(other.ystart),
      xprevious(other.xprevious),
      yprevious(other.yprevious),
      direction(other.direction),
      speed(other.speed),
      friction(other.friction),
      gravityDirection(other.gravityDirection),
      gravity(other.gravity),
      hspeed(other.hspeed),
      vspeed(other.vspeed),
      bboxLeft(other.bboxLeft),
      bboxRight(other.bboxRight),
      bboxTop(other.bboxTop),
      bboxBottom(other.bboxBottom),
      persistent(other.persistent),
      hasPathTimeline(other.hasPathTimeline),
      pathTimeline(other.pathTimeline),
      layer(other.layer),
      members(std::move(other.members)) {
    std::copy(std::begin(other.alarm), std::end(other.alarm), std::begin(alarm));
    other.members.clear();
}

bool InstanceSave_Read(SaveReader* r, InstanceSaveRecord* out) {
    InstanceSaveRecord& s = *out;
    int32_t persistent = 0;
    bool ok = r->ReadS32(&s.id) && r->ReadU32(&s.flags) && r->ReadS32(&s.objectIndex) && r->ReadS32(&s.spriteIndex) &&
              ReadF32s(r, {&s.imageIndex, &s.imageSpeed, &s.xscale, &s.yscale, &s.angle, &s.alpha}) &&
              r->ReadU32(&s.blend) && r->ReadS32(&s.maskIndex) && ReadF32(r, &s.depth) &&
              ReadF32s(r, {&s.x, &s.y, &s.xstart, &s.ystart, &s.xprevious, &s.yprevious, &s.direction, &s.speed,
                           &s.friction, &s.gravityDirection, &s.gravity, &s.hspeed, &s.vspeed}) &&
              ReadF32s(r, {&s.bboxLeft, &s.bboxRight, &s.bboxTop, &s.bboxBottom}) && r->ReadS32(&persistent);
    for (int32_t i = 0; ok && i < INSTANCE_ALARM_COUNT; ++i) ok = r->ReadS32(&s.alarm[i]);
    int32_t hasPath = 0;
    ok = ok && r->ReadS32(&hasPath);
    if (!ok) return false;
    s.persistent = persistent != 0;
    s.hasPathTimeline = hasPath != 0;
    if (s.hasPathTimeline) {
        InstancePathTimeline& p = s.pathTimeline;
        ok = r->ReadS32(&p.path_index) &&
             ReadF32s(r, {&p.path_position, &p.path_positionprevious, &p.path_speed, &p.path_scale,
                          &p.path_orientation}) &&
             r->ReadS32(&p.path_endaction) && ReadF32s(r, {&p.path_xstart, &p.path_ystart}) &&
             r->ReadS32(&p.timeline_index) &&
             ReadF32s(r, {&p.timeline_prevposition, &p.timeline_position, &p.timeline_speed});
        if (!ok) return false;
    }
    int32_t count = 0;
    if (!r->ReadS32(&s.layer) || !r->ReadS32(&count)) return false;
    if (count < 0 || uint64_t(count) > r->Remaining() / MEMBER_PAIR_MIN_BYTES) {
        r->Fail("instance member count does not fit the saved data");
        return false;
    }
    s.members.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t variable = 0;
        if (!r->ReadS32(&variable)) return false;
        RValue value;
        if (!RValue_ReadFromBuffer(&value, r)) return false;
        s.members.emplace_back(variable, value);
    }
    return true;
}

void InstanceSave_Apply(CInstance* instance, InstanceSaveRecord* record, bool relink) {
    InstanceSaveRecord& s = *record;
    const bool deactivated = (s.flags & INSTANCE_DEACTIVATED) != 0;
    instance->id = s.id;
    // The object first: binding it sets defaults (sprite, mask, depth, flags) that the saved
    // state then replaces.
    instance->SetObjectIndex(s.objectIndex, relink && !deactivated);
    instance->SetSpriteIndex(s.spriteIndex);
    instance->m_cachedFrameCount = -1.0f;
    instance->image_index = s.imageIndex;
    instance->image_speed = s.imageSpeed;
    instance->image_xscale = s.xscale;
    instance->image_yscale = s.yscale;
    instance->image_angle = s.angle;
    instance->image_alpha = s.alpha;
    instance->image_blend = s.blend;
    instance->mask_index = s.maskIndex;
    instance->depth = s.depth;
    instance->x = s.x, instance->y = s.y;
    instance->xstart = s.xstart, instance->ystart = s.ystart;
    instance->xprevious = s.xprevious, instance->yprevious = s.yprevious;
    instance->direction = s.direction;
    instance->speed = s.speed;
    instance->friction = s.friction;
    instance->gravity_direction = s.gravityDirection;
    instance->gravity = s.gravity;
    instance->hspeed = s.hspeed, instance->vspeed = s.vspeed;
    instance->bbox_left = s.bboxLeft, instance->bbox_right = s.bboxRight;
    instance->bbox_top = s.bboxTop, instance->bbox_bottom = s.bboxBottom;
    // The on-layer flag says where this record stands now, and so does its place in the tree.
    const uint32_t kept = instance->m_instanceFlags & (INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE);
    uint32_t flags = (s.flags & ~(INSTANCE_ON_LAYER | INSTANCE_IN_COLLISION_TREE)) | kept;
    flags = s.persistent ? flags | INSTANCE_PERSISTENT : flags & ~INSTANCE_PERSISTENT;
    instance->m_instanceFlags = flags;
    std::copy(std::begin(s.alarm), std::end(s.alarm), std::begin(instance->alarm));
    if (s.hasPathTimeline) {
        const InstancePathTimeline& p = s.pathTimeline;
        instance->SetPathIndex(p.path_index);
        instance->SetPathPosition(p.path_position);
        instance->SetPathPositionPrevious(p.path_positionprevious);
        instance->SetPathSpeed(p.path_speed);
        instance->SetPathScale(p.path_scale);
        instance->SetPathOrientation(p.path_orientation);
        instance->SetPathEndAction(p.path_endaction);
        instance->SetPathOriginX(p.path_xstart);
        instance->SetPathOriginY(p.path_ystart);
        instance->SetTimelineIndex(p.timeline_index);
        instance->SetTimelinePrevPosition(p.timeline_prevposition);
        instance->SetTimelinePosition(p.timeline_position);
        instance->SetTimelineSpeed(p.timeline_speed);
    }
    instance->layer = s.layer;
    // The saved members are the whole set: whatever the instance held before goes.
    ZKObjectBase* prototype = instance->m_prototype;
    const int32_t denseCount = instance->m_denseCount;
    instance->ReleaseVariables(true, nullptr);
    instance->m_prototype = prototype;
    instance->m_denseCount = denseCount;
    if (!s.members.empty()) instance->InitVariableMap();
    for (auto& [variable, value] : s.members) {
        RValue* slot = instance->GetMapVarSlot(variable);
        RValue_Free(slot);
        *slot = value;  // the record's reference moves in
        value = RValue_MakeUndefined();
        if (RValue_Kind(slot) == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(instance, slot->pObj);
        if (RValue_Kind(slot) == VALUE_ARRAY && slot->pArray != nullptr) GC_WriteBarrier(instance, slot->pArray);
    }
    s.members.clear();
}

bool CInstance::Deserialise(SaveReader* reader, bool relink) {
    InstanceSaveRecord record;
    if (!InstanceSave_Read(reader, &record)) return false;
    InstanceSave_Apply(this, &record, relink);
    return true;
}
