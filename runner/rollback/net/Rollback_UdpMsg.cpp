/*
 * Turns a UdpMsg into datagram bytes and back, with one size rule shared by both directions.
 * UdpMsg_Write appends the header and then the fields of the type; UdpMsg_Parse reads them in the
 * same order, so a change to one side has to be made to the other and to the sizes. Reader does no
 * bounds checks of its own, which is why UdpMsg_Parse compares the length before each group of
 * reads.
 */
#include "runner/rollback/net/Rollback_UdpMsg.h"

#include <cstring>

namespace {

// Whole lengths with the 12-byte header included: a sync request is 12 + 4 for the random value +
// 3 zero bytes = 19. Input has no fixed size and gives -1 like an unknown type, so callers handle
// it first.
int32_t FixedSize(uint8_t type) {
    switch (type) {
    case UDP_MSG_SYNC_REQUEST: return 19;
    case UDP_MSG_SYNC_REPLY: return 16;
    case UDP_MSG_QUALITY_REPORT: return 18;
    case UDP_MSG_QUALITY_REPLY: return 16;
    case UDP_MSG_KEEP_ALIVE: return 12;
    case UDP_MSG_INPUT_ACK: return 20;
    default: return -1;
    }
}

// Rounds up to whole bytes: 8 bits take 1 byte, 9 take 2, 0 take none.
int32_t StreamBytes(uint16_t numBits) { return (int32_t(numBits) + 7) / 8; }

// A signed 31-bit value above a flag bit, and the reverse.
uint32_t PackHigh31(int32_t value, bool flag) { return (uint32_t(value) << 1) | (flag ? 1u : 0u); }
// The signed shift drops the flag and keeps the sign: -1 with the flag set is packed as 0xFFFFFFFF
// and comes back as -1. The value has to fit in 31 bits, since packing pushes out its top bit.
int32_t HighSigned31(uint32_t word) { return int32_t(word) >> 1; }
// A signed 31-bit value in bits 0 to 30.
int32_t LowSigned31(uint32_t word) { return int32_t(word << 1) >> 1; }

class Writer {
public:
    explicit Writer(std::vector<uint8_t>* bytes) : m_bytes(bytes) {}
    void U8(uint8_t v) { m_bytes->push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    void Block(const uint8_t* b, int32_t n) { m_bytes->insert(m_bytes->end(), b, b + n); }

private:
    std::vector<uint8_t>* m_bytes;
};

// Reads within a length checked beforehand.
class Reader {
public:
    explicit Reader(const uint8_t* bytes) : m_bytes(bytes) {}
    uint8_t U8() { return m_bytes[m_at++]; }
    uint16_t U16() { return uint16_t(U8() | (U8() << 8)); }
    uint32_t U32() {
        const uint32_t low = U16();
        return low | (uint32_t(U16()) << 16);
    }
    void Block(uint8_t* out, int32_t n) {
        std::memcpy(out, m_bytes + m_at, size_t(n));
        m_at += n;
    }
    void Skip(int32_t n) { m_at += n; }

private:
    const uint8_t* m_bytes;
    int32_t m_at = 0;
};

// The part before the stream is 4 players x 8 bytes, 4 words and 3 bytes, which is 51; with the
// header that makes UDP_INPUT_FIXED_BYTES, 63. Adding a field or a player changes that constant.
void WriteInput(Writer& w, const UdpMsg& m) {
    for (const ConnectStatus& status : m.peer_connect_status) {
        w.U32(PackHigh31(status.generation, status.disconnected));
        w.U32(uint32_t(status.last_frame));
    }
    w.U32(uint32_t(m.start_generation));
    w.U32(uint32_t(m.start_frame));
    w.U32(uint32_t(m.ack_generation));
    w.U32(PackHigh31(m.ack_frame, m.disconnect_requested));
    w.U16(m.num_bits);
    w.U8(m.input_size);
    // Copies as many bytes as num_bits claims, so the sender must keep it within the 4096 bits the
    // array holds.
    w.Block(m.bits, StreamBytes(m.num_bits));
}

// Stops before the stream: num_bits comes from the datagram, and UdpMsg_Parse has to check it
// before any bytes are copied by it.
void ReadInput(Reader& r, UdpMsg* m) {
    for (ConnectStatus& status : m->peer_connect_status) {
        const uint32_t word = r.U32();
        status.disconnected = (word & 1u) != 0;
        status.generation = HighSigned31(word);
        status.last_frame = int32_t(r.U32());
    }
    m->start_generation = int32_t(r.U32());
    m->start_frame = int32_t(r.U32());
    m->ack_generation = int32_t(r.U32());
    const uint32_t ack = r.U32();
    m->disconnect_requested = (ack & 1u) != 0;
    m->ack_frame = HighSigned31(ack);
    m->num_bits = r.U16();
    m->input_size = r.U8();
}

}  // namespace

int32_t UdpMsg_Size(const UdpMsg& message) {
    if (message.type == UDP_MSG_INPUT) return UDP_INPUT_FIXED_BYTES + StreamBytes(message.num_bits);
    return FixedSize(message.type);
}

std::vector<uint8_t> UdpMsg_Write(const UdpMsg& m) {
    std::vector<uint8_t> bytes;
    // The type must be one of the seven by now, because for any other the size is -1, which
    // reserve cannot take.
    bytes.reserve(size_t(UdpMsg_Size(m)));
    Writer w(&bytes);
    w.U32(m.connection_value);
    w.U8(m.queue);
    w.U16(m.magic);
    w.U16(m.sequence);
    w.U8(m.type);
    w.U16(1);
    switch (m.type) {
    case UDP_MSG_SYNC_REQUEST: w.U32(m.random), w.U8(0), w.U8(0), w.U8(0); break;
    case UDP_MSG_SYNC_REPLY: w.U32(m.random); break;
    case UDP_MSG_INPUT: WriteInput(w, m); break;
    case UDP_MSG_QUALITY_REPORT: w.U8(uint8_t(m.frame_rate)), w.U8(uint8_t(m.frame_delay)), w.U32(m.ping); break;
    case UDP_MSG_QUALITY_REPLY: w.U32(m.ping); break;
    case UDP_MSG_INPUT_ACK:
        w.U32(uint32_t(m.ack_generation));
        // Bit 31 is cleared and the reader takes the sign from bit 30: -1 goes out as 0x7FFFFFFF
        // and LowSigned31 makes it -1 again.
        w.U32(uint32_t(m.ack_frame) & 0x7FFFFFFFu);
        break;
    default: break;
    }
    return bytes;
}

// Resets out first and then fills it as it goes, so after a refusal it may hold the header and
// some fields; use it only when the result is true.
bool UdpMsg_Parse(const uint8_t* bytes, int32_t length, UdpMsg* out, const char** why) {
    *out = UdpMsg{};
    if (length < UDP_MSG_HEADER_BYTES) {
        *why = "shorter than a header";
        return false;
    }
    Reader r(bytes);
    out->connection_value = r.U32();
    out->queue = r.U8();
    out->magic = r.U16();
    out->sequence = r.U16();
    out->type = r.U8();
    // Passes over the constant 1 without comparing it, so another value there does not refuse the
    // message.
    r.Skip(2);
    if (out->type < UDP_MSG_SYNC_REQUEST || out->type > UDP_MSG_INPUT_ACK) {
        *why = "of an unknown type";
        return false;
    }
    if (out->type == UDP_MSG_INPUT) {
        if (length < UDP_INPUT_FIXED_BYTES) {
            *why = "shorter than an input message";
            return false;
        }
        ReadInput(r, out);
        // The bound is exclusive: at most 4095 bits pass, which is 512 bytes, exactly the size of
        // bits. This must come before the copy below.
        if (out->num_bits >= MAX_COMPRESSED_BITS) {
            *why = "an input stream longer than a message may carry";
            return false;
        }
        // With 9 bits the datagram must be 63 + 2 = 65 bytes long, neither shorter nor longer.
        if (length != UDP_INPUT_FIXED_BYTES + StreamBytes(out->num_bits)) {
            *why = "an input stream whose bit count disagrees with the datagram's length";
            return false;
        }
        // An input size of 0 is accepted only with an empty stream, as in a message that carries
        // just acknowledgements and statuses.
        if (out->input_size > UDP_INPUT_MAX_BYTES || (out->num_bits > 0 && out->input_size == 0)) {
            *why = "an input size no input has";
            return false;
        }
        r.Block(out->bits, StreamBytes(out->num_bits));
        return true;
    }
    if (length != FixedSize(out->type)) {
        *why = "a length its type does not have";
        return false;
    }
    switch (out->type) {
    case UDP_MSG_SYNC_REQUEST:
    case UDP_MSG_SYNC_REPLY: out->random = r.U32(); break;
    case UDP_MSG_QUALITY_REPORT:
        // The cast restores the sign: the byte 255 is read as -1.
        out->frame_rate = int8_t(r.U8());
        out->frame_delay = int8_t(r.U8());
        out->ping = r.U32();
        break;
    case UDP_MSG_QUALITY_REPLY: out->ping = r.U32(); break;
    case UDP_MSG_INPUT_ACK:
        out->ack_generation = int32_t(r.U32());
        out->ack_frame = LowSigned31(r.U32());
        break;
    default: break;
    }
    return true;
}
