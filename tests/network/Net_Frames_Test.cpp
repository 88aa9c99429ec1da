/*
 * Checks the byte-level network code on vectors in memory: packet framing, the handshake messages,
 * WebSocket frames and upgrade requests, hex dumps and reliable-delivery receipts. Helpers build
 * packets, lone headers and masked client frames, and the cases feed them to the splitter or the
 * frame reader in chosen slices. Both keep unfinished bytes between calls, so the order of feeds
 * within a test matters, and a test makes a new buffer or reader where it needs a clean start.
 * Delivered packets, messages and control frames are collected through callbacks and compared with
 * the expected lists.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A framed packet is a 12-byte header followed by the payload, so "beta" becomes 16 bytes. Later
// offsets of 12 rest on this.
Bytes Framed(const std::string& payload) {
    return Net_Frame(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
}
// Writes the three header words at offsets 0, 4 and 8 with nothing behind them, so a case can
// announce a length that its bytes don't back up.
Bytes HeaderOnly(uint32_t magic, uint32_t size, uint32_t third) {
    Bytes out(12);
    Net_WriteU32(out.data(), magic);
    Net_WriteU32(out.data() + 4, size);
    Net_WriteU32(out.data() + 8, third);
    return out;
}

// Splits each read in turn and answers the packets' payload texts.
std::vector<std::string> SplitReads(const std::vector<Bytes>& reads, bool* ok = nullptr) {
    // One buffer serves all the reads, so a packet cut off in one read can be completed by the
    // next.
    PendingBuffer pending;
    std::vector<std::string> out;
    bool good = true;
    // The split call stands before "&& good", so each read is still fed after an earlier one has
    // failed; the other order would skip it.
    for (const Bytes& r : reads)
        good = Net_SplitPackets(pending, r.data(), r.size(), [&](const uint8_t* p, size_t n) {
                   const uint8_t* payload = nullptr;
                   size_t size = 0;
                   // Takes the header off a framed packet. Raw bytes and debugger packets are
                   // expected to come back whole, as the cases below show.
                   Net_PacketPayload(p, n, &payload, &size);
                   out.emplace_back(reinterpret_cast<const char*>(payload), size);
               }) && good;
    if (ok != nullptr) *ok = good;
    return out;
}

}  // namespace

TEST(NetFraming, SplittingRulesAcrossReads) {
    const Bytes ab = Join({Framed("alpha"), Framed("beta")});
    const Bytes one = Framed("split-me");
    // The third word counts differently here: it is the whole packet's length, 12 header bytes
    // plus 36 of body making 48, whereas in a framed header it is the payload's length alone.
    const Bytes debug = Join({HeaderOnly(NET_DEBUG_MAGIC, 44, 48), Bytes(36, 'x')});
    struct Case {
        const char* name;
        std::vector<Bytes> reads;
        std::vector<std::string> packets;
    } cases[] = {
        {"two packets in one read", {ab}, {"alpha", "beta"}},
        {"one packet over two reads", {Bytes(one.begin(), one.begin() + 5), Bytes(one.begin() + 5, one.end())},
         {"split-me"}},
        {"header split inside its words", {Bytes(one.begin(), one.begin() + 10), Bytes(one.begin() + 10, one.end())},
         {"split-me"}},
        {"raw bytes are one packet per read", {B("hello"), B("world")}, {"hello", "world"}},
        {"packet then raw tail", {Join({Framed("p"), B("tail")})}, {"p", "tail"}},
        {"empty framed payload", {Framed("")}, {""}},
        // A debugger packet is delivered whole, header included.
        {"debugger packet", {debug}, {std::string(debug.begin(), debug.end())}},
    };
    // Compares the whole list, so a missing, extra or reordered packet fails as well as a wrong
    // payload.
    for (const Case& c : cases) EXPECT_EQ(SplitReads(c.reads), c.packets) << c.name;
}

// Each length must be refused from the header alone. A payload of NET_MAX_PACKET goes over the
// limit once its 12-byte header is added, and 0xFFFFFFFF plus 12 would wrap to 11 in 32-bit
// arithmetic and look small. A debugger total of 10 or 0 can't cover the header it includes.
TEST(NetFraming, HostileHeadersAreRefusedWithoutGrowing) {
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"framed length beyond the limit", HeaderOnly(NET_FRAME_MAGIC, 12, NET_MAX_PACKET)},
        {"framed length 0xFFFFFFFF", HeaderOnly(NET_FRAME_MAGIC, 12, 0xFFFFFFFFu)},
        {"debugger total shorter than its header", HeaderOnly(NET_DEBUG_MAGIC, 44, 10)},
        {"debugger total zero", HeaderOnly(NET_DEBUG_MAGIC, 44, 0)},
    };
    for (const Case& c : cases) {
        // A new buffer for each case, so the Empty() check below speaks of this header only: a
        // refused header must not stay behind waiting for more bytes.
        PendingBuffer pending;
        int delivered = 0;
        EXPECT_FALSE(Net_SplitPackets(pending, c.bytes.data(), c.bytes.size(),
                                      [&](const uint8_t*, size_t) { ++delivered; }))
            << c.name;
        EXPECT_EQ(delivered, 0) << c.name;
        EXPECT_TRUE(pending.Empty()) << c.name;
    }
}

TEST(NetFraming, PayloadNeverReadsPastThePacket) {
    // A header announcing more than the packet holds gives only what is there.
    const Bytes packet = Join({HeaderOnly(NET_FRAME_MAGIC, 12, 100), B("abc")});
    const uint8_t* payload = nullptr;
    size_t size = 0;
    Net_PacketPayload(packet.data(), packet.size(), &payload, &size);
    // The packet has 15 bytes, so 15 - 12 = 3 are left for the payload, whatever the announced 100
    // says. The payload pointer leads into the packet itself and is valid only as long as the
    // packet is.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(payload, packet.data() + 12);
}

// Net_SplitMessage answers 1 when a packet was delivered and 0 when none was. What follows the
// first packet in a message is not kept: were "two" still held, the later calls would deliver it
// in place of "halves".
TEST(NetFraming, SingleMessageFormTakesOnePacketPerMessage) {
    PendingBuffer pending;
    std::vector<std::string> got;
    const auto sink = [&](const uint8_t* p, size_t n) { got.emplace_back(reinterpret_cast<const char*>(p), n); };
    const Bytes two = Join({Framed("one"), Framed("two")});
    EXPECT_EQ(Net_SplitMessage(pending, two.data(), two.size(), sink), 1);
    ASSERT_EQ(got.size(), 1u);
    // The sink gets the packet with its header, so the text starts at byte 12.
    EXPECT_EQ(got[0].substr(12), "one");
    const Bytes half = Framed("halves");
    // Eight bytes don't even complete the 12-byte header, so nothing is delivered; the next call
    // brings the other 10 of the 18.
    EXPECT_EQ(Net_SplitMessage(pending, half.data(), 8, sink), 0);
    EXPECT_EQ(Net_SplitMessage(pending, half.data() + 8, half.size() - 8, sink), 1);
    EXPECT_EQ(got.back().substr(12), "halves");
    EXPECT_EQ(Net_SplitMessage(pending, nullptr, 0, sink), 0);
}

TEST(NetHandshake, MessagesAndChecks) {
    EXPECT_EQ(NET_GREETING_SIZE, 18u);
    const Bytes answer = Net_Answer(), reply = Net_Reply();
    EXPECT_EQ(answer.size(), 16u);
    EXPECT_EQ(reply.size(), 12u);
    EXPECT_TRUE(Net_IsAnswer(answer.data(), answer.size()));
    EXPECT_TRUE(Net_IsReply(reply.data(), reply.size()));
    Bytes wrongSize = reply;
    // Changes only the word at offset 8 and leaves the length at 12, so the refusal has to come
    // from the content and not from the byte count.
    Net_WriteU32(wrongSize.data() + 8, 16);
    EXPECT_FALSE(Net_IsReply(wrongSize.data(), wrongSize.size()));
    EXPECT_FALSE(Net_IsAnswer(reply.data(), reply.size()));
    // The right first bytes are not enough: 8 of the 16 must be refused.
    EXPECT_FALSE(Net_IsAnswer(answer.data(), 8));
}

// The lengths sit on both sides of each change of header form. Up to 125 the second byte holds the
// length itself; 126 there announces a 16-bit length, up to 65535, and 127 a 64-bit one, giving
// headers of 2, 4 and 10 bytes. These frames are unmasked, so the top bit of the second byte stays
// clear.
TEST(NetWebSocket, EncodingLengthsAndMask) {
    struct Case {
        size_t length;
        size_t header;
        uint8_t second;
    } cases[] = {{0, 2, 0}, {125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    for (const Case& c : cases) {
        const Bytes payload(c.length, 'a');
        const Bytes frame = Net_EncodeWsFrame(payload.data(), payload.size(), 2);
        EXPECT_EQ(frame.size(), c.header + c.length) << c.length;
        EXPECT_EQ(frame[0], 0x82) << c.length;
        EXPECT_EQ(frame[1], c.second) << c.length;
    }
    uint8_t small[4];
    size_t size = sizeof small;
    const uint8_t text[] = "hello";
    EXPECT_FALSE(EncodeWebSocketFrame(small, &size, text, 5, false, true));
    // The size is read as the room available and written as the room needed, here 2 header bytes
    // plus 5 of text, even when the call fails. It must therefore be set again before the next
    // try.
    EXPECT_EQ(size, 7u);
    uint8_t big[16];
    size = sizeof big;
    ASSERT_TRUE(EncodeWebSocketFrame(big, &size, text, 5, false, true));
    // 0x81 is the final-fragment bit 0x80 with opcode 1, text.
    EXPECT_EQ(big[0], 0x81);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(big) + 2, 5), "hello");
}

namespace {
struct WsLog {
    std::vector<std::string> messages;
    std::vector<bool> texts;
    std::vector<std::string> pings;
    std::vector<int> closes;
    std::vector<int> unknown;
    // The callbacks hold a pointer to this log, so it must stay alive and in place while the
    // reader is being fed.
    void Attach(WsFrameReader& r) {
        r.onMessage = [this](const uint8_t* p, size_t n, bool t) {
            messages.emplace_back(reinterpret_cast<const char*>(p), n);
            texts.push_back(t);
        };
        r.onPing = [this](const uint8_t* p, size_t n) { pings.emplace_back(reinterpret_cast<const char*>(p), n); };
        r.onClose = [this](int status) { closes.push_back(status); };
        r.onUnknown = [this](int opcode, int, size_t) { unknown.push_back(opcode); };
    }
};
// Builds a masked frame, as the protocol requires of clients. Clearing the top bit of the first
// byte marks a fragment with more to come: 0x81 becomes 0x01.
Bytes ClientFrame(const std::string& s, uint8_t opcode, bool final = true) {
    Bytes f = Net_EncodeWsFrame(reinterpret_cast<const uint8_t*>(s.data()), s.size(), opcode, true, 0x37FA213D);
    if (!final) f[0] &= 0x7F;
    return f;
}
}  // namespace

TEST(NetWebSocket, ReaderUnmasksFragmentsPingsAndClose) {
    WsFrameReader reader;
    WsLog log;
    log.Attach(reader);
    // The ping lies between fragments of one text message and must not disturb it: "Hel", "lo "
    // and "you" still join. Opcode 0 continues a message, so its text flag has to come from the
    // first fragment.
    const Bytes stream = Join({ClientFrame("Hel", 1, false), ClientFrame("ping!", 9), ClientFrame("lo ", 0, false),
                               ClientFrame("you", 0), ClientFrame("bin", 2)});
    // Byte by byte: every frame waits whole before it is read.
    for (uint8_t b : stream) ASSERT_TRUE(reader.Feed(&b, 1));
    EXPECT_EQ(log.messages, (std::vector<std::string>{"Hello you", "bin"}));
    EXPECT_EQ(log.texts, (std::vector<bool>{true, false}));
    EXPECT_EQ(log.pings, (std::vector<std::string>{"ping!"}));
    // The close status is a 16-bit number, high byte first: 0x03E8 is 1000.
    const std::string status("\x03\xE8", 2);
    const Bytes close = Join({ClientFrame(status, 8), ClientFrame("after", 1)});
    ASSERT_TRUE(reader.Feed(close.data(), close.size()));
    EXPECT_EQ(log.closes, (std::vector<int>{1000}));
    EXPECT_EQ(log.messages.size(), 2u) << "nothing is read after a close";
    // Opcode 3 is reserved by the protocol. The reader still handles a new Feed after the close,
    // and passes this frame to onUnknown without failing.
    const Bytes odd = ClientFrame("x", 3);
    ASSERT_TRUE(reader.Feed(odd.data(), odd.size()));
    EXPECT_EQ(log.unknown, (std::vector<int>{3}));
}

// A budget holds the rest back, whole packets and frames among it, and a later call with no bytes
// goes on where the last stopped; bytes read after the backlog come after it.
TEST(NetFraming, ABudgetKeepsTheRestInOrderForLaterCalls) {
    Bytes five;
    for (const char* p : {"a", "b", "c", "d", "e"}) five = Join({five, Framed(p)});
    const Bytes tail = Framed("f");
    PendingBuffer pending;
    std::string got;
    const auto sink = [&](const uint8_t* p, size_t n) { got.append(reinterpret_cast<const char*>(p) + 12, n - 12); };
    int32_t budget = 2;
    // The budget is counted down in place, one for each packet delivered, so it has to be refilled
    // before each further call.
    ASSERT_TRUE(Net_SplitPackets(pending, five.data(), five.size(), sink, &budget));
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(budget, 0);
    EXPECT_TRUE(Net_PacketWaiting(pending));
    budget = 2;
    ASSERT_TRUE(Net_SplitPackets(pending, nullptr, 0, sink, &budget));
    EXPECT_EQ(got, "abcd");
    budget = 2;
    // The backlog "e" and the new "f" together use the budget of 2, with "e" first although "f" is
    // the one passed in.
    ASSERT_TRUE(Net_SplitPackets(pending, tail.data(), tail.size(), sink, &budget));
    EXPECT_EQ(got, "abcdef");
    EXPECT_FALSE(Net_PacketWaiting(pending));
    // Half a packet is no backlog: it waits for bytes.
    ASSERT_TRUE(Net_SplitPackets(pending, tail.data(), 5, sink, &budget));
    EXPECT_FALSE(Net_PacketWaiting(pending));

    WsFrameReader reader;
    WsLog log;
    log.Attach(reader);
    // Pings and unfinished fragments use up the budget too. With 2 a call, the rounds read "one"
    // and the ping, then "two" and "th", then "ree", so "three" appears only in the last.
    const Bytes frames = Join({ClientFrame("one", 1), ClientFrame("ping", 9), ClientFrame("two", 2), ClientFrame("th", 1, false),
                               ClientFrame("ree", 0)});
    budget = 2;
    ASSERT_TRUE(reader.Feed(frames.data(), frames.size(), &budget));
    EXPECT_EQ(log.messages, (std::vector<std::string>{"one"}));
    EXPECT_EQ(log.pings, (std::vector<std::string>{"ping"}));
    EXPECT_TRUE(reader.FrameWaiting());
    budget = 2;
    ASSERT_TRUE(reader.Feed(nullptr, 0, &budget));
    EXPECT_EQ(log.messages, (std::vector<std::string>{"one", "two"}));
    budget = 2;
    ASSERT_TRUE(reader.Feed(nullptr, 0, &budget));
    EXPECT_EQ(log.messages, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_FALSE(reader.FrameWaiting());
}

TEST(NetWebSocket, OversizedFramesAreRefused) {
    Bytes frame = {0x82, 0xFF, 0, 0, 0, 0, 0x10, 0, 0, 0};  // 64-bit length 256 MiB
    WsFrameReader reader;
    // These ten bytes hold neither mask key nor payload, so the refusal comes from the announced
    // length alone.
    EXPECT_FALSE(reader.Feed(frame.data(), frame.size()));
    // Fragments that add up beyond the limit are refused as well.
    WsFrameReader fragments;
    // Each part fits by itself, but two of them exceed NET_MAX_PACKET. Both are left unfinished,
    // so the limit must act while fragments gather and not only at the message's end.
    const Bytes part(NET_MAX_PACKET / 2 + 1, 'a');
    Bytes first = Net_EncodeWsFrame(part.data(), part.size(), 2);
    first[0] &= 0x7F;
    Bytes second = Net_EncodeWsFrame(part.data(), part.size(), 0);
    second[0] &= 0x7F;
    EXPECT_TRUE(fragments.Feed(first.data(), first.size()));
    EXPECT_FALSE(fragments.Feed(second.data(), second.size()));
}

// An empty reason stands for an accepted request. The expected texts also fix which fault is named
// first: "Connection: close" is reported for its value even though 'Upgrade' is missing as well.
TEST(NetWebSocket, UpgradeRequestRules) {
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    struct Case {
        const char* name;
        std::string request;
        std::string reason;
    } cases[] = {
        {"good", "GET /chat HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key + "\r\n",
         ""},
        {"not http", "POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"too short", "GE", "first packet isn't a HTTP request"},
        {"no blank after colon", "GET / HTTP/1.1\r\nUpgrade:websocket\r\n", "'Upgrade' is not 'websocket'"},
        {"lower-case name is ignored", "GET / HTTP/1.1\r\nupgrade: websocket\r\nConnection: Upgrade\r\n" + key,
         "'Upgrade' was not sent"},
        {"connection without upgrade", "GET / HTTP/1.1\r\nConnection: close\r\n", "'Connection' does not contain 'Upgrade'"},
        {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"no connection", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + key, "'Connection' was not sent"},
        {"bare LF lines", "GET / HTTP/1.1\nUpgrade: websocket\nConnection: Upgrade\n" + key, ""},
    };
    for (const Case& c : cases) {
        const WsUpgrade u = Net_CheckUpgrade(reinterpret_cast<const uint8_t*>(c.request.data()), c.request.size());
        EXPECT_EQ(u.reason, c.reason) << c.name;
        EXPECT_EQ(u.ok, c.reason.empty()) << c.name;
        if (u.ok) {
            // The key is the sample from RFC 6455, so the accept value is known in advance. The
            // blank line after it ends the response header.
            EXPECT_NE(u.response.find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n"),
                      std::string::npos)
                << c.name;
        }
    }
}

TEST(NetHexDump, RowsOfSixteen) {
    const uint8_t abc[] = {0x41, 0x42, 0x43, 0x01};
    EXPECT_EQ(Net_HexDump(abc, 4), "00000000 ::  41 42 43 01\t A B C .\n");
    Bytes seventeen(17, '7');
    const std::string dump = Net_HexDump(seventeen.data(), seventeen.size());
    // The 17th byte opens a second row at offset 0x10, which is 16. The leading line break in the
    // search shows that it starts a line of its own.
    EXPECT_NE(dump.find("\n00000010 ::  37\t 7\n"), std::string::npos);
}

TEST(NetReliable, CheckWordTypesAndReceipts) {
    const uint8_t body[] = {1, 2, 3};
    Bytes d = Rely_Build(RELY_DATA, 7, body, 3);
    // 12 header bytes plus 3 of body; the type is at byte 4 and the packet's number at offset 8.
    ASSERT_EQ(d.size(), 15u);
    EXPECT_EQ(d[4], RELY_DATA);
    EXPECT_EQ(Net_ReadU32(d.data() + 8), 7u);
    EXPECT_TRUE(Rely_CheckWord(d.data(), d.size()));
    // Flips one bit in the body, not the header, to show that the check word covers the body too.
    d[13] ^= 0x10;
    EXPECT_FALSE(Rely_CheckWord(d.data(), d.size()));

    RelyRing ring;
    bool full = false;
    EXPECT_TRUE(ring.Record(5, &full));
    EXPECT_FALSE(ring.Record(5, &full)) << "duplicate";
    EXPECT_TRUE(ring.Record(6, &full));
    // Taking the receipts empties the pending list but not the memory of numbers seen, so 6 is
    // still a duplicate afterwards.
    EXPECT_EQ(ring.TakePending(), (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(ring.Pending(), 0);
    EXPECT_FALSE(ring.Record(6, &full)) << "acknowledged numbers stay in the ring";
    // The ring fills at 254 pending receipts.
    RelyRing fill;
    int fullAt = 0;
    // Stops at the first full report; the limit of 300 ends the loop if none comes. The 254th
    // number is itself recorded, and the flag is set by that same call.
    for (uint32_t n = 1; n <= 300 && fullAt == 0; ++n) {
        ASSERT_TRUE(fill.Record(n, &full));
        if (full) fullAt = int(n);
    }
    EXPECT_EQ(fullAt, 254);
}
