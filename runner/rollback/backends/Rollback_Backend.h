// The two interfaces a rollback session is built from, and the simplest backend.
//
// A session talks to its players through one Backend (polling, players, inputs, frames,
// preferences, chat, settings); backends reach the game only through a SessionListener (save,
// load, log and compare states, free a state, advance a frame, raise an event, ask whether the
// avatars are loaded). Backends report misuse with the result codes below, never by throwing, and
// their callers decide what a code means to the player. An operation a backend has no use for
// answers ROLLBACK_NOT_SUPPORTED.
//
// SinglePlayerBackend keeps one local player with no saved states and no rollback: the input of a
// frame is simply the input added for it. It starts the game on its first poll unless a manual
// start or player preferences hold the start back until StartGame. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What backends answer.
enum RollbackResult : int32_t {
    ROLLBACK_OK = 0,
    ROLLBACK_NO_BACKEND = 1,  // the session front holds no backend
    ROLLBACK_PLAYER_OUT_OF_RANGE = 3,
    ROLLBACK_NOT_SUPPORTED = 5,
    ROLLBACK_NOT_SYNCHRONIZED = 6,  // the game has not started
    ROLLBACK_IN_ROLLBACK = 7,
    ROLLBACK_PLAYER_DISCONNECTED = 9,
    ROLLBACK_TOO_MANY_SPECTATORS = 10,
    ROLLBACK_INVALID_REQUEST = 11,
    ROLLBACK_NOT_CONFIRMED = 12,
    ROLLBACK_INVALID_USER_TOKEN = 13,
    ROLLBACK_PREFS_TOO_LARGE = 14,
};

// The codes of the events backends raise, as scripts read them in rollback_event_id.
enum RollbackEventCode : int32_t {
    ROLLBACK_PEER_CONNECTED = 1000,
    ROLLBACK_PEER_SYNCHRONIZING = 1001,
    ROLLBACK_PEER_SYNCHRONIZED = 1002,
    ROLLBACK_GAME_STARTED = 1003,
    ROLLBACK_PEER_DISCONNECTED = 1004,
    ROLLBACK_TIME_SYNC = 1005,
    ROLLBACK_CONNECTION_INTERRUPTED = 1006,
    ROLLBACK_CONNECTION_RESUMED = 1007,
    ROLLBACK_GAME_FULL = 1008,
    ROLLBACK_GAME_INFO = 1009,
    ROLLBACK_CLIENT_VERSION_UNSUPPORTED = 1010,
    ROLLBACK_PROTOCOL_ERROR = 1011,
    ROLLBACK_GAME_ENDED = 1012,
    ROLLBACK_CHAT_MESSAGE = 1013,
    ROLLBACK_PLAYER_PREFS = 1014,
    ROLLBACK_LATENCY_TOO_HIGH = 1015,
};

// The most bytes of one player's input the local backends carry, and of one preference value.
constexpr int32_t ROLLBACK_MAX_INPUT_BYTES = 30;
constexpr uint32_t ROLLBACK_MAX_PREFS_BYTES = 800;
// The most bytes of an event's text: a chat's, and any other's.
constexpr size_t ROLLBACK_CHAT_TEXT_BYTES = 127;
constexpr size_t ROLLBACK_EVENT_TEXT_BYTES = 255;

// An event a backend raises. a, b and the payload mean what the code says: a count and a total
// (1001), a sender and a recipient with a chat text (1013), a player and the preference bytes
// (1014, b their size), a text alone for 1011 and 1012 (with a code byte for 1011).
struct RollbackEvent {
    int32_t code = 0;
    int32_t a = 0;
    int32_t b = 0;
    int32_t total = 0;
    uint8_t codeByte = 0;
    std::string text;     // at most ROLLBACK_CHAT_TEXT_BYTES for chat, ROLLBACK_EVENT_TEXT_BYTES for the others
    std::string payload;  // the preference bytes, at most ROLLBACK_MAX_PREFS_BYTES
};

// One player as a backend takes it: number from 1.
struct RollbackPlayer {
    enum Type : int32_t { LOCAL = 0, REMOTE = 1, SPECTATOR = 2 };
    int32_t type = LOCAL;
    int32_t number = 1;
    std::string address;  // remote players only
    int32_t port = 0;
};

// One remote endpoint in the session's statistics.
struct RollbackRemoteStats {
    int32_t endpoint = 0;
    int32_t localFrameAdvantage = 0;
    int32_t roundTripTime = 0;
    int32_t remoteFrameRate = 0;
    int32_t remoteInputDelay = 0;
};

// One endpoint's figures (GetNetworkStats), and the session's, which the peer backend fills each
// poll (UpdateStats); the local backends leave it as it is.
struct RollbackNetworkStats {
    int32_t sendQueueLength = 0;
    int32_t pingMilliseconds = 0;
    int32_t kbpsSent = 0;
    int32_t localFramesBehind = 0;
    int32_t remoteFramesBehind = 0;

    int32_t kilobitsSentPerSecond = 0;
    int32_t kilobitsReceivedPerSecond = 0;
    int32_t packetsSentPerSecond = 0;
    int32_t packetsReceivedPerSecond = 0;
    int32_t averageFrameRate = 0;
    uint32_t rolledBackFrames = 0;
    int32_t localInputDelay = 0;
    int32_t framesSlept = 0;
    uint32_t rejectedInputs = 0;
    int32_t relayPing = -1;  // -1 without a relay
    std::vector<RollbackRemoteStats> remotes;
};

// The contract between a backend and the game, which every backend relies on and the runner's one
// listener keeps (session/Rollback_Listener.cpp). Advancing a frame takes every player's input of
// the frame from the backend (Backend::SyncInput), hands it to the game, runs exactly one game step
// with all its phases, counts the frame, and calls the backend's AdvanceFrame last of all: there
// the backend saves the new frame's state and may load an older one and run frames again, so the
// step must be over by then. A pending room change is carried out only once the backend agrees to
// synchronise on the frame (SyncOnFrame), so all players change room at one frame every player has
// confirmed and no re-run reaches back across it. Advancing answers false, the frame not counted,
// when the session is to be reset, the user asked to sync on the frame, or the room change's sync
// was refused; that frame then runs again. A re-run is a load followed by frames advanced up to the
// present, from inside a backend's poll or AdvanceFrame: during it no local input is read or
// packed (AddLocalInput answers ROLLBACK_IN_ROLLBACK), nothing is drawn, the collector does not
// step and no backend event reaches the scripts; states are saved, loaded, logged and compared only
// by the backend, on the main thread, between steps. The game may change in its managed objects'
// step events only what a state holds (the current room's managed instances, their built-in fields
// and variables and the arrays, structs, methods and curves those reach), from the players' inputs
// and the simulation's random numbers, whose generator a state records and no script may seed
// while it is loaded. Anything else a step changes (globals, unmanaged instances, data structures,
// buffers, sounds, files) no load puts back, and it happens again at every re-run. Managed objects
// are read-only before the game starts and during the draw, and destroying a managed instance
// waits until its frame is confirmed, so that a load can still bring it back.
class SessionListener {
public:
    virtual ~SessionListener() = default;
    // A new block of the current frame and its instance-id list; both are released through
    // FreeBuffer. False when the state could not be written.
    virtual bool SaveGameState(uint8_t** state, int32_t* size, uint8_t** idList, int32_t* idListSize) = 0;
    virtual bool LoadGameState(const uint8_t* state, int32_t size, const uint8_t* idList, int32_t idListSize) = 0;
    virtual bool LogGameState(const char* fileName, const uint8_t* state, int32_t size) = 0;
    virtual bool CompareGameStates(const uint8_t* first, int32_t firstSize, const uint8_t* second, int32_t secondSize) = 0;
    virtual void FreeBuffer(uint8_t* block) = 0;
    // One simulation frame; false when it did not advance.
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const RollbackEvent& event) = 0;
    virtual bool AvatarsReady() = 0;
};

class Backend {
public:
    explicit Backend(SessionListener* listener) : m_listener(listener) {}
    virtual ~Backend() = default;
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual int32_t Tick() { return ROLLBACK_OK; }
    virtual int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    // All players' inputs one after another into out (size bytes); disconnect flags into flags.
    virtual int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags) = 0;
    virtual int32_t AdvanceFrame() { return ROLLBACK_OK; }
    virtual int32_t DisconnectPlayer(int32_t) { return ROLLBACK_OK; }
    virtual int32_t GetNetworkStats(RollbackNetworkStats*, int32_t) { return ROLLBACK_OK; }
    virtual int32_t SetFrameDelay(int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetDisconnectTimeout(int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetDisconnectNotifyStart(int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetReportChecksums(bool) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetRandomInput(bool) { return ROLLBACK_NOT_SUPPORTED; }
    // roomChange: a room change asks, rather than the game's script.
    virtual int32_t SyncOnFrame(bool) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t StartGame() { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t Chat(const char*, int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, uint32_t, int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetLocalPrefs(const uint8_t*, uint32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetUserToken(const char*) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t SetExtraLatency(int32_t) { return ROLLBACK_NOT_SUPPORTED; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void UpdateStats(RollbackNetworkStats*) {}

protected:
    SessionListener* Listener() const { return m_listener; }

private:
    SessionListener* m_listener;  // not owned
};

// What the two local backends (one machine, no network) share: the start on the first poll unless
// held back, chat and the local preferences reflected straight back as events.
class LocalBackend : public Backend {
public:
    LocalBackend(SessionListener* listener, bool manualStart, bool usePrefs)
        : Backend(listener), m_manualStart(manualStart), m_usePrefs(usePrefs) {}

    int32_t Tick() override;
    int32_t StartGame() override;
    int32_t Chat(const char* text, int32_t recipient) override;
    int32_t SetLocalPrefs(const uint8_t* bytes, uint32_t size) override;

    bool Running() const { return m_running; }

protected:
    // Preferences of player `player` reflected as event 1014.
    int32_t ReflectPrefs(const uint8_t* bytes, uint32_t size, int32_t player);

private:
    bool m_running = false;
    bool m_manualStart;
    bool m_usePrefs;
    bool m_prefsSet = false;
    bool m_startRequested = false;
};

class SinglePlayerBackend final : public LocalBackend {
public:
    using LocalBackend::LocalBackend;

    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags) override;
    int32_t AdvanceFrame() override;
    int32_t SyncOnFrame(bool) override { return ROLLBACK_OK; }
    int32_t GetConfirmedFrame() override { return m_frame; }

private:
    int32_t m_frame = -1;
    uint8_t m_input[ROLLBACK_MAX_INPUT_BYTES] = {};
};
