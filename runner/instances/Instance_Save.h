// An instance's record in a game save, read whole before anything is applied, so that a record
// cut short or corrupt leaves the instance (or the room reading it) as it was.
//
// Order: id, flags (u32), object, sprite, image index, image speed, x scale, y scale, angle,
// alpha (f32 each), blend (u32), mask, depth (f32), the thirteen motion fields (f32), the four
// box edges (f32), persistent (0 or 1), the 12 alarms, path-and-timeline presence and, after 1,
// its thirteen fields, the layer id, the member count and (variable id, value) pairs in the save
// value stream's form. Everything is s32 unless named otherwise.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/values/RValue.h"

class SaveReader;

struct InstanceSaveRecord {
    InstanceSaveRecord() = default;
    ~InstanceSaveRecord();
    InstanceSaveRecord(InstanceSaveRecord&& other) noexcept;
    InstanceSaveRecord& operator=(InstanceSaveRecord&&) = delete;
    InstanceSaveRecord(const InstanceSaveRecord&) = delete;
    InstanceSaveRecord& operator=(const InstanceSaveRecord&) = delete;

    int32_t id = 0;
    uint32_t flags = 0;
    int32_t objectIndex = 0;
    int32_t spriteIndex = -1;
    float imageIndex = 0, imageSpeed = 0, xscale = 1, yscale = 1, angle = 0, alpha = 1;
    uint32_t blend = 0xFFFFFF;
    int32_t maskIndex = -1;
    float depth = 0;
    float x = 0, y = 0, xstart = 0, ystart = 0, xprevious = 0, yprevious = 0;
    float direction = 0, speed = 0, friction = 0, gravityDirection = 0, gravity = 0, hspeed = 0, vspeed = 0;
    float bboxLeft = 0, bboxRight = 0, bboxTop = 0, bboxBottom = 0;
    bool persistent = false;
    int32_t alarm[INSTANCE_ALARM_COUNT] = {};
    bool hasPathTimeline = false;
    InstancePathTimeline pathTimeline;
    int32_t layer = -1;
    // Owned until the record is applied; released with the record otherwise.
    std::vector<std::pair<int32_t, RValue>> members;
};

// Reads one record; false (the reader failed, with its reason) when it is cut short, names a
// member count the remaining bytes cannot hold, or holds a value the value stream refuses.
bool InstanceSave_Read(SaveReader* reader, InstanceSaveRecord* record);
// Gives a read record to an instance (see CInstance::Deserialise); the record's members move
// into the instance.
void InstanceSave_Apply(CInstance* instance, InstanceSaveRecord* record, bool relink);
