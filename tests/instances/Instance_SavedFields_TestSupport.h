// The built-in fields both saves hold, each given a value of its own, and the items those values
// make in both saves' layouts, for their byte-for-byte checks: the image fields with mask, the
// position and motion with the box, the alarms with the path record.
#pragma once

#include "runner/instances/Instance_Class.h"
#include "tests/rollback/Rollback_Bytes_TestSupport.h"

inline void GiveSharedFieldsValues(CInstance* i) {
    i->image_index = 2, i->image_speed = 0.25f, i->image_xscale = 1.5f, i->image_yscale = -2;
    i->image_angle = 30, i->image_alpha = 0.5f, i->image_blend = 0x123456, i->mask_index = 3;
    i->x = 10, i->y = 20, i->xstart = 11, i->ystart = 21, i->xprevious = 12, i->yprevious = 22;
    i->direction = 45, i->speed = 3, i->friction = 0.125f, i->gravity_direction = 180, i->gravity = 0.5f;
    i->hspeed = 4, i->vspeed = -5;
    i->bbox_left = 1, i->bbox_right = 2, i->bbox_top = 3, i->bbox_bottom = 4;
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) i->alarm[a] = 3 * a - 1;
    i->SetPathIndex(2), i->SetPathPosition(0.25f), i->SetPathPositionPrevious(0.125f), i->SetPathSpeed(1.5f);
    i->SetPathScale(2), i->SetPathOrientation(90), i->SetPathEndAction(3), i->SetPathOriginX(100);
    i->SetPathOriginY(200), i->SetTimelineIndex(4), i->SetTimelinePrevPosition(5), i->SetTimelinePosition(6);
    i->SetTimelineSpeed(0.75f);
}

// image_index .. image_alpha, image_blend, mask_index.
inline Bytes& ImageItems(Bytes& b) { return b.F32(2).F32(0.25f).F32(1.5f).F32(-2).F32(30).F32(0.5f).U32(0x123456).S32(3); }
// x .. vspeed, then the box (left, right, top, bottom).
inline Bytes& MotionItems(Bytes& b) {
    b.F32(10).F32(20).F32(11).F32(21).F32(12).F32(22).F32(45).F32(3).F32(0.125f).F32(180).F32(0.5f).F32(4).F32(-5);
    return b.F32(1).F32(2).F32(3).F32(4);
}
// The 12 alarms, the path record's 1 and its 13 fields.
inline Bytes& AlarmAndPathItems(Bytes& b) {
    for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) b.S32(3 * a - 1);
    b.S32(1).S32(2).F32(0.25f).F32(0.125f).F32(1.5f).F32(2).F32(90).S32(3).F32(100).F32(200).S32(4);
    return b.F32(5).F32(6).F32(0.75f);
}
