/*
 * AdvanceFrame files each frame's advantage and local input in two rings by frame number, and
 * RecommendFrameWaitDuration reads each ring as an unordered set.
 */
#include "runner/rollback/net/Rollback_TimeSync.h"

#include <algorithm>
#include <cmath>

#include "runner/rollback/engine/Rollback_Log.h"

namespace {
// The second modulo keeps a negative frame in range: -1 of 40 gives -1, then 39.
int32_t Slot(int32_t frame, int32_t count) { return ((frame % count) + count) % count; }
}  // namespace

void TimeSync::AdvanceFrame(const GameInput& input, int32_t advantage) {
    m_advantages[Slot(input.frame, ADVANTAGE_FRAMES)] = advantage;
    m_lastInputs[Slot(input.frame, INPUT_FRAMES)] = input;
}

int32_t TimeSync::RecommendFrameWaitDuration(bool requireIdleInput) const {
    int64_t sum = 0;
    for (int32_t advantage : m_advantages) sum += advantage;
    // Slots not yet filled count as zero: ten frames at 8 average 80 / 40 = 2, so no wait.
    const int32_t average = int32_t(std::lround(float(sum) / float(ADVANTAGE_FRAMES)));
    if (average < MIN_WAIT_FRAMES) return 0;
    if (requireIdleInput) {
        for (int32_t i = 1; i < INPUT_FRAMES; ++i) {
            if (!m_lastInputs[i].same_bits(m_lastInputs[0])) {
                RollbackLog("iteration %d:  rejecting due to input stuff at position %d...!!!\n", average, i);
                return 0;
            }
        }
    }
    return std::min(average, MAX_WAIT_FRAMES);
}
