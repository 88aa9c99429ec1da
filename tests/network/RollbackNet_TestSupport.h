// What the rollback network suites share: an in-process datagram network with a clock the case
// moves by hand, the log lines captured, and a pair of peer endpoints wired to each other.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>

#include "runner/rollback/net/Rollback_PeerProtocol.h"
#include "runner/rollback/net/Rollback_PeerRouter.h"
#include "runner/rollback/net/Rollback_Relay.h"
#include "runner/rollback/net/Rollback_Udp.h"
#include "runner/rollback/engine/Rollback_Log.h"

inline sockaddr_in LoopbackAddress(int port) {
    sockaddr_in address{};
    Udp_Address("127.0.0.1", port, &address);
    return address;
}

struct MemoryDatagram {
    sockaddr_in from{};
    sockaddr_in to{};
    std::vector<uint8_t> bytes;
};

// Datagrams wait in the inbox of their destination's port until it reads them; every one sent is
// also kept in `sent`, in order.
struct MemoryNetwork {
    std::map<int, std::deque<MemoryDatagram>> inboxes;
    std::vector<MemoryDatagram> sent;
    bool dropAll = false;
    bool keepSent = true;  // the fuzz target reads only what arrives

    void Deliver(const MemoryDatagram& d) { inboxes[ntohs(d.to.sin_port)].push_back(d); }
};

class MemorySocket final : public UdpBackend {
public:
    MemorySocket(MemoryNetwork* net, int port) : m_net(net), m_self(LoopbackAddress(port)) {}
    void SendTo(const uint8_t* data, int32_t length, int, const sockaddr_in& destination) override {
        MemoryDatagram d{m_self, destination, std::vector<uint8_t>(data, data + length)};
        if (m_net->keepSent) m_net->sent.push_back(d);
        if (!m_net->dropAll) m_net->Deliver(d);
    }
    int32_t RecvFrom(uint8_t* buffer, int32_t capacity, sockaddr_in* source) override {
        auto& inbox = m_net->inboxes[ntohs(m_self.sin_port)];
        if (inbox.empty()) return -1;
        const MemoryDatagram d = inbox.front();
        inbox.pop_front();
        const int32_t length = std::min<int32_t>(capacity, int32_t(d.bytes.size()));
        std::copy_n(d.bytes.begin(), length, buffer);
        *source = d.from;
        return length;
    }

private:
    MemoryNetwork* m_net;
    sockaddr_in m_self;
};

// The clock and the log of one case: the layer's clock reads `now`, its lines land in `lines`.
class RollbackNetCase : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("rollback_network_delay");
        unsetenv("rollback_oop_percent");
        RollbackClock_Set([this] { return now; });
        RollbackLog_SetCapture([this](const std::string& line) { lines.push_back(line); });
    }
    void TearDown() override {
        RollbackLog_SetCapture(nullptr);
        RollbackClock_Set(nullptr);
    }
    bool Logged(const std::string& fragment) const {
        for (const std::string& line : lines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    int32_t CountLogged(const std::string& fragment) const {
        int32_t count = 0;
        for (const std::string& line : lines) count += line.find(fragment) != std::string::npos ? 1 : 0;
        return count;
    }

    uint32_t now = 100000;
    std::vector<std::string> lines;
};

inline std::vector<UdpProtocolEvent> TakeEvents(UdpProtocol& endpoint) {
    std::vector<UdpProtocolEvent> events;
    UdpProtocolEvent event;
    while (endpoint.GetEvent(&event)) events.push_back(event);
    return events;
}

// Two endpoints, a on port 1001 talking to b on port 1002, each behind its own Udp and poll list.
struct PeerPair {
    static constexpr int PORT_A = 1001;
    static constexpr int PORT_B = 1002;
    MemoryNetwork net;
    Poll pollA, pollB;
    PeerRouter routerA, routerB;
    Udp udpA, udpB;
    ConnectStatus statusA[UDP_MSG_MAX_PLAYERS], statusB[UDP_MSG_MAX_PLAYERS];
    UdpProtocol a, b;

    PeerPair() {
        udpA.Init(std::make_unique<MemorySocket>(&net, PORT_A), &pollA, &routerA);
        udpB.Init(std::make_unique<MemorySocket>(&net, PORT_B), &pollB, &routerB);
        a.Init(&udpA, &pollA, 1, LoopbackAddress(PORT_B), statusA, 0);
        b.Init(&udpB, &pollB, 0, LoopbackAddress(PORT_A), statusB, 0);
        routerA.AddEndpoint(&a);
        routerB.AddEndpoint(&b);
    }
    void PollBoth() {
        pollA.Pump();
        pollB.Pump();
    }
    // Both sides synchronize; true once both run, within a bounded number of polls.
    bool Handshake() {
        a.Synchronize();
        b.Synchronize();
        for (int round = 0; round < 100 && !(a.IsRunning() && b.IsRunning()); ++round) PollBoth();
        return a.IsRunning() && b.IsRunning();
    }
    // The messages one side sent to the other, parsed, in order.
    std::vector<UdpMsg> SentTo(int port, uint8_t type) const {
        std::vector<UdpMsg> found;
        for (const MemoryDatagram& d : net.sent) {
            UdpMsg message;
            const char* why = "";
            if (ntohs(d.to.sin_port) == port && UdpMsg_Parse(d.bytes.data(), int32_t(d.bytes.size()), &message, &why) &&
                message.type == type)
                found.push_back(message);
        }
        return found;
    }
};

inline GameInput MakeInput(int32_t generation, int32_t frame, uint8_t firstByte, int32_t size = 1) {
    GameInput input;
    input.init(&firstByte, 1);
    input.size = size;
    input.generation = generation;
    input.frame = frame;
    return input;
}
