// What a peer sends a raw server of the game (network_create_server_raw, as the site client's
// redirect listener is): a real connection on 127.0.0.1 whose bytes the server reads in the steps
// the game runs and hands on as data events. The first byte splits the rest into that many sends
// (mod 8, at least one), each followed by a step; the connection then ends and the steps go on
// until the server has closed it. Every event's map is read through as a game reads it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Network_Sockets.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/values/RValue.h"
#include "runner/runtime/values/RefString.h"
#include "tests/support/Free_Port.h"

namespace {

constexpr int32_t MAX_CLIENTS = 10;
// Steps of up to 10 ms each for the server to see the connection end.
constexpr int32_t MOST_STEPS = 500;

int g_port = 0;

// Every key of every event is read, as a game reads them.
void Performed(int32_t, int32_t map) {
    DsMutexGuard lock;
    CDS_Map* m = DsMap_Get(map);
    size_t keys = 0;
    for (CDS_Map::Node* n = m != nullptr ? m->First() : nullptr; n != nullptr; n = m->Next(n))
        if (RValue_Kind(&n->key) == VALUE_STRING && n->key.pRefString->text != nullptr) ++keys;
    if (m != nullptr && keys == 0) __builtin_trap();
}


// A connect that a signal interrupts (libFuzzer's alarm) goes on in the background: its end is
// waited for and read, so that only a connection the server never takes is a finding.
bool Connected(int fd, const sockaddr_in& a) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
    if (errno != EINTR) return false;
    pollfd p{fd, POLLOUT, 0};
    int ready;
    do ready = poll(&p, 1, -1);
    while (ready < 0 && errno == EINTR);
    int error = 0;
    socklen_t length = sizeof error;
    return ready == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

int Connect() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(g_port));
    if (fd < 0 || !Connected(fd, a)) __builtin_trap();
    return fd;
}

// A send that a signal interrupts before it sent anything is sent again, so every input reaches
// the server whole.
ssize_t Send(int fd, const uint8_t* bytes, size_t count) {
    ssize_t sent;
    do sent = send(fd, bytes, count, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

void Step() {
    Network_Update();
    AsyncRequests_Poll();
}

}  // namespace

void FuzzTarget_SetUp() {
    Network_RegisterBuiltins();
    AsyncEvent_SetPerformer(Performed);
    g_port = FreePort(false);
    const RValue server =
        Fuzz_CallBuiltin("network_create_server_raw", {RValue_MakeReal(0), RValue_MakeReal(g_port), RValue_MakeReal(MAX_CLIENTS)});
    if (RValue_Kind(&server) != VALUE_REAL || server.val < 0) __builtin_trap();
}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("redirect", std::string(1, '\1') + "GET /?code=abc&state=xyz HTTP/1.1\r\nHost: localhost:8888\r\n\r\n");
    seeds.Add("redirect-in-pieces", std::string(1, '\5') + "GET /?code=abc&state=xyz HTTP/1.1\r\nHost: localhost\r\n\r\n");
    seeds.Add("binary", std::string("\2\0\1\2\3\377\376", 7));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size == 0) return;
    const int fd = Connect();
    Step();
    const size_t pieces = std::max<size_t>(data[0] % 8, 1);
    const size_t length = size - 1, piece = (length + pieces - 1) / pieces;
    for (size_t at = 0; at < length; at += piece) {
        if (Send(fd, data + 1 + at, std::min(piece, length - at)) < 0) break;
        Step();
    }
    // The server closes its side once it has read the end of the connection, or when a rule drops
    // the client (a framed packet's header it refuses): either way the client is gone then.
    // Bounded, in case it never is (a finding).
    shutdown(fd, SHUT_WR);
    bool gone = false;
    for (int32_t i = 0; i < MOST_STEPS && !gone; ++i) {
        Step();
        pollfd p{fd, POLLIN, 0};
        char byte;
        gone = poll(&p, 1, 10) > 0 && recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
    close(fd);
    if (!gone) __builtin_trap();
    Error_ResetForTest();
    Ds_ResetForTest();
}
