// The ds text form: a structure written into a MemoryStream (int32 header id 100 x kind digit +
// version, the kind's layout, values as int32 kind + payload) and turned into upper-case
// hexadecimal. Writers produce version 3; readers take versions 1 to 3, the legacy value form and,
// for maps, the older plain-text form.
//
// Readers never trust the numbers in a text: negative or impossible counts and queue indexes are
// refused, and a count may promise more values than the text holds (they read as zeros) only
// within a bound, so a damaged text cannot make a structure read or write outside its storage.
#pragma once

#include <cstdint>

#include "runner/library/buffers/Stream_Memory.h"
#include "runner/runtime/values/RValue.h"

enum class DsValueMode { Legacy, Version1, Version2, Version3 };

// Writes one value in the version-3 encoding.
void DsValue_Write(MemoryStream* stream, const RValue* value);
// Reads one value into result (not released first).
void DsValue_Read(MemoryStream* stream, DsValueMode mode, RValue* result);

// The header ids of a kind digit (1 stack .. 6 grid).
int32_t DsText_HeaderId(int32_t kindDigit, int32_t version);
// Decodes the text and reads its header; the version (1..3) for one of the kind's ids, else 0.
int32_t DsText_Open(MemoryStream* stream, const char* text, int32_t kindDigit);
DsValueMode DsText_Mode(int32_t version, bool legacy);
// A count read from the stream that a reader may honour: not negative and not beyond what the
// rest of the text could describe (with room for a text that ends early).
bool DsText_CountFits(const MemoryStream* stream, int64_t count);

// Decodes one hexadecimal field of the legacy map text up to ':' or ',' or the end; advances.
char* DsHex_DecodeText(const char** cursor);

enum DsTextKindDigit : int32_t {
    DS_TEXT_STACK = 1,
    DS_TEXT_QUEUE = 2,
    DS_TEXT_LIST = 3,
    DS_TEXT_MAP = 4,
    DS_TEXT_PRIORITY = 5,
    DS_TEXT_GRID = 6,
};
