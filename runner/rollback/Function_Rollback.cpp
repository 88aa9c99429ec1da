// The rollback built-ins: the definitions a game makes before its session, the creation of the
// session, and what a running game reads (inputs, player data, preferences). Definitions are
// frozen once a game is created or joined.
#include "runner/rollback/Function_Rollback.h"

#include <cstring>
#include <vector>

#include "runner/instances/Instance_Class.h"
#include "runner/library/math/Random.h"
#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/backends/Rollback_Hosting.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Listener.h"
#include "runner/rollback/backends/Rollback_Peer2Peer.h"
#include "runner/rollback/session/Rollback_PlayerObjects.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace {
using namespace qn::builtin;

// F_RollbackCreateGame spells this limit out as "1 to 4" in its error text, so the two change
// together. A join without a peer list also takes it as the number of players.
constexpr int32_t MAX_PLAYERS = 4;
constexpr int32_t EVERY_PLAYER = -1;  // a chat's recipient when none is given

// An argument passed as undefined counts as left out, so a script can forward an optional value it
// never set and still get the default.
bool Given(int32_t argc, const RValue* args, int32_t i) {
    return argc > i && RValue_Kind(&args[i]) != VALUE_UNDEFINED;
}

// The "must be called before" refusal of the definitions; true when refused.
bool RefusedAfterCreation(const char* name) {
    // EnterRollbackGame sets the flag, for a created game and a joined one alike. Callers ask this
    // before they store anything, so a refused call leaves the earlier definition as it was.
    if (!Rollback_Context().created) return false;
    Error_Report("%s must be called before rollback_create_game and rollback_join_game.", name);
    return true;
}

// A preference value serialised; false (after the report) when it does not fit a record.
bool ToPrefs(const RValue& value, const char* name, PlayerPrefs* prefs) {
    // The size is known only once the value is serialised, so the check comes after the work. On
    // refusal *prefs is untouched and the earlier preferences stay in force.
    const std::vector<uint8_t> bytes = RollbackState_WriteSingleValue(value);
    if (bytes.size() > ROLLBACK_MAX_PREFS_BYTES) {
        Error_Report("%s: the preferences take %d bytes, more than the %d allowed.", name, int32_t(bytes.size()),
                     int32_t(ROLLBACK_MAX_PREFS_BYTES));
        return false;
    }
    *prefs = PlayerPrefs{};
    // The record was cleared just above, so a shorter value leaves no bytes of a longer one
    // behind. The size has to be kept beside the data, as readers have no other mark of where the
    // value ends.
    prefs->size = uint32_t(bytes.size());
    // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(prefs->data, bytes.data(), bytes.size());
    prefs->set = true;
    return true;
}

// True just for a multiplayer game that has not connected yet; the sync test and single player
// never wait. The preference built-ins use it to choose between the local record and what the
// session knows.
bool WaitingForServer() {
    const RollbackContext& c = Rollback_Context();
    return c.sessionType == ROLLBACK_MULTIPLAYER && !c.connected;
}

// The player an input or info call names: its argument, else the caller's "player_id".
int32_t PlayerArgument(ZKObjectBase* self, int32_t argc, const RValue* args, const char* missing) {
    // An argument wins over the caller's variable, and is returned without a range check here.
    if (Given(argc, args, 0)) return ReadInt32(args, 0);
    const int32_t id = Variable_FindIdOnly("player_id");
    const RValue* slot = self != nullptr && id >= 0 ? self->FindOwnSlot(id) : nullptr;
    // The name may have no id, the caller may not hold the variable, or the slot may exist without
    // a value. All three end in the caller's own message and player 0, so code after this call
    // still runs with a number.
    if (slot == nullptr || RValue_Kind(slot) == VALUE_UNSET) {
        Error_Report("%s", missing);
        return 0;
    }
    return int32_t(RValue_ToReal(slot));
}

// ---- definitions ----

QN_BUILTIN_HANDLER(F_RollbackUseManualStart) {
    if (RefusedAfterCreation("rollback_use_manual_start")) return;
    Rollback_Context().manualStart = true;
}

// The second argument may be missing, so the values are read through a padded copy, while Given
// still looks at the real argc to tell a missing recipient from one that was passed. Without a
// session the line is dropped silently.
QN_BUILTIN_HANDLER(F_RollbackChat) {
    const PaddedArgs<2> a(argc, args);
    if (Rollback_Context().sessionType == ROLLBACK_MULTIPLAYER && !Rollback_Context().connected)
        return Error_Report("%s", "Could not call rollback_chat before fully connected to the game. Try waiting for "
                                  "the rollback_game_info event.");
    const char* text = ReadString(a.Values(), 0);
    const int32_t recipient = Given(argc, args, 1) ? ReadInt32(a.Values(), 1) : EVERY_PLAYER;
    // The local backends raise it straight back as the chat event; the peer backend sends it
    // through the relay, and its event comes back with a later poll.
    if (RollbackSession* session = Rollback_Context().session.get()) session->Chat(text, recipient);
}

// The switch is turned on before the default is serialised. A default that is too large is
// therefore reported, but preferences stay enabled and localPrefs keeps what it held.
QN_BUILTIN_HANDLER(F_RollbackUsePlayerPrefs) {
    if (RefusedAfterCreation("rollback_use_player_prefs")) return;
    RollbackContext& c = Rollback_Context();
    c.usePlayerPrefs = true;
    if (Given(argc, args, 0)) ToPrefs(args[0], "rollback_use_player_prefs", &c.localPrefs);
}

// Works in two phases. Before there is a session that can take them, the preferences are parked in
// localPrefs, from where CreateSyncTest and CreateSinglePlayer hand them on; afterwards they go
// straight to the session. Once the game runs they are fixed.
QN_BUILTIN_HANDLER(F_RollbackSetPlayerPrefs) {
    RollbackContext& c = Rollback_Context();
    if (!c.usePlayerPrefs)
        return Error_Report("%s", "rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    if (c.running) return Error_Report("%s", "rollback_set_player_prefs has to be called before rollback_start_game.");
    const std::vector<uint8_t> bytes = RollbackState_WriteSingleValue(args[0]);
    // A multiplayer session exists before it is connected, so a session pointer alone is not
    // enough to send to it; until then the local record is written instead.
    if (c.session != nullptr && !WaitingForServer()) {
        if (c.session->SetLocalPrefs(bytes.data(), uint32_t(bytes.size())) != ROLLBACK_OK)
            Error_Report("%s", "rollback_set_player_prefs failed to set the preferences.");
        return;
    }
    ToPrefs(args[0], "rollback_set_player_prefs", &c.localPrefs);
}

// Looks in two places: while a multiplayer game is still connecting, this player's own preferences
// come from localPrefs; in other cases the answer comes from the context's table by player number.
// A player without an entry gives undefined, not an error.
QN_BUILTIN_HANDLER(F_RollbackGetPlayerPrefs) {
    const RollbackContext& c = Rollback_Context();
    if (!c.usePlayerPrefs)
        return Error_Report("%s", "rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    const int32_t player = Given(argc, args, 0) ? ReadInt32(args, 0) : c.localPlayerId;
    // The result may still own an earlier value, so it is released before one of the three paths
    // below overwrites it.
    ReleaseResult(result);
    if (player == c.localPlayerId && WaitingForServer() && c.localPrefs.set)
        return Rollback_PrefsValue(c.localPrefs, result);
    const auto found = c.playerPrefs.find(player);
    if (found != c.playerPrefs.end()) return Rollback_PrefsValue(found->second, result);
    *result = RValue_MakeUndefined();
}

QN_BUILTIN_HANDLER(F_RollbackDefinePlayer) {
    const PaddedArgs<2> a(argc, args);
    RollbackContext& c = Rollback_Context();
    const int32_t object = ReadInt32(a.Values(), 0);
    // Naming the same object again after creation is let through, so a definition that runs twice
    // raises no error. With object 5 defined, a later call with 5 passes and one with 6 is
    // refused.
    if (c.created && object != c.playerObject) {
        RefusedAfterCreation("rollback_define_player");
        return;
    }
    c.playerObject = object;
    // Anything but a string, including a missing argument, keeps the layer set by an earlier call.
    if (RValue_Kind(&a[1]) == VALUE_STRING) c.playerLayer = ReadString(a.Values(), 1);
}

// A value that is not a struct, or a struct value without an object, is ignored without a report,
// and the inputs defined before stay. The definition has to come before creation because the
// session is built with Input_Size() as its record size.
QN_BUILTIN_HANDLER(F_RollbackDefineInput) {
    if (RefusedAfterCreation("rollback_define_input")) return;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT && args[0].pObj != nullptr) Input_Define(args[0].pObj);
}

QN_BUILTIN_HANDLER(F_RollbackDefineMockInput) {
    const PaddedArgs<2> a(argc, args);
    if (RefusedAfterCreation("rollback_define_mock_input")) return;
    // The number is cut towards zero, so 1.9 names player 1.
    const int32_t player = int32_t(ReadReal(a.Values(), 0));
    if (RValue_Kind(&a[1]) == VALUE_OBJECT && a[1].pObj != nullptr) Input_DefineMock(player, a[1].pObj);
}

// Unlike the input definitions this has no creation check: the value is kept in the context, and a
// session that already exists is told at once, so it can be changed during a game.
QN_BUILTIN_HANDLER(F_RollbackDefineInputFrameDelay) {
    RollbackContext& c = Rollback_Context();
    c.inputFrameDelay = ReadInt32(args, 0);
    if (c.session != nullptr) c.session->SetFrameDelay(c.inputFrameDelay);
}

// Follows the same pattern as the frame delay: remembered in the context, and passed on when a
// session is there to take it.
QN_BUILTIN_HANDLER(F_RollbackDefineExtraNetworkLatency) {
    RollbackContext& c = Rollback_Context();
    c.extraNetworkLatency = ReadInt32(args, 0);
    if (c.session != nullptr) c.session->SetExtraLatency(c.extraNetworkLatency);
}

// ---- the session ----

void EnterRollbackGame() {
    Rollback_SetGameMode(true);
    Rollback_Context().created = true;
    Random_SetSeedReadOnly(true);
}

// Fills the session with every player on this machine. With three players the ids are 0, 1 and 2,
// their numbers 1, 2 and 3, and only id 0 is local; the others are marked remote though no peer
// stands behind them.
void CreateSyncTest() {
    RollbackContext& c = Rollback_Context();
    DebugConsole->Printf("%s", "Starting in local synctest mode, all events will fire twice.\n");
    c.session = std::make_unique<RollbackSession>();
    c.session->CreateSyncTest(Rollback_Listener(), c.numPlayers, Input_Size(), c.manualStart, c.usePlayerPrefs);
    // The script may have asked for random input before any session existed, so the remembered
    // choice is applied here.
    c.session->SetRandomInput(c.randomInput);
    Rollback_SetFrameCallback(true);
    Rollback_SetDeferDestroy(true);
    c.localPlayerId = 0;
    for (int32_t i = 0; i < c.numPlayers; ++i) {
        Rollback_AddPlayerInfo(i, i != 0);
        RollbackPlayer player;
        player.type = i == 0 ? RollbackPlayer::LOCAL : RollbackPlayer::REMOTE;
        // Players are numbered from 1 in the session's record but from 0 in the player info and
        // the preferences, so the loop index and this number must not be swapped.
        player.number = i + 1;
        int32_t handle = -1;
        c.session->AddPlayer(player, &handle);
        // There is no other runner to bring preferences, so each player gets a copy of the local
        // ones. The player is added first, as its preferences are set by its id.
        if (c.localPrefs.set && c.session->SetPlayerPrefs(c.localPrefs.data, c.localPrefs.size, i) != ROLLBACK_OK)
            Error_Report("%s", "rollback_create_game failed to set the default player preferences.");
    }
}

// Differs from the sync test in three ways: one player, no deferred destroying, and the
// preferences set through the session's local player. It also uses the peer game's CreateGame,
// with port 0.
void CreateSinglePlayer() {
    RollbackContext& c = Rollback_Context();
    DebugConsole->Printf("%s", "Starting in single player mode.\n");
    c.session = std::make_unique<RollbackSession>();
    c.session->CreateGame(Rollback_Listener(), 1, Input_Size(), 0, c.manualStart, c.usePlayerPrefs);
    Rollback_SetFrameCallback(true);
    c.localPlayerId = 0;
    Rollback_AddPlayerInfo(0, false);
    // The defaults of RollbackPlayer describe the one local player; a change to them would change
    // single player mode.
    RollbackPlayer player;
    int32_t handle = -1;
    c.session->AddPlayer(player, &handle);
    if (c.localPrefs.set && c.session->SetLocalPrefs(c.localPrefs.data, c.localPrefs.size) != ROLLBACK_OK)
        Error_Report("%s", "rollback_create_game failed to set the default player preferences.");
}

// The players of the command line's list, each at its address; the game info event then tells
// the scripts who is who, as a relay's answer would.
bool AddListedPlayers(Peer2PeerBackend& backend, const PeerHostSettings& settings, int32_t players) {
    RollbackContext& c = Rollback_Context();
    // Checked before a player is added, so a mismatch leaves none half registered. A joining
    // runner cannot fail here, because F_RollbackJoinGame takes its player count from this same
    // list.
    if (int32_t(settings.players.size()) != players) {
        Error_Report("rollback_create_game, rollback_peers lists %d players but the game has %d.",
                     int32_t(settings.players.size()), players);
        return false;
    }
    for (int32_t i = 0; i < players; ++i) {
        Rollback_AddPlayerInfo(i, false);
        RollbackPlayer player;
        player.type = i + 1 == settings.localPlayer ? RollbackPlayer::LOCAL : RollbackPlayer::REMOTE;
        player.number = i + 1;
        player.address = settings.players[size_t(i)].host;
        player.port = settings.players[size_t(i)].port;
        int32_t handle = -1;
        c.session->AddPlayer(player, &handle);
    }
    // Raised after the loop, when all players are in place and the backend can name the local
    // one's queue. It goes directly to the listener, since no relay is there to send it.
    RollbackEvent info;
    info.code = ROLLBACK_GAME_INFO;
    info.a = backend.LocalQueue();
    info.b = players;
    Rollback_Listener()->OnEvent(info);
    return true;
}

// Serves both creating and joining. A peer list from the command line takes precedence and the
// relay is then not contacted; with an empty list the players are left for the relay to bring
// together.
bool CreateMultiplayer(int32_t players) {
    RollbackContext& c = Rollback_Context();
    const PeerHostSettings& settings = Rollback_HostSettings();
    DebugConsole->Printf("Starting a multiplayer game of %d players on port %d.\n", players, settings.port);
    c.session = std::make_unique<RollbackSession>();
    Peer2PeerBackend* backend = c.session->CreateGame(Rollback_Listener(), players, Input_Size(), settings.port,
                                                      c.manualStart, c.usePlayerPrefs);
    Rollback_SetFrameCallback(true);
    Rollback_SetDeferDestroy(true);
    // The backend is used directly by both ways of finding players, so a failed creation has to
    // stop here.
    if (backend == nullptr) return false;
    if (!settings.players.empty()) return AddListedPlayers(*backend, settings, players);
    const RelaySettings& relay = Rollback_RelaySettings();
    sockaddr_in server{};
    // The address is resolved before the backend hears of it, so UseRelay is not handed the zeroed
    // one. The player count, by contrast, already went to the session above.
    if (!Udp_Address(relay.host.c_str(), relay.port, &server)) {
        Error_Report("rollback_create_game, the relay address %s:%d is no address.", relay.host.c_str(), relay.port);
        return false;
    }
    backend->UseRelay(server, settings.room, settings.port);
    return true;
}

// Picks one of three sessions. With (2) or (2, true) it is a sync test, with (1, false) single
// player, and with (3, false) multiplayer; so a real game needs an explicit false.
QN_BUILTIN_HANDLER(F_RollbackCreateGame) {
    RollbackContext& c = Rollback_Context();
    EnterRollbackGame();
    const CInstance* caller = Instance_FromObject(self);
    // Only a warning, and creation goes on. A caller that is no instance at all gives null and is
    // not warned about.
    if (caller != nullptr && (caller->m_instanceFlags & INSTANCE_MANAGED) == 0)
        DebugConsole->Printf("%s", "Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    c.numPlayers = ReadInt32(args, 0);
    if (c.numPlayers < 1 || c.numPlayers > MAX_PLAYERS)
        return Error_Report("rollback_create_game, number of players set to %d but must be in the range 1 to 4.",
                            c.numPlayers);
    const bool syncTest = !Given(argc, args, 1) || ReadBool(args, 1);
    c.sessionType = syncTest ? ROLLBACK_SYNC_TEST : c.numPlayers == 1 ? ROLLBACK_SINGLE_PLAYER : ROLLBACK_MULTIPLAYER;
    // Must come before the session is made, because each of the creating functions passes
    // Input_Size() to it and the size depends on the inputs installed.
    Input_InstallDefaults();
    if (c.sessionType == ROLLBACK_SYNC_TEST) return CreateSyncTest();
    if (c.sessionType == ROLLBACK_SINGLE_PLAYER) return CreateSinglePlayer();
    CreateMultiplayer(c.numPlayers);
}

// Takes the same path as a multiplayer creation, but the count comes from the settings instead of
// the script: a list of three peers gives 3, no list gives 4. It is always multiplayer, even for a
// list of one.
QN_BUILTIN_HANDLER(F_RollbackJoinGame) {
    RollbackContext& c = Rollback_Context();
    EnterRollbackGame();
    // A joining runner learns the room's size from its peer list, or from the relay.
    const size_t listed = Rollback_HostSettings().players.size();
    c.numPlayers = listed > 0 ? int32_t(listed) : MAX_PLAYERS;
    c.sessionType = ROLLBACK_MULTIPLAYER;
    Input_InstallDefaults();
    // The session's own events say when it is joined; the call itself answers false.
    CreateMultiplayer(c.numPlayers);
    SetBool(result, false);
}

QN_BUILTIN_HANDLER(F_RollbackStartGame) {
    RollbackContext& c = Rollback_Context();
    // A call without a session or during a running game does nothing, so scripts may repeat it.
    if (c.session != nullptr && !c.running) c.session->StartGame();
}

// With running false, reads through rollback_get_input and rollback_get_info are refused at once,
// even while the reset itself still waits for the session's frame.
QN_BUILTIN_HANDLER(F_RollbackLeaveGame) {
    Rollback_SetGameMode(false);
    Rollback_Context().resetRequested = true;
    Rollback_Context().running = false;
    // Without a session's frame (a joined game, a multiplayer game not hosted here) no frame would
    // ever carry the reset out.
    if (!Rollback_OwnsFrame()) Rollback_ResetSession();
}

// ---- what a running game reads ----

QN_BUILTIN_HANDLER(F_RollbackGetInput) {
    // The running check comes first, so a call made too early gets that message and not one about
    // a missing player_id.
    const RollbackContext& c = Rollback_Context();
    if (!c.running)
        return Error_Report("%s", "Do not read player input before the game has started. Call to rollback_get_input().");
    const int32_t player = PlayerArgument(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_input().");
    ReleaseResult(result);
    // The sync test is told apart because there one machine simulates every player.
    Input_ToStruct(player, c.sessionType == ROLLBACK_SYNC_TEST, result);
}

QN_BUILTIN_HANDLER(F_RollbackGetInfo) {
    if (!Rollback_Context().running)
        return Error_Report("%s", "Do not read player info before the game has started. Call to rollback_get_info().");
    const int32_t player = PlayerArgument(
        self, argc, args, "Could not find player_id on this instance, you need to pass it in to rollback_get_info().");
    ReleaseResult(result);
    Rollback_InfoStruct(player, result);
}

// The choice is kept for CreateSyncTest, which applies it to a new session, and passed on at once
// when a session is already open.
QN_BUILTIN_HANDLER(F_RollbackUseRandomInput) {
    RollbackContext& c = Rollback_Context();
    c.randomInput = ReadBool(args, 0);
    if (c.session != nullptr) c.session->SetRandomInput(c.randomInput);
}

QN_BUILTIN_HANDLER(F_RollbackDisplayEvents) {
    // Called without an argument it turns the display on; false has to be passed to turn it off.
    Rollback_Context().displayEvents = Given(argc, args, 0) ? ReadBool(args, 0) : true;
}

// Without a session the pending request is left standing. With one it is cleared before the call,
// as this call answers it, and any result but ROLLBACK_OK reads as false.
QN_BUILTIN_HANDLER(F_RollbackSyncOnFrame) {
    RollbackContext& c = Rollback_Context();
    if (c.session == nullptr) return SetBool(result, false);
    c.userSyncRequested = false;
    SetBool(result, c.session->SyncOnFrame(false) == ROLLBACK_OK);
}

// The handlers repeat these names in their error messages, so a rename has to be made in both
// places. Optional arguments are in brackets in the signatures, and their handlers test them with
// Given or read them through PaddedArgs.
constexpr BuiltinRow ROLLBACK_ROWS[] = {
    Guarded<0, F_RollbackUseManualStart>("rollback_use_manual_start", "-> none",
        "makes a rollback game wait for rollback_start_game instead of starting once all have joined"),
    {"rollback_chat", F_RollbackChat, 2, "message, [player] -> none",
     "sends a chat line to the other players, or one of them"},
    Guarded<1, F_RollbackUsePlayerPrefs>("rollback_use_player_prefs", "[default] -> none",
        "makes each player bring their own preferences, starting from a default"),
    Guarded<1, F_RollbackSetPlayerPrefs>("rollback_set_player_prefs", "prefs -> none",
        "sets this player's preferences, for the others to read"),
    Guarded<1, F_RollbackGetPlayerPrefs>("rollback_get_player_prefs", "[player] -> any",
        "a player's preferences (undefined when none)"),
    {"rollback_define_player", F_RollbackDefinePlayer, 1, "object, [layer] -> none",
     "sets the object made for each player as the game starts"},
    Guarded<1, F_RollbackDefineInput>("rollback_define_input", "inputs -> none",
        "sets the inputs each player sends, from a struct of names and keys or buttons"),
    {"rollback_define_mock_input", F_RollbackDefineMockInput, 1, "player, inputs -> none",
     "sets the input a player with no one playing sends"},
    Guarded<1, F_RollbackDefineInputFrameDelay>("rollback_define_input_frame_delay", "frames -> none",
        "sets how many frames late each player's input is used"),
    Guarded<1, F_RollbackDefineExtraNetworkLatency>("rollback_define_extra_network_latency", "milliseconds -> none",
        "adds a delay to every datagram, to try a slow network"),
    Guarded<1, F_RollbackCreateGame>("rollback_create_game", "players, [sync_test] -> none",
        "starts a rollback game for that many players (alone: a sync test)"),
    Guarded<1, F_RollbackJoinGame>("rollback_join_game", "-> bool", "joins a rollback game another runner created"),
    Guarded<1, F_RollbackStartGame>("rollback_start_game", "-> none",
        "starts a rollback game that waits for a manual start"),
    Guarded<1, F_RollbackLeaveGame>("rollback_leave_game", "-> none", "leaves the rollback game"),
    Guarded<1, F_RollbackGetInput>("rollback_get_input", "[player] -> struct",
        "a player's input this frame, one member per input defined"),
    Guarded<1, F_RollbackGetInfo>("rollback_get_info", "[player] -> struct",
        "a player's state: whether it is local, connected and the rest"),
    Guarded<1, F_RollbackUseRandomInput>("rollback_use_random_input", "enable -> none",
        "makes the players send random input, to test the game's sync"),
    Guarded<1, F_RollbackDisplayEvents>("rollback_display_events", "[enable] -> none",
        "shows the rollback session's events on the console or not"),
    Guarded<1, F_RollbackSyncOnFrame>("rollback_sync_on_frame", "-> bool",
        "holds back the frame until the players are in step; false without a session"),
};

}  // namespace

// The table is passed whole, so a new built-in needs a handler and a row, and nothing here.
void Rollback_RegisterBuiltins() { RegisterBuiltins(ROLLBACK_ROWS); }
