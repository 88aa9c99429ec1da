// The rollback engine a backend owns: it counts frames, saves every frame's state through the
// listener into a ring of 10 (each with its checksum), keeps one input queue per player, hands the
// game every player's input for the frame (confirmed or predicted), and when a prediction turns
// out wrong loads the state of the first wrong frame and runs the game again up to the present.
//
// It refuses local input once the game would run more than the prediction window ahead of the
// slowest confirmed player, and it runs the sync points that start a new generation of inputs.
// The listener's callbacks come back into SynchronizeInputs and IncrementFrame while a re-run
// goes on. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/rollback/engine/Rollback_ConnectStatus.h"
#include "runner/rollback/engine/Rollback_InputQueue.h"

// AddLocalInput's answer when the game may not run further ahead of its peers.
constexpr int32_t ROLLBACK_PREDICTION_THRESHOLD = 4;
constexpr int32_t SYNC_SAVED_FRAMES = 10;

// Fletcher-32 in 360-word blocks over little-endian words read as signed.
uint32_t Fletcher32(const uint8_t* data, size_t size);

class Sync {
public:
    struct Config {
        SessionListener* listener = nullptr;
        int32_t num_prediction_frames = 8;
        int32_t num_players = 1;
        int32_t input_size = 1;
    };
    struct SavedFrame {
        uint8_t* state = nullptr;
        int32_t state_size = 0;
        uint8_t* ids = nullptr;
        int32_t ids_size = 0;
        int32_t frame = 0;
        uint32_t checksum = 0;
    };

    // The status table is the backend's (ROLLBACK_CONNECT_STATUS_ENTRIES of them); null when no
    // player can ever leave, as on one machine.
    explicit Sync(const ConnectStatus* connect_status) : _local_connect_status(connect_status) {}
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Init(const Config& config);
    // ROLLBACK_OK with the inputs to send (their delayed frames), or the prediction threshold.
    int32_t AddLocalInput(int32_t queue, GameInput& input, const std::vector<bool>& player_is_active,
                          std::vector<GameInput>* added);
    void AddRemoteInput(int32_t queue, const GameInput& input);
    // Every player's input of the current frame into values; the mask of players left blank
    // because they are gone.
    int32_t SynchronizeInputs(uint8_t* values, int32_t size);
    int32_t GetConfirmedInputs(uint8_t* values, int32_t size, int32_t frame);
    void IncrementFrame();
    void SaveCurrentFrame();
    bool LoadFrame(int32_t frame);
    // Once per poll: rolls back to the earliest wrong frame, if any, and runs up to now again.
    void CheckSimulation();
    void AdjustSimulation(int32_t seek_to);
    bool SyncOnFrame(bool start_new_generation, const std::vector<bool>& player_is_active);
    int32_t GetMinConfirmedFrame(const std::vector<bool>& player_is_active);
    void SetLastConfirmedFrame(int32_t frame) { _last_confirmed_frame = frame; }
    int32_t GetLastConfirmedFrame() const { return _last_confirmed_frame; }
    void SetFrameDelay(int32_t queue, int32_t delay);
    void AdjustFrameDelay(int32_t queue, int32_t target);
    int32_t GetFrameDelay(int32_t queue) const;
    const SavedFrame& GetLastSavedFrame() const;
    int32_t GetLastSavedFrameNumber() const { return _last_saved_frame; }
    bool GetSavedChecksum(int32_t frame, uint32_t* checksum) const;

    bool InRollback() const { return _rollingback; }
    int32_t GetFrameCount() const { return _framecount; }
    int32_t Generation() const { return _generation; }
    uint32_t RolledBackFrames() const { return _rolled_back_frames; }
    uint32_t RejectedInputs() const { return _rejected_inputs; }
    // The queue of a player, for the peer protocol; null outside the players.
    InputQueue* Queue(int32_t queue);

private:
    bool ValidQueue(int32_t queue) const { return queue >= 0 && size_t(queue) < _input_queues.size(); }
    bool PlayerGone(int32_t player, int32_t frame) const;
    void FreeSaved(SavedFrame& saved);

    SavedFrame _saved_frames[SYNC_SAVED_FRAMES];
    int32_t _last_saved_frame = -1;
    Config _config;
    bool _rollingback = false;
    int32_t _last_confirmed_frame = -1;
    int32_t _generation = 0;
    int32_t _reset_on_frame = -1;
    int32_t _rerun_frame = -1;
    int32_t _framecount = 0;
    int32_t _max_prediction_frames = 0;
    uint32_t _rolled_back_frames = 0;
    uint32_t _rejected_inputs = 0;
    std::vector<InputQueue> _input_queues;
    const ConnectStatus* _local_connect_status;
};
