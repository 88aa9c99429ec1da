/*
 * Implements the script networking built-ins over TCP, UDP and WebSocket sockets, all held in one
 * table whose index is the id a script sees. The built-ins create, connect and send, while
 * Network_Update, called once per step, finishes pending connections, polls servers, reads sockets
 * and runs the reliable UDP timers. Bytes read are split into packets, go through a login state
 * for server clients, and end as networking events that carry a map and, for data, a buffer.
 * Table, sockets and resend lists are shared under one recursive mutex, and Release is where table
 * entries give up what they own.
 */
#include "runner/network/Network_Sockets.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Net_Frames.h"
#include "runner/network/Net_Socket.h"
#include "runner/network/Ws_Client.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RefString.h"

namespace {

// Recursive because the lock is taken again on the same thread: Connect holds it while
// RunHandshake calls PollServers, which locks too. A plain mutex would hang there. The
// function-local static is built on first use, whatever the order of static initialisation.
std::recursive_mutex& SocketMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
using SocketLock = std::lock_guard<std::recursive_mutex>;

int64_t (*g_netClock)() = nullptr;
// Only the reliable UDP code reads this clock. Connect and handshake timeouts call
// Timing_GetMicroseconds directly, so replacing the clock moves resends and acknowledgements but
// no connection timeout.
int64_t NowMicros() { return g_netClock != nullptr ? g_netClock() : Timing_GetMicroseconds(); }

// Kinds outside this list are read as datagrams by both Network_Update and PollServer, so a new
// stream kind has to be added here.
bool IsStreamKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 6 || kind == 7; }
bool IsWsKind(int32_t kind) { return kind == NET_KIND_WS || kind == NET_KIND_WSS; }

struct zkServer;

// A server's client moves from UPGRADE (WebSocket kind only) to LOGIN (framed servers only) to
// DATA, and ends CLOSED. Sockets that no server accepted stay at NONE. Depart compares the values
// by number, so their order matters.
enum ClientState : int32_t { CLIENT_NONE = 0, CLIENT_LOGIN = 1, CLIENT_DATA = 2, CLIENT_CLOSED = 3, CLIENT_UPGRADE = 4 };

// One type serves every role: a socket the script made, a server's listener, and a client the
// server accepted. What tells them apart is owner, set for accepted clients, and client, set for
// outgoing WebSocket connections.
struct zkSocket {
    explicit zkSocket(int32_t k) : kind(k) {}
    // Closes both descriptors and frees the cached peer string, so deleting the socket is enough
    // to end a connection. That is also why copying is deleted: two copies would close the same
    // descriptors twice.
    ~zkSocket() {
        Net_CloseSocket(&fd);
        Net_CloseSocket(&broadcastFd);
        if (hasPeerValue) RValue_Free(&peerValue);
    }
    zkSocket(const zkSocket&) = delete;
    zkSocket& operator=(const zkSocket&) = delete;
    int fd = -1;
    int broadcastFd = -1;
    int32_t kind = 0;
    int32_t clientState = CLIENT_NONE;
    bool connectPending = false;
    bool wsConnecting = false;
    bool handshakeWanted = false;
    bool handshakeInProgress = false;
    bool reliable = false;
    bool dropped = false;  // a server let this client go while its data was read
    int32_t handshakeState = 0;
    int64_t handshakeStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> receive;
    bool hasReceiveBuffer = false;
    // Holds the start of a packet whose rest has not arrived, and whole packets that the step's
    // budget did not allow out.
    PendingBuffer pendingPacket;
    int32_t pendingMessageType = 0;  // of the message the pending packet's bytes came in
    WsFrameReader frames;
    // The table index, or -1 until a slot is assigned.
    int32_t id = -1;
    std::string peer;
    RValue peerValue;  // the peer text as a script string for event maps (PeerValue)
    std::string peerValueText;
    bool hasPeerValue = false;
    // For an outgoing connection the remote port, for an accepted client the server's listening
    // port, and for datagrams the port of the last sender. The remote port of an accepted client
    // is in otherPort.
    int32_t port = 0;
    int32_t otherPort = 0;
    // In milliseconds: F_NetworkSetTimeout splits them into seconds and microseconds for the
    // socket options.
    uint32_t readTimeout = 120, writeTimeout = 120;
    std::string wsProtocol;
    // Borrowed. Release deletes a server's clients before the server itself, so the pointer does
    // not outlive its target.
    zkServer* owner = nullptr;
    uint64_t admitted = 0;  // order of admission to its server, the order its data is read in
    std::unique_ptr<WebSocketURL> url;
    std::unique_ptr<WebSocketClient> client;
};

// A stream server's watch set is an epoll set, so a step's wait costs what is ready, not what
// is connected: the listener is registered under WATCH_LISTENER, a client under its table index
// with its descriptor beside it, both checked against the table before the client is read.
constexpr uint64_t WATCH_LISTENER = UINT64_MAX;
// The index goes in the low half and the descriptor in the high half: index 5 with descriptor 12
// gives 0x0000000C00000005. A real key cannot equal WATCH_LISTENER, which would need both halves
// to be all ones.
uint64_t WatchKey(int32_t index, int fd) { return (uint64_t(uint32_t(fd)) << 32) | uint32_t(index); }

// Owns its listener and its epoll descriptor, but not its clients: those belong to the table, and
// Release deletes them before it deletes the server.
struct zkServer {
    ~zkServer() { Net_CloseSocket(&watch); }
    std::unique_ptr<zkSocket> listener;
    std::vector<zkSocket*> clients;  // watched clients in admission order
    int watch = -1;                  // the epoll set of stream servers
    std::vector<epoll_event> ready;  // the step's readiness, reused
    // Keys and not pointers, so that a client released before the next step is found missing by
    // WatchedClient and not read through a dead pointer.
    std::vector<uint64_t> backlogged;  // watch keys of clients that left packets for the next step
    bool raw = false;
    int32_t kind = 0;
    int32_t id = -1;
    int32_t maxClients = NET_MAX_CLIENTS;
    // Kept equal to clients.size() by Admit and RemoveClient, which change both together; Admit
    // compares it with maxClients.
    int32_t clientCount = 0;
    uint64_t admissions = 0;
    bool Watch(zkSocket* client, int32_t index);
    // Forgets a client without deleting it, and answers whether it was this server's. Call it
    // while the client's descriptor is still open, because the removal from the epoll set names
    // that descriptor.
    bool RemoveClient(zkSocket* client) {
        auto it = std::find(clients.begin(), clients.end(), client);
        if (it == clients.end()) return false;
        clients.erase(it);
        --clientCount;
        if (watch >= 0 && client->fd >= 0) epoll_ctl(watch, EPOLL_CTL_DEL, client->fd, nullptr);
        return true;
    }
};

bool zkServer::Watch(zkSocket* client, int32_t index) {
    epoll_event e{};
    // Without EPOLLET the watch is level-triggered: bytes that one step leaves in the system's
    // buffer are reported again on the next step, so ReadStream may stop early without losing
    // them.
    e.events = EPOLLIN;
    e.data.u64 = WatchKey(index, client->fd);
    return epoll_ctl(watch, EPOLL_CTL_ADD, client->fd, &e) == 0;
}

// A filled entry holds either a socket or a server. Right after AllocSlot it is in use with both
// null, which is why readers test the pointers as well as inUse.
struct Entry {
    bool inUse = false;
    bool clientOfServer = false;
    zkSocket* socket = nullptr;
    zkServer* server = nullptr;
};
Entry g_table[NET_TABLE_SIZE];

// Reliable UDP state: peers in order of first contact, resends in send order.
struct RelyPeer {
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    RelyRing ring;
    int64_t lastAck = 0;
};
struct RelyResend {
    uint32_t sequence = 0;
    // The whole datagram as first sent, header included. A resend therefore carries its old
    // sequence number, by which the receiver can tell a repeat from new data.
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    int64_t sent = 0;
};
std::list<RelyPeer> g_peers;
std::list<RelyResend> g_resends;
// One counter for all peers and for both data and acknowledgements. Numbers do not repeat between
// peers, which is what lets RelyUnpack find an acknowledged datagram by its number alone.
uint32_t g_sequence = 1;
constexpr double RELY_RESEND_SECONDS = 3.0;
constexpr double RELY_ACK_SECONDS = 1.0;

// ---- events ----

void PostMap(int32_t map, int32_t buffer) {
    // Id 0 counts as a buffer, so events that carry none pass -1.
    if (buffer >= 0)
        AsyncEvent_PostMapBuffer(map, buffer, ASYNC_EVENT_NETWORKING);
    else
        AsyncEvent_PostMap(map, ASYNC_EVENT_NETWORKING);
}

// The event maps' keys, made and hashed once and shared by count, so a map costs its nodes and
// nothing else; a data event is built for every packet.
struct EventKey {
    RValue value;
    uint32_t hash = 0;
    explicit EventKey(const char* text) {
        RValue_InitConstString(&value, text);
        hash = DsMap_HashKey(&value);
    }
};
struct EventKeys {
    EventKey type{"type"}, id{"id"}, socket{"socket"}, port{"port"}, otherPort{"other_port"}, ip{"ip"},
        buffer{"buffer"}, size{"size"}, messageType{"message_type"}, succeeded{"succeeded"};
};
const EventKeys& Keys() {
    static const EventKeys keys;
    return keys;
}

// Builds one event map under the ds lock, keys in the order they are added.
class EventMap {
public:
    EventMap() : m_map(new CDS_Map()) {}
    EventMap(const EventMap&) = delete;
    EventMap& operator=(const EventMap&) = delete;
    EventMap& Real(const EventKey& key, double value) {
        const RValue v = RValue_MakeReal(value);
        m_map->AddHashed(&key.value, key.hash, &v);
        return *this;
    }
    EventMap& Text(const EventKey& key, const RValue& text) {
        m_map->AddHashed(&key.value, key.hash, &text);
        return *this;
    }
    int32_t Claim() { return DsMap_Claim(m_map); }

private:
    // Must stay ahead of m_map: members are built in this order, so the lock is held before the
    // map exists and is released last.
    DsMutexGuard m_lock;
    CDS_Map* m_map;
};

// A socket's peer text as a script string, made again only when the text changed.
const RValue& PeerValue(zkSocket* s) {
    // An empty peer equals the empty cached text before any string has been made, so hasPeerValue
    // has to be tested first. The value stays owned by the socket; callers get a reference that
    // lasts until the peer text changes.
    if (!s->hasPeerValue || s->peerValueText != s->peer) {
        if (s->hasPeerValue) RValue_Free(&s->peerValue);
        RValue_InitString(&s->peerValue, s->peer.c_str());
        s->peerValueText = s->peer;
        s->hasPeerValue = true;
    }
    return s->peerValue;
}

// Serves connects and disconnects alike, told apart by type. Here id is the server and socket is
// the client, while a data event from that same client carries the client's index under id.
void PostConnectEvent(int32_t type, int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                      const std::string& ip) {
    const EventKeys& k = Keys();
    HeldValue text;
    RValue_InitString(&text.value, ip.c_str());
    EventMap map;
    map.Real(k.type, type).Real(k.id, serverId).Real(k.socket, clientId).Real(k.port, port);
    map.Real(k.otherPort, otherPort).Text(k.ip, text.value);
    PostMap(map.Claim(), -1);
}

void PostNonBlockingEvent(zkSocket* s, bool succeeded) {
    const EventKeys& k = Keys();
    EventMap map;
    // The same number goes under both keys, since for an outgoing connection the socket is its own
    // subject and there is no server to name.
    map.Real(k.type, NET_EVENT_NON_BLOCKING_CONNECT).Real(k.socket, s->id).Real(k.id, s->id);
    map.Real(k.succeeded, succeeded ? 1 : 0).Text(k.ip, PeerValue(s)).Real(k.port, s->port);
    PostMap(map.Claim(), -1);
}

// A connection is up: a framed socket greets the server first; any other reports it at once.
void ConnectionMade(zkSocket* s) {
    // With a handshake wanted, UpdateConnect posts the event when ProcessHandshake has ended, so
    // the script is not told of success before the server has accepted the login.
    if (s->handshakeWanted) {
        s->handshakeState = 0;
        s->handshakeInProgress = true;
    } else {
        PostNonBlockingEvent(s, true);
    }
}

int32_t g_deliveredInUpdate = 0;  // data events the running (or last) update posted

// messageType: 0 none, 1 binary, 2 text.
void DeliverPacket(zkSocket* s, const uint8_t* packet, size_t length, int32_t messageType) {
    ++g_deliveredInUpdate;
    if (Net_Debug()) DebugConsole->Printf("RCV : %s", Net_HexDump(packet, length).c_str());
    const uint8_t* payload = nullptr;
    size_t size = 0;
    Net_PacketPayload(packet, length, &payload, &size);
    const int32_t buffer = Buffer_Create(int32_t(size), BUFFER_FIXED, 1);
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return;
    // An empty payload may leave the pointer null, and memcpy must not be given a null pointer
    // even for 0 bytes.
    if (size != 0) std::memcpy(b->m_data, payload, size);
    b->m_usedSize = int32_t(size);
    const EventKeys& k = Keys();
    int32_t map = -1;
    {
        EventMap m;
        m.Real(k.type, NET_EVENT_DATA).Real(k.id, s->id).Real(k.buffer, buffer).Real(k.size, double(size));
        m.Text(k.ip, PeerValue(s)).Real(k.port, s->port);
        if (messageType != 0) m.Real(k.messageType, messageType);
        map = m.Claim();
    }
    PostMap(map, buffer);
}

// ---- table ----

int32_t AllocSlot() {
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i)
        if (!g_table[i].inUse) {
            g_table[i] = Entry{true, false, nullptr, nullptr};
            return i;
        }
    return -1;
}

// The single place where an entry's objects are deleted; a slot not in use is left alone, so
// releasing twice does no harm. It posts no events: whoever wants a disconnect reported, as Depart
// does, has to copy the details first.
void Release(int32_t index) {
    Entry& e = g_table[index];
    if (!e.inUse) return;
    e.inUse = false;
    e.clientOfServer = false;
    if (e.server != nullptr) {
        // RemoveClient is the test as well as the action. It answers true only for a client in
        // this server's list, so clients of other servers are passed over, and it takes the
        // descriptor out of the epoll set before the delete closes it.
        for (Entry& other : g_table)
            if (other.clientOfServer && other.socket != nullptr && e.server->RemoveClient(other.socket)) {
                other.clientOfServer = false;
                delete other.socket;
                other = Entry{};
            }
        delete e.server;
    }
    if (e.socket != nullptr) {
        // The socket may be a client that some server still lists, and a pointer left there would
        // be used by a later poll.
        for (Entry& other : g_table)
            if (other.inUse && other.server != nullptr) other.server->RemoveClient(e.socket);
        e.socket->clientState = CLIENT_CLOSED;
        delete e.socket;
    }
    e.socket = nullptr;
    e.server = nullptr;
}

int32_t IndexOf(const zkSocket* s) {
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i)
        if (g_table[i].inUse && g_table[i].socket == s) return i;
    return -1;
}

void FreeSocket(int32_t index) {
    if (index < 0 || index >= NET_TABLE_SIZE) {
        DebugConsole->Printf("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    SocketLock lock(SocketMutex());
    Release(index);
}

// The socket an id names (a server's listening socket for a server), or null.
zkSocket* SocketOf(int32_t id) {
    if (id < 0 || id >= NET_TABLE_SIZE || !g_table[id].inUse) return nullptr;
    if (g_table[id].server != nullptr) return g_table[id].server->listener.get();
    return g_table[id].socket;
}

// ---- sending ----

int64_t SendWebSocketServerSide(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text) {
    std::vector<uint8_t> body = framed ? Net_Frame(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    const std::vector<uint8_t> frame = Net_EncodeWsFrame(body.data(), body.size(), text ? 1 : 2);
    return Net_Send(s->fd, frame.data(), frame.size()) == int64_t(frame.size()) ? int64_t(length) : -1;
}

int64_t SendWebSocket(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text) {
    // An accepted client has an owner and no WebSocketClient, so its frames are built here. An
    // outgoing socket with no client is not connected, hence the -1 below.
    if (s->owner != nullptr) return SendWebSocketServerSide(s, bytes, length, framed, text);
    if (s->client == nullptr) return -1;
    const std::vector<uint8_t> body = framed ? Net_Frame(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    return s->client->Send(body.data(), body.size(), text) ? int64_t(length) : -1;
}

// Adds the packet header and passes on Net_Send's own result, so the count a script gets is for
// the framed packet and not for the bytes it handed over.
int64_t SendPacket(zkSocket* s, const uint8_t* bytes, size_t length) {
    if (Net_Debug()) DebugConsole->Printf("WRI : %s", Net_HexDump(bytes, length).c_str());
    // One framing buffer for every send: sends run on the main thread under SocketMutex.
    static std::vector<uint8_t> packet;
    Net_FrameInto(packet, bytes, length);
    const int64_t sent = Net_Send(s->fd, packet.data(), packet.size());
    // Assigning or clearing would keep the capacity. The swap frees it, so one large packet does
    // not hold its memory for the rest of the run.
    if (packet.capacity() > 65536) std::vector<uint8_t>().swap(packet);
    return sent;
}

int SendDatagram(zkSocket* s, const char* host, int port, const uint8_t* bytes, size_t length) {
    // Stream sockets and freshly made ones may have no descriptor yet. The one made here stays on
    // the socket, so later datagrams leave from the same local port.
    if (s->fd < 0) s->fd = Net_NewSocket(true);
    return Net_SendTo(s->fd, host, port, bytes, length);
}

// ---- reliable UDP ----

void QueueResend(uint32_t sequence, std::vector<uint8_t> datagram, const std::string& host, int32_t port,
                 int32_t socketId) {
    // Appending with the current time keeps the oldest send at the front, which RelyTick relies on
    // to stop early.
    g_resends.push_back(RelyResend{sequence, std::move(datagram), host, port, socketId, NowMicros()});
}

// Looks the socket up by id on each call, since it may have been destroyed between the first send
// and a resend. The -1 for a missing socket makes RelyTick forget the datagram.
int RelySend(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& datagram) {
    zkSocket* s = SocketOf(socketId);
    if (s == nullptr) return -1;
    const int result = SendDatagram(s, host.c_str(), port, datagram.data(), datagram.size());
    return result < 0 ? result : int(datagram.size());
}

// Sends the sequence numbers received but not yet acknowledged, four bytes each, so 3 pending
// numbers make a 12-byte body. The acknowledgement has a sequence number of its own and is queued
// for resending like data, until the other side acknowledges it.
void SendAck(RelyPeer& peer) {
    if (peer.ring.Pending() == 0) return;
    const std::vector<uint32_t> numbers = peer.ring.TakePending();
    std::vector<uint8_t> body(numbers.size() * 4);
    for (size_t i = 0; i < numbers.size(); ++i) Net_WriteU32(body.data() + 4 * i, numbers[i]);
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Rely_Build(RELY_ACK, sequence, body.data(), body.size());
    RelySend(peer.socketId, peer.address, peer.port, datagram);
    QueueResend(sequence, std::move(datagram), peer.address, peer.port, peer.socketId);
    peer.lastAck = NowMicros();
}

// False means the sequence number was seen before and the datagram must not be delivered again. A
// first contact adds a peer whose lastAck is now, so its first acknowledgement goes out after
// RELY_ACK_SECONDS, or at once when the ring reports itself full.
bool RecordReceipt(int32_t socketId, const std::string& address, int32_t port, uint32_t sequence) {
    RelyPeer* peer = nullptr;
    for (RelyPeer& p : g_peers)
        if (p.address == address && p.port == port && p.socketId == socketId) peer = &p;
    if (peer == nullptr) {
        g_peers.push_back(RelyPeer{address, port, socketId, RelyRing{}, NowMicros()});
        peer = &g_peers.back();
    }
    bool full = false;
    if (!peer->ring.Record(sequence, &full)) {
        DebugConsole->Printf("Already received packet %d from %s:%d\n", int(sequence), address.c_str(), port);
        return false;
    }
    if (full) SendAck(*peer);
    return true;
}

// The payload offset of a reliable datagram, or -1 when nothing is delivered.
int64_t RelyUnpack(zkSocket* s, const uint8_t* d, size_t length) {
    if (!Rely_CheckWord(d, length)) {
        DebugConsole->Printf("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", s->peer.c_str(),
                             s->port);
        return -1;
    }
    const uint8_t type = d[4];
    if (type == RELY_UNSEQUENCED) return 8;
    if ((type != RELY_DATA && type != RELY_ACK) || length < 12) {
        DebugConsole->Printf("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", s->peer.c_str(),
                             s->port);
        return -1;
    }
    // Runs before data and acknowledgements part ways, because acknowledgements are resent as well
    // and need both the repeat check and a reply.
    if (!RecordReceipt(s->id, s->peer, s->port, Net_ReadU32(d + 8))) return -1;
    if (type == RELY_DATA) return 12;
    // The body is a run of four-byte numbers: a 20-byte datagram holds two, at 12 and 16. Trailing
    // bytes too few for a number are ignored, and so is a number no longer in the resend list.
    for (size_t at = 12; at + 4 <= length; at += 4) {
        const uint32_t acked = Net_ReadU32(d + at);
        auto it = std::find_if(g_resends.begin(), g_resends.end(), [&](const RelyResend& r) {
            return r.sequence == acked;
        });
        if (it != g_resends.end()) g_resends.erase(it);
    }
    return -1;
}

// Queues the datagram even when the first send failed, so RelyTick can try again later. The result
// counts payload bytes without the 12-byte header: 112 bytes sent answer 100, and exactly 12, an
// empty payload, answers -4.
int64_t SendReliable(zkSocket* s, int32_t socketId, const char* host, int32_t port, const uint8_t* bytes,
                     size_t length) {
    const uint32_t sequence = g_sequence++;
    std::vector<uint8_t> datagram = Rely_Build(RELY_DATA, sequence, bytes, length);
    const int result = SendDatagram(s, host, port, datagram.data(), datagram.size());
    const int64_t sent = result < 0 ? result : int64_t(datagram.size());
    QueueResend(sequence, std::move(datagram), host, port, socketId);
    if (sent < 0) return sent;
    return sent > 12 ? sent - 12 : -4;
}

void RelyTick() {
    const int64_t now = NowMicros();
    for (RelyPeer& peer : g_peers)
        if (double(now - peer.lastAck) / 1000000.0 > RELY_ACK_SECONDS) SendAck(peer);
    // Counted before the loop, so datagrams put back at the end are not visited again in the same
    // tick.
    size_t due = g_resends.size();
    while (due-- > 0 && !g_resends.empty()) {
        RelyResend& oldest = g_resends.front();
        // The list runs from the oldest send to the newest, so the first entry that is not due
        // ends the search.
        if (double(now - oldest.sent) / 1000000.0 <= RELY_RESEND_SECONDS) break;
        // Moved out before pop_front, which destroys the node that oldest refers to.
        RelyResend node = std::move(oldest);
        g_resends.pop_front();
        // A failed resend is dropped for good. A successful one goes to the back with a new time
        // and is tried again every RELY_RESEND_SECONDS until it is acknowledged.
        if (RelySend(node.socketId, node.address, node.port, node.datagram) < 0) continue;
        node.sent = now;
        g_resends.push_back(std::move(node));
    }
}

// ---- reading ----

void ProcessClientPacket(zkServer* server, zkSocket* client, const uint8_t* packet, size_t length,
                         int32_t messageType);

// A client of a server that must go: no more of its data is read; the poll releases it.
void DropClient(zkSocket* client) { client->dropped = true; }

// Adds bytes to what is pending, cuts out whole packets and hands them on one by one until the
// budget is used up. With a null pointer it goes on with the pending data. If a text message held
// more packets than the budget allowed, the rest go out on the next step still as type 2, from
// pendingMessageType.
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
            // The splitter does not know that a packet caused a drop and keeps calling, so the
            // remaining packets of a dropped client are swallowed here.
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
        // A server's client is released by the poll. A socket the script made only loses its
        // descriptor: its slot and id stay valid until the script destroys it.
        if (server != nullptr)
            DropClient(s);
        else
            Net_CloseSocket(&s->fd);
    }
}

// During the upgrade the bytes are still HTTP, so frames begin only after it. Outgoing WebSocket
// sockets are left out because their WebSocketClient hands over whole messages.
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
    // The callbacks are set again on every call because they capture budget, which points to a
    // local variable of ReadStream. Those from an earlier call would refer to a variable that is
    // gone.
    s->frames.onMessage = [s, server, budget](const uint8_t* m, size_t n, bool text) {
        if (!s->dropped) Unpack(s, server, m, n, text ? 2 : 1, budget);
    };
    s->frames.onPing = [s](const uint8_t* m, size_t n) {
        // Opcode 10 is a pong, which has to carry the ping's own payload back.
        const std::vector<uint8_t> pong = Net_EncodeWsFrame(m, n, 10);
        Net_Send(s->fd, pong.data(), pong.size());
    };
    // A close frame is only logged. The client departs when a later read finds the connection
    // ended.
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
    // False means a frame larger than the reader accepts. The stream cannot be picked up again in
    // the middle of a frame, so the client has to go.
    if (!s->frames.Feed(bytes, length, budget)) {
        DebugConsole->Printf("Socket(%d): WebSocket frame too large, closing\n", s->id);
        DropClient(s);
    }
}

// Delivers the backlog within the budget: first packets split earlier, then frames read earlier.
void ReadBacklog(zkSocket* s, zkServer* server, int32_t* budget) {
    // Packets come first because they were cut from frames that arrived before the ones still
    // waiting; the other order would deliver data out of sequence. Both share one budget, and
    // either may drop the client.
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
        // The count is tested before Receive, so a message over the limit is not taken from the
        // client and waits for the next step.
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
        // True although the socket was not read: the client is still there, and false would make
        // PollStream treat it as departed.
        if (budget == 0 || s->dropped || HasBacklog(s, server)) return true;
    }
    // Reads straight into the receive buffer; a read that fills it grows it and reads on, up to a
    // bound per step so one flooding peer cannot hold the step.
    size_t used = 0;
    // Another round follows only when a read filled the buffer. Starting from an accepted client's
    // 4096 bytes, a full read leaves no room, the buffer grows to 20480, and the next read may
    // take 16384 more. Growth stops once the size has reached NET_MAX_PACKET.
    for (int rounds = 0; rounds < 64; ++rounds) {
        if (s->receive.size() - used < 4096) {
            if (s->receive.size() >= NET_MAX_PACKET) break;
            s->receive.resize(s->receive.size() + 16384);
        }
        const ssize_t n = recv(s->fd, s->receive.data() + used, s->receive.size() - used, MSG_DONTWAIT);
        // No data, a closed connection and an error all end the loop alike. Bytes read in earlier
        // rounds are still processed; if the connection has ended, the next step finds nothing and
        // reports it.
        if (n <= 0) break;
        used += size_t(n);
        if (used < s->receive.size()) break;
    }
    // With nothing read, a client whose backlog was just delivered still counts as present. One
    // that had no backlog was reported readable and yet gave no bytes, which is how its departure
    // shows.
    if (used == 0) return hadBacklog;
    const uint8_t* bytes = s->receive.data();
    // The whole read is taken as one HTTP request and skips the packet splitter, since it has no
    // packet header.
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
    // recvfrom reads this as the room available and overwrites it, so it is set afresh for each
    // call.
    socklen_t size = sizeof *from;
    return recvfrom(s->fd, s->receive.data(), s->receive.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(from),
                    &size);
}

void ReadDatagrams(zkSocket* s) {
    for (int rounds = 0; rounds < NET_MAX_PACKETS_PER_STEP; ++rounds) {
        sockaddr_in from{};
        const ssize_t n = ReceiveDatagram(s, &from);
        // An empty datagram ends the round just as an empty queue does. It has been taken off the
        // queue, so those behind it are read on the next step.
        if (n <= 0) break;
        // Peer and port are set before the packet is handled, because RelyUnpack identifies the
        // sender by them and DeliverPacket puts them in the event. They change with each datagram.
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

// ---- servers ----

void Refuse(zkSocket* client) {
    DebugConsole->Printf("Client Refused: %s\n", client->peer.c_str());
    if (Net_Send(client->fd, NET_REFUSAL, NET_REFUSAL_SIZE) != int64_t(NET_REFUSAL_SIZE))
        DebugConsole->Printf("send error");
    delete client;
}

// Accepts one connection. The client limit is checked after accept, so that a refused peer gets
// the refusal message and not just silence. The client is entered in the table and in the list
// only after the watch has been set up, which leaves less to undo on failure.
void Admit(zkServer* server) {
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    const int fd = accept4(server->listener->fd, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    // Turns off Nagle's algorithm, so small packets leave at once and are not held back to be
    // merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* client = new zkSocket(server->kind);
    client->fd = fd;
    client->receive.resize(4096);
    client->hasReceiveBuffer = true;
    client->owner = server;
    client->peer = Net_DottedText(peer.sin_addr);
    client->otherPort = ntohs(peer.sin_port);
    if (server->clientCount >= server->maxClients) return Refuse(client);
    const int32_t index = AllocSlot();
    if (index < 0) return Refuse(client);
    // The watch key contains the table index, so the slot must be claimed first and is given back
    // here when epoll refuses the descriptor.
    if (!server->Watch(client, index)) {
        g_table[index] = Entry{};
        return Refuse(client);
    }
    // PollStream sorts by this number, so clients are read in the order they joined even when a
    // later one reuses a lower index.
    client->admitted = server->admissions++;
    g_table[index].clientOfServer = true;
    g_table[index].socket = client;
    ++server->clientCount;
    server->clients.push_back(client);
    DebugConsole->Printf("Client(%d) Connected: %s\n", index, client->peer.c_str());
    client->port = server->listener->port;
    client->id = index;
    // A WebSocket client cannot be greeted yet, as it expects an HTTP response first;
    // UpgradeWebSocket sends its greeting later.
    if (!server->raw && server->kind != NET_KIND_WS) {
        client->clientState = CLIENT_LOGIN;
        if (Net_Send(fd, NET_GREETING, NET_GREETING_SIZE) != int64_t(NET_GREETING_SIZE)) {
            server->RemoveClient(client);
            DebugConsole->Printf("send error");
        }
    }
    if (server->kind == NET_KIND_WS) {
        client->clientState = CLIENT_UPGRADE;
    } else if (server->raw) {
        // A raw server has no login, so the connect event goes out at once. For a framed server it
        // waits until the client's answer has been checked.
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
                // Bytes 32 to 127 are shown as characters and the others as two hex digits: the
                // letter G gives " G" and a carriage return gives " 0d".
                std::snprintf(cell, sizeof cell, bytes[i] >= 32 && bytes[i] <= 127 ? " %c" : " %02x", bytes[i]);
                dump += cell;
            }
            DebugConsole->Printf("%s\n", dump.c_str());
        }
        DropClient(client);
        return;
    }
    Net_Send(client->fd, upgrade.response.data(), upgrade.response.size());
    DebugConsole->Printf("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    // The connection now speaks WebSocket. A raw server reports the client at once, while a framed
    // one starts the login, with the greeting sent as a binary message without a packet header.
    if (server->raw) {
        client->clientState = CLIENT_DATA;
        PostConnectEvent(NET_EVENT_CONNECT, server->id, client->id, client->port, client->otherPort, client->peer);
    } else {
        client->clientState = CLIENT_LOGIN;
        SendWebSocketServerSide(client, reinterpret_cast<const uint8_t*>(NET_GREETING), NET_GREETING_SIZE, false,
                                false);
    }
}

// Decides by the client's state what a packet means: an upgrade request, the answer to the
// greeting, or data. A datagram server passes its own listener as client, and as its kind is not a
// stream the packet goes straight to delivery without a login.
void ProcessClientPacket(zkServer* server, zkSocket* client, const uint8_t* packet, size_t length,
                         int32_t messageType) {
    if (client->clientState == CLIENT_UPGRADE) return UpgradeWebSocket(server, client, packet, length);
    if (client->clientState == CLIENT_LOGIN && IsStreamKind(server->kind)) {
        // The first packet of a client in the login state has to be the expected answer; anything
        // else drops it before the script has heard of it.
        if (!Net_IsAnswer(packet, length)) {
            DebugConsole->Printf("ERROR: login failed\n");
            DropClient(client);
            return;
        }
        const std::vector<uint8_t> reply = Net_Reply();
        if (server->kind == NET_KIND_WS)
            SendWebSocketServerSide(client, reply.data(), reply.size(), false, false);
        else
            Net_Send(client->fd, reply.data(), reply.size());
        // Set before returning to the splitter, so that further packets from the same read are
        // already delivered as data.
        client->clientState = CLIENT_DATA;
        PostConnectEvent(NET_EVENT_CONNECT, server->id, client->id, client->port, client->otherPort, client->peer);
        return;
    }
    if (client->clientState == CLIENT_DATA || !IsStreamKind(server->kind))
        DeliverPacket(client, packet, length, messageType);
}

// Departure: a client whose read found nothing, or that a rule dropped.
void Depart(zkServer* server, zkSocket* client, bool announce) {
    if (announce) DebugConsole->Printf("Client(%d) Disconnected: %s\n", client->id, client->peer.c_str());
    // Copied now because Release deletes the client, while the disconnect event still needs these
    // values.
    const int32_t port = client->port, otherPort = client->otherPort, state = client->clientState;
    const std::string peer = client->peer;
    // Has to come before the close, as RemoveClient uses the open descriptor to take the client
    // out of the epoll set.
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
    // A client still at CLIENT_LOGIN leaves without an event, since no connect event was posted
    // for it. One dropped by a rule comes with announce false and is silent too.
    if (announce && state > CLIENT_LOGIN)
        PostConnectEvent(NET_EVENT_DISCONNECT, server->id, index, port, otherPort, peer);
}

// The client a readiness key names, when the table still holds it for this server.
zkSocket* WatchedClient(zkServer* server, uint64_t key) {
    const int32_t index = int32_t(uint32_t(key));
    const int fd = int(uint32_t(key >> 32));
    if (index < 0 || index >= NET_TABLE_SIZE) return nullptr;
    const Entry& e = g_table[index];
    if (!e.inUse || !e.clientOfServer || e.socket == nullptr) return nullptr;
    return e.socket->owner == server && e.socket->fd == fd ? e.socket : nullptr;
}

void PollStream(zkServer* server) {
    if (server->watch < 0) return;
    // Room for each client and the listener, so a single wait can report everything that is ready.
    // The timeout of 0 below means the step does not block.
    server->ready.resize(server->clients.size() + 1);
    const int count = epoll_wait(server->watch, server->ready.data(), int(server->ready.size()), 0);
    // An interrupted wait is normal and not reported. With a negative count the loop below adds no
    // keys, but backlogged clients are still served.
    if (count < 0 && errno != EINTR) Net_ReportError(errno);
    // Clients with a backlog are read whether or not new bytes came.
    std::vector<uint64_t> keys;
    // The swap empties the server's list before reading starts, so keys added during this pass are
    // meant for the next step.
    keys.swap(server->backlogged);
    for (int i = 0; i < count; ++i) keys.push_back(server->ready[size_t(i)].data.u64);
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
    // A client with a backlog and new bytes appears twice. Equal admission numbers put both copies
    // side by side after the sort, and unique leaves one; otherwise the second read could use a
    // client already released.
    readable.erase(std::unique(readable.begin(), readable.end()), readable.end());
    for (zkSocket* c : readable) {
        const bool read = ReadStream(c, server);
        // The flag is tested before the result of the read, because a dropped client may still
        // have returned true, and it leaves without a disconnect event.
        if (c->dropped)
            Depart(server, c, false);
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
        s->peer = Net_DottedText(from.sin_addr);
        // Both ports are the sender's here, unlike for an accepted stream client, whose port is
        // the server's.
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

// Called from the blocking waits in RunHandshake and ConnectWebSocket. The server being connected
// to may live in this same process, and without these polls it would not accept or answer until
// the wait had timed out.
void PollServers() {
    SocketLock lock(SocketMutex());
    for (Entry& e : g_table)
        if (e.inUse && e.server != nullptr) PollServer(e.server);
}

// Returns 0 when the server is ready and a nonzero value otherwise. The listener is held locally
// and handed to the server only at the end, so an early return closes its descriptor; the epoll
// descriptor is closed when the caller deletes the server.
int32_t OpenServer(zkServer* server, int32_t kind, int32_t port, int32_t maxClients) {
    server->maxClients = maxClients;
    server->kind = kind;
    if (kind < 0 || kind > 7 || kind == NET_KIND_BLUETOOTH) return -1;
    auto listener = std::make_unique<zkSocket>(kind);
    const bool stream = kind == 0 || kind == 6 || kind == 7;
    // Of the kinds that are not streams here, only UDP can be served; the others end with -1
    // before a descriptor is made.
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
        return bound;
    }
    if (stream && listen(listener->fd, 128) != 0) {
        DebugConsole->Printf("Error: Can't listen to socket\n");
        DebugConsole->Printf("cannot listen on selected port");
        return -1;
    }
    if (stream) {
        // A single set covers the listener and all clients that Admit adds later. Datagram servers
        // have one socket and need no set, so their watch stays -1.
        server->watch = epoll_create1(EPOLL_CLOEXEC);
        epoll_event e{};
        e.events = EPOLLIN;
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

// ---- connecting ----

bool ReadExact(zkSocket* s, uint8_t* out, size_t n, int* status) {
    if (IsWsKind(s->kind) && s->client != nullptr) {
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool text = false;
        if (!s->client->Receive(&bytes, &length, &text)) {
            *status = 1;
            return false;
        }
        if (length != n) {
            *status = 0;
            return false;
        }
        std::memcpy(out, bytes, n);
        *status = 2;
        return true;
    }
    if (Net_BytesPending(s->fd) < int32_t(n)) {
        *status = 1;
        return false;
    }
    *status = recv(s->fd, out, n, MSG_DONTWAIT) == ssize_t(n) ? 2 : 0;
    return *status == 2;
}

// Microseconds are cut down to whole milliseconds and must exceed the limit. With a limit of 5000,
// a wait of 5000999 microseconds counts as 5000 and goes on, while 5001000 counts as 5001 and has
// timed out.
bool TimedOut(int64_t start, int64_t now) { return (now - start) / 1000 > Net_ConnectTimeoutMs(); }

// 0 failed, 1 in progress, 2 completed.
int ProcessHandshake(zkSocket* s) {
    const int64_t now = Timing_GetMicroseconds();
    if (s->handshakeState == 0) {
        s->handshakeStart = now;
        if (!s->handshakeWanted) {
            DebugConsole->Printf("ProcessQNSHandshake shouldn't happen %d\n", s->id);
            return 2;
        }
        DebugConsole->Printf("Starting QNS handshake for socket(%d) at t=%lld\n", s->id, (long long)now);
        s->handshakeState = 1;
        return 1;
    }
    int status = 0;
    if (s->handshakeState == 1) {
        uint8_t greeting[NET_GREETING_SIZE];
        ReadExact(s, greeting, sizeof greeting, &status);
        if (status == 2 && std::memcmp(greeting, NET_GREETING, NET_GREETING_SIZE) == 0) {
            const std::vector<uint8_t> answer = Net_Answer();
            if (s->client != nullptr)
                s->client->Send(answer.data(), answer.size(), false);
            else
                Net_Send(s->fd, answer.data(), answer.size());
            DebugConsole->Printf("Socket(%d): Handshake step 1 completed.\n", s->id);
            // The clock starts again, so each of the two waits has the full timeout to itself.
            s->handshakeStart = now;
            s->handshakeState = 3;
            return 1;
        }
        // Reached with status 0, or with status 2 when all the bytes came but were not the
        // greeting. Both mean the other side does not speak this protocol, so waiting longer would
        // not help.
        if (status != 1) {
            DebugConsole->Printf("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
            return 0;
        }
        if (TimedOut(s->handshakeStart, now)) {
            DebugConsole->Printf("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", s->id,
                                 (long long)s->handshakeStart, (long long)now);
            return 0;
        }
        return 1;
    }
    if (s->handshakeState == 3) {
        uint8_t reply[NET_REPLY_SIZE];
        ReadExact(s, reply, sizeof reply, &status);
        if (status == 2) {
            if (Net_IsReply(reply, sizeof reply)) {
                DebugConsole->Printf("ProcessQNSHandshakeData2 returning true %d\n", s->id);
                DebugConsole->Printf("Socket(%d): Handshake completed.\n", s->id);
                return 2;
            }
            DebugConsole->Printf("ProcessQNSHandshakeData2 failed SIG1 %d SIG2 %d Size %d\n", int(Net_ReadU32(reply)),
                                 int(Net_ReadU32(reply + 4)), int(Net_ReadU32(reply + 8)));
        }
        // A complete reply that Net_IsReply refused ends up here as well, with status 2.
        if (status != 1) {
            DebugConsole->Printf("Socket(%d): Handshake step 2 failed (format mismatch).\n", s->id);
            return 0;
        }
        if (TimedOut(s->handshakeStart, now)) {
            DebugConsole->Printf("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", s->id,
                                 (long long)s->handshakeStart, (long long)now);
            return 0;
        }
        return 1;
    }
    return 1;
}

// Drops the connection but keeps the socket in the table, so its id stays valid and the script may
// connect again or destroy it.
void FinishHandshakeFailure(zkSocket* s) {
    s->client.reset();
    s->wsConnecting = false;
    Net_CloseSocket(&s->fd);
}

// Runs the login handshake to its end, keeping servers alive meanwhile; false when it failed.
bool RunHandshake(zkSocket* s) {
    s->handshakeState = 0;
    for (;;) {
        const int step = ProcessHandshake(s);
        if (step == 0) {
            FinishHandshakeFailure(s);
            return false;
        }
        if (step == 2) return true;
        PollServers();
        if (s->client != nullptr)
            s->client->WaitForConnection(1);
        else
            Net_WaitReadable(s->fd, 1);
    }
}

int32_t ConnectWebSocket(zkSocket* s, const char* text, int32_t port, bool handshake, bool async) {
    const std::string given = text != nullptr ? text : "";
    std::optional<WebSocketURL> url = ParseWebSocketURL(given, s->kind == NET_KIND_WSS);
    if (!url) {
        DebugConsole->Printf("Unable to parse WebSocket URL '%s'\n", given.c_str());
        return -1;
    }
    if (s->kind == NET_KIND_WSS && !url->secure) {
        DebugConsole->Printf("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                             given.c_str());
        url->secure = true;
        // Only the default port moves along with the scheme: an insecure address on port 80
        // becomes 443, while one that names 8080 keeps it. A nonzero port argument then overrides
        // either.
        if (url->port == 80) url->port = 443;
    }
    if (port != 0) url->port = uint16_t(port);
    s->url = std::make_unique<WebSocketURL>(*url);
    s->peer = Net_ResolveToText(url->host.c_str());
    s->port = url->port;
    // The protocol text is handed over here, so a script has to set it through network_set_config
    // before it connects.
    s->client = std::make_unique<WebSocketClient>(s->id, *url, s->wsProtocol);
    s->wsConnecting = true;
    // For an asynchronous connect, 0 means started and not connected. UpdateConnect follows
    // wsConnecting from here and posts the outcome.
    if (async) {
        DebugConsole->Printf("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                             handshake ? 1 : 0, s->id);
        return 0;
    }
    DebugConsole->Printf("Socket(%d): Waiting for synchronous connection to %s to complete...\n", s->id,
                         url->host.c_str());
    int state = 0;
    // State 0 is still connecting, 1 is connected, and anything else has failed. A timeout leaves
    // state at 0, which the test after the loop treats as a failure too.
    while (state == 0 && !TimedOut(s->connectStart, Timing_GetMicroseconds())) {
        state = s->client->WaitForConnection(50);
        PollServers();
    }
    s->wsConnecting = false;
    if (state != 1) {
        s->client.reset();
        return -1;
    }
    if (handshake && !RunHandshake(s)) return -1;
    DebugConsole->Printf("Socket(%d): Synchronous connection completed\n", s->fd);
    return 0;
}

// Returns 0 for connected, or for started when the asynchronous setting is on, and a negative
// value on failure. The setting is read once here, so it must be in place before the call.
int32_t ConnectWrap(zkSocket* s, const char* host, int32_t port, bool handshake) {
    s->handshakeWanted = handshake;
    s->connectStart = Timing_GetMicroseconds();
    const bool async = Net_AsyncConnect();
    if (IsWsKind(s->kind)) return ConnectWebSocket(s, host, port, handshake, async);
    const int result = Net_Connect(&s->fd, host, port, async, &s->peer);
    s->port = port;
    if (result != 0) {
        DebugConsole->Printf("Socket ConnectWrap failed error:%d\n", result);
        // Positive error codes become -1, because Connect takes any result of 0 or more as
        // success.
        return result > 0 ? -1 : result;
    }
    if (!s->hasReceiveBuffer) {
        s->receive.resize(65536);
        s->hasReceiveBuffer = true;
    }
    if (async) {
        s->connectPending = true;
        DebugConsole->Printf("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                             handshake ? 1 : 0, s->id);
        return 0;
    }
    if (handshake && !RunHandshake(s)) return -1;
    DebugConsole->Printf("Socket(%d): Synchronous connection completed\n", s->fd);
    return 0;
}

// Moves a connection forward by at most one phase result after another: connecting, then the
// optional handshake. The phases follow each other in one call, so a connection that has just come
// up also takes its first handshake step. Each failure posts one event with succeeded 0.
void UpdateConnect(zkSocket* s) {
    const int64_t now = Timing_GetMicroseconds();
    if (s->connectPending) {
        const int state = Net_PollConnect(s->fd);
        // A timeout falls through with state still 0, so the test for anything but 1 below closes
        // the socket and reports the failure for both cases.
        if (state == 0) {
            if (!TimedOut(s->connectStart, now)) return;
            DebugConsole->Printf("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", s->id,
                                 (long long)s->connectStart, (long long)now);
        }
        s->connectPending = false;
        if (state != 1) {
            Net_CloseSocket(&s->fd);
            PostNonBlockingEvent(s, false);
            return;
        }
        ConnectionMade(s);
    }
    if (s->wsConnecting) {
        // A missing client counts as failed, so the attempt ends with an event and does not stay
        // pending.
        const int state = s->client != nullptr ? s->client->GetState() : 2;
        if (state == 0) {
            if (!TimedOut(s->connectStart, now)) return;
            DebugConsole->Printf("Socket(%d): WebSocket connection timed out (start=%lld, now=%lld)\n", s->id,
                                 (long long)s->connectStart, (long long)now);
        }
        s->wsConnecting = false;
        if (state != 1) {
            s->client.reset();
            PostNonBlockingEvent(s, false);
            return;
        }
        ConnectionMade(s);
    }
    if (s->handshakeInProgress) {
        const int step = ProcessHandshake(s);
        if (step == 1) return;
        s->handshakeInProgress = false;
        // The connection is closed before the event is posted, so the script cannot be told of a
        // failure while the socket is still open.
        if (step == 0) FinishHandshakeFailure(s);
        PostNonBlockingEvent(s, step == 2);
    }
}

// ---- built-ins ----

using namespace qn::builtin;

// An unbound stream socket gets no descriptor here; Net_Connect is given the address of fd to fill
// when the script connects. Datagram kinds need one at once, since they can send and receive
// without connecting.
int32_t CreateSocket(int32_t kind, bool bind, int32_t port) {
    SocketLock lock(SocketMutex());
    if (kind == NET_KIND_BLUETOOTH) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t index = AllocSlot();
    if (index < 0) {
        Error_Report("Cannot allocate any more sockets");
        return -1;
    }
    auto* s = new zkSocket(kind);
    s->id = index;
    s->receive.resize(65536);
    s->hasReceiveBuffer = true;
    g_table[index].socket = s;
    const bool datagram = kind == 1 || kind == 4 || kind == 5;
    if (datagram || bind) s->fd = Net_NewSocket(datagram);
    if (bind && kind != 3 && Net_Bind(s->fd, port) != 0) {
        // The socket is already in the table, so Release both deletes it and frees the slot.
        Release(index);
        return -1;
    }
    return index;
}

QN_BUILTIN_HANDLER(F_NetworkCreateSocket) { SetReal(result, CreateSocket(ReadInt32(args, 0), false, 0)); }

QN_BUILTIN_HANDLER(F_NetworkCreateSocketExt) {
    SetReal(result, CreateSocket(ReadInt32(args, 0), true, ReadInt32(args, 1)));
}

// Arguments are checked before a slot is claimed. If opening fails, the server is deleted and the
// slot reset, so a script may retry on another port without using up the table.
int32_t CreateServer(int32_t kind, int32_t port, int32_t maxClients, bool raw) {
    SocketLock lock(SocketMutex());
    if (maxClients > NET_MAX_CLIENTS) {
        Error_Report("Maximum number of clients for server must be less than %d on this platform", NET_MAX_CLIENTS);
        return -1;
    }
    if (maxClients < 1) {
        Error_Report("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == NET_KIND_BLUETOOTH) {
        Error_Report("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (kind == NET_KIND_WSS) {
        Error_Report("Error: WSS not yet implemented");
        return -1;
    }
    const int32_t index = AllocSlot();
    if (index < 0) {
        Error_Report("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new zkServer;
    server->raw = raw;
    if (OpenServer(server, kind, port, maxClients) != 0) {
        delete server;
        g_table[index] = Entry{};
        return -1;
    }
    server->id = index;
    // The listener exists only once OpenServer has succeeded. It shares the server's id, so
    // datagrams delivered through it are reported under that id.
    server->listener->id = index;
    g_table[index].server = server;
    return index;
}

QN_BUILTIN_HANDLER(F_NetworkCreateServer) {
    SetReal(result, CreateServer(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), false));
}
QN_BUILTIN_HANDLER(F_NetworkCreateServerRaw) {
    SetReal(result, CreateServer(ReadInt32(args, 0), ReadInt32(args, 1), ReadInt32(args, 2), true));
}

// The connect built-ins' shared body; async answers the id instead of 0.
void Connect(RValue* result, int32_t argc, RValue* args, bool handshake, bool async, bool checkCount) {
    // Set first, so every early return below answers -1.
    SetReal(result, -1);
    if (checkCount && argc != 3) {
        Error_Report("Illegal argument count");
        return;
    }
    const int32_t id = ReadInt32(args, 0);
    if (id < 0) {
        Error_Report("Illegal socket index");
        return;
    }
    SocketLock lock(SocketMutex());
    zkSocket* s = SocketOf(id);
    if (s == nullptr) return;
    // The asynchronous setting is global. It is switched on for this one call and then put back,
    // so other connects keep the script's choice. If the script had it on already, the plain
    // built-ins return before the connection is up as well.
    const bool saved = Net_AsyncConnect();
    if (async) Net_SetAsyncConnect(true);
    const int32_t r = ConnectWrap(s, ReadString(args, 1), ReadInt32(args, 2), handshake);
    Net_SetAsyncConnect(saved);
    // With id 4, a started asynchronous connect answers 4, where the plain form answers 0.
    SetReal(result, async ? (r >= 0 ? id : -1) : r);
}

QN_BUILTIN_HANDLER(F_NetworkConnect) { Connect(result, argc, args, true, false, true); }
QN_BUILTIN_HANDLER(F_NetworkConnectAsync) { Connect(result, argc, args, true, true, false); }
QN_BUILTIN_HANDLER(F_NetworkConnectRaw) { Connect(result, argc, args, false, false, false); }
QN_BUILTIN_HANDLER(F_NetworkConnectRawAsync) { Connect(result, argc, args, false, true, false); }

QN_BUILTIN_HANDLER(F_NetworkSendPacket) {
    SetReal(result, -1);
    SocketLock lock(SocketMutex());
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    IBuffer* b = Buffer_Get(ReadInt32(args, 1));
    if (s == nullptr || b == nullptr) return;
    // The size is held to the buffer: asking for 500 bytes of a 200-byte buffer sends 200, and a
    // negative size sends an empty packet.
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 2), 0, b->m_size));
    if (IsWsKind(s->kind)) {
        SetReal(result, double(SendWebSocket(s, b->m_data, size, true, false)));
        return;
    }
    SetReal(result, double(SendPacket(s, b->m_data, size)));
}

// Registered for three arguments, with the options as an optional fourth: the handler guards its
// own arguments, since a guard of four would read a missing fourth as undefined, a wrong type.
QN_BUILTIN_HANDLER(F_NetworkSendRaw) {
    SetReal(result, -1);
    // An undefined fourth argument gives no options, as a missing one does.
    const bool hasOptions = argc > 3 && RValue_Kind(&args[3]) != VALUE_UNDEFINED;
    const int32_t options = hasOptions ? ReadInt32(args, 3) : 0;
    // The options are two bits, 1 for binary and 2 for text, so 3 asks for both at once. Either
    // one makes sense only for a WebSocket message, and other sockets refuse them further down.
    if (options == 3) {
        Error_Report("network_send_raw() - Invalid combined use of network_send_binary and network_send_text");
        return;
    }
    if (options < 0 || options > 3) {
        Error_Report("network_send_raw() - Invalid 'options' parameter");
        return;
    }
    const PaddedArgs<3> given(argc, args);
    SocketLock lock(SocketMutex());
    zkSocket* s = SocketOf(ReadInt32(given.Values(), 0));
    IBuffer* b = Buffer_Get(ReadInt32(given.Values(), 1));
    if (s == nullptr || b == nullptr) return;
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(given.Values(), 2), 0, b->m_size));
    if (IsWsKind(s->kind)) {
        SetReal(result, double(SendWebSocket(s, b->m_data, size, false, options == 2)));
        return;
    }
    if (options == 1) {
        Error_Report("network_send_raw() - Invalid use of network_send_binary option with non-WebSocket socket");
        return;
    }
    if (options == 2) {
        Error_Report("network_send_raw() - Invalid use of network_send_text option with non-WebSocket socket");
        return;
    }
    SetReal(result, double(Net_Send(s->fd, b->m_data, size)));
}

QN_BUILTIN_HANDLER(F_NetworkSendBroadcast) {
    SetReal(result, -1);
    IBuffer* b = Buffer_Get(ReadInt32(args, 2));
    if (b == nullptr) {
        Error_Report("Illegal Buffer ID");
        return;
    }
    SocketLock lock(SocketMutex());
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    if (s == nullptr) return;
    // Broadcasts have a descriptor of their own, so the permission to broadcast, which the system
    // demands, is not given to the socket's normal one. It is made on first use and closed with
    // the socket.
    if (s->broadcastFd < 0) {
        s->broadcastFd = Net_NewSocket(true);
        const int one = 1;
        if (s->broadcastFd < 0 || setsockopt(s->broadcastFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return;
    }
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 3), 0, b->m_size));
    const int r = Net_SendTo(s->broadcastFd, "255.255.255.255", ReadInt32(args, 1), b->m_data, size);
    SetReal(result, r == 0 ? double(size) : r);
}

// Reliable delivery applies to framed sends from a script's own socket; raw sends go out once,
// without a sequence number. The results differ too: the reliable path counts payload bytes, and
// the others count the whole datagram, framing included.
void SendUdp(RValue* result, RValue* args, bool framed) {
    SetReal(result, -1);
    SocketLock lock(SocketMutex());
    const int32_t id = ReadInt32(args, 0);
    zkSocket* s = SocketOf(id);
    IBuffer* b = Buffer_Get(ReadInt32(args, 3));
    const char* host = ReadString(args, 1);
    if (s == nullptr || b == nullptr || host == nullptr) return;
    const size_t size = size_t(std::clamp<int64_t>(ReadInt64(args, 4), 0, b->m_size));
    const int32_t port = ReadInt32(args, 2);
    if (framed && s->reliable && g_table[id].server == nullptr) {
        SetReal(result, double(SendReliable(s, id, host, port, b->m_data, size)));
        return;
    }
    const std::vector<uint8_t> datagram = framed ? Net_Frame(b->m_data, size) : std::vector<uint8_t>(b->m_data, b->m_data + size);
    const int r = SendDatagram(s, host, port, datagram.data(), datagram.size());
    SetReal(result, r < 0 ? r : double(datagram.size()));
}

QN_BUILTIN_HANDLER(F_NetworkSendUdp) { SendUdp(result, args, true); }
QN_BUILTIN_HANDLER(F_NetworkSendUdpRaw) { SendUdp(result, args, false); }

QN_BUILTIN_HANDLER(F_NetworkResolve) {
    SocketLock lock(SocketMutex());
    SetString(result, Net_ResolveToText(ReadString(args, 0)).c_str());
}

QN_BUILTIN_HANDLER(F_NetworkDestroy) {
    // FreeSocket checks the range. Destroying a server deletes its clients with it, and no
    // disconnect events are posted for them.
    FreeSocket(ReadInt32(args, 0));
    SetUndefined(result);
}

QN_BUILTIN_HANDLER(F_NetworkSetTimeout) {
    SetReal(result, 0);
    SocketLock lock(SocketMutex());
    zkSocket* s = SocketOf(ReadInt32(args, 0));
    if (s == nullptr) return;
    s->readTimeout = uint32_t(ReadInt32(args, 1));
    s->writeTimeout = uint32_t(ReadInt32(args, 2));
    if (s->fd < 0) return;
    // A timeout of 1500 becomes 1 second and 500000 microseconds.
    timeval read{time_t(s->readTimeout / 1000), suseconds_t((s->readTimeout % 1000) * 1000)};
    timeval write{time_t(s->writeTimeout / 1000), suseconds_t((s->writeTimeout % 1000) * 1000)};
    int r = setsockopt(s->fd, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
    if (r == 0) r = setsockopt(s->fd, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
    SetReal(result, r);
}

QN_BUILTIN_HANDLER(F_NetworkSetConfig) {
    SetReal(result, 0);
    SocketLock lock(SocketMutex());
    const int32_t option = ReadInt32(args, 0);
    // Options 0 and 1 are global and carry their value in the second argument; from 2 on that
    // argument is a socket id. An id not in use is ignored, and the result stays 0.
    const int32_t id = option >= 2 ? ReadInt32(args, 1) : -1;
    const bool usable = id >= 0 && id < NET_TABLE_SIZE && g_table[id].inUse;
    const bool server = usable && g_table[id].server != nullptr;
    switch (option) {
        case 0: Net_SetConnectTimeoutMs(ReadInt32(args, 1)); return;
        case 1: Net_SetAsyncConnect(ReadBool(args, 1)); return;
        case 2:
        case 3:
            if (server) {
                Error_Report(option == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                         : "unable to disable reliable UDP on a server it must be a socket");
                return;
            }
            if (usable) g_table[id].socket->reliable = option == 2;
            return;
        case 4:
            if (usable) {
                zkSocket* s = SocketOf(id);
                // Lingering for 0 seconds makes closing a TCP connection reset it at once: unsent
                // data is thrown away and the port does not stay in TIME_WAIT.
                linger l{1, 0};
                const int r = s->fd >= 0 ? setsockopt(s->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) : -1;
                if (r != 0) DebugConsole->Printf("Error (0x%08x): Could not set socket option\n", errno);
                SetReal(result, r);
            }
            return;
        case 5:
            if (server) {
                Error_Report("unable to set WS Protocol on a server it must be a socket");
                return;
            }
            if (usable) g_table[id].socket->wsProtocol = ReadString(args, 2) != nullptr ? ReadString(args, 2) : "";
            return;
        default:
            Error_Report("network_set_config : unknown parameter");
            SetReal(result, -1);
    }
}

// The number given to Guarded or WithArgs is how many arguments the handler reads. network_connect
// goes in without a guard because Connect checks the count itself and reports its own error.
constexpr BuiltinRow NETWORK_ROWS[] = {
    Guarded<1, F_NetworkCreateSocket>("network_create_socket"),
    Guarded<2, F_NetworkCreateSocketExt>("network_create_socket_ext"),
    Guarded<3, F_NetworkCreateServer>("network_create_server"),
    Guarded<3, F_NetworkCreateServerRaw>("network_create_server_raw"),
    {"network_connect", F_NetworkConnect, 3},
    Guarded<3, F_NetworkConnectAsync>("network_connect_async"),
    Guarded<3, F_NetworkConnectRaw>("network_connect_raw"),
    Guarded<3, F_NetworkConnectRawAsync>("network_connect_raw_async"),
    Guarded<3, F_NetworkSendPacket>("network_send_packet"),
    {"network_send_raw", F_NetworkSendRaw, 3},
    // Entered with a count of 3 although every call gives all four; compiled code relies on the row.
    {"network_send_broadcast", WithArgs<4, F_NetworkSendBroadcast>, 3},
    Guarded<5, F_NetworkSendUdp>("network_send_udp"),
    Guarded<5, F_NetworkSendUdpRaw>("network_send_udp_raw"),
    Guarded<1, F_NetworkResolve>("network_resolve"),
    Guarded<1, F_NetworkDestroy>("network_destroy"),
    Guarded<3, F_NetworkSetTimeout>("network_set_timeout"),
    {"network_set_config", WithArgs<3, F_NetworkSetConfig>, -1},
};

}  // namespace

void Network_RegisterBuiltins() {
    // The entries are overwritten and not released, so this must run before any socket has been
    // made.
    for (Entry& e : g_table) e = Entry{};
    RegisterBuiltins(NETWORK_ROWS);
}

void Network_Update() {
    SocketLock lock(SocketMutex());
    g_deliveredInUpdate = 0;
    // A slot that a server fills while this loop runs may still be visited, but accepted clients
    // are passed over here, so they wait for the next step's poll.
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i) {
        Entry& e = g_table[i];
        if (!e.inUse) continue;
        if (e.socket != nullptr && !e.clientOfServer) UpdateConnect(e.socket);
        if (e.server != nullptr) {
            // A server's own listener is read inside PollServer; the branch below is for sockets
            // the script made. Those are read only once connecting and the handshake are over, or
            // the reader would take the handshake's bytes as packets.
            PollServer(e.server);
        } else if (e.socket != nullptr && !e.clientOfServer && e.socket->hasReceiveBuffer &&
                   (e.socket->fd >= 0 || e.socket->client != nullptr) && !e.socket->connectPending &&
                   !e.socket->wsConnecting && !e.socket->handshakeInProgress) {
            if (IsStreamKind(e.socket->kind))
                ReadStream(e.socket, nullptr);
            else
                ReadDatagrams(e.socket);
        }
    }
    // Comes last, so acknowledgements read in this step have already removed their datagrams from
    // the resend list.
    RelyTick();
}

// Releases each slot under its own lock and then clears the reliable UDP state, so a later start
// begins at sequence 1 with no old peers. Servers take their clients along, and those slots are
// already empty when the loop reaches them.
void Network_Shutdown() {
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i) {
        SocketLock lock(SocketMutex());
        Release(i);
    }
    SocketLock lock(SocketMutex());
    g_peers.clear();
    g_resends.clear();
    g_sequence = 1;
}

// Passing null returns to the system clock. The pointer is written without the lock, so set it
// before other threads use the sockets.
void Network_SetClock(int64_t (*now)()) { g_netClock = now; }

int32_t Network_DeliveredInLastUpdate() {
    SocketLock lock(SocketMutex());
    return g_deliveredInUpdate;
}
