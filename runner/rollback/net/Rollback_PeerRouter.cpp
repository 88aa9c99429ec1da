/*
 * Hands each datagram to at most one receiver, an endpoint or the relay client, through pointers
 * it does not own. Those objects must stay alive until Clear has dropped the pointers.
 */
#include "runner/rollback/net/Rollback_PeerRouter.h"

#include <arpa/inet.h>

#include "runner/rollback/engine/Rollback_Log.h"

void PeerRouter::Clear() {
    // m_unclaimed is left alone, so the count runs on across calls to Clear.
    m_endpoints.clear();
    m_relay = nullptr;
}

void PeerRouter::OnMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) {
    for (UdpProtocol* endpoint : m_endpoints) {
        if (endpoint->HandlesMsg(from, message, length)) {
            endpoint->OnMsg(message, length);
            return;
        }
    }
    m_unclaimed += 1;
    // The "?" is what gets logged if inet_ntop cannot write the address.
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    RollbackLog("dropping a datagram of %d bytes from %s:%d, which is none of the session's peers.\n", length, text,
                ntohs(from.sin_port));
}

void PeerRouter::OnRelayMsg(const sockaddr_in& from, const UdpRelayMsg& message, int32_t) {
    if (m_relay == nullptr) {
        RollbackLog("dropping a relay message: the session has no relay.\n");
        return;
    }
    RollbackLog("Received relay msg: %u, type: %u.\n", message.message_id, unsigned(message.type));
    m_relay->OnRecv(from, message);
}
