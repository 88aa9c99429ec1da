// objMainMenu, in the menu room, where the game goes from its start: for now only the start of a
// run, as the menu offers it once the player plays offline. The start press (SPACE, pad 0's A or
// Start) calls StartNewRun, which leaves for the game room. The title, the sign-in question, the
// controls and the leaderboard come with the rest of the menu.
#include "game/delivery/Run_Support.h"

// Named: the game's sources share unity batches, and each file keeps its own link entries.
namespace obj_main_menu {

QN_BUILTIN(event_inherited);
QN_GLOBAL(StartNewRun);

QN_EVENT_FUNCTION(objMainMenu_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value ignored;
    qn::Call(builtin_event_inherited, self, other, ignored);
    frame.Line(2);
    if (run_support::StartPressed(self, other)) qn::CallMethod(qn::Global(global_StartNewRun), self, other, ignored);
}

}  // namespace obj_main_menu
