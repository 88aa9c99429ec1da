// Messages for a debugger: the runtime and the floors above queue what a debugger shows (room
// switches, debug messages, saves, surface changes); the debugger link takes them. Only games that
// let a debugger listen queue anything (start-up says so from the data file's header). At most
// 4096 wait; later ones only set the overflow flag, so an unattended game holds at most 2 MB.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t DEBUG_MESSAGE_MAX_QUEUED = 4096;
constexpr size_t DEBUG_MESSAGE_MAX_TEXT = 511;

enum DebugMessageKind : int32_t { DEBUG_MESSAGE_SCRIPT = 1, DEBUG_MESSAGE_GAME = 2, DEBUG_MESSAGE_SURFACE = 4 };

struct DebugMessage {
    int32_t kind;
    std::string text;
};

// Start-up: whether the game queues messages (a version-2 data file that does not keep quiet).
void Debug_SetMessagesEnabled(bool enabled);
// Queues one message, formatted like printf and cut at 511 characters.
void Debug_QueueMessage(int32_t kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Takes every queued message, oldest first, and clears the overflow flag.
std::vector<DebugMessage> Debug_TakeMessages();
// True once a message was dropped because the queue was full.
bool Debug_MessagesOverflowed();
