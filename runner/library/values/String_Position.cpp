/*
 * Turns a character index into a byte address, resuming from one cursor that all calls share. A
 * text that is not the argument's own record text is walked from its start and leaves the cursor
 * alone. Otherwise a cursor that no longer fits is reset to the start of the text and its record
 * is watched before the walk begins.
 */
#include "runner/library/values/String_Position.h"

#include "runner/library/values/String_Utf8.h"
#include "runner/runtime/values/RefString.h"

namespace {

struct Cursor {
    const RefString* record = nullptr;
    const char* text = nullptr;
    uint32_t length = 0;
    int64_t charIndex = 0;   // characters before byteOffset
    uint32_t byteOffset = 0;
};

Cursor g_cursor;

bool CursorFits(const RefString* record) {
    return RefString_IsWatched(record) && g_cursor.record == record && g_cursor.text == record->text &&
           g_cursor.length == record->Length();
}

}  // namespace

const char* String_CharPointer(const RValue* argument, const char* text, int64_t index) {
    const RefString* record = RValue_Kind(argument) == VALUE_STRING ? argument->pRefString : nullptr;
    if (record == nullptr || record->text != text || text == nullptr) return UTF8_Skip(text, index);
    if (!CursorFits(record)) {
        g_cursor = Cursor{record, text, record->Length(), 0, 0};
        RefString_Watch(record);
    }
    // Every character before the cursor is one byte: positions up to it are offsets.
    if (g_cursor.charIndex == int64_t(g_cursor.byteOffset) && index <= g_cursor.charIndex) return text + index;
    int64_t at = 0;
    const char* p = text;
    if (index >= g_cursor.charIndex) {
        at = g_cursor.charIndex;
        p = text + g_cursor.byteOffset;
    }
    for (; at < index && *p != '\0'; ++at) p += UTF8_SequenceLength(p);
    // Only a walk past the cursor moves it. After index 2 of "éab" it holds byte 3; a later call
    // for index 1 walks from the start and leaves it there.
    if (at > g_cursor.charIndex) {
        g_cursor.charIndex = at;
        g_cursor.byteOffset = static_cast<uint32_t>(p - text);
    }
    return p;
}
