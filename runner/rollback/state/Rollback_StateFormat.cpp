#include "runner/rollback/state/Rollback_StateFormat.h"

#include <cstring>
#include <iterator>

#include "runner/rollback/state/Rollback_StateBytes.h"

namespace {

#define QN_FIELD(label, item, member) {label, StateItem::item, offsetof(InstanceFields, member)}
#define QN_PATH_FIELD(label, item, member) {label, StateItem::item, offsetof(InstancePathTimeline, member)}

constexpr StateField HEAD[] = {
    QN_FIELD("m_Instflags", U32, flags),
    QN_FIELD("i_objectindex", S32, objectIndex),
    QN_FIELD("i_spriteindex", S32, spriteIndex),
    QN_FIELD("i_sequencePos", F32, sequencePos),
    QN_FIELD("i_lastSequencePos", F32, lastSequencePos),
    QN_FIELD("i_sequenceDir", F32, sequenceDir),
    QN_FIELD("i_imageindex", F32, imageIndex),
    QN_FIELD("i_imagespeed", F32, imageSpeed),
    QN_FIELD("i_imagescalex", F32, imageXScale),
    QN_FIELD("i_imagescaley", F32, imageYScale),
    QN_FIELD("i_imageangle", F32, imageAngle),
    QN_FIELD("i_imagealpha", F32, imageAlpha),
    QN_FIELD("i_imageblend", U32, imageBlend),
    QN_FIELD("i_maskindex", S32, maskIndex),
    QN_FIELD("i_depth", F32, depth),
    QN_FIELD("i_currentdepth", F32, currentDepth),
    QN_FIELD("i_x", F32, x),
    QN_FIELD("i_y", F32, y),
    QN_FIELD("i_xstart", F32, xstart),
    QN_FIELD("i_ystart", F32, ystart),
    QN_FIELD("i_xprevious", F32, xprevious),
    QN_FIELD("i_yprevious", F32, yprevious),
    QN_FIELD("i_direction", F32, direction),
    QN_FIELD("i_speed", F32, speed),
    QN_FIELD("i_friction", F32, friction),
    QN_FIELD("i_gravitydir", F32, gravityDirection),
    QN_FIELD("i_gravity", F32, gravity),
    QN_FIELD("i_hspeed", F32, hspeed),
    QN_FIELD("i_vspeed", F32, vspeed),
    // Right before top: the record's order, not the box's usual one.
    QN_FIELD("i_bbox.left", F32, bboxLeft),
    QN_FIELD("i_bbox.right", F32, bboxRight),
    QN_FIELD("i_bbox.top", F32, bboxTop),
    QN_FIELD("i_bbox.bottom", F32, bboxBottom),
    QN_FIELD("persistent", S32, persistent),
};

constexpr StateField PATH[] = {
    QN_PATH_FIELD("pPath->i_pathindex", S32, path_index),
    QN_PATH_FIELD("pPath->i_pathposition", F32, path_position),
    QN_PATH_FIELD("pPath->i_pathpositionprevious", F32, path_positionprevious),
    QN_PATH_FIELD("pPath->i_pathspeed", F32, path_speed),
    QN_PATH_FIELD("pPath->i_pathscale", F32, path_scale),
    QN_PATH_FIELD("pPath->i_pathorientation", F32, path_orientation),
    QN_PATH_FIELD("pPath->i_pathend", S32, path_endaction),
    QN_PATH_FIELD("pPath->i_pathxstart", F32, path_xstart),
    QN_PATH_FIELD("pPath->i_pathystart", F32, path_ystart),
    QN_PATH_FIELD("pPath->i_timelineindex", S32, timeline_index),
    QN_PATH_FIELD("pPath->i_timelineprevposition", F32, timeline_prevposition),
    QN_PATH_FIELD("pPath->i_timelineposition", F32, timeline_position),
    QN_PATH_FIELD("pPath->i_timelinespeed", F32, timeline_speed),
};

constexpr StateField TAIL[] = {
    QN_FIELD("m_nLayerID", S32, layer),
    QN_FIELD("m_nMouseOver", S16, mouseOver),
    QN_FIELD("i_lastImageNumber", F32, lastImageNumber),
};

#undef QN_FIELD
#undef QN_PATH_FIELD

size_t ItemSize(const StateField& field) { return field.item == StateItem::S16 ? 2 : 4; }

template <size_t N>
constexpr size_t ListBytes(const StateField (&fields)[N]) {
    size_t bytes = 0;
    for (const StateField& field : fields) bytes += field.item == StateItem::S16 ? 2 : 4;
    return bytes;
}

// Copies one item; the sizes are constants so that each copy is one move.
void CopyItem(uint8_t* to, const uint8_t* from, const StateField& field) {
    if (field.item == StateItem::S16)
        std::memcpy(to, from, 2);
    else
        std::memcpy(to, from, 4);
}

// A list is copied item by item between its packed bytes and its members, bounds checked once.
template <size_t N>
void WriteList(StateBuffer& out, const void* base, const StateField (&fields)[N]) {
    uint8_t* at = out.Extend(ListBytes(fields));
    for (const StateField& field : fields) {
        CopyItem(at, static_cast<const uint8_t*>(base) + field.offset, field);
        at += ItemSize(field);
    }
}

template <size_t N>
bool ReadList(StateCursor& in, void* base, const StateField (&fields)[N]) {
    const uint8_t* at = in.Bytes(ListBytes(fields));
    if (at == nullptr) return false;
    for (const StateField& field : fields) {
        CopyItem(static_cast<uint8_t*>(base) + field.offset, at, field);
        at += ItemSize(field);
    }
    return true;
}

}  // namespace

StateFieldList StateFields_Head() { return {HEAD, int32_t(std::size(HEAD))}; }
StateFieldList StateFields_Path() { return {PATH, int32_t(std::size(PATH))}; }
StateFieldList StateFields_Tail() { return {TAIL, int32_t(std::size(TAIL))}; }

InstanceFields InstanceFields_From(const CInstance& i) {
    InstanceFields f;
    f.flags = i.m_instanceFlags & ~STATE_UNSAVED_FLAGS;
    f.objectIndex = i.object_index;
    f.spriteIndex = i.sprite_index;
    f.sequencePos = i.m_sequencePosition;
    f.sequenceDir = i.m_sequenceDirection;
    f.imageIndex = i.image_index;
    f.imageSpeed = i.image_speed;
    f.imageXScale = i.image_xscale;
    f.imageYScale = i.image_yscale;
    f.imageAngle = i.image_angle;
    f.imageAlpha = i.image_alpha;
    f.imageBlend = i.image_blend;
    f.maskIndex = i.mask_index;
    f.depth = i.depth;
    f.currentDepth = i.m_sortDepth;
    f.x = i.x, f.y = i.y;
    f.xstart = i.xstart, f.ystart = i.ystart;
    f.xprevious = i.xprevious, f.yprevious = i.yprevious;
    f.direction = i.direction;
    f.speed = i.speed;
    f.friction = i.friction;
    f.gravityDirection = i.gravity_direction;
    f.gravity = i.gravity;
    f.hspeed = i.hspeed, f.vspeed = i.vspeed;
    f.bboxLeft = i.bbox_left, f.bboxRight = i.bbox_right;
    f.bboxTop = i.bbox_top, f.bboxBottom = i.bbox_bottom;
    f.persistent = (i.m_instanceFlags & INSTANCE_PERSISTENT) != 0 ? 1 : 0;
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) f.alarms[a] = i.alarm[a];
    f.hasPath = i.m_pPathTimeline != nullptr ? 1 : 0;
    if (i.m_pPathTimeline != nullptr) f.path = *i.m_pPathTimeline;
    f.layer = i.layer;
    f.mouseOver = int16_t(i.m_stepWord);
    f.lastImageNumber = i.m_cachedFrameCount;
    return f;
}

void StateFields_Write(StateBuffer& out, const InstanceFields& f) {
    WriteList(out, &f, HEAD);
    out.Raw(f.alarms, sizeof f.alarms);
    out.S32(f.hasPath);
    if (f.hasPath != 0) WriteList(out, &f.path, PATH);
    WriteList(out, &f, TAIL);
}

namespace {

// True when the list's items are all four bytes and its members follow one another from the
// first in the same order, so that the list is one copy.
template <size_t N>
constexpr bool Packed(const StateField (&fields)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (fields[i].item == StateItem::S16 || fields[i].offset != fields[0].offset + 4 * i) return false;
    return true;
}

}  // namespace

bool StateFields_Read(StateCursor& in, InstanceFields* f) {
    // A record is read twice per restore, a thousand at a time: the head, most of it, in one copy.
    if constexpr (Packed(HEAD)) {
        const uint8_t* head = in.Bytes(ListBytes(HEAD));
        if (head == nullptr) return false;
        std::memcpy(reinterpret_cast<uint8_t*>(f) + HEAD[0].offset, head, ListBytes(HEAD));
    } else if (!ReadList(in, f, HEAD)) {
        return false;
    }
    const uint8_t* alarms = in.Bytes(sizeof f->alarms);
    if (alarms == nullptr) return false;
    std::memcpy(f->alarms, alarms, sizeof f->alarms);
    if (!in.S32(&f->hasPath)) return false;
    if (f->hasPath != 0 && !ReadList(in, &f->path, PATH)) return false;
    return ReadList(in, f, TAIL);
}
