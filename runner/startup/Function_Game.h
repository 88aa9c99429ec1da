// Room and game control built-ins (room_goto, game_end, sleep ...) and the game speed pair.
#pragma once

void Game_RegisterBuiltins();
// game_set_speed and game_get_speed, which register among the miscellaneous built-ins.
void GameSpeed_RegisterBuiltins();
