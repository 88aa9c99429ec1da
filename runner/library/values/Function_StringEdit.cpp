// The string built-ins that build new text: copy, delete, insert, replace, case mapping, filters,
// repetition, number formatting and the "#" newline form.
//
// Case mapping uses the C.UTF-8 locale, whatever the user's locale, so a game gives the same text
// everywhere; every character, including those above U+FFFF, maps by its whole code point.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <locale.h>

#include <utf8proc.h>

#include "runner/library/values/String_Internal.h"
#include "runner/library/values/String_Position.h"
#include "runner/library/values/String_Utf8.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue_Text.h"
#include "runner/runtime/values/RefString.h"

using namespace qn::builtin;
using namespace string_builtins;

namespace {

// ---- copy, delete, insert ----

const char* TextArgument(const RValue* values, int32_t i) { return ReadString(values, i); }

}  // namespace

// Finds both ends of the piece by counting characters, then copies the bytes between them. From
// "héllo", start 2 and count 3 give "éll", which is four bytes.
QN_BUILTIN_HANDLER(F_StringCopy) {
    PaddedArgs<3> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    const int32_t start = ReadInt32(a.Values(), 1);
    const int32_t count = ReadInt32(a.Values(), 2);
    // A start of 1 or less means the first character and does not shorten count.
    const char* begin = String_CharPointer(&a[0], s, start > 1 ? int64_t(start) - 1 : 0);
    // A count of zero or less gives an empty range. The second walk begins at begin, so the
    // characters before it aren't counted again.
    const char* end = count > 0 ? UTF8_Skip(begin, count) : begin;
    SetTextRange(result, begin, end);
}

// Deletes inside a private copy, so the argument's own text, which other values may share, is not
// changed.
QN_BUILTIN_HANDLER(F_StringDelete) {
    PaddedArgs<3> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    const int32_t start = ReadInt32(a.Values(), 1);
    const int32_t count = ReadInt32(a.Values(), 2);
    const uint64_t length = std::strlen(s);
    char* copy = NewTextBlock(length);
    // The terminator is copied too, because String_DeleteChars gets no length and has to find the
    // end by itself.
    std::memcpy(copy, s, length + 1);
    // start goes in as given, not raised to 1 as in string_copy, because an index below 1 has to
    // delete nothing.
    String_DeleteChars(copy, start, count);
    // The deletion shortens the text in place, so its length is measured again; the block may stay
    // larger than the text needs.
    SetTextResult(result, copy, std::strlen(copy));
}

QN_BUILTIN_HANDLER(F_StringInsert) {
    PaddedArgs<3> a(argc, args);
    const char* sub = TextArgument(a.Values(), 0);
    const char* s = TextArgument(a.Values(), 1);
    const int32_t position = ReadInt32(a.Values(), 2);
    // The text is argument 1 here, so that value goes with it. The pointer returned has to lie
    // within s, as the byte counts below are taken from it.
    const char* at = String_CharPointer(&a[1], s, position > 1 ? int64_t(position) - 1 : 0);
    const uint64_t subBytes = std::strlen(sub);
    const uint64_t before = uint64_t(at - s);
    const uint64_t after = std::strlen(at);
    // Checked before anything is allocated, so a refusal has nothing to free and leaves result as
    // it was.
    if (!FitsInText("string_insert", before + subBytes + after)) return;
    // Three pieces laid end to end: "XY" put into "abc" at 2 has 1 byte before, 2 inserted and 2
    // after, giving "aXYbc".
    char* block = NewTextBlock(before + subBytes + after);
    std::memcpy(block, s, before);
    std::memcpy(block + before, sub, subBytes);
    std::memcpy(block + before + subBytes, at, after);
    SetTextResult(result, block, before + subBytes + after);
}

// ---- replace ----

namespace {

// Decides whether Replace stops searching after one match or goes on to the end.
enum class ReplaceCount { First, All };

// Copies the text into a growing output and puts the replacement where the substring matches. name
// is used in the report if the output gets too long; result then stays as it was.
void Replace(RValue* result, int32_t argc, RValue* args, ReplaceCount count, const char* name) {
    PaddedArgs<3> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    const char* sub = TextArgument(a.Values(), 1);
    const char* replacement = TextArgument(a.Values(), 2);
    const uint64_t sBytes = std::strlen(s);
    // An empty substring would match everywhere without moving p, and the loop below would never
    // end, so the text is returned as a copy.
    if (*sub == '\0') {
        SetTextRange(result, s, s + sBytes);
        return;
    }
    const uint64_t subBytes = std::strlen(sub);
    const uint64_t newBytes = std::strlen(replacement);
    // Starts at the text's own size, so the output needs to grow only when replacements make it
    // longer or the last reservations reach past the end.
    GrowingText out(sBytes);
    const char* p = s;
    while (*p != '\0') {
        // Compares bytes, but just at the starts of characters. strncmp stops at a terminator, so
        // a substring longer than what is left doesn't read past the end.
        if (std::strncmp(p, sub, subBytes) == 0) {
            if (!out.Reserve(name, newBytes)) return;
            out.Append(replacement, newBytes);
            // Goes on after the match in the source, so matches don't overlap and replaced text
            // isn't searched again: "aaaa" with "aa" made "b" gives "bb".
            p += subBytes;
            if (count == ReplaceCount::First) {
                // After the first match the remainder is copied in one piece, with no further
                // comparing.
                const uint64_t rest = std::strlen(p);
                if (!out.Reserve(name, rest)) return;
                out.Append(p, rest);
                break;
            }
            continue;
        }
        // Four bytes cover one character of any length. The cursor is fetched after this call
        // because reserving may move the block.
        if (!out.Reserve(name, 4)) return;
        char* cursor = out.Cursor();
        // Moves both the source pointer and the output cursor; the output learns its new length
        // from the cursor on the next line.
        UTF8_CopyChar(&p, &cursor);
        out.MoveCursorTo(cursor);
    }
    out.SetResult(result);
}

}  // namespace

QN_BUILTIN_HANDLER(F_StringReplace) {
    Replace(result, argc, args, ReplaceCount::First, "string_replace");
}

QN_BUILTIN_HANDLER(F_StringReplaceAll) {
    Replace(result, argc, args, ReplaceCount::All, "string_replace_all");
}

// ---- case mapping ----

namespace {

enum class CaseTarget { Upper, Lower };

locale_t CaseLocale() {
    // Made at the first call and kept for the life of the process. If it can't be made, the null
    // is kept as well and the attempt isn't repeated.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Gives the mapped code point, or c itself when it has no counterpart in the wanted case.
uint32_t MapCase(uint32_t c, CaseTarget target) {
    // Values above the last Unicode code point go back unchanged, before either set of tables sees
    // them.
    if (c > 0x10FFFF) return c;
    const locale_t locale = CaseLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        // Without the locale (a system that lacks it), the Unicode tables give the same answers.
        const utf8proc_int32_t mapped = target == CaseTarget::Upper ? utf8proc_toupper(utf8proc_int32_t(c))
                                                                    : utf8proc_tolower(utf8proc_int32_t(c));
        return static_cast<uint32_t>(mapped);
    }
    const auto w = static_cast<wint_t>(c);
    // A character is mapped only if the locale classes it as lower case, so digits, signs and
    // capitals come back as they are. The next line does the same the other way round.
    if (target == CaseTarget::Upper) return iswlower_l(w, locale) ? static_cast<uint32_t>(towupper_l(w, locale)) : c;
    return iswupper_l(w, locale) ? static_cast<uint32_t>(towlower_l(w, locale)) : c;
}

// Walks the text's characters: whole ones mapped, cut ones kept as they are. The output is sized
// by a first walk.
void MapText(RValue* result, int32_t argc, RValue* args, CaseTarget target, const char* name) {
    PaddedArgs<1> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    uint64_t bytes = 0;
    // A mapped character can differ in byte length: U+0250 takes two bytes and its capital U+2C6F
    // takes three. So the input's size can't be used for the output.
    for (const char* p = s; *p != '\0';) {
        const int32_t length = UTF8_SequenceLength(p);
        // Fewer bytes present than the lead byte calls for means a cut character. It isn't
        // decoded, so this branch has to move p itself, while UTF8_GetChar moves it in the other.
        if (length < UTF8_RuleLength(static_cast<uint8_t>(*p))) {
            bytes += uint64_t(length);
            p += length;
        } else {
            bytes += uint64_t(UTF8_EncodedLength(MapCase(UTF8_GetChar(&p), target)));
        }
    }
    if (!FitsInText(name, bytes)) return;
    char* block = NewTextBlock(bytes);
    char* out = block;
    // Must take the same branches as the first walk: the writes aren't checked against the block's
    // size, and bytes is also used as the final length.
    for (const char* p = s; *p != '\0';) {
        const int32_t length = UTF8_SequenceLength(p);
        if (length < UTF8_RuleLength(static_cast<uint8_t>(*p))) {
            std::memcpy(out, p, size_t(length));
            out += length;
            p += length;
        } else {
            UTF8_PutChar(&out, MapCase(UTF8_GetChar(&p), target));
        }
    }
    SetTextResult(result, block, bytes);
}

}  // namespace

QN_BUILTIN_HANDLER(F_StringUpper) {
    MapText(result, argc, args, CaseTarget::Upper, "string_upper");
}

QN_BUILTIN_HANDLER(F_StringLower) {
    MapText(result, argc, args, CaseTarget::Lower, "string_lower");
}

// ---- filters and repetition ----

namespace {

// Plain range tests, independent of locale. Bytes of multi-byte characters fall outside both
// ranges, so accented letters don't count as letters.
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps the single-byte characters that pass; multi-byte characters are dropped whole.
template <typename Keep>
void Filter(RValue* result, int32_t argc, RValue* args, Keep keep) {
    PaddedArgs<1> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    // Filtering can only shorten the text, so the input's size is enough.
    char* block = NewTextBlock(std::strlen(s));
    char* out = block;
    // Steps by whole characters and tests the first byte. Of "a1é2", string_letters keeps "a" and
    // string_digits keeps "12".
    for (const char* p = s; *p != '\0'; p += UTF8_SequenceLength(p))
        if (keep(*p)) *out++ = *p;
    SetTextResult(result, block, uint64_t(out - block));
}

}  // namespace

QN_BUILTIN_HANDLER(F_StringLetters) {
    Filter(result, argc, args, IsAsciiLetter);
}

QN_BUILTIN_HANDLER(F_StringDigits) {
    Filter(result, argc, args, IsAsciiDigit);
}

QN_BUILTIN_HANDLER(F_StringLettersDigits) {
    Filter(result, argc, args, [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

QN_BUILTIN_HANDLER(F_StringRepeat) {
    PaddedArgs<2> a(argc, args);
    const char* s = TextArgument(a.Values(), 0);
    const int32_t count = ReadInt32(a.Values(), 1);
    const uint64_t piece = std::strlen(s);
    // Multiplied in 64 bits so the limit check sees the true size: 3 bytes repeated 1,000,000,000
    // times is 3,000,000,000, too much for an int32. A count of zero or less gives an empty text.
    const uint64_t total = count > 0 ? piece * uint64_t(count) : 0;
    if (!FitsInText("string_repeat", total)) return;
    char* block = NewTextBlock(total);
    // An empty piece makes total 0, so the loop, which would then step by 0, is not entered.
    for (uint64_t at = 0; at < total; at += piece) std::memcpy(block + at, s, piece);
    SetTextResult(result, block, total);
}

// ---- number formatting and newlines ----

QN_BUILTIN_HANDLER(F_StringFormat) {
    PaddedArgs<3> a(argc, args);
    // A string is handed back as it is, with total and decimals ignored.
    if (a[0].kind == VALUE_STRING) {
        RValue_Assign(result, &a[0]);
        return;
    }
    const double x = ReadReal(a.Values(), 0);
    const int32_t total = ReadInt32(a.Values(), 1);
    const int32_t decimals = ReadInt32(a.Values(), 2);
    const int64_t d = decimals > 0 ? decimals : 0;
    const int64_t t = total > 0 ? total : 0;
    // total covers the whole-number part alone, while printf's width covers everything, so the
    // decimals and the point are added. For 3.14159 with total 5 and decimals 2 the width is 8,
    // giving four spaces and "3.14".
    const int64_t width = decimals <= 0 ? d + t : d + t + 1;
    // printf's field width and precision are ints; longer texts than this are refused, not cut.
    constexpr int64_t MAX_FIELD = 1 << 20;
    // Tested while the values are still 64-bit, since the sum of two large int32 arguments may not
    // fit the int that printf takes.
    if (width > MAX_FIELD || d > MAX_FIELD) {
        Error_Report("string_format :: resulting string too long (width %lld, decimals %lld)",
                     static_cast<long long>(width), static_cast<long long>(d));
        return;
    }
    // The first call only measures. The width is a minimum, so a number with many digits can come
    // out longer than it.
    const int bytes = std::snprintf(nullptr, 0, "%*.*f", int(width), int(d), x);
    if (bytes < 0) return;
    char* block = NewTextBlock(uint64_t(bytes));
    // The size includes the terminator, for which NewTextBlock added its extra byte. The format
    // and arguments must match the measuring call.
    std::snprintf(block, size_t(bytes) + 1, "%*.*f", int(width), int(d), x);
    SetTextResult(result, block, uint64_t(bytes));
}

QN_BUILTIN_HANDLER(F_StringHashToNewline) {
    PaddedArgs<1> a(argc, args);
    // Holds the text form of a value that isn't a string. s may point into it, so it has to live
    // until the loop is done.
    ScopedTextBuffer converted;
    const char* s = nullptr;
    if (RValue_Kind(&a[0]) == VALUE_STRING) {
        // A string without a record or text is read as empty.
        s = a[0].pRefString != nullptr && a[0].pRefString->text != nullptr ? a[0].pRefString->text : "";
    } else {
        TextBuffer_AppendValue(converted.Get(), &a[0]);
        s = converted.Text();
    }
    GrowingText out(std::strlen(s));
    bool afterBackslash = false;
    for (const char* p = s; *p != '\0';) {
        const bool hash = *p == '#';
        const bool backslash = *p == '\\';
        // A "#" after a backslash is copied and the backslash stays too: a#b\#c becomes a, a line
        // break, then b\#c.
        if (hash && !afterBackslash) {
            // A line break takes two bytes where "#" took one, so the output can outgrow its
            // starting size.
            if (!out.Reserve("string_hash_to_newline", 2)) return;
            out.Append("\r\n", 2);
            ++p;
        } else {
            if (!out.Reserve("string_hash_to_newline", 4)) return;
            char* cursor = out.Cursor();
            UTF8_CopyChar(&p, &cursor);
            out.MoveCursorTo(cursor);
        }
        // Remembers just the character before, so backslashes don't cancel each other: after two
        // of them a "#" is still kept.
        afterBackslash = backslash;
    }
    out.SetResult(result);
}
