/*
 * Keeps the table of object records and the instance lists that hang on them. Adding an instance
 * enters it on one own list and on the all list of each object up the parent chain; removing it
 * walks the chain again, so a listed object's parent may change only through Object_SetParent,
 * which moves the entries. Event tables share reference-counted events, and changes to them raise
 * one shared version that tells the draw-event copies to refill. Deleted records leave the table
 * but stay allocated until Object_FreeAll.
 */
#include "runner/instances/objects/Object_Class.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace ObjectTablesInternal {
// Starts at 0 while each record's copy starts at the highest value, so a record's first draw
// lookup fills its copy.
uint64_t eventTablesVersion = 0;
}  // namespace ObjectTablesInternal

namespace {

struct ObjectTable {
    // Made by the first Object_Add; lookups before that, and after Object_FreeAll, find nothing.
    CHashMap<int32_t, CObject*>* records = nullptr;
    // One past the highest index added, not the number of records: deleting an object leaves it
    // alone.
    int32_t count = 0;
};

ObjectTable& Table() {
    static ObjectTable table;
    return table;
}


// A parent chain longer than this can only be a loop in the data (loading refuses loops; objects
// changed at run time are still walked with this bound).
constexpr int32_t MAX_ANCESTORS = 1024;

// Holes are closed once there are at least this many and they make up half the entries, which
// keeps removal O(1) amortised and walks no longer than twice the instance count.
constexpr int32_t MIN_HOLES_TO_COMPACT = 16;

// Moves the instances down over the holes, keeping their order, and renews their positions.
void Compact(CObject* object) {
    // Works in place because kept never passes i: [A, null, B, null, C] becomes [A, B, C] with 3
    // slots.
    int32_t kept = 0;
    for (int32_t i = 0; i < object->instanceSlots; ++i) {
        CInstance* instance = object->instances[i];
        if (instance == nullptr) continue;
        object->instances[kept] = instance;
        // Each listed instance has an entry in the position map, so the result of Find is used
        // unchecked.
        object->instancePositions->Find(instance)->v = kept;
        ++kept;
    }
    object->instanceSlots = kept;
}

void CompactWhenSparse(CObject* object) {
    // With 40 slots and 20 instances there are 20 holes and the list is compacted; with 30 slots
    // and 15 instances it is not, as 15 holes are below the minimum.
    const int32_t holes = object->instanceSlots - object->instanceCount;
    if (holes >= MIN_HOLES_TO_COMPACT && holes * 2 >= object->instanceSlots) Compact(object);
}

void AppendInstance(CObject* object, CInstance* instance) {
    if (object->instancePositions == nullptr) object->instancePositions = new CHashMap<CInstance*, int32_t>(8);
    // Listing an instance twice is harmless, which also covers a chain that visits the same object
    // again.
    if (object->instancePositions->Contains(instance)) return;
    if (object->instanceSlots == object->instanceCapacity) {
        // A full array is first relieved of its holes and grows only if that made no room, so the
        // test is repeated. Capacity goes 1, 2, 4, 8 and so on.
        CompactWhenSparse(object);
        if (object->instanceSlots == object->instanceCapacity) {
            object->instanceCapacity = object->instanceCapacity == 0 ? 1 : object->instanceCapacity * 2;
            object->instances = static_cast<CInstance**>(
                QN_REALLOC(object->instances, uint64_t(object->instanceCapacity) * sizeof(CInstance*)));
        }
    }
    object->instancePositions->Insert(instance, object->instanceSlots);
    object->instances[object->instanceSlots++] = instance;
    ++object->instanceCount;
}

void EraseInstance(CObject* object, CInstance* instance) {
    if (object->instancePositions == nullptr) return;
    const auto* entry = object->instancePositions->Find(instance);
    if (entry == nullptr) return;
    // Copied out before Remove, because entry points into the map.
    const int32_t position = entry->v;
    object->instancePositions->Remove(instance);
    // A hole, rather than moving the later entries down, keeps the positions stored for the other
    // instances right.
    object->instances[position] = nullptr;
    --object->instanceCount;
    // Trailing holes go at once, so an object emptied from its end needs no compaction.
    while (object->instanceSlots > 0 && object->instances[object->instanceSlots - 1] == nullptr)
        --object->instanceSlots;
    CompactWhenSparse(object);
}

// The instances on the all list, holes skipped.
std::vector<CInstance*> ListedInstances(const CObject* object) {
    // A copy, so callers can erase from the lists, and so trigger compaction, while they go
    // through it.
    std::vector<CInstance*> listed;
    listed.reserve(size_t(object->instanceCount));
    for (int32_t i = 0; i < object->instanceSlots; ++i)
        if (object->instances[i] != nullptr) listed.push_back(object->instances[i]);
    return listed;
}

// Deleted records, kept until the table is freed.
std::vector<CObject*>& Retired() {
    static std::vector<CObject*> retired;
    return retired;
}

void CompactOwn(CObject* object) {
    // Same method as Compact, but the position lives in the instance itself, so an instance can be
    // on one own list at a time.
    int32_t kept = 0;
    for (int32_t i = 0; i < object->ownSlots; ++i) {
        CInstance* instance = object->own[i];
        if (instance == nullptr) continue;
        instance->m_ownPosition = kept;
        object->own[kept++] = instance;
    }
    object->ownSlots = kept;
}

void CompactOwnWhenSparse(CObject* object) {
    const int32_t holes = object->ownSlots - object->ownCount;
    // A walk remembers only a position. With the walk at 5 and four holes before it, closing them
    // would make it pass over four instances.
    if (object->ownWalks == 0 && holes >= MIN_HOLES_TO_COMPACT && holes * 2 >= object->ownSlots) CompactOwn(object);
}

void AppendOwn(CObject* object, CInstance* instance) {
    // A position of 0 or more means the instance is already on an own list, this object's or
    // another's; it has to be erased there first.
    if (instance->m_ownPosition >= 0) return;
    if (object->ownSlots == object->ownCapacity) {
        CompactOwnWhenSparse(object);
        if (object->ownSlots == object->ownCapacity) {
            object->ownCapacity = object->ownCapacity == 0 ? 4 : object->ownCapacity * 2;
            // The array may move during a walk; the cursor reads object->own afresh at each step,
            // so it follows.
            object->own = static_cast<CInstance**>(
                QN_REALLOC(object->own, uint64_t(object->ownCapacity) * sizeof(CInstance*)));
        }
    }
    instance->m_ownPosition = object->ownSlots;
    object->own[object->ownSlots++] = instance;
    ++object->ownCount;
}

void EraseOwn(CObject* object, CInstance* instance) {
    const int32_t position = instance->m_ownPosition;
    // The entry must really be this instance, so erasing through an object that does not list it
    // changes nothing.
    if (position < 0 || position >= object->ownSlots || object->own[position] != instance) return;
    object->own[position] = nullptr;
    instance->m_ownPosition = -1;
    --object->ownCount;
    // During a walk the end must stay put. If the walk stood at 3 of 3 slots and slot 2 were
    // trimmed, the next instance added would land at 2, behind the walk, and never be visited.
    if (object->ownWalks == 0)
        while (object->ownSlots > 0 && object->own[object->ownSlots - 1] == nullptr) --object->ownSlots;
    CompactOwnWhenSparse(object);
}

// Forgets the own list's entries (the instances stay as they are, off the list).
void ClearOwn(CObject* object) {
    // Writes to each listed instance, so an instance must be off the list before it is freed.
    for (int32_t i = 0; i < object->ownSlots; ++i)
        if (object->own[i] != nullptr) object->own[i]->m_ownPosition = -1;
    object->ownSlots = object->ownCount = 0;
}

void ReleaseEvents(CHashMap<uint64_t, CEvent*>* events) {
    if (events == nullptr) return;
    // Draw-event copies hold plain pointers without a reference, so they must be made stale
    // whenever events may go.
    ++ObjectTablesInternal::eventTablesVersion;
    for (auto& entry : *events) CEvent::Release(entry.v);
    events->Clear();
}

void FreeRecord(CObject* object) {
    // Events inherited by other tables outlive this record through their own references.
    ReleaseEvents(object->events);
    delete object->events;
    delete object->children;
    ClearOwn(object);
    QN_FREE(object->own);
    QN_FREE(object->instances);
    delete object->instancePositions;
    delete object;
}

}  // namespace

// ---- events ----

CEvent::CEvent(int32_t eventOwner, int32_t index) : owner(eventOwner), codeIndex(index) {}

CEvent::~CEvent() { delete code; }

// A new event starts with one reference, its maker's. SetEvent makes it 2 and a child inheriting
// it 3; the maker still has to release its own.
void CEvent::Release(CEvent* event) {
    if (event != nullptr && --event->refs == 0) delete event;
}

void CEvent::BindCode() {
    if (code != nullptr || codeIndex < 0) return;
    code = new CCode(codeIndex, false);
    const CompiledCodeRow* row = code->m_compiledRow;
    // The choice is made once, at binding: a later change of oldExec does not alter an event
    // already bound.
    if (row != nullptr && !code->IsScript() && code->m_kind != CODE_KIND_CONSTANT && !Runtime_Settings().oldExec)
        compiledEvent = row->function.event;
}

// Calls the compiled function directly when BindCode found one, otherwise goes through the code
// entry and answers its result. An event without code, or not yet bound, does nothing and counts
// as success.
bool CEvent::Run(ZKObjectBase* self, ZKObjectBase* other) {
    if (compiledEvent != nullptr) [[likely]] {
        // What Code_Execute does for a compiled event, without the questions already answered at
        // binding: every object event of every step comes through here.
        Error_ClearSuppressedError();
        // Lives until the return, so the section covers the whole call.
        const ProfileSection section(PROFILE_KIND_CODE, uint32_t(codeIndex));
        qn::RunEntry([&] { compiledEvent(self, other); });
        return true;
    }
    if (code == nullptr) return true;
    return Code_ExecuteReportingError(self, other, code, nullptr);
}

// ---- the record ----

CObject::CObject() = default;

// Frees only the name and the polygon; the lists, maps and event references are given up by
// FreeRecord, which is how a record should be destroyed.
CObject::~CObject() {
    QN_FREE(m_ownedName);
    delete[] physics.vertices;
}

// For an object 5 with parent 2, whose parent is 1, an instance of 5 goes on the own list of 5 and
// on the all lists of 5, 2 and 1.
void CObject::AddInstance(CObject* object, CInstance* instance) {
    if (object == nullptr) return;
    AppendOwn(object, instance);
    for (int32_t n = 0; object != nullptr && n < MAX_ANCESTORS; ++n, object = object->Parent())
        AppendInstance(object, instance);
}

// Finds the lists by walking the present chain, so it must still be the chain AddInstance walked.
void CObject::RemoveInstance(CObject* object, CInstance* instance) {
    if (object == nullptr) return;
    EraseOwn(object, instance);
    for (int32_t n = 0; object != nullptr && n < MAX_ANCESTORS; ++n, object = object->Parent())
        EraseInstance(object, instance);
}

// Looked up by index each time, so it is null both without a parent and when the parent has been
// deleted.
CObject* CObject::Parent() const { return parentIndex < 0 ? nullptr : Object_FindByIndex(parentIndex); }

bool CObject::Contains(const CInstance* instance) const {
    // The all list's map is asked, so instances of descendants count too. The cast only matches
    // the map's key type.
    return instancePositions != nullptr && instancePositions->Contains(const_cast<CInstance*>(instance));
}

CEvent* CObject::GetOwnEvent(int32_t kind, int32_t subKind) const {
    CEvent* event = GetEvent(kind, subKind);
    // An inherited entry is the ancestor's own CEvent: if object 5 takes an event from object 2,
    // its owner is 2 and the answer is null.
    return event != nullptr && event->owner == index ? event : nullptr;
}

void CObject::SetEvent(uint64_t key, CEvent* event) {
    ++ObjectTablesInternal::eventTablesVersion;
    if (events == nullptr) events = new CHashMap<uint64_t, CEvent*>(8);
    // Retained before the old event is released, so setting an event again under its own key
    // cannot delete it.
    event->Retain();
    CEvent* old = events->FindValue(key, nullptr);
    events->Insert(key, event);
    CEvent::Release(old);
}

void CObject::FillDrawEvents() const {
    for (int32_t slot = 0; slot < DRAW_SLOTS; ++slot) {
        // The inverse of DrawSlot: slot 0 is sub-kind 0, slot 1 is 64 and slot 14 is 77.
        const int32_t subKind = slot == 0 ? 0 : slot + 63;
        // Reads the table directly; GetEvent would call back here, as the version is noted only at
        // the end. Absent events are copied as null, so they cost no lookup either.
        m_drawEvents[slot] =
            events != nullptr ? events->FindValue(Event_Key(EVENT_TYPE_DRAW, subKind), nullptr) : nullptr;
    }
    m_drawEventsVersion = ObjectTablesInternal::eventTablesVersion;
}

void CObject::RemoveInheritedEvents() {
    if (events == nullptr) return;
    ++ObjectTablesInternal::eventTablesVersion;
    // A fresh map avoids removing entries from the one being walked. Kept events carry their
    // reference over, so they are not retained again.
    auto* kept = new CHashMap<uint64_t, CEvent*>(8);
    for (auto& entry : *events) {
        if (entry.v->owner == index)
            kept->Insert(entry.k, entry.v);
        else
            CEvent::Release(entry.v);
    }
    delete events;
    events = kept;
}

void CObject::InheritEvents() {
    const CObject* ancestor = Parent();
    for (int32_t n = 0; ancestor != nullptr && n < MAX_ANCESTORS; ++n, ancestor = ancestor->Parent()) {
        if (ancestor->events == nullptr) continue;
        // Only gaps are filled, so the nearest ancestor wins. The key is split back into its
        // halves: 0x300000002 gives kind 3, sub-kind 2.
        for (auto& entry : *ancestor->events)
            if (GetEvent(int32_t(entry.k >> 32), int32_t(uint32_t(entry.k))) == nullptr) SetEvent(entry.k, entry.v);
    }
}

bool CObject::IsDescendantOf(int32_t ancestorIndex) const {
    int32_t parent = parentIndex;
    for (int32_t n = 0; parent >= 0 && n < MAX_ANCESTORS; ++n) {
        // Compared before the record is looked up, so a direct child of a deleted object still
        // counts as its descendant.
        if (parent == ancestorIndex) return true;
        const CObject* record = Object_FindByIndex(parent);
        if (record == nullptr) return false;
        parent = record->parentIndex;
    }
    return false;
}

void CObject::MarkForCollisionTree() {
    if ((flags & (OBJECT_COLLISIONS | OBJECT_TREE_REQUESTED)) != 0) return;
    // Set before going down to the children, so a loop among them ends at the test above.
    flags |= OBJECT_TREE_REQUESTED;
    if (children == nullptr) return;
    for (auto& child : *children) child.v->MarkForCollisionTree();
}

void CObject::Reset() {
    // Frees the owned copy as well; the record's index and its allocated arrays and maps stay for
    // reuse.
    SetName(nullptr);
    name = nullptr;
    parentIndex = -1;
    flags = OBJECT_DEFAULT_FLAGS;
    spriteIndex = maskIndex = -1;
    depth = 0;
    // Must come before the assignment below, which overwrites the only pointer to the vertices.
    delete[] physics.vertices;
    physics = CObjectPhysics{};
    ReleaseEvents(events);
    if (children != nullptr) children->Clear();
    ClearOwn(this);
    instanceSlots = instanceCount = 0;
    if (instancePositions != nullptr) instancePositions->Clear();
}

void CObject::SetName(const char* text) {
    QN_FREE(m_ownedName);
    m_ownedName = nullptr;
    // Empty text is stored as no name, so Object_FindByName passes the record over.
    if (text != nullptr && text[0] != '\0') {
        const size_t length = std::strlen(text);
        m_ownedName = static_cast<char*>(QN_ALLOC(length + 1));
        std::memcpy(m_ownedName, text, length + 1);
    }
    name = m_ownedName;
}

// ---- own-list walks ----

ObjectListCursor::ObjectListCursor(CObject* walked) : object(walked) { ++object->ownWalks; }

ObjectListCursor::~ObjectListCursor() {
    // With nested walks, only the last one to end does the trimming and compaction that were put
    // off.
    if (--object->ownWalks > 0) return;
    while (object->ownSlots > 0 && object->own[object->ownSlots - 1] == nullptr) --object->ownSlots;
    CompactOwnWhenSparse(object);
}

// ---- the table ----

CObject* Object_FindByIndex(int32_t objectIndex) {
    const ObjectTable& t = Table();
    return t.records != nullptr ? t.records->FindValue(objectIndex, nullptr) : nullptr;
}

bool Object_Exists(int32_t objectIndex) { return Object_FindByIndex(objectIndex) != nullptr; }

CObject* Object_Add(int32_t objectIndex) {
    ObjectTable& t = Table();
    if (t.records == nullptr) t.records = new CHashMap<int32_t, CObject*>(512);
    CObject* object = t.records->FindValue(objectIndex, nullptr);
    // An existing record comes back unchanged, not reset to the defaults.
    if (object != nullptr) return object;
    object = new CObject;
    object->index = objectIndex;
    t.records->Insert(objectIndex, object);
    // Adding index 7 to an empty table makes the count 8.
    if (objectIndex >= t.count) t.count = objectIndex + 1;
    return object;
}

int32_t Object_Add() {
    // Taken from the count, so a deleted index is not handed out again: with a count of 10,
    // deleting object 9 still makes the next one 10.
    const int32_t index = Table().count;
    char text[48];
    std::snprintf(text, sizeof text, "__ZKInternalObject__%d", index);
    Object_Add(index)->SetName(text);
    return index;
}

bool Object_Delete(int32_t objectIndex) {
    ObjectTable& t = Table();
    CObject* object = Object_FindByIndex(objectIndex);
    if (object == nullptr) return false;
    // Descendants' instances stop being instances of this object's ancestors: their chain now ends
    // at the missing index, so nothing would ever take them off those lists again.
    for (CInstance* instance : ListedInstances(object))
        if (instance->m_pListedInObject != object) {
            // Starts at the object itself, so its all list loses them too. Its own instances stay
            // listed: the record keeps its parentIndex, so they can still be removed through it.
            CObject* at = object;
            for (int32_t n = 0; at != nullptr && n < MAX_ANCESTORS; ++n, at = at->Parent()) EraseInstance(at, instance);
        }
    t.records->Remove(objectIndex);
    if (CObject* parent = object->Parent(); parent != nullptr && parent->children != nullptr)
        parent->children->Remove(objectIndex);
    ++ObjectTablesInternal::eventTablesVersion;
    // Instances of the object may still point at the record from anywhere (the room, the
    // deactivated list, a persistent room put aside), so it is kept, out of the table, until the
    // table itself is freed.
    Retired().push_back(object);
    return true;
}

void Object_SetParent(CObject* object, int32_t parentIndex) {
    // Every instance listed under the object (its own and its descendants') moves from the old
    // ancestors' lists to the new ones, so removal later walks the chain the lists were built on.
    const std::vector<CInstance*> listed = ListedInstances(object);
    // Has to run before parentIndex changes, since the old chain is found through it.
    if (CObject* old = object->Parent()) {
        if (old->children != nullptr) old->children->Remove(object->index);
        for (int32_t n = 0; old != nullptr && n < MAX_ANCESTORS; ++n, old = old->Parent())
            for (CInstance* instance : listed) EraseInstance(old, instance);
    }
    // Any negative index is stored as -1. An index with no record is kept, but then there are no
    // lists to join.
    object->parentIndex = parentIndex < 0 ? -1 : parentIndex;
    if (CObject* parent = object->Parent()) {
        if (parent->children == nullptr) parent->children = new CHashMap<int32_t, CObject*>(4);
        parent->children->Insert(object->index, object);
        for (int32_t n = 0; parent != nullptr && n < MAX_ANCESTORS; ++n, parent = parent->Parent())
            for (CInstance* instance : listed) AppendInstance(parent, instance);
    }
    ++ObjectTablesInternal::eventTablesVersion;
}

int32_t Object_Count() { return Table().count; }
// Adds and removes no records; it sets the index the next run-time object gets and how far
// Object_FindByName searches.
void Object_SetCount(int32_t count) { Table().count = count; }

int32_t Object_FindByName(const char* text) {
    if (text == nullptr) return -1;
    const ObjectTable& t = Table();
    for (int32_t i = 0; i < t.count; ++i) {
        // Deleted and unused indices below the count give null and are skipped.
        const CObject* object = Object_FindByIndex(i);
        if (object != nullptr && object->name != nullptr && std::strcmp(object->name, text) == 0) return i;
    }
    return -1;
}

void Object_ClearAllInstanceLists() {
    const ObjectTable& t = Table();
    if (t.records == nullptr) return;
    for (auto& entry : *t.records) {
        CObject* object = entry.v;
        // Resets the position kept in each instance, so this has to run while the listed instances
        // still exist. The arrays stay allocated for reuse.
        ClearOwn(object);
        object->instanceSlots = object->instanceCount = 0;
        if (object->instancePositions != nullptr) object->instancePositions->Clear();
    }
}

void Object_FreeAll() {
    ObjectTable& t = Table();
    // Retired records were taken out of the table when deleted, so the two loops never free the
    // same record.
    for (CObject* object : Retired()) FreeRecord(object);
    Retired().clear();
    if (t.records != nullptr) {
        for (auto& entry : *t.records) FreeRecord(entry.v);
        delete t.records;
    }
    // Back to the initial state, so the next Object_Add builds a new table starting from index 0
    // if none is given.
    t.records = nullptr;
    t.count = 0;
}
