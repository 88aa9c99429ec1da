// The collector's side of the base object: marking and queueing. The collector sets the mark
// state (GC.h) and processes the mark list; each object marks what it refers to.
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/objects/WeakRef.h"
#include "runner/runtime/script_objects/Script_Ref.h"
#include "runner/runtime/values/Array.h"

namespace {

void SetBit(uint32_t* bitmap, int32_t bitCount, int32_t slot) {
    if (bitmap != nullptr && slot >= 0 && slot < bitCount) bitmap[slot >> 5] |= 1u << (slot & 31);
}

bool RefersToCollected(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    return kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR;
}

bool HoldsObject(const RValue* v) {
    const uint32_t kind = RValue_Kind(v);
    return (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v->pObj != nullptr;
}

// Calls visit with every member value of the table: the block's own first, from the bits in the
// record, and the table's entries only when members hold pool slots too, so a small struct's
// marking reads its record and one line of its block.
template <typename Visit>
void ForEachTableValue(const ZKObjectBase* object, Visit visit) {
    const RValue* blockValues = object->BlockValues();
    int32_t left = object->m_members->Count();
    for (uint32_t bits = object->BlockValuesInUse(); bits != 0; bits &= bits - 1, --left)
        visit(&blockValues[__builtin_ctz(bits)]);
    if (left <= 0) return;
    const MemberTable::Element* entries = object->m_members->Slots();
    // The walk stops at the last pool slot instead of running over every empty entry.
    for (int32_t i = 0, end = object->m_members->Capacity(); left > 0 && i < end; ++i) {
        if (entries[i].hash <= 0 || object->IsBlockValue(entries[i].v)) continue;
        --left;
        visit(entries[i].v);
    }
}

}  // namespace

// Here rather than with the mark list: marking calls it for every member, and the queueing test
// it leads to is inlined alongside.
void RValue_Mark(const RValue* value, ZKObjectBase*) {
    switch (RValue_Kind(value)) {
        case VALUE_ARRAY:
            if (value->pArray != nullptr) value->pArray->AddToMarkList(false);
            break;
        case VALUE_OBJECT:
        case VALUE_ACCESSOR:
            if (value->pObj != nullptr) value->pObj->AddToMarkList(false);
            break;
        default:
            break;
    }
}

bool ZKObjectBase::Mark(uint32_t* bitmap, int32_t bitCount) {
    GCMarkState& state = GC_MarkState();
    if (!state.forced && m_generation > state.generation) return false;
    state.forced = false;
    const int32_t collection = GC_CollectionNumber();
    if (m_lastMark >= collection) return false;
    m_lastMark = collection;
    ++state.touched;
    // A later collection may find it unreachable again and must ask for its dispose method anew.
    m_flags &= state.disposedFlagMask;
    if (m_objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(this);
        RValue_Mark(&method->m_outerScope, this);
        RValue_Mark(&method->m_boundSelf, this);
        if (method->m_staticStruct != nullptr) method->m_staticStruct->AddToMarkList(false);
    }
    SetBit(bitmap, bitCount, m_slot);
    if (m_prototype != nullptr) m_prototype->AddToMarkList(false);
    if (m_members != nullptr)
        ForEachTableValue(this, [this](const RValue* v) {
            if (RefersToCollected(v)) RValue_Mark(v, this);
        });
    for (int32_t i = 0; m_denseMembers != nullptr && i < m_denseCount; ++i)
        if (RefersToCollected(&m_denseMembers[i])) RValue_Mark(&m_denseMembers[i], this);
    for (int32_t i = 0; i < m_weakRefCount; ++i)
        if (m_weakRefs[i] != nullptr) m_weakRefs[i]->AddToMarkList(false);
    return true;
}

bool ZKObjectBase::MarkSelf(uint32_t* bitmap, int32_t bitCount) {
    const int32_t collection = GC_CollectionNumber();
    if (m_lastMark >= collection) return false;
    m_lastMark = collection;
    SetBit(bitmap, bitCount, m_slot);
    return true;
}

void ZKObjectBase::MarkChildrenShallow(uint32_t* bitmap, int32_t bitCount) {
    if (m_prototype != nullptr) m_prototype->MarkSelf(bitmap, bitCount);
    if (m_members != nullptr)
        ForEachTableValue(this, [bitmap, bitCount](const RValue* v) {
            if (HoldsObject(v)) v->pObj->MarkSelf(bitmap, bitCount);
        });
    for (int32_t i = 0; m_denseMembers != nullptr && i < m_denseCount; ++i)
        if (HoldsObject(&m_denseMembers[i])) m_denseMembers[i].pObj->MarkSelf(bitmap, bitCount);
}
