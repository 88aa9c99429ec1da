// Marking of the record a game makes by the million, a plain struct whose members all sit in its
// member block, shared by the mark list's loop and by the walk of an array's elements, which marks
// such a struct as soon as it finds it instead of queueing it. Main thread, during marking only.
#pragma once

#include <cstdint>

#include <emmintrin.h>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/objects/Object_Base.h"

// The kinds whose values refer to a collected object: an array, an object or an accessor.
constexpr uint32_t GC_COLLECTED_KINDS = (1u << VALUE_ARRAY) | (1u << VALUE_OBJECT) | (1u << VALUE_ACCESSOR);
static_assert(VALUE_ARRAY < 32 && VALUE_OBJECT < 32 && VALUE_ACCESSOR < 32, "one bit per kind");

inline bool GC_IsCollectedKind(uint32_t kind) { return kind < 32 && ((GC_COLLECTED_KINDS >> kind) & 1u) != 0; }

// What GCMark_PlainStruct reads of a block's values: four values from the first, and four more
// from the fifth in a block of more than four, all inside the block.
constexpr bool GCMark_BlockHoldsWhatIsRead() {
    for (int32_t n = 2; n <= MEMBER_BLOCK_MAX_VALUES; ++n)
        if (MemberBlock::PrefixBytesOf(n) + sizeof(MemberBlock) < size_t(n <= 4 ? 4 : 8) * sizeof(RValue)) return false;
    return MEMBER_BLOCK_MAX_VALUES <= 8;
}
static_assert(GCMark_BlockHoldsWhatIsRead(), "the kinds read four at a time lie inside the block");

// Bit j set when value j of the four refers to a collected object (by its kind): four values'
// kinds tested at once, where a loop over them costs a dozen instructions each. The walk of an
// array's elements tests its groups with it too.
[[gnu::always_inline]] inline uint32_t GCMark_CollectedMaskOf4(const RValue* v) {
    const __m128 e0 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
    const __m128 e1 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 1)));
    const __m128 e2 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2)));
    const __m128 e3 = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 3)));
    // The kind word is each value's fourth word: {k0, k0, k1, k1} and {k2, k2, k3, k3}, then {k0, k1, k2, k3}.
    const __m128 k01 = _mm_shuffle_ps(e0, e1, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 k23 = _mm_shuffle_ps(e2, e3, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i kinds = _mm_and_si128(_mm_castps_si128(_mm_shuffle_ps(k01, k23, _MM_SHUFFLE(2, 0, 2, 0))),
                                        _mm_set1_epi32(int32_t(KIND_MASK)));
    const __m128i collected = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi32(kinds, _mm_set1_epi32(VALUE_ARRAY)),
                                                        _mm_cmpeq_epi32(kinds, _mm_set1_epi32(VALUE_OBJECT))),
                                           _mm_cmpeq_epi32(kinds, _mm_set1_epi32(VALUE_ACCESSOR)));
    return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(collected)));
}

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

// The walk of an array's elements fetches, for each record, the line of its block's header and
// the line below it, where a larger block's first values lie, without looking up the block's size:
// the walk is bound by the instructions it runs per element more than by memory, and the line a
// two-value block does not need was measured to cost it nothing. A null block fetches nothing
// useful and faults nowhere.
[[gnu::always_inline]] inline void GCMark_PrefetchBlockOf(const ZKObjectBase* object) {
    if (object == nullptr) return;
    const auto header = reinterpret_cast<uintptr_t>(object->m_members);
    __builtin_prefetch(reinterpret_cast<const void*>(header));
    __builtin_prefetch(reinterpret_cast<const void*>(header - 64));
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
// above the collection's generation, as an array's walk does, and counts what it marks as touched.
template <bool Unmarked = false>
[[gnu::always_inline]] inline bool GCMark_PlainStruct(ZKObjectBase* object, bool forced, GCMarkState& mark,
                                                      uint32_t* bitmap, int32_t bitCount) {
    static_assert(OBJECT_KIND_STRUCT == 0, "kind and weak reference count are tested together");
    if ((object->m_objectKind | object->m_weakRefCount) != 0 || object->m_denseMembers != nullptr) return false;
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
    if (!Unmarked) ++mark.touched;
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
    // Most such structs hold only numbers: the kinds of the block's values are tested four at a
    // time, and only a struct that refers to something walks its values again to queue it. Four
    // values' bytes lie inside every block of two values or more (a block of n values is 16 n
    // bytes and more), so only a block of one is read as one value; what is read past the
    // values in use is masked off.
    uint32_t refers;
    if (valueCount < 2)
        refers = uint32_t(GC_IsCollectedKind(RValue_Kind(values)));
    else if (valueCount == 2)
        refers = uint32_t(GC_IsCollectedKind(RValue_Kind(values))) | uint32_t(GC_IsCollectedKind(RValue_Kind(values + 1))) << 1;
    else if (valueCount <= 4)
        refers = GCMark_CollectedMaskOf4(values);
    else
        refers = GCMark_CollectedMaskOf4(values) | GCMark_CollectedMaskOf4(values + 4) << 4;
    if ((refers & inBlock) == 0) return true;
    for (uint32_t bits = inBlock; bits != 0; bits &= bits - 1) GCMark_QueueReferred(&values[__builtin_ctz(bits)]);
    return true;
}
