// A debugger attached to a writer-made game over a raw loopback socket, as the debugger suites
// that frame their own bytes use it: the handshake done, requests sent whole or in pieces, and
// what comes back read while the game runs its frames, every wait bounded.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "runner/network/Net_Frames.h"
#include "tests/debugger/Debug_Request.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_socket_test {

using Bytes = DebugRequest;

class DebuggerSocket : public rig::GameRig {
protected:
    void SetUp() override {
        GameRig::SetUp();
        rig::RigOptions options;
        options.arguments = "-debugport 0";
        ASSERT_TRUE(Start(Game(), options)) << output;
        ASSERT_GT(Debug_ServerPort(), 0);
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(uint16_t(Debug_ServerPort()));
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        const int one = 1;
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ASSERT_TRUE(ReadExactly(NET_GREETING_SIZE));
        m_got.clear();
        const std::vector<uint8_t> answer = Net_Answer();
        Send(answer);
        ASSERT_TRUE(ReadExactly(NET_REPLY_SIZE));
        m_got.clear();
        ASSERT_TRUE(Debug_IsConnected());
    }
    void TearDown() override {
        if (m_fd >= 0) close(m_fd);
        GameRig::TearDown();
    }

    virtual DataFileDesc Game() { return debugger_link_test::DebuggedGame(); }

    void Send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void Send(const Bytes& b) { Send(b.bytes); }

    // Reads what has come without waiting; false once the link has closed.
    bool ReadSome() {
        uint8_t chunk[65536];
        for (;;) {
            const ssize_t n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                m_got.insert(m_got.end(), chunk, chunk + n);
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
    }
    // Runs frames until count bytes have come, the link closed, or the bound passed.
    bool ReadExactly(size_t count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_got.size() < count && std::chrono::steady_clock::now() < end) {
            Step();
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 2);
            if (!ReadSome()) break;
        }
        return m_got.size() >= count;
    }
    // The whole replies that have come, taken out of the bytes read.
    std::vector<std::vector<uint8_t>> TakeReplies() {
        ReadSome();
        std::vector<std::vector<uint8_t>> replies;
        size_t at = 0;
        while (m_got.size() - at >= 8 && m_got.size() - at >= DebugWordAt(m_got, at + 4)) {
            const uint32_t length = DebugWordAt(m_got, at + 4);
            EXPECT_EQ(DebugWordAt(m_got, at), NET_DEBUG_MAGIC);
            if (length < 8) break;
            replies.emplace_back(m_got.begin() + ptrdiff_t(at), m_got.begin() + ptrdiff_t(at + length));
            at += length;
        }
        m_got.erase(m_got.begin(), m_got.begin() + ptrdiff_t(at));
        return replies;
    }
    // Runs frames until count replies have come (or the bound passed) and answers them.
    std::vector<std::vector<uint8_t>> Replies(size_t count) {
        std::vector<std::vector<uint8_t>> replies;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (replies.size() < count && std::chrono::steady_clock::now() < end) {
            Step();
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 2);
            for (auto& r : TakeReplies()) replies.push_back(std::move(r));
        }
        return replies;
    }
    // Whether the link closed the connection within the bound.
    bool Closed() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end) {
            Step();
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 2);
            if (!ReadSome()) return true;
        }
        return false;
    }

    int m_fd = -1;
    std::vector<uint8_t> m_got;
};

}  // namespace debugger_socket_test
