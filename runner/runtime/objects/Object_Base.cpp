// The object record: construction, member storage, add helpers, weak-reference lists and release
// of members.
#include "runner/runtime/objects/Object_Base.h"

#include <algorithm>
#include <new>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Members.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/objects/Property_Object.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/values/RValue_Pool.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {

ObjectPropertyHooks g_plainHooks;

// A table this small is kept by recycled objects instead of being made again.
constexpr int32_t SMALL_TABLE_CAPACITY = 8;
// The value slots of a block made before the member count is known: a table of 8 holds 5 members
// before it grows, and a constructor's few members should all sit in the block. Six values and
// their ids fill the block's first 120 bytes; the header's table fields then spill past the first
// 128, which only reads of members outside the block wait for. An instance has many members, most
// of them outside the block, so its block keeps four: the block then stays in the 128-byte class,
// and the ids, the values and all that a table probe reads of the header share its 128 bytes.
constexpr int32_t DEFAULT_BLOCK_VALUES = 6;
constexpr int32_t INSTANCE_BLOCK_VALUES = 4;

// Releases what a member holds and leaves it undefined.
void ReleaseToUndefined(RValue* v) {
    RValue_Free(v);
    *v = RValue_MakeUndefined();
}

bool HoldsStringOrArray(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    return kind == VALUE_STRING || kind == VALUE_ARRAY;
}

}  // namespace

const ObjectPropertyHooks& ObjectHooks_Plain() { return g_plainHooks; }
void ObjectHooks_SetPlain(const ObjectPropertyHooks& hooks) { g_plainHooks = hooks; }

void ObjectHooks_ApplyPlain(ZKObjectBase* object) {
    object->m_getOwnProperty = g_plainHooks.getOwnProperty;
    object->m_deleteProperty = g_plainHooks.deleteProperty;
    object->m_defineProperty = g_plainHooks.defineProperty;
}

// ---- construction ----

// A struct record fits the 128-byte pool class; one byte more would double its block.
static_assert(sizeof(ZKObjectBase) <= 128, "a struct record must fit a 128-byte pool block");

void* ZKObjectBase::operator new(size_t size) {
    void* record = MemoryManager_Alloc(size, __FILE__, __LINE__, false);
    if (record == nullptr) throw std::bad_alloc();
    return record;
}

void ZKObjectBase::operator delete(void* p) { MemoryManager_Free(p); }

ZKObjectBase::ZKObjectBase(int32_t denseCount, int32_t defaultMemberKind)
    : m_denseCount(denseCount),
      m_denseCapacity(denseCount),
      m_birthCollection(GC_CollectionNumber()),
      m_defaultMemberKind(defaultMemberKind),
      m_memberVersion(Object_NextMemberVersion()) {}

ZKObjectBase::ZKObjectBase(int32_t objectKind) : ZKObjectBase(0, MEMBER_KIND_UNSET) { m_objectKind = objectKind; }

ZKObjectBase::~ZKObjectBase() {
    ReleaseTableMembers(nullptr);
    DeleteMemberBlock(nullptr, false);
    ReleaseDenseMembers(nullptr);
    // Normally the pre-free has run and the list is empty; a weak reference must never be left
    // pointing at a freed object whatever path the release took.
    ClearWeakRefTargets();
    m_prototype = nullptr;
}

void ZKObjectBase::TakeTableSlot() {
    // A recycled record is a new object to whoever remembered one of its slots.
    m_memberVersion = Object_NextMemberVersion();
    ObjectSlots_Alloc(this);
    GC_NoteBirth(this);
}

// ---- member slots ----

// Inlined into its two callers: a literal's members each take one.
[[gnu::always_inline]] inline RValue* ZKObjectBase::TakeValueSlot(int32_t id) {
    const int32_t valueCount = BlockValueCount();
    const uint32_t free = ~BlockValuesInUse() & ((1u << valueCount) - 1);
    if (free == 0) return RValuePool_Alloc();
    const int32_t index = __builtin_ctz(free);
    if (MemberBlock::HasIds(valueCount)) Block()->Ids(valueCount)[index] = id;
    m_flags |= int32_t(1u << (OBJECT_FLAG_BLOCK_VALUES_SHIFT + index));
    RValue* slot = &Block()->Values(valueCount)[index];
    *slot = RValue_MakeUnset();
    return slot;
}

RValue* ZKObjectBase::GetMapVarSlot(int32_t id) {
    if (m_members == nullptr) InitVariableMap();
    RValue* slot = m_members->FindValue(id, nullptr);
    if (slot == nullptr) {
        slot = TakeValueSlot(id);
        m_members->Insert(id, slot);
        m_memberVersion = Object_NextMemberVersion();
    }
    return slot;
}

RValue* ZKObjectBase::FindMapVarSlot(int32_t id) {
    if (m_members == nullptr) InitVariableMap();
    return m_members->FindValue(id, nullptr);
}

RValue* ZKObjectBase::GetVarSlot(int32_t id) {
    if (m_denseMembers != nullptr && id >= 0 && id < m_denseCount) return &m_denseMembers[id];
    RValue* existing = FindOwnSlot(id);
    if (existing != nullptr) return existing;
    return AddAbsentVarSlot(id);
}

RValue* ZKObjectBase::AddAbsentVarSlot(int32_t id) {
    if (m_members == nullptr) InitVariableMap();
    RValue* slot = TakeValueSlot(id);
    m_members->Insert(id, slot);
    m_memberVersion = Object_NextMemberVersion();
    slot->kind = uint32_t(m_defaultMemberKind);
    return slot;
}

RValue* ZKObjectBase::GetOrAddVarByName(const char* name) { return GetVarSlot(Variable_GetOrAddId(this, name)); }

RValue* ZKObjectBase::FindVarByName(const char* name) {
    const int32_t id = Variable_FindId(this, name);
    return id < 0 ? nullptr : GetVarSlot(id);
}

bool ZKObjectBase::HasVariable(const char* name) const {
    if (m_members == nullptr) return false;
    const int32_t id = Variable_FindId(const_cast<ZKObjectBase*>(this), name);
    if (id < 0) return false;
    const RValue* slot = FindOwnSlot(id);
    return slot != nullptr && RValue_Kind(slot) != VALUE_UNSET;
}

void ZKObjectBase::MakeMemberBlock(int32_t capacity, int32_t valueCount) {
    void* memory = QN_ALLOC(MemberBlock::Bytes(valueCount));
    if (memory == nullptr) throw std::bad_alloc();
    void* header = static_cast<char*>(memory) + MemberBlock::PrefixBytes(valueCount);
    m_members = &(new (header) MemberBlock(capacity))->table;
    m_flags = (m_flags & ~(OBJECT_FLAG_BLOCK_VALUES | OBJECT_FLAG_BLOCK_SIZE)) |
              (valueCount << OBJECT_FLAG_BLOCK_SIZE_SHIFT);
}

void ZKObjectBase::DeleteMemberBlock(GCDeferredContext* context, bool valuesDeferred) {
    MemberBlock* block = Block();
    if (block == nullptr) return;
    void* memory = block->Memory(BlockValueCount());
    m_members = nullptr;
    m_flags &= ~(OBJECT_FLAG_BLOCK_VALUES | OBJECT_FLAG_BLOCK_SIZE);
    block->~MemberBlock();
    if (valuesDeferred)
        GCDeferred_AddBlock(context, memory);
    else
        QN_FREE(memory);
}

void ZKObjectBase::InitVariableMap() {
    if (m_members == nullptr)
        MakeMemberBlock(SMALL_TABLE_CAPACITY,
                        m_objectKind == OBJECT_KIND_INSTANCE ? INSTANCE_BLOCK_VALUES : DEFAULT_BLOCK_VALUES);
}

void ZKObjectBase::ReserveMembers(int32_t count) {
    if (m_members != nullptr && (m_members->Count() > 0 || m_members->GrowThreshold() >= count)) return;
    // A table grows once it holds more than 60 per cent of its capacity; a small literal's
    // entries fit one cache line.
    int32_t capacity = count <= 2 ? 4 : SMALL_TABLE_CAPACITY;
    while (int32_t(float(capacity) * 0.6f) < count && capacity < (1 << 24)) capacity *= 2;
    if (m_members == nullptr) {
        MakeMemberBlock(capacity, std::clamp(count, 2, MEMBER_BLOCK_MAX_VALUES));
        return;
    }
    // An empty table is remade inside its block: no member holds a block value.
    m_members->~MemberTable();
    new (m_members) MemberTable(capacity);
}

int32_t ZKObjectBase::AddFirstBlockMembers(const int32_t* ids, int32_t count) {
    // A recycled struct keeps its empty table, most often large enough already.
    if (m_members == nullptr || m_members->GrowThreshold() < count) ReserveMembers(count);
    MemberTable* table = m_members;
    const int32_t flags = m_flags;
    if (table->Count() != 0 || (flags & OBJECT_FLAG_BLOCK_VALUES) != 0) return 0;
    const int32_t valueCount = (flags & OBJECT_FLAG_BLOCK_SIZE) >> OBJECT_FLAG_BLOCK_SIZE_SHIFT;
    const int32_t taken = count < valueCount ? count : valueCount;
    MemberBlock* block = Block();
    RValue* values = block->Values(valueCount);
    if (MemberBlock::HasIds(valueCount)) {
        int32_t* blockIds = block->Ids(valueCount);
        for (int32_t i = 0; i < taken; ++i) blockIds[i] = ids[i];
    }
    RValue start = RValue_MakeUnset();
    start.kind = uint32_t(m_defaultMemberKind);
    for (int32_t i = 0; i < taken; ++i) values[i] = start;
    // ReserveMembers left room for count members: no insertion grows the table.
    table->InsertAbsentAll(ids, taken, [values](int32_t i) { return &values[i]; });
    m_flags = flags | int32_t(((1u << taken) - 1) << OBJECT_FLAG_BLOCK_VALUES_SHIFT);
    return taken;
}

RValue* ZKObjectBase::GetVarForRead(int32_t id, RValue* temporary) {
    RValue* slot = nullptr;
    if (m_denseMembers != nullptr && id >= 0 && id < m_denseCount) slot = &m_denseMembers[id];
    if (slot == nullptr) slot = FindOwnSlot(id);
    if (slot == nullptr && m_prototype != nullptr) slot = m_prototype->FindOwnSlot(id);
    if (slot == nullptr) slot = GetMapVarSlot(id);
    if (Property_IsPropertyValue(slot)) {
        Property_CallGetter(slot->pObj, this, PROPERTY_INDEX_WHOLE, temporary);
        return temporary;
    }
    return slot;
}

RValue* ZKObjectBase::GetVarForWrite(int32_t id) {
    if (m_denseMembers != nullptr && id >= 0 && id < m_denseCount) return &m_denseMembers[id];
    RValue* slot = FindOwnSlot(id);
    if (slot != nullptr) return slot;
    slot = GetMapVarSlot(id);
    slot->kind = uint32_t(m_defaultMemberKind);
    const RValue* inherited = m_prototype != nullptr ? m_prototype->FindOwnSlot(id) : nullptr;
    if (inherited != nullptr) {
        GCTempRootScope root(this);
        RValue_InitCopy(slot, inherited);
    }
    return slot;
}

// ---- add helpers ----

RValue* ZKObjectBase::AddMemberSlot(const char* name) {
    if (!CanAddMembers() || name == nullptr) return nullptr;
    RValue* slot = GetOrAddVarByName(name);
    RValue_Free(slot);
    return slot;
}

void ZKObjectBase::AddString(const char* name, const char* text, uint32_t memberFlags) {
    if (!CanAddMembers() || name == nullptr) return;
    RValue* slot = GetOrAddVarByName(name);
    // The text may be the member's own current text: it is copied before the old value goes.
    RValue_SetString(slot, text);
    slot->flags = memberFlags;
}

void ZKObjectBase::AddValue(const char* name, const RValue* value, uint32_t memberFlags) {
    // Copy first: the value may be the member's own current value.
    RValue copy;
    {
        GCTempRootScope root(this);
        RValue_InitCopy(&copy, value);
    }
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) {
        RValue_Free(&copy);
        return;
    }
    *slot = copy;
    slot->flags = memberFlags;
}

void ZKObjectBase::AddInt(const char* name, int32_t value, uint32_t memberFlags) { AddReal(name, value, memberFlags); }

void ZKObjectBase::AddReal(const char* name, double value, uint32_t memberFlags) {
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) return;
    *slot = RValue_MakeReal(value);
    slot->flags = memberFlags;
}

void ZKObjectBase::AddObject(const char* name, ZKObjectBase* object, uint32_t memberFlags) {
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) return;
    *slot = RValue_MakeObject(object);
    slot->flags = memberFlags;
    GC_WriteBarrier(this, object);
}

void ZKObjectBase::SetObjectMember(int32_t id, ZKObjectBase* object, uint32_t memberFlags) {
    RValue* slot = GetVarSlot(id);
    RValue_Free(slot);
    *slot = RValue_MakeObject(object);
    slot->flags = memberFlags;
    GC_WriteBarrier(this, object);
}

void ZKObjectBase::AddPtr(const char* name, void* pointer, uint32_t memberFlags) {
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) return;
    *slot = RValue_MakePtr(pointer);
    slot->flags = memberFlags;
}

void ZKObjectBase::AddInt64(const char* name, int64_t value, uint32_t memberFlags) {
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) return;
    *slot = RValue_MakeInt64(value);
    slot->flags = memberFlags;
}

void ZKObjectBase::AddBool(const char* name, int32_t value, uint32_t memberFlags) {
    RValue* slot = AddMemberSlot(name);
    if (slot == nullptr) return;
    *slot = RValue_MakeBool((value & 0xFF) != 0);
    slot->flags = memberFlags;
}

// ---- weak references ----

void ZKObjectBase::AddWeakRef(CWeakRef* weakRef) {
    // The list grows by one entry each time: objects rarely have more than a few.
    m_weakRefs = static_cast<CWeakRef**>(QN_REALLOC(m_weakRefs, uint64_t(m_weakRefCount + 1) * sizeof(CWeakRef*)));
    m_weakRefs[m_weakRefCount++] = weakRef;
    GC_WriteBarrier(this, weakRef);
}

bool ZKObjectBase::RemoveWeakRef(CWeakRef* weakRef) {
    for (int32_t i = 0; i < m_weakRefCount; ++i) {
        if (m_weakRefs[i] != weakRef) continue;
        m_weakRefs[i] = m_weakRefs[--m_weakRefCount];
        // An empty list is no list, so that the count alone, on the record's first line, says
        // whether there is one to clear.
        if (m_weakRefCount == 0) {
            QN_FREE(m_weakRefs);
            m_weakRefs = nullptr;
        }
        return true;
    }
    return false;
}

void ZKObjectBase::ClearWeakRefTargets() {
    // Most objects never had a weak reference: nothing to clear or free. The count is read, not
    // the list's pointer, which sits on the record's second cache line: the sweep calls this for
    // every object it frees, and would otherwise wait for that line of each.
    if (m_weakRefCount == 0) return;
    for (int32_t i = 0; i < m_weakRefCount; ++i)
        if (m_weakRefs[i] != nullptr && m_weakRefs[i]->m_target == this) m_weakRefs[i]->m_target = nullptr;
    QN_FREE(m_weakRefs);
    m_weakRefs = nullptr;
    m_weakRefCount = 0;
}

void ZKObjectBase::DetachWeakRefs() { ClearWeakRefTargets(); }

// ---- release ----

void ZKObjectBase::NoteSlotsReleased(GCDeferredContext* context) {
    // Compiled code keeps the addresses of the global struct's slots (the collector thread never
    // releases the global struct: it is the root).
    if (context == nullptr && this == GC_GetGlobalStruct()) Variable_GlobalSlotsChanged();
}

void ZKObjectBase::ReleaseDenseMembers(GCDeferredContext* context) {
    if (m_denseMembers == nullptr) {
        m_denseCount = m_denseCapacity = 0;
        return;
    }
    NoteSlotsReleased(context);
    bool deferredBlock = false;
    for (int32_t i = 0; i < m_denseCount; ++i) {
        RValue* entry = &m_denseMembers[i];
        if (context != nullptr && HoldsStringOrArray(entry)) {
            // The entry stays in the block until the main thread has released it.
            GCDeferred_AddRelease(context, entry, false);
            deferredBlock = true;
            continue;
        }
        ReleaseToUndefined(entry);
    }
    if (deferredBlock)
        GCDeferred_AddBlock(context, m_denseMembers);
    else
        QN_FREE(m_denseMembers);
    m_denseMembers = nullptr;
    m_denseCount = m_denseCapacity = 0;
}

bool ZKObjectBase::ReleaseTableMembers(GCDeferredContext* context) {
    if (m_members == nullptr || m_members->Count() == 0) return false;
    NoteSlotsReleased(context);
    bool blockValuesDeferred = false;
    // Every member in the block (a small struct's usual state): the block's bits name the values,
    // and the table's entries need not be walked.
    const uint32_t inBlock = BlockValuesInUse();
    if (m_members->Count() == BlockBitCount(inBlock)) {
        RValue* values = BlockValues();
        for (uint32_t bits = inBlock; bits != 0; bits &= bits - 1) {
            RValue* slot = &values[__builtin_ctz(bits)];
            const uint32_t kind = RValue_Kind(slot);
            // Numbers and the like own nothing: only strings, arrays and pointers need releasing.
            if (kind != VALUE_STRING && kind != VALUE_ARRAY && kind != VALUE_PTR) {
                *slot = RValue_MakeUndefined();
                continue;
            }
            if (context != nullptr && kind != VALUE_PTR) {
                GCDeferred_AddRelease(context, slot, false);
                blockValuesDeferred = true;
                continue;
            }
            ReleaseToUndefined(slot);
        }
        m_members->Clear();
        m_flags &= ~OBJECT_FLAG_BLOCK_VALUES;
        return blockValuesDeferred;
    }
    for (auto& entry : *m_members) {
        RValue* slot = entry.v;
        const bool inBlock = IsBlockValue(slot);
        if (context != nullptr && HoldsStringOrArray(slot)) {
            // A block value stays where it is until the main thread has released it; a pool slot
            // goes back to the pool after that.
            GCDeferred_AddRelease(context, slot, !inBlock);
            blockValuesDeferred |= inBlock;
            continue;
        }
        ReleaseToUndefined(slot);
        if (!inBlock) RValuePool_Recycle(slot, context);
    }
    m_members->Clear();
    m_flags &= ~OBJECT_FLAG_BLOCK_VALUES;
    return blockValuesDeferred;
}

void ZKObjectBase::ReleaseVariables(bool keepSmallTable, GCDeferredContext* context) {
    ReleaseDenseMembers(context);
    const bool blockValuesDeferred = ReleaseTableMembers(context);
    // A kept block is reused only after the main thread has released what waits in it: the
    // release thread's records join the free lists in the same step.
    if (m_members != nullptr && !(keepSmallTable && m_members->Capacity() <= SMALL_TABLE_CAPACITY))
        DeleteMemberBlock(context, blockValuesDeferred);
    m_prototype = nullptr;
}

void ZKObjectBase::Free(bool keepSmallTable) {
    DetachWeakRefs();
    ReleaseVariables(keepSmallTable, nullptr);
}

bool ZKObjectBase::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    return false;
}

// ---- lookups through the prototype chain ----

RValue* Object_FindMemberInChain(ZKObjectBase* object, int32_t id) {
    // A chain longer than this can only be a cycle made by a faulty prototype assignment.
    constexpr int32_t MAX_CHAIN = 4096;
    for (int32_t depth = 0; object != nullptr && depth < MAX_CHAIN; ++depth, object = object->m_prototype) {
        if (object->m_denseMembers != nullptr && id >= 0 && id < object->m_denseCount)
            return &object->m_denseMembers[id];
        RValue* slot = object->FindOwnSlot(id);
        if (slot != nullptr) return slot;
    }
    return nullptr;
}

namespace {

// True when the object itself has a member of one of the ids.
bool HasOwnMemberOf(const ZKObjectBase* object, const int32_t* ids, int32_t count) {
    if (object->m_denseMembers != nullptr)
        for (int32_t i = 0; i < count; ++i)
            if (ids[i] >= 0 && ids[i] < object->m_denseCount) return true;
    const MemberTable* table = object->m_members;
    if (table == nullptr || table->Count() == 0) return false;
    const int32_t valueCount = object->BlockValueCount();
    const uint32_t inUse = object->BlockValuesInUse();
    // Every member in a block that keeps ids: its few ids against the literal's, no table probe.
    if (MemberBlock::HasIds(valueCount) && table->Count() == BlockBitCount(inUse)) {
        const int32_t* blockIds = object->Block()->Ids(valueCount);
        for (uint32_t bits = inUse; bits != 0; bits &= bits - 1) {
            const int32_t held = blockIds[__builtin_ctz(bits)];
            for (int32_t i = 0; i < count; ++i)
                if (ids[i] == held) return true;
        }
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
        if (object->FindOwnSlot(ids[i]) != nullptr) return true;
    return false;
}

}  // namespace

bool Object_ChainHasMemberOf(ZKObjectBase* object, const int32_t* ids, int32_t count) {
    // The same bound on the chain as Object_FindMemberInChain.
    constexpr int32_t MAX_CHAIN = 4096;
    for (int32_t depth = 0; object != nullptr && depth < MAX_CHAIN; ++depth, object = object->m_prototype)
        if (HasOwnMemberOf(object, ids, count)) return true;
    return false;
}

bool Object_CallToString(ZKObjectBase* object, RValue* result) {
    if (object == nullptr) return false;
    const int32_t id = Variable_FindId(object, "toString");
    const RValue* member = id < 0 ? nullptr : Object_FindMemberInChain(object, id);
    CScriptRef* function = member != nullptr ? Method_FromValue(member) : nullptr;
    if (function == nullptr) return false;
    RValue_Free(result);
    *result = RValue_MakeUndefined();
    Function_Call(object, object, result, function, 0, nullptr);
    return true;
}

uint32_t g_objectMemberRemovalEpoch = 0;
uint32_t g_objectMemberVersion = 0;

bool Object_RemoveMember(ZKObjectBase* object, int32_t id) {
    if (object->m_members == nullptr) return false;
    RValue* slot = object->m_members->FindValue(id, nullptr);
    if (slot == nullptr) return false;
    ++g_objectMemberRemovalEpoch;
    object->m_memberVersion = Object_NextMemberVersion();
    // Compiled code keeps the addresses of the global struct's slots.
    if (object == GC_GetGlobalStruct()) Variable_GlobalSlotsChanged();
    ReleaseToUndefined(slot);
    object->m_members->Remove(id);
    if (object->IsBlockValue(slot)) {
        const auto index = int32_t(slot - object->BlockValues());
        object->m_flags &= ~int32_t(1u << (OBJECT_FLAG_BLOCK_VALUES_SHIFT + index));
    } else {
        RValuePool_Recycle(slot, nullptr);
    }
    return true;
}
