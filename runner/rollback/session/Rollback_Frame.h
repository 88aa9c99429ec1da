// The rollback frame: while a session exists it replaces the main loop's frame body.
//
// Each frame polls the backend (which may load an older state and run frames again through the
// listener), packs and hands over the local input, advances the simulation one frame, then draws
// and collects. The simulation (poll, re-run frames, input, step, collection) always draws random
// numbers from the context's simulationRandomState, which a saved state records; the draw and
// everything outside the callback use the other state, and scripts cannot seed the generator
// while the simulation's state is loaded. A reset asked for (rollback_leave_game, a fatal session
// event) happens at the start of the next frame, which does nothing else.
//
// The phases belong to the loop above this floor, which hands them in with each frame. Main
// thread only.
#pragma once

#include <cstdint>

struct RollbackFramePhases {
    void (*input)();       // the frame's input update
    void (*step)();        // one game step with all its phases
    void (*draw)();        // the frame's draw (nothing while a room change is pending)
    void (*collect)();     // the collector step (nothing while a room change is pending)
    bool (*roomChange)();  // carries out the pending room change; true when the game ends
};

// Installed by rollback_create_game, removed by the reset.
void Rollback_SetFrameCallback(bool installed);
bool Rollback_OwnsFrame();
// One frame in place of the loop's body.
void Rollback_RunFrame(const RollbackFramePhases& phases);
// The phases of the frame running now (the listener's frames run the step and the room change);
// neutral ones outside a frame.
const RollbackFramePhases& Rollback_Phases();

// The session reset of the frame's start, for rollback_leave_game's next frame and for tests.
void Rollback_ResetSession();
// Game end: the session, the context and the guards back to their start.
void Rollback_GameEnd();

// The guard the managed objects are read-only under, raised for the scope's life.
class ManagedReadOnly {
public:
    explicit ManagedReadOnly(const char* reason);
    ~ManagedReadOnly();
    ManagedReadOnly(const ManagedReadOnly&) = delete;
    ManagedReadOnly& operator=(const ManagedReadOnly&) = delete;

private:
    const char* m_previousReason;
};
