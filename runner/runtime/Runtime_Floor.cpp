// The runtime's door: its shut-down steps. Every floor above has let go of what it held by now, so
// nothing is left to call the built-ins, run code or queue a job.
#include "runner/runtime/Runtime_Floor.h"

#include "runner/runtime/code/Code_Entry.h"
#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/runtime/script_objects/Method.h"
#include "runner/runtime/support/JobManager.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Shutdown_Steps.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"

void Runtime_Shutdown() {
    static constexpr ShutdownStep STEPS[] = {
        // The last dump names code entries and built-ins, which go next.
        {"profile dump", Profiler_DumpAtEnd},
        {"built-in functions", Function_FreeTable},
        // The texture loader (graphics) waited for the answers its workers owed; nothing else
        // queues jobs.
        {"job workers", JobManager_Destroy},
        {"code entries", Code_FreeEntries},
        {"compiled links", Kit_UnlinkAll},
        {"link tables", Code_FreeLinkTables},
        // The links above named variables by id; no code is left to read or write one.
        {"built-in variables", Variable_FreeBuiltIns},
        {"profiler", Profiler_Free},
        // The game's unhandled-exception handler is one of its methods, which the collection below
        // frees.
        {"exception handler", Method_ResetExceptionHandler},
        {"collection", GC_FullCollect},
        {"collector", GC_Shutdown},
        // The referenced sets still name what the game held; they would keep it reachable, and
        // marked, through the next game. With them and the roots gone a whole collection frees
        // it all.
        {"referenced sets", GC_Reset},
        {"last collection", GC_FullCollect},
    };
    Shutdown_Run(STEPS);
}
