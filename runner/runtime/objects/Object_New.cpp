// Creation with per-kind recycling, and release on the main thread.
//
// Structs, accessor pairs and property objects are made and dropped at a high rate, so released
// ones wait on a free list of their kind (members released, small member table kept) and are
// handed out again before a new record is made.
#include <cstring>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/variables/Variable_Names.h"

const void* g_plainRecordVtable = nullptr;

namespace {

ZKObjectBase* g_freeLists[OBJECT_KIND_COUNT] = {};

ZKObjectBase* TakeFromFreeList(int32_t kind) {
    if (kind < 0 || kind >= OBJECT_KIND_COUNT || g_freeLists[kind] == nullptr) return nullptr;
    ZKObjectBase* object = g_freeLists[kind];
    ZKObjectBase* next = object->m_next;
    g_freeLists[kind] = next;
    object->m_next = nullptr;
    // Records come back cold from the release thread, so the list is fetched three deep, each
    // level one take after the pointer it needs was asked for: the record after next's two
    // lines, the next one's block, the one after it's table entries.
    if (next != nullptr) {
        if (next->m_members != nullptr) __builtin_prefetch(next->m_members->Slots(), 1);
        ZKObjectBase* second = next->m_next;
        if (second != nullptr) {
            if (second->m_members != nullptr) {
                __builtin_prefetch(second->m_members, 1);
                __builtin_prefetch(second->BlockValues(), 1);
            }
            if (ZKObjectBase* third = second->m_next; third != nullptr) {
                __builtin_prefetch(third, 1);
                __builtin_prefetch(reinterpret_cast<char*>(third) + 64, 1);
            }
        }
    }
    return object;
}

// A default kind of undefined leaves the entries zero, that is real 0.
void WriteDefaultKinds(ZKObjectBase* object) {
    if (object->m_denseMembers == nullptr || object->m_defaultMemberKind == VALUE_UNDEFINED) return;
    for (int32_t i = 0; i < object->m_denseCount; ++i) object->m_denseMembers[i].kind = uint32_t(object->m_defaultMemberKind);
}

// The ids of the dispose member names are asked for on every release: the answer is kept until
// the name map changes.
struct CachedId {
    const char* name;
    uint32_t version;
    int32_t id;
    bool known;
};
CachedId g_disposeId = {"dispose", 0, -1, false};
CachedId g_hiddenDisposeId = {"@@Dispose@@", 0, -1, false};

int32_t FindCachedId(CachedId& cache) {
    const uint32_t version = Variable_NameMapVersion();
    if (!cache.known || cache.version != version) {
        cache.id = Variable_FindIdOnly(cache.name);
        cache.version = version;
        cache.known = true;
    }
    return cache.id;
}

bool IsMethodValue(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->IsMethod();
}

}  // namespace

bool ObjectKind_IsRecycled(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_ACCESSOR || kind == OBJECT_KIND_PROPERTY;
}

ZKObjectBase* ZKObjectBase_New(int32_t denseCount, int32_t defaultMemberKind, int32_t objectKind, bool dense) {
    if (denseCount < 0) denseCount = 0;
    // The instance kind is what the checked downcast to an instance trusts; only the instance
    // class may carry it, so a bare object asked for with it becomes a struct.
    if (objectKind == OBJECT_KIND_INSTANCE) objectKind = OBJECT_KIND_STRUCT;
    ZKObjectBase* object = TakeFromFreeList(objectKind);
    if (object != nullptr) {
        if (object->m_denseCapacity < denseCount) {
            object->m_denseCapacity = denseCount;
            if (dense && object->m_denseMembers != nullptr)
                object->m_denseMembers = static_cast<RValue*>(
                    QN_REALLOC(object->m_denseMembers, uint64_t(denseCount) * sizeof(RValue)));
        }
        object->m_denseCount = denseCount;
        object->m_defaultMemberKind = defaultMemberKind;
        object->m_objectKind = objectKind;
        object->m_prototype = nullptr;
        WriteDefaultKinds(object);
    } else {
        object = new ZKObjectBase(denseCount, defaultMemberKind);
        object->m_objectKind = objectKind;
        if (g_plainRecordVtable == nullptr) std::memcpy(&g_plainRecordVtable, static_cast<const void*>(object), sizeof(void*));
    }
    if (dense && object->m_denseMembers == nullptr && denseCount > 0) {
        object->m_denseMembers = static_cast<RValue*>(QN_CALLOC(uint64_t(denseCount) * sizeof(RValue)));
        object->m_denseCapacity = denseCount;
        WriteDefaultKinds(object);
    }
    object->TakeTableSlot();
    object->m_flags = OBJECT_FLAG_EXTENSIBLE | (object->m_flags & OBJECT_FLAG_BLOCK_SIZE);
    return object;
}

ZKObjectBase* ZKObjectBase_NewStruct() {
    ZKObjectBase* object = TakeFromFreeList(OBJECT_KIND_STRUCT);
    if (object == nullptr) [[unlikely]]
        return ZKObjectBase_New(0, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    // A recycled struct has released its dense array, if it had one: nothing to size or fill.
    object->m_denseCount = 0;
    object->m_defaultMemberKind = MEMBER_KIND_UNSET;
    object->m_prototype = nullptr;
    object->TakeTableSlot();
    object->m_flags = OBJECT_FLAG_EXTENSIBLE | (object->m_flags & OBJECT_FLAG_BLOCK_SIZE);
    return object;
}

ZKObjectBase* Locals_Create(int32_t slotCount) {
    ZKObjectBase* locals = ZKObjectBase_New(slotCount, MEMBER_KIND_UNSET, OBJECT_KIND_STRUCT, false);
    locals->m_className = "Locals";
    locals->m_next = nullptr;
    return locals;
}

void ObjectFreeList_Push(ZKObjectBase* object) {
    const int32_t kind = object->m_objectKind;
    if (kind < 0 || kind >= OBJECT_KIND_COUNT) {
        delete object;
        return;
    }
    object->m_next = g_freeLists[kind];
    g_freeLists[kind] = object;
}

void ObjectFreeList_Splice(int32_t objectKind, ZKObjectBase* head, ZKObjectBase* tail) {
    if (head == nullptr || objectKind < 0 || objectKind >= OBJECT_KIND_COUNT) return;
    tail->m_next = g_freeLists[objectKind];
    g_freeLists[objectKind] = head;
}

int32_t ObjectFreeList_Count(int32_t objectKind) {
    if (objectKind < 0 || objectKind >= OBJECT_KIND_COUNT) return 0;
    int32_t count = 0;
    for (ZKObjectBase* o = g_freeLists[objectKind]; o != nullptr; o = o->m_next) ++count;
    return count;
}

void ObjectFreeLists_Clear() {
    for (ZKObjectBase*& head : g_freeLists) {
        while (head != nullptr) {
            ZKObjectBase* next = head->m_next;
            delete head;
            head = next;
        }
    }
}

void ZKObjectBase::FreeNow(bool keepSmallTable) {
    // The dispose method runs first, on an object still whole and in the table: when it throws,
    // the exception goes to the caller's try block and the object is left for the collector,
    // which will not run the method again.
    if ((m_flags & OBJECT_FLAG_DISPOSED) == 0) {
        RValue method = RValue_MakeUnset();
        Object_GetReleaseDisposeMethod(this, &method);
        if (Value_IsCallable(&method)) {
            m_flags |= OBJECT_FLAG_DISPOSED;
            Object_CallDisposeMethod(this, &method);
        }
        RValue_Free(&method);
    }
    ReleaseNow(keepSmallTable);
}

void ZKObjectBase::ReleaseNow(bool keepSmallTable) {
    // The collector must not find a freed object in its referenced sets or on its mark list; most
    // objects the sweep frees are in neither, which their own fields tell without the call.
    if ((m_flags & OBJECT_FLAG_MARK_QUEUED) != 0 || m_referencedSets != 0) GC_RemoveFromSets(this);
    if (m_objectKind == OBJECT_KIND_METHOD) {
        ObjectSlots_Release(this);
        DetachWeakRefs();
        delete this;
        return;
    }
    ObjectSlots_Release(this);
    m_generation = 0;
    m_className = nullptr;
    m_prototype = nullptr;
    // The block's size stays with the block, which releasing members reads.
    m_flags = OBJECT_FLAG_EXTENSIBLE | (m_flags & OBJECT_FLAG_BLOCK_SIZE);
    Free(keepSmallTable);
    if (ObjectKind_IsRecycled(m_objectKind)) {
        ObjectFreeList_Push(this);
        return;
    }
    delete this;
}

bool ZKObjectBase::ReleaseOnThread(GCDeferredContext* context) {
    const int32_t kind = m_objectKind;
    if (ThreadFree(context)) return false;
    if (ObjectKind_IsRecycled(kind)) {
        m_className = nullptr;
        m_prototype = nullptr;
        m_flags = OBJECT_FLAG_EXTENSIBLE | (m_flags & OBJECT_FLAG_BLOCK_SIZE);
        m_generation = 0;
        return true;
    }
    // The block may hold values that wait in the context for the main thread: the context frees
    // it after releasing them.
    DeleteMemberBlock(context, context != nullptr);
    delete this;
    return false;
}

void ZKObjectBase::GetDisposeMethod(RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUnset();
    if (!Runtime_Hooks().mainLoopRunning()) return;
    const int32_t id = FindCachedId(g_hiddenDisposeId);
    const RValue* member = id < 0 ? nullptr : Object_FindMemberInChain(this, id);
    if (member != nullptr) RValue_InitCopy(result, member);
}

bool Object_DisposeMethodsPossible() {
    if (FindCachedId(g_disposeId) >= 0) return true;
    return Runtime_Hooks().mainLoopRunning() && FindCachedId(g_hiddenDisposeId) >= 0;
}

void Object_GetReleaseDisposeMethod(ZKObjectBase* object, RValue* result) {
    RValue_Free(result);
    *result = RValue_MakeUnset();
    if (object->m_objectKind != OBJECT_KIND_STRUCT || object->m_denseMembers != nullptr) return;
    const int32_t id = FindCachedId(g_disposeId);
    const RValue* member = id < 0 ? nullptr : Object_FindMemberInChain(object, id);
    if (IsMethodValue(member)) RValue_InitCopy(result, member);
}

bool Object_CallDisposeMethod(ZKObjectBase* self, const RValue* method) {
    CScriptRef* function = method != nullptr ? Method_FromValue(method) : nullptr;
    if (function == nullptr) return false;
    RValue result = RValue_MakeUndefined();
    Function_Call(self, self, &result, function, 0, nullptr);
    RValue_Free(&result);
    return true;
}
