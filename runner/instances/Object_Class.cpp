#include "runner/instances/Object_Class.h"

#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/CHashMap.h"

namespace {

CHashMap<int32_t, CObject*>*& Objects() {
    static CHashMap<int32_t, CObject*>* objects = nullptr;
    return objects;
}

// A parent chain longer than this can only be a loop in the data.
constexpr int32_t MAX_ANCESTORS = 1024;

// Holes are closed once there are at least this many and they make up half the entries, which
// keeps removal O(1) amortised and walks no longer than twice the instance count.
constexpr int32_t MIN_HOLES_TO_COMPACT = 16;

// Moves the instances down over the holes, keeping their order, and renews their positions.
void Compact(CObject* object) {
    int32_t kept = 0;
    for (int32_t i = 0; i < object->instanceSlots; ++i) {
        CInstance* instance = object->instances[i];
        if (instance == nullptr) continue;
        object->instances[kept] = instance;
        object->instancePositions->Find(instance)->v = kept;
        ++kept;
    }
    object->instanceSlots = kept;
}

void CompactWhenSparse(CObject* object) {
    const int32_t holes = object->instanceSlots - object->instanceCount;
    if (holes >= MIN_HOLES_TO_COMPACT && holes * 2 >= object->instanceSlots) Compact(object);
}

void AppendInstance(CObject* object, CInstance* instance) {
    if (object->instancePositions == nullptr) object->instancePositions = new CHashMap<CInstance*, int32_t>(8);
    if (object->instancePositions->Contains(instance)) return;
    if (object->instanceSlots == object->instanceCapacity) {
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
    const int32_t position = entry->v;
    object->instancePositions->Remove(instance);
    object->instances[position] = nullptr;
    --object->instanceCount;
    // Trailing holes go at once, so an object emptied from its end needs no compaction.
    while (object->instanceSlots > 0 && object->instances[object->instanceSlots - 1] == nullptr)
        --object->instanceSlots;
    CompactWhenSparse(object);
}

}  // namespace

void CObject::AddInstance(CObject* object, CInstance* instance) {
    for (int32_t n = 0; object != nullptr && n < MAX_ANCESTORS; ++n, object = object->Parent())
        AppendInstance(object, instance);
}

void CObject::RemoveInstance(CObject* object, CInstance* instance) {
    for (int32_t n = 0; object != nullptr && n < MAX_ANCESTORS; ++n, object = object->Parent())
        EraseInstance(object, instance);
}

CObject* CObject::Parent() const { return parentIndex < 0 ? nullptr : Object_FindByIndex(parentIndex); }

bool CObject::Contains(const CInstance* instance) const {
    return instancePositions != nullptr && instancePositions->Contains(const_cast<CInstance*>(instance));
}

CObject* Object_FindByIndex(int32_t objectIndex) {
    if (Objects() == nullptr) return nullptr;
    return Objects()->FindValue(objectIndex, nullptr);
}

CObject* Object_Add(int32_t objectIndex) {
    if (Objects() == nullptr) Objects() = new CHashMap<int32_t, CObject*>(64);
    CObject* object = Objects()->FindValue(objectIndex, nullptr);
    if (object != nullptr) return object;
    object = new CObject;
    object->index = objectIndex;
    Objects()->Insert(objectIndex, object);
    return object;
}

void Object_FreeAll() {
    if (Objects() == nullptr) return;
    for (auto& entry : *Objects()) {
        QN_FREE(entry.v->instances);
        delete entry.v->instancePositions;
        delete entry.v;
    }
    delete Objects();
    Objects() = nullptr;
}
