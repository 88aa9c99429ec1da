// Small services compiled script code calls directly: memory and error text.
#include <cstdint>

#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

void* Code_Alloc(uint64_t size) { return QN_ALLOC(size); }

void* Code_ReAlloc(void* block, uint64_t size) { return QN_REALLOC(block, size); }

void Code_FreeMemory(void* block) { QN_FREE(block); }

void Runner_ReportText(const char* text) {
    // The text is the whole message: it must never be read as a format.
    Error_Report("%s", text != nullptr ? text : "");
}

// itoa: base 10 writes a sign for negative values; other bases write the value's 32 bits unsigned.
// A base outside 2..36 gives the empty text.
char* Runner_IntToText(int value, char* buffer, int radix) {
    if (buffer == nullptr) return buffer;
    if (radix < 2 || radix > 36) {
        buffer[0] = '\0';
        return buffer;
    }
    bool negative = radix == 10 && value < 0;
    uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char digits[33];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdefghijklmnopqrstuvwxyz"[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    char* out = buffer;
    if (negative) *out++ = '-';
    while (count > 0) *out++ = digits[--count];
    *out = '\0';
    return buffer;
}
