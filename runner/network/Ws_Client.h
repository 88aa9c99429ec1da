// The WebSocket client of ws and wss sockets: our own HTTP upgrade and RFC 6455 frames over a
// non-blocking POSIX socket, with TLS through OpenSSL for wss. It runs on the caller's thread: every
// call moves the connection on as far as it can without blocking (no thread of its own).
//
// wss connections verify the server's certificate against the system's trust store (OpenSSL's
// default paths, so SSL_CERT_FILE applies as it is when the connection starts) and its name
// against the host; their writes never raise SIGPIPE (Net_Tls.h).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"

// The most bytes a client keeps waiting to be sent (one message larger than that is still taken
// when nothing else waits): a peer that stops reading is closed with a line instead.
constexpr size_t WS_MAX_QUEUED_BYTES = 2 * size_t(NET_MAX_PACKET);
// Whole messages read ahead of the socket side; past that the client reads nothing more until it
// has handed some over, and the rest waits in the system's socket buffer.
constexpr size_t WS_MAX_WAITING_MESSAGES = NET_MAX_PACKETS_PER_STEP;

struct WebSocketURL {
    bool secure = false;
    std::string host;
    uint16_t port = 80;
    std::string path = "/";
};

// ws://host[:port][/path], wss://..., or no scheme (secure as given). Empty on a malformed URL.
std::optional<WebSocketURL> ParseWebSocketURL(const std::string& text, bool secureByDefault);

class WebSocketClient {
public:
    WebSocketClient(int32_t socketId, const WebSocketURL& url, const std::string& protocol);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // 0 connecting, 1 connected, 2 failed.
    int GetState();
    // Waits up to ms (negative: the connect time-out) for an outcome; the state then.
    int WaitForConnection(int32_t ms);
    // Queues one message; false when not connected or closed.
    bool Send(const uint8_t* bytes, size_t length, bool text);
    // One complete message; the bytes stay valid until the next call.
    bool Receive(const uint8_t** bytes, size_t* length, bool* text);
    bool IsClosed() const { return m_closed; }
    // The socket the client waits on (-1 when none).
    int Fd() const { return m_fd; }
    // Bytes of frames queued and not yet written.
    size_t QueuedBytes() const { return m_out.size() - m_outSent; }

private:
    enum class Phase { TcpConnecting, TlsConnecting, Upgrading, Open, Failed };
    void Pump();
    void Fail(const char* why);
    // Ends an open connection from this side: sending is refused from now on, as after the
    // server's close, and the socket is closed.
    void Shut();
    void EndWithProtocolError(const char* what, uint64_t length);
    bool Flush();
    bool ReadSome();
    void ParseResponse();
    void ParseFrames();
    // False when the queue had no room: the connection is then shut with a line.
    bool QueueFrame(uint8_t opcode, const uint8_t* bytes, size_t length);

    int32_t m_id;
    WebSocketURL m_url;
    std::string m_protocol;
    std::string m_key;
    int m_fd = -1;
    struct ssl_st* m_ssl = nullptr;
    Phase m_phase = Phase::TcpConnecting;
    bool m_closed = false;
    std::vector<uint8_t> m_out;  // whole frames in queue order; the first m_outSent bytes are written
    size_t m_outSent = 0;
    std::vector<uint8_t> m_in;   // bytes read, not yet parsed
    std::vector<uint8_t> m_fragments;
    bool m_fragmentText = false;
    struct Message {
        std::vector<uint8_t> bytes;
        bool text;
    };
    std::deque<Message> m_messages;
    Message m_current;
};
