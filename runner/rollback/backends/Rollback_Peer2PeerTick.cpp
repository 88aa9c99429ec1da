// The peer backend's poll: what the endpoints and the relay report, the confirmed frame, the
// frame rate, the frame delay, time sync, checksums, spectators, disconnects and statistics.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "runner/rollback/engine/Rollback_Log.h"
#include "runner/rollback/backends/Rollback_Peer2Peer.h"

namespace {
// Seeds the minimum in both confirmed-frame searches. Any lower frame of a connected queue
// replaces it, so a queue still at -1 brings the result to -1 and Tick confirms nothing. It stays
// below INT_MAX, which Tick asserts against.
constexpr int32_t NO_CONFIRMED_FRAME_YET = 0xEFFFFFF;
constexpr int32_t AUTO_DELAY_INTERVAL = 60;
constexpr int32_t FPS_INTERVAL = 30;
constexpr int32_t TIME_SYNC_INTERVAL = 240;
constexpr int32_t CHECKSUM_EVERY_FRAME_UNTIL = 10;  // frames into a generation
constexpr int32_t CHECKSUM_INTERVAL = 60;
// In milliseconds; the rate formulas in UpdateStats divide by the elapsed time in that unit.
constexpr uint32_t STATS_INTERVAL = 500;
}  // namespace

// Events are drained first, so inputs that arrive in this poll already count towards the confirmed
// frame worked out below. Checksums and spectators are served from that frame before Sync is told
// of it.
int32_t Peer2PeerBackend::Tick() {
    // Until the relay answers, the player count and the local queue may be unset, so only relay
    // events are handled; the kConnected event runs DelayedInit, which sets both.
    if (m_relay != nullptr && m_relay->CurrentState() != UdpRelayProtocol::Answered) {
        m_poll.Pump();
        PumpRelayEvents();
        return ROLLBACK_OK;
    }
    // While Sync replays frames a poll does nothing, because new inputs or a moved confirmed frame
    // would change the replay halfway through.
    if (m_sync.InRollback()) return ROLLBACK_OK;
    m_poll.Pump();
    PumpRelayEvents();
    PumpEndpointEvents();
    if (m_synchronizing) {
        // Checked on each poll and not just on endpoint events, since AvatarsReady can turn true
        // without any event arriving.
        CheckInitialSync();
        return ROLLBACK_OK;
    }
    const int32_t frame = m_sync.GetFrameCount();
    AdjustAutoFrameDelay(frame);
    m_sync.CheckSimulation();
    MeasureFrameRate(frame);
    const int32_t delay = m_localQueue >= 0 ? m_sync.GetFrameDelay(m_localQueue) : 0;
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsBound()) endpoint->SetLocalFrameNumber(frame, delay);
    const int32_t confirmed = MinConfirmedFrame();
    ReportChecksums(confirmed);
    RollbackLog("last confirmed frame in p2p backend is %d.\n", confirmed);
    // A result of -1 means that some queue has given no input yet, so there is nothing to confirm
    // or send on.
    if (confirmed >= 0) {
        ROLLBACK_ASSERT(confirmed != INT_MAX);
        PushToSpectators(confirmed);
        RollbackLog("setting confirmed frame in sync to %d.\n", confirmed);
        m_sync.SetLastConfirmedFrame(confirmed);
    }
    CheckTimeSync(frame);
    return ROLLBACK_OK;
}

void Peer2PeerBackend::PumpEndpointEvents() {
    UdpProtocolEvent event;
    for (int32_t i = 0; i < int32_t(m_endpoints.size()); ++i)
        while (m_endpoints[size_t(i)]->GetEvent(&event)) OnPlayerEndpointEvent(event, i);
    for (int32_t i = 0; i < int32_t(m_spectators.size()); ++i)
        while (m_spectators[size_t(i)]->GetEvent(&event)) OnSpectatorEndpointEvent(event, i);
}

// Handles what players and spectators have in common. Input and Disconnected are left to the two
// callers, because a lost player changes the simulation and a lost spectator does not.
void Peer2PeerBackend::OnEndpointEvent(const UdpProtocolEvent& event, int32_t queue) {
    switch (event.type) {
    case UdpProtocolEvent::Connected: Raise(ROLLBACK_PEER_CONNECTED, queue); break;
    case UdpProtocolEvent::Synchronizing: {
        RollbackEvent raised;
        raised.code = ROLLBACK_PEER_SYNCHRONIZING;
        raised.a = queue;
        raised.b = event.count;
        raised.total = event.total;
        Raise(raised);
        break;
    }
    case UdpProtocolEvent::Synchronized:
        Raise(ROLLBACK_PEER_SYNCHRONIZED, queue);
        // If this was the last peer waited for, the session starts here and the same Tick carries
        // on past its m_synchronizing test.
        CheckInitialSync();
        break;
    case UdpProtocolEvent::NetworkInterrupted:
        Raise(ROLLBACK_CONNECTION_INTERRUPTED, queue, event.disconnect_timeout);
        break;
    case UdpProtocolEvent::NetworkResumed: Raise(ROLLBACK_CONNECTION_RESUMED, queue); break;
    case UdpProtocolEvent::Input:
    case UdpProtocolEvent::Disconnected: break;
    }
}

void Peer2PeerBackend::OnPlayerEndpointEvent(const UdpProtocolEvent& event, int32_t queue) {
    OnEndpointEvent(event, queue);
    if (event.type == UdpProtocolEvent::Input) OnRemoteInput(event.input, queue);
    else if (event.type == UdpProtocolEvent::Disconnected) DisconnectPlayer(queue);
}

void Peer2PeerBackend::OnRemoteInput(const GameInput& input, int32_t queue) {
    ConnectStatus& status = m_localConnectStatus[size_t(queue)];
    // Late inputs of a dropped player are ignored: DisconnectQueue has fixed the last frame that
    // counts, and moving it would undo that cut.
    if (status.disconnected) return;
    // With generation 3 and last frame 120 stored, an input of generation 3 or later passes, while
    // one of generation 2 passes only as frame 121. The stored generation starts at -1, so a first
    // input of generation 0 passes.
    const int32_t currentGeneration = status.generation;
    // An input of an older generation may only continue the stream; the peer's word otherwise.
    if (!ROLLBACK_CHECK(currentGeneration <= input.generation || input.frame == status.last_frame + 1)) return;
    m_sync.AddRemoteInput(queue, input);
    RollbackLog("setting remote connect status for queue %d to %d\n", queue, input.frame);
    status.generation = input.generation;
    status.last_frame = input.frame;
}

void Peer2PeerBackend::OnSpectatorEndpointEvent(const UdpProtocolEvent& event, int32_t index) {
    // The base offset keeps spectator numbers apart from player queues in the events the listener
    // gets.
    OnEndpointEvent(event, P2P_SPECTATOR_QUEUE_BASE + index);
    if (event.type != UdpProtocolEvent::Disconnected) return;
    m_spectators[size_t(index)]->Disconnect();
    Raise(ROLLBACK_PEER_DISCONNECTED, P2P_SPECTATOR_QUEUE_BASE + index);
}

void Peer2PeerBackend::PumpRelayEvents() {
    if (m_relay == nullptr) return;
    // m_relay is tested again before each event, so a handler that drops the relay ends the loop
    // rather than leaving a null pointer to be used.
    UdpRelayEvent event;
    while (m_relay != nullptr && m_relay->GetEvent(&event)) OnRelayEvent(event);
}

// Cases that break fill in `raised` and share the Raise at the end; cases that return have raised
// their own event or have nothing to report.
void Peer2PeerBackend::OnRelayEvent(const UdpRelayEvent& event) {
    RollbackEvent raised;
    switch (event.kind) {
    case UdpRelayEvent::kConnected:
        // DelayedInit goes first because the event below carries m_localQueue and m_numPlayers,
        // which it sets.
        DelayedInit(event.room_size, event.you);
        Raise(ROLLBACK_GAME_INFO, m_localQueue, m_numPlayers);
        return;
    case UdpRelayEvent::kConnectionRejected: Raise(ROLLBACK_CLIENT_VERSION_UNSUPPORTED); return;
    case UdpRelayEvent::kGameFull: Raise(ROLLBACK_GAME_FULL); return;
    case UdpRelayEvent::kStartGame:
        // A start message that comes after the session has begun is ignored, so its peer mask
        // cannot drop players in mid-game.
        if (!m_synchronizing) return;
        m_startAllowed = true;
        DisconnectOutside(uint32_t(event.peers));
        CheckInitialSync();
        return;
    case UdpRelayEvent::kEndGame:
        raised.code = ROLLBACK_GAME_ENDED;
        raised.text = event.text.substr(0, ROLLBACK_EVENT_TEXT_BYTES);
        break;
    case UdpRelayEvent::kNotSupportedProtocolVersion:
        raised.code = ROLLBACK_PROTOCOL_ERROR;
        raised.codeByte = event.reason;
        raised.text = event.text.substr(0, ROLLBACK_EVENT_TEXT_BYTES);
        break;
    case UdpRelayEvent::kChatMsg:
        raised.code = ROLLBACK_CHAT_MESSAGE;
        raised.a = event.source;
        raised.b = event.destination;
        raised.text = event.text.substr(0, ROLLBACK_CHAT_TEXT_BYTES);
        break;
    case UdpRelayEvent::kPlayerPrefs:
        raised.code = ROLLBACK_PLAYER_PREFS;
        raised.a = event.player;
        // The length is capped before the copy and then used as the end of the copied range, so
        // raised.b always equals the payload's size.
        raised.b = int32_t(std::min<size_t>(event.data.size(), ROLLBACK_MAX_PREFS_BYTES));
        raised.payload.assign(event.data.begin(), event.data.begin() + raised.b);
        break;
    case UdpRelayEvent::kHighLatency: raised.code = ROLLBACK_LATENCY_TOO_HIGH; break;
    default: return;
    }
    Raise(raised);
}

// Does the set-up that had to wait for the room size and the local player's number. Nothing is
// stored until all checks pass: a room of 2 accepts local players 0 and 1 only.
void Peer2PeerBackend::DelayedInit(int32_t players, int32_t localPlayer) {
    RollbackLog("Delayed Init num_players: %u, local_player: %u.\n", unsigned(players), unsigned(localPlayer));
    // The relay's word: a room it cannot describe is refused and the session stays unset.
    if (!ROLLBACK_CHECK(players > 0) || !ROLLBACK_CHECK(players <= UDP_MSG_MAX_PLAYERS) ||
        !ROLLBACK_CHECK(localPlayer >= 0 && localPlayer < players))
        return;
    m_numPlayers = players;
    m_localQueue = localPlayer;
    m_sync.Init({Listener(), P2P_PREDICTION_FRAMES, m_numPlayers, m_inputSize});
    MakeEndpoints(m_numPlayers);
    ResetConnectStatus();
    m_synchronizing = true;
    // Each remote queue gets an endpoint set up with the same m_server address. The local queue
    // keeps its slot in m_endpoints, so indexes stay equal to queue numbers, but is not set up.
    for (int32_t i = 0; i < m_numPlayers; ++i)
        if (i != m_localQueue) SetUpEndpoint(*m_endpoints[size_t(i)], i, m_server, m_inputSize);
    RouteEndpoints();
    // Set last, because CheckInitialSync refuses to start the session until this flag is on.
    m_initialized = true;
}

// Once every 60 frames, derives the local input delay from the shortest known round trip, then
// adds what the peers' own delays fall short of that latency.
void Peer2PeerBackend::AdjustAutoFrameDelay(int32_t frame) {
    if (!m_autoFrameDelay || frame % AUTO_DELAY_INTERVAL != 0 || m_localQueue < 0) return;
    int32_t shortest = -1;
    // The ping is doubled to stand beside the endpoints' round trips, so the halving below gives
    // the whole relay ping back as latency.
    if (m_relay != nullptr) shortest = int32_t(2 * m_relay->AveragePing());
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsRunning() && (shortest < 0 || endpoint->RoundTripTime() < shortest))
            shortest = endpoint->RoundTripTime();
    // Still negative when there is neither a relay nor a running endpoint; the delay then stays as
    // it was.
    if (shortest < 0) return;
    // Half the round trip, turned from milliseconds into frames at 60 per second and rounded down:
    // 100 ms gives 50 * 60 / 1000 = 3 frames. If a peer's delay is 1, extra becomes 2 and the
    // delay is set to 5.
    const int32_t latency = (shortest / 2) * 60 / 1000;
    int32_t extra = 0;
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsRunning() && endpoint->RemoteFrameDelay() < latency)
            extra = std::max(extra, latency - endpoint->RemoteFrameDelay());
    // A short round trip such as 30 ms gives 0 frames; with no extra the current delay is kept,
    // not set to 0.
    if (latency + extra >= 1) m_sync.SetFrameDelay(m_localQueue, latency + extra);
}

void Peer2PeerBackend::MeasureFrameRate(int32_t frame) {
    if (frame % FPS_INTERVAL != 0) return;
    const uint32_t now = RollbackClock_Now();
    auto& meter = m_fpsMeter;
    // A sample needs a valid earlier mark, progress in frames and a changed clock. The last test
    // prevents a division by zero, and a second Tick on the same frame adds no sample.
    if (frame > meter.lastFrame && meter.lastFrame >= 0 && now != meter.lastTime) {
        // 30 frames in 500 ms give 30 * 1000 / 500 = 60. The ten samples form a ring in which the
        // newest overwrites the oldest.
        const double rate = double(frame - meter.lastFrame) * 1000.0 / double(now - meter.lastTime);
        meter.samples[meter.count % 10] = int32_t(std::lround(rate));
        ++meter.count;
    }
    meter.lastFrame = frame;
    meter.lastTime = now;
    const int32_t average = AverageFrameRate();
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsBound()) endpoint->SetLocalFrameRate(average);
}

int32_t Peer2PeerBackend::AverageFrameRate() const {
    int64_t sum = 0;
    for (int32_t sample : m_fpsMeter.samples) sum += sample;
    // Rounds to the nearest whole rate: samples adding up to 595 give 59.5, reported as 60.
    return int32_t(std::lround(double(sum) / 10.0));
}

// With two players there is no third party whose view could differ. With more, a peer may hold
// fewer inputs of a queue than this machine does, so all running peers' reports must be combined.
int32_t Peer2PeerBackend::MinConfirmedFrame() {
    return m_numPlayers <= 2 ? MinConfirmedFrameTwoPlayers() : MinConfirmedFrameMorePlayers();
}

// Takes the lowest last frame among queues not disconnected locally: 12 and 9 give 9. Each
// endpoint is asked only about its own queue, to learn whether that player has left.
int32_t Peer2PeerBackend::MinConfirmedFrameTwoPlayers() {
    int32_t total = NO_CONFIRMED_FRAME_YET;
    for (int32_t i = 0; i < m_numPlayers; ++i) {
        bool peerConnected = true;
        int32_t lastReceived = -1;
        const UdpProtocol& endpoint = *m_endpoints[size_t(i)];
        if (endpoint.IsRunning()) peerConnected = endpoint.GetPeerConnectStatus(i, &lastReceived);
        const ConnectStatus& local = m_localConnectStatus[size_t(i)];
        if (!local.disconnected) total = std::min(total, local.last_frame);
        RollbackLog("  local endp: connected = %d, last_received = %d, total_min_confirmed = %d.\n",
                    int(!local.disconnected), local.last_frame, total);
        if (!peerConnected && !local.disconnected) {
            RollbackLog("disconnecting i %d by remote request.\n", i);
            // `total` has already taken in this queue's last frame, so the cut never lies beyond
            // the inputs held for it.
            DisconnectQueue(i, total);
        }
        RollbackLog("  total_min_confirmed = %d.\n", total);
    }
    return total;
}

// For each queue, finds the last frame that this machine and all running peers have received. If
// peers report 40 and 37 and this machine has 42, the queue counts as 37; the lowest connected
// queue is the result.
int32_t Peer2PeerBackend::MinConfirmedFrameMorePlayers() {
    int32_t total = NO_CONFIRMED_FRAME_YET;
    for (int32_t queue = 0; queue < m_numPlayers; ++queue) {
        bool queueConnected = true;
        // INT_MAX gives way to the first report. If nobody reports on a queue that still counts as
        // connected, it leaves the total unchanged.
        int32_t queueMin = INT_MAX;
        RollbackLog("considering queue %d.\n", queue);
        for (int32_t k = 0; k < m_numPlayers; ++k) {
            const UdpProtocol& endpoint = *m_endpoints[size_t(k)];
            if (!endpoint.IsRunning()) {
                RollbackLog("  endpoint %d: ignoring... not running.\n", k);
                continue;
            }
            int32_t lastReceived = -1;
            const bool connected = endpoint.GetPeerConnectStatus(queue, &lastReceived);
            // One running peer that calls the queue disconnected is enough to treat it as gone.
            queueConnected = queueConnected && connected;
            queueMin = std::min(queueMin, lastReceived);
            RollbackLog("  endpoint %d: connected = %d, last_received = %d, queue_min_confirmed = %d.\n", k,
                        int(connected), lastReceived, queueMin);
        }
        const ConnectStatus& local = m_localConnectStatus[size_t(queue)];
        if (!local.disconnected) queueMin = std::min(queueMin, local.last_frame);
        RollbackLog("  local endp: connected = %d, last_received = %d, queue_min_confirmed = %d.\n",
                    int(!local.disconnected), local.last_frame, queueMin);
        if (queueConnected) {
            total = std::min(total, queueMin);
        } else if (!local.disconnected || local.last_frame > queueMin) {
            // Reached also for a queue already dropped here when a peer received less of it: a
            // local last frame of 50 against 47 cuts again at 47, so the peers can agree on the
            // frame. Afterwards the two are equal and the cut is not repeated.
            RollbackLog("disconnecting queue %d by remote request.\n", queue);
            DisconnectQueue(queue, queueMin);
        }
        RollbackLog("  total_min_confirmed = %d.\n", total);
    }
    return total;
}

// Sends at most one checksum per Tick, and only for a frame that is both confirmed and saved,
// since an unconfirmed state may still be rolled back. If it is not available, the same frame is
// tried again on the next Tick.
void Peer2PeerBackend::ReportChecksums(int32_t confirmed) {
    if (!m_reportChecksums) return;
    uint32_t checksum = 0;
    if (m_nextChecksumFrame > confirmed || m_nextChecksumFrame > m_sync.GetLastSavedFrameNumber() ||
        !m_sync.GetSavedChecksum(m_nextChecksumFrame, &checksum))
        return;
    RollbackLog("Report checksum of confirmed frame: %i, checksum: %i.\n", m_nextChecksumFrame, int32_t(checksum));
    if (m_relay != nullptr) m_relay->SendChecksum(uint32_t(m_nextChecksumFrame), checksum);
    // From frame 0 of generation 0, frames 0 to 10 are reported one by one, then 70, 130 and so
    // on.
    const bool early = m_nextChecksumFrame < m_sync.Generation() + CHECKSUM_EVERY_FRAME_UNTIL;
    m_nextChecksumFrame += early ? 1 : CHECKSUM_INTERVAL;
}

void Peer2PeerBackend::PushToSpectators(int32_t confirmed) {
    if (m_spectators.empty()) return;
    const int32_t bytes = m_inputSize * m_numPlayers;
    // The next frame is remembered between calls, so spectators get each frame once and in order
    // even when the confirmed frame jumps: from 20 to 23 it sends 21, 22 and 23.
    for (; m_nextSpectatorFrame <= confirmed; ++m_nextSpectatorFrame) {
        RollbackLog("pushing frame %d to spectators.\n", m_nextSpectatorFrame);
        uint8_t values[GAMEINPUT_MAX_BYTES] = {};
        m_sync.GetConfirmedInputs(values, bytes, m_nextSpectatorFrame);
        GameInput input;
        input.init(values, bytes);
        // Generation and frame are filled in after init, which resets both to NullFrame.
        input.generation = m_sync.Generation();
        input.frame = m_nextSpectatorFrame;
        for (const auto& spectator : m_spectators) spectator->SendInput(input);
    }
}

void Peer2PeerBackend::CheckTimeSync(int32_t frame) {
    if (frame <= m_nextTimeSyncFrame) return;
    // A check at frame 241 sets this to 481, so the next one comes at 482 at the earliest, whether
    // or not a wait was raised.
    m_nextTimeSyncFrame = frame + TIME_SYNC_INTERVAL;
    int32_t wait = 0;
    for (const auto& endpoint : m_endpoints)
        if (endpoint->IsRunning()) wait = std::max(wait, endpoint->RecommendFrameDelay());
    if (wait < 1) return;
    m_framesSlept += wait;
    // Nothing pauses here. The listener is told the largest wait that a running endpoint
    // recommends, and m_framesSlept counts frames asked for.
    Raise(ROLLBACK_TIME_SYNC, wait);
}

void Peer2PeerBackend::DisconnectQueue(int32_t queue, int32_t syncTo) {
    const int32_t frame = m_sync.GetFrameCount();
    m_endpoints[size_t(queue)]->Disconnect();
    ConnectStatus& status = m_localConnectStatus[size_t(queue)];
    RollbackLog("Changing queue %d local connect status for last frame from %d to %d on disconnect request (current: %d).\n",
                queue, status.last_frame, syncTo, frame);
    // The status must change before AdjustSimulation, because Sync reads it to blank the gone
    // player's inputs during the replay.
    status.disconnected = 1;
    status.last_frame = syncTo;
    // With the game at frame 100 and a cut at 95, the later frames were run on inputs that no
    // longer count and must be redone. A cut at -1 has no frame to return to, and one at the
    // current frame leaves nothing to redo.
    if (syncTo >= 0 && syncTo < frame) {
        RollbackLog("adjusting simulation to account for the fact that %d disconnected @ %d.\n", queue, syncTo);
        m_sync.AdjustSimulation(syncTo);
        RollbackLog("finished adjusting simulation.\n");
    }
    Raise(ROLLBACK_PEER_DISCONNECTED, queue);
    // The player who left may have been the last one the start was waiting for.
    CheckInitialSync();
}

// A set bit keeps that player: in a room of 3, mask 5 (binary 101) drops player 1. Unlike
// DisconnectQueue, this rolls nothing back and raises no event.
void Peer2PeerBackend::DisconnectOutside(uint32_t mask) {
    for (int32_t i = 0; i < m_numPlayers; ++i) {
        if ((mask & (1u << i)) != 0) continue;
        RollbackLog("Disconnecting endpoint: %u.\n", unsigned(i));
        ConnectStatus& status = m_localConnectStatus[size_t(i)];
        // The relay's word: a player who already gave inputs is not dropped from the start.
        if (!ROLLBACK_CHECK(status.last_frame == -1)) continue;
        m_endpoints[size_t(i)]->Disconnect();
        status.disconnected = 1;
    }
}

// Starts the session once no condition is left open. It may be called at any time and as often as
// needed, because an unmet condition just returns.
void Peer2PeerBackend::CheckInitialSync() {
    if (!m_initialized || !m_synchronizing) return;
    if ((m_manualStart || m_usePrefs) && !m_startAllowed) return;
    for (int32_t i = 0; i < m_numPlayers; ++i)
        if (HasPeer(i) && !m_endpoints[size_t(i)]->IsRunning() && !m_localConnectStatus[size_t(i)].disconnected)
            return;
    for (const auto& spectator : m_spectators)
        if (!spectator->IsRunning()) return;
    if (!Listener()->AvatarsReady()) return;
    // Cleared before the event is raised, so a listener that calls back into the backend cannot
    // cause a second start.
    m_synchronizing = false;
    Raise(ROLLBACK_GAME_STARTED);
}

void Peer2PeerBackend::Raise(int32_t code, int32_t a, int32_t b) {
    RollbackEvent event;
    event.code = code;
    event.a = a;
    event.b = b;
    Raise(event);
}

void Peer2PeerBackend::Raise(const RollbackEvent& event) { Listener()->OnEvent(event); }

// The first call only takes a snapshot, and calls less than 500 ms after the last one return
// early; in both cases `out` keeps its earlier contents.
void Peer2PeerBackend::UpdateStats(RollbackNetworkStats* out) {
    if (m_numPlayers == 0 || out == nullptr) return;
    const uint32_t now = RollbackClock_Now();
    auto& last = m_statsSnapshot;
    const auto remember = [&] {
        last.taken = true;
        last.time = now;
        last.packetsSent = m_udp.packets_sent;
        last.packetsReceived = m_udp.packets_received;
        last.bytesSent = m_udp.bytes_sent;
        last.bytesReceived = m_udp.bytes_received;
    };
    if (!last.taken) return remember();
    const uint32_t elapsed = now - last.time;
    // The snapshot is kept here, so the measured span goes on growing until it is long enough.
    // This also keeps zero out of the divisions below.
    if (elapsed < STATS_INTERVAL) return;
    // Bits per millisecond equal kilobits per second: 12500 bytes in 1000 ms give 100. The 64-bit
    // cast keeps the multiplication from overflowing.
    out->kilobitsSentPerSecond = int32_t(uint64_t(m_udp.bytes_sent - last.bytesSent) * 8 / elapsed);
    out->kilobitsReceivedPerSecond = int32_t(uint64_t(m_udp.bytes_received - last.bytesReceived) * 8 / elapsed);
    out->packetsSentPerSecond = int32_t(uint64_t(m_udp.packets_sent - last.packetsSent) * 1000 / elapsed);
    out->packetsReceivedPerSecond = int32_t(uint64_t(m_udp.packets_received - last.packetsReceived) * 1000 / elapsed);
    remember();
    out->averageFrameRate = AverageFrameRate();
    out->rolledBackFrames = m_sync.RolledBackFrames();
    out->localInputDelay = m_localQueue >= 0 ? m_sync.GetFrameDelay(m_localQueue) : 0;
    out->framesSlept = m_framesSlept;
    out->rejectedInputs = m_sync.RejectedInputs();
    // -1 means there is no relay, as opposed to a ping of 0.
    out->relayPing = m_relay != nullptr ? int32_t(m_relay->AveragePing()) : -1;
    out->remotes.clear();
    for (int32_t i = 0; i < m_numPlayers; ++i) {
        if (!HasPeer(i)) continue;
        UdpProtocolStats stats;
        m_endpoints[size_t(i)]->GetNetworkStats(&stats);
        out->remotes.push_back({i, stats.local_frame_advantage, stats.round_trip_time,
                                m_endpoints[size_t(i)]->RemoteFrameRate(), m_endpoints[size_t(i)]->RemoteFrameDelay()});
    }
}
