/*
 * Makes the reference-counted records behind string values, with the plain text helpers they rest
 * on. A value setter gets its text ready (borrowed, copied or handed over), wraps it in a new
 * record and stores that in the value. Setters that replace a value copy first and release second;
 * the initialising ones release nothing. When the last count goes, the record is freed here along
 * with any text it owns, and the watch on it is dropped.
 */
#include "runner/runtime/values/RefString.h"

#include <atomic>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr char kEmptyText[] = "";

// Holds no count on the record: it is only compared by address, never followed.
std::atomic<const RefString*> g_watched{nullptr};

// Takes text as it is, without copying; the count of 1 belongs to the value the caller stores the
// record in.
RefString* RefString_New(const char* text, uint32_t length) {
    auto* record = static_cast<RefString*>(QN_ALLOC(sizeof(RefString)));
    record->text = text;
    record->count = 1;
    record->length = length;
    return record;
}

uint32_t TextLength(const char* text) { return text != nullptr ? static_cast<uint32_t>(std::strlen(text)) : 0; }

void MakeString(RValue* v, RefString* record) {
    v->pRefString = record;
    v->kind = VALUE_STRING;
}

}  // namespace

const char* String_Empty() { return kEmptyText; }

size_t String_LengthBounded(const char* text, size_t maximum) {
    if (text == nullptr) return 0;
    const void* end = std::memchr(text, '\0', maximum);
    return end != nullptr ? static_cast<size_t>(static_cast<const char*>(end) - text) : maximum;
}

char* String_Duplicate(const char* text) {
    if (text == nullptr) return nullptr;
    size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(QN_ALLOC(size));
    std::memcpy(copy, text, size);
    return copy;
}

char* String_Concat(const char* a, const char* b) {
    if (a == nullptr) return String_Duplicate(b);
    if (b == nullptr) return String_Duplicate(a);
    size_t lengthA = std::strlen(a);
    size_t lengthB = std::strlen(b);
    auto* text = static_cast<char*>(QN_ALLOC(lengthA + lengthB + 1));
    std::memcpy(text, a, lengthA);
    std::memcpy(text + lengthA, b, lengthB + 1);
    return text;
}

void RefString_FreeReleased(RefString* record) {
    // Cleared before the free, so whoever is handed this address next finds no watch on it.
    if (g_watched.load(std::memory_order_relaxed) == record) g_watched.store(nullptr, std::memory_order_relaxed);
    if (!record->IsConstant() && record->text != nullptr) QN_FREE(const_cast<char*>(record->text));
    record->text = nullptr;
    record->length = 0;
    QN_FREE(record);
}

void RefString_Watch(const RefString* record) { g_watched.store(record, std::memory_order_relaxed); }

bool RefString_IsWatched(const RefString* record) {
    // Without the null test, a null record would match the empty watch and count as watched.
    return record != nullptr && g_watched.load(std::memory_order_relaxed) == record;
}

void RValue_InitConstString(RValue* v, const char* text) {
    // "hello" gets length 0x80000005, so the release leaves the text alone. A null text needs no
    // mark, since there is nothing to free.
    uint32_t length = text != nullptr ? (TextLength(text) | REFSTRING_CONSTANT) : 0;
    v->flags = 0;
    MakeString(v, RefString_New(text, length));
}

void RValue_InitString(RValue* v, const char* text) {
    v->flags = 0;
    MakeString(v, RefString_New(String_Duplicate(text), TextLength(text)));
}

void RValue_SetString(RValue* v, const char* text) {
    // Copy before the release: text may live in the record the value is about to drop.
    char* copy = String_Duplicate(text);
    RValue_Free(v);
    // The length is measured on the copy, because text may be gone after the release.
    MakeString(v, RefString_New(copy, TextLength(copy)));
}

void RValue_SetStringRecord(RValue* v, const RefString* record) {
    char* copy = nullptr;
    uint32_t length = 0;
    if (record != nullptr && record->text != nullptr) {
        // Length() drops the constant mark, so the copy is owned even when the source text is
        // borrowed.
        length = record->Length();
        copy = static_cast<char*>(QN_ALLOC(length + 1));
        std::memcpy(copy, record->text, length);
        copy[length] = '\0';
    }
    // The copy is made before the release, which may free the given record.
    RValue_Free(v);
    MakeString(v, RefString_New(copy, length));
}

void RValue_InitOwnedString(RValue* v, char* text, uint32_t length) {
    v->flags = 0;
    MakeString(v, RefString_New(text, length));
}
