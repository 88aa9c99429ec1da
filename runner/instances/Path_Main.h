// Path resources of the game.
#pragma once

// Frees every path resource and the path table (game end).
void Path_FreeAll();
