/*
 * Turns the object chunk into records and answers which code runs for an event. Object_Load reads
 * a count and a table of offsets, ReadObject fills a record for each non-zero offset, and
 * ReadEvents stores that object's own events in g_events under the same index. Object_EventCode
 * later joins the two: it looks in g_events and climbs parentIndex through the records.
 * Object_InitTable empties the tables, and g_count changes only there and at the end of a
 * successful load.
 */
#include "runner/instances/Object_Load.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runner/instances/Object_Class.h"
#include "runner/startup/GameData_Image.h"

namespace {
struct ObjectEvents {
    std::map<uint64_t, int32_t> codeByKey;  // (kind << 32 | sub-kind) -> code index
};
std::map<int32_t, ObjectEvents> g_events;
std::vector<std::string> g_names;  // the internal object's name (entries' names stay in the image)
int32_t g_count = 0;

// Both halves pass through uint32_t so that a negative sub-kind cannot spread its sign bits over
// the kind; kind 3 with sub-kind 1 gives 0x300000001.
uint64_t EventKey(int32_t kind, int32_t subKind) { return uint64_t(uint32_t(kind)) << 32 | uint32_t(subKind); }

bool ReadEvents(ImageReader& r, uint64_t table, ObjectEvents& events) {
    const uint32_t kinds = r.U32(table);
    if (!r.Fits(table + 4, kinds, 4)) return false;
    for (uint32_t k = 0; k < kinds; ++k) {
        const uint32_t list = r.U32(table + 4 + 4ull * k);
        const uint32_t count = r.U32(list);
        if (!r.Fits(uint64_t(list) + 4, count, 4)) return false;
        for (uint32_t e = 0; e < count; ++e) {
            const uint32_t entry = r.U32(list + 4 + 4ull * e);
            const int32_t subKind = r.I32(entry);
            const uint32_t actions = r.U32(entry + 4);
            // An event without actions gets no key, so Object_EventCode goes on to the parent's
            // event.
            if (actions == 0) continue;
            const uint32_t action = r.U32(entry + 8);
            const int32_t code = r.I32(uint64_t(action) + 32);
            // Checked before storing, so a failed read puts no code index in the map.
            if (r.Failed()) return false;
            events.codeByKey[EventKey(int32_t(k), subKind)] = code;
        }
    }
    return !r.Failed();
}

bool ReadObject(ImageReader& r, uint32_t entry, int32_t index, int32_t formatVersion) {
    CObject* object = Object_Add(index);
    object->name = r.Text(r.U32(entry));
    int32_t sprite = r.I32(entry + 4);
    // Bit 31 is dropped only when bits 28 to 30 are clear: 0x80000005 becomes 5, while -1 has them
    // set and stays -1.
    if ((uint32_t(sprite) & 0x70000000u) == 0) sprite &= 0x7fffffff;
    object->spriteIndex = sprite;
    object->flags = uint8_t((r.U32(entry + 8) ? OBJECT_VISIBLE : 0) | (r.U32(entry + 12) ? OBJECT_MANAGED : 0) |
                            (r.U32(entry + 16) ? OBJECT_SOLID : 0) | (r.U32(entry + 24) ? OBJECT_PERSISTENT : 0));
    object->depth = float(r.I32(entry + 20));
    object->parentIndex = r.I32(entry + 28);
    object->maskIndex = r.I32(entry + 32);
    uint64_t table = uint64_t(entry) + 36;
    if (formatVersion >= 6) {
        if (r.U32(entry + 36)) object->flags |= OBJECT_PHYSICS;
        const uint32_t vertices = r.U32(entry + 68);
        // The event table follows the vertices, so their count decides where it starts: in format
        // 9 with 3 vertices it lies at entry + 84 + 24 = entry + 108.
        const uint64_t first = uint64_t(entry) + (formatVersion >= 9 ? 84 : 72);
        if (!r.Fits(first, vertices, 8)) return false;
        table = first + 8ull * vertices;
    }
    return ReadEvents(r, table, g_events[index]);
}
}  // namespace

void Object_InitTable() {
    Object_FreeAll();
    g_events.clear();
    g_names.clear();
    g_count = 0;
}

bool Object_Load(const DataImage& image, uint64_t d, uint32_t length, int32_t formatVersion) {
    ImageReader r(image, "OBJT");
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    if (!r.Fits(d + 4, count, 4)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(d + 4 + 4ull * i);
        // A zero offset leaves its index without a record; later objects still take their position
        // in the table as index.
        if (entry != 0 && !ReadObject(r, entry, int32_t(i), formatVersion)) return false;
    }
    if (r.Failed()) return false;
    // The internal object: no events, the object of instances the runner makes to run code.
    char name[64];
    std::snprintf(name, sizeof name, "__ZKInternalObject__%u", count);
    g_names.emplace_back(name);
    Object_Add(int32_t(count))->name = g_names.back().c_str();
    g_count = int32_t(count) + 1;
    return true;
}

int32_t Object_EventCode(int32_t objectIndex, int32_t kind, int32_t subKind) {
    // A parent chain longer than the object count is a loop.
    for (int32_t steps = 0; objectIndex >= 0 && steps <= g_count; ++steps) {
        const auto events = g_events.find(objectIndex);
        if (events != g_events.end()) {
            const auto code = events->second.codeByKey.find(EventKey(kind, subKind));
            if (code != events->second.codeByKey.end()) return code->second;
        }
        const CObject* object = Object_FindByIndex(objectIndex);
        // A missing record ends the walk just as a negative parent index does, with -1.
        objectIndex = object != nullptr ? object->parentIndex : -1;
    }
    return -1;
}

int32_t Object_Count() { return g_count; }
