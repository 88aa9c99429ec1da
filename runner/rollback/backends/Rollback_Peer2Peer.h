// The backend of a real multiplayer game: up to four players on different machines, each joined to
// every other by a peer endpoint over the session's one UDP port, optionally through the relay
// that numbers the players, starts the game and carries chat and preferences. Up to 32 spectators
// receive the confirmed inputs.
//
// Sync keeps the inputs, predictions and saved states; this backend feeds it the local input
// (through the queue's frame delay) and every input an endpoint hands on, decides which frames
// every player has confirmed, keeps the connection table the endpoints exchange, measures the
// frame rate, tells the game to wait when it runs ahead of its peers, and turns what the endpoints
// and the relay report into session events. Polled from the frame, no threads.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/rollback/engine/Rollback_ConnectStatus.h"
#include "runner/rollback/net/Rollback_PeerProtocol.h"
#include "runner/rollback/net/Rollback_PeerRouter.h"
#include "runner/rollback/net/Rollback_Relay.h"
#include "runner/rollback/engine/Rollback_Sync.h"
#include "runner/rollback/net/Rollback_Udp.h"

constexpr int32_t P2P_MAX_SPECTATORS = 32;
constexpr int32_t P2P_SPECTATOR_QUEUE_BASE = 1000;  // spectators' queue numbers in events
constexpr int32_t P2P_PREDICTION_FRAMES = 8;

class Peer2PeerBackend final : public Backend {
public:
    // Opens a socket on the port (0 picks one).
    Peer2PeerBackend(SessionListener* listener, int port, int32_t players, int32_t inputSize);
    // The given transport in place of a socket (tests).
    Peer2PeerBackend(SessionListener* listener, std::unique_ptr<UdpBackend> transport, int32_t players,
                     int32_t inputSize);
    ~Peer2PeerBackend() override;

    // What the hosting procedure decides: a start held back for the relay's word, preferences,
    // the value every datagram carries, and the relay the players are reached through (the relay
    // then numbers the players; AddPlayer is not needed).
    void SetStartOptions(bool manualStart, bool usePrefs);
    void SetConnectionValue(uint32_t value) { m_connectionValue = value; }
    void UseRelay(const sockaddr_in& server, uint64_t room, int localPort);

    int32_t Tick() override;
    int32_t AddPlayer(const RollbackPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* flags) override;
    int32_t AdvanceFrame() override;
    int32_t DisconnectPlayer(int32_t handle) override;
    int32_t GetNetworkStats(RollbackNetworkStats* out, int32_t handle) override;
    int32_t SetFrameDelay(int32_t frames) override;
    int32_t SetDisconnectTimeout(int32_t milliseconds) override;
    int32_t SetDisconnectNotifyStart(int32_t milliseconds) override;
    int32_t SetReportChecksums(bool on) override;
    int32_t SyncOnFrame(bool roomChange) override;
    int32_t StartGame() override;
    int32_t Chat(const char* text, int32_t recipient) override;
    int32_t SetLocalPrefs(const uint8_t* bytes, uint32_t size) override;
    int32_t SetUserToken(const char* text) override;
    int32_t SetExtraLatency(int32_t milliseconds) override;
    int32_t GetConfirmedFrame() override { return m_sync.GetLastConfirmedFrame(); }
    void UpdateStats(RollbackNetworkStats* out) override;

    bool Synchronizing() const { return m_synchronizing; }
    int32_t LocalQueue() const { return m_localQueue; }
    const ConnectStatus& QueueStatus(int32_t queue) const { return m_localConnectStatus[size_t(queue)]; }
    const Sync& Engine() const { return m_sync; }
    // Tests: the port, the endpoints and the router behind them.
    Udp& Port() { return m_udp; }
    UdpProtocol* Endpoint(int32_t queue);
    const PeerRouter& Router() const { return m_router; }

private:
    void Construct(int32_t players, int32_t inputSize);
    void MakeEndpoints(int32_t players);
    void RouteEndpoints();
    void ResetConnectStatus();
    void SetUpEndpoint(UdpProtocol& endpoint, int32_t queue, const sockaddr_in& peer, int32_t inputSize);
    std::vector<bool> ActivePlayers() const;
    bool HasPeer(int32_t queue) const;

    void PumpEndpointEvents();
    void OnEndpointEvent(const UdpProtocolEvent& event, int32_t queue);
    void OnPlayerEndpointEvent(const UdpProtocolEvent& event, int32_t queue);
    void OnSpectatorEndpointEvent(const UdpProtocolEvent& event, int32_t index);
    void OnRemoteInput(const GameInput& input, int32_t queue);
    void PumpRelayEvents();
    void OnRelayEvent(const UdpRelayEvent& event);
    void DelayedInit(int32_t players, int32_t localPlayer);

    void AdjustAutoFrameDelay(int32_t frame);
    void MeasureFrameRate(int32_t frame);
    int32_t AverageFrameRate() const;
    int32_t MinConfirmedFrame();
    int32_t MinConfirmedFrameTwoPlayers();
    int32_t MinConfirmedFrameMorePlayers();
    void ReportChecksums(int32_t confirmed);
    void PushToSpectators(int32_t confirmed);
    void CheckTimeSync(int32_t frame);

    void DisconnectQueue(int32_t queue, int32_t syncTo);
    void DisconnectOutside(uint32_t mask);
    void CheckInitialSync();
    void Raise(int32_t code, int32_t a = 0, int32_t b = 0);
    void Raise(const RollbackEvent& event);

    // Declared in the order they must be built: the poll list outlives every sink on it, the
    // connection table outlives the Sync that reads it.
    Poll m_poll;
    PeerRouter m_router;
    Udp m_udp;
    std::array<ConnectStatus, ROLLBACK_CONNECT_STATUS_ENTRIES> m_localConnectStatus{};
    Sync m_sync{m_localConnectStatus.data()};
    std::unique_ptr<UdpRelayProtocol> m_relay;
    std::vector<std::unique_ptr<UdpProtocol>> m_endpoints;
    std::vector<std::unique_ptr<UdpProtocol>> m_spectators;

    int32_t m_numPlayers = 0;
    int32_t m_inputSize = 1;
    bool m_synchronizing = true;
    bool m_initialized = true;
    int32_t m_nextTimeSyncFrame = 0;
    int32_t m_framesSlept = 0;
    int32_t m_nextSpectatorFrame = 0;
    bool m_reportChecksums = false;
    int32_t m_nextChecksumFrame = 0;
    int32_t m_disconnectTimeout = 5000;
    int32_t m_disconnectNotifyStart = 750;
    uint32_t m_connectionValue = 0;
    sockaddr_in m_server{};  // the relay's address, through which every player is reached
    int32_t m_localQueue = -1;
    bool m_manualStart = false;
    bool m_usePrefs = false;
    bool m_startAllowed = false;
    bool m_autoFrameDelay = false;

    struct {
        uint32_t count = 0;
        int32_t lastFrame = -1;
        uint32_t lastTime = 0;
        int32_t samples[10] = {60, 60, 60, 60, 60, 60, 60, 60, 60, 60};
    } m_fpsMeter;
    struct {
        bool taken = false;
        uint32_t time = 0;
        uint32_t packetsSent = 0, packetsReceived = 0, bytesSent = 0, bytesReceived = 0;
    } m_statsSnapshot;
};
