// Datagrams a hostile or broken peer might send to a running endpoint: each is dropped with a
// log line, raises no event and leaves the endpoint as it was, so the next good input still
// decodes against the right reference.
#include <gtest/gtest.h>

#include <functional>

#include "tests/network/RollbackNet_TestSupport.h"

namespace {

using HostileDatagrams = RollbackNetCase;

// Messages as b would send them to a: b's magic and the next sequence numbers.
struct Forger {
    uint16_t magic;
    // The last number used, not the next one: Input() increments before it writes, so a Forger
    // made with 12 sends 13 first.
    uint16_t sequence;
    // Builds a one-frame message whose record is written against all-zero bits, which is the right
    // reference only for the first input of a generation.
    UdpMsg Input(int32_t generation, int32_t frame, const GameInput& value) {
        UdpMsg m(UDP_MSG_INPUT);
        m.magic = magic;
        m.sequence = ++sequence;
        m.start_generation = generation;
        m.start_frame = frame;
        m.input_size = uint8_t(value.size);
        m.ack_generation = -1;
        m.ack_frame = -1;
        GameInput zeros;
        zeros.init(nullptr, value.size);
        int32_t bits = 0;
        // Appends at `bits` and moves it on: ten bits for each changed bit (change flag, value,
        // eight index bits) and a closing 0, so the value 3 takes 21 bits, three bytes.
        InputStream_WriteRecord(zeros, value, m.bits, MAX_COMPRESSED_BITS - 1, &bits);
        m.num_bits = uint16_t(bits);
        return m;
    }
    std::vector<uint8_t> Bytes(const UdpMsg& m) { return UdpMsg_Write(m); }
};

// Overwrites two bytes in place, low byte first, the order in which the test reads the sequence
// number back; `bytes` must already reach at + 1.
void PutU16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

TEST_F(HostileDatagrams, AreDroppedWithALineAndChangeNothing) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    // Drains the handshake's events so that the counts below see just what the forged datagrams
    // raise.
    TakeEvents(pair.a);
    // Ends as the number of the last datagram sent to a, so forged messages carry on from there
    // and fall inside the sequence window.
    uint16_t lastSequence = 0;
    for (const MemoryDatagram& d : pair.net.sent)
        if (ntohs(d.to.sin_port) == PeerPair::PORT_A) lastSequence = uint16_t(d.bytes[7] | d.bytes[8] << 8);
    Forger b{pair.b.MagicNumber(), lastSequence};
    const sockaddr_in fromB = LoopbackAddress(PeerPair::PORT_B);
    // Goes in through the router rather than the endpoint, so the sender's address is checked too;
    // the last case depends on that.
    auto deliver = [&](const std::vector<uint8_t>& bytes, const sockaddr_in& from) {
        pair.routerA.OnMsg(from, bytes.data(), int32_t(bytes.size()));
    };
    // Frame 0 of generation 5 arrives well; everything after it must leave it the last input.
    deliver(b.Bytes(b.Input(5, 0, MakeInput(5, 0, 0x01))), fromB);
    ASSERT_EQ(TakeEvents(pair.a).size(), 1u);

    // Bit 200 still fits a record's eight-bit index but lies far outside the one-byte input that a
    // later case claims.
    GameInput wide;
    wide.init(nullptr, UDP_INPUT_MAX_BYTES);
    wide.set_value(200, true);

    struct Case {
        const char* what;
        // Built when the case runs, not when the table is, so sequence numbers rise in the order
        // of delivery.
        std::function<std::vector<uint8_t>()> datagram;
        const char* line;
        int from = PeerPair::PORT_B;
    } cases[] = {
        {"seven bytes", [&] { auto d = b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3))); d.resize(7); return d; },
         "shorter than a header"},
        {"an unknown type", [&] { auto d = b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3))); d[9] = 9; return d; },
         "of an unknown type"},
        {"a keep-alive a byte too long", [&] {
             UdpMsg m(UDP_MSG_KEEP_ALIVE);
             m.magic = b.magic, m.sequence = ++b.sequence;
             auto d = b.Bytes(m);
             d.push_back(0);
             return d;
         }, "a length its type does not have"},
        {"a stream claiming more bits than it holds", [&] {
             auto d = b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3)));
             // 100 bits would need 13 bytes, while the stream holds the three bytes of a 21-bit
             // record.
             PutU16(d, 60, 100);
             return d;
         }, "disagrees with the datagram's length"},
        {"a stream longer than a message carries", [&] {
             auto d = b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3)));
             // One bit above the limit Input() writes under; the resize then makes the length
             // agree, so the bit count is what gets refused.
             PutU16(d, 60, MAX_COMPRESSED_BITS);
             d.resize(UDP_INPUT_FIXED_BYTES + MAX_COMPRESSED_BITS / 8);
             return d;
         }, "longer than a message may carry"},
        {"an input size past the largest input", [&] {
             auto d = b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3)));
             d[62] = UDP_INPUT_MAX_BYTES + 1;
             return d;
         }, "an input size no input has"},
        {"a sequence number far out of order", [&] {
             UdpMsg m = b.Input(5, 1, MakeInput(5, 1, 3));
             // More than 32768 ahead counts as behind. The change is made on the copy, so b's own
             // numbering stays in step for later cases.
             m.sequence = uint16_t(m.sequence + 40000);
             return b.Bytes(m);
         }, "dropping out of order packet"},
        {"another magic number", [&] {
             UdpMsg m = b.Input(5, 1, MakeInput(5, 1, 3));
             m.magic = uint16_t(m.magic + 1);
             return b.Bytes(m);
         }, "recv rejecting"},
        {"a first frame past the next expected", [&] { return b.Bytes(b.Input(5, 7, MakeInput(5, 7, 3))); },
         "past the next expected 1"},
        {"a negative first frame", [&] { return b.Bytes(b.Input(6, -5, MakeInput(6, -5, 3))); },
         "starting at frame -5"},
        {"a record cut short", [&] {
             UdpMsg m = b.Input(5, 1, MakeInput(5, 1, 3));
             m.num_bits = 3;  // a change bit, its value, and one bit of its index
             m.bits[0] = 0x03;
             return b.Bytes(m);
         }, "is cut short or names a bit past the input"},
        {"a bit past the input", [&] {
             UdpMsg m = b.Input(5, 1, wide);
             // The record was written for the wide input; claiming one byte leaves indexes 0 to 7
             // valid, and 200 is past them.
             m.input_size = 1;
             return b.Bytes(m);
         }, "is cut short or names a bit past the input"},
        {"another input size within the generation", [&] { return b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3, 2))); },
         "its generation's inputs are 1 bytes"},
        {"a good message from another address", [&] { return b.Bytes(b.Input(5, 1, MakeInput(5, 1, 3))); },
         "none of the session's peers", PeerPair::PORT_B + 1},
    };
    for (const Case& c : cases) {
        // Two cases expect the same text, so a line left from an earlier case could satisfy a
        // later one.
        lines.clear();
        deliver(c.datagram(), LoopbackAddress(c.from));
        EXPECT_TRUE(Logged(c.line)) << c.what;
        EXPECT_TRUE(TakeEvents(pair.a).empty()) << c.what;
        EXPECT_TRUE(pair.a.IsRunning()) << c.what;
    }
    // The next frame still decodes against frame 0: only bit 1 changes.
    deliver(b.Bytes([&] {
                UdpMsg m(UDP_MSG_INPUT);
                m.magic = b.magic, m.sequence = ++b.sequence;
                m.start_generation = 5, m.start_frame = 1, m.input_size = 1;
                int32_t bits = 0;
                // Written against 0x01, not zeros: had a lost its reference, this record would
                // decode to 0x02 instead of 0x03.
                InputStream_WriteRecord(MakeInput(5, 0, 0x01), MakeInput(5, 1, 0x03), m.bits, 100, &bits);
                m.num_bits = uint16_t(bits);
                return m;
            }()),
            fromB);
    const std::vector<UdpProtocolEvent> events = TakeEvents(pair.a);
    // Had a bad datagram been taken as frame 1, this one would be skipped as already received and
    // raise no event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].input.frame, 1);
    EXPECT_EQ(events[0].input.bits[0], 0x03);
}

TEST_F(HostileDatagrams, AnInputOfAnotherSizeThanTheSessionsIsRefused) {
    PeerPair pair;
    // Sets the session's size on a alone, so b can still send a one-byte input through its
    // ordinary path.
    pair.a.SetInputSize(2);
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.a);
    // The first input sent, so no earlier one has set a size for its generation; the session's
    // size is what refuses it.
    pair.b.SendInput(MakeInput(0, 0, 0x01, 1));
    pair.PollBoth();
    EXPECT_TRUE(TakeEvents(pair.a).empty());
    EXPECT_TRUE(Logged("the session's inputs are 2 bytes"));
}

}  // namespace
