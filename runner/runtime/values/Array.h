// Script arrays: growable vectors of values, collected, counted by the values that hold them.
//
// The count never frees an array (the collector does); it only says whether the array is shared.
// With copy-on-write on, a write through a value whose array is shared (count above 1) and owned by
// another scope (owner != CurrentArrayOwner) first gives that value its own copy, so the other
// holders keep seeing the old elements. A write past the end grows the array to index + 1; new
// elements are the real 0. Script thread only.
#pragma once

#include <cstdint>

#include "runner/runtime/objects/Object_Base.h"

constexpr uint8_t ARRAY_FLAG_IMMUTABLE = 0x1;

struct RefDynamicArrayOfRValue : ZKObjectBase {
    // Like every collected object, an array lives in the global object table from the start.
    RefDynamicArrayOfRValue() : ZKObjectBase(OBJECT_KIND_ARRAY) { TakeTableSlot(); }
    // The collector's side (Array_GC.cpp): the destructor releases every element and frees the
    // storage; marking queues the elements; the free operations release and delete the array.
    ~RefDynamicArrayOfRValue() override;
    bool Mark(uint32_t* bitmap, int32_t bitCount) override;
    void Free(bool keepSmallTable) override;
    bool ThreadFree(GCDeferredContext* context) override;
    // Marking by a collection of a generation younger than the array: the marked cards only.
    void MarkYoungCards(uint32_t* bitmap, int32_t bitCount);
    // The rest of a walk begun by Mark in this collection (the mark list's continuation entry).
    void MarkRest();

    int32_t refCount = 1;
    uint8_t flags = 0;          // bit 0: immutable
    RValue* elements = nullptr; // memory manager block, null when empty
    void* owner = nullptr;      // CurrentArrayOwner when first taken or written
    void* reserved = nullptr;
    int32_t length = 0;

    // ---- young-reference cards (Array_GC.cpp) ----
    // An old array the game keeps writing young objects into is not walked whole by every young
    // collection: each card (ARRAY_CARD_ELEMENTS elements) keeps the youngest generation it may
    // refer to, and a collection of a generation younger than the array walks only the cards that
    // may hold something of a generation it collects. Invariant, while the cards are not all
    // counted as marked: for every element referring to an object younger than the array, the
    // card's generation is not above that object's. The barrier keeps it for the slot it is told
    // (lowering the card to the stored object's generation), a walk sets the card to the youngest
    // generation it found, and promotion only raises the generations the cards stand below. A card
    // at or above the array's generation holds nothing younger (it is unmarked). Until a young
    // collection has walked the array whole, and again after any store the barrier could not place
    // or any move of elements inside the array, every card counts as marked.
    uint8_t* youngCards = nullptr;  // one generation per card; memory manager block
    int32_t youngCardCount = 0;
    // The array's generation when the cards were last made afresh: an unnoted store (of an object
    // not younger than the array then) is below the cards only if the array has moved up since.
    int32_t youngCardsGeneration = -1;
    bool everyCardMarked = true;
    // A whole walk by a collection that promotes writes each card it covers at the generations its
    // objects will have once that collection's promotion has run: the collection's number, until
    // which the cards stand above what they cover (0: no card waits on a promotion).
    int32_t cardsAheadOfPromotion = 0;

    // The barrier's part: a reference of the given generation, younger than the array, went into
    // slot (null or a slot outside the elements: somewhere the array cannot tell).
    void NoteYoungStore(const RValue* slot, int32_t generation) {
        if (everyCardMarked) return;
        const uintptr_t offset = reinterpret_cast<uintptr_t>(slot) - reinterpret_cast<uintptr_t>(elements);
        const uint64_t card = offset / (sizeof(RValue) * ARRAY_CARD_ELEMENTS);
        if (slot == nullptr || offset >= uintptr_t(length) * sizeof(RValue) || card >= uint64_t(youngCardCount)) {
            everyCardMarked = true;
            return;
        }
        if (youngCards[card] > generation) youngCards[card] = uint8_t(generation < 0 ? 0 : generation);
    }
    // Elements moved inside the array without the barrier (insertion, deletion, sorting).
    void NoteElementsMoved() {
        everyCardMarked = true;
        ++elementMoves;
    }
    static constexpr int32_t ARRAY_CARD_ELEMENTS = 64;
    static constexpr uint8_t CARD_HOLDS_NOTHING = 0xFF;

    // ---- walks in chunks (Array_GC.cpp) ----
    // A collection of the array's own generation walks it MARK_CHUNK_ELEMENTS at a time: Mark walks
    // the first chunk and queues a continuation entry for the rest, so that a long array's walk
    // is no longer one unbounded piece of a step and the clock is looked at between chunks. The
    // walk marks a plain struct it finds on the spot (each counts as one handled entry for the
    // clock) instead of queueing it, and queues everything else. Between two steps script code
    // may run. A store through the barrier into the marked array queues the object it stores; a
    // move of elements without the barrier (NoteElementsMoved) could carry a reference from the
    // part not walked yet into the walked part, so the rest of a walk that saw a move walks the
    // whole array at once.
    static constexpr int32_t MARK_CHUNK_ELEMENTS = 256;
    int32_t markRestFrom = 0;        // the first element the continuation walks
    int32_t markRestCollection = 0;  // the collection the continuation belongs to
    uint32_t elementMoves = 0;       // NoteElementsMoved calls, to tell a move during a walk
    uint32_t markRestMoves = 0;      // elementMoves when the walk began
    // Walks the chunk at begin and queues the continuation when elements are left.
    void MarkChunkFrom(int32_t begin, uint32_t* bitmap, int32_t bitCount);
    // The walk of elements [begin, end), which begins on a card's first element: queues what they
    // refer to, except that a plain struct it would queue is marked at once, and makes each card
    // it covers afresh at the youngest generation it found there as it will stand after this
    // collection's promotion (CARD_HOLDS_NOTHING when nothing there refers to a collected object).
    // A whole walk (cards false) makes them only while the cards stand; a walk of the cards
    // (cards true: the caller has sized them) always does.
    void MarkElementsInPlace(int32_t begin, int32_t end, uint32_t* bitmap, int32_t bitCount, bool cards);

    // Address of element i; i must lie below the length.
    RValue* ElementAt(int32_t i) { return &elements[i]; }
    int32_t Length() const { return length; }
    void IncRef() { ++refCount; }
    void SetOwnerIfNone() {
        if (owner == nullptr) owner = CurrentArrayOwner;
    }
    bool IsImmutable() const { return (flags & ARRAY_FLAG_IMMUTABLE) != 0; }
};

// A new empty array: count 1, no owner. The collector owns it.
RefDynamicArrayOfRValue* Array_Create();
// The result (not released first) becomes an array of count real elements holding values.
void RValue_CreateRealArray(RValue* result, int32_t count, const double* values);
// Grows the array to newLength elements (new ones real 0); a shorter or equal length changes
// nothing. False, with the array unchanged, when the storage cannot be had or newLength is past
// ARRAY_MAX_LENGTH.
bool Array_Grow(RefDynamicArrayOfRValue* array, int32_t newLength);
// Array_Grow for a length that game code gave: a length past ARRAY_MAX_LENGTH, or storage that
// cannot be had, is reported, and false answered with the array unchanged.
bool Array_GrowOrReport(RefDynamicArrayOfRValue* array, int64_t length);
// Cuts the array to newLength elements (a negative length is 0), releasing the ones past it and
// fitting the storage; a longer or equal length changes nothing.
void Array_Shrink(RefDynamicArrayOfRValue* array, int32_t newLength);

// The copy-on-write copy: a new array with count 1, the given owner and copies of every element
// (references taken); the old array's count drops by one.
RefDynamicArrayOfRValue* Array_CloneForOwner(RefDynamicArrayOfRValue* array, void* owner);
// The copy-on-write step for a value about to be written through: when the switch is on and the
// value's array is shared and owned by another scope, the value takes its own copy. Answers the
// array the value holds afterwards.
RefDynamicArrayOfRValue* RValue_ArrayCopyOnWrite(RValue* value);
// Whether writing through a value holding `array` makes that step copy it first.
bool Array_CopyDueOnWrite(const RefDynamicArrayOfRValue* array);

// Address of element i for reading, or null: for a value that is no array (reporting "ARRAY
// argument is unset" for an unset one), an array value with no record, or i outside the array.
RValue* RValue_ArrayElementPtr(RValue* value, int32_t i);
// Address of element i for writing. A value that holds no array becomes a new array owned by
// CurrentArrayOwner; a shared one goes through the copy-on-write step; i at or past the end grows
// the array. An immutable array reports "Unable to write to immutable array" and gives null, as do
// a negative i and an i the array cannot grow to.
RValue* RValue_ArrayElementForWrite(RValue* value, int32_t i);

// The copy-on-write switch: on at start; start-up sets it from the game options.
void Array_SetCopyOnWrite(bool on);
bool Array_CopyOnWrite();

// Set by element accesses that fall outside the array; the variable accessors read and report it.
struct ArrayIndexError {
    bool set;
    int32_t index;        // the failing index
    int32_t secondIndex;  // 0
    int32_t length;       // the array's length
    int32_t reserved;     // -1
};
const ArrayIndexError& Array_GetIndexError();
void Array_SetIndexError(int32_t index, int32_t length);
// Inline: every whole member read clears it, the interpreter's among them.
extern ArrayIndexError g_arrayIndexError;
inline void Array_ClearIndexError() { g_arrayIndexError = {false, 0, 0, 0, -1}; }

// The array whose element a write-mode access last handed out; a read-mode access clears it, and so
// does every collection (which may free it). The interpreter reads it.
RefDynamicArrayOfRValue* Array_LastHandedOutForWrite();
void Array_SetLastHandedOutForWrite(RefDynamicArrayOfRValue* array);
