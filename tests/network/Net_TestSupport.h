// What the network suites share: the networking events captured as they are delivered, free ports
// and a plain TCP peer on 127.0.0.1, and the fixture that registers the network built-ins and steps
// the network update as a frame would. Every wait is bounded in rounds and in time.
//
// A case ends with no error shown: a script error reported outside a try block, and not
// suppressed, fails it. Cases that expect an error catch it (ReportedBy) or suppress the reporter.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Net_Socket.h"
#include "runner/network/Network_Floor.h"
#include "runner/network/Network_Sockets.h"
#include "runner/runtime/errors/Error.h"
#include "tests/library/Buffer_TestSupport.h"
#include "tests/support/Free_Port.h"

// Called first in a network fixture's TearDown, before the reporter's state is reset.
inline void ExpectNoErrorShown() {
    EXPECT_FALSE(Error_Occurred()) << "an error report the case did not expect: " << Error_LastText();
}

struct NetEvent {
    std::vector<std::string> keys;  // in the order the event put them in its map
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::string payload;  // the data event's buffer
};

inline std::vector<NetEvent>& NetEvents() {
    static std::vector<NetEvent> events;
    return events;
}

inline void CaptureNetEvent(int32_t eventNumber, int32_t map) {
    if (eventNumber != ASYNC_EVENT_NETWORKING) return;
    NetEvent e;
    {
        DsMutexGuard lock;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return;
        for (const CDS_Map::Node* n : m->InInsertionOrder()) {
            const std::string key = TextOf(n->key);
            e.keys.push_back(key);
            if (RValue_Kind(&n->value) == VALUE_STRING)
                e.texts[key] = TextOf(n->value);
            else
                e.reals[key] = RValue_ToReal(&n->value);
        }
    }
    if (e.reals.count("buffer") != 0) {
        IBuffer* b = Buffer_Get(int32_t(e.reals["buffer"]));
        if (b != nullptr) e.payload.assign(reinterpret_cast<const char*>(b->m_data), size_t(b->m_usedSize));
    }
    NetEvents().push_back(e);
}

inline int64_t g_netTestNow = 0;
inline int64_t NetTestClock() { return g_netTestNow; }

// A TCP socket listening on 127.0.0.1, at a port the system gives (put in *port).
inline int ListenOnLoopback(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 4);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    *port = ntohs(a.sin_port);
    return fd;
}

// A plain TCP peer.
struct Peer {
    int fd = -1;
    ~Peer() {
        if (fd >= 0) close(fd);
    }
    bool Connect(int port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void Send(const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    void Send(const std::string& s) const { Send(std::vector<uint8_t>(s.begin(), s.end())); }
};

class NetworkLoopback : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        int32_t id = -1;
        if (!Function_FindId("network_create_socket", &id)) Network_RegisterBuiltins();
        NetEvents().clear();
        AsyncEvent_SetPerformer(CaptureNetEvent);
        Net_SetConnectTimeoutMs(20000);
        g_netTestNow = 1000000;
        Network_SetClock(NetTestClock);
    }
    void TearDown() override {
        ExpectNoErrorShown();
        Network_Shutdown();
        Network_SetClock(nullptr);
        Net_SetConnectTimeoutMs(50000);
        AsyncRequests_Poll();
        AsyncEvent_SetPerformer(nullptr);
        BufferFixture::TearDown();
    }
    // One step's network update and event delivery.
    static void Step() {
        Network_Update();
        AsyncRequests_Poll();
    }
    // Steps until count networking events have come; bounded by 2000 rounds and 20 seconds.
    static bool StepUntilEvents(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < deadline; ++round) {
            Step();
            if (NetEvents().size() >= count) return true;
            poll(nullptr, 0, 5);
        }
        return false;
    }
    // Reads exactly n bytes from the peer (bounded).
    static std::string ReadFrom(const Peer& p, size_t n) {
        std::string out;
        for (int round = 0; round < 200 && out.size() < n; ++round) {
            Step();
            if (!Net_WaitReadable(p.fd, 50)) continue;
            char chunk[4096];
            const ssize_t got = recv(p.fd, chunk, std::min(sizeof chunk, n - out.size()), 0);
            if (got <= 0) break;
            out.append(chunk, size_t(got));
        }
        return out;
    }
    int32_t MakeBuffer(const std::string& bytes) {
        const int32_t b = Handle(Call("buffer_create", {R(double(bytes.size())), R(BUFFER_FIXED), R(1)}));
        std::memcpy(Buffer_Get(b)->m_data, bytes.data(), bytes.size());
        return b;
    }
};
