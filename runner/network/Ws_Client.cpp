/*
 * Carries a WebSocket connection from URL to delivered messages. A client object starts a TCP
 * connect when built, and its pump then moves through TLS when the URL asks for it, the HTTP
 * upgrade and the open state as the socket allows. Bytes to send wait in one queue that the pump
 * flushes; bytes read collect in another, which is cut first into the upgrade response, then into
 * frames and whole messages. State queries and receiving drive that pump, so a connection whose
 * owner stops calling makes no progress. Failure and closing are separate: a closed connection
 * keeps its open phase, and its finished messages can still be taken.
 */
#include "runner/network/Ws_Client.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>

#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include "runner/library/buffers/Base64.h"
#include "runner/network/Net_Frames.h"
#include "runner/network/Net_Socket.h"
#include "runner/network/Net_Tls.h"
#include "runner/runtime/errors/Console.h"

std::optional<WebSocketURL> ParseWebSocketURL(const std::string& text, bool secureByDefault) {
    WebSocketURL url;
    url.secure = secureByDefault;
    size_t at = 0;
    const size_t scheme = text.size() < 3 ? std::string::npos : text.find("://");
    if (scheme != std::string::npos) {
        const std::string name = text.substr(0, scheme);
        if (name == "ws")
            url.secure = false;
        else if (name == "wss")
            url.secure = true;
        else
            return std::nullopt;
        // Starts on the first slash after the colon and skips the whole run, so extra slashes do
        // not end up as an empty host.
        at = scheme + 1;
        while (at < text.size() && text[at] == '/') ++at;
    }
    const size_t hostEnd = std::min(text.find_first_of(":/", at), text.size());
    url.host = text.substr(at, hostEnd - at);
    if (url.host.empty()) return std::nullopt;
    at = hostEnd;
    url.port = url.secure ? 443 : 80;
    if (at < text.size() && text[at] == ':') {
        ++at;
        const size_t digits = at;
        uint32_t port = 0;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
            port = port * 10 + uint32_t(text[at++] - '0');
            // Checked after each digit, so the value never passes 655359 and cannot wrap in 32
            // bits however many digits follow.
            if (port > 65535) return std::nullopt;
        }
        // A colon with no digits after it is refused instead of falling back to the default port.
        if (at == digits) return std::nullopt;
        url.port = uint16_t(port);
    }
    if (at == text.size()) {
        url.path = "/";
        return url;
    }
    // After the port nothing but a path may follow: "host:80x" stops here.
    if (text[at] != '/') return std::nullopt;
    url.path = text.substr(at);
    return url;
}

namespace {
// Header names compare without regard to case. The length test comes first, so the loop never
// reads past the end of name; the value loses its leading spaces and its trailing spaces and
// carriage returns.
bool HeaderEquals(const std::string& line, const char* name, std::string* value) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon != std::strlen(name)) return false;
    for (size_t i = 0; i < colon; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i])))
            return false;
    size_t start = colon + 1;
    while (start < line.size() && line[start] == ' ') ++start;
    *value = line.substr(start);
    while (!value->empty() && (value->back() == ' ' || value->back() == '\r')) value->pop_back();
    return true;
}
}  // namespace

WebSocketClient::WebSocketClient(int32_t socketId, const WebSocketURL& url, const std::string& protocol)
    : m_id(socketId), m_url(url), m_protocol(protocol) {
    uint8_t nonce[16];
    RAND_bytes(nonce, sizeof nonce);
    // Kept for the connection's life, because ParseResponse computes the expected accept value
    // from the same key.
    m_key = Base64_Encode(nonce, sizeof nonce);
    if (Net_Connect(&m_fd, m_url.host.c_str(), m_url.port, true, nullptr) != 0)
        Fail("WebSocket connection failed");
}

WebSocketClient::~WebSocketClient() {
    // The TLS object works on the descriptor, so it goes before the descriptor is closed.
    if (m_ssl != nullptr) SSL_free(m_ssl);
    Net_CloseSocket(&m_fd);
}

// Failed is final: no code here leaves it, and the early return keeps the first reason as the one
// that is printed. Messages already completed stay in m_messages.
void WebSocketClient::Fail(const char* why) {
    if (m_phase == Phase::Failed) return;
    DebugConsole->Printf("Socket(%d): %s\n", m_id, why);
    m_phase = Phase::Failed;
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    Net_CloseSocket(&m_fd);
}

// The phase is left as it is, so after this GetState still answers 1 and IsClosed tells the
// difference. m_in is emptied too, so a caller that is parsing it must stop at once.
void WebSocketClient::Shut() {
    m_closed = true;
    m_out.clear();
    m_outSent = 0;
    m_in.clear();
    m_fragments.clear();
    if (m_ssl != nullptr) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    Net_CloseSocket(&m_fd);
}

// The peer broke the protocol: the close frame says so (status 1002), then the connection ends.
void WebSocketClient::EndWithProtocolError(const char* what, uint64_t length) {
    DebugConsole->Printf("Socket(%d): WebSocket protocol error (%s, %llu bytes), closing\n", m_id, what,
                         (unsigned long long)length);
    // The status goes high byte first: 0x03 * 256 + 0xEA = 768 + 234 = 1002.
    const uint8_t status[2] = {0x03, 0xEA};
    // One attempt at most: whatever the socket does not take now is discarded by Shut.
    if (QueueFrame(8, status, sizeof status)) Flush();
    Shut();
}

bool WebSocketClient::QueueFrame(uint8_t opcode, const uint8_t* bytes, size_t length) {
    const size_t queued = QueuedBytes();
    // 14 is the longest frame header: 2 bytes, 8 of extended length and 4 of mask key. With an
    // empty queue the test is skipped, so a single large message is still accepted.
    if (queued != 0 && queued + length + 14 > WS_MAX_QUEUED_BYTES) {
        DebugConsole->Printf("Socket(%d): WebSocket peer is not reading (%zu bytes wait to be sent), closing\n", m_id,
                             queued);
        Shut();
        return false;
    }
    // RFC 6455 requires frames from a client to be masked, with a fresh unpredictable key for
    // each.
    uint32_t key = 0;
    RAND_bytes(reinterpret_cast<uint8_t*>(&key), sizeof key);
    const std::vector<uint8_t> frame = Net_EncodeWsFrame(bytes, length, opcode, true, key);
    m_out.insert(m_out.end(), frame.begin(), frame.end());
    return true;
}

// True means the connection still stands, not that the queue is empty: a socket that would block
// also returns true and the rest waits for a later call.
bool WebSocketClient::Flush() {
    while (QueuedBytes() != 0) {
        const uint8_t* next = m_out.data() + m_outSent;
        ssize_t n = 0;
        if (m_ssl != nullptr) {
            n = SSL_write(m_ssl, next, int(std::min<size_t>(QueuedBytes(), 1 << 20)));
            if (n <= 0) {
                const int e = SSL_get_error(m_ssl, int(n));
                return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ;
            }
        } else {
            // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise
            // SIGPIPE and by default end the process.
            n = send(m_fd, next, QueuedBytes(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        m_outSent += size_t(n);
        // Written bytes leave the front only once they are most of the queue, so a queue drained a
        // record at a time is not moved once per record.
        if (m_outSent == m_out.size()) {
            m_out.clear();
            m_outSent = 0;
        } else if (m_outSent > m_out.size() / 2) {
            // With 100 bytes queued, 40 written stay in place; once 60 are written they are erased
            // and the remaining 40 move to the front.
            m_out.erase(m_out.begin(), m_out.begin() + long(m_outSent));
            m_outSent = 0;
        }
    }
    return true;
}

// False when the connection ended or broke.
bool WebSocketClient::ReadSome() {
    uint8_t chunk[16384];
    // At most 64 reads of 16384 bytes, 1 MiB, so a fast peer cannot hold the caller here; the rest
    // is read by a later pump.
    for (int round = 0; round < 64; ++round) {
        ssize_t n = 0;
        if (m_ssl != nullptr) {
            n = SSL_read(m_ssl, chunk, sizeof chunk);
            if (n <= 0) {
                const int e = SSL_get_error(m_ssl, int(n));
                return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE;
            }
        } else {
            n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            // Zero from recv is the peer's orderly end of stream, unlike the negative result for a
            // socket with nothing to read yet.
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // A peer that streams without ever finishing a frame is cut off at the packet limit.
        if (m_in.size() + size_t(n) > NET_MAX_PACKET + 16) return false;
        m_in.insert(m_in.end(), chunk, chunk + n);
    }
    return true;
}

// Runs again on each pump until the blank line that ends the headers has arrived; until then m_in
// is left untouched.
void WebSocketClient::ParseResponse() {
    static const char END[] = "\r\n\r\n";
    const auto end = std::search(m_in.begin(), m_in.end(), END, END + 4);
    if (end == m_in.end()) {
        if (m_in.size() > 65536) Fail("WebSocket upgrade failed (response too long)");
        return;
    }
    const std::string head(m_in.begin(), end);
    // The server may send frames right behind its response. Those bytes stay in m_in for
    // ParseFrames, which the same pump calls next.
    m_in.erase(m_in.begin(), end + 4);
    if (head.compare(0, 12, "HTTP/1.1 101") != 0) return Fail("WebSocket upgrade failed (status)");
    bool accepted = false;
    size_t at = head.find("\r\n");
    // The cursor rests on the line break before the next header, so the status line is skipped.
    // The last header has no break after it, and next is then npos, which ends the loop.
    while (at != std::string::npos && at < head.size()) {
        const size_t next = head.find("\r\n", at + 2);
        const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        std::string value;
        if (HeaderEquals(line, "Sec-WebSocket-Accept", &value)) accepted = value == Net_WsAccept(m_key);
        at = next;
    }
    if (!accepted) return Fail("WebSocket upgrade failed (accept value)");
    DebugConsole->Printf("Socket(%d): WebSocket connection established\n", m_id);
    m_phase = Phase::Open;
}

// Takes whole frames from the front of m_in and leaves a partial one for the next call, which
// parses it again from its header.
void WebSocketClient::ParseFrames() {
    size_t at = 0;
    while (m_in.size() - at >= 2) {
        const uint8_t* f = m_in.data() + at;
        const size_t left = m_in.size() - at;
        const int opcode = f[0] & 0x0F;
        const bool final = (f[0] & 0x80) != 0;
        const bool masked = (f[1] & 0x80) != 0;
        uint64_t length = f[1] & 0x7F;
        size_t header = 2;
        // Lengths up to 125 sit in the second byte itself; 126 announces two more bytes, high
        // first (0x01 0x00 is 256), and 127 announces eight.
        if (length == 126) {
            if (left < 4) break;
            length = uint64_t(f[2]) << 8 | f[3];
            header = 4;
        } else if (length == 127) {
            if (left < 10) break;
            length = 0;
            for (int i = 0; i < 8; ++i) length = length << 8 | f[2 + i];
            header = 10;
        }
        // Must come before the size arithmetic and the copy below: a 64-bit length from the peer
        // is bounded here before anything is allocated for it.
        if (length > NET_MAX_PACKET) return Fail("WebSocket frame too large");
        if (opcode >= 8 && length > 125) return EndWithProtocolError("control frame too long", length);
        if (opcode >= 8 && !final) return EndWithProtocolError("fragmented control frame", length);
        if (masked) header += 4;
        if (left < header || left - header < length) break;
        std::vector<uint8_t> body(f + header, f + header + length);
        // The mask key is the last four bytes of the header, directly before the payload, and
        // repeats every four bytes.
        if (masked)
            for (size_t i = 0; i < body.size(); ++i) body[i] ^= f[header - 4 + i % 4];
        at += header + size_t(length);
        if (opcode == 1 || opcode == 2 || opcode == 0) {
            // Opcode 0 continues the message in progress and keeps its text flag; 1 or 2 starts a
            // new one. Control frames may arrive between fragments, so their branches leave
            // m_fragments alone.
            if (opcode != 0) {
                m_fragments.clear();
                m_fragmentText = opcode == 1;
            }
            // The limit applies to the assembled message, since many small fragments could each
            // pass the frame check.
            if (m_fragments.size() + body.size() > NET_MAX_PACKET) return Fail("WebSocket message too large");
            m_fragments.insert(m_fragments.end(), body.begin(), body.end());
            if (final) {
                m_messages.push_back({std::move(m_fragments), m_fragmentText});
                m_fragments.clear();
            }
        } else if (opcode == 8) {
            DebugConsole->Printf("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
            m_closed = true;
            // Answers with the peer's status code, the first two bytes of the body, and drops any
            // reason text.
            if (!QueueFrame(8, body.data(), std::min<size_t>(body.size(), 2))) return;  // shut: nothing is left
            Flush();
            break;
        } else if (opcode == 9) {
            // A pong returns the ping's payload. On failure the queue has shut the connection and
            // emptied m_in, so the erase below must not run.
            if (!QueueFrame(10, body.data(), body.size())) return;
        }
    }
    m_in.erase(m_in.begin(), m_in.begin() + long(at));
}

// The phases fall through, so one call can go from connecting to parsing frames when the socket is
// ready. Each return before the end means waiting for the socket or a finished connection.
void WebSocketClient::Pump() {
    if (m_phase == Phase::TcpConnecting) {
        const int state = Net_PollConnect(m_fd);
        if (state == 0) return;
        if (state < 0) return Fail("WebSocket connection failed");
        if (m_url.secure) {
            m_ssl = NetTls_NewClient(m_fd, m_url.host.c_str());
            if (m_ssl == nullptr) return Fail("WebSocket connection failed (TLS)");
            m_phase = Phase::TlsConnecting;
        } else {
            m_phase = Phase::Upgrading;
        }
        std::string request = "GET " + m_url.path + " HTTP/1.1\r\nHost: " + m_url.host + ":" +
                              std::to_string(m_url.port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + m_key +
                              "\r\nSec-WebSocket-Version: 13\r\n";
        if (!m_protocol.empty() && m_protocol.find_first_of("\r\n") == std::string::npos)
            request += "Sec-WebSocket-Protocol: " + m_protocol + "\r\n";
        request += "\r\n";
        // Queued before TLS is up, yet not sent in the clear: Flush is not reached until the TLS
        // handshake has completed.
        m_out.assign(request.begin(), request.end());
        m_outSent = 0;
    }
    if (m_phase == Phase::TlsConnecting) {
        const int r = SSL_connect(m_ssl);
        if (r != 1) {
            const int e = SSL_get_error(m_ssl, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return;
            return Fail("WebSocket connection failed (TLS handshake)");
        }
        m_phase = Phase::Upgrading;
    }
    if (m_phase == Phase::Failed) return;
    if (!Flush()) return Fail("WebSocket connection lost");
    // Placed after the flush so that a close answer still waiting in the queue goes out, while
    // nothing more is read.
    if (m_closed) return;
    // With enough messages waiting, reading is skipped and the connection counts as alive; Receive
    // makes room again.
    const bool alive = m_messages.size() >= WS_MAX_WAITING_MESSAGES || ReadSome();
    if (m_phase == Phase::Upgrading) ParseResponse();
    if (m_phase == Phase::Open) {
        ParseFrames();
        if (!Flush() && !m_closed) Fail("WebSocket connection lost");
    }
    // Judged after parsing, so messages that arrived together with the end of the stream are kept.
    // An open connection becomes closed; one still upgrading has failed.
    if (!alive && !m_closed && m_phase != Phase::Failed) {
        if (m_phase == Phase::Open) {
            m_closed = true;
            DebugConsole->Printf("Socket(%d) - Lost connection to %s\n", m_id, m_url.host.c_str());
        } else {
            Fail("WebSocket connection failed");
        }
    }
}

int WebSocketClient::GetState() {
    Pump();
    if (m_phase == Phase::Open) return 1;
    return m_phase == Phase::Failed ? 2 : 0;
}

// Blocks the calling thread, unlike the other calls, by alternating GetState with short polls
// until the state leaves 0 or the time is up.
int WebSocketClient::WaitForConnection(int32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? Net_ConnectTimeoutMs() : ms);
    for (;;) {
        const int state = GetState();
        if (state != 0) return state;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_fd < 0) return GetState();
        // Writability is asked for just while it means something, at the end of a TCP connect or
        // with bytes queued; an idle socket is nearly always writable and poll would return at
        // once.
        pollfd p{m_fd, short(m_phase == Phase::TcpConnecting || QueuedBytes() != 0 ? POLLOUT | POLLIN : POLLIN), 0};
        poll(&p, 1, int(std::min<int64_t>(left.count(), 50)));
    }
}

// True means the message was accepted, perhaps not yet written; later pumps send the remainder.
bool WebSocketClient::Send(const uint8_t* bytes, size_t length, bool text) {
    if (m_closed) {
        DebugConsole->Printf("Attempted to send packet on closed WebSocket\n");
        return false;
    }
    if (m_phase != Phase::Open) return false;
    // What the peer took since the last step makes room first.
    if (!Flush() || !QueueFrame(text ? 1 : 2, bytes, length)) {
        // A full queue has already shut the connection and set m_closed, so Fail is kept for a
        // broken write.
        if (!m_closed) Fail("WebSocket connection lost");
        return false;
    }
    if (!Flush()) {
        Fail("WebSocket connection lost");
        return false;
    }
    return true;
}

bool WebSocketClient::Receive(const uint8_t** bytes, size_t* length, bool* text) {
    Pump();
    if (m_messages.empty()) return false;
    // m_current owns the bytes handed out, so the pointer survives changes to the deque until
    // another message replaces it.
    m_current = std::move(m_messages.front());
    m_messages.pop_front();
    *bytes = m_current.bytes.data();
    *length = m_current.bytes.size();
    *text = m_current.text;
    return true;
}
