// Marking of the record a game makes by the million, a plain struct whose members all sit in its
// member block, shared by the mark list's loop and by the walk of an array's elements, which marks
// such a struct as soon as it finds it instead of queueing it. Main thread, during marking only.
#pragma once

#include <cstdint>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"

// The kinds whose values refer to a collected object: an array, an object or an accessor.
constexpr uint32_t GC_COLLECTED_KINDS = (1u << VALUE_ARRAY) | (1u << VALUE_OBJECT) | (1u << VALUE_ACCESSOR);
static_assert(VALUE_ARRAY < 32 && VALUE_OBJECT < 32 && VALUE_ACCESSOR < 32, "one bit per kind");

inline bool GC_IsCollectedKind(uint32_t kind) { return kind < 32 && ((GC_COLLECTED_KINDS >> kind) & 1u) != 0; }

// Inlined on purpose: GCC treats a function that only prefetches as free of effects and drops
// calls to it. A null object fetches nothing.
// A block of more than two values (the one members written one by one go into) puts its first
// values a line or more below the header: the values marking reads are fetched with it.
[[gnu::always_inline]] inline void GCMark_PrefetchTableOf(const ZKObjectBase* object) {
    if (object == nullptr) return;
    const char* header = reinterpret_cast<const char*>(object->m_members);
    __builtin_prefetch(header);
    const auto valueCount = uint32_t(object->m_flags & OBJECT_FLAG_BLOCK_SIZE) >> OBJECT_FLAG_BLOCK_SIZE_SHIFT;
    if (header != nullptr && valueCount != 0) __builtin_prefetch(header - MemberBlock::OFFSETS.prefixBytes[valueCount]);
}

// Queues what a member value refers to, as RValue_Mark does: one test answers the numbers.
[[gnu::always_inline]] inline void GCMark_QueueReferred(const RValue* value) {
    const uint32_t kind = RValue_Kind(value);
    if (!GC_IsCollectedKind(kind)) return;
    ZKObjectBase* referred = kind == VALUE_ARRAY ? value->pArray : value->pObj;
    if (referred != nullptr) referred->AddToMarkList(false);
}

// A plain struct is marked here as ZKObjectBase::Mark marks it, without the virtual call and with
// the mark state at hand, and leaves the mark list (its queued flag cleared) in the same write of
// its flags. False, with nothing done, for every other object.
// Unmarked: the caller has found the object neither queued nor marked in this collection, and not
// above the collection's generation, as an array's walk does.
template <bool Unmarked = false>
[[gnu::always_inline]] inline bool GCMark_PlainStruct(ZKObjectBase* object, bool forced, GCMarkState& mark,
                                                      uint32_t* bitmap, int32_t bitCount) {
    if (object->m_objectKind != OBJECT_KIND_STRUCT || object->m_denseMembers != nullptr || object->m_weakRefCount != 0)
        return false;
    const int32_t flags = object->m_flags;
    const uint32_t inBlock = uint32_t(flags & OBJECT_FLAG_BLOCK_VALUES) >> OBJECT_FLAG_BLOCK_VALUES_SHIFT;
    const MemberTable* members = object->m_members;
    if (members != nullptr && members->Count() != BlockBitCount(inBlock)) return false;
    if (!ZKObjectBase_IsPlainRecord(object)) return false;
    const int32_t collection = g_gcMarkContext.collectionNumber;
    if (!Unmarked && ((!forced && object->m_generation > mark.generation) || object->m_lastMark >= collection)) {
        object->m_flags = flags & ~int32_t(OBJECT_FLAG_MARK_QUEUED);
        return true;
    }
    object->m_lastMark = collection;
    ++mark.touched;
    // Cleared after the mark: a member that refers to the struct itself finds it marked.
    object->m_flags = flags & mark.disposedFlagMask & ~int32_t(OBJECT_FLAG_MARK_QUEUED);
    // A bitmap of no bits is the only one that may be null; a negative slot fails the test too.
    const int32_t slot = object->m_slot;
    if (uint32_t(slot) < uint32_t(bitCount)) bitmap[slot >> 5] |= 1u << (slot & 31);
    if (object->m_prototype != nullptr) object->m_prototype->AddToMarkList(false);
    if (inBlock == 0) return true;
    // Members in the block imply the block: its values lie the tabulated prefix below its header.
    const auto valueCount = uint32_t(flags & OBJECT_FLAG_BLOCK_SIZE) >> OBJECT_FLAG_BLOCK_SIZE_SHIFT;
    const RValue* values = reinterpret_cast<const RValue*>(reinterpret_cast<const char*>(members) -
                                                           MemberBlock::OFFSETS.prefixBytes[valueCount]);
    // Most such structs hold only numbers: their kinds are looked at without a branch each, and
    // only a struct that refers to something walks its values again to queue it.
    uint32_t refers = 0;
    for (uint32_t bits = inBlock; bits != 0; bits &= bits - 1) {
        const uint32_t kind = RValue_Kind(&values[__builtin_ctz(bits)]);
        refers |= uint32_t(kind < 32) & (GC_COLLECTED_KINDS >> (kind & 31));
    }
    if ((refers & 1u) == 0) return true;
    for (uint32_t bits = inBlock; bits != 0; bits &= bits - 1) GCMark_QueueReferred(&values[__builtin_ctz(bits)]);
    return true;
}
