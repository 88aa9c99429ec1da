/*
 * Checks that the game is deterministic by running each new frame a second time from the state
 * before it. Inputs gather in m_pendingInputs, SyncInput hands them to the game, and AdvanceFrame
 * stores the inputs and resulting state before calling Verify. Verify loads the earlier frame and
 * has the listener advance again. Meanwhile m_rollingBack makes SyncInput return the stored inputs
 * and AdvanceFrame skip the check, which would otherwise recurse.
 */
#include "runner/rollback/backends/Rollback_SyncTest.h"

#include <algorithm>
#include <cstring>

#include "runner/runtime/errors/Console.h"

namespace {
constexpr int32_t SYNC_TEST_PREDICTION_FRAMES = 8;
}  // namespace

// The player count is raised to at least 1 and the input size kept at 1 or more, so SyncInput can
// divide by it.
SyncTestBackend::SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                 bool usePrefs)
    : LocalBackend(listener, manualStart, usePrefs),
      m_numPlayers(std::max(players, 1)),
      m_inputSize(std::clamp(inputSize, 1, ROLLBACK_MAX_INPUT_BYTES)) {
    m_sync.Init({listener, SYNC_TEST_PREDICTION_FRAMES, m_numPlayers, m_inputSize});
    GameInput blank;
    blank.init(nullptr, m_inputSize);
    m_pendingInputs.assign(size_t(m_numPlayers), blank);
    m_frameInputs = m_savedInputs = m_pendingInputs;
}

int32_t SyncTestBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    if (player.number < 1 || player.number > m_numPlayers) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    // Player numbers start at 1 and handles at 0, so player 1 gets handle 0.
    if (handle != nullptr) *handle = player.number - 1;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    if (!Running()) return ROLLBACK_NOT_SYNCHRONIZED;
    if (handle < 0 || handle >= m_numPlayers) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    GameInput& pending = m_pendingInputs[size_t(handle)];
    const int32_t count = std::clamp(size, 0, m_inputSize);
    // Bits are ORed in, so several calls within a frame add up: 0x01 and then 0x04 give 0x05.
    // AdvanceFrame clears them.
    for (int32_t i = 0; i < count; ++i) pending.bits[i] |= bytes[i];
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SyncInput(uint8_t* out, int32_t size, int32_t* flags) {
    if (!m_rollingBack) {
        // Frame 0 needs a state of its own to be loaded back to.
        if (m_sync.GetFrameCount() == 0) m_sync.SaveCurrentFrame();
        if (m_randomInput && m_numPlayers > 1)
            for (size_t p = 1; p < m_pendingInputs.size(); ++p)
                for (int32_t i = 0; i < m_inputSize; ++i) m_pendingInputs[p].bits[i] = uint8_t(m_random());
    }
    // The replay must see the very same inputs, random ones included, so it takes the stored copy
    // and draws no new numbers.
    m_frameInputs = m_rollingBack ? m_savedInputs : m_pendingInputs;
    // Only whole player inputs are copied: a buffer of 10 bytes with 4-byte inputs takes two
    // players.
    const int32_t fits = std::max(size, 0) / m_inputSize;
    for (int32_t p = 0; p < std::min(m_numPlayers, fits); ++p)
        std::memcpy(out + p * m_inputSize, m_frameInputs[size_t(p)].bits, size_t(m_inputSize));
    if (flags != nullptr) *flags = 0;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AdvanceFrame() {
    const int32_t before = m_sync.GetFrameCount();
    m_sync.IncrementFrame();
    for (GameInput& pending : m_pendingInputs) pending.erase();
    // The re-run's own frame end: its state is saved, and the check happens in the outer call.
    if (m_rollingBack) return ROLLBACK_OK;
    const int32_t frame = m_sync.GetFrameCount();
    m_savedFrame = frame;
    m_savedInputs = m_frameInputs;
    const Sync::SavedFrame& saved = m_sync.GetLastSavedFrame();
    // The state is copied because the replay saves the same frame again and the original is needed
    // for the comparison.
    m_savedState.assign(saved.state, saved.state + std::max(saved.state_size, 0));
    m_savedChecksum = saved.checksum;
    // A sync on frame may change the room: its frame and the one after are not run again.
    if (m_syncOnFrame != -1 && (before == m_syncOnFrame || before == m_syncOnFrame + 1)) {
        // With a sync on frame 10, the runs of frames 10 and 11 go unchecked and the next check
        // loads frame 12.
        m_lastVerified = frame;
        return ROLLBACK_OK;
    }
    if (m_lastVerified >= frame) return ROLLBACK_OK;
    Verify(frame);
    return ROLLBACK_OK;
}

void SyncTestBackend::Verify(int32_t frame) {
    if (m_sync.LoadFrame(m_lastVerified)) {
        m_rollingBack = true;
        Listener()->AdvanceFrame();
        if (m_savedFrame != m_sync.GetFrameCount())
            DebugConsole->Printf("Frame number %d does not match saved frame number %d\n", m_sync.GetFrameCount(),
                                 m_savedFrame);
        const Sync::SavedFrame& rerun = m_sync.GetLastSavedFrame();
        if (rerun.checksum != m_savedChecksum) ReportChecksum(frame, rerun);
    }
    // Moves on even after a mismatch or a failed load, so one bad frame is not tested forever.
    m_lastVerified = frame;
    m_rollingBack = false;
}

void SyncTestBackend::ReportChecksum(int32_t frame, const Sync::SavedFrame& rerun) {
    SessionListener* listener = Listener();
    const auto savedSize = int32_t(m_savedState.size());
    listener->LogGameState("state-original.log", m_savedState.data(), savedSize);
    listener->LogGameState("state-rollback.log", rerun.state, rerun.state_size);
    listener->CompareGameStates(m_savedState.data(), savedSize, rerun.state, rerun.state_size);
    DebugConsole->Printf("Checksum for frame %d does not match saved (%d != %d)\n", frame, int32_t(rerun.checksum),
                         int32_t(m_savedChecksum));
}

int32_t SyncTestBackend::SetRandomInput(bool on) {
    m_randomInput = on;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SyncOnFrame(bool) {
    // The frame being run now; AdvanceFrame compares it with the frame count from before its
    // increment.
    m_syncOnFrame = m_sync.GetFrameCount();
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player) {
    return ReflectPrefs(bytes, size, player);
}

int32_t SyncTestBackend::GetConfirmedFrame() {
    // In a first run at frame 5 the answer is 4, since 5 is still to be checked; in a replay the
    // current frame itself counts. It never falls below 0.
    return std::max(m_sync.GetFrameCount() - (m_rollingBack ? 0 : 1), 0);
}
