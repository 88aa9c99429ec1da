#include "runner/instances/Object_Class.h"

#include <cstring>

#include "runner/runtime/CHashMap.h"
#include "runner/runtime/MemoryManager.h"

namespace {

CHashMap<int32_t, CObject*>*& Objects() {
    static CHashMap<int32_t, CObject*>* objects = nullptr;
    return objects;
}

// A parent chain longer than this can only be a loop in the data.
constexpr int32_t MAX_ANCESTORS = 1024;

void AppendInstance(CObject* object, CInstance* instance) {
    if (object->Contains(instance)) return;
    if (object->instanceCount == object->instanceCapacity) {
        object->instanceCapacity = object->instanceCapacity == 0 ? 1 : object->instanceCapacity * 2;
        object->instances = static_cast<CInstance**>(
            QN_REALLOC(object->instances, uint64_t(object->instanceCapacity) * sizeof(CInstance*)));
    }
    object->instances[object->instanceCount++] = instance;
}

void EraseInstance(CObject* object, CInstance* instance) {
    for (int32_t i = 0; i < object->instanceCount; ++i) {
        if (object->instances[i] != instance) continue;
        std::memmove(&object->instances[i], &object->instances[i + 1],
                     size_t(object->instanceCount - i - 1) * sizeof(CInstance*));
        --object->instanceCount;
        return;
    }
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
    for (int32_t i = 0; i < instanceCount; ++i)
        if (instances[i] == instance) return true;
    return false;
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
        delete entry.v;
    }
    delete Objects();
    Objects() = nullptr;
}
