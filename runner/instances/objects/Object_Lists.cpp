/*
 * Keeps one growable array of object indexes per event kind and sub-kind, and a hash set of the
 * object pairs that collision events join. ObjectLists_Build refills the arrays kind by kind
 * through ObjectLists_BuildKind and ends with CreateColPairs; both read the objects' event tables
 * as they stand, so inheritance has to be resolved before. The ColPairs_ queries answer from the
 * set and from a per-object flag vector filled beside it, until ObjectLists_Free empties it all.
 */
#include "runner/instances/objects/Object_Lists.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/objects/Object_Load.h"
#include "runner/physics/Physics_Main.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Timing.h"

namespace {

struct EventList {
    int32_t capacity = 0;
    int32_t* items = nullptr;
};

// Counts lie apart from the arrays, so a rebuild empties a list by zeroing its count and reuses
// the memory it already has.
int32_t g_counts[EVENT_TYPE_COUNT][EVENT_LIST_SUB_KINDS];
EventList g_lists[EVENT_TYPE_COUNT][EVENT_LIST_SUB_KINDS];
std::unordered_set<uint64_t> g_pairs;
std::vector<bool> g_paired;  // by object index: some pair holds the object
uint64_t g_classifications = ~uint64_t(0);

// Bit 57 of the function classification mask: the game's code asks for collision pairs.
constexpr uint64_t CLASSIFICATION_COLLISION_PAIRS = uint64_t(1) << 57;
// A full list grows by this many entries.
constexpr int32_t LIST_GROWTH = 5;

// Lists outgrown while the game runs. Scripts rebuild the lists from inside an event, while a walk
// over the old list is still going (object_set_parent in a step event), so an outgrown list stays
// readable until the lists are freed at game end.
std::vector<int32_t*> g_outgrown;

void MarkPaired(int32_t object) {
    if (object < 0) return;
    if (size_t(object) >= g_paired.size()) g_paired.resize(size_t(object) + 1, false);
    g_paired[size_t(object)] = true;
}

// Does not check kind or subKind; callers pass values inside the table. Capacity goes 0, 5, 10:
// the sixth object finds count 5 equal to capacity 5, so a ten-entry array is made and the five
// old entries copied.
void Append(int32_t kind, int32_t subKind, int32_t objectIndex) {
    EventList& list = g_lists[kind][subKind];
    int32_t& count = g_counts[kind][subKind];
    if (count == list.capacity) {
        list.capacity += LIST_GROWTH;
        auto* grown = static_cast<int32_t*>(QN_ALLOC(sizeof(int32_t) * size_t(list.capacity)));
        if (list.items != nullptr) {
            std::memcpy(grown, list.items, sizeof(int32_t) * size_t(count));
            g_outgrown.push_back(list.items);
        }
        list.items = grown;
    }
    list.items[count++] = objectIndex;
}

void ClearCounts(int32_t kind) {
    for (int32_t s = 0; s < EVENT_LIST_SUB_KINDS; ++s) g_counts[kind][s] = 0;
}

// The larger index goes in the high half, so the order of the arguments does not matter: (3, 7)
// and (7, 3) both give 7 << 32 | 3.
uint64_t PairKey(int32_t a, int32_t b) {
    const uint32_t x = uint32_t(a), y = uint32_t(b);
    return x > y ? uint64_t(x) << 32 | y : uint64_t(y) << 32 | x;
}

bool PairsWanted() {
    if ((g_classifications & CLASSIFICATION_COLLISION_PAIRS) != 0 || Object_SomeManaged()) return true;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        const CObject* object = Object_FindByIndex(i);
        if (object != nullptr && object->physics.usesPhysics) return true;
    }
    return false;
}

}  // namespace

void ObjectLists_BuildKind(int32_t kind, int32_t lastSubKind) {
    if (kind < 0 || kind >= EVENT_TYPE_COUNT) return;
    ClearCounts(kind);
    // A limit of 300 is cut to 255. A negative limit skips the loop below and leaves the whole
    // kind empty.
    if (lastSubKind >= EVENT_LIST_SUB_KINDS) lastSubKind = EVENT_LIST_SUB_KINDS - 1;
    const int32_t objects = Object_Count();
    for (int32_t s = 0; s <= lastSubKind; ++s) {
        // Walking the indexes upwards here is what keeps every list in ascending order.
        for (int32_t j = 0; j < objects; ++j) {
            const CObject* object = Object_FindByIndex(j);
            if (object != nullptr && object->HasEvent(kind, s)) Append(kind, s, j);
        }
    }
}

void ObjectLists_Build() {
    ObjectLists_BuildKind(EVENT_TYPE_CREATE, 0);
    ObjectLists_BuildKind(EVENT_TYPE_DESTROY, 0);
    ObjectLists_BuildKind(EVENT_TYPE_ALARM, 12);
    ObjectLists_BuildKind(EVENT_TYPE_STEP, 16);
    // The sub-kind of a collision event is an object index, which has no fixed upper limit, so
    // these lists stay empty and CreateColPairs reads the event tables instead.
    ClearCounts(EVENT_TYPE_COLLISION);
    ObjectLists_BuildKind(EVENT_TYPE_KEYBOARD, 128);
    ObjectLists_BuildKind(EVENT_TYPE_MOUSE, 128);
    ObjectLists_BuildKind(EVENT_TYPE_OTHER, 128);
    ObjectLists_BuildKind(EVENT_TYPE_DRAW, 77);
    ObjectLists_BuildKind(EVENT_TYPE_KEY_PRESS, 128);
    ObjectLists_BuildKind(EVENT_TYPE_KEY_RELEASE, 128);
    ObjectLists_BuildKind(13, 128);
    ObjectLists_BuildKind(EVENT_TYPE_PRE_CREATE, 0);
    CreateColPairs();
}

void CreateColPairs() {
    const int64_t start = Timing_GetMicroseconds();
    const bool wanted = PairsWanted();
    int32_t withEvents = 0;
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* object = Object_FindByIndex(i);
        if (object == nullptr || object->events == nullptr) continue;
        bool counted = false;
        for (auto& entry : *object->events) {
            // The high half of an event key is the kind, the low half the sub-kind, here the other
            // object's index.
            if (int32_t(entry.k >> 32) != EVENT_TYPE_COLLISION) continue;
            const int32_t otherIndex = int32_t(uint32_t(entry.k));
            // The flags are set before the test of wanted, so they are right even in a game that
            // needs no pair table.
            object->flags |= OBJECT_COLLISIONS;
            CObject* other = Object_FindByIndex(otherIndex);
            if (other != nullptr) other->flags |= OBJECT_COLLISIONS;
            if (!wanted) continue;
            if (!counted) ++withEvents, counted = true;
            if (other != nullptr) {
                g_pairs.insert(PairKey(i, otherIndex));
                MarkPaired(i);
                MarkPaired(otherIndex);
            }
        }
    }
    Physics_ReportersChanged();
    const int64_t elapsed = Timing_GetMicroseconds() - start;
    StartupConsole->Printf(
        "CreateColPairs took %lfs %lld usecs for %d object types obj_col_numb=%d physobjcount=%d resizes %d final size %d\n",
        double(elapsed / 1000) / 1000.0, (long long)elapsed, Object_Count(), 0, withEvents, 0, int32_t(g_pairs.size()));
}

void ObjectLists_Free() {
    for (int32_t k = 0; k < EVENT_TYPE_COUNT; ++k) {
        for (int32_t s = 0; s < EVENT_LIST_SUB_KINDS; ++s) {
            QN_FREE(g_lists[k][s].items);
            // Capacity must return to 0 with the pointer, or the next Append would write through a
            // null array.
            g_lists[k][s] = EventList{};
            g_counts[k][s] = 0;
        }
    }
    for (int32_t* items : g_outgrown) QN_FREE(items);
    g_outgrown.clear();
    g_pairs.clear();
    g_paired.clear();
    Physics_ReportersChanged();
}

int32_t ObjectLists_Count(int32_t kind, int32_t subKind) {
    if (kind < 0 || kind >= EVENT_TYPE_COUNT || subKind < 0 || subKind >= EVENT_LIST_SUB_KINDS) return 0;
    return g_counts[kind][subKind];
}

const int32_t* ObjectLists_Objects(int32_t kind, int32_t subKind) {
    // A list that was emptied by a rebuild still owns its array, so the count decides, not the
    // pointer.
    if (ObjectLists_Count(kind, subKind) == 0) return nullptr;
    return g_lists[kind][subKind].items;
}

bool ColPairs_Contains(int32_t objectA, int32_t objectB) { return g_pairs.count(PairKey(objectA, objectB)) != 0; }
bool ColPairs_Involves(int32_t object) { return object >= 0 && size_t(object) < g_paired.size() && g_paired[size_t(object)]; }
int32_t ColPairs_Count() { return int32_t(g_pairs.size()); }
std::vector<std::pair<int32_t, int32_t>> ColPairs_Sorted() {
    std::vector<uint64_t> keys(g_pairs.begin(), g_pairs.end());
    // The set has no fixed order. Sorting by key orders pairs by their larger index first: (5, 6)
    // comes before (1, 7).
    std::sort(keys.begin(), keys.end());
    std::vector<std::pair<int32_t, int32_t>> pairs;
    pairs.reserve(keys.size());
    for (const uint64_t key : keys) pairs.emplace_back(int32_t(uint32_t(key)), int32_t(uint32_t(key >> 32)));
    return pairs;
}
// Takes effect at the next CreateColPairs; the present pair table is not touched.
void ColPairs_SetClassificationMask(uint64_t mask) { g_classifications = mask; }
