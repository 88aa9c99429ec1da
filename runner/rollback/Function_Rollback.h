// The rollback built-ins (rollback_create_game and the rest); start-up registers them once.
#pragma once

void Rollback_RegisterBuiltins();
