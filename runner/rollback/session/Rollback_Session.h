// The rollback context and the session front.
//
// The runner keeps one context: the settings a game makes before it creates its session and the
// state of that session, shared by the built-ins, the listener, the frame callback and the input
// definitions. The session front owns the current backend and forwards every operation to it;
// with no backend each answers ROLLBACK_NO_BACKEND (the confirmed frame -1). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "runner/library/math/Random.h"
#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/runtime/values/RValue.h"

class Peer2PeerBackend;

enum RollbackSessionType : int32_t {
    ROLLBACK_SINGLE_PLAYER = 0,
    ROLLBACK_SYNC_TEST = 1,
    ROLLBACK_MULTIPLAYER = 2,
    ROLLBACK_NO_SESSION = 3,
};

struct PlayerInfo {
    std::string name;
    std::string avatarUrl;
    std::string status = "JOINED";  // "JOINED", "DISCONNECTED", "INTERRUPTED" or "RESUMED"
    int32_t avatarSprite = -1;
    bool guest = false;
    std::string userId;
};

// One preference value in the saved-state value encoding; always copied whole.
struct PlayerPrefs {
    uint32_t size = 0;
    bool set = false;
    uint8_t data[ROLLBACK_MAX_PREFS_BYTES] = {};
};

class RollbackSession {
public:
    RollbackSession() = default;
    RollbackSession(const RollbackSession&) = delete;
    RollbackSession& operator=(const RollbackSession&) = delete;

    // A single-player backend for one player; for more, the peer backend on the local port
    // (returned, so the hosting procedure can add the players or its relay; null for one player).
    Peer2PeerBackend* CreateGame(SessionListener* listener, int32_t players, int32_t inputSize, int32_t localPort,
                                 bool manualStart, bool usePrefs);
    // All players on this machine, every frame run twice and the two states compared.
    void CreateSyncTest(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart, bool usePrefs);
    bool HasBackend() const { return m_backend != nullptr; }
    // Tests put a backend of their own in.
    void SetBackend(std::unique_ptr<Backend> backend) { m_backend = std::move(backend); }

    int32_t Tick();
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle);
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size);
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags);
    int32_t AdvanceFrame();
    int32_t SetFrameDelay(int32_t frames);
    int32_t SetExtraLatency(int32_t milliseconds);
    int32_t SetRandomInput(bool on);
    int32_t SyncOnFrame(bool roomChange);
    int32_t StartGame();
    // recipient: a player number, or -1 for every player.
    int32_t Chat(const char* text, int32_t recipient);
    int32_t SetLocalPrefs(const uint8_t* bytes, uint32_t size);
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player);
    int32_t GetConfirmedFrame();

    RollbackNetworkStats stats;
    uint32_t lastStateSize = 0;
    uint32_t lastStateObjects = 0;

private:
    std::unique_ptr<Backend> m_backend;
};

struct RollbackContext {
    bool created = false;
    bool resetRequested = false;
    bool connected = false;
    bool running = false;
    int32_t numPlayers = 0;
    int32_t localPlayerId = -1;  // -1: a spectator that supplies no input
    int32_t inputFrameDelay = -1;
    int32_t extraNetworkLatency = 0;
    int32_t randomSeed = 0;
    int32_t playerObject = -1;  // -1: the session makes no player objects
    std::string playerLayer;
    int32_t sessionType = ROLLBACK_NO_SESSION;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool usePlayerPrefs = false;
    PlayerPrefs localPrefs;
    int64_t currentFrame = 0;
    int64_t eventId = 0;
    RValue eventParam = RValue_MakeUndefined();  // a struct held by the context's root, or undefined
    RandomSavedState simulationRandomState{};
    std::map<int32_t, int32_t> playerInstances;  // player id -> instance id (-1: none yet)
    std::map<int32_t, PlayerInfo> playerInfo;
    std::map<int32_t, PlayerPrefs> playerPrefs;
    int64_t timeSyncDeadline = 0;  // microseconds of the runner's clock
    std::unique_ptr<RollbackSession> session;
    // Set by the runner when a frame must run again because its sync on frame came from the user.
    bool userSyncRequested = false;
};

RollbackContext& Rollback_Context();
// The event parameter the scripts read next; the context keeps the struct alive.
void Rollback_SetEventParam(const RValue& param);
// Back to no session: what the session reset restores (the settings that outlive a session keep
// their values).
void Rollback_ResetContext();
// Everything back to the start values, for tests.
void Rollback_ClearContext();

// The value "api_env" on the command line, and the host the API server answers with.
void Rollback_SetApiHost(const std::string& host);
const std::string& Rollback_ApiHost();
