// Random (version 4) UUIDs as text, e.g. "1b4e28ba-2fa1-4d2e-8f3c-0e2a1f5c9b7d".
#pragma once

#include <cstddef>

constexpr size_t UUID_TEXT_BYTES = 37;  // 36 characters and the terminator

// Writes a new UUID's lower-case text; false when no random bytes could be had. Safe to call from a
// signal handler.
bool Uuid_NewText(char (&text)[UUID_TEXT_BYTES]);
