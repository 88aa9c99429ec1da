// The collector's side of arrays: marking the elements and releasing them, on the main thread or
// through the release thread's deferred context.
#include <algorithm>
#include <cstring>

#include "runner/runtime/collector/GC.h"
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
    if (older)
        MarkYoungCards();
    else
        MarkElements(0, length);
    return true;
}

int32_t RefDynamicArrayOfRValue::MarkElements(int32_t begin, int32_t end) {
    GC_MarkState().elementsScanned += end - begin;
    // Queueing reads each referred object's record: those a few elements ahead are fetched
    // while the current one is looked at.
    constexpr int32_t AHEAD = 8;
    // Queueing is AddToMarkList(false) written out, with what it compares against read once:
    // nothing marking does while it walks the elements changes them, but the compiler cannot
    // know that across each append.
    const RValue* const values = elements;
    const int32_t collection = GC_CollectionNumber();
    const int32_t limit = GC_MarkState().traversalLimit;
    int32_t youngest = CARD_HOLDS_NOTHING;
    for (int32_t i = begin; i < end; ++i) {
        if (i + AHEAD < end) {
            const RValue& ahead = values[i + AHEAD];
            const uint32_t kind = RValue_Kind(&ahead);
            if (kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) __builtin_prefetch(ahead.pObj);
            if (kind == VALUE_ARRAY) __builtin_prefetch(ahead.pArray);
        }
        const RValue* element = &values[i];
        const uint32_t kind = RValue_Kind(element);
        ZKObjectBase* referred = kind == VALUE_OBJECT || kind == VALUE_ACCESSOR ? element->pObj
                                 : kind == VALUE_ARRAY                          ? element->pArray
                                                                                : nullptr;
        if (referred == nullptr) continue;
        const int32_t generation = referred->m_generation;
        if (generation < youngest) youngest = generation < 0 ? 0 : generation;
        if ((referred->m_flags & OBJECT_FLAG_MARK_QUEUED) != 0 || referred->m_lastMark >= collection || generation > limit)
            continue;
        referred->m_flags |= OBJECT_FLAG_MARK_QUEUED;
        GCMarkList_Append(referred, false);
    }
    return youngest;
}

void RefDynamicArrayOfRValue::MarkYoungCards() {
    constexpr int32_t CARD = ARRAY_CARD_ELEMENTS;
    const int32_t cards = (length + CARD - 1) / CARD;
    // Promotion moves an array and what it refers to up together; an array that moved up some
    // other way may have passed what an unmarked card holds, so its cards are made afresh.
    if (everyCardMarked || cards > youngCardCount || youngCardsGeneration != m_generation) {
        // Walked whole, each card's generation made afresh.
        if (cards > youngCardCount) {
            youngCards = static_cast<uint8_t*>(QN_REALLOC(youngCards, uint64_t(cards)));
            youngCardCount = cards;
        }
        for (int32_t card = 0; card < cards; ++card)
            youngCards[card] = uint8_t(MarkElements(card * CARD, std::min(length, (card + 1) * CARD)));
        // Cards past a shrunk array's end hold nothing any more.
        for (int32_t card = cards; card < youngCardCount; ++card) youngCards[card] = CARD_HOLDS_NOTHING;
        everyCardMarked = false;
        youngCardsGeneration = m_generation;
        return;
    }
    // A card is walked when it may hold something younger than the array that this marking
    // queues: of a generation the collection covers (the traversal limit; none while marking is
    // unlimited, where every younger card is walked as before).
    const int32_t limit = GC_MarkState().traversalLimit;
    const int32_t walkedUpTo = limit < m_generation ? limit : m_generation - 1;
    for (int32_t card = 0; card < youngCardCount; ++card) {
        if (youngCards[card] > walkedUpTo) continue;
        youngCards[card] = card < cards ? uint8_t(MarkElements(card * CARD, std::min(length, (card + 1) * CARD)))
                                        : CARD_HOLDS_NOTHING;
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
