// The place-based movement built-ins: move_contact_*, move_outside_*, move_bounce_*, move_snap,
// move_wrap and move_towards_point (registered in the game area).
#pragma once

void Move_RegisterBuiltins();
