/*
 * Finds instances by id and walks the instances a target names: self, other, global, all, one
 * instance id or an object index. A table maps ids to instances and is filled on demand from the
 * room's list and the created and deactivated lists. An iterator is started with Begin, read with
 * Get and moved with Next; its stage says what it walks: -1 one object, -2 the room's list, -3
 * finished, and 0 to 3 the sources for an object target. Tables and lists are shared by the whole
 * program, so an instance must be forgotten before its memory goes.
 */
#include "runner/instances/Instance_Iterator.h"

#include <cstring>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/runtime/support/CHashMap.h"
#include "runner/runtime/variables/Variable_Global.h"

namespace {

// A freed instance leaves every table here (CInstance's release calls Instance_Forget), so the
// entries never point at freed memory.
struct InstanceTables {
    // Null until Ids() first needs it; Instance_Forget tests the pointer directly, so forgetting
    // never builds a table.
    CHashMap<int32_t, CInstance*>* ids = nullptr;
    InstanceList created;
    InstanceList activationChanged;
    InstanceList deactivated;
};

InstanceTables& Tables() {
    static InstanceTables tables;
    return tables;
}

CHashMap<int32_t, CInstance*>& Ids() {
    InstanceTables& t = Tables();
    if (t.ids == nullptr) t.ids = new CHashMap<int32_t, CInstance*>(64);
    return *t.ids;
}

// A parent chain longer than this can only be a loop in the data.
constexpr int32_t MAX_ANCESTORS = 1024;

// Closes the gap and keeps the order: removing B from A, B, C moves C to index 1 and leaves a
// count of 2. Just the first match goes, and an instance that is not listed changes nothing.
void RemoveFromList(InstanceList* list, const CInstance* instance) {
    for (int32_t i = 0; i < list->count; ++i) {
        if (list->items[i] != instance) continue;
        std::memmove(&list->items[i], &list->items[i + 1], size_t(list->count - i - 1) * sizeof(CInstance*));
        --list->count;
        return;
    }
}

CInstance* FindInList(const InstanceList& list, int32_t id) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.items[i]->id == id) return list.items[i];
    return nullptr;
}

// The slow path behind the id table: a linear search of the room's list, then created, then
// deactivated. The activation-changed list is not searched.
CInstance* FindUnregistered(int32_t id) {
    if (RoomInstanceList* room = Room_CurrentInstanceList()) {
        for (CInstance* i = room->head; i != nullptr; i = i->m_pRoomNext)
            if (i->id == id) return i;
    }
    if (CInstance* i = FindInList(Tables().created, id)) return i;
    return FindInList(Tables().deactivated, id);
}

// The instance at the iterator's place in an object stage, or null when the stage has no more.
// The object's list may hold holes; the iterator steps over them.
CInstance* ObjectStageAt(InstanceIterator* it) {
    // Stage 0 is the object's own list, 1 the created list, 2 the activation changes and 3 the
    // deactivated list.
    switch (it->stage) {
        case 0:
            while (it->position < it->object->instanceSlots && it->object->instances[it->position] == nullptr)
                ++it->position;
            return it->position < it->object->instanceSlots ? it->object->instances[it->position] : nullptr;
        case 1:
            return it->position < Tables().created.count ? Tables().created.items[it->position] : nullptr;
        case 2:
            return it->position < Tables().activationChanged.count ? Tables().activationChanged.items[it->position]
                                                                     : nullptr;
        case 3:
            return it->position < Tables().deactivated.count ? Tables().deactivated.items[it->position] : nullptr;
        default:
            return nullptr;
    }
}

// Moves forward within the object stages to an instance that belongs there; ends the iteration
// when none is left.
void SettleObjectStage(InstanceIterator* it) {
    while (it->stage >= 0) {
        CInstance* instance = ObjectStageAt(it);
        if (instance == nullptr) {
            ++it->stage;
            it->position = 0;
            // When stage 2 runs out the stage becomes 3; without includeDeactivated it is pushed
            // on to 4, and the next line turns that into -3, which ends the loop. With
            // includeDeactivated, stage 3 is walked first and running out of it gives 4, then -3.
            if (it->stage == 3 && !it->includeDeactivated) it->stage = 4;
            if (it->stage > 3) it->stage = -3;
            continue;
        }
        // The object's own list holds exactly its instances; the other lists are filtered, and
        // the activation changes yield only instances activated this step.
        const bool activated = it->stage != 2 || (instance->m_instanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0;
        if (it->stage == 0 || (activated && Instance_IsOfObject(instance, it->target))) return;
        ++it->position;
    }
}

}  // namespace

bool Instance_IsLive(const CInstance* instance) {
    return instance != nullptr && Instance_FlagsLive(instance->m_instanceFlags);
}

bool Instance_IsActive(const CInstance* instance) {
    return Instance_IsLive(instance) && (instance->m_instanceFlags & INSTANCE_DEACTIVATED) == 0;
}

// The instance must not be null. Its own index is compared before any lookup, then the parents are
// walked upwards: if object 7 has parent 4 and 4 has parent 2, an instance of 7 is also of 4 and
// 2, but an instance of 2 is not of 7.
bool Instance_IsOfObject(const CInstance* instance, int32_t objectIndex) {
    if (instance->object_index == objectIndex) return true;
    const CObject* object = Object_FindByIndex(instance->object_index);
    for (int32_t n = 0; object != nullptr && n < MAX_ANCESTORS; ++n, object = object->Parent())
        if (object->index == objectIndex) return true;
    return false;
}

void Instance_RegisterId(CInstance* instance) {
    if (instance == nullptr) return;
    // The latest registration wins: an id already in the table is pointed at the new instance.
    if (auto* existing = Ids().Find(instance->id))
        existing->v = instance;
    else
        Ids().Insert(instance->id, instance);
}

void Instance_Forget(CInstance* instance) {
    if (instance == nullptr) return;
    InstanceTables& t = Tables();
    if (t.ids != nullptr) {
        auto* entry = t.ids->Find(instance->id);
        // The entry may by now belong to another instance registered under the same id, and that
        // one must stay.
        if (entry != nullptr && entry->v == instance) {
            t.ids->Remove(instance->id);
        } else {
            // Entered under an id it no longer has: find it by value.
            for (auto& e : *t.ids) {
                if (e.v != instance) continue;
                t.ids->Remove(e.k);
                // The walk stops at once, because the table has just been changed under it.
                break;
            }
        }
    }
    RemoveFromList(&t.created, instance);
    RemoveFromList(&t.activationChanged, instance);
    RemoveFromList(&t.deactivated, instance);
}

// Returns the instance whatever its flags, so a caller that needs a live or active one must test
// for that. If an instance entered as 500 now has id 501, asking for 500 drops the old entry and
// searches the lists, while asking for 501 misses the table, finds it in a list and enters it.
CInstance* Instance_FindById(int32_t id) {
    if (id < 0) return nullptr;
    if (auto* entry = Ids().Find(id)) {
        // An instance whose id changed since it was entered no longer answers to the old one.
        if (entry->v->id == id) return entry->v;
        Ids().Remove(id);
    }
    CInstance* found = FindUnregistered(id);
    if (found != nullptr) Instance_RegisterId(found);
    return found;
}

// These three hand out the shared lists themselves, not copies, so a change made through the
// pointer is seen by lookups and by iterators already under way.
InstanceList* InstanceLists_Created() { return &Tables().created; }
InstanceList* InstanceLists_Deactivated() { return &Tables().deactivated; }
InstanceList* InstanceLists_ActivationChanged() { return &Tables().activationChanged; }

void InstanceLists_ResetForTest() {
    InstanceTables& t = Tables();
    delete t.ids;
    // Cleared so that the next Ids() call builds a new table instead of using the deleted one.
    t.ids = nullptr;
    InstanceList_Free(&t.created);
    InstanceList_Free(&t.activationChanged);
    InstanceList_Free(&t.deactivated);
}

void InstanceIterator_Begin(InstanceIterator* it, int32_t target, ZKObjectBase* self, ZKObjectBase* other,
                            bool includeDeactivated) {
    *it = InstanceIterator();
    it->target = target;
    it->includeDeactivated = includeDeactivated;
    switch (target) {
        case TARGET_SELF:
        case TARGET_OTHER:
        case TARGET_GLOBAL:
            // A null self or other gives an iterator that is finished from the start.
            it->single = target == TARGET_SELF ? self : target == TARGET_OTHER ? other : Variable_GlobalObject();
            it->stage = it->single != nullptr ? -1 : -3;
            return;
        case TARGET_ALL: {
            RoomInstanceList* room = Room_CurrentInstanceList();
            it->roomNode = room != nullptr ? room->head : nullptr;
            it->stage = it->roomNode != nullptr ? -2 : -3;
            return;
        }
        default:
            break;
    }
    // Any other negative target leaves the iterator as the reset above made it.
    if (target < 0) return;
    // Instance ids and object indices share one number line, so this test must come before the
    // object lookup.
    if (target >= TARGET_FIRST_INSTANCE_ID) {
        it->single = Instance_FindById(target);
        it->stage = it->single != nullptr ? -1 : -3;
        return;
    }
    it->object = Object_FindByIndex(target);
    if (it->object == nullptr) return;
    it->stage = 0;
    // Settling now puts the iterator on its first match, or ends it if the object has no instances
    // in the stages walked.
    SettleObjectStage(it);
}

ZKObjectBase* InstanceIterator_Get(InstanceIterator* it) {
    switch (it->stage) {
        case -1:
            return it->single;
        case -2:
            return it->roomNode;
        case -3:
            return nullptr;
        default:
            // Settled again because the lists may have changed since the last step, so reading can
            // itself move the iterator forward. When nothing is left the stage is -3 and
            // ObjectStageAt gives null.
            SettleObjectStage(it);
            return ObjectStageAt(it);
    }
}

void InstanceIterator_Next(InstanceIterator* it) {
    switch (it->stage) {
        case -1:
            it->stage = -3;
            it->single = nullptr;
            return;
        case -2:
            // The link is read from the current node at this moment, so that node must still exist
            // when Next is called.
            it->roomNode = it->roomNode->m_pRoomNext;
            if (it->roomNode == nullptr) it->stage = -3;
            return;
        case -3:
            return;
        default:
            // Steps off the current instance first; otherwise settling would stop on the same one
            // again.
            ++it->position;
            SettleObjectStage(it);
            return;
    }
}
