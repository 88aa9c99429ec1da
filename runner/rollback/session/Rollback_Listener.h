// Where rollback meets the running game: the runner's one session listener.
//
// Backends never touch the game themselves. Through this listener they save the game into a state
// and load it back, run one simulation frame, report their events to scripts, and print and
// compare states for the sync test. The game start (event 1003) and the player objects are made
// here too.
//
// A saved state is the frame number (u64), the game state of the managed instances, the inputs
// of the frame just simulated (all players) and the random generator's 72-byte record, so loading
// it leaves the next step drawing exactly the numbers it drew the first time. A re-run frame is a
// live frame without input packing, draw and collection: the same step phases run, with the inputs
// the backend supplies, under the simulation's random state. Main thread only.
#pragma once

#include "runner/rollback/backends/Rollback_Backend.h"

namespace Rollback {

class QNSessionListener final : public SessionListener {
public:
    bool SaveGameState(uint8_t** state, int32_t* size, uint8_t** idList, int32_t* idListSize) override;
    bool LoadGameState(const uint8_t* state, int32_t size, const uint8_t* idList, int32_t idListSize) override;
    bool LogGameState(const char* fileName, const uint8_t* state, int32_t size) override;
    bool CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second, int32_t secondSize) override;
    void FreeBuffer(uint8_t* block) override;
    bool AdvanceFrame() override;
    bool OnEvent(const RollbackEvent& event) override;
    bool AvatarsReady() override;
};

}  // namespace Rollback

// The one listener every backend of this runner is given.
SessionListener* Rollback_Listener();
