// Objects: the definitions instances are made from. Each record holds its name, parent, sprite,
// mask, flags and physics settings, its event table, and the lists of its instances.
//
// Inheritance is resolved once, at load (Object_Load.h): every object's event table already holds
// the events it inherits, and collision events naming an object already answer for that object's
// descendants. So the event that runs for an instance is one lookup in its own object's table, with
// no parent walk. An inherited entry points at the ancestor's CEvent, whose owner tells whose event
// is running; events are counted by the tables holding them, so deleting an ancestor at run time
// leaves its children's copies valid.
//
// Two instance lists per object: the own list (instances whose object is exactly this one; an
// intrusive list through the instances, walked by event dispatch) and the all list (this object's
// instances and its descendants'; walked by the instance iterator). Main thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/instances/events/Event_Kinds.h"

class CCode;
class CInstance;
class ZKObjectBase;

// Event keys pack (kind << 32) | sub-kind, both as unsigned 32-bit values.
template <>
struct CHashMapKey<uint64_t> {
    static uint32_t Hash(uint64_t key) { return uint32_t(key) * 0x9E3779B1u + uint32_t(key >> 32) * 0x85EBCA77u + 1u; }
    static bool Equals(uint64_t a, uint64_t b) { return a == b; }
};

// Changes whenever an event table or the table of objects changes (Object_EventTablesVersion).
namespace ObjectTablesInternal {
extern uint64_t eventTablesVersion;
}

inline uint64_t Event_Key(int32_t kind, int32_t subKind) { return uint64_t(uint32_t(kind)) << 32 | uint32_t(subKind); }


// One event of an object (or one moment of a timeline).
struct CEvent {
    // A new event of owner running the data file's code entry codeIndex (-1: no code). The code
    // entry itself is made by CEvent::BindCode once the compiled code is linked.
    CEvent(int32_t owner, int32_t codeIndex);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Another table holds the event; Release drops a holder and deletes the event with its last.
    void Retain() { ++refs; }
    static void Release(CEvent* event);

    // Makes the code entry for codeIndex (nothing for -1 or when already made).
    void BindCode();
    // Runs the code for self and other (nothing without code); true. A script error follows the
    // runtime's rules: reported outside a try block, thrown to the nearest one inside.
    bool Run(ZKObjectBase* self, ZKObjectBase* other);

    CCode* code = nullptr;  // owned
    // The compiled event function the code entry runs, called directly by Run; null when the entry
    // is anything else (a script, a constant, no function, or old execution), which Run hands to
    // the code entry.
    CompiledEventFunction compiledEvent = nullptr;
    int32_t owner = -1;     // the object (or timeline) whose entry defined it
    int32_t codeIndex = -1;
    int32_t refs = 1;
};

enum CObjectFlags : uint32_t {
    OBJECT_SOLID = 0x1,
    OBJECT_VISIBLE = 0x2,
    OBJECT_PERSISTENT = 0x4,
    OBJECT_COLLISIONS = 0x8,          // has a collision event or is named by one
    OBJECT_MAY_ENTER_TREE = 0x10,     // set by default
    OBJECT_TREE_REQUESTED = 0x20,     // put into the collision tree on request (MarkForCollisionTree)
    OBJECT_COLLISIONS_EXTENDED = 0x40,
    OBJECT_MANAGED = 0x80,            // managed by rollback
    OBJECT_DEFAULT_FLAGS = OBJECT_VISIBLE | OBJECT_MAY_ENTER_TREE,
};

// Physics settings the physics set-up of instances reads.
struct CObjectPhysics {
    bool usesPhysics = false, sensor = false, awake = true, kinematic = false;
    int32_t shape = 0;  // 0 circle, 1 box, 2 polygon
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f, friction = 0.2f;
    int32_t group = 0;
    int32_t vertexCount = 0;
    float* vertices = nullptr;  // vertexCount (x, y) pairs, owned
};

class CObject {
public:
    CObject();
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Adds the instance to the object's own list and to the all lists of the object and of every
    // ancestor (once each). O(1) per object in the chain.
    static void AddInstance(CObject* object, CInstance* instance);
    // Removes the instance from the own list and from the all lists of the object and of every
    // ancestor. O(1) per object in the chain (amortised: the all list is compacted when holes
    // make up half of it). A dispatch walking the own list moves past the instance first.
    static void RemoveInstance(CObject* object, CInstance* instance);

    CObject* Parent() const;
    bool Contains(const CInstance* instance) const;

    // ---- the event table ----
    bool HasEvent(int32_t kind, int32_t subKind) const { return GetEvent(kind, subKind) != nullptr; }
    // The event that runs for this object: its own or the nearest ancestor's. One lookup.
    CEvent* GetEvent(int32_t kind, int32_t subKind) const {
        if (kind == EVENT_TYPE_DRAW) {
            const int32_t slot = DrawSlot(subKind);
            if (slot >= 0) {
                if (m_drawEventsVersion != ObjectTablesInternal::eventTablesVersion) [[unlikely]]
                    FillDrawEvents();
                return m_drawEvents[slot];
            }
        }
        return events != nullptr ? events->FindValue(Event_Key(kind, subKind), nullptr) : nullptr;
    }
    // The event only when this object defined it.
    CEvent* GetOwnEvent(int32_t kind, int32_t subKind) const;
    // Puts the event under its key (the table takes a hold; an event already there is dropped).
    void SetEvent(uint64_t key, CEvent* event);
    // Drops every event whose owner is another object (object_set_parent runs this, then
    // InheritEvents with the new parent).
    void RemoveInheritedEvents();
    // Copies in, from the parent chain nearest first, every event this table lacks.
    void InheritEvents();
    // True when an ancestor (not the object itself) has that index.
    bool IsDescendantOf(int32_t ancestorIndex) const;
    // Sets OBJECT_TREE_REQUESTED here and on every descendant, unless the object already takes part
    // in collisions (or was requested).
    void MarkForCollisionTree();
    // Restores the defaults: no name, no events, empty lists (the instances are untouched).
    void Reset();

    // Copies the name (null or empty: none).
    void SetName(const char* text);

    const char* name = nullptr;  // the owned copy when set through SetName
    int32_t index = -1;
    int32_t parentIndex = -1;
    uint32_t flags = OBJECT_DEFAULT_FLAGS;
    int32_t spriteIndex = -1;
    int32_t maskIndex = -1;
    float depth = 0;
    CObjectPhysics physics;

    CHashMap<int32_t, CObject*>* children = nullptr;  // direct children by index
    CHashMap<uint64_t, CEvent*>* events = nullptr;

    // The own list: instances whose object is exactly this one, in the order they were added. A
    // removed instance leaves a hole (null) until the list is compacted, which waits while a walk
    // is on the list; walkers read ownSlots entries and skip holes.
    CInstance** own = nullptr;
    int32_t ownSlots = 0;
    int32_t ownCount = 0;
    int32_t ownCapacity = 0;
    int32_t ownWalks = 0;  // walks in progress (ObjectListCursor)

    // The all list: instances of the object and of its descendants, in the order they were added.
    // A removed instance leaves a hole (null) in its place until the list is compacted, so readers
    // walk instanceSlots entries and skip holes.
    CInstance** instances = nullptr;
    int32_t instanceSlots = 0;     // entries in use, holes included
    int32_t instanceCount = 0;     // instances listed
    int32_t instanceCapacity = 0;
    CHashMap<CInstance*, int32_t>* instancePositions = nullptr;  // instance -> its entry

private:
    // The draw events' sub-kinds (normal, then 64 to 77: GUI, resize, begin, end, ...) as slots
    // of the draw-event copy; -1 for any other.
    static constexpr int32_t DRAW_SLOTS = 15;
    static int32_t DrawSlot(int32_t subKind) {
        if (subKind == 0) return 0;
        return subKind >= 64 && subKind < 64 + DRAW_SLOTS - 1 ? subKind - 63 : -1;
    }
    // Copies the draw events out of the table and notes the tables' version they hold for.
    void FillDrawEvents() const;

    char* m_ownedName = nullptr;
    // The draw events copied out of the table: every drawing pass asks each instance's object for
    // its event, and a table lookup each time cost more than the walk. Copied again whenever any
    // event table changed.
    mutable CEvent* m_drawEvents[DRAW_SLOTS] = {};
    mutable uint64_t m_drawEventsVersion = ~uint64_t{0};
};

// A walk over an own list that may run events: entries are read by position, an instance added
// during the walk goes at the end, a removed one leaves a hole, and the list is not compacted
// until the walk ends; so a walk survives any instance being made or freed.
struct ObjectListCursor {
    explicit ObjectListCursor(CObject* object);
    ~ObjectListCursor();
    ObjectListCursor(const ObjectListCursor&) = delete;
    ObjectListCursor& operator=(const ObjectListCursor&) = delete;
    // The next instance (null at the end), stepping past it and past holes.
    CInstance* Next() {
        while (position < object->ownSlots) {
            CInstance* instance = object->own[position++];
            if (instance != nullptr) return instance;
        }
        return nullptr;
    }
    // The entry ahead of the walk, or null; for prefetching.
    CInstance* Ahead(int32_t distance) const {
        const int32_t at = position + distance;
        return at < object->ownSlots ? object->own[at] : nullptr;
    }

    CObject* object;
    int32_t position = 0;
};

// ---- the object table ----

// The record with that index, or null.
CObject* Object_FindByIndex(int32_t objectIndex);
bool Object_Exists(int32_t objectIndex);
// Makes (or answers the existing) record for an index with the defaults; the caller fills it.
// The object count grows past the index.
CObject* Object_Add(int32_t objectIndex);
// A new run-time object at index = object count, named "__ZKInternalObject__" and its index; no
// events, no parent. Answers the index.
int32_t Object_Add();
// Removes the index from the table (false when absent). The record itself is kept until
// Object_FreeAll, since instances anywhere may still point at it; children keep the index as parent.
bool Object_Delete(int32_t objectIndex);
// Makes parentIndex (below 0: none) the object's parent and moves its instances and its
// descendants' between the ancestors' lists. The caller has checked the parent exists and makes
// no cycle; the event tables are the caller's to refresh.
void Object_SetParent(CObject* object, int32_t parentIndex);
// One more than the highest index ever used.
int32_t Object_Count();
void Object_SetCount(int32_t count);
// The first record, in index order, whose name equals the text exactly; -1 when none.
int32_t Object_FindByName(const char* name);
// Empties both instance lists of every object (the instances are untouched).
void Object_ClearAllInstanceLists();
// Frees every record and empties the table.
void Object_FreeAll();
// Changes whenever an event table or the table of objects changes, so a walk that looked an
// event up can tell when to look again. Inline: event dispatch asks once per instance.
inline uint64_t Object_EventTablesVersion() { return ObjectTablesInternal::eventTablesVersion; }
