/*
 * Answers small environment, path and arithmetic questions; the texts it returns come from one
 * helper that allocates and terminates a fresh copy.
 */
#include "runner/runtime/support/Support_Various.h"

#include <cstdlib>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

namespace {

char* CopyBytes(const char* text, size_t length) {
    char* copy = static_cast<char*>(QN_ALLOC(length + 1));
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

}  // namespace

char* Env_GetVariable(const char* name) {
    if (!name) return nullptr;
    const char* value = std::getenv(name);
    return value ? CopyBytes(value, std::strlen(value)) : nullptr;
}

char* FilePath_GetDirectory(const char* path, bool keepSeparator) {
    if (!path) return CopyBytes("", 0);
    // Separators are ASCII and never occur inside a UTF-8 sequence, so a byte scan is safe.
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') last = p;
    if (!last) return CopyBytes("", 0);
    // For "a/b.txt" the separator is at offset 1, so the copy is "a/" when it is kept and "a" when
    // not.
    return CopyBytes(path, size_t(last - path) + (keepSeparator ? 1 : 0));
}

// Spreads the highest set bit of n - 1 downwards: 5 becomes 4, then 6, then 7, and the result is
// 8. The decrement keeps 8 at 8; 0 wraps to all ones and back to 0.
uint32_t Math_NextPowerOfTwo(uint32_t n) {
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

bool VertexBuffer_CopyBackSupported() { return false; }
