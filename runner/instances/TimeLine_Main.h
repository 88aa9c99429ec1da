// Timeline resources of the game.
#pragma once

// Frees every timeline resource and the timeline table (game end).
void TimeLine_FreeAll();
