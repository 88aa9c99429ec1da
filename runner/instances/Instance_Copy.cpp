// Copying one live instance's whole state into another: instance_copy, the copy of a running room,
// and a persistent room's kept instance taking on the state of the one that travelled back. The
// built-in fields go through the saved-state table (Instance_SavedState.h), the member variables
// are shared value by value.
#include <array>
#include <utility>

#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_SavedState.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/values/Array.h"
#include "runner/runtime/values/RValue.h"
#include "runner/sprites/Skeleton_Instance.h"

namespace {

// Every field of the table in one run: a copy carries all a save could hold.
template <size_t... I>
constexpr std::array<SavedFieldEntry, sizeof...(I)> AllFields(std::index_sequence<I...>) {
    return {SavedFieldEntry{SavedField(I)}...};
}
constexpr auto COPY_FIELDS = AllFields(std::make_index_sequence<size_t(SavedField::Count)>{});
constexpr InstanceFieldsLayout COPY_LAYOUT = InstanceFields_Layout(COPY_FIELDS, {}, 0);

// The member table of the copy: its old members released, then each of the source's by id, with
// strings, arrays and structs shared (counts raised) rather than duplicated.
void CopyMembers(CInstance* target, const CInstance* source) {
    // Releasing the variables also forgets the prototype and the dense count, which instances
    // keep for their whole life.
    ZKObjectBase* prototype = target->m_prototype;
    const int32_t denseCount = target->m_denseCount;
    target->ReleaseVariables(true, nullptr);
    target->m_prototype = prototype;
    target->m_denseCount = denseCount;
    if (source->m_members == nullptr || source->m_members->Count() == 0) return;
    target->InitVariableMap();
    for (const auto& entry : *source->m_members) {
        RValue* slot = target->GetMapVarSlot(entry.k);
        RValue_InitCopy(slot, entry.v);
        const uint32_t kind = RValue_Kind(slot);
        if (kind == VALUE_OBJECT && slot->pObj != nullptr) GC_WriteBarrier(target, slot->pObj);
        if (kind == VALUE_ARRAY && slot->pArray != nullptr) GC_WriteBarrier(target, slot->pArray);
    }
}

}  // namespace

void CInstance::CopyFrom(const CInstance* source, bool relink, uint32_t clearedFlags) {
    if (source == nullptr || source == this) return;
    // The built-in state goes through the saved-state table, as a save and a rollback take it. The
    // source's flag word wins, less what the caller clears; whether this record sits in the
    // collision tree is its own bookkeeping, not state to copy.
    const InstanceFields fields = InstanceFields_Capture(*source, COPY_LAYOUT);
    const InstanceApplyRules rules{InstanceBinding::AsCopied, relink, INSTANCE_IN_COLLISION_TREE, clearedFlags};
    InstanceFields_Apply(this, fields, COPY_LAYOUT, rules);
    if ((m_instanceFlags & INSTANCE_BBOX_STALE) != 0) MarkCollisionDirty();

    // What the table does not hold and a copy carries (the unsaved list's Carried members).
    m_imageSpeedScale = source->m_imageSpeedScale;
    SkeletonInstance_Destroy(m_pSkeleton);
    m_pSkeleton = source->m_pSkeleton != nullptr ? SkeletonInstance_Copy(*source->m_pSkeleton) : nullptr;

    CopyMembers(this, source);
}
