/*
 * Messages wait in one vector until Debug_TakeMessages swaps it out whole, which empties the queue
 * and re-arms the overflow flag.
 */
#include "runner/runtime/support/Debug_Messages.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool g_enabled = false;
bool g_overflowed = false;
std::vector<DebugMessage> g_queue;
}  // namespace

void Debug_SetMessagesEnabled(bool enabled) {
    g_enabled = enabled;
    if (!enabled) {
        g_queue.clear();
        g_queue.shrink_to_fit();
        g_overflowed = false;
    }
}

void Debug_QueueMessage(int32_t kind, const char* format, ...) {
    // Returning here spares a game without a debugger the cost of formatting.
    if (!g_enabled) return;
    if (g_queue.size() >= size_t(DEBUG_MESSAGE_MAX_QUEUED)) {
        g_overflowed = true;
        return;
    }
    // One byte beyond the limit holds the terminator; vsnprintf cuts longer text to fit.
    char text[DEBUG_MESSAGE_MAX_TEXT + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_queue.push_back({kind, text});
}

std::vector<DebugMessage> Debug_TakeMessages() {
    std::vector<DebugMessage> taken;
    taken.swap(g_queue);
    g_overflowed = false;
    return taken;
}

bool Debug_MessagesOverflowed() { return g_overflowed; }
