// Where a session's datagrams go: relay messages to the relay client, every other datagram to the
// first endpoint that claims it (players before spectators, in the order they were added). An
// endpoint claims only what comes from its own peer's address, so a datagram nobody claims is
// from no peer of the session and is dropped with a log line before any of it is read.
#pragma once

#include <vector>

#include "runner/rollback/net/Rollback_PeerProtocol.h"
#include "runner/rollback/net/Rollback_Relay.h"
#include "runner/rollback/net/Rollback_Udp.h"

class PeerRouter final : public Udp::Callbacks {
public:
    void AddEndpoint(UdpProtocol* endpoint) { m_endpoints.push_back(endpoint); }
    void SetRelay(UdpRelayProtocol* relay) { m_relay = relay; }
    void Clear();

    void OnMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) override;
    void OnRelayMsg(const sockaddr_in& from, const UdpRelayMsg& message, int32_t length) override;
    int32_t Unclaimed() const { return m_unclaimed; }

private:
    std::vector<UdpProtocol*> m_endpoints;  // not owned
    UdpRelayProtocol* m_relay = nullptr;    // not owned
    int32_t m_unclaimed = 0;
};
