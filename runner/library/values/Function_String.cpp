// Conversions, character access and searches; the editing built-ins are in Function_StringEdit.cpp.
#include "runner/library/values/Function_String.h"

#include <algorithm>
#include <cstring>

#include "runner/library/values/String_Internal.h"
#include "runner/library/values/String_Position.h"
#include "runner/library/values/String_Utf8.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Text.h"

namespace string_builtins {

// Turns script values to and from text, reads characters and bytes out of text, and searches it,
// with the handlers bound to script names by one table at the end. A handler reads its arguments,
// finds a place or a byte range in the text, and stores a number or a newly built text in result.
// New text starts in a block from NewTextBlock, which has one byte beyond the asked size for the
// terminator, and ends in SetTextResult, which passes the block to the result. GrowingText serves
// builders that can't tell their final size beforehand. Character positions and byte positions are
// kept apart throughout.
char* NewTextBlock(uint64_t bytes) { return static_cast<char*>(QN_ALLOC(bytes + 1)); }

// Takes over block, which must come from the text allocator and have room for the terminator at
// index produced. The caller must not free it afterwards.
void SetTextResult(RValue* result, char* block, uint64_t produced) {
    block[produced] = '\0';
    // The length is counted again from the block, with produced as the upper bound, so a NUL among
    // the produced bytes shortens the text.
    const auto length = static_cast<uint32_t>(String_LengthBounded(block, produced));
    // The old value is released this late because the new text may have been copied out of it; by
    // now the block holds its own bytes.
    RValue_Free(result);
    RValue_InitOwnedString(result, block, length);
}

// Copies the bytes from begin up to but not including end. Equal pointers give an empty text,
// which callers use for "nothing found here".
void SetTextRange(RValue* result, const char* begin, const char* end) {
    const auto bytes = uint64_t(end - begin);
    char* block = NewTextBlock(bytes);
    std::memcpy(block, begin, bytes);
    SetTextResult(result, block, bytes);
}

// Checks the size without the terminator. On false the error has been reported already, so callers
// just return, leaving result as it was.
bool FitsInText(const char* name, uint64_t bytes) {
    if (bytes <= MAX_TEXT_BYTES) return true;
    Error_Report("%s :: resulting string too long (%llu bytes)", name, static_cast<unsigned long long>(bytes));
    return false;
}

// capacity counts text bytes; the terminator's byte comes on top, from NewTextBlock.
GrowingText::GrowingText(uint64_t capacity) : m_block(NewTextBlock(capacity)), m_capacity(capacity) {}

// Frees the block when a handler gives up halfway, for example after a failed Reserve. After
// SetResult the pointer here is null.
GrowingText::~GrowingText() { QN_FREE(m_block); }

// Makes room for the given number of further bytes. It may move the block, so a pointer into the
// old one must be fetched again afterwards. On false the text built so far is unchanged.
bool GrowingText::Reserve(const char* name, uint64_t bytes) {
    const uint64_t needed = m_length + bytes;
    if (needed <= m_capacity) return true;
    if (!FitsInText(name, needed)) return false;
    // Growing by half keeps repeated small appends from copying the text each time. With capacity
    // 100 and length 99, reserving 4 needs 103 and gives 150.
    uint64_t capacity = std::max(needed, m_capacity + m_capacity / 2);
    // The cap can't fall below needed, since FitsInText has just shown that needed is within the
    // limit.
    capacity = std::min(capacity, MAX_TEXT_BYTES);
    char* grown = NewTextBlock(capacity);
    std::memcpy(grown, m_block, m_length);
    QN_FREE(m_block);
    m_block = grown;
    m_capacity = capacity;
    return true;
}

// Does no bounds check: a Reserve covering count must have come first.
void GrowingText::Append(const char* bytes, uint64_t count) {
    std::memcpy(m_block + m_length, bytes, count);
    m_length += count;
}

// Ends the building. The result now owns the block, so the pointer is cleared to keep the
// destructor from freeing it, and nothing may be appended afterwards.
void GrowingText::SetResult(RValue* result) {
    SetTextResult(result, m_block, m_length);
    m_block = nullptr;
}

}  // namespace string_builtins

using namespace string_builtins;

namespace {

using namespace qn::builtin;

// Appends the UTF-8 form of a code point (one byte, code AND 0x7F, for codes up to 0x7F, negative
// ones included; nothing for 0).
void SetCharResult(RValue* result, int32_t code) {
    // The four bytes that a UTF-8 character can take, and one spare. Code -191 is 0xFFFFFF41,
    // whose low seven bits are 0x41, so it gives "A".
    char bytes[5] = {};
    char* cursor = bytes;
    if (code <= 0x7F)
        *cursor++ = static_cast<char>(code & 0x7F);
    else
        UTF8_PutChar(&cursor, static_cast<uint32_t>(code));
    SetTextRange(result, bytes, cursor);
}

// ---- conversions ----

QN_BUILTIN_HANDLER(F_String) {
    PaddedArgs<1> a(argc, args);
    // A starting size only: the append call gets the addresses of cursor, base and capacity, so it
    // can replace the block with a larger one.
    int32_t capacity = 256;
    char* base = static_cast<char*>(QN_ALLOC(uint64_t(capacity)));
    base[0] = '\0';
    char* cursor = base;
    try {
        RValue_AppendText(&cursor, &base, &capacity, &a[0]);
    } catch (...) {
        // Conversion can throw, and no result owns the block yet. base is the current block even
        // if the first one was replaced.
        QN_FREE(base);
        throw;
    }
    // The length comes from cursor and base as they stand after the append, since both may have
    // moved.
    SetTextResult(result, base, uint64_t(cursor - base));
}

QN_BUILTIN_HANDLER(F_Real) {
    PaddedArgs<1> a(argc, args);
    // A real is read straight from the value; other kinds go through the general conversion.
    const double value = RValue_Kind(&a[0]) == VALUE_REAL ? a[0].val : RValue_ToReal(&a[0]);
    SetReal(result, value);
}

QN_BUILTIN_HANDLER(F_Bool) {
    PaddedArgs<1> a(argc, args);
    SetBool(result, RValue_ToBool(&a[0]));
}

QN_BUILTIN_HANDLER(F_Int64) {
    PaddedArgs<1> a(argc, args);
    SetInt64(result, RValue_ToInt64(&a[0]));
}

QN_BUILTIN_HANDLER(F_Ptr) {
    PaddedArgs<1> a(argc, args);
    SetPtr(result, reinterpret_cast<void*>(RValue_ToPtr(&a[0])));
}

QN_BUILTIN_HANDLER(F_Chr) {
    PaddedArgs<1> a(argc, args);
    SetCharResult(result, ReadInt32(a.Values(), 0));
}

QN_BUILTIN_HANDLER(F_AnsiChar) {
    PaddedArgs<1> a(argc, args);
    // Just the low eight bits count, so 321 gives the same "A" as 65. Code 233 gives the single
    // byte 0xE9, where chr would give its two-byte UTF-8 form.
    const char byte = static_cast<char>(ReadInt32(a.Values(), 0) & 0xFF);
    // A zero byte gives an empty range, and so an empty text.
    SetTextRange(result, &byte, byte != '\0' ? &byte + 1 : &byte);
}

QN_BUILTIN_HANDLER(F_Ord) {
    PaddedArgs<1> a(argc, args);
    const char* text = ReadString(a.Values(), 0);
    // UTF8_GetChar moves the pointer it is given; here that is a local copy, so the argument's
    // text is untouched.
    SetReal(result, UTF8_GetChar(&text));
}

// ---- lengths and character access ----

// Behind the count guard. A string's record knows its bytes, which an ASCII text's count is.
QN_BUILTIN_HANDLER(F_StringLength) {
    // Read before the kind is known, so it may be meaningless for a number; it is followed only
    // after the kind test below has passed.
    const RefString* record = args[0].pRefString;
    if (RValue_Kind(&args[0]) == VALUE_STRING && record != nullptr && record->text != nullptr) [[likely]]
        return SetReal(result, double(UTF8_LengthWithBytes(record->text, record->Length())));
    // Other kinds of value, and strings without a record or text, are measured by what ReadString
    // gives for them.
    SetReal(result, double(UTF8_Length(ReadString(args, 0))));
}

QN_BUILTIN_HANDLER(F_StringByteLength) {
    PaddedArgs<1> a(argc, args);
    // Bytes are counted up to the terminator, so a text holding just "é" gives 2 here and 1 from
    // string_length.
    SetReal(result, double(std::strlen(ReadString(a.Values(), 0))));
}

// The start of the character at 1-based position (below 1: the first).
const char* CharAt(const PaddedArgs<2>& a, const char* text, int32_t position) {
    // The subtraction is done in 64 bits because the lowest int32 minus one would overflow. text
    // must be the one read from a[0], since both are passed on together.
    return String_CharPointer(&a[0], text, std::max<int64_t>(int64_t(position) - 1, 0));
}

QN_BUILTIN_HANDLER(F_StringCharAt) {
    PaddedArgs<2> a(argc, args);
    const char* text = ReadString(a.Values(), 0);
    const int32_t position = ReadInt32(a.Values(), 1);
    // Past the end this points at the terminator, which the next line turns into an empty text.
    const char* p = CharAt(a, text, position);
    SetTextRange(result, p, *p != '\0' ? p + UTF8_SequenceLength(p) : p);
}

QN_BUILTIN_HANDLER(F_StringOrdAt) {
    PaddedArgs<2> a(argc, args);
    const char* text = ReadString(a.Values(), 0);
    const int32_t position = ReadInt32(a.Values(), 1);
    const char* p = CharAt(a, text, position);
    // Past the end the answer is -1, which can't be mistaken for a code point; ord answers 0 for
    // an empty text instead.
    SetReal(result, *p != '\0' ? double(UTF8_GetChar(&p)) : -1.0);
}

QN_BUILTIN_HANDLER(F_StringByteAt) {
    PaddedArgs<2> a(argc, args);
    const char* text = ReadString(a.Values(), 0);
    SetReal(result, String_ByteAt(text, ReadInt32(a.Values(), 1)));
}

QN_BUILTIN_HANDLER(F_StringSetByteAt) {
    PaddedArgs<3> a(argc, args);
    const char* text = ReadString(a.Values(), 0);
    const int32_t position = ReadInt32(a.Values(), 1);
    const int32_t byte = ReadInt32(a.Values(), 2);
    const uint64_t length = std::strlen(text);
    char* copy = NewTextBlock(length);
    std::memcpy(copy, text, length);
    // The copy becomes the result before the position is checked, so a bad position still gives
    // the unchanged text. The block stays reachable through copy for the write below, though the
    // result owns it now.
    SetTextResult(result, copy, length);
    // Unlike string_byte_at, which clamps, this reports a position outside 1 to length. In an
    // empty text no position is accepted.
    if (position < 1 || uint64_t(position) > length) {
        Error_Report("string_set_byte_at : index beyond end of string");
        return;
    }
    // Writes one byte without regard to UTF-8, so it can split a multi-byte character. Byte 0 at
    // position 2 of "abc" leaves "a" with length 1.
    copy[position - 1] = static_cast<char>(byte & 0xFF);
    // A NUL written into the text ends it there.
    result->pRefString->length = static_cast<uint32_t>(std::strlen(copy));
}

// ---- searches ----

// True when sub (subChars characters) occurs at p.
bool OccursAt(const char* p, const char* sub, int64_t subChars) { return UTF8_CompareN(p, sub, subChars) == 0; }

// 1-based position of the first occurrence at or after character index `from` (0-based); 0 when
// none.
int64_t FindFrom(const char* s, const char* sub, int64_t from) {
    // The comparison counts characters, so the substring is measured in characters once, before
    // the loop.
    const int64_t subChars = UTF8_Length(sub);
    const char* p = UTF8_Skip(s, from);
    // The position and the pointer advance together, one character at a time. For "an" in "banana"
    // with from 2, the search starts at position 3, fails on "na", and answers 4.
    for (int64_t position = from + 1; *p != '\0'; ++position, p += UTF8_SequenceLength(p))
        if (OccursAt(p, sub, subChars)) return position;
    return 0;
}

// 1-based position of the last occurrence starting at or before position `limit`; 0 when none.
int64_t FindLastUpTo(const char* s, const char* sub, int64_t limit) {
    // Searches forwards and remembers the latest match, since characters vary in byte length. For
    // "ana" in "banana" with limit 6 it finds 2, then 4, and answers 4.
    const int64_t subChars = UTF8_Length(sub);
    int64_t found = 0;
    const char* p = s;
    for (int64_t position = 1; position <= limit; ++position) {
        if (OccursAt(p, sub, subChars)) found = position;
        // Stops at the terminator so that a limit beyond the text can't carry the pointer past its
        // end.
        if (*p == '\0') break;
        p += UTF8_SequenceLength(p);
    }
    return found;
}

QN_BUILTIN_HANDLER(F_StringPos) {
    PaddedArgs<2> a(argc, args);
    const char* sub = ReadString(a.Values(), 0);
    const char* s = ReadString(a.Values(), 1);
    // An empty substring is never found here, while string_pos_ext lets it match.
    SetReal(result, *sub == '\0' || *s == '\0' ? 0.0 : double(FindFrom(s, sub, 0)));
}

QN_BUILTIN_HANDLER(F_StringPosExt) {
    PaddedArgs<3> a(argc, args);
    const char* sub = ReadString(a.Values(), 0);
    const char* s = ReadString(a.Values(), 1);
    const int32_t start = ReadInt32(a.Values(), 2);
    double position = 0;
    // start is the number of characters to skip, not a position, so 0 searches the whole text. A
    // negative start answers 0.
    if (start >= 0) {
        if (*sub == '\0')
            // An empty text matches at once, wherever the text has a character to match at.
            position = UTF8_Length(s) > start ? double(start) + 1 : 0.0;
        else
            position = double(FindFrom(s, sub, start));
    }
    SetReal(result, position);
}

QN_BUILTIN_HANDLER(F_StringLastPos) {
    PaddedArgs<2> a(argc, args);
    const char* sub = ReadString(a.Values(), 0);
    const char* s = ReadString(a.Values(), 1);
    double position = 0;
    // An empty substring answers the text's length, which is the position of its last character.
    if (*s != '\0') position = *sub == '\0' ? double(UTF8_Length(s)) : double(FindLastUpTo(s, sub, UTF8_Length(s)));
    SetReal(result, position);
}

QN_BUILTIN_HANDLER(F_StringLastPosExt) {
    PaddedArgs<3> a(argc, args);
    const char* sub = ReadString(a.Values(), 0);
    const char* s = ReadString(a.Values(), 1);
    const int32_t start = ReadInt32(a.Values(), 2);
    const int64_t sChars = UTF8_Length(s);
    const int64_t subChars = UTF8_Length(sub);
    double position = 0;
    if (start == 0 && subChars <= sChars)
        // Position 1 only, answered as 0 on a match and -1 otherwise.
        position = OccursAt(s, sub, subChars) ? 0.0 : -1.0;
    else if (start > 0 && subChars <= sChars)
        position = double(FindLastUpTo(s, sub, std::min<int64_t>(start, sChars - subChars + 1)));
    SetReal(result, position);
}

QN_BUILTIN_HANDLER(F_StringCount) {
    PaddedArgs<2> a(argc, args);
    const char* sub = ReadString(a.Values(), 0);
    const char* s = ReadString(a.Values(), 1);
    const int64_t subChars = UTF8_Length(sub);
    // After a match the search resumes one character after its start, so overlaps count.
    int64_t count = 0;
    // For "aa" in "aaa" the starts 1 and 2 match and start 3 has too few characters left, so the
    // count is 2.
    for (const char* p = s; *p != '\0'; p += UTF8_SequenceLength(p))
        if (OccursAt(p, sub, subChars)) ++count;
    SetReal(result, double(count));
}

}  // namespace

double String_ByteAt(const char* text, int32_t position) {
    // Must come before the clamp: an empty text would give it an upper bound of -1, below its
    // lower bound.
    if (text == nullptr || *text == '\0') return 0;
    const int64_t length = int64_t(std::strlen(text));
    // Position 9 in "abc" becomes index 2, so the answer is 99, the byte of "c".
    const int64_t index = std::clamp<int64_t>(int64_t(position) - 1, 0, length - 1);
    // Read as unsigned, so bytes from 0x80 up give 128 to 255 rather than negative numbers.
    return static_cast<uint8_t>(text[index]);
}

namespace {

// The editing handlers (Function_StringEdit.cpp) sit among the others in their fixed places.
constexpr BuiltinRow STRING_ROWS[] = {
    {"string", F_String, 1, "value -> string", "the value as text, as it would be printed"},
    {"real", F_Real, 1, "value -> real", "the value as a real; a string is read as a number"},
    {"bool", F_Bool, 1, "value -> bool", "the value's truth as a bool"},
    {"int64", F_Int64, 1, "value -> int64", "the value as a 64-bit integer"},
    {"ptr", F_Ptr, 1, "value -> pointer", "the value as a pointer"},
    {"chr", F_Chr, 1, "code -> string", "the one-character string of a Unicode code point"},
    {"ansi_char", F_AnsiChar, 1, "code -> string", "the one-byte string of the code's low 8 bits, not encoded"},
    {"ord", F_Ord, 1, "text -> real", "the code point of the text's first character (0 for an empty text)"},
    Guarded<1, F_StringLength>("string_length", "text -> real", "the number of characters in the text"),
    {"string_byte_length", F_StringByteLength, 1, "text -> real", "the number of bytes in the text, as UTF-8"},
    {"string_char_at", F_StringCharAt, 2, "text, index -> string",
     "the character at an index from 1, 0 taken as 1 (\"\" past the end)"},
    {"string_ord_at", F_StringOrdAt, 2, "text, index -> real", "the code point at an index from 1, 0 taken as 1 (-1 past the end)"},
    {"string_byte_at", F_StringByteAt, 2, "text, index -> real", "the byte at a byte index from 1, 0 taken as 1"},
    {"string_set_byte_at", F_StringSetByteAt, 3, "text, index, byte -> string",
     "a copy of the text with the byte at an index from 1 replaced"},
    {"string_copy", F_StringCopy, 3, "text, index, count -> string",
     "count characters of the text from an index from 1, 0 taken as 1"},
    {"string_delete", F_StringDelete, 3, "text, index, count -> string",
     "the text without count characters from an index from 1 (an index below 1 deletes none)"},
    {"string_insert", F_StringInsert, 3, "substring, text, index -> string",
     "the text with the substring put before the character at an index from 1, 0 taken as 1"},
    {"string_pos", F_StringPos, 2, "substring, text -> real",
     "where the substring first starts in the text, from 1 (0 when it does not)"},
    {"string_pos_ext", F_StringPosExt, 3, "substring, text, start -> real",
     "as string_pos, skipping the text's first start characters"},
    {"string_last_pos", F_StringLastPos, 2, "substring, text -> real",
     "where the substring last starts in the text, from 1 (0 when it does not)"},
    {"string_last_pos_ext", F_StringLastPosExt, 3, "substring, text, start -> real",
     "as string_last_pos, searching back from the character at start"},
    {"string_count", F_StringCount, 2, "substring, text -> real",
     "how many times the substring is in the text, overlaps counted"},
    {"string_replace", F_StringReplace, 3, "text, substring, replacement -> string",
     "the text with the first substring replaced"},
    {"string_replace_all", F_StringReplaceAll, 3, "text, substring, replacement -> string",
     "the text with every substring replaced"},
    {"string_upper", F_StringUpper, 1, "text -> string", "the text in upper case"},
    {"string_lower", F_StringLower, 1, "text -> string", "the text in lower case"},
    {"string_letters", F_StringLetters, 1, "text -> string", "the text's letters A to Z and a to z only"},
    {"string_digits", F_StringDigits, 1, "text -> string", "the text's digits only"},
    {"string_lettersdigits", F_StringLettersDigits, 1, "text -> string", "the text's letters and digits only"},
    {"string_repeat", F_StringRepeat, 2, "text, count -> string", "the text count times over"},
    {"string_format", F_StringFormat, 3, "value, total, decimals -> string",
     "the number with that many decimals, its whole-number part padded on the left to total characters"},
    {"string_hash_to_newline", F_StringHashToNewline, 1, "text -> string",
     "the text with each # not after a backslash made a line break"},
};

}  // namespace

// The table's order is the order of registration, so a row put in the middle shifts those after
// it. string_length must keep its Guarded row, because its handler reads args[0] directly.
void String_RegisterBuiltins() { RegisterBuiltins(STRING_ROWS); }
