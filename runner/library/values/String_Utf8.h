// The UTF-8 toolkit: plain functions on NUL-terminated texts, used by the string built-ins, file
// names, the support layer and text drawing.
//
// The length of a sequence is decided by its first byte alone: below 0x80 one byte, 0xF0..0xF7
// four, any other byte of 0x80 or more three when bit 5 is set and two otherwise (so a stray
// continuation byte starts a sequence of its own). The following bytes are not examined, except
// that a sequence never runs past the terminating NUL: a sequence cut short by the end of the text
// is one character made of the bytes that are there, decoded as if the missing bytes carried zero
// bits, and copied unchanged where text is re-encoded. No walk here reads past the terminator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Bytes of the sequence starting at p (p[0] not NUL), cut at a NUL.
inline int32_t UTF8_SequenceLength(const char* p) {
    const auto b = static_cast<uint8_t>(p[0]);
    int32_t n = b < 0x80 ? 1 : ((b & 0xF8) == 0xF0 ? 4 : ((b & 0x20) != 0 ? 3 : 2));
    for (int32_t k = 1; k < n; ++k)
        if (p[k] == '\0') return k;
    return n;
}
// The bytes the rule gives for a first byte, ignoring the text after it.
inline int32_t UTF8_RuleLength(uint8_t b) { return b < 0x80 ? 1 : ((b & 0xF8) == 0xF0 ? 4 : ((b & 0x20) != 0 ? 3 : 2)); }

// Decodes the character at *cursor and moves the cursor past it. At the terminator it answers 0
// and does not move.
uint32_t UTF8_GetChar(const char** cursor);
// Writes the encoding of c (1 to 4 bytes; surrogates and values above 0x10FFFF by the same rule,
// unchecked) and moves the cursor past it. Answers the bytes written.
int32_t UTF8_PutChar(char** cursor, uint32_t c);
// Bytes UTF8_PutChar writes for c.
int32_t UTF8_EncodedLength(uint32_t c);
// Copies the character at *in to *out, moving both: a whole sequence is decoded and re-encoded (never
// longer than it was), a cut one copied as it is.
void UTF8_CopyChar(const char** in, char** out);

// Characters of the text; 0 for an empty or null text.
int64_t UTF8_Length(const char* text);
// True when none of the n bytes is 0 or above 0x7F. For bytes below 0x80, b - 1 sets the top bit
// of its byte only for a 0 (whose borrow may reach the next byte: the word fails either way).
inline bool UTF8_AsciiWithoutTerminator(const char* p, uint32_t n) {
    constexpr uint64_t ONES = 0x0101010101010101u;
    constexpr uint64_t TOPS = 0x8080808080808080u;
    uint32_t i = 0;
    for (; n - i >= 8; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, sizeof word);
        if (((word | (word - ONES)) & TOPS) != 0) return false;
    }
    for (; i < n; ++i) {
        const auto b = static_cast<uint8_t>(p[i]);
        if (b == 0 || b >= 0x80) return false;
    }
    return true;
}
// UTF8_Length of a text whose byte length is known (a string record's): a text of that many bytes
// before its terminator, all of them ASCII, has as many characters, told a word at a time; any
// other text is walked as UTF8_Length walks it. The bytes up to and with text[bytes] are read.
inline int64_t UTF8_LengthWithBytes(const char* text, uint32_t bytes) {
    if (text == nullptr) return 0;
    if (text[bytes] == '\0' && UTF8_AsciiWithoutTerminator(text, bytes)) [[likely]]
        return bytes;
    return UTF8_Length(text);
}
// The start of the character count characters on from text (count <= 0: text), or the terminator
// when the text has fewer.
const char* UTF8_Skip(const char* text, int64_t count);
// 0 when the first n characters of a and b are equal (also for n = 0); otherwise the code point of
// a minus that of b at the first difference, an ended text giving 0.
int32_t UTF8_CompareN(const char* a, const char* b, int64_t n);
// Compares after lower-casing A..Z only (the "C" locale); stops at the end of either text and
// answers the code point of a minus that of b there.
int32_t UTF8_CompareNoCase(const char* a, const char* b);
// The last character equal to c1 or c2, scanning back from the terminator (which is examined too,
// so 0 finds it); null when none.
const char* UTF8_FindLast(const char* text, uint32_t c1, uint32_t c2);

// A new memory-manager text holding the low byte of each 16-bit unit up to the first 0 unit.
char* String_NarrowFromWide(const char16_t* wide);
// Removes n characters at 1-based character position i in place, re-encoding the rest after the
// characters before i. Nothing happens for a null text, n <= 0, i < 1 or i past the last
// character; n is cut to the characters left.
void String_DeleteChars(char* text, int64_t i, int64_t n);
