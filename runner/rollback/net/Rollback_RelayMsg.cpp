/*
 * Turns relay messages into datagrams and back. Header and payload fields are listed once, in
 * WalkHeader and WalkPayload, and the walk passed in decides whether a RelayCursor reads or writes
 * them. The type in the header selects the payload's fields, so it must be known before the
 * payload is walked. Numbers travel with the lowest byte first. A datagram is accepted only if its
 * fields take up exactly its length.
 */
#include "runner/rollback/net/Rollback_RelayMsg.h"

#include <algorithm>
#include <cstring>

#include "runner/rollback/engine/Rollback_Log.h"

namespace {

// A field is read or written only when it fits; the position then moves past it. Reading remembers
// whether any field did not fit, so a short datagram is refused as a whole.
class RelayCursor {
public:
    RelayCursor(uint8_t* bytes, uint32_t size) : m_bytes(bytes), m_size(size) {}
    // The cast only lets both constructors share one pointer member; Reading calls no method that
    // writes through it.
    RelayCursor(const uint8_t* bytes, uint32_t size) : m_bytes(const_cast<uint8_t*>(bytes)), m_size(size) {}

    template <typename T>
    void Read(T* value) {
        uint8_t raw[sizeof(T)];
        if (!Fits(sizeof(T))) return;
        std::memcpy(raw, m_bytes + m_position, sizeof(T));
        T result = 0;
        // Gives the same number whatever the host's own byte order: the bytes 0x61 0x1E become
        // 0x1E61, which is 7777.
        for (size_t i = 0; i < sizeof(T); ++i) result = T(result | T(T(raw[i]) << (8 * i)));
        *value = result;
        m_position += uint32_t(sizeof(T));
    }
    void ReadBlock(uint8_t* out, uint32_t width) {
        if (!Fits(width)) return;
        std::memcpy(out, m_bytes + m_position, width);
        m_position += width;
    }
    template <typename T>
    void Write(T value) {
        if (!Fits(sizeof(T))) return;
        for (size_t i = 0; i < sizeof(T); ++i) m_bytes[m_position + i] = uint8_t(uint64_t(value) >> (8 * i));
        m_position += uint32_t(sizeof(T));
    }
    void WriteBlock(const uint8_t* block, uint32_t width) {
        if (!Fits(width)) return;
        std::memcpy(m_bytes + m_position, block, width);
        m_position += width;
    }
    uint32_t Position() const { return m_position; }
    bool Short() const { return m_short; }

private:
    bool Fits(uint32_t width) {
        // Added in 64 bits, since 16 + 4294967290 would wrap to 10 in 32 bits and seem to fit.
        if (m_position + uint64_t(width) <= m_size) return true;
        m_short = true;
        return false;
    }
    uint8_t* m_bytes;
    uint32_t m_size;
    uint32_t m_position = 0;
    bool m_short = false;
};

// One walk over the fields serves reading and writing, so the two layouts cannot drift apart.
struct Reading {
    // A reference, so the position carries on from the header walk to the payload walk even though
    // the walk itself is passed by value.
    RelayCursor& c;
    template <typename T> void Field(T& v) { c.Read(&v); }
    void Block(uint8_t* b, uint32_t width) { c.ReadBlock(b, width); }
};
struct Writing {
    RelayCursor& c;
    template <typename T> void Field(T& v) { c.Write(v); }
    void Block(uint8_t* b, uint32_t width) { c.WriteBlock(b, width); }
};

template <typename Walk>
void WalkPayload(Walk walk, UdpRelayMsg& m) {
    switch (m.type) {
    case RELAY_REQUEST_INFO:
        walk.Field(m.requestValue), walk.Field(m.requestRoom), walk.Block(m.requestToken, 16);
        walk.Field(m.requestPlayers), walk.Field(m.requestPort);
        break;
    case RELAY_CONNECTION_REJECTED: walk.Field(m.reason), walk.Block(m.text, RELAY_TEXT_BYTES); break;
    case RELAY_RESPONSE_INFO: walk.Field(m.roomSize), walk.Field(m.you); break;
    case RELAY_PING:
    case RELAY_PONG: walk.Field(m.pingValue); break;
    case RELAY_MSG_ACK: walk.Field(m.ackedId); break;
    case RELAY_START_GAME_REQUEST:
    case RELAY_START_GAME: walk.Field(m.peers), walk.Field(m.sequence); break;
    case RELAY_END_GAME: walk.Block(m.text, RELAY_TEXT_BYTES); break;
    case RELAY_CHECKSUM_REPORT: walk.Field(m.frame), walk.Field(m.checksum); break;
    case RELAY_CHAT_MSG:
        walk.Field(m.source), walk.Field(m.destination), walk.Field(m.sequence), walk.Block(m.chat, RELAY_CHAT_BYTES);
        break;
    case RELAY_PLAYER_PREFS:
        walk.Field(m.player), walk.Field(m.sequence), walk.Field(m.length);
        // length must be walked before this block because it sets the block's width. A length
        // above RELAY_PREFS_BYTES keeps its value in the field, but only RELAY_PREFS_BYTES bytes
        // follow.
        walk.Block(m.data, std::min(m.length, RELAY_PREFS_BYTES));
        break;
    default: break;
    }
}

template <typename Walk>
void WalkHeader(Walk walk, UdpRelayMsg& m) {
    walk.Block(m.tag, 8), walk.Block(m.version, 3), walk.Field(m.type), walk.Field(m.message_id);
}

}  // namespace

bool UdpRelayMsg_HasTag(const uint8_t* bytes, int32_t length) {
    return length >= 8 && std::memcmp(bytes, "kwzrelay", 8) == 0;
}

// On false, out may hold some of the fields and must not be used.
bool UdpRelayMsg_ReadDatagram(const uint8_t* bytes, int32_t length, UdpRelayMsg* out) {
    *out = UdpRelayMsg{};
    // A negative length would turn into a huge unsigned size; taken as 0, it fails the header
    // check instead.
    RelayCursor cursor(bytes, uint32_t(std::max(length, 0)));
    WalkHeader(Reading{cursor}, *out);
    if (cursor.Short()) {
        RollbackLog("relay message of %d bytes is shorter than its header; dropped.\n", length);
        return false;
    }
    if (out->type < RELAY_REQUEST_INFO || out->type > RELAY_PLAYER_PREFS) {
        RollbackLog("Unknown UdpRelayMsg type: %u.\n", unsigned(out->type));
        return false;
    }
    WalkPayload(Reading{cursor}, *out);
    // Trailing bytes are refused as well as missing ones.
    if (cursor.Short() || cursor.Position() != uint32_t(length)) {
        RollbackLog("relay message of type %u is %d bytes, not the %u its fields take; dropped.\n",
                    unsigned(out->type), length, cursor.Position());
        return false;
    }
    return true;
}

std::vector<uint8_t> UdpRelayMsg_Write(const UdpRelayMsg& message) {
    // Starts at the largest size and is cut to what was written. RELAY_MAX_DATAGRAM has to hold
    // the longest message, as a field that does not fit is left out.
    std::vector<uint8_t> bytes(RELAY_MAX_DATAGRAM);
    RelayCursor cursor(bytes.data(), uint32_t(bytes.size()));
    UdpRelayMsg copy = message;
    WalkHeader(Writing{cursor}, copy);
    WalkPayload(Writing{cursor}, copy);
    bytes.resize(cursor.Position());
    return bytes;
}

// Callers have to expect nullptr: 0 and 10 have no word, nor has anything from 13 up.
const char* UdpRelayMsg_LogWord(uint8_t type) {
    static const char* const words[] = {nullptr, "request-info", "connection-rejected", "response-info", "ping",
                                        "pong", "msg-ack", "start-game-request", "start-game", "end-game",
                                        nullptr, "chat-msg", "player-prefs"};
    return type < sizeof words / sizeof words[0] ? words[type] : nullptr;
}
