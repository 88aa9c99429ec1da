#include "runner/library/Library_Floor.h"

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/files/Function_File.h"
#include "runner/library/game_state/Globals_Variables.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/library/game_state/Score_State.h"
#include "runner/runtime/support/Shutdown_Steps.h"

void Library_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // Written back only when it changed, after the rooms' clean-up events, which may add one;
        // the save area is still known.
        {"highscores", Highscore_Save},
        {"open files", File_CloseAll},
        // Before the collector's last collection frees what they held: their proxies go with them.
        {"data structures", Ds_DestroyAll},
        // A request dropped before its delivery still releases what its creator gave it, buffers
        // among them, so the buffers go after.
        {"async requests", AsyncRequests_Clear},
        {"buffers", Buffer_FreeAll},
        {"captions", Common_ReleaseCaptions},
        {"program folders", Globals_ResetEnvironment},
    };
    Shutdown_Run(STEPS);
}
