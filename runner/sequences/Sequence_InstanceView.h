// The script view of a sequence instance (class "SequenceInstance"): sequence, headPosition,
// headDirection, speedScale and volume read and write the playing state; paused, finished,
// activeTracks, elementID, async_load and event_data are read-only. Writes clamp rather than
// refuse; a bad sequence only prints to the debug console. Main thread only.
#pragma once

#include <cstdint>

class CSequenceInstance;

// Makes the instance a struct of its class (its constructor calls it).
void SequenceInstance_InitScriptView(CSequenceInstance* instance);
// Drops the shared prototype (game end: the collector frees it with everything else).
void SequenceInstance_ForgetScriptClass();

// "elementID": the id of the current room's layer element that plays the instance, -1 when none.
// The room floor installs the search (keeping the instance's cache); until then no element plays
// anything and the answer is -1.
using SequenceElementFinder = int32_t (*)(CSequenceInstance* instance);
void SequenceInstance_SetElementFinder(SequenceElementFinder finder);
int32_t SequenceInstance_ElementId(CSequenceInstance* instance);
