/*
 * Runs one frame of a session by swapping two random generator states around the caller's phases.
 * Rollback_RunFrame loads the simulation's state, ticks the session, steps the simulation, puts
 * the draw's state back for drawing, and swaps once more for the collector. Each load of the
 * simulation's state must be paired with LoadDrawState, which also stores how far the simulation's
 * numbers have come. The phases in use, the installed flag and the managed guard are shared state
 * that outlives a single call.
 */
#include "runner/rollback/session/Rollback_Frame.h"

#include "runner/library/math/Random.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Listener.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {

void Nothing() {}
bool NoRoomChange() { return false; }
// Stands in outside a frame, so Rollback_Phases always returns callable functions and never a null
// pointer.
constexpr RollbackFramePhases kNeutralPhases{Nothing, Nothing, Nothing, Nothing, NoRoomChange};

bool g_installed = false;
const RollbackFramePhases* g_phases = &kNeutralPhases;

// The phases of this frame, for the listener's frames inside it.
struct PhasesInUse {
    // Keeps only the address, so the phases must live as long as this scope. The destructor puts
    // the neutral ones back on every way out of the frame, including the early return while
    // waiting.
    explicit PhasesInUse(const RollbackFramePhases& phases) { g_phases = &phases; }
    ~PhasesInUse() { g_phases = &kNeutralPhases; }
};

// The generator swaps: the draw's state D is held here while the simulation's is loaded.
void LoadSimulationState(RandomSavedState* draw) {
    Random_SaveState(draw);
    Random_RestoreState(&Rollback_Context().simulationRandomState);
    Random_SetSeedReadOnly(true);
}
void LoadDrawState(const RandomSavedState& draw) {
    Random_SetSeedReadOnly(false);
    Random_SaveState(&Rollback_Context().simulationRandomState);
    Random_RestoreState(&draw);
}

void Simulate(const RollbackFramePhases& phases) {
    RollbackContext& c = Rollback_Context();
    // Before the game runs, the step is called directly: no input goes to the session and the
    // listener is not involved.
    if (!c.running) {
        const ManagedReadOnly guard("Managed object can't be changed before the game has started");
        phases.step();
        return;
    }
    // With no local player there is no input to hand over, so the listener advances at once.
    if (c.localPlayerId == -1) {
        Rollback_Listener()->AdvanceFrame();
        return;
    }
    const uint8_t* input = Input_PackLocal();
    // The simulation moves only when the session takes the input. On any other answer it stands
    // still this frame, while drawing and collecting go on.
    if (c.session->AddLocalInput(c.localPlayerId, input, Input_Size()) == ROLLBACK_OK) Rollback_Listener()->AdvanceFrame();
}

}  // namespace

// Guards nest: the counter tracks the depth, and the saved reason returns when the inner scope
// ends.
ManagedReadOnly::ManagedReadOnly(const char* reason) : m_previousReason(Rollback_Guard().reason) {
    ++Rollback_Guard().readOnly;
    Rollback_Guard().reason = reason;
}
ManagedReadOnly::~ManagedReadOnly() {
    --Rollback_Guard().readOnly;
    Rollback_Guard().reason = m_previousReason;
}

void Rollback_SetFrameCallback(bool installed) { g_installed = installed; }
bool Rollback_OwnsFrame() { return g_installed; }
const RollbackFramePhases& Rollback_Phases() { return *g_phases; }

void Rollback_ResetSession() {
    DebugConsole->Printf("%s", "Resetting the game state\n");
    Rollback_ResetContext();
    Rollback_SetFrameCallback(false);
    Rollback_SetDeferDestroy(false);
    Input_Clear();
    Random_SetSeedReadOnly(false);
}

void Rollback_GameEnd() {
    Rollback_ClearContext();
    Rollback_SetFrameCallback(false);
    Input_Clear();
    Rollback_ResetGuard();
    Random_SetSeedReadOnly(false);
}

void Rollback_RunFrame(const RollbackFramePhases& phases) {
    RollbackContext& c = Rollback_Context();
    if (c.resetRequested) {
        Rollback_ResetSession();
        return;
    }
    const PhasesInUse inUse(phases);
    RandomSavedState draw;
    // Taken once, before the tick, so the swap back is decided by the same answer as the swap in,
    // even if c.session changes in between. Simulate below looks at the live pointer instead.
    const bool session = c.session != nullptr;
    if (session) LoadSimulationState(&draw);
    if (session) c.session->Tick();
    if (c.timeSyncDeadline > 0) {
        // While the wait lasts, input, step and draw are skipped, but the session has already been
        // ticked and the collector still runs on the simulation's state.
        if (Timing_GetMicroseconds() < c.timeSyncDeadline) {
            phases.collect();
            if (session) LoadDrawState(draw);
            return;
        }
        c.timeSyncDeadline = 0;
    }
    phases.input();
    if (c.session != nullptr) Simulate(phases);
    if (session) LoadDrawState(draw);
    {
        const ManagedReadOnly guard("Managed object can't be changed during the draw event");
        phases.draw();
    }
    // Without a session nothing was swapped, so the collector runs on the one state there is.
    if (!session) {
        phases.collect();
        return;
    }
    // The collector may run finalisers that draw random numbers: they take the simulation's.
    Random_SaveState(&draw);
    Random_RestoreState(&c.simulationRandomState);
    Random_SetSeedReadOnly(true);
    phases.collect();
    // Stores the simulation's state as the collector left it, so the next frame carries on from
    // there.
    LoadDrawState(draw);
}
