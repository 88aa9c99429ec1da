/*
 * Runs the frame counter, the saved states and the players' queues together, so that a wrong
 * prediction can be undone. AddLocalInput and AddRemoteInput feed the queues, SynchronizeInputs
 * reads the current frame from them, and IncrementFrame moves on and saves the state.
 * CheckSimulation looks for the earliest frame that went wrong; AdjustSimulation loads its state
 * and has the listener play forward again to where the game was. SyncOnFrame may start a new
 * generation, which also ends a replay in progress through _reset_on_frame.
 */
#include "runner/rollback/engine/Rollback_Sync.h"

#include <algorithm>
#include <cstring>

#include "runner/rollback/engine/Rollback_Log.h"

namespace {
constexpr size_t FLETCHER_BLOCK_WORDS = 360;

// The sums are 32-bit and wrap as the checksum's definition expects; the folds shift them as
// signed values.
uint32_t Fold(uint32_t sum) { return uint32_t((int32_t(sum) & 0xFFFF) + (int32_t(sum) >> 16)); }
}  // namespace

// Reads 16-bit words low byte first, whatever the host's order, and adds them as signed numbers.
// The bytes 01 00 give sum1 = 0x10000 and sum2 = 0x1FFFF, which fold to 1 and 0x10000; the last
// fold makes the result 0x00010001. No bytes at all give 0xFFFFFFFF.
uint32_t Fletcher32(const uint8_t* data, size_t size) {
    uint32_t sum1 = 0xFFFF, sum2 = 0xFFFF;
    size_t words = size / 2;
    const uint8_t* at = data;
    while (words > 0) {
        const size_t block = std::min(words, FLETCHER_BLOCK_WORDS);
        words -= block;
        for (size_t i = 0; i < block; ++i, at += 2) {
            const auto word = int16_t(uint16_t(at[0] | (at[1] << 8)));
            sum1 += uint32_t(int32_t(word));
            sum2 += sum1;
        }
        sum1 = Fold(sum1);
        sum2 = Fold(sum2);
    }
    if (size % 2 != 0) {
        sum1 += data[size - 1];
        sum2 += sum1;
    }
    return (Fold(sum2) << 16) | Fold(sum1);
}

// The buffers go back through the listener, so it has to outlive this object while a slot still
// holds one.
Sync::~Sync() {
    for (SavedFrame& saved : _saved_frames) FreeSaved(saved);
}

void Sync::FreeSaved(SavedFrame& saved) {
    if (saved.state != nullptr) _config.listener->FreeBuffer(saved.state);
    if (saved.ids != nullptr) _config.listener->FreeBuffer(saved.ids);
    saved.state = saved.ids = nullptr;
    saved.state_size = saved.ids_size = 0;
}

void Sync::Init(const Config& config) {
    _config = config;
    _framecount = 0;
    _rollingback = false;
    _rolled_back_frames = _rejected_inputs = 0;
    _max_prediction_frames = config.num_prediction_frames;
    _input_queues.assign(size_t(std::max(config.num_players, 0)), InputQueue());
    for (size_t i = 0; i < _input_queues.size(); ++i) _input_queues[i].Init(int32_t(i), config.input_size);
}

// Inactive players and those with nothing confirmed are skipped: 12, -1 and 9 give 9. The result
// is -1 when nobody is left.
int32_t Sync::GetMinConfirmedFrame(const std::vector<bool>& player_is_active) {
    if (!ROLLBACK_CHECK(player_is_active.size() == (size_t)_config.num_players)) return -1;
    int32_t lowest = -1;
    for (size_t i = 0; i < _input_queues.size(); ++i) {
        if (!player_is_active[i]) continue;
        const int32_t confirmed = _input_queues[i].GetLastConfirmedFrame();
        RollbackLog("considering last confirmed frame %d reported by queue %d.\n", confirmed, int32_t(i));
        if (confirmed != -1 && (lowest == -1 || confirmed < lowest)) lowest = confirmed;
    }
    return lowest;
}

int32_t Sync::AddLocalInput(int32_t queue, GameInput& input, const std::vector<bool>& player_is_active,
                            std::vector<GameInput>* added) {
    added->clear();
    if (!ValidQueue(queue) || !ROLLBACK_CHECK(player_is_active.size() == (size_t)_config.num_players))
        return ROLLBACK_INVALID_REQUEST;
    // A player who has confirmed nothing yet holds the game back as well: running ahead of it
    // unbounded would need a rollback further back than the saved states reach.
    int32_t confirmed = GetMinConfirmedFrame(player_is_active);
    for (size_t i = 0; i < _input_queues.size(); ++i)
        if (player_is_active[i] && _input_queues[i].GetLastConfirmedFrame() == -1) confirmed = -1;
    // With a limit of 8 and frame 2 confirmed, frame 9 is accepted and frame 10 refused. The first
    // half of the test lets frames 0 to 7 through while nothing is confirmed, where the difference
    // alone would already stop frame 7.
    if (_framecount >= _max_prediction_frames && _framecount - confirmed >= _max_prediction_frames) {
        ++_rejected_inputs;
        RollbackLog("%s", "Rejecting input from emulator: reached prediction barrier.\n");
        return ROLLBACK_PREDICTION_THRESHOLD;
    }
    // IncrementFrame saves from frame 1 on, so without this a rollback to frame 0 would find no
    // state.
    if (_framecount == 0) SaveCurrentFrame();
    RollbackLog("Sending undelayed local frame (%d, %d) to queue %d.\n", _generation, _framecount, queue);
    input.generation = _generation;
    input.frame = _framecount;
    *added = _input_queues[size_t(queue)].AddInput(input);
    // ROLLBACK_OK with an empty list means the queue dropped or refused the input.
    return ROLLBACK_OK;
}

void Sync::AddRemoteInput(int32_t queue, const GameInput& input) {
    if (!ROLLBACK_CHECK(ValidQueue(queue))) return;
    // A newer generation is let through, since a peer can pass the sync point first.
    if (input.generation < _generation) {
        RollbackLog("Dropping received input from old generation frame (%d, %d).\n", input.generation, input.frame);
        return;
    }
    _input_queues[size_t(queue)].AddInput(input);
}

bool Sync::PlayerGone(int32_t player, int32_t frame) const {
    if (_local_connect_status == nullptr || player >= ROLLBACK_CONNECT_STATUS_ENTRIES) return false;
    const ConnectStatus& status = _local_connect_status[player];
    // A player whose last frame is 50 still counts for 50 and is gone from 51 on.
    return status.disconnected != 0 && status.last_frame < frame;
}

// Sets bit i of the result for each gone player, so player 2 alone gives 4, and leaves that
// player's bytes zero. GetInput's answer is ignored because a prediction is played like a real
// input.
int32_t Sync::SynchronizeInputs(uint8_t* values, int32_t size) {
    if (!ROLLBACK_CHECK(size >= _config.num_players * _config.input_size)) return 0;
    std::memset(values, 0, size_t(size));
    int32_t gone = 0;
    for (size_t i = 0; i < _input_queues.size(); ++i) {
        if (PlayerGone(int32_t(i), _framecount)) {
            gone |= 1 << i;
            continue;
        }
        GameInput input;
        _input_queues[i].GetInput(_generation, _framecount, &input);
        std::memcpy(values + i * size_t(_config.input_size), input.bits, size_t(_config.input_size));
    }
    return gone;
}

int32_t Sync::GetConfirmedInputs(uint8_t* values, int32_t size, int32_t frame) {
    if (!ROLLBACK_CHECK(size >= _config.num_players * _config.input_size)) return 0;
    std::memset(values, 0, size_t(size));
    int32_t gone = 0;
    for (size_t i = 0; i < _input_queues.size(); ++i) {
        if (PlayerGone(int32_t(i), frame)) {
            gone |= 1 << i;
            continue;
        }
        GameInput input;
        // Nothing is predicted here: a frame the queue cannot confirm stays zero and is not marked
        // in the result.
        if (_input_queues[i].GetConfirmedInput(frame, &input))
            std::memcpy(values + i * size_t(_config.input_size), input.bits, size_t(_config.input_size));
    }
    return gone;
}

void Sync::IncrementFrame() {
    ++_framecount;
    SaveCurrentFrame();
}

// The state kept under frame N is the one before N is played. Both buffers come from the listener
// and are held until FreeSaved hands them back, so the slot's old pair has to go first.
void Sync::SaveCurrentFrame() {
    SavedFrame& saved = _saved_frames[_framecount % SYNC_SAVED_FRAMES];
    FreeSaved(saved);
    saved.frame = _framecount;
    _config.listener->SaveGameState(&saved.state, &saved.state_size, &saved.ids, &saved.ids_size);
    saved.checksum = saved.state != nullptr ? Fletcher32(saved.state, size_t(std::max(saved.state_size, 0))) : 0;
    RollbackLog("=== Saved frame info %d (size: %d  checksum: %08x).\n", saved.frame, saved.state_size, saved.checksum);
    _last_saved_frame = _framecount;
}

bool Sync::LoadFrame(int32_t frame) {
    if (frame < 0) return false;
    const SavedFrame* state = &_saved_frames[frame % SYNC_SAVED_FRAMES];
    if (!ROLLBACK_CHECK(state->frame == frame)) return false;
    RollbackLog("=== Loading frame info %d (size: %d  checksum: %08x).\n", frame, state->state_size, state->checksum);
    if (!ROLLBACK_CHECK(state->state && state->state_size)) return false;
    _config.listener->LoadGameState(state->state, state->state_size, state->ids, state->ids_size);
    _framecount = _last_saved_frame = state->frame;
    return true;
}

void Sync::CheckSimulation() {
    int32_t first = -1;
    for (size_t i = 0; i < _input_queues.size(); ++i) {
        const int32_t incorrect = _input_queues[i].GetFirstIncorrectFrame();
        RollbackLog("considering incorrect frame %d reported by queue %d.\n", incorrect, int32_t(i));
        if (incorrect != -1 && (first == -1 || incorrect < first)) first = incorrect;
    }
    if (first == -1 && _rerun_frame == -1) {
        RollbackLog("%s", "prediction ok.  proceeding.\n");
        return;
    }
    RollbackLog("rerunning frame. first_incorrect: %d, _rerun_frame: %d.\n", first, _rerun_frame);
    const int32_t seek = first == -1 ? _rerun_frame : _rerun_frame == -1 ? first : std::min(first, _rerun_frame);
    // Cleared before the replay, because a SyncOnFrame call during it may set a new one that must
    // not be lost.
    _rerun_frame = -1;
    AdjustSimulation(seek);
}

// From frame 20 back to 14 the listener is asked to advance six times. The loop does not touch
// _framecount itself, so AdvanceFrame has to lead to IncrementFrame.
void Sync::AdjustSimulation(int32_t seek_to) {
    const int32_t framecount = _framecount;
    RollbackLog("Reset from: %d, to: %d. Now catching up one frame at the time!\n", framecount, seek_to);
    // The ring holds the last 10 frames only; a wrong frame older than that cannot be reached.
    if (!ROLLBACK_CHECK(seek_to <= framecount && framecount - seek_to < SYNC_SAVED_FRAMES)) return;
    _rolled_back_frames += uint32_t(framecount - seek_to);
    _rollingback = true;
    if (!LoadFrame(seek_to) || !ROLLBACK_CHECK(_framecount == seek_to)) {
        _rollingback = false;
        return;
    }
    // Must come before the first AdvanceFrame, since GetInput refuses while a mismatch is
    // recorded.
    for (InputQueue& queue : _input_queues) queue.ResetPrediction(seek_to);
    _reset_on_frame = -1;
    for (int32_t i = 0; i < framecount - seek_to; ++i) {
        _config.listener->AdvanceFrame();
        // A new generation began during the replay, so the remaining frames belonged to the old
        // one and are not played again.
        if (_reset_on_frame != -1) {
            ROLLBACK_CHECK(_reset_on_frame == _framecount - 1);
            break;
        }
    }
    ROLLBACK_CHECK(_framecount <= framecount);
    _rollingback = false;
    RollbackLog("%s", "---\n");
}

bool Sync::SyncOnFrame(bool start_new_generation, const std::vector<bool>& player_is_active) {
    const int32_t confirmed = GetMinConfirmedFrame(player_is_active);
    RollbackLog("SyncOnFrame _framecount: %d, min_confirmed_frame: %d.\n", _framecount, confirmed);
    if (confirmed != -1 && confirmed < _framecount) {
        // Makes CheckSimulation replay from this frame, so that the sync can be tried again once
        // more inputs are confirmed. A request already pending is kept.
        if (_rerun_frame == -1) _rerun_frame = _framecount;
        return false;
    }
    RollbackLog("%s", "SyncOnFrame sync succeeded!.\n");
    if (!start_new_generation) return true;
    _reset_on_frame = _last_confirmed_frame = _framecount;
    // A sync at frame 100 starts generation 101, whose first frame is 101.
    _generation = _framecount + 1;
    for (InputQueue& queue : _input_queues) {
        queue.DiscardFrames(_generation, _generation);
        queue.ResetPrediction(_framecount);
    }
    return true;
}

void Sync::SetFrameDelay(int32_t queue, int32_t delay) {
    if (ROLLBACK_CHECK(ValidQueue(queue))) _input_queues[size_t(queue)].SetFrameDelay(delay);
}

void Sync::AdjustFrameDelay(int32_t queue, int32_t target) {
    if (ROLLBACK_CHECK(ValidQueue(queue))) _input_queues[size_t(queue)].AdjustFrameDelay(target);
}

int32_t Sync::GetFrameDelay(int32_t queue) const {
    return ValidQueue(queue) ? _input_queues[size_t(queue)].GetFrameDelay() : 0;
}

const Sync::SavedFrame& Sync::GetLastSavedFrame() const {
    return _saved_frames[std::max(_last_saved_frame, 0) % SYNC_SAVED_FRAMES];
}

bool Sync::GetSavedChecksum(int32_t frame, uint32_t* checksum) const {
    if (frame < 0) return false;
    const SavedFrame& saved = _saved_frames[frame % SYNC_SAVED_FRAMES];
    // Without this a reused slot would answer for another frame, and a missing state would report
    // 0 as its checksum.
    if (saved.frame != frame || saved.state == nullptr) return false;
    *checksum = saved.checksum;
    return true;
}

// The pointer is good until the next Init, which rebuilds the queues.
InputQueue* Sync::Queue(int32_t queue) { return ValidQueue(queue) ? &_input_queues[size_t(queue)] : nullptr; }
