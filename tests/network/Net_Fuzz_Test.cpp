// A seeded mutation loop over the framing, WebSocket frame and upgrade readers: each mutant is fed
// in random slices; the readers must end every feed, never read outside their input (the sanitizer
// build checks that) and never hold back more than one packet's limit. Fixed seed and count, so a
// run is repeatable and bounded.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"

namespace {

std::vector<std::vector<uint8_t>> NetFuzzSeeds() {
    const std::string payload = "payload-bytes";
    const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
    std::vector<std::vector<uint8_t>> seeds;
    seeds.push_back(Net_Frame(p, payload.size()));
    seeds.push_back(Net_EncodeWsFrame(p, payload.size(), 1, true, 0x11223344));
    const std::vector<uint8_t> long_payload(300, 0x42);
    seeds.push_back(Net_EncodeWsFrame(long_payload.data(), long_payload.size(), 2, true, 0x55667788));
    seeds.push_back(Net_EncodeWsFrame(p, 5, 9, true, 1));
    const std::string upgrade =
        "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: abc\r\n\r\n";
    seeds.emplace_back(upgrade.begin(), upgrade.end());
    seeds.push_back(Rely_Build(RELY_ACK, 3, p, 8));
    return seeds;
}

}  // namespace

TEST(NetFuzz, ReadersSurviveMutatedStreams) {
    std::mt19937 random(4811);
    const auto seeds = NetFuzzSeeds();
    for (int run = 0; run < 3000; ++run) {
        std::vector<uint8_t> data = seeds[random() % seeds.size()];
        const int flips = 1 + int(random() % 6);
        for (int i = 0; i < flips && !data.empty(); ++i) {
            switch (random() % 4) {
                case 0: data[random() % data.size()] ^= uint8_t(1u << (random() % 8)); break;
                case 1: data[random() % data.size()] = uint8_t(random()); break;
                case 2: data.resize(random() % (data.size() + 1)); break;
                default: data.insert(data.begin() + long(random() % (data.size() + 1)), uint8_t(random())); break;
            }
        }
        PendingBuffer pending;
        WsFrameReader frames;
        size_t delivered = 0;
        frames.onMessage = [&](const uint8_t*, size_t n, bool) { delivered += n; };
        const auto checkPayload = [&](const uint8_t* b, size_t len) {
            const uint8_t* payload = nullptr;
            size_t size = 0;
            Net_PacketPayload(b, len, &payload, &size);
            ASSERT_LE(payload + size, b + len);
        };
        // Odd runs read with a small budget a slice, and read the backlog it leaves before the next.
        const bool budgeted = run % 2 == 1;
        size_t at = 0;
        while (at < data.size()) {
            const size_t n = 1 + random() % (data.size() - at);
            int32_t budget = 1 + int32_t(random() % 3);
            int32_t frameBudget = budget;
            Net_SplitPackets(pending, data.data() + at, n, checkPayload, budgeted ? &budget : nullptr);
            frames.Feed(data.data() + at, n, budgeted ? &frameBudget : nullptr);
            for (int round = 0; round < 64 && Net_PacketWaiting(pending); ++round) {
                budget = 1;
                Net_SplitPackets(pending, nullptr, 0, checkPayload, &budget);
            }
            for (int round = 0; round < 64 && frames.FrameWaiting(); ++round) {
                frameBudget = 1;
                frames.Feed(nullptr, 0, &frameBudget);
            }
            at += n;
        }
        EXPECT_LE(pending.data.size(), size_t(NET_MAX_PACKET));
        EXPECT_LE(frames.pending.data.size(), size_t(NET_MAX_PACKET) + 14);
        Net_CheckUpgrade(data.data(), data.size());
        Rely_CheckWord(data.data(), data.size());
    }
}
