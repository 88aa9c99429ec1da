// The WebSocket client (ws://) against a hand-driven peer on 127.0.0.1: the test plays the server's
// part byte by byte between the client's calls, on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>

#include "runner/network/Net_Frames.h"
#include "runner/network/Ws_Client.h"
#include "tests/network/Net_TestSupport.h"

namespace {

// One frame as the client wrote it (masked), unmasked.
struct WrittenFrame {
    int firstByte = -1;
    std::vector<uint8_t> payload;
};

// The server side of one connection: accepts the client, answers its upgrade, then sends and
// reads frames when the test says.
class HandPeer {
public:
    HandPeer() { m_listen = ListenOnLoopback(&m_port); }
    ~HandPeer() {
        if (m_fd >= 0) close(m_fd);
        close(m_listen);
    }
    WebSocketURL Url() const {
        WebSocketURL url;
        url.host = "127.0.0.1";
        url.port = uint16_t(m_port);
        return url;
    }
    // Pumps the client until its upgrade request is here, answers it, and waits for the client to
    // see the connection open. The peer's socket is then non-blocking.
    bool Open(WebSocketClient& client) {
        std::string request;
        for (int round = 0; round < 400 && request.find("\r\n\r\n") == std::string::npos; ++round) {
            client.GetState();
            if (m_fd < 0 && Net_WaitReadable(m_listen, 5)) m_fd = accept(m_listen, nullptr, nullptr);
            if (m_fd < 0 || !Net_WaitReadable(m_fd, 5)) continue;
            char chunk[2048];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0) return false;
            request.append(chunk, size_t(n));
        }
        const WsUpgrade upgrade = Net_CheckUpgrade(reinterpret_cast<const uint8_t*>(request.data()), request.size());
        if (!upgrade.ok || send(m_fd, upgrade.response.data(), upgrade.response.size(), MSG_NOSIGNAL) <= 0) return false;
        fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL, 0) | O_NONBLOCK);
        return client.WaitForConnection(10000) == 1;
    }
    // Whatever of the bytes the socket takes now; the count taken.
    size_t Offer(const std::vector<uint8_t>& bytes, size_t from) const {
        const ssize_t n = send(m_fd, bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL);
        return n > 0 ? size_t(n) : 0;
    }
    void SendAll(const std::vector<uint8_t>& bytes) const {
        size_t at = 0;
        for (int round = 0; round < 1000 && at < bytes.size(); ++round) {
            at += Offer(bytes, at);
            if (at < bytes.size()) poll(nullptr, 0, 1);
        }
        ASSERT_EQ(at, bytes.size());
    }
    // The next frame the client sent, pumping it while waiting (bounded); firstByte -1 for none.
    WrittenFrame NextFrame(WebSocketClient& client) {
        for (int round = 0; round < 400; ++round) {
            if (WrittenFrame f; Parse(&f)) return f;
            uint8_t chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_read.insert(m_read.end(), chunk, chunk + n);
                continue;
            }
            if (n == 0) break;
            const uint8_t* bytes = nullptr;
            size_t length = 0;
            bool text = false;
            client.Receive(&bytes, &length, &text);
            Net_WaitReadable(m_fd, 5);
        }
        WrittenFrame none;
        Parse(&none);
        return none;
    }
    // Whether the client closed its end: the peer reads the end of the stream (bounded).
    bool ClientHungUp() const {
        for (int round = 0; round < 400; ++round) {
            uint8_t chunk[4096];
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
            if (n < 0) Net_WaitReadable(m_fd, 5);
        }
        return false;
    }

private:
    bool Parse(WrittenFrame* out) {
        if (m_read.size() < 2) return false;
        uint64_t length = m_read[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (m_read.size() < 4) return false;
            length = uint64_t(m_read[2]) << 8 | m_read[3];
            header = 4;
        } else if (length == 127) {
            return false;  // the tests' frames are all short
        }
        if (m_read.size() < header + 4 + length) return false;
        const uint8_t* key = m_read.data() + header;
        out->firstByte = m_read[0];
        out->payload.resize(size_t(length));
        for (size_t i = 0; i < length; ++i) out->payload[i] = m_read[header + 4 + i] ^ key[i % 4];
        m_read.erase(m_read.begin(), m_read.begin() + long(header + 4 + length));
        return true;
    }

    int m_listen = -1;
    int m_fd = -1;
    int m_port = 0;
    std::vector<uint8_t> m_read;
};

std::vector<uint8_t> PeerFrame(uint8_t opcode, size_t length, bool final = true) {
    std::vector<uint8_t> frame = Net_EncodeWsFrame(std::vector<uint8_t>(length, 'p').data(), length, opcode);
    if (!final) frame[0] &= 0x7F;
    return frame;
}

}  // namespace

// A ping is answered with its payload up to the 125 bytes a control frame may carry; a longer or
// a fragmented control frame is a protocol error: the client closes with status 1002.
TEST_F(NetworkLoopback, ControlFramesPastTheirLimitsCloseTheClientWith1002) {
    struct Case {
        const char* label;
        std::vector<uint8_t> frame;
        int answerFirstByte;        // 0x8A pong, 0x88 close
        std::vector<uint8_t> answer;  // its payload
    } cases[] = {
        {"ping of 125 bytes", PeerFrame(9, 125), 0x8A, std::vector<uint8_t>(125, 'p')},
        {"ping of 126 bytes", PeerFrame(9, 126), 0x88, {0x03, 0xEA}},
        {"pong of 4000 bytes", PeerFrame(10, 4000), 0x88, {0x03, 0xEA}},
        {"fragmented ping", PeerFrame(9, 4, false), 0x88, {0x03, 0xEA}},
    };
    for (const Case& c : cases) {
        HandPeer peer;
        WebSocketClient client(5, peer.Url(), "");
        ASSERT_TRUE(peer.Open(client)) << c.label;
        peer.SendAll(c.frame);
        const WrittenFrame answer = peer.NextFrame(client);
        EXPECT_EQ(answer.firstByte, c.answerFirstByte) << c.label;
        EXPECT_EQ(answer.payload, c.answer) << c.label;
        const bool closes = c.answerFirstByte == 0x88;
        EXPECT_EQ(client.IsClosed(), closes) << c.label;
        if (closes) {
            EXPECT_TRUE(peer.ClientHungUp()) << c.label;
            EXPECT_FALSE(client.Send(reinterpret_cast<const uint8_t*>("x"), 1, true)) << c.label;
        }
    }
    EXPECT_NE(DebugText().find("Socket(5): WebSocket protocol error (control frame too long, 126 bytes), closing\n"),
              std::string::npos)
        << DebugText();
    EXPECT_NE(DebugText().find("Socket(5): WebSocket protocol error (fragmented control frame, 4 bytes), closing\n"),
              std::string::npos);
    EXPECT_NE(DebugText().find("Attempted to send packet on closed WebSocket\n"), std::string::npos);
}

// A peer that sends pings and never reads: the pongs wait in the client's queue, which stops at
// its bound; the client then closes with a line. The same holds for messages a script sends.
TEST_F(NetworkLoopback, APeerThatNeverReadsIsClosedOnceTheSendQueueIsFull) {
    {
        HandPeer peer;
        WebSocketClient client(6, peer.Url(), "");
        ASSERT_TRUE(peer.Open(client));
        std::vector<uint8_t> pings;
        for (int i = 0; i < 4096; ++i) {
            const std::vector<uint8_t> ping = PeerFrame(9, 125);
            pings.insert(pings.end(), ping.begin(), ping.end());
        }
        size_t largest = 0;
        // Far more pings than the queue and the system's buffers hold, and a bound for the test.
        for (size_t offered = 0; offered < (size_t(128) << 20) && !client.IsClosed();) {
            for (size_t at = 0; at < pings.size();) {
                const size_t taken = peer.Offer(pings, at);
                if (taken == 0) break;
                at += taken;
                offered += taken;
            }
            const uint8_t* bytes = nullptr;
            size_t length = 0;
            bool text = false;
            client.Receive(&bytes, &length, &text);
            largest = std::max(largest, client.QueuedBytes());
        }
        EXPECT_TRUE(client.IsClosed());
        EXPECT_LE(largest, WS_MAX_QUEUED_BYTES);
        EXPECT_NE(DebugText().find("Socket(6): WebSocket peer is not reading ("), std::string::npos) << DebugText();
    }
    HandPeer peer;
    WebSocketClient client(7, peer.Url(), "");
    ASSERT_TRUE(peer.Open(client));
    const std::vector<uint8_t> message(1 << 20, 'm');
    int sent = 0;
    while (sent < 200 && client.Send(message.data(), message.size(), false)) {
        ++sent;
        EXPECT_LE(client.QueuedBytes(), WS_MAX_QUEUED_BYTES);
    }
    EXPECT_LT(sent, 200);
    EXPECT_TRUE(client.IsClosed());
    EXPECT_NE(DebugText().find("Socket(7): WebSocket peer is not reading ("), std::string::npos);
}
