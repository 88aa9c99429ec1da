// The instance side of touch gestures: the gesture step runs in the mouse phase of version-2
// games, and its events reach instances through the hooks installed here. Nothing runs, tracks
// included, while no object has a gesture event; that is counted once, on the first step that asks,
// so events that objects gain later do not switch the gesture step on.
#pragma once

// Fills the gesture layer's instance hooks (Instances_InstallHooks calls it).
void Event_InstallGestureHooks();
// One gesture step at the runner's clock, when some object has a gesture event.
void Event_HandleGestures();
// Forgets the count, so the next step counts again (a new game, tests).
void Event_ResetGestureCount();
