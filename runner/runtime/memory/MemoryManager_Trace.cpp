// The memory trace file. Records are written whole under one lock, so a record from another thread
// never lands inside one; each is flushed at once, so a trace read after a crash ends on a whole
// record.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "runner/runtime/memory/MemoryManager.h"

namespace {
constexpr size_t TRACE_TEXT_MAX = 511;

std::mutex g_traceLock;
std::FILE* g_trace = nullptr;

void CloseLocked() {
    if (g_trace != nullptr) std::fclose(g_trace);
    g_trace = nullptr;
}
}  // namespace

bool MemoryManager_OpenTrace(const char* path) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    CloseLocked();
    if (path == nullptr || path[0] == '\0') return false;
    g_trace = std::fopen(path, "wb");
    return g_trace != nullptr;
}

void MemoryManager_CloseTrace() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    CloseLocked();
}

bool MemoryManager_TraceOpen() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    return g_trace != nullptr;
}

void MemoryManager_TraceEvent(const char* text) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    if (g_trace == nullptr) return;
    const char* t = text != nullptr ? text : "";
    const size_t length = strnlen(t, TRACE_TEXT_MAX);
    const uint8_t word[4] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
    std::fwrite("EVNT", 1, 4, g_trace);
    std::fwrite(word, 1, 4, g_trace);
    std::fwrite(t, 1, length, g_trace);
    std::fflush(g_trace);
}
