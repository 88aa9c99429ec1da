// The movement built-ins (registered in the game area): the place-based moves, motion_set,
// motion_add, move_random, path_start, path_end and the mp_* planners and grids.
#pragma once

void Move_RegisterBuiltins();
