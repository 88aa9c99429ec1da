// Reading sockets: streams split into packets or WebSocket frames within a step's budget, and
// datagrams.
#include "runner/network/Network_Sockets_Internal.h"

namespace netsock {

void ProcessClientPacket(zkServer* server, zkSocket* client, const uint8_t* packet, size_t length,
                         int32_t messageType);

// A client of a server that must go: no more of its data is read; the poll releases it.
void DropClient(zkSocket* client, ClientDrop how) {
    client->dropped = true;
    client->drop = how;
}

void Unpack(zkSocket* s, zkServer* server, const uint8_t* bytes, size_t length, int32_t messageType,
            int32_t* budget) {
    // The backlog (no bytes) keeps the message type of the message it came in.
    if (bytes != nullptr)
        s->pendingMessageType = messageType;
    else
        messageType = s->pendingMessageType;
    const bool ok = Net_SplitPackets(
        s->pendingPacket, bytes, length,
        [&](const uint8_t* p, size_t n) {
            if (s->dropped) return;
            if (server != nullptr)
                ProcessClientPacket(server, s, p, n, messageType);
            else
                DeliverPacket(s, p, n, messageType);
        },
        budget);
    if (!ok) {
        // A header announcing a packet we will not hold: the connection is not to be trusted.
        DebugConsole->Printf("Socket(%d): packet header refused, closing\n", s->id);
        if (server != nullptr)
            DropClient(s, ClientDrop::Departs);
        else
            Net_CloseSocket(&s->fd);
    }
}

bool SpeaksWsFrames(const zkSocket* s, const zkServer* server) {
    return server != nullptr && s->kind == NET_KIND_WS && s->clientState != CLIENT_UPGRADE;
}

// Packets or frames a step's budget left for later: the socket is not read again until they are
// delivered, so a flood waits in the system's socket buffer instead of in ours.
bool HasBacklog(const zkSocket* s, const zkServer* server) {
    return Net_PacketWaiting(s->pendingPacket) || (SpeaksWsFrames(s, server) && s->frames.FrameWaiting());
}

// The frames a server's WebSocket client sent (none but the backlog when length is 0).
void ReadWsFrames(zkSocket* s, zkServer* server, const uint8_t* bytes, size_t length, int32_t* budget) {
    s->frames.onMessage = [s, server, budget](const uint8_t* m, size_t n, bool text) {
        if (!s->dropped) Unpack(s, server, m, n, text ? 2 : 1, budget);
    };
    s->frames.onPing = [s](const uint8_t* m, size_t n) {
        const std::vector<uint8_t> pong = Net_EncodeWsFrame(m, n, 10);
        Net_Send(s->fd, pong.data(), pong.size());
    };
    s->frames.onClose = [s](int status) {
        if (status >= 0)
            DebugConsole->Printf("Socket(%d): Connection closed, error code %d.\n", s->id, status);
        else
            DebugConsole->Printf("Socket(%d): Connection closed, no error.\n", s->id);
    };
    s->frames.onUnknown = [s](int opcode, int first, size_t left) {
        DebugConsole->Printf("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", s->id,
                             opcode, first, int(left));
    };
    if (!s->frames.Feed(bytes, length, budget)) {
        DebugConsole->Printf("Socket(%d): WebSocket frame too large, closing\n", s->id);
        DropClient(s, ClientDrop::Departs);
    }
}

// Delivers the backlog within the budget: first packets split earlier, then frames read earlier.
void ReadBacklog(zkSocket* s, zkServer* server, int32_t* budget) {
    if (Net_PacketWaiting(s->pendingPacket)) Unpack(s, server, nullptr, 0, 0, budget);
    if (*budget > 0 && !s->dropped && SpeaksWsFrames(s, server) && s->frames.FrameWaiting())
        ReadWsFrames(s, server, nullptr, 0, budget);
}

// Reads what is pending; false when nothing could be read (a server's client has left). At most
// NET_MAX_PACKETS_PER_STEP packets (and frames) go out per call.
bool ReadStream(zkSocket* s, zkServer* server) {
    if (IsWsKind(s->kind) && server == nullptr) {
        if (s->client == nullptr) return false;
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool text = false;
        bool any = false;
        for (int count = 0; count < NET_MAX_PACKETS_PER_STEP && s->client->Receive(&bytes, &length, &text); ++count) {
            any = true;
            const int r = Net_SplitMessage(s->pendingPacket, bytes, length, [&](const uint8_t* p, size_t n) {
                DeliverPacket(s, p, n, text ? 2 : 1);
            });
            if (r != 1) DebugConsole->Printf("Got a WebSocket message, but UnpackQNS() didn't like it, dropping!\n");
        }
        return any;
    }
    if (s->fd < 0 || !s->hasReceiveBuffer) return false;
    int32_t budget = NET_MAX_PACKETS_PER_STEP;
    const bool hadBacklog = HasBacklog(s, server);
    if (hadBacklog) {
        ReadBacklog(s, server, &budget);
        if (budget == 0 || s->dropped || HasBacklog(s, server)) return true;
    }
    // Reads straight into the receive buffer; a read that fills it grows it and reads on, up to a
    // bound per step so one flooding peer cannot hold the step.
    size_t used = 0;
    for (int rounds = 0; rounds < 64; ++rounds) {
        if (s->receive.size() - used < 4096) {
            if (s->receive.size() >= NET_MAX_PACKET) break;
            s->receive.resize(s->receive.size() + 16384);
        }
        const ssize_t n = recv(s->fd, s->receive.data() + used, s->receive.size() - used, MSG_DONTWAIT);
        if (n <= 0) break;
        used += size_t(n);
        if (used < s->receive.size()) break;
    }
    if (used == 0) return hadBacklog;
    const uint8_t* bytes = s->receive.data();
    if (server != nullptr && s->kind == NET_KIND_WS && s->clientState == CLIENT_UPGRADE) {
        ProcessClientPacket(server, s, bytes, used, 0);
        return true;
    }
    if (SpeaksWsFrames(s, server))
        ReadWsFrames(s, server, bytes, used, &budget);
    else
        Unpack(s, server, bytes, used, 0, &budget);
    return true;
}

// One waiting datagram into the socket's receive buffer, which holds the largest there is; the
// byte count, 0 for an empty datagram (taken off the queue all the same), negative when none waits.
// Reading until none waits, rather than asking how many bytes are pending first, costs one call per
// datagram, and an empty datagram at the head cannot read as "nothing pending" and stall the rest.
constexpr size_t NET_MAX_DATAGRAM = 65536;
ssize_t ReceiveDatagram(zkSocket* s, sockaddr_in* from) {
    if (s->receive.size() < NET_MAX_DATAGRAM) s->receive.resize(NET_MAX_DATAGRAM);
    socklen_t size = sizeof *from;
    return recvfrom(s->fd, s->receive.data(), s->receive.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from),
                    &size);
}

void ReadDatagrams(zkSocket* s) {
    for (int rounds = 0; rounds < NET_MAX_PACKETS_PER_STEP; ++rounds) {
        sockaddr_in from{};
        const ssize_t n = ReceiveDatagram(s, &from);
        if (n <= 0) break;
        s->peer = Net_DottedText(from.sin_addr);
        s->port = ntohs(from.sin_port);
        if (s->reliable) {
            const int64_t at = RelyUnpack(s, s->receive.data(), size_t(n));
            if (at >= 0) DeliverPacket(s, s->receive.data() + at, size_t(n - at), 0);
        } else {
            DeliverPacket(s, s->receive.data(), size_t(n), 0);
        }
    }
}

}  // namespace netsock
