// The instance save form, read back in the same order by the instance subsystem's loader.
#include <initializer_list>

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/values/Save_Writer.h"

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
