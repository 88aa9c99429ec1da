// How far this machine runs ahead of a peer, over the last 40 frames, and how many frames it
// should wait so the two stay level.
#pragma once

#include <cstdint>

#include "runner/rollback/net/Rollback_PeerInput.h"

class TimeSync {
public:
    static constexpr int32_t ADVANTAGE_FRAMES = 40;
    static constexpr int32_t INPUT_FRAMES = 10;
    static constexpr int32_t MIN_WAIT_FRAMES = 3;
    static constexpr int32_t MAX_WAIT_FRAMES = 9;

    // The local input of its frame and the frame advantage then.
    void AdvanceFrame(const GameInput& input, int32_t advantage);
    // The average advantage rounded, 0 below 3, at most 9. With the idle check, 0 as well unless
    // the last ten inputs are all alike: waiting is only safe while the player is idle.
    int32_t RecommendFrameWaitDuration(bool requireIdleInput) const;

private:
    int32_t m_advantages[ADVANTAGE_FRAMES] = {};
    GameInput m_lastInputs[INPUT_FRAMES];
};
