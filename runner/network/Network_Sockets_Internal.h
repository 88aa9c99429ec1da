// What the socket layer's files share: the socket and server records, the table the scripts' ids
// index, the reliable-UDP records and the functions each file gives the others. Only the socket
// layer's files include it; everything here runs on the main thread under SocketMutex.
//
// Invariants:
//  - an id names one table entry; an entry in use holds a socket, or a server with its listening
//    socket, and a client of a server (clientOfServer) is listed by that server;
//  - a server's watch set holds its listener under WATCH_LISTENER and each client under its table
//    index with its descriptor, and a readiness key is checked against the table before the client
//    it names is read, so a released or reused slot is never read for an old client;
//  - a socket with a backlog (packets or frames a step's budget left) is not read again until the
//    backlog is delivered: a flood waits in the system's buffer, not in ours;
//  - a dropped client is read no more; the server's poll releases it, with the disconnect event
//    of a departure when it broke the stream after it was admitted (ClientDrop::Departs);
//  - reliable UDP: sequence numbers only grow until shutdown; a datagram is sent again every
//    RELY_RESEND_SECONDS until acknowledged (or dropped once it can no longer be sent), and a
//    peer's receipt ring delivers each sequence at most once.
#pragma once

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

namespace netsock {

inline std::recursive_mutex& SocketMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}
// The socket layer's lock. Under it the layer builds its event maps (the ds lock) and posts them
// (the requests' lock), and game code that an async event runs under those two calls the socket
// built-ins: so the three are always taken in one order, the requests' lock, the ds lock, then
// SocketMutex, and a thread that holds the socket lock never waits for one of the other two.
class SocketLock {
public:
    SocketLock() {
        AsyncRequests_Lock();
        DsMutex_Lock();
        SocketMutex().lock();
    }
    ~SocketLock() {
        SocketMutex().unlock();
        DsMutex_Unlock();
        AsyncRequests_Unlock();
    }
    SocketLock(const SocketLock&) = delete;
    SocketLock& operator=(const SocketLock&) = delete;
};

extern int64_t (*g_netClock)();
inline int64_t NowMicros() { return g_netClock != nullptr ? g_netClock() : Timing_GetMicroseconds(); }

inline bool IsStreamKind(int32_t kind) { return kind == 0 || kind == 3 || kind == 6 || kind == 7; }
inline bool IsWsKind(int32_t kind) { return kind == NET_KIND_WS || kind == NET_KIND_WSS; }

struct zkServer;

enum ClientState : int32_t { CLIENT_NONE = 0, CLIENT_LOGIN = 1, CLIENT_DATA = 2, CLIENT_CLOSED = 3, CLIENT_UPGRADE = 4 };

// How a server lets a client go while its data is read: one refused on its way in (a wrong login
// answer, a failed upgrade) goes without an event; one whose stream turned bad once it was in (a
// refused packet header, an oversized WebSocket frame) departs as a client that left does, so the
// script that had its connect event hears that it is gone.
enum class ClientDrop { Refused, Departs };

struct zkSocket {
    explicit zkSocket(int32_t k) : kind(k) {}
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
    ClientDrop drop = ClientDrop::Refused;
    int32_t handshakeState = 0;
    int64_t handshakeStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> receive;
    bool hasReceiveBuffer = false;
    PendingBuffer pendingPacket;
    int32_t pendingMessageType = 0;  // of the message the pending packet's bytes came in
    WsFrameReader frames;
    int32_t id = -1;
    std::string peer;
    RValue peerValue;  // the peer text as a script string for event maps (PeerValue)
    std::string peerValueText;
    bool hasPeerValue = false;
    int32_t port = 0;
    int32_t otherPort = 0;
    uint32_t readTimeout = 120, writeTimeout = 120;
    std::string wsProtocol;
    zkServer* owner = nullptr;
    uint64_t admitted = 0;  // order of admission to its server, the order its data is read in
    std::unique_ptr<WebSocketURL> url;
    std::unique_ptr<WebSocketClient> client;
};

// A stream server's watch set is an epoll set, so a step's wait costs what is ready, not what
// is connected: the listener is registered under WATCH_LISTENER, a client under its table index
// with its descriptor beside it, both checked against the table before the client is read.
constexpr uint64_t WATCH_LISTENER = UINT64_MAX;
inline uint64_t WatchKey(int32_t index, int fd) { return (uint64_t(uint32_t(fd)) << 32) | uint32_t(index); }

struct zkServer {
    ~zkServer() { Net_CloseSocket(&watch); }
    std::unique_ptr<zkSocket> listener;
    std::vector<zkSocket*> clients;  // watched clients in admission order
    int watch = -1;                  // the epoll set of stream servers
    std::vector<epoll_event> ready;  // the step's readiness, reused
    std::vector<uint64_t> backlogged;  // watch keys of clients that left packets for the next step
    bool raw = false;
    int32_t kind = 0;
    int32_t id = -1;
    int32_t maxClients = NET_MAX_CLIENTS;
    int32_t clientCount = 0;
    uint64_t admissions = 0;
    bool Watch(zkSocket* client, int32_t index);
    bool RemoveClient(zkSocket* client) {
        auto it = std::find(clients.begin(), clients.end(), client);
        if (it == clients.end()) return false;
        clients.erase(it);
        --clientCount;
        if (watch >= 0 && client->fd >= 0) epoll_ctl(watch, EPOLL_CTL_DEL, client->fd, nullptr);
        return true;
    }
};

inline bool zkServer::Watch(zkSocket* client, int32_t index) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = WatchKey(index, client->fd);
    return epoll_ctl(watch, EPOLL_CTL_ADD, client->fd, &e) == 0;
}

struct Entry {
    bool inUse = false;
    bool clientOfServer = false;
    zkSocket* socket = nullptr;
    zkServer* server = nullptr;
};
extern Entry g_table[NET_TABLE_SIZE];
// One past the highest entry ever taken: entries are taken lowest first, so none at or above it is
// in use, and the frame's update walks only those below.
extern int32_t g_tableEnd;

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
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socketId = -1;
    int64_t sent = 0;
};
extern std::list<RelyPeer> g_peers;
extern std::list<RelyResend> g_resends;
extern uint32_t g_sequence;
inline constexpr double RELY_RESEND_SECONDS = 3.0;
inline constexpr double RELY_ACK_SECONDS = 1.0;

extern int32_t g_deliveredInUpdate;  // data events the running (or last) update posted

// Events and the socket table, sending (Network_SocketTable.cpp).
void PostMap(int32_t map, int32_t buffer);
const RValue& PeerValue(zkSocket* s);
void PostConnectEvent(int32_t type, int32_t serverId, int32_t clientId, int32_t port, int32_t otherPort,
                      const std::string& ip);
void PostNonBlockingEvent(zkSocket* s, bool succeeded);
void ConnectionMade(zkSocket* s);
void DeliverPacket(zkSocket* s, const uint8_t* packet, size_t length, int32_t messageType);
int32_t AllocSlot();
void Release(int32_t index);
int32_t IndexOf(const zkSocket* s);
void FreeSocket(int32_t index);
zkSocket* SocketOf(int32_t id);
int64_t SendWebSocketServerSide(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text);
int64_t SendWebSocket(zkSocket* s, const uint8_t* bytes, size_t length, bool framed, bool text);
int64_t SendPacket(zkSocket* s, const uint8_t* bytes, size_t length);
int SendDatagram(zkSocket* s, const char* host, int port, const uint8_t* bytes, size_t length);

// Reliable UDP (Network_Reliable.cpp).
void QueueResend(uint32_t sequence, std::vector<uint8_t> datagram, const std::string& host, int32_t port,
                 int32_t socketId);
int RelySend(int32_t socketId, const std::string& host, int32_t port, const std::vector<uint8_t>& datagram);
void SendAck(RelyPeer& peer);
bool RecordReceipt(int32_t socketId, const std::string& address, int32_t port, uint32_t sequence);
int64_t RelyUnpack(zkSocket* s, const uint8_t* d, size_t length);
int64_t SendReliable(zkSocket* s, int32_t socketId, const char* host, int32_t port, const uint8_t* bytes,
                     size_t length);
void RelyTick();

// Reading sockets (Network_Reading.cpp).
void DropClient(zkSocket* client, ClientDrop how);
void Unpack(zkSocket* s, zkServer* server, const uint8_t* bytes, size_t length, int32_t messageType,
            int32_t* budget);
bool SpeaksWsFrames(const zkSocket* s, const zkServer* server);
bool HasBacklog(const zkSocket* s, const zkServer* server);
void ReadWsFrames(zkSocket* s, zkServer* server, const uint8_t* bytes, size_t length, int32_t* budget);
void ReadBacklog(zkSocket* s, zkServer* server, int32_t* budget);
bool ReadStream(zkSocket* s, zkServer* server);
ssize_t ReceiveDatagram(zkSocket* s, sockaddr_in* from);
void ReadDatagrams(zkSocket* s);

// Servers (Network_Servers.cpp).
void Refuse(zkSocket* client);
void Admit(zkServer* server);
void UpgradeWebSocket(zkServer* server, zkSocket* client, const uint8_t* bytes, size_t length);
void ProcessClientPacket(zkServer* server, zkSocket* client, const uint8_t* packet, size_t length,
                         int32_t messageType);
void Depart(zkServer* server, zkSocket* client, bool announce);
zkSocket* WatchedClient(zkServer* server, uint64_t key);
void PollStream(zkServer* server);
void PollDatagrams(zkServer* server);
void PollServer(zkServer* server);
void PollServers();
int32_t OpenServer(zkServer* server, int32_t kind, int32_t port, int32_t maxClients);

// Connecting and the login handshake (Network_Handshake.cpp).
bool ReadExact(zkSocket* s, uint8_t* out, size_t n, int* status);
bool TimedOut(int64_t start, int64_t now);
int ProcessHandshake(zkSocket* s);
void FinishHandshakeFailure(zkSocket* s);
bool RunHandshake(zkSocket* s);
int32_t ConnectWebSocket(zkSocket* s, const char* text, int32_t port, bool handshake, bool async);
int32_t ConnectWrap(zkSocket* s, const char* host, int32_t port, bool handshake);
void UpdateConnect(zkSocket* s);

}  // namespace netsock
