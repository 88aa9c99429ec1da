// The byte-level rules of the socket layer, free of sockets so that tests and the fuzz loop drive
// them directly: splitting a stream into framed packets, the login handshake messages, WebSocket
// frames (writing, and reading on the server side), the WebSocket upgrade request, the hex dump,
// and the reliable-UDP header with its receipt ring.
//
// Every reader is bounded: a packet or message larger than NET_MAX_PACKET, or a header whose
// length cannot hold its own header, ends the reading with a refusal instead of growing memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The largest packet, WebSocket frame or message one connection may hold back while it arrives.
constexpr uint32_t NET_MAX_PACKET = 16u * 1024u * 1024u;
// The most packets or messages one connection delivers in a step; what a flood sends beyond them
// waits for the next steps, in the system's socket buffer once the bytes already read are gone.
constexpr int32_t NET_MAX_PACKETS_PER_STEP = 4096;

constexpr uint32_t NET_FRAME_MAGIC = 0xDEADC0DE;
constexpr uint32_t NET_FRAME_HEADER = 12;
constexpr uint32_t NET_DEBUG_MAGIC = 0xBE11C0DE;
constexpr uint32_t NET_DEBUG_HEADER = 44;

// The login handshake: greeting (18 bytes with its zero), answer (16), reply (12), refusal (6).
constexpr char NET_GREETING[] = "QN:Kestra-Connect";
constexpr size_t NET_GREETING_SIZE = sizeof(NET_GREETING);
constexpr char NET_REFUSAL[] = "QN:BYE";
constexpr size_t NET_REFUSAL_SIZE = 6;
constexpr uint32_t NET_ANSWER_SIG1 = 0x4B53514E;  // "NQSK"
constexpr uint32_t NET_ANSWER_SIG2 = 0x31525741;  // "AWR1"
constexpr uint32_t NET_REPLY_SIG1 = 0x4B53514E;
constexpr uint32_t NET_REPLY_SIG2 = 0x31504C52;  // "RLP1"
constexpr size_t NET_ANSWER_SIZE = 16;
constexpr size_t NET_REPLY_SIZE = 12;

uint32_t Net_ReadU32(const uint8_t* p);
void Net_WriteU32(uint8_t* p, uint32_t v);
std::vector<uint8_t> Net_Answer();
std::vector<uint8_t> Net_Reply();
bool Net_IsAnswer(const uint8_t* bytes, size_t length);
bool Net_IsReply(const uint8_t* bytes, size_t length);
// The 12-byte header and the payload.
std::vector<uint8_t> Net_Frame(const uint8_t* payload, size_t length);
// The same into out, reusing its storage.
void Net_FrameInto(std::vector<uint8_t>& out, const uint8_t* payload, size_t length);

// Bytes kept between reads: an incomplete packet or frame, or the packets a step had no room for
// (its backlog). The bytes before start are delivered already; its capacity only grows.
struct PendingBuffer {
    std::vector<uint8_t> data;
    size_t start = 0;
    const uint8_t* Bytes() const { return data.data() + start; }
    size_t Size() const { return data.size() - start; }
    bool Empty() const { return Size() == 0; }
    void Keep(const uint8_t* bytes, size_t length) {
        data.assign(bytes, bytes + length);
        start = 0;
    }
    void Clear() {
        data.clear();
        start = 0;
    }
};

// Splits bytes into packets: a framed header (magic, 12, length) or a debugger header (magic, 44,
// total) makes one packet of its length; anything else is delivered whole. An incomplete header
// packet waits in the pending buffer. Answers false when the data announced a packet beyond
// NET_MAX_PACKET or one shorter than its header: the pending bytes are dropped and the caller
// closes or drops the connection.
//
// With a budget, each packet delivered takes one from it, and once it is spent the bytes left,
// whole packets among them, wait in the pending buffer for a later call (which may pass no new
// bytes: the backlog is then split where it lies, without a copy).
using PacketSink = std::function<void(const uint8_t* packet, size_t length)>;
bool Net_SplitPackets(PendingBuffer& pending, const uint8_t* bytes, size_t length, const PacketSink& deliver,
                      int32_t* budget = nullptr);
// Whether the pending buffer holds a packet that needs no more bytes: a backlog a budget left.
bool Net_PacketWaiting(const PendingBuffer& pending);

// The single-message form for WebSocket messages a client receives: at most one packet per
// message. Answers 1 when a packet was delivered, 0 when the message was dropped (the caller writes
// the dropping text), -1 on a refused header.
int Net_SplitMessage(PendingBuffer& pending, const uint8_t* bytes, size_t length, const PacketSink& deliver);

// The payload of a delivered packet: after the framing header when it has one (never more than the
// packet holds), else the whole packet.
void Net_PacketPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength);

// One WebSocket frame as a server writes it: final, unmasked, text or binary (or any opcode).
std::vector<uint8_t> Net_EncodeWsFrame(const uint8_t* payload, size_t length, uint8_t opcode, bool masked = false,
                                       uint32_t key = 0);
// The standard form: fills out when outSize is big enough and answers true; else answers false
// with the size needed in *outSize.
bool EncodeWebSocketFrame(uint8_t* out, size_t* outSize, const uint8_t* payload, size_t length, bool masked,
                          bool text);

// The server side's frame reader of one connection.
struct WsFrameReader {
    PendingBuffer pending;
    std::vector<uint8_t> fragments;
    bool text = false;
    enum class Event { Message, Close, Ping, Unknown, TooLarge };
    // Reads every complete frame of the bytes (after any pending ones). Messages go to onMessage;
    // pings to onPing with their payload (the caller answers the pong); reading stops at a close
    // (onClose with the status or -1), an unknown opcode (onUnknown: opcode, first byte, bytes
    // left) or a frame or message beyond NET_MAX_PACKET (answers false: close the connection).
    // With a budget, each frame read takes one from it, and once it is spent the frames left wait
    // in the pending buffer, as Net_SplitPackets keeps its backlog.
    std::function<void(const uint8_t*, size_t, bool text)> onMessage;
    std::function<void(const uint8_t*, size_t)> onPing;
    std::function<void(int status)> onClose;
    std::function<void(int opcode, int firstByte, size_t left)> onUnknown;
    bool Feed(const uint8_t* bytes, size_t length, int32_t* budget = nullptr);
    // Whether a whole frame waits in the pending buffer.
    bool FrameWaiting() const;
};

// The upgrade request check: on success the response to send; else the reason text, as the
// handshake reports it. Header names compare exactly.
struct WsUpgrade {
    bool ok = false;
    std::string reason;
    std::string response;
};
WsUpgrade Net_CheckUpgrade(const uint8_t* bytes, size_t length);
// The Sec-WebSocket-Accept value of a key.
std::string Net_WsAccept(const std::string& key);

// "%08x :: " then " %02x" per byte, a tab, " %c" per byte (letters and digits, else "."), "\n".
std::string Net_HexDump(const uint8_t* bytes, size_t length);

// Reliable UDP: the 12-byte header, the check word over bytes 4 on.
constexpr uint8_t RELY_UNSEQUENCED = 0;
constexpr uint8_t RELY_DATA = 1;
constexpr uint8_t RELY_ACK = 2;
std::vector<uint8_t> Rely_Build(uint8_t type, uint32_t sequence, const uint8_t* body, size_t length);
bool Rely_CheckWord(const uint8_t* datagram, size_t length);

// The receipts of one peer: 255 sequence numbers; a number already in the ring is a duplicate.
struct RelyRing {
    uint32_t slots[255] = {};
    uint8_t start = 0;
    uint8_t write = 0;
    bool fresh = true;  // the first receipt is recorded without a duplicate test
    // Answers false for a duplicate; *full is set when the pending count reached 254.
    bool Record(uint32_t sequence, bool* full);
    int Pending() const { return (int(write) - int(start) + 255) % 255; }
    // The pending numbers in receipt order; start moves to write.
    std::vector<uint32_t> TakePending();
};
