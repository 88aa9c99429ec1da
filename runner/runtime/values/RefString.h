// Script strings: immutable UTF-8 texts shared by reference count between the values that hold them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "runner/runtime/values/RValue.h"

// Bit 31 of a record's length: the text is constant and borrowed, never freed by the record.
constexpr uint32_t REFSTRING_CONSTANT = 0x80000000u;

struct RefString {
    const char* text;  // NUL-terminated, or null; owned unless the length carries REFSTRING_CONSTANT
    int32_t count;     // values holding the record; changed only atomically (RefString_AddCount, Release)
    uint32_t length;   // byte length of the text (0 for a null text), plus the constant mark

    uint32_t Length() const { return length & ~REFSTRING_CONSTANT; }
    bool IsConstant() const { return (length & REFSTRING_CONSTANT) != 0; }
};

// The value (not released first) becomes a string over a new record that borrows text: the text
// must outlive every value that shares the record.
void RValue_InitConstString(RValue* v, const char* text);
// Releases the value, then makes it a string holding its own copy of text (null stays null).
// text may belong to the value itself: it is copied before the release.
void RValue_SetString(RValue* v, const char* text);
// As RValue_SetString for storage that holds nothing yet: nothing is released and the flags are
// cleared (RValue_SetString keeps them, so a struct member keeps its attributes).
void RValue_InitString(RValue* v, const char* text);
// Releases the value, then makes it a string over a new record holding a copy of the record's text
// and length; later changes to the given record do not reach the value.
void RValue_SetStringRecord(RValue* v, const RefString* record);
// The value (not released first) becomes a string over a new record that takes ownership of text,
// a memory-manager block of length + 1 bytes ending in NUL.
void RValue_InitOwnedString(RValue* v, char* text, uint32_t length);

// Counts are atomic, so any thread may take or drop one; no lock is needed, since a count is only
// taken by a holder of another, and only the drop to zero frees the record.
inline void RefString_AddCount(RefString* record) {
    std::atomic_ref<int32_t>(record->count).fetch_add(1, std::memory_order_relaxed);
}
// Frees a record whose last count was just dropped: its owned text and the record.
void RefString_FreeReleased(RefString* record);
// Drops one count of the record; at zero frees an owned text and the record. Inline: most drops
// are not the last.
inline void RefString_Release(RefString* record) {
    if (record == nullptr) return;
    // Acquire-release, so that the thread that frees sees every use made before the other drops.
    if (std::atomic_ref<int32_t>(record->count).fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    RefString_FreeReleased(record);
}
// Drops count counts of the record at once (count above 0), as that many releases would: one
// atomic step where a run of values holding the same record would take one each.
inline void RefString_ReleaseMany(RefString* record, int32_t count) {
    if (record == nullptr) return;
    if (std::atomic_ref<int32_t>(record->count).fetch_sub(count, std::memory_order_acq_rel) != count) return;
    RefString_FreeReleased(record);
}

// One record that the string built-ins keep a walk position for. The release that frees the
// record forgets it, so a later record at the same address is never taken for it. Set on the main
// thread; any thread's release may clear it.
void RefString_Watch(const RefString* record);
bool RefString_IsWatched(const RefString* record);

// Memory-manager copy of text; null for null.
char* String_Duplicate(const char* text);
// New memory-manager text a followed by b; a copy of the other when one is null; null when both are.
char* String_Concat(const char* a, const char* b);
// Position of the first NUL within maximum bytes, else maximum (0 for a null text).
size_t String_LengthBounded(const char* text, size_t maximum);
// The one shared empty text, used wherever a text is missing.
const char* String_Empty();
