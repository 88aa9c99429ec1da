// Starting and ending the runtime under compiled code: one call for what loading the data file
// does, one for what game end does. Without the first, a game (or a test) has to set up the global
// struct, the object container, the internal built-ins, the script table, the link and the code
// entries by hand, and a missed step shows only after the first collection: a container that
// hangs from nothing is collected together with every statics struct and shared prototype it was
// meant to keep, and the next `new` is handed a freed object.
//
//   qn::Start();           // every registered compiled function is a code entry
//   qn::Value s;
//   qn::New(script_Vec, nullptr, nullptr, s, 1.0, 2.0);
//   ...collector steps between frames...
//   qn::End();
//
// The built-ins of the library (and any others) are registered before Start. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace qn {

struct StartOptions {
    // The data file's code entries by compiled name, in order. Empty: one per registered compiled
    // function, in name order (so the order does not depend on how the program was linked).
    // Every entry named as a script ("qnl_Script_...") is also a script of the script table, a
    // constructor when its function was registered as one.
    std::vector<const char*> codeEntries;
    // Free swept objects on the collector's release thread, as a game does.
    bool releaseThread = true;
    // Run the script files' top-level code ("qnl_GlobalScript_..." entries) in entry order, as
    // start-up does before the first room, so that the files' functions are global.
    bool runGlobalScripts = true;
};

// What loading does, in order: registers the runtime's internal built-ins (once); makes the global
// struct and the object container in the oldest generation, the container hung from the global
// struct as "ObjectContainer" so that what it holds stays reachable; fills the script table; links
// the compiled code (Kit_LinkAll) and makes the code entries; starts the release thread; runs the
// script files' top-level code. A runtime already started is ended first (a new game). Answers the
// link's problem count (Kit_LinkProblem lists them), 0 when everything resolved.
int32_t Start(const StartOptions& options = {});

// What game end does: unlinks the compiled code and frees the code entries, the link tables and
// the script table, runs the last full collection (not while headless) and shuts the collector down
// (the release thread stopped, the global struct and the container let go, the referenced sets
// emptied); then frees, in one more full collection, every object the game still held. Nothing
// when not started.
void End();

// True between Start and End.
bool IsStarted();

}  // namespace qn
