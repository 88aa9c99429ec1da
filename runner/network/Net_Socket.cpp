/*
 * Wraps POSIX sockets for IPv4 in small functions that work on plain descriptors, where -1 stands
 * for no socket. Connecting and sending to a named host both begin by resolving the name, which
 * can block the caller. A TCP connect leaves its socket non-blocking, and the send loop is built
 * around that: it waits a short time with poll() when the system buffer is full. An asynchronous
 * connect is only started here, and the caller then polls it until it reports success or failure.
 * The settings at the top are shared by the whole process and have no lock.
 */
#include "runner/network/Net_Socket.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/runtime/errors/Console.h"

namespace {
constexpr int NET_SEND_WAIT_MS = 120;
// Handed to poll() as it is, so 0 does not wait at all and a negative value waits without limit.
int32_t g_connectTimeoutMs = 50000;
// Only stored here: Net_Connect goes by its own async argument and does not read this switch.
bool g_asyncConnect = false;
bool g_debug = false;
}  // namespace

int32_t Net_ConnectTimeoutMs() { return g_connectTimeoutMs; }
void Net_SetConnectTimeoutMs(int32_t ms) { g_connectTimeoutMs = ms; }
bool Net_AsyncConnect() { return g_asyncConnect; }
void Net_SetAsyncConnect(bool on) { g_asyncConnect = on; }
bool Net_Debug() { return g_debug; }
void Net_SetDebug(bool on) { g_debug = on; }

bool Net_Resolve(const char* host, in_addr* out) {
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (inet_pton(AF_INET, host, out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) return false;
    *out = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    // The address was copied out above, because the list and everything it points to is released
    // here.
    freeaddrinfo(list);
    return true;
}

std::string Net_DottedText(in_addr address) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address.s_addr);
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
    return text;
}

std::string Net_ResolveToText(const char* host) {
    in_addr address{};
    return Net_Resolve(host, &address) ? Net_DottedText(address) : std::string();
}

int Net_NewSocket(bool udp) {
    return socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, udp ? IPPROTO_UDP : IPPROTO_TCP);
}

// Setting the caller's descriptor to -1 makes a second call harmless and keeps a number the system
// may reuse from being closed again.
void Net_CloseSocket(int* fd) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
}

bool Net_SetNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) return false;
    // Changes O_NONBLOCK alone; the other status flags are written back as they were read.
    return fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

int Net_Bind(int fd, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    int result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result == 0) return 0;
    DebugConsole->Printf("Error (0x%8x): Can't bind port\n", errno);
    DebugConsole->Printf("Setting SO_REUSEADDR and retrying...");
    const int one = 1;
    // The option has to be set before bind to have an effect, hence the second attempt after it.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    result = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (result != 0) DebugConsole->Printf("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", errno);
    return result;
}

int Net_Connect(int* fd, const char* host, int port, bool async, std::string* peerText) {
    sockaddr_in address{};
    if (!Net_Resolve(host, &address.sin_addr)) return -1;
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    if (peerText != nullptr) *peerText = Net_DottedText(address.sin_addr);
    // A socket the caller already holds is used; otherwise a new one is stored in *fd, which the
    // caller owns on success.
    if (*fd < 0) *fd = Net_NewSocket(false);
    if (*fd < 0) return -1;
    const int one = 1;
    setsockopt(*fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Must come before connect(): a non-blocking connect returns at once with EINPROGRESS, which
    // leaves the length of the wait to the poll below.
    if (!Net_SetNonBlocking(*fd, true)) DebugConsole->Printf("ioctlsocket failed with error: %ld\n", long(errno));
    if (connect(*fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
        Net_CloseSocket(fd);
        return -1;
    }
    // Skips only the wait for the connection; the name was still resolved synchronously above.
    if (async) return 0;
    pollfd p{*fd, POLLOUT, 0};
    const int ready = poll(&p, 1, g_connectTimeoutMs);
    if (ready == 1) {
        int error = 0;
        socklen_t size = sizeof error;
        // poll() also reports a failed connect as ready, so SO_ERROR decides between success and
        // failure.
        getsockopt(*fd, SOL_SOCKET, SO_ERROR, &error, &size);
        // The socket stays non-blocking: reads never wait and a peer that stops reading cannot
        // hold a send beyond the send wait below.
        if (error == 0) return 0;
        DebugConsole->Printf("Socket error connecting\n");
    } else {
        DebugConsole->Printf("Socket timeout connecting\n");
    }
    Net_CloseSocket(fd);
    return -1;
}

// Tests without waiting. Reading SO_ERROR also clears it, so a caller must act on the first -1 and
// not ask again.
int Net_PollConnect(int fd) {
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 0) != 1) return 0;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == 0 ? 1 : -1;
}

int32_t Net_BytesPending(int fd) {
    int count = 0;
    return fd >= 0 && ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

// The result can be less than length: if 60 of 100 bytes go out and the wait then expires, it is
// 60, and the caller must keep the other 40. It is -1 only when nothing went out.
int64_t Net_Send(int fd, const void* bytes, size_t length) {
    if (fd < 0) return -1;
    size_t sent = 0;
    bool waited = false;
    // A non-blocking socket may take the bytes in parts; a peer that stops reading gets one wait
    // of NET_SEND_WAIT_MS without progress, then the send ends with what went out.
    while (sent < length) {
        const ssize_t n = send(fd, static_cast<const uint8_t*>(bytes) + sent, length - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            // Progress allows a new wait, so a slow peer that keeps reading can hold the call
            // longer than NET_SEND_WAIT_MS in total.
            waited = false;
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (!waited && poll(&p, 1, NET_SEND_WAIT_MS) == 1) {
                waited = true;
                continue;
            }
        }
        // Also covers a poll() cut short by a signal, since that sets errno to EINTR too; neither
        // uses up the wait.
        if (n < 0 && errno == EINTR) continue;
        return sent > 0 ? int64_t(sent) : -1;
    }
    return int64_t(sent);
}

int Net_SendTo(int fd, const char* host, int port, const void* bytes, size_t length) {
    sockaddr_in address{};
    if (!Net_Resolve(host, &address.sin_addr)) return -1;
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    const ssize_t n =
        sendto(fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (n < 0) {
        Net_ReportError(errno);
        return -2;
    }
    return size_t(n) == length ? 0 : -3;
}

// A closed or failed connection counts as readable too, so true does not promise data.
bool Net_WaitReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

void Net_ReportError(int error) {
    const char* text = nullptr;
    switch (error) {
        case EINTR: text = "Error (WSAEINTR): interrupted system call\n"; break;
        case EBADF: text = "Error (WSAEBADF): bad file number\n"; break;
        case EACCES: text = "Error (WSAEACCES): permission denied\n"; break;
        case EFAULT: text = "Error (WSAEFAULT): bad address\n"; break;
        case EINVAL: text = "Error (WSAEINVAL): invalid argument\n"; break;
        case EMFILE: text = "Error (WSAEMFILE): too many open files\n"; break;
        // EAGAIN has the same value on Linux, so a separate case for it would not compile.
        case EWOULDBLOCK: text = "Error (WSAEWOULDBLOCK): operation would block\n"; break;
        case EINPROGRESS: text = "Error (WSAEINPROGRESS): operation now in progress\n"; break;
        case EALREADY: text = "Error (WSAEALREADY): operation already in progress\n"; break;
        case ENOTSOCK: text = "Error (WSAENOTSOCK): socket operation on non-socket\n"; break;
        case EDESTADDRREQ: text = "Error (WSAEDESTADDRREQ): destination address required\n"; break;
        case EPROTOTYPE: text = "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"; break;
        case EPROTONOSUPPORT: text = "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"; break;
        case EOPNOTSUPP: text = "Error (WSAEOPNOTSUPP): operation not supported on socket\n"; break;
        case ETIMEDOUT: text = "Error (WSAETIMEDOUT): Connection timed out.\n"; break;
        case ECONNREFUSED: text = "Error (WSAECONNREFUSED): Connection refused.\n"; break;
        // Other codes write nothing.
        default: break;
    }
    if (text != nullptr) DebugConsole->Printf("%s", text);
}
