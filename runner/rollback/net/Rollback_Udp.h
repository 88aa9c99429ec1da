// The datagram port of a rollback session and the poll list that drives it.
//
// One Udp per peer backend: every poll it drains its socket and hands each datagram on, relay
// messages (they begin with the relay tag) read into a record, everything else as raw bytes for
// the peer endpoints to claim. The socket sits behind UdpBackend so tests and the fuzz target can
// put an in-process transport in its place. Nothing here blocks or spawns a thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <netinet/in.h>

struct UdpRelayMsg;

class IPollSink {
public:
    virtual ~IPollSink() = default;
    // False when the sink is done; the poll list calls it again anyway.
    virtual bool OnLoopPoll() { return true; }
};

// Pointers only: the backend owns every sink.
class Poll {
public:
    void RegisterLoop(IPollSink* sink);
    void Unregister(IPollSink* sink);
    // Every sink once, in the order they were registered; true when any answered false.
    bool Pump();

private:
    std::vector<IPollSink*> m_sinks;
};

class UdpBackend {
public:
    virtual ~UdpBackend() = default;
    virtual void SendTo(const uint8_t* data, int32_t length, int flags, const sockaddr_in& destination) = 0;
    // The length read into buffer, -1 when nothing was waiting.
    virtual int32_t RecvFrom(uint8_t* buffer, int32_t capacity, sockaddr_in* source) = 0;
};

// A non-blocking IPv4 datagram socket bound to every address on the port (0 picks one).
class UdpSocket final : public UdpBackend {
public:
    explicit UdpSocket(int port);
    ~UdpSocket() override;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    void SendTo(const uint8_t* data, int32_t length, int flags, const sockaddr_in& destination) override;
    int32_t RecvFrom(uint8_t* buffer, int32_t capacity, sockaddr_in* source) override;
    bool Bound() const { return m_fd >= 0; }
    // The bound port in host order, 0 when unbound.
    int BoundPort() const { return m_port; }
    // For a caller that waits on the socket (tests).
    int Descriptor() const { return m_fd; }

private:
    int m_fd = -1;
    int m_port = 0;
};

// The biggest datagram read; a longer one arrives cut and is refused by its reader.
constexpr int32_t UDP_RECEIVE_BUFFER_BYTES = 1200;

class Udp final : public IPollSink {
public:
    class Callbacks {
    public:
        virtual ~Callbacks() = default;
        virtual void OnMsg(const sockaddr_in& from, const uint8_t* message, int32_t length) = 0;
        virtual void OnRelayMsg(const sockaddr_in&, const UdpRelayMsg&, int32_t) {}
    };

    ~Udp() override;
    // Opens a socket on the port.
    void Init(int port, Poll* poll, Callbacks* callbacks);
    // Takes the given transport instead of a socket.
    void Init(std::unique_ptr<UdpBackend> backend, Poll* poll, Callbacks* callbacks);
    void SendTo(const uint8_t* data, int32_t length, int flags, const sockaddr_in& destination);
    bool OnLoopPoll() override;

    UdpBackend* Backend() const { return m_socket.get(); }
    uint32_t packets_sent = 0;
    uint32_t packets_received = 0;
    uint32_t bytes_sent = 0;
    uint32_t bytes_received = 0;

private:
    std::unique_ptr<UdpBackend> m_socket;
    Callbacks* m_callbacks = nullptr;
    Poll* m_poll = nullptr;
};

// An IPv4 address and port (host order) as a socket address; false when the text is no address.
bool Udp_Address(const char* dotted, int port, sockaddr_in* out);
bool Udp_SameAddress(const sockaddr_in& a, const sockaddr_in& b);
