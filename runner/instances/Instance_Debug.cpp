/*
 * Writes instance state for the debugger as a flat run of values with no names or tags, so the
 * order and width of the writes are the format itself. Debug_WriteInstance emits the built-in
 * fields through helpers for sprite, physics, path and timeline, then the sequence value and the
 * instance's own variables. A part that is missing, such as a sprite or a physics body, is written
 * as placeholder values, so later fields keep their place. Debug_WriteInstances emits just ids and
 * object indices behind a count.
 */
#include "runner/instances/Instance_Debug.h"

#include "runner/instances/Instance_Class.h"
#include "runner/instances/physics/Instance_Physics.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/variables/Variable_DebugWrite.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// Shared by every record: while true, each one carries an extra float for the layer, so a change
// alters the record's length.
bool g_layers = true;

// Gives 1 or 0 whatever the bit's position: a set flag of 0x80 yields 1, not 128.
uint32_t Bit(const CInstance* i, uint32_t flag) { return (i->m_instanceFlags & flag) != 0 ? 1 : 0; }

void WriteSpriteExtents(DebugWriter& out, CInstance* i) {
    // A negative sprite_index means no sprite and is not passed to Sprite_Get.
    const CSprite* sprite = i->sprite_index >= 0 ? Sprite_Get(i->sprite_index) : nullptr;
    if (sprite == nullptr) {
        for (int k = 0; k < 4; ++k) out.F32(0);
        return;
    }
    // The sign of the scale is kept: a width of 32 at image_xscale -2 is written as -64.
    out.F32(float(sprite->width) * i->image_xscale);
    out.F32(float(sprite->height) * i->image_yscale);
    out.F32(float(sprite->originX) * i->image_xscale);
    out.F32(float(sprite->originY) * i->image_yscale);
}

template <int32_t V>
double Physics(CInstance* i) {
    // Starts at zero, and a result that is neither real nor bool also counts as zero, so the
    // caller can cast without looking at the kind.
    RValue v = RValue_MakeReal(0);
    PhysicsVariable_Get<V>(i, 0, &v);
    return RValue_Kind(&v) == VALUE_REAL || RValue_Kind(&v) == VALUE_BOOL ? v.val : 0.0;
}

// 18 values: the body's state read through the phy_ variables, or zeros without a body.
void WritePhysics(DebugWriter& out, CInstance* i) {
    // The widths here must match the branch below one for one: two integers, eight floats, then
    // integer, two floats, two integers, two floats, integer.
    if (i->m_pPhysicsObject == nullptr) {
        out.U32(0), out.U32(0);
        for (int k = 0; k < 8; ++k) out.F32(0);
        out.U32(0), out.F32(0), out.F32(0), out.U32(0), out.U32(0), out.F32(0), out.F32(0), out.U32(0);
        return;
    }
    out.U32(uint32_t(Physics<PV_ACTIVE>(i)));
    out.U32(uint32_t(Physics<PV_FIXED_ROTATION>(i)));
    out.F32(float(Physics<PV_ROTATION>(i)));
    out.F32(float(Physics<PV_LINEAR_VELOCITY_X>(i)));
    out.F32(float(Physics<PV_LINEAR_VELOCITY_Y>(i)));
    out.F32(float(Physics<PV_SPEED_X>(i)));
    out.F32(float(Physics<PV_SPEED_Y>(i)));
    out.F32(float(Physics<PV_POSITION_X>(i)));
    out.F32(float(Physics<PV_POSITION_Y>(i)));
    out.F32(float(Physics<PV_ANGULAR_VELOCITY>(i)));
    out.U32(uint32_t(Physics<PV_BULLET>(i)));
    out.F32(float(Physics<PV_COM_X>(i)));
    out.F32(float(Physics<PV_COM_Y>(i)));
    out.U32(uint32_t(Physics<PV_DYNAMIC>(i)));
    out.U32(uint32_t(Physics<PV_KINEMATIC>(i)));
    out.F32(float(Physics<PV_INERTIA>(i)));
    out.F32(float(Physics<PV_MASS>(i)));
    out.U32(uint32_t(Physics<PV_SLEEPING>(i)));
}

// Writes the path fields and the start position; the timeline fields come later, from
// Debug_WriteInstance. Without a path record the index is -1 and the rest are zero, while xstart
// and ystart come from the instance itself.
void WritePathAndTimeline(DebugWriter& out, const InstancePathTimeline* p, CInstance* i) {
    out.S32(p != nullptr ? p->path_index : -1);
    out.F32(p != nullptr ? p->path_position : 0);
    out.F32(p != nullptr ? p->path_positionprevious : 0);
    out.U32(p != nullptr ? uint32_t(p->path_endaction) : 0);
    out.F32(p != nullptr ? p->path_scale : 0);
    out.F32(p != nullptr ? p->path_speed : 0);
    out.F32(p != nullptr ? p->path_orientation : 0);
    out.F32(i->xstart);
    out.F32(i->ystart);
}

}  // namespace

void Debug_SetLayerModel(bool layers) { g_layers = layers; }

void Debug_WriteInstance(DebugWriter& out, CInstance* i) {
    out.U32(uint32_t(i->id));
    out.U32(uint32_t(i->object_index));
    for (float f : {i->x, i->y, i->direction, i->friction, i->gravity, i->gravity_direction, i->hspeed, i->vspeed,
                    i->speed, i->xprevious, i->yprevious})
        out.F32(f);
    out.U32(uint32_t(i->sprite_index));
    out.F32(i->image_alpha);
    out.F32(i->image_angle);
    out.U32(i->image_blend);
    out.F32(i->GetImageIndex());
    // Goes through int32_t first because converting a negative float straight to an unsigned type
    // is undefined in C++; the fraction is dropped, so 3.7 becomes 3.
    out.U32(uint32_t(int32_t(i->GetImageNumber())));
    out.F32(i->image_speed);
    out.F32(i->image_xscale);
    out.F32(i->image_yscale);
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) out.U32(uint32_t(i->GetAlarm(a)));
    const InstancePathTimeline* p = i->m_pPathTimeline;
    WritePathAndTimeline(out, p, i);
    out.U32(Bit(i, INSTANCE_PERSISTENT));
    out.F32(i->depth);
    out.U32(Bit(i, INSTANCE_VISIBLE));
    out.S32(i->mask_index);
    out.U32(Bit(i, INSTANCE_SOLID));
    // This write can change the instance: a stale box is brought up to date first, which clears
    // the flag.
    if ((i->m_instanceFlags & INSTANCE_BBOX_STALE) != 0) i->ComputeBoundingBox(true);
    for (float f : {i->bbox_top, i->bbox_bottom, i->bbox_left, i->bbox_right}) out.F32(f);
    WriteSpriteExtents(out, i);
    WritePhysics(out, i);
    // Here -1 stands for a missing record in the index, speed and position, while the running and
    // loop bits come from the flag word and are written either way.
    out.S32(p != nullptr ? p->timeline_index : -1);
    out.U32(Bit(i, INSTANCE_TIMELINE_RUNNING));
    out.F32(p != nullptr ? p->timeline_speed : -1);
    out.F32(p != nullptr ? p->timeline_position : -1);
    out.U32(Bit(i, INSTANCE_TIMELINE_LOOPS));
    if (g_layers) out.F32(float(i->layer));
    // Without a sequence an undefined value is written, so the variables after it still follow one
    // value.
    RValue sequence = i->m_pSequenceInstance != nullptr ? RValue_MakeObject(i->m_pSequenceInstance) : RValue_MakeUndefined();
    RValue_WriteToDebugBuffer(&sequence, out);
    Debug_WriteInstanceVariables(out, i, true);
}

void Debug_WriteInstances(DebugWriter& out, bool include) {
    // The count is not known until the walk ends, so its place is reserved now and patched last.
    // Three instances give 3 followed by six integers; with include false or no room the count is
    // 0 and nothing follows.
    const size_t count = out.Placeholder();
    uint32_t written = 0;
    const RoomInstanceList* list = include ? Room_CurrentInstanceList() : nullptr;
    // No flag is tested, so an instance marked deleted but still on the list is written and
    // counted too.
    for (CInstance* i = list != nullptr ? list->head : nullptr; i != nullptr; i = i->m_pRoomNext) {
        out.U32(uint32_t(i->id));
        out.U32(uint32_t(i->object_index));
        ++written;
    }
    out.Patch(count, written);
}
