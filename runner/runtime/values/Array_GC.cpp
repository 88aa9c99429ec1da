// The collector's side of arrays: marking the elements and releasing them, on the main thread or
// through the release thread's deferred context.
#include <algorithm>
#include <cstring>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/collector/GC_MarkPlain.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/values/Array.h"

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
    for (int32_t i = 0; elements != nullptr && i < length; ++i) {
        RValue_Free(&elements[i]);
        elements[i] = RValue_MakeUndefined();
    }
    QN_FREE(elements);
    elements = nullptr;
    length = 0;
    QN_FREE(youngCards);
    youngCards = nullptr;
    ObjectSlots_Release(this);
}

bool RefDynamicArrayOfRValue::Mark(uint32_t* bitmap, int32_t bitCount) {
    // An array older than the collection is marked only because it refers to younger objects.
    const bool older = m_generation > GC_MarkState().generation;
    if (!ZKObjectBase::Mark(bitmap, bitCount)) return false;
    if (elements == nullptr) return true;
    if (older) {
        MarkYoungCards(bitmap, bitCount);
        return true;
    }
    markRestCollection = GC_CollectionNumber();
    markRestMoves = elementMoves;
    MarkChunkFrom(0, bitmap, bitCount);
    return true;
}

void RefDynamicArrayOfRValue::MarkChunkFrom(int32_t begin, uint32_t* bitmap, int32_t bitCount) {
    const int32_t end = length - begin > MARK_CHUNK_ELEMENTS ? begin + MARK_CHUNK_ELEMENTS : length;
    MarkElementsInPlace(begin, end, bitmap, bitCount, false);
    if (end >= length) return;
    markRestFrom = end;
    GCMarkList_AppendArrayRest(this);
}

void RefDynamicArrayOfRValue::MarkRest() {
    // Only a walk of this collection continues (the mark list is emptied between collections).
    if (markRestCollection != GC_CollectionNumber() || elements == nullptr) return;
    const GCMarkState& mark = GC_MarkState();
    if (elementMoves != markRestMoves) {
        // A reference may have moved into the part walked already: all of it, at once.
        MarkElementsInPlace(0, length, mark.bitmap, mark.bitCount, false);
        return;
    }
    if (markRestFrom < length) MarkChunkFrom(markRestFrom, mark.bitmap, mark.bitCount);
}

namespace {

// Most elements of most arrays refer to nothing collected (numbers, strings, undefined): the walk
// in place tests the kind words eight at a time and looks at an element only when its bit is set.
constexpr int32_t ELEMENT_GROUP = 8;
static_assert(ELEMENT_GROUP <= 32, "a group's bits fit one word");

// The bits of the group of elements from at (fewer than ELEMENT_GROUP at the end, none past it).
[[gnu::always_inline]] inline uint32_t CollectedMaskAt(const RValue* values, int32_t at, int32_t end) {
    if (end - at >= ELEMENT_GROUP) return GCMark_CollectedMaskOf4(values + at) | GCMark_CollectedMaskOf4(values + at + 4) << 4;
    uint32_t mask = 0;
    for (int32_t j = 0; at + j < end; ++j)
        if (GC_IsCollectedKind(RValue_Kind(&values[at + j]))) mask |= 1u << j;
    return mask;
}

// An array value and an object value keep their pointer in the same place.
[[gnu::always_inline]] inline ZKObjectBase* ReferredBy(const RValue* value) {
    return RValue_Kind(value) == VALUE_ARRAY ? value->pArray : value->pObj;
}

}  // namespace

void RefDynamicArrayOfRValue::MarkElementsInPlace(int32_t begin, int32_t end, uint32_t* bitmap, int32_t bitCount,
                                                  bool cards) {
    GCMarkState& mark = GC_MarkState();
    mark.elementsScanned += end - begin;
    const RValue* const values = elements;
    const int32_t collection = GC_CollectionNumber();
    // The traversal limit is the collection's generation while it marks; what the dispose methods
    // reach is marked without a limit, and a struct above the generation is queued, as before.
    const int32_t limit = mark.traversalLimit, markGeneration = mark.generation;
    // Marking a struct reads its record and then its member block: the records of the group two
    // ahead are fetched, and the blocks of the group after this one, whose records have arrived.
    // Inlined on purpose, as prefetching helpers must be (GCC drops calls to them).
    uint32_t current = begin < end ? CollectedMaskAt(values, begin, end) : 0;
    uint32_t next = begin + ELEMENT_GROUP < end ? CollectedMaskAt(values, begin + ELEMENT_GROUP, end) : 0;
    for (uint32_t bits = current; bits != 0; bits &= bits - 1) __builtin_prefetch(values[begin + __builtin_ctz(bits)].ptr);
    for (uint32_t bits = next; bits != 0; bits &= bits - 1)
        __builtin_prefetch(values[begin + ELEMENT_GROUP + __builtin_ctz(bits)].ptr);
    for (uint32_t bits = current; bits != 0; bits &= bits - 1)
        GCMark_PrefetchBlockOf(ReferredBy(&values[begin + __builtin_ctz(bits)]));
    // The walk reads every referred record's generation anyway: it makes the cards it covers
    // afresh, each at the youngest generation its objects will have after this collection's
    // promotion (an object of the collected slots below G - 1 moves up one), so that the young
    // collections after it walk only where something young is left. Only while the cards stand
    // for the array's generation and the promotion leaves the array where it is. A reference from
    // outside the collected slots is taken at its generation now, never above what it will be.
    constexpr int32_t CARD = ARRAY_CARD_ELEMENTS;
    static_assert(MARK_CHUNK_ELEMENTS % CARD == 0 && CARD % ELEMENT_GROUP == 0, "chunks and groups fall on card edges");
    const int32_t promoteBelow = markGeneration > 1 ? markGeneration - 1 : 0;
    const bool remakeCards = cards || (!everyCardMarked && youngCardsGeneration == m_generation &&
                                       m_generation >= promoteBelow && begin % CARD == 0 &&
                                       (end + CARD - 1) / CARD <= youngCardCount);
    if (remakeCards && promoteBelow > 0) cardsAheadOfPromotion = collection;
    const int32_t rangeStart = g_gcMarkContext.rangeStart;
    const auto rangeSpan = uint32_t(g_gcMarkContext.rangeEnd - rangeStart);
    int32_t youngest = CARD_HOLDS_NOTHING;
    int32_t markedHere = 0;
    // A group whose every element refers to a collected object, as in an array of structs, is
    // walked by its index, without finding each element's bit.
    constexpr uint32_t WHOLE_GROUP = (1u << ELEMENT_GROUP) - 1;
    for (int32_t at = begin; at < end; at += ELEMENT_GROUP) {
        const int32_t aheadAt = at + 2 * ELEMENT_GROUP;
        const uint32_t ahead = aheadAt < end ? CollectedMaskAt(values, aheadAt, end) : 0;
        if (ahead == WHOLE_GROUP) {
            for (int32_t j = 0; j < ELEMENT_GROUP; ++j) __builtin_prefetch(values[aheadAt + j].ptr);
        } else {
            for (uint32_t bits = ahead; bits != 0; bits &= bits - 1) __builtin_prefetch(values[aheadAt + __builtin_ctz(bits)].ptr);
        }
        if (next == WHOLE_GROUP) {
            for (int32_t j = 0; j < ELEMENT_GROUP; ++j) GCMark_PrefetchBlockOf(ReferredBy(&values[at + ELEMENT_GROUP + j]));
        } else {
            for (uint32_t bits = next; bits != 0; bits &= bits - 1)
                GCMark_PrefetchBlockOf(ReferredBy(&values[at + ELEMENT_GROUP + __builtin_ctz(bits)]));
        }
        const auto visit = [&](int32_t j) __attribute__((always_inline)) {
            ZKObjectBase* referred = ReferredBy(&values[at + j]);
            if (referred == nullptr) return;
            const int32_t generation = referred->m_generation;
            const int32_t after = generation + int32_t(generation < promoteBelow &&
                                                       uint32_t(referred->m_slot - rangeStart) < rangeSpan);
            youngest = after < youngest ? after : youngest;
            // AddToMarkList(false), written out with what it compares against read once; a plain
            // struct it would queue is marked now, as the mark list would have marked it.
            if ((referred->m_flags & OBJECT_FLAG_MARK_QUEUED) != 0 || referred->m_lastMark >= collection ||
                generation > limit)
                return;
            if (generation <= markGeneration && GCMark_PlainStruct<true>(referred, false, mark, bitmap, bitCount)) {
                ++markedHere;
                return;
            }
            referred->m_flags |= OBJECT_FLAG_MARK_QUEUED;
            GCMarkList_Append(referred, false);
        };
        if (current == WHOLE_GROUP) {
            for (int32_t j = 0; j < ELEMENT_GROUP; ++j) visit(j);
        } else {
            for (uint32_t bits = current; bits != 0; bits &= bits - 1) visit(__builtin_ctz(bits));
        }
        if (const int32_t walked = at + ELEMENT_GROUP; walked % CARD == 0 || walked >= end) {
            if (remakeCards) youngCards[at / CARD] = uint8_t(youngest < 0 ? 0 : youngest);
            youngest = CARD_HOLDS_NOTHING;
        }
        current = next;
        next = ahead;
    }
    mark.touched += markedHere;
    mark.markedInPlace += markedHere;
}

void RefDynamicArrayOfRValue::MarkYoungCards(uint32_t* bitmap, int32_t bitCount) {
    constexpr int32_t CARD = ARRAY_CARD_ELEMENTS;
    const int32_t cards = (length + CARD - 1) / CARD;
    // Promotion moves an array and what it refers to up together; an array that moved up some
    // other way may have passed what an unmarked card holds, so its cards are made afresh.
    // Cards written ahead of a promotion that did not run stand too high.
    const bool aheadOfNothing = cardsAheadOfPromotion != 0 && cardsAheadOfPromotion <= g_gcMarkContext.lastUnpromoted;
    if (everyCardMarked || cards > youngCardCount || youngCardsGeneration != m_generation || aheadOfNothing) {
        // Walked whole, each card's generation made afresh.
        if (cards > youngCardCount) {
            youngCards = static_cast<uint8_t*>(QN_REALLOC(youngCards, uint64_t(cards)));
            youngCardCount = cards;
        }
        cardsAheadOfPromotion = 0;
        MarkElementsInPlace(0, length, bitmap, bitCount, true);
        // Cards past a shrunk array's end hold nothing any more.
        for (int32_t card = cards; card < youngCardCount; ++card) youngCards[card] = CARD_HOLDS_NOTHING;
        everyCardMarked = false;
        youngCardsGeneration = m_generation;
        return;
    }
    // A card is walked when it may hold something younger than the array that this marking
    // queues: of a generation the collection covers (the traversal limit; none while marking is
    // unlimited, where every younger card is walked as before). A run of such cards is walked as
    // one, so that what it fetches ahead runs on from card to card.
    const int32_t limit = GC_MarkState().traversalLimit;
    const int32_t walkedUpTo = limit < m_generation ? limit : m_generation - 1;
    for (int32_t card = 0; card < youngCardCount; ++card) {
        if (youngCards[card] > walkedUpTo) continue;
        if (card >= cards) {
            youngCards[card] = CARD_HOLDS_NOTHING;
            continue;
        }
        int32_t runEnd = card + 1;
        while (runEnd < cards && youngCards[runEnd] <= walkedUpTo) ++runEnd;
        MarkElementsInPlace(card * CARD, std::min(length, runEnd * CARD), bitmap, bitCount, true);
        card = runEnd - 1;
    }
}

void RefDynamicArrayOfRValue::Free(bool keepSmallTable) { ReleaseVariables(keepSmallTable, nullptr); }

// Strings and arrays among the elements stay where they are until the main thread has released
// them; the context deletes the array afterwards.
bool RefDynamicArrayOfRValue::ThreadFree(GCDeferredContext* context) {
    ReleaseVariables(true, context);
    for (int32_t i = 0; elements != nullptr && i < length; ++i) {
        RValue* element = &elements[i];
        const uint32_t kind = RValue_Kind(element);
        if (context != nullptr && (kind == VALUE_STRING || kind == VALUE_ARRAY)) {
            GCDeferred_AddRelease(context, element, false);
            continue;
        }
        RValue_Free(element);
        *element = RValue_MakeUndefined();
    }
    length = 0;
    if (context == nullptr) return false;
    GCDeferred_AddArray(context, this);
    return true;
}
