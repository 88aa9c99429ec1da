// Servers: admitting, upgrading and dropping clients, and each step's poll of every server.
#include "runner/network/Network_Sockets_Internal.h"

namespace netsock {

// Runs the servers. OpenServer prepares the listener, and PollServers then visits each server in
// the table once per call. For streams, PollStream reads the ready clients through ReadStream,
// which hands packets back to ProcessClientPacket; that moves a client through upgrade and login
// to data, skipping stages its server does not use. A client that must go is only marked during
// the read and is released by Depart afterwards, so it is not freed while still in use. Datagram
// servers have no clients and deliver straight from the listener.
void Refuse(zkSocket* client) {
    DebugConsole->Printf("Client Refused: %s\n", client->peer.c_str());
    if (Net_Send(client->fd, NET_REFUSAL, NET_REFUSAL_SIZE) != int64_t(NET_REFUSAL_SIZE))
        DebugConsole->Printf("send error");
    delete client;
}

void Admit(zkServer* server) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    // The flags are given here because on Linux an accepted socket does not inherit non-blocking
    // mode from its listener.
    const int fd = accept4(server->listener->fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* client = new zkSocket(server->kind);
    client->fd = fd;
    // A small start; ReadStream enlarges the buffer when a read fills it.
    client->receive.resize(4096);
    client->hasReceiveBuffer = true;
    client->owner = server;
    client->peer = Net_DottedText(peer.sin_addr);
    client->otherPort = ntohs(peer.sin_port);
    // The connection is accepted before the limit is checked, so that a refused peer can be sent
    // the refusal.
    if (server->clientCount >= server->maxClients) return Refuse(client);
    const int32_t index = AllocSlot();
    if (index < 0) return Refuse(client);
    // Watching comes before the table entry is filled in, so a failure only has to give the slot
    // back.
    if (!server->Watch(client, index)) {
        g_table[index] = Entry{};
        return Refuse(client);
    }
    // A rising number that gives PollStream its reading order, which slot indexes cannot do
    // because they are reused.
    client->admitted = server->admissions++;
    g_table[index].clientOfServer = true;
    g_table[index].socket = client;
    ++server->clientCount;
    server->clients.push_back(client);
    DebugConsole->Printf("Client(%d) Connected: %s\n", index, client->peer.c_str());
    client->port = server->listener->port;
    client->id = index;
    if (!server->raw && server->kind != NET_KIND_WS) {
        client->clientState = CLIENT_LOGIN;
        if (Net_Send(fd, NET_GREETING, NET_GREETING_SIZE) != int64_t(NET_GREETING_SIZE)) {
            server->RemoveClient(client);
            DebugConsole->Printf("send error");
        }
    }
    // A WebSocket client first has to send its HTTP upgrade, on raw servers too, so neither
    // greeting nor connect event goes out yet.
    if (server->kind == NET_KIND_WS) {
        client->clientState = CLIENT_UPGRADE;
    } else if (server->raw) {
        // Raw servers have no login, so the client counts as connected at once.
        client->clientState = CLIENT_DATA;
        PostConnectEvent(NET_EVENT_CONNECT, server->id, index, client->port, client->otherPort, client->peer);
    }
}

void UpgradeWebSocket(zkServer* server, zkSocket* client, const uint8_t* bytes, size_t length) {
    const WsUpgrade upgrade = Net_CheckUpgrade(bytes, length);
    if (!upgrade.ok) {
        DebugConsole->Printf("Socket(%d): WS handshake failed (%s).\n", client->id, upgrade.reason.c_str());
        if (upgrade.reason == "first packet isn't a HTTP request") {
            std::string dump = "Request data:";
            char cell[8];
            for (size_t i = 0; i < length; ++i) {
                // Printable bytes are shown as characters and others in hex, so G followed by a
                // carriage return gives " G 0d".
                std::snprintf(cell, sizeof cell, bytes[i] >= 32 && bytes[i] <= 127 ? " %c" : " %02x", bytes[i]);
                dump += cell;
            }
            DebugConsole->Printf("%s\n", dump.c_str());
        }
        // Only marked here, because ReadStream is still using the client; Refused makes it leave
        // without a disconnect event.
        DropClient(client, ClientDrop::Refused);
        return;
    }
    // The response has to go out before the greeting, since the peer expects frames only after it.
    Net_Send(client->fd, upgrade.response.data(), upgrade.response.size());
    DebugConsole->Printf("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    if (server->raw) {
        client->clientState = CLIENT_DATA;
        PostConnectEvent(NET_EVENT_CONNECT, server->id, client->id, client->port, client->otherPort, client->peer);
    } else {
        client->clientState = CLIENT_LOGIN;
        // Sent as a WebSocket message, because ReadExact at the other end wants the greeting as
        // one message of exactly this size.
        SendWebSocketServerSide(client, reinterpret_cast<const uint8_t*>(NET_GREETING), NET_GREETING_SIZE, false,
                                false);
    }
}

void ProcessClientPacket(zkServer* server, zkSocket* client, const uint8_t* packet, size_t length,
                         int32_t messageType) {
    // Before the upgrade the bytes are a plain HTTP request, which ReadStream passes on without
    // splitting it into packets.
    if (client->clientState == CLIENT_UPGRADE) return UpgradeWebSocket(server, client, packet, length);
    // The first packet of a login must be the expected answer. It is consumed here and not
    // delivered, and the connect event follows only after the reply has been sent.
    if (client->clientState == CLIENT_LOGIN && IsStreamKind(server->kind)) {
        if (!Net_IsAnswer(packet, length)) {
            DebugConsole->Printf("ERROR: login failed\n");
            DropClient(client, ClientDrop::Refused);
            return;
        }
        const std::vector<uint8_t> reply = Net_Reply();
        if (server->kind == NET_KIND_WS)
            SendWebSocketServerSide(client, reply.data(), reply.size(), false, false);
        else
            Net_Send(client->fd, reply.data(), reply.size());
        client->clientState = CLIENT_DATA;
        PostConnectEvent(NET_EVENT_CONNECT, server->id, client->id, client->port, client->otherPort, client->peer);
        return;
    }
    // Datagram listeners go through no login, so their packets are delivered whatever clientState
    // holds.
    if (client->clientState == CLIENT_DATA || !IsStreamKind(server->kind))
        DeliverPacket(client, packet, length, messageType);
}

// Departure: a client whose read found nothing, or that a rule dropped (announced as a departure
// only when it was dropped as one).
void Depart(zkServer* server, zkSocket* client, bool announce) {
    if (announce) DebugConsole->Printf("Client(%d) Disconnected: %s\n", client->id, client->peer.c_str());
    // Copied now because the event at the end needs them after the client has been released.
    const int32_t port = client->port, otherPort = client->otherPort, state = client->clientState;
    const std::string peer = client->peer;
    server->RemoveClient(client);
    Net_CloseSocket(&client->fd);
    client->clientState = CLIENT_CLOSED;
    const int32_t index = IndexOf(client);
    if (index >= 0) {
        g_table[index].clientOfServer = false;
        Release(index);
    } else {
        delete client;
    }
    // A client still at login had no connect event, so it gets no disconnect event. The saved
    // state is tested, as the field already says closed.
    if (announce && state > CLIENT_LOGIN)
        PostConnectEvent(NET_EVENT_DISCONNECT, server->id, index, port, otherPort, peer);
}

// The client a readiness key names, when the table still holds it for this server.
zkSocket* WatchedClient(zkServer* server, uint64_t key) {
    // The low half of the key is the table index and the high half the descriptor: index 5 with
    // descriptor 9 is 0x0000000900000005.
    const int32_t index = int32_t(uint32_t(key));
    const int fd = int(uint32_t(key >> 32));
    if (index < 0 || index >= NET_TABLE_SIZE) return nullptr;
    const Entry& e = g_table[index];
    if (!e.inUse || !e.clientOfServer || e.socket == nullptr) return nullptr;
    // A backlog key comes from an earlier step, and its slot may have been reused since. Owner and
    // descriptor must both still match.
    return e.socket->owner == server && e.socket->fd == fd ? e.socket : nullptr;
}

void PollStream(zkServer* server) {
    if (server->watch < 0) return;
    // One place for each client and one for the listener.
    server->ready.resize(server->clients.size() + 1);
    // A zero timeout means the step does not wait here. On an error count is -1, the loop below
    // adds nothing, and only the backlog is read.
    const int count = epoll_wait(server->watch, server->ready.data(), int(server->ready.size()), 0);
    if (count < 0 && errno != EINTR) Net_ReportError(errno);
    // Clients with a backlog are read whether or not new bytes came.
    std::vector<uint64_t> keys;
    // The swap also empties the server's list, which the read loop refills with clients that still
    // have a backlog.
    keys.swap(server->backlogged);
    for (int i = 0; i < count; ++i) {
        // Copied out first: epoll_event is packed, its 64-bit field unaligned, and push_back would
        // bind a reference to it.
        const uint64_t key = server->ready[size_t(i)].data.u64;
        keys.push_back(key);
    }
    if (keys.empty()) return;
    bool admit = false;
    std::vector<zkSocket*> readable;
    readable.reserve(keys.size());
    for (const uint64_t key : keys) {
        if (key == WATCH_LISTENER) {
            admit = true;
            continue;
        }
        if (zkSocket* c = WatchedClient(server, key)) readable.push_back(c);
    }
    // Clients are read in admission order whatever order the readiness came in.
    std::sort(readable.begin(), readable.end(), [](const zkSocket* a, const zkSocket* b) {
        return a->admitted < b->admitted;
    });
    // A client with a backlog and new bytes appears twice, side by side after the sort. Left in,
    // the second entry would be read after Depart might have released the client.
    readable.erase(std::unique(readable.begin(), readable.end()), readable.end());
    for (zkSocket* c : readable) {
        // The dropped mark is tested before the result, so a refused client leaves unannounced
        // whatever the read returned. The backlog is looked at only for clients that stay.
        const bool read = ReadStream(c, server);
        if (c->dropped)
            Depart(server, c, c->drop == ClientDrop::Departs);
        else if (!read)
            Depart(server, c, true);
        else if (HasBacklog(c, server))
            server->backlogged.push_back(WatchKey(c->id, c->fd));
    }
    // Admissions last, so a client accepted now is read from the next step on.
    if (admit)
        for (int i = 0; i < 64 && Net_WaitReadable(server->listener->fd, 0); ++i) Admit(server);
}

void PollDatagrams(zkServer* server) {
    zkSocket* s = server->listener.get();
    for (int rounds = 0; rounds < NET_MAX_PACKETS_PER_STEP; ++rounds) {
        sockaddr_in from{};
        const ssize_t n = ReceiveDatagram(s, &from);
        if (n <= 0) break;
        // The listener stands in for each sender in turn, so address and port must be set before
        // the packet is processed.
        s->peer = Net_DottedText(from.sin_addr);
        s->port = s->otherPort = ntohs(from.sin_port);
        ProcessClientPacket(server, s, s->receive.data(), size_t(n), 0);
    }
}

void PollServer(zkServer* server) {
    if (IsStreamKind(server->kind))
        PollStream(server);
    else
        PollDatagrams(server);
}

// The connect loops call this too, which keeps servers answering while a synchronous connect
// waits.
void PollServers() {
    SocketLock lock;
    for (int32_t i = 0; i < g_tableEnd; ++i)
        if (g_table[i].inUse && g_table[i].server != nullptr) PollServer(g_table[i].server);
}

// Returns 0 when the server is listening. The listener belongs to this function until the end, so
// a failed return destroys it and leaves server->listener unset by this call.
int32_t OpenServer(zkServer* server, int32_t kind, int32_t port, int32_t maxClients) {
    server->maxClients = maxClients;
    server->kind = kind;
    if (kind < 0 || kind > 7 || kind == NET_KIND_BLUETOOTH) return -1;
    auto listener = std::make_unique<zkSocket>(kind);
    const bool stream = kind == 0 || kind == 6 || kind == 7;
    // Of the kinds in range, only 0, 6, 7 and UDP get past this point.
    if (!stream && kind != NET_KIND_UDP) return -1;
    listener->fd = Net_NewSocket(!stream);
    if (listener->fd < 0) {
        DebugConsole->Printf("Error: Can't open main server socket\n");
        return -1;
    }
    if (stream) {
        const int one = 1;
        setsockopt(listener->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The connections a server closed wait out TIME_WAIT on its port; with the address reusable
        // (which its accepted sockets inherit) the port opens again at once, while a port another
        // listener holds is still refused.
        setsockopt(listener->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    if (!Net_SetNonBlocking(listener->fd, true)) DebugConsole->Printf("Error: Can't put socket into ASYNC mode\n");
    const int bound = Net_Bind(listener->fd, port);
    if (bound != 0) {
        DebugConsole->Printf("cannot bind port ");
        // The bind result is passed on as it is, unlike the other failures, which return -1.
        return bound;
    }
    if (stream && listen(listener->fd, 128) != 0) {
        DebugConsole->Printf("Error: Can't listen to socket\n");
        DebugConsole->Printf("cannot listen on selected port");
        return -1;
    }
    if (stream) {
        server->watch = epoll_create1(EPOLL_CLOEXEC);
        epoll_event e{};
        // Level-triggered: the listener is reported again while connections wait, so those beyond
        // the 64 admitted in one step are taken in the next.
        e.events = EPOLLIN;
        // A reserved key that lets PollStream tell the listener from a client.
        e.data.u64 = WATCH_LISTENER;
        if (server->watch < 0 || epoll_ctl(server->watch, EPOLL_CTL_ADD, listener->fd, &e) != 0) {
            DebugConsole->Printf("Error: Can't open main server socket\n");
            return -1;
        }
    }
    if (!stream) listener->receive.resize(65536);
    listener->port = port;
    server->listener = std::move(listener);
    return 0;
}

}  // namespace netsock
