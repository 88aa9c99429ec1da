/*
 * Keeps one player's inputs in a ring indexed by frame modulo 128 and supplies a guess for frames
 * that have not arrived. AddInput shifts an input by the delay; PrepareFrame fills the gap in
 * front of it and AddDelayedInput writes each slot, comparing it with the running prediction.
 * GetInput starts that prediction when the slot does not hold the wanted frame, and the first
 * mismatch sets _first_incorrect_frame. From then on GetInput refuses until ResetPrediction clears
 * it, so a rollback has to call that before it asks for inputs again.
 */
#include "runner/rollback/engine/Rollback_InputQueue.h"

#include <algorithm>
#include <cstdlib>

#include "runner/rollback/engine/Rollback_Log.h"

void InputQueue::Init(int32_t queueId, int32_t inputSize) {
    id = queueId;
    first_frame = true;
    _last_user_added_frame = _last_user_added_frame_generation = GameInput::NullFrame;
    _last_added_frame = _last_added_frame_generation = GameInput::NullFrame;
    _first_incorrect_frame = last_frame_requested = GameInput::NullFrame;
    frame_delay = 0;
    for (GameInput& slot : _inputs) slot.init(nullptr, inputSize);
    _prediction.init(nullptr, inputSize);
}

void InputQueue::StoreDelay(int32_t delay) {
    frame_delay = delay < 0 ? INPUT_QUEUE_DEFAULT_DELAY : delay == 0 ? 1 : std::min(delay, INPUT_QUEUE_MAX_DELAY);
    RollbackLog("frame delay set to %d.\n", frame_delay);
}

// A request for 0 right after Init changes nothing, while the same request at a delay of 5 stores
// 1.
void InputQueue::SetFrameDelay(int32_t delay) {
    if (delay != frame_delay) StoreDelay(delay);
}

void InputQueue::AdjustFrameDelay(int32_t target) {
    if (target == frame_delay) return;
    // From 5 towards 12 the first call stores 10; the next finds a distance of 2 and leaves it
    // there.
    const int32_t limited =
        std::clamp(target, frame_delay - INPUT_QUEUE_ADJUST_STEP, frame_delay + INPUT_QUEUE_ADJUST_STEP);
    if (std::abs(limited - frame_delay) <= INPUT_QUEUE_ADJUST_SLACK) return;
    StoreDelay(limited);
}

std::vector<GameInput> InputQueue::AddInput(const GameInput& input) {
    RollbackLog("adding input frame number (%d, %d) to queue.\n", input.generation, input.frame);
    // An input may repeat an earlier frame here but not skip one: after user frame 7, frame 8
    // passes and 9 is refused.
    if (!ROLLBACK_CHECK(input.frame <= _last_user_added_frame + 1) || !ROLLBACK_CHECK(input.frame >= 0) ||
        !ROLLBACK_CHECK(input.generation >= 0) || !ROLLBACK_CHECK(input.size == _prediction.size))
        return {};
    // Recorded before the delay is applied, so an input that PrepareFrame drops still counts and
    // its successor passes the check above.
    _last_user_added_frame = input.frame;
    _last_user_added_frame_generation = input.generation;
    std::vector<GameInput> stored;
    const int32_t target = PrepareFrame(input.generation, input.frame, &stored);
    if (target == GameInput::NullFrame) return {};
    GameInput delayed = input;
    delayed.frame = target;
    if (!AddDelayedInput(delayed, target)) return {};
    stored.push_back(delayed);
    return stored;
}

int32_t InputQueue::PrepareFrame(int32_t generation, int32_t frame, std::vector<GameInput>* padding) {
    RollbackLog("Prepare queue for frame (%d, %d).\n", generation, frame);
    const bool newGeneration = generation != _last_added_frame_generation;
    // A generation's number is its first frame, so a new generation expects that frame, whatever
    // the old one reached.
    const int32_t expected = newGeneration ? generation : _last_added_frame + 1;
    const int32_t target = frame + frame_delay;
    // Repeated frames end here, and so do inputs after the delay shrinks. With frame 10 stored at
    // 15 under a delay of 5, a delay of 3 sends 11 to 14 and 12 to 15, both dropped, and 13 to 16,
    // which fits again.
    if (expected > target) {
        RollbackLog("Dropping input frame %d (expected next frame to be %d).\n", target, expected);
        return GameInput::NullFrame;
    }
    // More padding than the ring holds can only come from an input that skipped ahead.
    if (!ROLLBACK_CHECK(target - expected < INPUT_QUEUE_LENGTH)) return GameInput::NullFrame;
    for (int32_t f = expected; f < target; ++f) {
        RollbackLog("Adding padding frame (%d, %d), is_new_generation: %d.\n", generation, f, newGeneration ? 1 : 0);
        // Padding inside a generation repeats the frame before it, so a longer delay holds the
        // last input; at a generation's start it is blank, so nothing carries over from the old
        // one.
        GameInput pad = newGeneration ? _inputs[Slot(f)] : _inputs[SlotBefore(f)];
        if (newGeneration) {
            pad.erase();
            pad.generation = generation;
        }
        pad.frame = f;
        if (!AddDelayedInput(pad, f)) return GameInput::NullFrame;
        padding->push_back(pad);
    }
    // A generation's first input without padding follows the old generation's frames.
    if (!ROLLBACK_CHECK(target == 0 || (newGeneration && padding->empty()) ||
                        target == _inputs[SlotBefore(target)].frame + 1))
        return GameInput::NullFrame;
    return target;
}

bool InputQueue::AddDelayedInput(const GameInput& input, int32_t frame_number) {
    RollbackLog("adding delayed input frame number (%d, %d) to queue.\n", input.generation, frame_number);
    const int32_t index_last_frame = SlotBefore(frame_number);
    if (!ROLLBACK_CHECK(input.size == _prediction.size) ||
        !ROLLBACK_CHECK(input.generation != _last_added_frame_generation || frame_number == _last_added_frame + 1) ||
        !ROLLBACK_CHECK(frame_number == 0 || _inputs[index_last_frame].generation != input.generation ||
                        _inputs[index_last_frame].frame == frame_number - 1))
        return false;
    const bool predicting = _prediction.generation == input.generation && _prediction.frame != GameInput::NullFrame;
    if (predicting && !ROLLBACK_CHECK(frame_number <= _prediction.frame)) return false;

    GameInput& slot = _inputs[Slot(frame_number)];
    slot = input;
    slot.frame = frame_number;
    first_frame = false;
    _last_added_frame = frame_number;
    _last_added_frame_generation = input.generation;
    if (!predicting) return true;
    // Later mismatches do not replace the first one, as the rollback has to start there.
    if (_first_incorrect_frame == GameInput::NullFrame && !_prediction.equal(input, true)) {
        RollbackLog("frame %d does not match prediction.  marking error.\n", frame_number);
        _first_incorrect_frame = frame_number;
    }
    // If frames 10 to 12 were predicted, _prediction.frame starts at 10; a correct input 10 moves
    // it to 11, and input 11 moves it to 12. Input 12 then meets last_frame_requested and ends the
    // prediction. After a mismatch this branch is closed, and the counter just moves on until
    // ResetPrediction.
    if (_prediction.frame == last_frame_requested && _first_incorrect_frame == GameInput::NullFrame) {
        RollbackLog("%s", "prediction is correct!  dumping out of prediction mode.\n");
        _prediction.frame = GameInput::NullFrame;
    } else if (frame_number == _prediction.frame) {
        ++_prediction.frame;
    }
    return true;
}

bool InputQueue::GetInput(int32_t generation, int32_t requested_frame, GameInput* out) {
    RollbackLog("requesting input frame (%d, %d).\n", generation, requested_frame);
    if (!ROLLBACK_CHECK(_first_incorrect_frame == GameInput::NullFrame) || !ROLLBACK_CHECK(requested_frame >= 0)) {
        // Nothing is known for the frame: the caller gets no buttons rather than a stale input.
        out->init(nullptr, _prediction.size);
        return false;
    }
    last_frame_requested = requested_frame;
    // While predicting, the ring is not consulted: later frames get the same guess, and
    // _prediction.frame is not moved by asking for them.
    if (_prediction.frame == GameInput::NullFrame) {
        const GameInput& slot = _inputs[Slot(requested_frame)];
        // Frames 2 and 130 share slot 2, so the frame has to match as well as the generation.
        if (slot.generation == generation && slot.frame == requested_frame) {
            *out = slot;
            RollbackLog("returning confirmed frame number (%d, %d).\n", slot.generation, slot.frame);
            return true;
        }
        if (generation == _last_added_frame_generation && _last_added_frame >= 0) {
            const int32_t index = Slot(_last_added_frame);
            _prediction = _inputs[index];
            RollbackLog("basing new prediction frame from previously added frame (index: %d, frame: (%d, %d)).\n",
                        index, _prediction.generation, _prediction.frame);
        } else {
            _prediction.erase();
            _prediction.generation = generation;
            RollbackLog("basing new prediction frame from nothing, since we have no frames yet for generation: %d.\n",
                        generation);
        }
        _prediction.frame = requested_frame;
    }
    *out = _prediction;
    out->frame = requested_frame;
    RollbackLog("returning prediction frame number %d (%d, %d).\n", requested_frame, _prediction.generation,
                _prediction.frame);
    return false;
}

bool InputQueue::GetConfirmedInput(int32_t frame, GameInput* out) const {
    if (!ROLLBACK_CHECK(_first_incorrect_frame == GameInput::NullFrame || frame < _first_incorrect_frame) ||
        frame < 0)
        return false;
    const GameInput& slot = _inputs[Slot(frame)];
    if (slot.frame != frame) return false;
    *out = slot;
    return true;
}

int32_t InputQueue::GetLastConfirmedFrame() const {
    RollbackLog("returning last confirmed frame %d.\n", _last_added_frame);
    return _last_added_frame;
}

void InputQueue::ResetPrediction(int32_t frame) {
    if (!ROLLBACK_CHECK(_first_incorrect_frame == GameInput::NullFrame || frame <= _first_incorrect_frame)) return;
    RollbackLog("resetting all prediction errors back to frame %d.\n", frame);
    if (_prediction.frame == GameInput::NullFrame || _prediction.frame >= frame) {
        _prediction.frame = GameInput::NullFrame;
        _first_incorrect_frame = GameInput::NullFrame;
        last_frame_requested = GameInput::NullFrame;
    }
}

// Sync::SyncOnFrame passes the new generation as both arguments. With 101 and a delay of 3, frames
// 101 to 103 become blank inputs of generation 101, and old inputs from 104 on are cleared.
void InputQueue::DiscardFrames(int32_t start_frame, int32_t generation) {
    RollbackLog("Discard frame in queue %d, start_frame: %d, current_generation: %d.\n", id, start_frame, generation);
    if (start_frame < 0) return;
    for (int32_t i = start_frame; i < start_frame + INPUT_QUEUE_LENGTH; ++i) {
        GameInput& slot = _inputs[Slot(i)];
        if (i < start_frame + frame_delay) {
            RollbackLog("Reset input before frame_delay offset in queue: %d, %d.\n", id, i);
            slot.erase();
            slot.generation = generation;
            slot.frame = i;
            continue;
        }
        // The clearing follows an unbroken run of old frames. A slot with some other frame ends
        // it, and so does one already holding the new generation, whose input must survive.
        if (slot.frame != i || slot.generation == generation) break;
        char text[1024];
        slot.desc(text, sizeof text, true);
        RollbackLog("Discarding input in queue: %d, %s.\n", id, text);
        slot.erase();
        slot.frame = GameInput::NullFrame;
    }
}
