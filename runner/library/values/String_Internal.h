// Helpers shared by the string built-in files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/values/RValue.h"

namespace string_builtins {

// The longest text a built-in makes (the byte length keeps bit 31 for the constant mark).
constexpr uint64_t MAX_TEXT_BYTES = 0x7FFFFFFE;

// A memory-manager block of bytes + 1 (room for the NUL).
char* NewTextBlock(uint64_t bytes);
// The result (released first) takes the block as its text: the first `produced` bytes, cut at a
// NUL inside them so that the record's length is the text's.
void SetTextResult(RValue* result, char* block, uint64_t produced);
// The result (released first) becomes a copy of bytes [begin, end).
void SetTextRange(RValue* result, const char* begin, const char* end);
// False, after reporting "<name> :: resulting string too long (<n> bytes)", for a text too long.
bool FitsInText(const char* name, uint64_t bytes);

// A text grown by half its size whenever the next piece does not fit; freed unless taken.
class GrowingText {
public:
    explicit GrowingText(uint64_t capacity);
    ~GrowingText();
    GrowingText(const GrowingText&) = delete;
    GrowingText& operator=(const GrowingText&) = delete;

    // Room for bytes more; false (reported with name) when the text would grow too long.
    bool Reserve(const char* name, uint64_t bytes);
    char* Cursor() { return m_block + m_length; }
    void Advance(uint64_t bytes) { m_length += bytes; }
    void Append(const char* bytes, uint64_t count);
    void MoveCursorTo(const char* cursor) { m_length = uint64_t(cursor - m_block); }
    // Hands the text to the result.
    void SetResult(RValue* result);

private:
    char* m_block;
    uint64_t m_capacity;
    uint64_t m_length = 0;
};

}  // namespace string_builtins

// Handlers of Function_StringEdit.cpp, rows of the string table in Function_String.cpp.
QN_BUILTIN_HANDLER(F_StringCopy);
QN_BUILTIN_HANDLER(F_StringDelete);
QN_BUILTIN_HANDLER(F_StringInsert);
QN_BUILTIN_HANDLER(F_StringReplace);
QN_BUILTIN_HANDLER(F_StringReplaceAll);
QN_BUILTIN_HANDLER(F_StringUpper);
QN_BUILTIN_HANDLER(F_StringLower);
QN_BUILTIN_HANDLER(F_StringLetters);
QN_BUILTIN_HANDLER(F_StringDigits);
QN_BUILTIN_HANDLER(F_StringLettersDigits);
QN_BUILTIN_HANDLER(F_StringRepeat);
QN_BUILTIN_HANDLER(F_StringFormat);
QN_BUILTIN_HANDLER(F_StringHashToNewline);
