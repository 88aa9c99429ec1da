/*
 * Implements what a rollback session asks of the game: saving, loading, logging and comparing
 * states, simulating one frame and taking events. A saved state is the frame number, the instance
 * state, the previous frame's inputs and the random state, and loading reads them in that order.
 * AdvanceFrame fetches the inputs, runs the step, settles resets and room changes, and only then
 * reports the frame as done. Events other than game start and time sync go through Apply, which
 * updates the shared Rollback_Context before scripts receive the event with its struct.
 */
#include "runner/rollback/session/Rollback_Listener.h"

#include <cstring>

#include "runner/instances/events/Event_Kinds.h"
#include "runner/instances/events/Event_Perform.h"
#include "runner/instances/Function_Instance.h"
#include "runner/instances/Instance_Class.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/instances/Room_InstanceList.h"
#include "runner/instances/Room_Target.h"
#include "runner/library/math/Random.h"
#include "runner/rollback/session/Rollback_Frame.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_PlayerObjects.h"
#include "runner/rollback/state/Rollback_RefWalk.h"
#include "runner/rollback/state/Rollback_StateBytes.h"
#include "runner/rollback/state/Rollback_StateDiff.h"
#include "runner/rollback/state/Rollback_StateRestore.h"
#include "runner/rollback/state/Rollback_StateSummary.h"
#include "runner/rollback/state/Rollback_StateWriter.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"

namespace {

constexpr uint32_t NOT_LIVE = INSTANCE_MARKED_DELETED | INSTANCE_DESTROY_DEFERRED;

Rollback::QNSessionListener g_listener;

// Null when no session exists, so callers test it; the context keeps ownership.
RollbackSession* Session() { return Rollback_Context().session.get(); }

// The caller owns the block and returns it through FreeBuffer. Empty input still gets a one-byte
// block, and the copy is skipped.
uint8_t* NewBlock(const uint8_t* bytes, size_t size) {
    auto* block = new uint8_t[size > 0 ? size : 1];
    if (size > 0) std::memcpy(block, bytes, size);
    return block;
}

// Every active managed instance that is neither deleted nor waiting for its deferred destroy.
template <typename Visit>
void ForEachLiveManaged(Visit&& visit) {
    // The next link is read after the visit, so a visitor must not free the instance it is given.
    RoomInstanceList* list = Room_CurrentInstanceList();
    if (list == nullptr) return;
    for (CInstance* i = list->head; i != nullptr; i = i->m_pRoomNext)
        if ((i->m_instanceFlags & INSTANCE_MANAGED) != 0 && (i->m_instanceFlags & NOT_LIVE) == 0) visit(i);
}

void GameStart() {
    RollbackContext& c = Rollback_Context();
    DebugConsole->Printf("Game is running! You are player %u.\n", uint32_t(c.localPlayerId));
    // An instance of -1 means the player has no object yet. emplace keeps an entry that is already
    // there.
    c.playerInstances.emplace(c.localPlayerId, -1);
    // A sync test enters all ids from 0 to numPlayers - 1 here; otherwise other players are
    // entered as their connected events arrive.
    if (c.sessionType == ROLLBACK_SYNC_TEST)
        for (int32_t i = 0; i < c.numPlayers; ++i) c.playerInstances.emplace(i, -1);
    c.running = true;
    // Sizes the buffers for the final player count before any frame is simulated or its inputs
    // split.
    Input_SizeBuffers(c.numPlayers);
    c.currentFrame = 0;
    Rollback_SetFrame(0);
    // Seeded before the player objects are made, so random numbers drawn while creating them
    // already follow the session's seed.
    Random_SetSeed(uint32_t(c.randomSeed));
    RollbackState_CheckReferences(DebugConsole);
    Rollback_CreatePlayerObjects();
    // Instances that were animating before the start go back to their first image.
    ForEachLiveManaged([](CInstance* i) { i->image_index = 0; });
    Rollback_RaiseStartEvent(true);
}

// A player without an info entry is ignored; no entry is created for it.
void SetStatus(int32_t player, const char* status) {
    auto found = Rollback_Context().playerInfo.find(player);
    if (found != Rollback_Context().playerInfo.end()) found->second.status = status;
}

// Only raises flags and leaves the session object alone. AdvanceFrame sees resetRequested after
// its step and returns false.
void EndSession() {
    Rollback_Context().resetRequested = true;
    Rollback_Context().running = false;
}

void DestroyPlayerObject(int32_t player) {
    auto& instances = Rollback_Context().playerInstances;
    const auto found = instances.find(player);
    if (found == instances.end()) return;
    // An entry of -1 has no instance to destroy and is only erased. Once erased, the player no
    // longer counts in AvatarsReady.
    if (found->second >= 0) Instance_DestroyMatching(nullptr, nullptr, found->second, true, false);
    instances.erase(found);
}

void StorePrefs(int32_t player, const std::string& bytes, ZKObjectBase* param) {
    PlayerPrefs prefs;
    // A longer payload is cut at ROLLBACK_MAX_PREFS_BYTES, and size records the cut length.
    prefs.size = uint32_t(std::min<size_t>(bytes.size(), ROLLBACK_MAX_PREFS_BYTES));
    std::memcpy(prefs.data, bytes.data(), prefs.size);
    prefs.set = true;
    Rollback_Context().playerPrefs[player] = prefs;
    RValue value = RValue_MakeUndefined();
    Rollback_PrefsValue(prefs, &value);
    param->AddValue("preferences", &value, STRUCT_MEMBER_FLAGS);
    RValue_Free(&value);
}

void GameInfo(const RollbackEvent& e) {
    RollbackContext& c = Rollback_Context();
    Random_SetSeed(uint32_t(c.randomSeed));
    // In this event a is the local player's own id and b the number of players, which GameStart
    // later uses to size the input buffers.
    c.localPlayerId = e.a;
    c.numPlayers = e.b;
    c.connected = true;
    // The delay and latency settings are passed to the session at this point, and local
    // preferences only when they are both in use and set.
    if (RollbackSession* session = Session()) {
        session->SetFrameDelay(c.inputFrameDelay);
        session->SetExtraLatency(c.extraNetworkLatency);
        if (c.usePlayerPrefs && c.localPrefs.set) session->SetLocalPrefs(c.localPrefs.data, c.localPrefs.size);
    }
}

void Chat(const RollbackEvent& e, ZKObjectBase* param) {
    param->AddString("message", e.text.c_str(), STRUCT_MEMBER_FLAGS);
    param->AddInt("from", e.a, STRUCT_MEMBER_FLAGS);
    param->AddInt("to", e.b, STRUCT_MEMBER_FLAGS);
    // A recipient of -1 stands for everyone.
    if (e.b == -1)
        DebugConsole->Printf("Received chat message from player %d to everyone: \"%s\".\n", e.a, e.text.c_str());
    else
        DebugConsole->Printf("Received chat message from player %d to %d: \"%s\".\n", e.a, e.b, e.text.c_str());
}

// Fills the event's struct and changes the context as the event says.
void Apply(const RollbackEvent& e, ZKObjectBase* param) {
    RollbackContext& c = Rollback_Context();
    switch (e.code) {
        case ROLLBACK_PEER_CONNECTED:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Connected to player %d.\n", e.a);
            // A player that already has an instance keeps it, since emplace does not overwrite.
            c.playerInstances.emplace(e.a, -1);
            break;
        case ROLLBACK_PEER_SYNCHRONIZING:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            param->AddInt("count", e.b, STRUCT_MEMBER_FLAGS);
            param->AddInt("total", e.total, STRUCT_MEMBER_FLAGS);
            // Logged for the first step only: with a total of 5 it prints 20%. The test for 0
            // guards the division.
            if (e.b == 1 && e.total != 0)
                DebugConsole->Printf("Synchronizing with player %d, progress: %d%%\n", e.a, 100 / e.total);
            break;
        case ROLLBACK_PEER_SYNCHRONIZED:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Synchronized with player %d.\n", e.a);
            break;
        case ROLLBACK_PEER_DISCONNECTED:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Disconnected from player %u.\n", uint32_t(e.a));
            // The player's object and its playerInstances entry go, while the playerInfo entry
            // stays and takes the new status.
            DestroyPlayerObject(e.a);
            SetStatus(e.a, "DISCONNECTED");
            break;
        case ROLLBACK_CONNECTION_INTERRUPTED:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            param->AddInt("timeout", e.b, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Connection to player %u interrupted, timeout: %d\n", uint32_t(e.a), e.b);
            SetStatus(e.a, "INTERRUPTED");
            break;
        case ROLLBACK_CONNECTION_RESUMED:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Connection to player %u resumed.\n", uint32_t(e.a));
            SetStatus(e.a, "RESUMED");
            break;
        case ROLLBACK_GAME_FULL:
            DebugConsole->Printf("%s", "Game is full!\n");
            EndSession();
            break;
        case ROLLBACK_GAME_INFO:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            param->AddInt("num_players", e.b, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Server says you are player %d of total %d players.\n", e.a, e.b);
            GameInfo(e);
            break;
        case ROLLBACK_CLIENT_VERSION_UNSUPPORTED:
            DebugConsole->Printf("%s", "Client version unsupported\n");
            EndSession();
            break;
        case ROLLBACK_PROTOCOL_ERROR:
            DebugConsole->Printf("Unsupported protocol version. Error: %s\n", e.text.c_str());
            EndSession();
            break;
        case ROLLBACK_GAME_ENDED:
            DebugConsole->Printf("The game has ended. Error: %s\n", e.text.c_str());
            // Lifts the guard on managed objects and, if the mode was on, rebuilds the collision
            // tree before the reset is requested.
            Rollback_SetGameMode(false);
            EndSession();
            break;
        case ROLLBACK_CHAT_MESSAGE: Chat(e, param); break;
        case ROLLBACK_PLAYER_PREFS:
            param->AddInt("player_id", e.a, STRUCT_MEMBER_FLAGS);
            DebugConsole->Printf("Preferences set for player %d.\n", e.a);
            StorePrefs(e.a, e.payload, param);
            break;
        case ROLLBACK_LATENCY_TOO_HIGH:
            DebugConsole->Printf("%s", "Latency too high, not allowed to join game.\n");
            EndSession();
            break;
        // An unlisted code changes nothing in the context, but OnEvent still raises the script
        // event with an empty struct.
        default: break;
    }
}

}  // namespace

namespace Rollback {

bool QNSessionListener::SaveGameState(uint8_t** state, int32_t* size, uint8_t** idList, int32_t* idListSize) {
    RollbackContext& c = Rollback_Context();
    StateBuffer out;
    out.U64(uint64_t(c.currentFrame));
    std::vector<uint8_t> ids;
    int32_t instances = 0;
    // The outputs are assigned only at the end, so a failed write allocates no blocks and leaves
    // the caller's pointers untouched.
    if (!RollbackState_Write(out, &ids, &instances)) return false;
    if (RollbackSession* session = Session()) {
        // Taken before the inputs and random state are appended, so this size covers only the
        // frame number and the instance state.
        session->lastStateSize = uint32_t(out.Size());
        session->lastStateObjects = uint32_t(instances);
    }
    // Written without a length. LoadGameState takes as many bytes as its own buffer holds, so the
    // input size and player count must be the same at both times.
    const std::vector<uint8_t>& inputs = Input_PreviousFrame();
    out.Raw(inputs.data(), inputs.size());
    RandomSavedState random;
    Random_SaveState(&random);
    out.Raw(&random, sizeof random);
    *state = NewBlock(out.Data(), out.Size());
    *size = int32_t(out.Size());
    *idList = NewBlock(ids.data(), ids.size());
    *idListSize = int32_t(ids.size());
    return true;
}

bool QNSessionListener::LoadGameState(const uint8_t* state, int32_t size, const uint8_t* idList, int32_t idListSize) {
    if (state == nullptr || size < 0 || idListSize < 0) return false;
    RollbackContext& c = Rollback_Context();
    const std::vector<uint8_t> copy(state, state + size);
    StateCursor in(copy.data(), copy.size());
    uint64_t frame = 0;
    if (!in.U64(&frame)) return false;
    // The frame is put back before the instances, so the guard already stamps with the restored
    // frame while they are rebuilt.
    c.currentFrame = int64_t(frame);
    Rollback_SetFrame(c.currentFrame);
    if (!RollbackState_Restore(in, idList, size_t(idListSize), c.currentFrame)) return false;
    std::vector<uint8_t>& inputs = Input_PreviousFrame();
    const uint8_t* savedInputs = in.Bytes(inputs.size());
    const uint8_t* savedRandom = in.Bytes(sizeof(RandomSavedState));
    // Both tails are checked before either is applied, so a state that ends early leaves the
    // inputs and the random generator as they were. The instances have already been restored by
    // then.
    if (savedInputs == nullptr || savedRandom == nullptr) return false;
    std::memcpy(inputs.data(), savedInputs, inputs.size());
    RandomSavedState random;
    std::memcpy(&random, savedRandom, sizeof random);
    Random_RestoreState(&random);
    return true;
}

bool QNSessionListener::LogGameState(const char*, const uint8_t* state, int32_t size) {
    DebugConsole->Printf("%s", "--------------------------\n");
    // The state does not record how many input bytes it holds, so the count is passed along.
    RollbackState_WriteSummary(DebugConsole, state, size_t(size > 0 ? size : 0), Input_PreviousFrame().size());
    DebugConsole->Printf("%s", "\n");
    for (int32_t i = 0; i < size; ++i) {
        DebugConsole->Printf("%02x ", state[i]);
        // Breaks the hex dump into rows of 32 bytes.
        if ((i + 1) % 32 == 0) DebugConsole->Printf("%s", "\n");
    }
    DebugConsole->Printf("%s", "\n--------------------------\n");
    return false;
}

bool QNSessionListener::CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second,
                                          int32_t secondSize) {
    StateDiff diff(DebugConsole);
    // Negative sizes are treated as empty. The differences go to the console, and the result is
    // true whatever they are.
    diff.Run(first, size_t(firstSize > 0 ? firstSize : 0), second, size_t(secondSize > 0 ? secondSize : 0));
    return true;
}

// Matches the new[] in NewBlock.
void QNSessionListener::FreeBuffer(uint8_t* block) { delete[] block; }

bool QNSessionListener::AdvanceFrame() {
    RollbackContext& c = Rollback_Context();
    RollbackSession* session = Session();
    if (session == nullptr) return false;
    int32_t disconnected = 0;
    // Without synchronized inputs the frame is not simulated and the counter stays where it is.
    if (session->SyncInput(Input_CurrentFrame(), Input_FrameBytes(), &disconnected) != ROLLBACK_OK) return false;
    // Has to precede the step, because scripts running in it read the per-player buffers.
    Input_SplitFrame();
    Rollback_Phases().step();
    if (c.resetRequested) return false;
    // The request is used up here. Any room change asked for in the step is dropped too, and
    // returning before the counter moves lets the same frame number run again.
    if (c.userSyncRequested) {
        c.userSyncRequested = false;
        DebugConsole->Printf("sync_on_frame called from user, so rerun frame: %d.\n", int32_t(c.currentFrame));
        RoomTarget = ROOM_TARGET_NONE;
        return false;
    }
    if (RoomTarget != ROOM_TARGET_NONE) {
        // A room change goes ahead only if the session accepts a sync at this frame. On failure
        // the target is cleared and the counter does not move.
        if (session->SyncOnFrame(true) != ROLLBACK_OK) {
            DebugConsole->Printf("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                 long(c.currentFrame), RoomTarget);
            RoomTarget = ROOM_TARGET_NONE;
            return false;
        }
        DebugConsole->Printf("Success sync_on_frame: %ld, change room to %d.\n", long(c.currentFrame), RoomTarget);
    }
    // The counter and both guard frames move before the room change, so a destroy deferred during
    // it is stamped with the new frame.
    ++c.currentFrame;
    Rollback_SetFrame(c.currentFrame);
    Rollback_SetConfirmedFrame(session->GetConfirmedFrame());
    if (RoomTarget != ROOM_TARGET_NONE) {
        // A true result stops here, before the session is told that the frame is done.
        if (Rollback_Phases().roomChange()) return false;
        // A new room goes through the same checks and player object creation as GameStart, but
        // keeps the frame counter and the random sequence running.
        RollbackState_CheckReferences(DebugConsole);
        Rollback_CreatePlayerObjects();
        Rollback_RaiseStartEvent(false);
    }
    session->AdvanceFrame();
    return true;
}

bool QNSessionListener::OnEvent(const RollbackEvent& event) {
    // Game start and time sync return before a struct is built, so they do not raise the event
    // performed below.
    if (event.code == ROLLBACK_GAME_STARTED) {
        GameStart();
        return true;
    }
    if (event.code == ROLLBACK_TIME_SYNC) {
        Rollback_StartTimeSync(event.a);
        return true;
    }
    RValue param = Rollback_NewStruct();
    // The context is updated first, and the event id and struct are set before the event is
    // performed, so its handlers see all of it.
    Apply(event, param.pObj);
    Rollback_Context().eventId = event.code;
    Rollback_SetEventParam(param);
    Event_PerformAll(EVENT_TYPE_OTHER, EVENT_OTHER_ROLLBACK_EVENT);
    return true;
}

bool QNSessionListener::AvatarsReady() {
    const RollbackContext& c = Rollback_Context();
    // One player without an info entry or a loaded avatar makes the whole answer false; with no
    // players it is true.
    for (const auto& [player, instance] : c.playerInstances) {
        const auto info = c.playerInfo.find(player);
        if (info == c.playerInfo.end() || !Rollback_AvatarLoaded(info->second.avatarSprite)) return false;
    }
    return true;
}

}  // namespace Rollback

// The listener is a static object shared by all callers, so none of them may delete it.
SessionListener* Rollback_Listener() { return &g_listener; }
