// Where a debugger's request ends in the stream. A request is its 16-byte header (magic, 44, a word
// the runner does not read, the command id) and the payload its command gives it; nothing says its
// length, and TCP joins and splits what the debugger sent, so the payload's own counts and sizes
// tell where the next request starts. Each command's layout is read by its handler
// (DebugLink_Packet.cpp, DebugLink_Breakpoints.cpp) and only measured here: the two agree for every
// command (tests/debugger/Debugger_Framing_Test.cpp holds a request of each against its measure).
//
// A request's measure never reads past the bytes that have come; one that claims more than
// NET_MAX_PACKET is refused however few bytes it came with, so no count makes the link wait for,
// or keep, more than that.
#include <algorithm>
#include <cstring>

#include "runner/extensions/DebugLink_Internal.h"

namespace {


// Walks a payload over the bytes that have come. Once a read would pass them it stops, and needed
// says how far the request reaches at least.
class Measure {
public:
    Measure(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    uint32_t U32() {
        if (!Need(4)) return 0;
        uint32_t v;
        std::memcpy(&v, m_bytes + m_at, 4);
        m_at += 4;
        return v;
    }
    int32_t S32() { return int32_t(U32()); }
    void Skip(uint64_t n) {
        if (Need(n)) m_at += n;
    }
    // count items of size bytes each; a count is at most 2^32 and an item a few bytes, so the
    // product cannot overflow.
    void Items(uint64_t count, uint64_t size) { Skip(count * size); }
    // A text as the writer writes it: its length word and that many bytes.
    void Text() { Skip(U32()); }

    bool Stopped() const { return m_stopped; }
    uint64_t At() const { return m_at; }
    uint64_t Needed() const { return m_needed; }

private:
    bool Need(uint64_t n) {
        if (m_stopped) return false;
        if (m_at + n <= m_size) return true;
        m_stopped = true;
        m_needed = m_at + n;
        return false;
    }

    const uint8_t* m_bytes;
    uint64_t m_size;
    uint64_t m_at = DEBUG_REQUEST_HEADER;
    bool m_stopped = false;
    uint64_t m_needed = 0;
};

// A compiled expression (a watch, or a breakpoint's condition): source, code, the variable and
// function names with their references, the strings and the fix-ups.
void Expression(Measure& m) {
    m.Text();
    m.Skip(m.U32());
    for (uint32_t n = m.U32(); n > 0 && !m.Stopped(); --n) {
        m.Text();
        m.Items(m.U32(), 8);
    }
    for (uint32_t n = m.U32(); n > 0 && !m.Stopped(); --n) {
        m.Text();
        m.Items(m.U32(), 4);
    }
    for (uint32_t n = m.U32(); n > 0 && !m.Stopped(); --n) m.Text();
    m.Items(m.U32(), 4);
}

// The payload of a command of the generic path (alone or in a batch); false for an id it does not
// know, whose payload cannot be told (a batch ends there, as its handler stops there).
bool GenericPayload(uint32_t id, Measure& m) {
    switch (id) {
        case DEBUG_CMD_STATUS: m.Skip(8); return true;
        case DEBUG_CMD_INSTANCES: m.Items(m.U32(), 4); return true;
        case DEBUG_CMD_STRUCTS: m.Items(m.U32(), 8); return true;
        case DEBUG_CMD_WATCHES:
            for (uint32_t n = m.U32(); n > 0 && !m.Stopped(); --n) {
                m.Skip(4);
                Expression(m);
            }
            return true;
        case DEBUG_CMD_FRAME_STATE: m.Skip(4); return true;
        case DEBUG_CMD_ARRAYS:
        case DEBUG_CMD_DS_PAGES: m.Items(m.U32(), 12); return true;
        case DEBUG_CMD_PICKED: return true;
        case DEBUG_CMD_BUFFERS:
        case DEBUG_CMD_PIXELS: m.Items(uint32_t(std::max(m.S32(), 0)), 8); return true;
        case DEBUG_CMD_SET_DS:
            m.Skip(16);
            if (m.U32() == 1)
                m.Text();
            else
                m.Skip(8);
            return true;
        default: return false;
    }
}

void Payload(uint32_t id, Measure& m) {
    switch (id) {
        case DEBUG_CMD_STEP: m.Skip(4); return;
        case DEBUG_CMD_BREAKPOINTS: {
            const bool conditions = DebugLink_Version2();
            for (uint32_t n = m.U32(); n > 0 && !m.Stopped(); --n) {
                m.Skip(12);
                if (conditions) m.Skip(m.U32());
            }
            return;
        }
        case DEBUG_CMD_BATCH:
            for (int32_t n = std::max(m.S32(), 0); n > 0 && !m.Stopped(); --n)
                if (!GenericPayload(m.U32(), m)) return;
            return;
        default:
            // The generic commands; the others have no payload, and ids nobody knows only the
            // header is known of.
            GenericPayload(id, m);
            return;
    }
}

}  // namespace

bool DebugLink_IsRequestStart(const uint8_t* bytes, size_t size) {
    uint8_t header[8];
    const uint32_t magic = NET_DEBUG_MAGIC, mark = NET_DEBUG_HEADER;
    std::memcpy(header, &magic, 4);
    std::memcpy(header + 4, &mark, 4);
    return std::memcmp(bytes, header, std::min<size_t>(size, 8)) == 0;
}

RequestExtent DebugLink_MeasureRequest(const uint8_t* bytes, size_t size, size_t* length) {
    if (!DebugLink_IsRequestStart(bytes, size)) return RequestExtent::NotARequest;
    if (size < DEBUG_REQUEST_HEADER) return RequestExtent::More;
    uint32_t id;
    std::memcpy(&id, bytes + 12, 4);
    Measure m(bytes, size);
    Payload(id, m);
    const uint64_t reach = m.Stopped() ? m.Needed() : m.At();
    if (reach > NET_MAX_PACKET) return RequestExtent::TooLong;
    if (m.Stopped()) return RequestExtent::More;
    *length = size_t(m.At());
    return RequestExtent::Whole;
}
