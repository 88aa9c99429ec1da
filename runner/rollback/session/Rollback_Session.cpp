/*
 * Holds the single rollback context and passes session calls on to whichever backend is current.
 * CreateGame or CreateSyncTest picks the backend, and from then on each operation goes through
 * Forward, which answers for an absent one. The context owns the session and the session owns the
 * backend, so resetting the context ends all three levels at once. The event parameter is the one
 * field with a lifetime of its own: it is tied to the collector's roots and must be changed
 * through Rollback_SetEventParam.
 */
#include "runner/rollback/session/Rollback_Session.h"

#include "runner/rollback/backends/Rollback_Peer2Peer.h"
#include "runner/rollback/backends/Rollback_SyncTest.h"

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/objects/Object_Container.h"

namespace {
RollbackContext g_context;
std::string g_apiHost;

// Through the front: the backend's answer, or ROLLBACK_NO_BACKEND without one.
template <typename Call>
int32_t Forward(const std::unique_ptr<Backend>& backend, Call&& call) {
    // The call runs only when a backend exists, so the lambdas below can use their reference
    // without a check; output arguments stay untouched otherwise.
    return backend != nullptr ? call(*backend) : int32_t(ROLLBACK_NO_BACKEND);
}
}  // namespace

Peer2PeerBackend* RollbackSession::CreateGame(SessionListener* listener, int32_t players, int32_t inputSize,
                                              int32_t localPort, bool manualStart, bool usePrefs) {
    // The old backend is destroyed before the next is built. Assignment alone would construct the
    // new one while the old still lived, possibly on the same local port.
    m_backend.reset();
    if (players == 1) {
        // One player needs no network, so inputSize and localPort go unused here.
        m_backend = std::make_unique<SinglePlayerBackend>(listener, manualStart, usePrefs);
        return nullptr;
    }
    auto peers = std::make_unique<Peer2PeerBackend>(listener, localPort, players, inputSize);
    peers->SetStartOptions(manualStart, usePrefs);
    // Taken before the move, which leaves `peers` empty. The session owns the backend, so this
    // pointer is good only until the backend is replaced or the session ends.
    Peer2PeerBackend* made = peers.get();
    m_backend = std::move(peers);
    return made;
}

void RollbackSession::CreateSyncTest(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                     bool usePrefs) {
    // Emptied first for the same reason as in CreateGame.
    m_backend.reset();
    m_backend = std::make_unique<SyncTestBackend>(listener, players, inputSize, manualStart, usePrefs);
}

int32_t RollbackSession::Tick() {
    return Forward(m_backend, [&](Backend& b) {
        const int32_t code = b.Tick();
        // Refreshed after each tick whatever code it returned; without a backend, stats keeps its
        // last values.
        b.UpdateStats(&stats);
        return code;
    });
}
int32_t RollbackSession::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    return Forward(m_backend, [&](Backend& b) { return b.AddPlayer(player, handle); });
}
int32_t RollbackSession::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    return Forward(m_backend, [&](Backend& b) { return b.AddLocalInput(handle, bytes, size); });
}
int32_t RollbackSession::SyncInput(uint8_t* out, int32_t size, int32_t* flags) {
    return Forward(m_backend, [&](Backend& b) { return b.SyncInput(out, size, flags); });
}
int32_t RollbackSession::AdvanceFrame() {
    return Forward(m_backend, [&](Backend& b) { return b.AdvanceFrame(); });
}
int32_t RollbackSession::SetFrameDelay(int32_t frames) {
    return Forward(m_backend, [&](Backend& b) { return b.SetFrameDelay(frames); });
}
int32_t RollbackSession::SetExtraLatency(int32_t milliseconds) {
    return Forward(m_backend, [&](Backend& b) { return b.SetExtraLatency(milliseconds); });
}
int32_t RollbackSession::SetRandomInput(bool on) {
    return Forward(m_backend, [&](Backend& b) { return b.SetRandomInput(on); });
}
int32_t RollbackSession::SyncOnFrame(bool roomChange) {
    return Forward(m_backend, [&](Backend& b) { return b.SyncOnFrame(roomChange); });
}
int32_t RollbackSession::StartGame() {
    return Forward(m_backend, [&](Backend& b) { return b.StartGame(); });
}
int32_t RollbackSession::Chat(const char* text, int32_t recipient) {
    return Forward(m_backend, [&](Backend& b) { return b.Chat(text, recipient); });
}
int32_t RollbackSession::SetLocalPrefs(const uint8_t* bytes, uint32_t size) {
    return Forward(m_backend, [&](Backend& b) { return b.SetLocalPrefs(bytes, size); });
}
int32_t RollbackSession::SetPlayerPrefs(const uint8_t* bytes, uint32_t size, int32_t player) {
    return Forward(m_backend, [&](Backend& b) { return b.SetPlayerPrefs(bytes, size, player); });
}
int32_t RollbackSession::GetConfirmedFrame() {
    return m_backend != nullptr ? m_backend->GetConfirmedFrame() : -1;
}

RollbackContext& Rollback_Context() { return g_context; }

// Each struct added to the roots here is removed by the next call, so every change of the
// parameter must come this way. A value that is not a struct is not stored: passing a number
// leaves the parameter undefined.
void Rollback_SetEventParam(const RValue& param) {
    RValue& held = g_context.eventParam;
    // The old struct leaves the roots before its pointer is overwritten; afterwards nothing here
    // could name it, and it would stay alive for good.
    if (RValue_Kind(&held) == VALUE_OBJECT && held.pObj != nullptr) GCRoots_Remove(held.pObj);
    held = RValue_MakeUndefined();
    if (RValue_Kind(&param) == VALUE_OBJECT && param.pObj != nullptr) {
        ObjectContainer_Add(param.pObj);
        held = RValue_MakeObject(param.pObj);
    }
}

// Left alone are the input delay, extra latency, player object and layer, displayEvents,
// randomInput, manualStart and the simulation's random state, so they carry over to the next
// session.
void Rollback_ResetContext() {
    RollbackContext& c = g_context;
    // Goes first, so whatever the backend does while being destroyed still sees the other fields
    // as the session left them.
    c.session.reset();
    c.created = c.resetRequested = c.connected = c.running = false;
    c.numPlayers = 0;
    c.playerInstances.clear();
    c.playerInfo.clear();
    c.localPlayerId = -1;
    c.randomSeed = 0;
    c.sessionType = ROLLBACK_NO_SESSION;
    c.currentFrame = 0;
    c.eventId = 0;
    // Through the setter, not a plain assignment, so the held struct is taken off the roots.
    Rollback_SetEventParam(RValue_MakeUndefined());
    c.usePlayerPrefs = false;
    c.localPrefs = PlayerPrefs{};
    c.playerPrefs.clear();
    c.timeSyncDeadline = 0;
    c.userSyncRequested = false;
}

void Rollback_ClearContext() {
    // Needed before the assignment below, which would overwrite the event parameter while its
    // struct was still rooted. The API host lies outside the context and is kept.
    Rollback_ResetContext();
    g_context = RollbackContext{};
}

void Rollback_SetApiHost(const std::string& host) { g_apiHost = host; }
const std::string& Rollback_ApiHost() { return g_apiHost; }
