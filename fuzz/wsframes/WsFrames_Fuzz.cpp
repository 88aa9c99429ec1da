// What a WebSocket client sends a server of the game: the upgrade request, then frames read by the
// server side's frame reader in slices and with a step's frame budget, as reads deliver them. The
// first byte sets the slice length (0: the whole stream at once), the second the budget (0: none);
// the rest is the stream, checked whole as an upgrade request and read as frames.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/network/Net_Frames.h"

void FuzzTarget_SetUp() {}

namespace {

void ReadFrames(const uint8_t* stream, size_t size, size_t slice, int32_t budget) {
    WsFrameReader frames;
    bool closed = false;
    frames.onMessage = [](const uint8_t*, size_t length, bool) {
        if (length > NET_MAX_PACKET) __builtin_trap();
    };
    frames.onPing = [](const uint8_t*, size_t) {};
    frames.onClose = [&](int) { closed = true; };
    frames.onUnknown = [&](int, int, size_t) { closed = true; };
    for (size_t at = 0; at < size && !closed;) {
        const size_t n = slice == 0 ? size : std::min(slice, size - at);
        int32_t left = budget;
        if (!frames.Feed(stream + at, n, budget > 0 ? &left : nullptr)) return;
        for (int32_t step = 0; step < 64 && !closed && frames.FrameWaiting(); ++step) {
            left = budget;
            if (!frames.Feed(nullptr, 0, &left)) return;
        }
        at += n;
    }
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string text = "where is my pizza";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    auto seed = [&](const char* name, uint8_t slice, uint8_t budget, std::vector<uint8_t> stream) {
        stream.insert(stream.begin(), {slice, budget});
        seeds.Add(name, stream);
    };
    const std::string upgrade =
        "GET /chat HTTP/1.1\r\nHost: 127.0.0.1:6510\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    seed("upgrade", 0, 0, std::vector<uint8_t>(upgrade.begin(), upgrade.end()));
    seed("text", 0, 0, Net_EncodeWsFrame(p, text.size(), 1, true, 0x11223344));
    const std::vector<uint8_t> big(300, 0x42);
    seed("binary-126", 9, 1, Net_EncodeWsFrame(big.data(), big.size(), 2, true, 0x55667788));
    std::vector<uint8_t> fragments = Net_EncodeWsFrame(p, 5, 1, true, 7);
    fragments[0] &= 0x7F;  // not final: a continuation follows, with a ping between
    std::vector<uint8_t> last = Net_EncodeWsFrame(p + 5, text.size() - 5, 0, true, 9);
    fragments.insert(fragments.end(), last.begin(), last.end());
    const std::vector<uint8_t> ping = Net_EncodeWsFrame(p, 4, 9, true, 3);
    fragments.insert(fragments.end() - long(last.size()), ping.begin(), ping.end());
    seed("fragments-and-ping", 3, 2, fragments);
    const uint8_t status[2] = {0x03, 0xE8};
    seed("close", 0, 0, Net_EncodeWsFrame(status, 2, 8, true, 5));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;
    Net_CheckUpgrade(stream, length);
    ReadFrames(stream, length, data[0], data[1] % 5);
}
