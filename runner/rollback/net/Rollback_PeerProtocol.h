// One endpoint of the peer protocol: the link to one remote player or spectator over the backend's
// Udp. It shakes hands in five round trips, then streams the local inputs (resent until the peer
// acknowledges them), decodes the peer's inputs, measures round trip and frame advantage, sends
// keep-alives and quality reports, and notices a peer that falls silent. What it learns it queues
// as events for the backend to take with GetEvent; received inputs leave only that way.
//
// Every datagram is the peer's word alone: one that is malformed, from another address, of
// another magic number, of this endpoint's own magic (its own datagram sent back) or far out of
// order is dropped with a log line and changes nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <random>

#include <netinet/in.h>

#include "runner/rollback/net/Rollback_PeerInput.h"
#include "runner/rollback/net/Rollback_TimeSync.h"
#include "runner/rollback/net/Rollback_Udp.h"
#include "runner/rollback/net/Rollback_UdpMsg.h"

struct UdpProtocolEvent {
    enum Type : int32_t {
        Connected = 0,
        Synchronizing = 1,
        Synchronized = 2,
        Input = 3,
        Disconnected = 4,
        NetworkInterrupted = 5,
        NetworkResumed = 6,
    };
    explicit UdpProtocolEvent(Type kind = Connected) : type(kind) {}
    Type type;
    int32_t total = 0, count = 0;       // Synchronizing
    GameInput input;                     // Input
    int32_t disconnect_timeout = 0;     // NetworkInterrupted: milliseconds left
};

struct UdpProtocolStats {
    int32_t send_queue_len = 0;
    int32_t round_trip_time = 0;
    int32_t kbps_sent = 0;
    int32_t local_frame_advantage = 0;
};

class UdpProtocol final : public IPollSink {
public:
    enum State : int32_t { Syncing = 0, Synchronized = 1, Running = 2, Disconnected = 3 };
    static constexpr uint32_t NUM_SYNC_ROUND_TRIPS = 5;

    UdpProtocol();
    ~UdpProtocol() override;
    UdpProtocol(const UdpProtocol&) = delete;
    UdpProtocol& operator=(const UdpProtocol&) = delete;

    // localStatus: the backend's four entries, read into every input message (may be null). False,
    // and the endpoint left unbound, when the address is not a dotted IPv4 address and port one
    // can send to.
    bool Init(Udp* udp, Poll* poll, int32_t queue, const char* address, int port, const ConnectStatus* localStatus,
              uint32_t connectionValue);
    void Init(Udp* udp, Poll* poll, int32_t queue, const sockaddr_in& peer, const ConnectStatus* localStatus,
              uint32_t connectionValue);
    void SetDisconnectTimeout(uint32_t milliseconds) { m_disconnectTimeout = milliseconds; }
    void SetDisconnectNotifyStart(uint32_t milliseconds) { m_disconnectNotifyStart = milliseconds; }
    // Inputs of another size than the session's are refused (0 takes any size up to 30 bytes).
    void SetInputSize(int32_t bytes) { m_inputSize = bytes; }
    void SetSendLatency(int32_t milliseconds) { m_sendLatency = milliseconds; }
    void Synchronize();
    // Tests and the fuzz target fix the numbers it draws (magic, sync values, simulated delays).
    void SeedRandom(uint32_t seed) { m_random.seed(seed); }

    // Whether a datagram from `from` is this endpoint's to read.
    bool HandlesMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) const;
    void OnMsg(const uint8_t* message, int32_t length);
    void SendInput(const GameInput& input);
    bool GetEvent(UdpProtocolEvent* out);
    void Disconnect();
    bool GetPeerConnectStatus(int32_t player, int32_t* lastFrame) const;
    void GetNetworkStats(UdpProtocolStats* out) const;
    void SetLocalFrameNumber(int32_t localFrame, int32_t localFrameDelay);
    int32_t RecommendFrameDelay() const { return m_timesync.RecommendFrameWaitDuration(false); }
    void OnNewGeneration(int32_t generation);
    bool OnLoopPoll() override;

    State CurrentState() const { return m_state; }
    bool IsBound() const { return m_udp != nullptr; }
    bool IsRunning() const { return m_state == Running; }
    void SetLocalFrameRate(int32_t framesPerSecond) { m_localFrameRate = framesPerSecond; }
    int32_t RemoteFrameRate() const { return m_remoteFrameRate; }
    int32_t RemoteFrameDelay() const { return m_remoteFrameDelay; }
    int32_t RoundTripTime() const { return m_roundTripTime; }
    uint16_t MagicNumber() const { return m_magicNumber; }
    int32_t PendingOutputCount() const { return int32_t(m_pendingOutput.size()); }

private:
    struct QueueEntry {
        uint32_t queue_time = 0;
        sockaddr_in dest_addr{};
        UdpMsg msg;
    };
    struct DelayedMsg {
        uint32_t due = 0;
        std::vector<uint8_t> bytes;
    };

    uint32_t Now() const;
    uint32_t Random() { return m_random(); }
    uint32_t LatencyDelay();
    void SendMsg(UdpMsg message);
    void PumpSendQueue();
    void SendDatagram(UdpMsg& message, const sockaddr_in& destination);
    void SendSyncRequest();
    void SendPendingOutput();
    void DiscardAckedOutput(int32_t ackGeneration, int32_t ackFrame);
    void QueueEvent(const UdpProtocolEvent& event);
    void UpdateNetworkStats();
    void PollRunning(uint32_t now);
    void LogMsg(const char* prefix, const UdpMsg& message) const;

    void DispatchMsg(const uint8_t* bytes, int32_t length);
    bool OnSyncRequest(const UdpMsg& message);
    bool OnSyncReply(const UdpMsg& message);
    bool OnInput(const UdpMsg& message);
    bool DecodeInputs(const UdpMsg& message);
    void MergePeerConnectStatus(const UdpMsg& message);
    bool OnQualityReport(const UdpMsg& message);
    bool OnQualityReply(const UdpMsg& message);

    Udp* m_udp = nullptr;
    Poll* m_poll = nullptr;
    sockaddr_in m_peerAddr{};
    uint16_t m_magicNumber = 0;
    int32_t m_queue = -1;
    uint16_t m_remoteMagicNumber = 0;
    bool m_connected = false;
    int32_t m_sendLatency = 0;
    int32_t m_oopPercent = 0;
    int32_t m_inputSize = 0;
    struct {
        bool held = false;
        uint32_t send_time = 0;
        sockaddr_in dest_addr{};
        UdpMsg msg;
    } m_oopPacket;
    std::deque<QueueEntry> m_sendQueue;
    std::deque<DelayedMsg> m_receiveDelay;

    int32_t m_roundTripTime = 0;
    int32_t m_packetsSent = 0;
    int32_t m_bytesSent = 0;
    int32_t m_kbpsSent = 0;
    uint32_t m_statsStartTime = 0;

    const ConnectStatus* m_localConnectStatus = nullptr;
    ConnectStatus m_peerConnectStatus[UDP_MSG_MAX_PLAYERS];
    State m_state = Syncing;
    // Syncing and running share their timers' storage, so the first running poll finds every
    // running timer expired.
    struct {
        uint32_t roundtrips_remaining = 0;
        uint32_t random = 0;
        bool peer_requested = false;
    } m_sync;
    uint32_t m_lastQualityReportTime = 0;
    uint32_t m_lastNetworkStatsTime = 0;
    uint32_t m_lastInputPacketTime = 0;

    int32_t m_localFrameAdvantage = 0;
    int32_t m_localFrameRate = 60;
    int32_t m_remoteFrameRate = 60;
    int32_t m_localFrameDelay = 0;
    int32_t m_remoteFrameDelay = 0;

    std::deque<GameInput> m_pendingOutput;
    GameInput m_lastReceivedInput;
    GameInput m_lastSentInput;
    GameInput m_lastAckedInput;
    uint32_t m_lastInputTime = 0;

    uint32_t m_lastSendTime = 0;
    uint32_t m_lastRecvTime = 0;
    uint32_t m_syncRequestTime = 0;
    uint32_t m_shutdownTimeout = 0;
    bool m_disconnectEventSent = false;
    uint32_t m_disconnectTimeout = 0;
    uint32_t m_disconnectNotifyStart = 0;
    bool m_disconnectNotifySent = false;

    uint16_t m_nextSendSeq = 0;
    uint16_t m_nextRecvSeq = 0;
    TimeSync m_timesync;
    std::deque<UdpProtocolEvent> m_eventQueue;
    uint32_t m_connectionValue = 0;
    std::minstd_rand m_random;
};
