// Connecting: plain, WebSocket and asynchronous connects, and the login handshake of framed sockets.
#include "runner/network/Network_Sockets_Internal.h"

namespace netsock {

// Connects a socket and, when wanted, runs the client's side of the login handshake. ConnectWrap
// is the entry and hands WebSocket kinds to ConnectWebSocket. A synchronous connect loops until
// the outcome is known, while an asynchronous one only sets connectPending or wsConnecting and
// leaves the rest to repeated calls of UpdateConnect. Both ways advance the same ProcessHandshake,
// one step per call, with its progress kept in the socket.
bool ReadExact(zkSocket* s, uint8_t* out, size_t n, int* status) {
    // Status 1 means the data has not arrived yet, 2 that exactly n bytes were read, and 0 that
    // what came cannot be right.
    if (IsWsKind(s->kind) && s->client != nullptr) {
        const uint8_t* bytes = nullptr;
        size_t length = 0;
        bool text = false;
        if (!s->client->Receive(&bytes, &length, &text)) {
            *status = 1;
            return false;
        }
        // A message is taken whole, so one of any other length is a mismatch rather than a partial
        // read.
        if (length != n) {
            *status = 0;
            return false;
        }
        std::memcpy(out, bytes, n);
        *status = 2;
        return true;
    }
    // Nothing is taken until all n bytes are there, so a half-arrived greeting stays queued for
    // the next call.
    if (Net_BytesPending(s->fd) < int32_t(n)) {
        *status = 1;
        return false;
    }
    *status = recv(s->fd, out, n, MSG_DONTWAIT) == ssize_t(n) ? 2 : 0;
    return *status == 2;
}

// Times are in microseconds and the limit in milliseconds. The division drops the remainder: with
// a limit of 4000, 4000999 elapsed is still in time and 4001000 is not.
bool TimedOut(int64_t start, int64_t now) { return (now - start) / 1000 > Net_ConnectTimeoutMs(); }

// 0 failed, 1 in progress, 2 completed.
int ProcessHandshake(zkSocket* s) {
    const int64_t now = Timing_GetMicroseconds();
    // The first call only starts the clock and moves to state 1; reading begins with the second.
    // State 1 awaits the greeting, state 3 the reply.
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
            // The clock restarts, so the reply gets a full timeout of its own.
            s->handshakeStart = now;
            s->handshakeState = 3;
            return 1;
        }
        // Reached with status 0, and also with status 2 when the bytes were not the greeting.
        if (status != 1) {
            DebugConsole->Printf("Socket(%d): Handshake step 1 failed (format mismatch).\n", s->id);
            return 0;
        }
        // The clock matters only while data is missing; a greeting that has arrived is judged on
        // its bytes, however late.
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

// Serves both transports: resetting an absent client does nothing. The zkSocket itself stays with
// its owner.
void FinishHandshakeFailure(zkSocket* s) {
    s->client.reset();
    s->wsConnecting = false;
    Net_CloseSocket(&s->fd);
}

// Runs the login handshake to its end, keeping servers alive meanwhile; false when it failed.
bool RunHandshake(zkSocket* s) {
    // Starts over, so a state left by an earlier connect on this socket is not resumed.
    s->handshakeState = 0;
    for (;;) {
        const int step = ProcessHandshake(s);
        if (step == 0) {
            FinishHandshakeFailure(s);
            return false;
        }
        if (step == 2) return true;
        // The server at the other end may live in this same process; unless it is polled here, its
        // greeting and reply would not be sent while this loop waits.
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
    // A URL on port 80 moves to 443, while one on 8080 keeps its port.
    if (s->kind == NET_KIND_WSS && !url->secure) {
        DebugConsole->Printf("Socket type is eSocketType_wss, but URL (%s) is insecure - upgrading to wss://\n",
                             given.c_str());
        url->secure = true;
        if (url->port == 80) url->port = 443;
    }
    // Applied after the upgrade above, so a port passed by the caller wins, even 80. Zero means
    // the URL's own port.
    if (port != 0) url->port = uint16_t(port);
    s->url = std::make_unique<WebSocketURL>(*url);
    s->peer = Net_ResolveToText(url->host.c_str());
    s->port = url->port;
    s->client = std::make_unique<WebSocketClient>(s->id, *url, s->wsProtocol);
    s->wsConnecting = true;
    if (async) {
        DebugConsole->Printf("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n",
                             handshake ? 1 : 0, s->id);
        return 0;
    }
    DebugConsole->Printf("Socket(%d): Waiting for synchronous connection to %s to complete...\n", s->id,
                         url->host.c_str());
    int state = 0;
    // Waits in short slices so that servers are polled in between. State 0 is still connecting and
    // 1 is connected; leaving the loop with 0 means time ran out, which counts as failure below.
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

int32_t ConnectWrap(zkSocket* s, const char* host, int32_t port, bool handshake) {
    // Kept in the socket because an asynchronous connect reaches its handshake after this call has
    // returned.
    s->handshakeWanted = handshake;
    s->connectStart = Timing_GetMicroseconds();
    const bool async = Net_AsyncConnect();
    if (IsWsKind(s->kind)) return ConnectWebSocket(s, host, port, handshake, async);
    const int result = Net_Connect(&s->fd, host, port, async, &s->peer);
    s->port = port;
    if (result != 0) {
        DebugConsole->Printf("Socket ConnectWrap failed error:%d\n", result);
        // Callers see failure as a negative number: a positive code such as 111 becomes -1, a
        // negative one passes unchanged.
        return result > 0 ? -1 : result;
    }
    // ReadStream refuses a plain socket without this buffer. WebSocket clients returned earlier,
    // as their messages come from the client object.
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

// The three stages are tested in turn, not as alternatives, so one call can pass from a finished
// connect into a handshake that is already marked in progress.
void UpdateConnect(zkSocket* s) {
    const int64_t now = Timing_GetMicroseconds();
    if (s->connectPending) {
        const int state = Net_PollConnect(s->fd);
        if (state == 0) {
            if (!TimedOut(s->connectStart, now)) return;
            DebugConsole->Printf("Socket(%d): Socket connection timed out (start=%lld, now=%lld)\n", s->id,
                                 (long long)s->connectStart, (long long)now);
        }
        // Cleared before the outcome is handled, so it is reported once. A timeout arrives here
        // with state 0 and is treated as a failed connect.
        s->connectPending = false;
        if (state != 1) {
            Net_CloseSocket(&s->fd);
            PostNonBlockingEvent(s, false);
            return;
        }
        ConnectionMade(s);
    }
    if (s->wsConnecting) {
        // A missing client counts as failed, so the wait ends with an event.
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
        // The flag stays set while the handshake is under way, so the next call continues it.
        if (step == 1) return;
        s->handshakeInProgress = false;
        if (step == 0) FinishHandshakeFailure(s);
        PostNonBlockingEvent(s, step == 2);
    }
}

}  // namespace netsock
