/*
 * Joins the local player to the remote ones: each player has a queue number and an endpoint slot,
 * and the router holds plain pointers to the endpoints in use. Construct builds the parts,
 * AddPlayer or UseRelay then settles who plays, and inputs are refused while the session is
 * synchronising. After that AddLocalInput queues the local input and sends it to the running
 * endpoints, SyncInput reads a frame's inputs, and AdvanceFrame counts the frame and polls.
 * Endpoints and sync engine share one connection table by address.
 */
#include "runner/rollback/backends/Rollback_Peer2Peer.h"

#include <algorithm>
#include <cstring>

#include "runner/rollback/engine/Rollback_Log.h"

Peer2PeerBackend::Peer2PeerBackend(SessionListener* listener, int port, int32_t players, int32_t inputSize)
    : Backend(listener) {
    m_udp.Init(port, &m_poll, &m_router);
    Construct(players, inputSize);
}

Peer2PeerBackend::Peer2PeerBackend(SessionListener* listener, std::unique_ptr<UdpBackend> transport, int32_t players,
                                   int32_t inputSize)
    : Backend(listener) {
    m_udp.Init(std::move(transport), &m_poll, &m_router);
    Construct(players, inputSize);
}

Peer2PeerBackend::~Peer2PeerBackend() {
    // The router points at the endpoints and the relay; nothing may reach them while they go.
    m_router.Clear();
}

void Peer2PeerBackend::Construct(int32_t players, int32_t inputSize) {
    ROLLBACK_ASSERT(players <= UDP_MSG_MAX_PLAYERS);
    // A count of 0 still gives one queue and one endpoint slot. The engine and the slots below are
    // sized from these clamped values, not from the arguments.
    m_numPlayers = std::max(players, 1);
    m_inputSize = std::clamp(inputSize, 1, GAMEINPUT_MAX_BYTES);
    m_sync.Init({Listener(), P2P_PREDICTION_FRAMES, m_numPlayers, m_inputSize});
    MakeEndpoints(m_numPlayers);
    ResetConnectStatus();
    m_relay.reset();
    RouteEndpoints();
}

void Peer2PeerBackend::SetStartOptions(bool manualStart, bool usePrefs) {
    m_manualStart = manualStart;
    m_usePrefs = usePrefs;
}

void Peer2PeerBackend::UseRelay(const sockaddr_in& server, uint64_t room, int localPort) {
    m_server = server;
    m_relay = std::make_unique<UdpRelayProtocol>();
    m_relay->Init(&m_udp, &m_poll, server);
    // The relay says how many play and which one is here; until then nothing is set up.
    m_initialized = false;
    // The relay enters the router before the room is requested, so its answer has somewhere to go.
    RouteEndpoints();
    m_relay->RequestRoom(room, uint8_t(m_numPlayers), uint32_t(localPort));
}

void Peer2PeerBackend::MakeEndpoints(int32_t players) {
    m_endpoints.clear();
    // The local player gets a slot too, though it stays unused, so that a queue number indexes the
    // list directly.
    for (int32_t i = 0; i < players; ++i) m_endpoints.push_back(std::make_unique<UdpProtocol>());
}

// Rebuilds the routes from nothing. It has to run after an endpoint or the relay is created or
// replaced and before the next poll, because the router keeps raw pointers and does not own what
// they point at.
void Peer2PeerBackend::RouteEndpoints() {
    m_router.Clear();
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsBound()) m_router.AddEndpoint(endpoint.get());
    for (const auto& spectator : m_spectators) m_router.AddEndpoint(spectator.get());
    m_router.SetRelay(m_relay.get());
}

// Overwrites the entries in place: the engine and the endpoints hold the array's address, so the
// table itself must not move.
void Peer2PeerBackend::ResetConnectStatus() { m_localConnectStatus.fill(ConnectStatus{}); }

void Peer2PeerBackend::SetUpEndpoint(UdpProtocol& endpoint, int32_t queue, const sockaddr_in& peer,
                                     int32_t inputSize) {
    endpoint.Init(&m_udp, &m_poll, queue, peer, m_localConnectStatus.data(), m_connectionValue);
    endpoint.SetInputSize(inputSize);
    // The current limits are passed on here, so an endpoint added after SetDisconnectTimeout
    // behaves like those that were there before. Synchronize comes last, once the endpoint is
    // fully configured.
    endpoint.SetDisconnectTimeout(uint32_t(m_disconnectTimeout));
    endpoint.SetDisconnectNotifyStart(uint32_t(m_disconnectNotifyStart));
    endpoint.Synchronize();
}

UdpProtocol* Peer2PeerBackend::Endpoint(int32_t queue) {
    return queue >= 0 && size_t(queue) < m_endpoints.size() ? m_endpoints[size_t(queue)].get() : nullptr;
}

// Unlike Endpoint, this does not check the range: queue must be a valid slot.
bool Peer2PeerBackend::HasPeer(int32_t queue) const {
    return queue != m_localQueue && m_endpoints[size_t(queue)]->IsBound();
}

std::vector<bool> Peer2PeerBackend::ActivePlayers() const {
    std::vector<bool> active(size_t(m_numPlayers), false);
    // The local player counts as active although no endpoint runs for it.
    for (int32_t i = 0; i < m_numPlayers; ++i) active[size_t(i)] = i == m_localQueue || m_endpoints[size_t(i)]->IsRunning();
    return active;
}

int32_t Peer2PeerBackend::AddPlayer(const RollbackPlayer& player, int32_t* handle) {
    sockaddr_in peer{};
    const bool addressed = player.type == RollbackPlayer::LOCAL ||
                           (Udp_Address(player.address.c_str(), player.port, &peer) && peer.sin_addr.s_addr != 0);
    if (player.type == RollbackPlayer::SPECTATOR) {
        if (m_spectators.size() >= size_t(P2P_MAX_SPECTATORS)) return ROLLBACK_TOO_MANY_SPECTATORS;
        if (!m_synchronizing) return ROLLBACK_INVALID_REQUEST;
        if (!addressed) return ROLLBACK_INVALID_REQUEST;
        // A spectator takes every player's confirmed input in one record.
        const int32_t spectatorInput = m_inputSize * m_numPlayers;
        // Four players with 8 bytes each need a 32-byte record. The limit is checked before the
        // endpoint is created, so a refusal leaves the spectator list unchanged.
        if (spectatorInput > GAMEINPUT_MAX_BYTES) return ROLLBACK_NOT_SUPPORTED;
        const int32_t index = int32_t(m_spectators.size());
        m_spectators.push_back(std::make_unique<UdpProtocol>());
        // The third spectator gets 1002, well away from the player queues, so an event's queue
        // number tells the two kinds apart.
        SetUpEndpoint(*m_spectators.back(), P2P_SPECTATOR_QUEUE_BASE + index, peer, spectatorInput);
        if (handle != nullptr) *handle = P2P_SPECTATOR_QUEUE_BASE + index;
        RouteEndpoints();
        return ROLLBACK_OK;
    }
    if (player.number < 1 || player.number > m_numPlayers) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    const int32_t queue = player.number - 1;
    if (handle != nullptr) *handle = queue;
    if (player.type == RollbackPlayer::LOCAL) {
        m_localQueue = queue;
        return ROLLBACK_OK;
    }
    if (!addressed) return ROLLBACK_INVALID_REQUEST;
    // Adding a remote player puts the session back into synchronising, which makes AddLocalInput
    // and SyncInput refuse until that ends.
    m_synchronizing = true;
    // A player added twice starts over with a fresh endpoint.
    m_endpoints[size_t(queue)] = std::make_unique<UdpProtocol>();
    SetUpEndpoint(*m_endpoints[size_t(queue)], queue, peer, m_inputSize);
    RouteEndpoints();
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    // A re-run replays inputs already stored, so new local input must not enter the queue in the
    // middle of it.
    if (m_sync.InRollback()) return ROLLBACK_IN_ROLLBACK;
    if (m_synchronizing) return ROLLBACK_NOT_SYNCHRONIZED;
    if (handle < 0 || handle >= m_numPlayers || handle != m_localQueue) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    uint8_t padded[GAMEINPUT_MAX_BYTES] = {};
    // Input shorter than m_inputSize is filled up with zeros and longer input is cut: with a size
    // of 4, the bytes 1, 2 become 1, 2, 0, 0.
    if (bytes != nullptr) std::memcpy(padded, bytes, size_t(std::clamp(size, 0, m_inputSize)));
    GameInput input;
    input.init(padded, m_inputSize);
    std::vector<GameInput> added;
    // The engine reports in added which inputs really entered the queue. That can be none or
    // several, and exactly those are sent below.
    const int32_t code = m_sync.AddLocalInput(handle, input, ActivePlayers(), &added);
    if (code != ROLLBACK_OK) return code;
    if (added.empty()) return ROLLBACK_OK;
    const GameInput& last = added.back();
    RollbackLog("setting local connect status for local queue %d to (%d, %d).\n", handle, last.generation, last.frame);
    // Recorded before sending, because the endpoints read this same table and it should already
    // cover the frames that go out.
    m_localConnectStatus[size_t(handle)].generation = last.generation;
    m_localConnectStatus[size_t(handle)].last_frame = last.frame;
    for (const auto& endpoint : m_endpoints) {
        if (!endpoint->IsRunning()) continue;
        for (const GameInput& each : added) endpoint->SendInput(each);
    }
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SyncInput(uint8_t* out, int32_t size, int32_t* flags) {
    if (m_synchronizing) return ROLLBACK_NOT_SYNCHRONIZED;
    // The return value is the set of disconnect flags, not a result code.
    const int32_t gone = m_sync.SynchronizeInputs(out, size);
    if (flags != nullptr) *flags = gone;
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::AdvanceFrame() {
    RollbackLog("End of frame (%d)...\n", m_sync.GetFrameCount());
    // Counted before the poll, so that whatever Tick does, rolling back included, starts from the
    // new frame.
    m_sync.IncrementFrame();
    Tick();
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::DisconnectPlayer(int32_t handle) {
    if (handle < 0 || handle >= m_numPlayers) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    if (m_localConnectStatus[size_t(handle)].disconnected) return ROLLBACK_PLAYER_DISCONNECTED;
    const int32_t frame = m_sync.GetFrameCount();
    // Leaving oneself cuts every remaining peer at the present frame, while dropping another
    // player cuts at the last frame known from it. At frame 120 with input from queue 1 up to 115,
    // dropping queue 1 passes 115, but dropping the local player passes 120 for each peer.
    if (handle == m_localQueue) {
        RollbackLog("Disconnecting local player %d at frame %d by user request.\n", handle, frame);
        for (int32_t i = 0; i < m_numPlayers; ++i)
            if (i != m_localQueue && !m_localConnectStatus[size_t(i)].disconnected) DisconnectQueue(i, frame);
    } else {
        RollbackLog("Disconnecting queue %d at frame %d by user request.\n", handle, frame);
        DisconnectQueue(handle, m_localConnectStatus[size_t(handle)].last_frame);
    }
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::GetNetworkStats(RollbackNetworkStats* out, int32_t handle) {
    // Spectator handles start at 1000 and lie outside the player slots, so they answer out of
    // range here.
    UdpProtocol* endpoint = Endpoint(handle);
    if (endpoint == nullptr || out == nullptr) return ROLLBACK_PLAYER_OUT_OF_RANGE;
    UdpProtocolStats stats;
    endpoint->GetNetworkStats(&stats);
    out->sendQueueLength = stats.send_queue_len;
    out->pingMilliseconds = stats.round_trip_time;
    out->kbpsSent = stats.kbps_sent;
    out->localFramesBehind = stats.local_frame_advantage;
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetFrameDelay(int32_t frames) {
    // A negative value such as -1 switches to automatic adjustment and leaves the queue's present
    // delay alone; 0 or more switches it off and sets the local queue's delay.
    m_autoFrameDelay = frames < 0;
    if (!m_autoFrameDelay && m_localQueue >= 0) m_sync.SetFrameDelay(m_localQueue, frames);
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetDisconnectTimeout(int32_t milliseconds) {
    m_disconnectTimeout = milliseconds;
    // Bound endpoints change at once; slots not yet set up receive the stored value later from
    // SetUpEndpoint.
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsBound()) endpoint->SetDisconnectTimeout(uint32_t(milliseconds));
    for (const auto& spectator : m_spectators) spectator->SetDisconnectTimeout(uint32_t(milliseconds));
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetDisconnectNotifyStart(int32_t milliseconds) {
    m_disconnectNotifyStart = milliseconds;
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsBound()) endpoint->SetDisconnectNotifyStart(uint32_t(milliseconds));
    for (const auto& spectator : m_spectators) spectator->SetDisconnectNotifyStart(uint32_t(milliseconds));
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetReportChecksums(bool on) {
    m_reportChecksums = on;
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SyncOnFrame(bool roomChange) {
    // Until the engine agrees nothing here has changed, so a caller told ROLLBACK_NOT_CONFIRMED
    // can simply ask again on a later frame.
    if (!m_sync.SyncOnFrame(roomChange, ActivePlayers())) return ROLLBACK_NOT_CONFIRMED;
    if (!roomChange) return ROLLBACK_OK;
    const int32_t generation = m_sync.Generation();
    for (int32_t i = 0; i < m_numPlayers; ++i) {
        UdpProtocol& endpoint = *m_endpoints[size_t(i)];
        if (!endpoint.IsRunning()) continue;
        // A peer whose entry already carries the new generation has sent input for it, and its
        // last frame must stand. The others are moved up to the current frame, so that their old
        // count does not hold back the new room.
        if (m_localConnectStatus[size_t(i)].generation != generation)
            m_localConnectStatus[size_t(i)].last_frame = m_sync.GetFrameCount();
        endpoint.OnNewGeneration(generation);
    }
    m_nextChecksumFrame = generation;
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::StartGame() {
    if (!m_synchronizing) return ROLLBACK_OK;
    if (m_relay == nullptr) return ROLLBACK_NOT_SUPPORTED;
    uint32_t mask = 0;
    // One bit per queue: with the local player at 0 and only queue 2 running, the mask is 1 + 4 =
    // 5.
    for (int32_t i = 0; i < m_numPlayers; ++i)
        if (i == m_localQueue || m_endpoints[size_t(i)]->IsRunning()) mask |= 1u << i;
    // Players outside the mask are dropped here first, so this side already agrees with the list
    // the relay is sent.
    DisconnectOutside(mask);
    m_relay->SendStartGameRequest(mask);
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::Chat(const char* text, int32_t recipient) {
    if (m_relay == nullptr) return ROLLBACK_NOT_SUPPORTED;
    m_relay->SendChat(text != nullptr ? text : "", recipient);
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetLocalPrefs(const uint8_t* bytes, uint32_t size) {
    if (!m_usePrefs) return ROLLBACK_INVALID_REQUEST;
    if (m_relay == nullptr) return ROLLBACK_NOT_SUPPORTED;
    // Tested before the size, so after the start even an oversized value answers ROLLBACK_OK.
    if (!m_synchronizing) return ROLLBACK_OK;  // once the game runs the players' preferences are settled
    if (size > ROLLBACK_MAX_PREFS_BYTES) return ROLLBACK_PREFS_TOO_LARGE;
    m_relay->SendPlayerPrefs(bytes, size);
    return ROLLBACK_OK;
}

int32_t Peer2PeerBackend::SetUserToken(const char* text) {
    if (m_relay == nullptr) return ROLLBACK_NOT_SUPPORTED;
    // Whatever code the relay protocol gives for a failure, the caller sees a single one.
    return m_relay->SetUserToken(text != nullptr ? text : "") == ROLLBACK_OK ? ROLLBACK_OK
                                                                             : ROLLBACK_INVALID_USER_TOKEN;
}

int32_t Peer2PeerBackend::SetExtraLatency(int32_t milliseconds) {
    // Reaches the endpoints running at the time of the call. The value is not stored here, so
    // SetUpEndpoint does not pass it on.
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsRunning()) endpoint->SetSendLatency(milliseconds);
    if (m_relay != nullptr) m_relay->SetExtraLatency(milliseconds);
    return ROLLBACK_OK;
}
