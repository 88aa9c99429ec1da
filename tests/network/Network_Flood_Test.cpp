// Floods of small packets: each step delivers at most a step's bound of them, and the rest follow
// in order in the next steps, on every path a stream is read by.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"
#include "runner/network/Network_Floor.h"
#include "tests/network/Net_TestSupport.h"

namespace {

constexpr int FLOOD_PACKETS = 10000;

std::string Numbered(int i) { return std::string(reinterpret_cast<const char*>(&i), sizeof i); }

// The flood's bytes: each packet a framed payload of its number, in a WebSocket frame of its own
// (masked, as a client sends) when asked.
std::vector<uint8_t> Flood(bool inWsFrames) {
    std::vector<uint8_t> out;
    for (int i = 0; i < FLOOD_PACKETS; ++i) {
        const std::string number = Numbered(i);
        std::vector<uint8_t> packet = Net_Frame(reinterpret_cast<const uint8_t*>(number.data()), number.size());
        if (inWsFrames) packet = Net_EncodeWsFrame(packet.data(), packet.size(), 2, true, 0x1234567u + uint32_t(i));
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

// Sends every byte without waiting on the runner, which reads only when stepped: what the runner's
// socket holds (its whole receive buffer, well past a step's packets) is there before the first
// step, the rest waits in the peer's. False when not all of it could be sent (bounded).
bool SendWhole(int fd, const std::vector<uint8_t>& bytes) {
    size_t at = 0;
    for (int round = 0; round < 400 && at < bytes.size(); ++round) {
        const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) at += size_t(n);
        if (at < bytes.size()) poll(nullptr, 0, 5);
    }
    return at == bytes.size();
}

}  // namespace

TEST_F(NetworkLoopback, APacketFloodIsDeliveredABoundedNumberAStepInOrder) {
    enum class Path { Socket, ServerClient, WsServerClient };
    for (const Path path : {Path::Socket, Path::ServerClient, Path::WsServerClient}) {
        NetEvents().clear();
        int port = FreePort(false);
        Peer peer;
        if (path == Path::Socket) {
            // The runner's socket connects to a listener of the test.
            const int listener = ListenOnLoopback(&port);
            const int32_t s = Handle(Call("network_create_socket", {R(0)}));
            ASSERT_EQ(Call("network_connect_raw", {R(s), S("127.0.0.1"), R(port)}).val, 0);
            peer.fd = accept(listener, nullptr, nullptr);
            close(listener);
        } else {
            const bool ws = path == Path::WsServerClient;
            ASSERT_GE(Handle(Call("network_create_server_raw", {R(ws ? 6 : 0), R(port), R(4)})), 0);
            ASSERT_TRUE(peer.Connect(port));
            if (ws) {
                peer.Send("GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
            }
            ASSERT_TRUE(StepUntilEvents(1));
            NetEvents().clear();
        }
        const std::vector<uint8_t> flood = Flood(path == Path::WsServerClient);
        ASSERT_TRUE(SendWhole(peer.fd, flood)) << int(path);
        int32_t largest = 0, steps = 0;
        for (; steps < 50 && NetEvents().size() < size_t(FLOOD_PACKETS); ++steps) {
            Step();
            largest = std::max(largest, Network_DeliveredInLastUpdate());
        }
        EXPECT_LE(largest, NET_MAX_PACKETS_PER_STEP) << int(path);
        EXPECT_GE(steps, FLOOD_PACKETS / NET_MAX_PACKETS_PER_STEP + 1) << int(path);
        ASSERT_EQ(NetEvents().size(), size_t(FLOOD_PACKETS)) << int(path);
        int outOfOrder = 0;
        for (int i = 0; i < FLOOD_PACKETS; ++i) outOfOrder += NetEvents()[size_t(i)].payload != Numbered(i);
        EXPECT_EQ(outOfOrder, 0) << int(path);
        Network_Shutdown();
    }
}
