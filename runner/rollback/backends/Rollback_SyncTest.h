// The sync test: every player on one machine, and every frame simulated twice. After a frame is
// simulated and saved, the state of the frame before is loaded and the frame runs again with the
// same inputs; the two states must have the same checksum, so any non-determinism in the game
// shows in the frame it happens ("all events will fire twice"). A mismatch prints both states and
// what they disagree on, then the session goes on.
//
// Players other than the first get random input each frame when asked (from a generator of the
// backend's own, so the game's random state is untouched). Main thread only.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/rollback/engine/Rollback_Sync.h"

class SyncTestBackend final : public LocalBackend {
public:
    // An input larger than a record holds is cut to its first 30 bytes.
    SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart, bool usePrefs);

    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags) override;
    int32_t AdvanceFrame() override;
    int32_t SetRandomInput(bool on) override;
    int32_t SyncOnFrame(bool roomChange) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player) override;
    int32_t GetConfirmedFrame() override;

private:
    // Loads the last checked frame, runs it again and compares the new state of frame `frame`.
    void Verify(int32_t frame);
    void ReportChecksum(int32_t frame, const Sync::SavedFrame& rerun);

    Sync m_sync{nullptr};
    int32_t m_numPlayers;
    int32_t m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncOnFrame = -1;
    bool m_rollingBack = false;
    bool m_randomInput = true;
    std::vector<GameInput> m_pendingInputs;
    std::vector<GameInput> m_frameInputs;
    std::vector<GameInput> m_savedInputs;
    int32_t m_savedFrame = 0;
    uint32_t m_savedChecksum = 0;
    std::vector<uint8_t> m_savedState;
    std::minstd_rand m_random;
};
