/*
 * Measures, decodes, encodes, compares and edits NUL-terminated UTF-8 text. The walks step by
 * UTF8_SequenceLength, so they agree on where a character begins and stop at the terminator.
 * UTF8_GetChar and UTF8_PutChar advance the caller's cursor, UTF8_CopyChar joins the two, and
 * String_DeleteChars runs that copy in place. Nothing is remembered between calls.
 */
#include "runner/library/values/String_Utf8.h"

#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

namespace {
// Decodes len bytes of a sequence whose rule length is ruleLength; missing bytes carry zero bits.
uint32_t Decode(const uint8_t* p, int32_t len, int32_t ruleLength) {
    // The k < len test keeps a cut sequence from reading past the terminator. The bytes E2 82 AC
    // give 0x2000 | 0x80 | 0x2C = 0x20AC; with the last byte missing the result is 0x2080.
    auto byte = [&](int32_t k) -> uint32_t { return k < len ? (p[k] & 0x3Fu) : 0u; };
    switch (ruleLength) {
        case 1: return p[0];
        case 2: return (p[0] & 0x1Fu) << 6 | byte(1);
        case 3: return (p[0] & 0x0Fu) << 12 | byte(1) << 6 | byte(2);
        default: return (p[0] & 0x07u) << 18 | byte(1) << 12 | byte(2) << 6 | byte(3);
    }
}
}  // namespace

uint32_t UTF8_GetChar(const char** cursor) {
    const char* p = *cursor;
    if (*p == '\0') return 0;
    const int32_t len = UTF8_SequenceLength(p);
    const uint32_t c = Decode(reinterpret_cast<const uint8_t*>(p), len, UTF8_RuleLength(static_cast<uint8_t>(*p)));
    *cursor = p + len;
    return c;
}

int32_t UTF8_EncodedLength(uint32_t c) { return c < 0x80 ? 1 : (c < 0x800 ? 2 : (c < 0x10000 ? 3 : 4)); }

int32_t UTF8_PutChar(char** cursor, uint32_t c) {
    auto* out = reinterpret_cast<uint8_t*>(*cursor);
    // The length picks the lead byte's mark, and each following byte carries six bits. 0xE9 needs
    // two bytes: 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
    int32_t n = UTF8_EncodedLength(c);
    switch (n) {
        case 1: out[0] = static_cast<uint8_t>(c); break;
        case 2:
            out[0] = static_cast<uint8_t>(0xC0 | ((c >> 6) & 0x1F));
            out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            break;
        case 3:
            out[0] = static_cast<uint8_t>(0xE0 | ((c >> 12) & 0x0F));
            out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            break;
        default:
            out[0] = static_cast<uint8_t>(0xF0 | ((c >> 18) & 0x07));
            out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            break;
    }
    *cursor += n;
    return n;
}

void UTF8_CopyChar(const char** in, char** out) {
    const char* p = *in;
    const int32_t len = UTF8_SequenceLength(p);
    // A cut sequence must not be decoded and re-encoded, because the zero bits standing in for its
    // missing bytes would be written out as real bytes. memmove is needed since both cursors may
    // point into the same text.
    if (len < UTF8_RuleLength(static_cast<uint8_t>(*p))) {
        std::memmove(*out, p, size_t(len));
        *out += len;
        *in = p + len;
        return;
    }
    UTF8_PutChar(out, UTF8_GetChar(in));
}

int64_t UTF8_Length(const char* text) {
    if (text == nullptr) return 0;
    int64_t count = 0;
    for (const char* p = text; *p != '\0'; p += UTF8_SequenceLength(p)) ++count;
    return count;
}

const char* UTF8_Skip(const char* text, int64_t count) {
    const char* p = text;
    for (; count > 0 && *p != '\0'; --count) p += UTF8_SequenceLength(p);
    return p;
}

int32_t UTF8_CompareN(const char* a, const char* b, int64_t n) {
    for (; n > 0; --n) {
        const uint32_t ca = UTF8_GetChar(&a);
        const uint32_t cb = UTF8_GetChar(&b);
        // The unsigned difference wraps and the cast restores its sign: "a" against "b" gives -1.
        // An ended text decodes as 0, so "ab" against "abc" gives -99 when n is 3.
        if (ca != cb) return static_cast<int32_t>(ca - cb);
        if (ca == 0) return 0;
    }
    return 0;
}

int32_t UTF8_CompareNoCase(const char* a, const char* b) {
    auto lower = [](uint32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    while (*a != '\0' && *b != '\0') {
        const char* nextA = a;
        const char* nextB = b;
        const uint32_t ca = lower(UTF8_GetChar(&nextA));
        const uint32_t cb = lower(UTF8_GetChar(&nextB));
        // Leaves before a and b advance, so the decoding after the loop sees the differing pair
        // again, this time in its original case. When a text has ended, its terminator decodes as
        // 0 there.
        if (ca != cb) break;
        a = nextA;
        b = nextB;
    }
    const uint32_t ca = UTF8_GetChar(&a);
    const uint32_t cb = UTF8_GetChar(&b);
    return static_cast<int32_t>(ca - cb);
}

const char* UTF8_FindLast(const char* text, uint32_t c1, uint32_t c2) {
    // Forward walk: character starts cannot be found reliably walking backwards through stray bytes.
    const char* found = nullptr;
    const char* p = text;
    for (;;) {
        const char* next = p;
        const uint32_t c = UTF8_GetChar(&next);
        if (c == c1 || c == c2) found = p;
        if (*p == '\0') break;
        p = next;
    }
    return found;
}

char* String_NarrowFromWide(const char16_t* wide) {
    size_t n = 0;
    if (wide != nullptr)
        while (wide[n] != 0) ++n;
    // The caller owns the block. A null input still gets one, holding just the terminator. A unit
    // above 0xFF loses its high byte: 0x0141 becomes 0x41, "A".
    auto* text = static_cast<char*>(QN_ALLOC(n + 1));
    for (size_t k = 0; k < n; ++k) text[k] = static_cast<char>(wide[k] & 0xFF);
    text[n] = '\0';
    return text;
}

void String_DeleteChars(char* text, int64_t i, int64_t n) {
    if (text == nullptr || n <= 0 || i < 1) return;
    char* start = const_cast<char*>(UTF8_Skip(text, i - 1));
    if (*start == '\0') return;
    const char* rest = UTF8_Skip(start, n);
    // Reading and writing share the buffer. This works because out starts at or before rest and a
    // copied character never grows, so no unread byte is overwritten. For "héllo" with i = 2 and n
    // = 1, out starts at byte 1 and rest at byte 3.
    char* out = start;
    while (*rest != '\0') UTF8_CopyChar(&rest, &out);
    *out = '\0';
}
