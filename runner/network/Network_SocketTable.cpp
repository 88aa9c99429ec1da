// The socket table the scripts' ids index, the networking events built from it, and sending.
#include "runner/network/Network_Sockets_Internal.h"

namespace netsock {

int64_t (*g_netClock)() = nullptr;
Entry g_table[NET_TABLE_SIZE];
// One past the highest slot AllocSlot has handed out, which lets Network_Update stop its scan
// early. Handing out slots 0, 1 and 5 makes it 6. Release leaves it as it is, so a freed slot
// below the bound is still visited and skipped by its inUse flag.
int32_t g_tableEnd = 0;
std::list<RelyPeer> g_peers;
std::list<RelyResend> g_resends;
uint32_t g_sequence = 1;
int32_t g_deliveredInUpdate = 0;  // data events the running (or last) update posted

// A buffer id of 0 counts as a real buffer, so an event without data has to pass a negative value.
void PostMap(int32_t map, int32_t buffer) {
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

// Builds one event map under the ds lock, keys in the order they are added. The map is posted once
// the builder is gone: posting takes the requests' lock, which is always taken before the ds lock.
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
    // Declared before m_map, so the lock is held before the map is made and until the builder is
    // gone.
    DsMutexGuard m_lock;
    CDS_Map* m_map;
};

// A socket's peer text as a script string, made again only when the text changed.
const RValue& PeerValue(zkSocket* s) {
    // The flag is tested apart from the text because a socket with an empty peer matches the empty
    // cached text on the first call, when no script string has been made yet. The reference
    // returned belongs to the socket and holds until its peer changes or it is deleted.
    if (!s->hasPeerValue || s->peerValueText != s->peer) {
        if (s->hasPeerValue) RValue_Free(&s->peerValue);
        RValue_InitString(&s->peerValue, s->peer.c_str());
        s->peerValueText = s->peer;
        s->hasPeerValue = true;
    }
    return s->peerValue;
}

void PostConnectEvent(int32_t type, int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                      const std::string& ip) {
    const EventKeys& k = Keys();
    HeldValue text;
    RValue_InitString(&text.value, ip.c_str());
    // Kept outside the block so that the claimed id outlives the builder and its lock.
    int32_t claimed = -1;
    {
        EventMap map;
        map.Real(k.type, type).Real(k.id, serverId).Real(k.socket, clientId).Real(k.port, port);
        map.Real(k.otherPort, otherPort).Text(k.ip, text.value);
        claimed = map.Claim();
    }
    PostMap(claimed, -1);
}

void PostNonBlockingEvent(zkSocket* s, bool succeeded) {
    const EventKeys& k = Keys();
    int32_t claimed = -1;
    {
        EventMap map;
        map.Real(k.type, NET_EVENT_NON_BLOCKING_CONNECT).Real(k.socket, s->id).Real(k.id, s->id);
        map.Real(k.succeeded, succeeded ? 1 : 0).Text(k.ip, PeerValue(s)).Real(k.port, s->port);
        claimed = map.Claim();
    }
    PostMap(claimed, -1);
}

// A connection is up: a framed socket greets the server first; any other reports it at once.
void ConnectionMade(zkSocket* s) {
    // State 0 makes the next ProcessHandshake call start its clock. The non-blocking event then
    // waits for the end of the handshake, so a script hears of one result for each attempt.
    if (s->handshakeWanted) {
        s->handshakeState = 0;
        s->handshakeInProgress = true;
    } else {
        PostNonBlockingEvent(s, true);
    }
}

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

// The table.

int32_t AllocSlot() {
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i)
        if (!g_table[i].inUse) {
            g_table[i] = Entry{true, false, nullptr, nullptr};
            if (i >= g_tableEnd) g_tableEnd = i + 1;
            return i;
        }
    return -1;
}

// Deletes what the slot owns. For a server, RemoveClient answers true for that server's own
// clients alone, so those are deleted with it while clients of other servers stay. The clients go
// before the server because RemoveClient still needs its list and its watch set.
void Release(int32_t index) {
    Entry& e = g_table[index];
    if (!e.inUse) return;
    e.inUse = false;
    e.clientOfServer = false;
    if (e.server != nullptr) {
        for (Entry& other : g_table)
            if (other.clientOfServer && other.socket != nullptr && e.server->RemoveClient(other.socket)) {
                other.clientOfServer = false;
                delete other.socket;
                other = Entry{};
            }
        delete e.server;
    }
    if (e.socket != nullptr) {
        // The entry does not say which server a client belongs to, so each one is asked; a server
        // that does not list the socket changes nothing. Without this a server would keep a
        // pointer to a deleted client.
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
    SocketLock lock;
    Release(index);
}

// The socket an id names (a server's listening socket for a server), or null.
zkSocket* SocketOf(int32_t id) {
    if (id < 0 || id >= NET_TABLE_SIZE || !g_table[id].inUse) return nullptr;
    if (g_table[id].server != nullptr) return g_table[id].server->listener.get();
    return g_table[id].socket;
}

// Sending.

int64_t SendWebSocketServerSide(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text) {
    std::vector<uint8_t> body = framed ? Net_Frame(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    const std::vector<uint8_t> frame = Net_EncodeWsFrame(body.data(), body.size(), text ? 1 : 2);
    return Net_Send(s->fd, frame.data(), frame.size()) == int64_t(frame.size()) ? int64_t(length) : -1;
}

int64_t SendWebSocket(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text) {
    // An owner marks a socket that a server accepted, whose frames are written here by hand; a
    // socket that connected outwards leaves the framing to its WebSocketClient.
    if (s->owner != nullptr) return SendWebSocketServerSide(s, bytes, length, framed, text);
    if (s->client == nullptr) return -1;
    const std::vector<uint8_t> body = framed ? Net_Frame(bytes, length) : std::vector<uint8_t>(bytes, bytes + length);
    return s->client->Send(body.data(), body.size(), text) ? int64_t(length) : -1;
}

int64_t SendPacket(zkSocket* s, const uint8_t* bytes, size_t length) {
    if (Net_Debug()) DebugConsole->Printf("WRI : %s", Net_HexDump(bytes, length).c_str());
    // One framing buffer for every send: sends run on the main thread under SocketMutex.
    static std::vector<uint8_t> packet;
    Net_FrameInto(packet, bytes, length);
    const int64_t sent = Net_Send(s->fd, packet.data(), packet.size());
    // Clearing a vector keeps its memory, so swapping with an empty one is what gives a large
    // packet's storage back.
    if (packet.capacity() > 65536) std::vector<uint8_t>().swap(packet);
    return sent;
}

int SendDatagram(zkSocket* s, const char* host, int port, const uint8_t* bytes, size_t length) {
    // A socket without a descriptor gets one on its first datagram and keeps it for later sends.
    if (s->fd < 0) s->fd = Net_NewSocket(true);
    return Net_SendTo(s->fd, host, port, bytes, length);
}

}  // namespace netsock

// The layer's step, shutdown and clock.
void Network_Update() {
    using namespace netsock;
    SocketLock lock;
    g_deliveredInUpdate = 0;
    for (int32_t i = 0; i < g_tableEnd; ++i) {
        Entry& e = g_table[i];
        if (!e.inUse) continue;
        // Accepted clients are skipped here and below because PollServer reads them through their
        // server; reading them twice would break the admission order.
        if (e.socket != nullptr && !e.clientOfServer) UpdateConnect(e.socket);
        if (e.server != nullptr) {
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
    // Runs after the reads, so an acknowledgement that arrived in this step cancels its resend
    // before the resend falls due.
    RelyTick();
}

void Network_CloseAll() {
    using namespace netsock;
    for (int32_t i = 0; i < NET_TABLE_SIZE; ++i) {
        // The lock is taken anew for each slot, so a thread waiting for it can get in between two
        // releases.
        SocketLock lock;
        Release(i);
    }
    SocketLock lock;
    g_peers.clear();
    g_resends.clear();
    g_sequence = 1;
}

void Network_SetClock(int64_t (*now)()) { netsock::g_netClock = now; }

int32_t Network_DeliveredInLastUpdate() {
    using namespace netsock;
    SocketLock lock;
    return g_deliveredInUpdate;
}
