/*
 * Moves datagrams between a socket and the callbacks of a session, driven by Poll::Pump. Init
 * gives a Udp its transport and enters it in the poll list; from then on each OnLoopPoll empties
 * the transport, counts what came in and sorts it into relay messages and raw ones. Sending goes
 * straight through to the transport without queueing. The poll list holds bare pointers, so a Poll
 * has to outlive each Udp registered with it.
 */
#include "runner/rollback/net/Rollback_Udp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/rollback/net/Rollback_RelayMsg.h"
#include "runner/rollback/engine/Rollback_Log.h"

void Poll::RegisterLoop(IPollSink* sink) { m_sinks.push_back(sink); }

// Leaves a null in the slot instead of erasing it, so the index Pump is at stays right when a sink
// goes away during a poll. Pump skips the nulls, and the list does not shrink.
void Poll::Unregister(IPollSink* sink) { std::replace(m_sinks.begin(), m_sinks.end(), sink, static_cast<IPollSink*>(nullptr)); }

bool Poll::Pump() {
    bool anyDone = false;
    // By index: a sink may register another while it is polled.
    for (size_t i = 0; i < m_sinks.size(); ++i)
        if (m_sinks[i] != nullptr && !m_sinks[i]->OnLoopPoll()) anyDone = true;
    return anyDone;
}

namespace {
std::string AddressText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}
}  // namespace

// Each failure path leaves m_fd at -1 and m_port at 0, so Bound tells the caller whether
// construction worked.
UdpSocket::UdpSocket(int port) {
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0) {
        RollbackLog("UDP could not bind to port %d.\n", port);
        return;
    }
    const int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const linger off{};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(uint16_t(port));
    if (bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        RollbackLog("UDP could not bind to port %d.\n", port);
        close(m_fd);
        m_fd = -1;
        return;
    }
    // Reads the address back because port 0 lets the system choose; m_port then holds the real
    // port, not the 0 asked for.
    socklen_t length = sizeof address;
    if (getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        RollbackLog("UDP failed to get sockname\n");
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    RollbackLog("UDP bound to port %d.\n", m_port);
}

UdpSocket::~UdpSocket() {
    if (m_fd >= 0) close(m_fd);
}

void UdpSocket::SendTo(const uint8_t* data, int32_t length, int flags, const sockaddr_in& destination) {
    // A negative length is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const ssize_t sent = sendto(m_fd, data, size_t(std::max(length, 0)), flags | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&destination), sizeof destination);
    if (sent < 0) RollbackLog("unknown error in sendto (erro: %d  wsaerr: %d).\n", int(sent), errno);
    RollbackLog("sent packet length %d to %s:%d (ret:%d).\n", length, AddressText(destination).c_str(),
                ntohs(destination.sin_port), int(sent));
}

int32_t UdpSocket::RecvFrom(uint8_t* buffer, int32_t capacity, sockaddr_in* source) {
    socklen_t length = sizeof *source;
    // An empty datagram gives 0 and not -1, so it does not end the caller's drain loop. One longer
    // than capacity is cut to capacity, and the rest of it is lost.
    const ssize_t read = recvfrom(m_fd, buffer, size_t(capacity), 0, reinterpret_cast<sockaddr*>(source), &length);
    if (read < 0) {
        // An empty queue on the non-blocking socket is the normal end of a drain and stays out of
        // the log; other errors are logged but return the same -1.
        if (errno != EAGAIN && errno != EWOULDBLOCK) RollbackLog("recvfrom WSAGetLastError returned %d (%x).\n", errno, errno);
        return -1;
    }
    RollbackLog("recvfrom returned (len:%d  from:%s:%d).\n", int(read), AddressText(*source).c_str(), ntohs(source->sin_port));
    return int32_t(read);
}

Udp::~Udp() {
    // m_poll is null until Init has run, so a Udp that was never set up has nothing to unregister.
    if (m_poll != nullptr) m_poll->Unregister(this);
}

void Udp::Init(int port, Poll* poll, Callbacks* callbacks) { Init(std::make_unique<UdpSocket>(port), poll, callbacks); }

void Udp::Init(std::unique_ptr<UdpBackend> backend, Poll* poll, Callbacks* callbacks) {
    m_socket = std::move(backend);
    m_callbacks = callbacks;
    m_poll = poll;
    poll->RegisterLoop(this);
}

void Udp::SendTo(const uint8_t* data, int32_t length, int flags, const sockaddr_in& destination) {
    // Counts what was asked for, before the transport is tried: a send that fails, or one made
    // without a transport, is included.
    packets_sent += 1;
    bytes_sent += uint32_t(length);
    if (m_socket != nullptr) m_socket->SendTo(data, length, flags, destination);
}

bool Udp::OnLoopPoll() {
    if (m_socket == nullptr) return true;
    uint8_t buffer[UDP_RECEIVE_BUFFER_BYTES];
    for (;;) {
        sockaddr_in from{};
        const int32_t length = m_socket->RecvFrom(buffer, sizeof buffer, &from);
        if (length < 0) break;
        packets_received += 1;
        bytes_received += uint32_t(length);
        // Without callbacks the datagrams are still read and counted, so they do not pile up in
        // the socket.
        if (m_callbacks == nullptr) continue;
        if (UdpRelayMsg_HasTag(buffer, length)) {
            UdpRelayMsg message;
            // A tagged datagram that the reader refuses is dropped here; it does not fall through
            // to OnMsg as a peer message.
            if (UdpRelayMsg_ReadDatagram(buffer, length, &message)) m_callbacks->OnRelayMsg(from, message, length);
            continue;
        }
        m_callbacks->OnMsg(from, buffer, length);
    }
    return true;
}

bool Udp_Address(const char* dotted, int port, sockaddr_in* out) {
    *out = sockaddr_in{};
    out->sin_family = AF_INET;
    out->sin_port = htons(uint16_t(port));
    // The range check rejects ports that the 16-bit cast above would wrap, such as 65536 becoming
    // 0. By then out has been written, so its content counts only when the result is true.
    return port > 0 && port < 65536 && inet_pton(AF_INET, dotted, &out->sin_addr) == 1;
}

bool Udp_SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}
