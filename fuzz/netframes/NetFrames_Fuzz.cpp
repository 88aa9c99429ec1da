// The socket layer's framing of what peers send: the byte stream of a TCP socket split into framed
// and debugger packets (in slices and with a step's packet budget, as reads deliver it), the
// single-message form of WebSocket packets, the login handshake's answer and reply, and the
// reliable-UDP header with its receipt ring. The first byte sets the slice length (0: the whole
// stream at once), the second the budget (0: none); the rest is the stream.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/network/Net_Frames.h"

void FuzzTarget_SetUp() {}

namespace {

// A packet as the socket layer hands it to the game: its payload must lie inside it.
void Deliver(const uint8_t* packet, size_t length) {
    const uint8_t* payload = nullptr;
    size_t payloadLength = 0;
    Net_PacketPayload(packet, length, &payload, &payloadLength);
    if (payloadLength > 0 && (payload < packet || payload + payloadLength > packet + length)) __builtin_trap();
}

void Split(const uint8_t* stream, size_t size, size_t slice, int32_t budget) {
    PendingBuffer pending;
    for (size_t at = 0; at < size;) {
        const size_t n = slice == 0 ? size : std::min(slice, size - at);
        int32_t left = budget;
        if (!Net_SplitPackets(pending, stream + at, n, Deliver, budget > 0 ? &left : nullptr)) return;
        // The later steps read the backlog a budget left before the next bytes come.
        for (int32_t step = 0; step < 64 && Net_PacketWaiting(pending); ++step) {
            left = budget;
            if (!Net_SplitPackets(pending, nullptr, 0, Deliver, &left)) return;
        }
        if (pending.data.size() > NET_MAX_PACKET + NET_DEBUG_HEADER) __builtin_trap();
        at += n;
    }
}

void Receipts(const uint8_t* stream, size_t size) {
    RelyRing ring;
    for (size_t at = 0; at + 4 <= size && at < 4 * 600; at += 4) {
        bool full = false;
        ring.Record(Fuzz_U32(stream + at), &full);
        if (full) ring.TakePending();
    }
}

}  // namespace

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    const std::string text = "parcel delivered";
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    auto seed = [&](const char* name, uint8_t slice, uint8_t budget, std::vector<uint8_t> stream) {
        stream.insert(stream.begin(), {slice, budget});
        seeds.Add(name, stream);
    };
    std::vector<uint8_t> two = Net_Frame(p, text.size());
    const std::vector<uint8_t> second = Net_Frame(p, 3);
    two.insert(two.end(), second.begin(), second.end());
    seed("two-frames", 0, 0, two);
    seed("two-frames-sliced", 5, 1, two);
    std::vector<uint8_t> debug(NET_DEBUG_HEADER + 4, 0);
    Net_WriteU32(debug.data(), NET_DEBUG_MAGIC);
    Net_WriteU32(debug.data() + 4, NET_DEBUG_HEADER);
    Net_WriteU32(debug.data() + 8, uint32_t(debug.size()));
    seed("debugger-packet", 7, 2, debug);
    seed("raw-bytes", 0, 0, std::vector<uint8_t>(p, p + text.size()));
    seed("answer", 0, 0, Net_Answer());
    seed("reply", 3, 0, Net_Reply());
    seed("reliable", 0, 0, Rely_Build(RELY_DATA, 7, p, text.size()));
    seed("greeting", 0, 0, std::vector<uint8_t>(NET_GREETING, NET_GREETING + NET_GREETING_SIZE));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    if (size < 2) return;
    const uint8_t* stream = data + 2;
    const size_t length = size - 2;
    Split(stream, length, data[0], data[1] % 5);
    PendingBuffer message;
    Net_SplitMessage(message, stream, length, Deliver);
    Net_IsAnswer(stream, length);
    Net_IsReply(stream, length);
    Rely_CheckWord(stream, length);
    Net_HexDump(stream, std::min<size_t>(length, 64));
    Receipts(stream, length);
}
