// One player's inputs, frame by frame, as the rollback engine sees them.
//
// The queue keeps the last 128 frames in a ring, delays the player's inputs by its frame delay
// (padding the frames the delay skips), hands out a prediction for a frame whose input has not
// arrived (the last input repeated, or nothing at the start of a generation), and remembers the
// first frame whose real input differed from what was predicted, so that the engine knows how far
// back to roll.
//
// A peer's inputs come in through AddInput like the local ones. An input that would break the
// queue's order (a skipped frame, a negative frame, a padding run longer than the ring) is
// reported and refused with an empty list, and the queue stays as it was.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/rollback/engine/Rollback_GameInput.h"

constexpr int32_t INPUT_QUEUE_LENGTH = 128;
// What a frame delay is stored as: negative means the default, 0 one frame, the rest capped.
constexpr int32_t INPUT_QUEUE_DEFAULT_DELAY = 5;
constexpr int32_t INPUT_QUEUE_MAX_DELAY = 20;
// How far one adjustment may move the delay, and how close is close enough to leave it.
constexpr int32_t INPUT_QUEUE_ADJUST_STEP = 5;
constexpr int32_t INPUT_QUEUE_ADJUST_SLACK = 2;

class InputQueue {
public:
    InputQueue() { Init(0, 4); }

    void Init(int32_t queueId, int32_t inputSize);
    void SetFrameDelay(int32_t delay);
    // Moves towards the target, at most 5 frames at a time, and not for a change of 2 or less.
    void AdjustFrameDelay(int32_t target);
    int32_t GetFrameDelay() const { return frame_delay; }

    // Stores the input at its frame plus the delay; the list holds the padding stored before it,
    // in frame order, then the input itself with its delayed frame. Empty when it was dropped (a
    // frame the queue has already passed) or refused.
    std::vector<GameInput> AddInput(const GameInput& input);
    // True with the stored input of the frame; false with the prediction for it.
    bool GetInput(int32_t generation, int32_t requested_frame, GameInput* out);
    // True with the stored input when the ring still holds that frame; out untouched otherwise.
    bool GetConfirmedInput(int32_t frame, GameInput* out) const;
    int32_t GetLastConfirmedFrame() const;
    int32_t GetFirstIncorrectFrame() const { return _first_incorrect_frame; }
    // After a rollback to frame: predictions start over.
    void ResetPrediction(int32_t frame);
    // At a sync point: the delayed frames at the new generation's start hold blank inputs, and
    // inputs of the old generation after them are thrown away.
    void DiscardFrames(int32_t start_frame, int32_t generation);

    bool IsPredicting() const { return _prediction.frame != GameInput::NullFrame; }
    int32_t LastAddedFrame() const { return _last_added_frame; }

private:
    // The frame an input of (generation, frame) is stored at after the delay, with the padding
    // stored before it; -1 when it is dropped or refused.
    int32_t PrepareFrame(int32_t generation, int32_t frame, std::vector<GameInput>* padding);
    bool AddDelayedInput(const GameInput& input, int32_t frame_number);
    void StoreDelay(int32_t delay);
    static int32_t Slot(int32_t frame) { return frame % INPUT_QUEUE_LENGTH; }
    static int32_t SlotBefore(int32_t frame) { return (frame + INPUT_QUEUE_LENGTH - 1) % INPUT_QUEUE_LENGTH; }

    int32_t id = 0;
    bool first_frame = true;
    int32_t _last_user_added_frame = GameInput::NullFrame;
    int32_t _last_user_added_frame_generation = GameInput::NullFrame;
    int32_t _last_added_frame = GameInput::NullFrame;
    int32_t _last_added_frame_generation = GameInput::NullFrame;
    int32_t _first_incorrect_frame = GameInput::NullFrame;
    int32_t last_frame_requested = GameInput::NullFrame;
    int32_t frame_delay = 0;
    GameInput _inputs[INPUT_QUEUE_LENGTH];
    GameInput _prediction;  // its frame: the next one to predict, -1 when not predicting
};
