// The players of a session as the game sees them: their information records, the player objects
// the session makes in each room, and the rollback start event that follows.
//
// Player objects are made at the game start and again after every room change of a running game,
// one per entry of the context's player table in ascending player id, on the layer given to
// rollback_define_player ("Instances" when none). Each gets its player variables before its
// pre-create and create events run, so its Create event can read them. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/rollback/session/Rollback_Session.h"
#include "runner/runtime/objects/Object_Base.h"
#include "runner/runtime/values/RValue.h"

// Members of the structs the session hands scripts.
constexpr uint32_t STRUCT_MEMBER_FLAGS = FLAG_ENUMERABLE | FLAG_CONFIGURABLE | FLAG_WRITABLE;

// A new plain struct in a value the caller owns.
RValue Rollback_NewStruct();

// The information record of a player joining (rollback_create_game).
void Rollback_AddPlayerInfo(int32_t player, bool guest);
// The name shown for a player: its record's, else "local player <id>" in a session of one player
// or a sync test; reports "Failed to get user info for player_id %d." and answers "" otherwise.
std::string Rollback_PlayerName(int32_t player);
// A preference record rebuilt as a script value (undefined when it is not set or cannot be read).
void Rollback_PrefsValue(const PlayerPrefs& prefs, RValue* result);
// rollback_get_info: the player's information struct.
void Rollback_InfoStruct(int32_t player, RValue* result);
// Whether an avatar sprite is loaded: it exists and is not 1 by 1 pixels.
bool Rollback_AvatarLoaded(int32_t sprite);

void Rollback_CreatePlayerObjects();
// Other-event sub-kind 77 on every instance, with "num_players", "player_id" and "first_start".
void Rollback_RaiseStartEvent(bool firstStart);
// Event 1005: frames are skipped for `frames` frames of the game's speed from now.
void Rollback_StartTimeSync(int32_t frames);
