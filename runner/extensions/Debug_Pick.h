// The debugger's pick of the instance under the mouse: while the debugger holds the game paused,
// each new press of the left button of mouse device 0 picks the first instance of the current
// room, in the active list's order, whose precise mask holds the pressed point. The debugger's
// command for the picked instance reads the id. Main thread only.
#pragma once

#include <cstdint>

// Called by the debugger's update while it holds the game paused. Reads the live input (the frame
// input is not latched while paused): nothing happens until the button's state changes.
void Debug_PickInstance();
// The picked instance's id, -1 when none; kept until the next new press.
int32_t Debug_PickedInstanceId();
// Nothing picked and the button seen up (game end, tests).
void Debug_ResetPick();
