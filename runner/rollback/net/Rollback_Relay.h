// The client side of the relay: the server that puts a session's players in one room, tells each
// its player number, starts and ends the game, carries chat and preferences and takes checksums of
// confirmed frames. Messages this client sends are numbered and sent again until acknowledged;
// what the server sends is acknowledged and becomes events, the ordered ones (start, chat,
// preferences) released strictly by their sequence numbers.
//
// Only datagrams from the server's own address are read. The server's address is a setting (see
// RelaySettings); everything it says is checked as any datagram is.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <netinet/in.h>

#include "runner/rollback/net/Rollback_RelayMsg.h"
#include "runner/rollback/net/Rollback_Udp.h"

// Where the relay listens: the command line's "rollback_relay" as host:port when given.
struct RelaySettings {
    std::string host = "127.0.0.1";
    int port = 7777;
};
// The settings with the given "host:port" text over the defaults; false (defaults kept) when the
// text is not one.
bool RelaySettings_Parse(const std::string& text, RelaySettings* out);
// The runner's relay: start-up gives it the command line's value (empty keeps the default, a
// value that is no host:port is reported on the debug console and the default kept).
void Rollback_SetRelayAddress(const std::string& text);
const RelaySettings& Rollback_RelaySettings();

struct UdpRelayEvent {
    enum Kind : int32_t {
        kConnected = 0,
        kConnectionRejected = 1,
        kGameFull = 2,
        kStartGame = 3,
        kEndGame = 4,
        kNotSupportedProtocolVersion = 5,
        kChatMsg = 6,
        kPlayerPrefs = 7,
        kHighLatency = 8,
    };
    Kind kind = kConnected;
    int32_t room_size = 0, you = 0;                   // kConnected
    int32_t peers = 0;                                // kStartGame
    int32_t sequence = 0;                             // kStartGame, kChatMsg, kPlayerPrefs
    uint8_t reason = 0;                               // kNotSupportedProtocolVersion
    std::string text;                                 // kEndGame, kNotSupportedProtocolVersion, kChatMsg
    int32_t source = 0, destination = 0;              // kChatMsg
    int32_t player = 0;                               // kPlayerPrefs
    std::vector<uint8_t> data;                        // kPlayerPrefs, at most 800 bytes
};

class UdpRelayProtocol final : public IPollSink {
public:
    enum State : int32_t { Idle = 1, AwaitingPong = 2, AwaitingRoom = 3, Answered = 4 };
    // How long a message waits for its acknowledgement before the poll sends it again.
    static constexpr uint32_t RESEND_INTERVAL = 200;
    // Ordered events waiting for an earlier one; a server that sends more is not waited for.
    static constexpr size_t MAX_WAITING_EVENTS = 256;

    UdpRelayProtocol();
    ~UdpRelayProtocol() override;
    UdpRelayProtocol(const UdpRelayProtocol&) = delete;
    UdpRelayProtocol& operator=(const UdpRelayProtocol&) = delete;

    void Init(Udp* udp, Poll* poll, const sockaddr_in& server);
    // Asks the server for a room of `players` (state: awaiting the room's answer).
    void RequestRoom(uint64_t room, uint8_t players, uint32_t localPort);
    void SendPing();

    // A relay datagram; dropped with a line unless it comes from the server.
    void OnRecv(const sockaddr_in& from, const UdpRelayMsg& message);
    bool GetEvent(UdpRelayEvent* out);
    void SendChat(const char* text, int32_t destination);
    void SendPlayerPrefs(const uint8_t* data, uint32_t length);
    void SendStartGameRequest(uint32_t peers);
    void SendChecksum(uint32_t frame, uint32_t checksum);
    // 0, or 13 (the token kept) when the text is not a UUID.
    int32_t SetUserToken(const char* text);
    void SetExtraLatency(int32_t milliseconds) { m_latency = milliseconds; }
    bool OnLoopPoll() override;

    State CurrentState() const { return m_state; }
    const sockaddr_in& Server() const { return m_server; }
    float AveragePing() const { return m_pingAverage; }
    const uint8_t* UserToken() const { return m_token; }
    size_t Unacknowledged() const { return m_msgById.size(); }
    uint32_t messages_sent = 0;
    uint32_t bytes_sent = 0;

private:
    struct Pending {
        uint32_t send_time = 0;
        UdpRelayMsg msg;
    };
    struct Delayed {
        uint32_t due = 0;
        UdpRelayMsg msg;
    };

    uint32_t LatencyDelay();
    void OnMsg(const UdpRelayMsg& message);
    void OnReliableMsg(const UdpRelayMsg& message);
    void OnPong(const UdpRelayMsg& message);
    void QueueEvent(const UdpRelayEvent& event);
    void ReleaseOrderedEvents();
    void SendReliable(const UdpRelayMsg& message);
    void SendUnreliable(const UdpRelayMsg& message);
    void ResendPass();
    void Send(const UdpRelayMsg& message);
    void LogMsg(const char* prefix, const UdpRelayMsg& message) const;

    Udp* m_udp = nullptr;
    Poll* m_poll = nullptr;
    sockaddr_in m_server{};
    uint8_t m_token[16] = {};
    uint32_t m_nextMessageId = 0;
    std::map<uint32_t, uint32_t> m_nextSendSequence;
    std::map<uint32_t, uint32_t> m_nextExpectedSequence;
    uint32_t m_lastChatSendTime = 0;
    uint32_t m_lastResendTime = 0;
    State m_state = Idle;
    std::map<uint32_t, Pending> m_msgById;
    std::deque<Delayed> m_receiveDelay;
    std::deque<UdpRelayEvent> m_eventQueue;
    std::vector<UdpRelayEvent> m_orderingHeap;
    uint32_t m_pingSamples[10] = {};
    uint64_t m_pingSum = 0;
    uint32_t m_pingCount = 0;
    float m_pingAverage = 0;
    uint32_t m_pongsWhileWaiting = 0;
    int32_t m_latency = 0;
    std::minstd_rand m_random;
};
