/*
 * Answers a local session's calls directly, with no network behind them: a poll starts the game,
 * and chat and preferences come straight back to the listener as events. With one player, the
 * input added during a frame gathers in a single buffer, SyncInput copies it out, and AdvanceFrame
 * counts the frame and empties the buffer for the next one. Input is refused until a poll has
 * started the game.
 */
#include "runner/rollback/backends/Rollback_Backend.h"

#include <algorithm>
#include <cstring>

int32_t LocalBackend::Tick() {
    if (m_running) return ROLLBACK_OK;
    // With preferences in use the wait ends only through StartGame, which itself refuses until
    // preferences have been set.
    if ((!m_manualStart && !m_usePrefs) || m_startRequested) {
        // Running before the event: the listener's game start may already add input.
        m_running = true;
        RollbackEvent started;
        started.code = ROLLBACK_GAME_STARTED;
        Listener()->OnEvent(started);
    }
    return ROLLBACK_OK;
}

int32_t LocalBackend::StartGame() {
    if (m_usePrefs && !m_prefsSet) return ROLLBACK_INVALID_REQUEST;
    m_startRequested = true;
    return ROLLBACK_OK;
}

int32_t LocalBackend::Chat(const char* text, int32_t recipient) {
    RollbackEvent chat;
    chat.code = ROLLBACK_CHAT_MESSAGE;
    chat.a = 0;
    chat.b = recipient;
    const std::string whole = text != nullptr ? text : "";
    chat.text = whole.substr(0, ROLLBACK_CHAT_TEXT_BYTES);
    Listener()->OnEvent(chat);
    return ROLLBACK_OK;
}

int32_t LocalBackend::SetLocalPrefs(const uint8_t* bytes, uint32_t size) { return ReflectPrefs(bytes, size, 0); }

int32_t LocalBackend::ReflectPrefs(const uint8_t* bytes, uint32_t size, int32_t player) {
    if (!m_usePrefs || m_running) return ROLLBACK_INVALID_REQUEST;
    if (size > ROLLBACK_MAX_PREFS_BYTES) return ROLLBACK_PREFS_TOO_LARGE;
    RollbackEvent prefs;
    prefs.code = ROLLBACK_PLAYER_PREFS;
    prefs.a = player;
    prefs.b = int32_t(size);
    if (bytes != nullptr) prefs.payload.assign(reinterpret_cast<const char*>(bytes), size);
    // Set before the event goes out, so a listener that calls StartGame from its handler is
    // accepted.
    m_prefsSet = true;
    Listener()->OnEvent(prefs);
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number != 1) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    if (handle != nullptr) *handle = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AddLocalInput(int32_t, const uint8_t* bytes, int32_t size) {
    if (!Running()) return ROLLBACK_NOT_SYNCHRONIZED;
    const int32_t count = std::clamp(size, 0, ROLLBACK_MAX_INPUT_BYTES);
    // Several adds within one frame merge: 0x01 followed by 0x04 leaves 0x05.
    for (int32_t i = 0; i < count; ++i) m_input[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::SyncInput(uint8_t* out, int32_t size, int32_t* flags) {
    const int32_t count = std::clamp(size, 0, ROLLBACK_MAX_INPUT_BYTES);
    if (count > 0) std::memcpy(out, m_input, size_t(count));
    if (flags != nullptr) *flags = 0;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::AdvanceFrame() {
    ++m_frame;
    // Because adds merge with OR, a bit left here would stay pressed in later frames.
    std::memset(m_input, 0, sizeof m_input);
    return ROLLBACK_OK;
}
