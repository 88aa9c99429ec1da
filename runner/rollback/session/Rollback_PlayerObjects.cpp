/*
 * Turns the context's player tables into what scripts see: instance variables, information structs
 * and the start event. Rollback_AddPlayerInfo enters the records; SetPlayerVariables and
 * Rollback_InfoStruct both read them, and both take the name from Rollback_PlayerName.
 * Rollback_CreatePlayerObjects walks playerInstances and writes each new instance id back into
 * that table. The start event and the time sync also pass their results through the context: the
 * event parameter and the deadline are stored there for others to read.
 */
#include "runner/rollback/session/Rollback_PlayerObjects.h"

#include <string>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Create.h"
#include "runner/instances/Instance_UpHooks.h"
#include "runner/instances/objects/Object_Class.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/script_objects/Struct.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array_Access.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/sprites/Sprite_Copy.h"
#include "runner/sprites/Sprite_Main.h"

namespace {

// In these two kinds of session a player without a record is ordinary, so Rollback_PlayerName
// makes up a name instead of reporting an error.
bool NameWithoutRecordAllowed() {
    const RollbackContext& c = Rollback_Context();
    return c.numPlayers == 1 || c.sessionType == ROLLBACK_SYNC_TEST;
}

void SetInstanceVariable(CInstance* instance, const char* name, const RValue& value) {
    instance->SetVariable(Variable_GetOrAddId(instance, name), ARRAY_INDEX_WHOLE, &value);
}
// The temporary string value is released once the variable has been set, so every path through
// here ends with nothing held.
void SetInstanceText(CInstance* instance, const char* name, const std::string& text) {
    RValue value = RValue_MakeUndefined();
    RValue_InitString(&value, text.c_str());
    SetInstanceVariable(instance, name, value);
    RValue_Free(&value);
}

void SetPlayerVariables(CInstance* instance, int32_t player) {
    const RollbackContext& c = Rollback_Context();
    const auto info = c.playerInfo.find(player);
    // Stands in for a missing record: avatar sprite -1, empty URL and user id, and type "User"
    // because guest is false. It must live as long as `record`, which refers to it rather than to
    // a copy.
    const PlayerInfo none;
    const PlayerInfo& record = info != c.playerInfo.end() ? info->second : none;
    SetInstanceText(instance, "player_name", Rollback_PlayerName(player));
    SetInstanceVariable(instance, "player_id", RValue_MakeReal(player));
    SetInstanceVariable(instance, "player_local", RValue_MakeBool(player == c.localPlayerId));
    SetInstanceText(instance, "player_avatar_url", record.avatarUrl);
    SetInstanceVariable(instance, "player_avatar_sprite", RValue_MakeReal(record.avatarSprite));
    SetInstanceText(instance, "player_type", record.guest ? "Guest" : "User");
    SetInstanceText(instance, "player_user_id", record.userId);
    // Starts as undefined, so player_prefs is set on the instance even when the player has no
    // entry, and a script reading it finds a variable.
    RValue prefs = RValue_MakeUndefined();
    const auto found = c.playerPrefs.find(player);
    if (found != c.playerPrefs.end()) Rollback_PrefsValue(found->second, &prefs);
    SetInstanceVariable(instance, "player_prefs", prefs);
    RValue_Free(&prefs);
}

// Looks only in the current room, so the named layer must exist in every room where player objects
// are made; the caller reports a null answer.
RoomLayer* PlayerLayer() {
    const std::string& named = Rollback_Context().playerLayer;
    return Layer_FindByName(Room_Current(), named.empty() ? "Instances" : named.c_str());
}

// A sprite without frames, named as the run-time sprites are.
int32_t NewEmptySprite() {
    CSprite empty;
    // Numbered by the count before the sprite is added: with 40 sprites the name is
    // "__newsprite40".
    const std::string name = "__newsprite" + std::to_string(Sprite_Count());
    empty.name = name.c_str();
    empty.frameCount = 0;
    return Sprite_Add(empty);
}

}  // namespace

RValue Rollback_NewStruct() {
    RValue value = RValue_MakeUndefined();
    RValue_CreateStruct(&value);
    Struct_InitPlainObject(&value);
    return value;
}

void Rollback_AddPlayerInfo(int32_t player, bool guest) {
    PlayerInfo& info = Rollback_Context().playerInfo[player];
    // operator[] has made the entry if there was none; this assignment wipes an older one, so a
    // player added again under the same id keeps no URL or user id and is "JOINED" once more.
    info = PlayerInfo{};
    info.name = "player " + std::to_string(player);
    info.guest = guest;
    info.avatarSprite = Sprite_FillDefaultAvatar(NewEmptySprite());
}

std::string Rollback_PlayerName(int32_t player) {
    const RollbackContext& c = Rollback_Context();
    const auto info = c.playerInfo.find(player);
    // A record wins in every kind of session, even when its name is empty; the made-up name is
    // only for players without one.
    if (info != c.playerInfo.end()) return info->second.name;
    if (NameWithoutRecordAllowed()) return "local player " + std::to_string(player);
    Error_Report("Failed to get user info for player_id %d.", player);
    return "";
}

void Rollback_PrefsValue(const PlayerPrefs& prefs, RValue* result) {
    *result = RValue_MakeUndefined();
    if (!prefs.set) return;
    std::string error;
    // A failed read is silent: the error text is dropped and the result set back to undefined, so
    // the caller never gets a partly read value.
    if (!RollbackState_ReadSingleValue(prefs.data, prefs.size, result, &error)) *result = RValue_MakeUndefined();
}

// The result is a struct on every path. An id out of range leaves it empty, a player without a
// record gets only player_name, and a recorded player gets all five members.
void Rollback_InfoStruct(int32_t player, RValue* result) {
    *result = Rollback_NewStruct();
    const RollbackContext& c = Rollback_Context();
    // With two players, ids 0 and 1 pass and 2 is reported; a spectator's local id of -1 is
    // reported too.
    if (player < 0 || player >= c.numPlayers) return Error_Report("Info player_id %d is out of range.", player);
    ZKObjectBase* info = result->pObj;
    info->AddString("player_name", Rollback_PlayerName(player).c_str(), STRUCT_MEMBER_FLAGS);
    const auto found = c.playerInfo.find(player);
    if (found == c.playerInfo.end()) return;
    const PlayerInfo& record = found->second;
    info->AddString("player_avatar_url", record.avatarUrl.c_str(), STRUCT_MEMBER_FLAGS);
    info->AddInt("player_avatar_sprite", record.avatarSprite, STRUCT_MEMBER_FLAGS);
    info->AddString("player_type", record.guest ? "Guest" : "User", STRUCT_MEMBER_FLAGS);
    info->AddString("player_user_id", record.userId.c_str(), STRUCT_MEMBER_FLAGS);
}

bool Rollback_AvatarLoaded(int32_t sprite) {
    const CSprite* s = Sprite_Get(sprite);
    // Both sides must be 1 to count as not loaded, so a 1 by 8 sprite passes.
    return s != nullptr && !(s->width == 1 && s->height == 1);
}

// Needs playerInstances filled beforehand, since only players with an entry get an object. The
// checks run before the loop, so a missing object or layer leaves the whole table as it was.
void Rollback_CreatePlayerObjects() {
    RollbackContext& c = Rollback_Context();
    DebugConsole->Printf("Creating %d player objects in room.\n", int32_t(c.playerInstances.size()));
    if (c.playerObject == -1) {
        DebugConsole->Printf("%s", "If player objects are created manually, make sure they are managed or multiplayer "
                                   "may not work correctly.\n");
        return;
    }
    if (Object_FindByIndex(c.playerObject) == nullptr) {
        DebugConsole->Printf("Could not find the provided player object: %d.\n", c.playerObject);
        return;
    }
    // Without a current room the layer search is skipped, and the null layer leads to the same
    // report as a layer that was not found.
    RoomLayer* layer = Room_Current() != nullptr ? PlayerLayer() : nullptr;
    if (layer == nullptr)
        return Error_Report("%s", "Could not get the layer to create players. You should pass layer name to the "
                                  "rollback_define_player function or create Instances layer.");
    // instanceId refers into the map, so the assignment below updates the table itself; when
    // creation fails the player's former value stays.
    for (auto& [player, instanceId] : c.playerInstances) {
        CInstance* instance = Instance_UpHooks().createInstanceOnLayer(Room_Current(), 0, 0, layer, c.playerObject);
        if (instance == nullptr) continue;
        // Saved states hold managed instances only, so an unmanaged player object would not be
        // brought back when a state is loaded.
        if ((instance->m_instanceFlags & INSTANCE_MANAGED) == 0)
            Error_Report("%s", "Player objects must be managed when running multiplayer games.");
        // Stored before the events run, so code they call already finds this player's instance in
        // the table.
        instanceId = instance->id;
        SetPlayerVariables(instance, player);
        RoomEvent_Perform(instance, EVENT_TYPE_PRE_CREATE, 0);
        RoomEvent_Perform(instance, EVENT_TYPE_CREATE, 0);
        // Set last, once both events have run, so during them the instance is not yet marked as
        // created.
        instance->m_instanceFlags |= INSTANCE_CREATE_DONE;
    }
}

void Rollback_RaiseStartEvent(bool firstStart) {
    RollbackContext& c = Rollback_Context();
    RValue param = Rollback_NewStruct();
    param.pObj->AddInt("num_players", c.numPlayers, STRUCT_MEMBER_FLAGS);
    param.pObj->AddInt("player_id", c.localPlayerId, STRUCT_MEMBER_FLAGS);
    param.pObj->AddBool("first_start", firstStart, STRUCT_MEMBER_FLAGS);
    c.eventId = 0;
    // Must come before the event is performed: handlers read the parameter from the context, and
    // the context's root keeps the struct alive while they run.
    Rollback_SetEventParam(param);
    Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_ROLLBACK_START);
}

void Rollback_StartTimeSync(int32_t frames) {
    const double speed = GameTimer_GetFPS();
    // Without a positive speed there is no frame length to compute, and dividing by zero would
    // give no usable time; the former deadline stays.
    if (speed <= 0) return;
    // Three frames at 60 frames a second give 3 * 1000000 / 60 = 50000 microseconds from now.
    // Working in double keeps the product from overflowing 32 bits, which 3000 frames would
    // already do. A later call replaces the deadline and does not add to it.
    Rollback_Context().timeSyncDeadline = Timing_GetMicroseconds() + int64_t(double(frames) * 1000000.0 / speed);
}
