/*
 * Reads the object chunk into records and resolves parentage and events once, so that later
 * lookups need no walk up the parents. Object_Load reads the entries, has ParentsSound refuse bad
 * parent chains, and only then lets LinkAll recurse over them to build the child maps, inherit
 * events and extend collision events. Object_BindCode is a separate later step, as it needs the
 * number of code entries. The internal object's index and the managed flag are file-level state
 * that Object_InitTable resets.
 */
#include "runner/instances/objects/Object_Load.h"

#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {
int32_t g_internalIndex = -1;
bool g_someManaged = false;

// The collision events an object extends, gathered before any is spread (spreading writes into the
// table being read).
struct CollisionPair {
    // Both pointers are borrowed; the object's event table goes on holding the event while it is
    // spread.
    CEvent* event;
    CObject* target;
};

// Fixed part of an entry, and where the physics vertices start, by format version.
constexpr uint64_t ENTRY_FIXED_SIZE = 36;
// Format 9 puts three more 4-byte fields (friction, awake, kinematic) before the vertices, hence
// 72 + 12 = 84.
constexpr uint64_t VERTICES_FORMAT_9 = 84;
constexpr uint64_t VERTICES_FORMAT_6 = 72;
// The code index sits at this offset of an event's first action.
constexpr uint64_t ACTION_CODE_OFFSET = 32;

bool Flag(ImageReader& r, uint64_t at) { return r.U32(at) != 0; }

void SetFlag(CObject* object, uint32_t flag, bool on) {
    if (on)
        object->flags |= flag;
    else
        object->flags &= ~flag;
}

// The physics block; answers where the event table starts.
uint64_t ReadPhysics(ImageReader& r, uint32_t entry, int32_t formatVersion, CObjectPhysics& p) {
    // Older formats have no physics block: the event table follows the 36 fixed bytes directly,
    // and p keeps the values it came with.
    if (formatVersion < 6) return uint64_t(entry) + ENTRY_FIXED_SIZE;
    p.usesPhysics = Flag(r, entry + 36);
    p.sensor = Flag(r, entry + 40);
    p.shape = r.I32(entry + 44);
    p.density = r.F32(entry + 48);
    p.restitution = r.F32(entry + 52);
    p.group = r.I32(entry + 56);
    p.linearDamping = r.F32(entry + 60);
    p.angularDamping = r.F32(entry + 64);
    const uint32_t vertexCount = r.U32(entry + 68);
    uint64_t first = uint64_t(entry) + VERTICES_FORMAT_6;
    if (formatVersion >= 9) {
        p.friction = r.F32(entry + 72);
        p.awake = Flag(r, entry + 76);
        p.kinematic = Flag(r, entry + 80);
        first = uint64_t(entry) + VERTICES_FORMAT_9;
    }
    // The count is checked before it sizes an allocation. 0 can stand for failure because a real
    // event table always starts at least 36 bytes past its entry.
    if (!r.Fits(first, vertexCount, 8)) return 0;
    p.vertexCount = int32_t(vertexCount);
    p.vertices = vertexCount > 0 ? new float[2 * size_t(vertexCount)] : nullptr;
    for (uint32_t v = 0; v < 2 * vertexCount; ++v) p.vertices[v] = r.F32(first + 4ull * v);
    // Each vertex is two 4-byte floats. With format 9, an entry at 1000 and 4 vertices, the
    // vertices start at 1084 and the event table at 1116.
    return first + 8ull * vertexCount;
}

bool ReadEvents(ImageReader& r, uint64_t table, CObject* object) {
    // The table is a count and one offset per event kind; each offset leads to a list of the same
    // shape, whose offsets lead to the events. A kind's position in the table is its number.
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
            // Only the first action's code index is read; an event without actions has no code.
            const int32_t code = actions == 0 ? -1 : r.I32(uint64_t(r.U32(entry + 8)) + ACTION_CODE_OFFSET);
            // One test covers the reads of this event, and it comes before the allocation so that
            // no event is made from values that could not be read.
            if (r.Failed()) return false;
            auto* event = new CEvent(object->index, code);
            object->SetEvent(Event_Key(int32_t(k), subKind), event);
            CEvent::Release(event);  // the table holds it
        }
    }
    return !r.Failed();
}

bool ReadObject(ImageReader& r, uint32_t entry, int32_t index, int32_t formatVersion) {
    CObject* object = Object_Add(index);
    object->Reset();
    object->SetName(r.Text(r.U32(entry)));
    int32_t sprite = r.I32(entry + 4);
    // The top bit is dropped only when the three bits below it are clear: 0x80000005 becomes 5,
    // while -1, with all bits set, stays -1.
    if ((uint32_t(sprite) & 0x70000000u) == 0) sprite &= 0x7fffffff;
    object->spriteIndex = sprite;
    SetFlag(object, OBJECT_VISIBLE, Flag(r, entry + 8));
    SetFlag(object, OBJECT_MANAGED, Flag(r, entry + 12));
    SetFlag(object, OBJECT_SOLID, Flag(r, entry + 16));
    object->depth = float(r.I32(entry + 20));
    SetFlag(object, OBJECT_PERSISTENT, Flag(r, entry + 24));
    object->parentIndex = r.I32(entry + 28);
    object->maskIndex = r.I32(entry + 32);
    if ((object->flags & OBJECT_MANAGED) != 0) g_someManaged = true;
    const uint64_t table = ReadPhysics(r, entry, formatVersion, object->physics);
    if (table == 0 || r.Failed()) return false;
    return ReadEvents(r, table, object);
}

const char* NameOf(const CObject* object) { return object->name != nullptr ? object->name : "<unnamed>"; }

// A parent outside the table, or a chain that comes back to where it started, would make every
// walk up the chain (inheritance, instance lists, is-descendant tests) wrong or endless.
bool ParentsSound(ImageReader& r, int32_t count, const std::vector<uint32_t>& entries) {
    for (int32_t i = 0; i < count; ++i) {
        const CObject* object = Object_FindByIndex(i);
        if (object == nullptr) continue;
        const int32_t parent = object->parentIndex;
        // -1 means no parent and passes.
        if (parent < -1 || parent >= count) {
            DebugConsole->Printf("Object %s (%d) names parent %d, which is outside the object table (%d objects)\n",
                                NameOf(object), i, parent, count);
            r.Fail(entries[size_t(i)] + 28);
            return false;
        }
        int32_t at = parent;
        for (int32_t steps = 0; at >= 0; ++steps) {
            // The step limit catches a loop that the start is not part of. With three objects and
            // parents 0 to 1, 1 to 2, 2 to 1, the walk from 0 never meets 0 again and stops once
            // steps exceeds 3.
            if (at == i || steps > count) {
                DebugConsole->Printf("Object %s (%d) is its own ancestor: its parent chain loops\n", NameOf(object), i);
                r.Fail(entries[size_t(i)] + 28);
                return false;
            }
            // A parent index whose entry is empty ends the chain like a root.
            const CObject* up = Object_FindByIndex(at);
            at = up != nullptr ? up->parentIndex : -1;
        }
    }
    return true;
}

// Puts the same event into the object's table for every descendant of the target. Where the object
// already has an event for a child, that child and its branch are skipped: the child's own entry
// is spread over its branch by Object_InheritCollisionEvents. So if 4 is a child of 3, 5 a child
// of 4, and the object has events for 3 and 4, then 5 gets the event for 4.
void SpreadCollisionEvent(CObject* object, CEvent* event, const CObject* target) {
    if (target->children == nullptr) return;
    for (auto& child : *target->children) {
        const uint64_t key = Event_Key(EVENT_TYPE_COLLISION, child.k);
        if (object->events != nullptr && object->events->Contains(key)) continue;
        object->SetEvent(key, event);
        SpreadCollisionEvent(object, event, child.v);
    }
}

void LinkAll(int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        CObject* object = Object_FindByIndex(i);
        if (object == nullptr) continue;
        CObject* parent = object->Parent();
        if (parent == nullptr) continue;
        // The map is made with the first child, so an object without children keeps a null map,
        // which the users of children test for.
        if (parent->children == nullptr) parent->children = new CHashMap<int32_t, CObject*>(4);
        parent->children->Insert(i, object);
    }
    const int64_t start = Timing_GetMicroseconds();
    // Inheritance must be finished for all objects first, since the next loop reads the inherited
    // collision events and extends them.
    for (int32_t i = 0; i < count; ++i)
        if (CObject* object = Object_FindByIndex(i)) object->InheritEvents();
    for (int32_t i = 0; i < count; ++i) Object_InheritCollisionEvents(i);
    StartupConsole->Printf("Collision Event time(microsecs)=%ld\n", long(Timing_GetMicroseconds() - start));
}
}  // namespace

void Object_InitTable() {
    Object_FreeAll();
    g_internalIndex = -1;
    g_someManaged = false;
}

bool Object_Load(const DataImage& image, uint64_t d, uint32_t length, int32_t formatVersion) {
    ImageReader r(image, "OBJT", d, length);
    if (!r.Fits(d, length, 1)) return false;
    const uint32_t count = r.U32(d);
    // An index must stay below the instance ids, and every entry takes at least its fixed part.
    if (!r.Fits(d + 4, count, 4) || count >= 100000) {
        r.Fail(d);
        return false;
    }
    std::vector<uint32_t> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        entries[i] = r.U32(d + 4 + 4ull * i);
        // An offset of 0 is an empty slot. Its index gets no record, which is why the loops over
        // the table test for null.
        if (entries[i] != 0 && !ReadObject(r, entries[i], int32_t(i), formatVersion)) return false;
    }
    if (r.Failed() || !ParentsSound(r, int32_t(count), entries)) return false;
    LinkAll(int32_t(count));
    // The count is set before the internal object is added, so that object takes the next index: a
    // chunk of 12 entries uses 0 to 11 and it gets 12.
    Object_SetCount(int32_t(count));
    g_internalIndex = Object_Add();
    return true;
}

bool Object_BindCode(int32_t codeEntryCount) {
    for (int32_t i = 0; i < Object_Count(); ++i) {
        CObject* object = Object_FindByIndex(i);
        if (object == nullptr || object->events == nullptr) continue;
        for (auto& entry : *object->events) {
            CEvent* event = entry.v;
            // Inheriting and spreading share event pointers between tables, so an event is checked
            // and bound only in the table of the object that owns it.
            if (event->owner != i) continue;
            // -1 is allowed: ReadEvents gives it to an event without actions.
            if (event->codeIndex < -1 || event->codeIndex >= codeEntryCount) {
                DebugConsole->Printf("Object %s (%d): event %d,%d names code entry %d, but the data file has %d\n",
                                    NameOf(object), i, int32_t(entry.k >> 32), int32_t(uint32_t(entry.k)),
                                    event->codeIndex, codeEntryCount);
                return false;
            }
            event->BindCode();
        }
    }
    return true;
}

bool Object_Prepare() {
    StartupConsole->Printf("Preparing %d objects:\n", Object_Count());
    return true;
}

int32_t Object_InternalIndex() { return g_internalIndex; }
bool Object_SomeManaged() { return g_someManaged; }

// Runs once per object, guarded by the flag set at the end. The parent is done first, because its
// finished table is copied from below; the recursion ends because ParentsSound has refused loops.
void Object_InheritCollisionEvents(int32_t objectIndex) {
    CObject* object = Object_FindByIndex(objectIndex);
    if (object == nullptr || (object->flags & OBJECT_COLLISIONS_EXTENDED) != 0) return;
    CObject* parent = object->Parent();
    if (parent != nullptr && (parent->flags & OBJECT_COLLISIONS_EXTENDED) == 0)
        Object_InheritCollisionEvents(parent->index);
    std::vector<CollisionPair> pairs;
    if (object->events != nullptr) {
        for (auto& entry : *object->events) {
            if (int32_t(entry.k >> 32) != EVENT_TYPE_COLLISION) continue;
            CObject* target = Object_FindByIndex(int32_t(uint32_t(entry.k)));
            if (target != nullptr && target->children != nullptr && target->children->Count() > 0)
                pairs.push_back({entry.v, target});
        }
    }
    for (const CollisionPair& pair : pairs) SpreadCollisionEvent(object, pair.event, pair.target);
    // This comes after the object's own events are spread, so an event extended from the object
    // itself wins over one its parent has for the same target. Targets without a record are not
    // passed down.
    if (parent != nullptr && parent->events != nullptr) {
        for (auto& entry : *parent->events) {
            if (int32_t(entry.k >> 32) != EVENT_TYPE_COLLISION) continue;
            if (!Object_Exists(int32_t(uint32_t(entry.k)))) continue;
            if (object->events == nullptr || !object->events->Contains(entry.k)) object->SetEvent(entry.k, entry.v);
        }
    }
    object->flags |= OBJECT_COLLISIONS_EXTENDED;
}

int32_t Object_EventCode(int32_t objectIndex, int32_t kind, int32_t subKind) {
    const CObject* object = Object_FindByIndex(objectIndex);
    const CEvent* event = object != nullptr ? object->GetEvent(kind, subKind) : nullptr;
    // -1 covers a missing object, a missing event and an event without actions alike.
    return event != nullptr ? event->codeIndex : -1;
}
