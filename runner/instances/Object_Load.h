// The object chunk (OBJT) into object records, with each object's events as code-entry indices.
//
// This is the part of object loading start-up needs to reach the first room: records with name,
// flags, depth, parent and mask, and the event table read as (kind, sub-kind) -> code index, with
// an ancestor's event found by walking the parent chain. Inheritance resolved at load, collision
// events spread to descendants and the physics block's use belong to the object subsystem and are
// not built here; the physics block is stepped over by its layout.
#pragma once

#include <cstdint>

struct DataImage;

constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_PRE_CREATE = 14;

void Object_InitTable();
bool Object_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t formatVersion);
// The code index of the event that runs for an instance of the object: the object's own, else its
// nearest ancestor's; -1 when none.
int32_t Object_EventCode(int32_t objectIndex, int32_t kind, int32_t subKind);
// The object count (one past the highest index, the internal object included).
int32_t Object_Count();
