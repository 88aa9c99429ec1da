/*
 * Turns byte buffers into packets and packets into byte buffers for several formats: fixed
 * handshake words, length-prefixed frames, WebSocket frames with their opening handshake, and
 * checksummed datagrams. It opens no sockets; callers pass in the bytes they received and send the
 * bytes they get back. The stream readers share one path: Merge puts the kept bytes in front of
 * the new ones, whole packets go to a callback, and an unfinished tail waits in the PendingBuffer
 * for the next call. An optional budget limits how many packets one call handles, and the waiting
 * checks tell whether another call without new bytes would get anywhere.
 */
#include "runner/network/Net_Frames.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <climits>
#include <cstring>

#include "runner/library/buffers/Base64.h"
#include "runner/library/buffers/Hash_Digest.h"

// Reads byte by byte, lowest first, so neither the host's byte order nor the alignment of p
// matters: 78 56 34 12 gives 0x12345678. The caller guarantees four readable bytes.
uint32_t Net_ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Net_WriteU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

namespace {
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out(words.size() * 4);
    size_t at = 0;
    for (uint32_t w : words) Net_WriteU32(out.data() + 4 * at++, w);
    return out;
}
}  // namespace

// The third word is the message's own length in bytes: four words make 16 here, three make 12 in
// the reply.
std::vector<uint8_t> Net_Answer() { return Words({NET_ANSWER_SIG1, NET_ANSWER_SIG2, 16, 0}); }
std::vector<uint8_t> Net_Reply() { return Words({NET_REPLY_SIG1, NET_REPLY_SIG2, 12}); }

// Twelve bytes are enough, so the fourth word is not looked at and extra bytes after it do not
// matter.
bool Net_IsAnswer(const uint8_t* b, size_t n) {
    return n >= 12 && Net_ReadU32(b) == NET_ANSWER_SIG1 && Net_ReadU32(b + 4) == NET_ANSWER_SIG2 &&
           Net_ReadU32(b + 8) == 16;
}

bool Net_IsReply(const uint8_t* b, size_t n) {
    return n >= 12 && Net_ReadU32(b) == NET_REPLY_SIG1 && Net_ReadU32(b + 4) == NET_REPLY_SIG2 &&
           Net_ReadU32(b + 8) == 12;
}

std::vector<uint8_t> Net_Frame(const uint8_t* payload, size_t length) {
    std::vector<uint8_t> out;
    Net_FrameInto(out, payload, length);
    return out;
}

// Overwrites whatever out held but reuses its storage, so a caller that keeps one vector avoids an
// allocation per frame. The payload must not lie inside out, since the resize may move it.
void Net_FrameInto(std::vector<uint8_t>& out, const uint8_t* payload, size_t length) {
    out.resize(NET_FRAME_HEADER + length);
    Net_WriteU32(out.data(), NET_FRAME_MAGIC);
    Net_WriteU32(out.data() + 4, NET_FRAME_HEADER);
    Net_WriteU32(out.data() + 8, uint32_t(length));
    if (length != 0) std::memcpy(out.data() + NET_FRAME_HEADER, payload, length);
}

namespace {
// Whether fewer than 12 bytes are the start of a framed or debugger header: such a header split
// by the stream waits for the rest instead of going out as a raw packet that would lose the frame.
bool IsHeaderStart(const uint8_t* b, size_t n) {
    uint8_t framed[8], debug[8];
    Net_WriteU32(framed, NET_FRAME_MAGIC);
    Net_WriteU32(framed + 4, NET_FRAME_HEADER);
    Net_WriteU32(debug, NET_DEBUG_MAGIC);
    Net_WriteU32(debug + 4, NET_DEBUG_HEADER);
    // With fewer than 8 bytes only those present are compared, so even a single byte equal to the
    // first byte of either magic counts as a possible header.
    const size_t k = std::min<size_t>(n, 8);
    return std::memcmp(b, framed, k) == 0 || std::memcmp(b, debug, k) == 0;
}

// The length of the header packet at bytes: 0 when the bytes start no header packet, -1 when the
// header announces a packet too large or shorter than its header, INT64_MAX for a header start.
int64_t HeaderPacketLength(const uint8_t* b, size_t n) {
    // INT64_MAX is larger than any buffer, so the callers' "not all here yet" test makes a partial
    // header wait without a case of its own.
    if (n < 12) return n > 0 && IsHeaderStart(b, n) ? INT64_MAX : 0;
    const uint32_t magic = Net_ReadU32(b), size = Net_ReadU32(b + 4), third = Net_ReadU32(b + 8);
    int64_t total = 0;
    // The third word means different things: a framed header gives the payload length, to which
    // the header is added, while a debugger header gives the whole packet's length. The sum is
    // made in 64 bits so that a huge announced length cannot wrap to a small one.
    if (magic == NET_FRAME_MAGIC && size == NET_FRAME_HEADER)
        total = int64_t(NET_FRAME_HEADER) + third;
    else if (magic == NET_DEBUG_MAGIC && size == NET_DEBUG_HEADER)
        total = third;
    else
        return 0;
    if (total > int64_t(NET_MAX_PACKET) || total < int64_t(size)) return -1;
    return total;
}

// Joins the pending bytes and the new ones when something is pending.
const uint8_t* Merge(PendingBuffer& pending, std::vector<uint8_t>& joined, const uint8_t* bytes, size_t* length) {
    if (pending.Empty()) return bytes;
    // With nothing consumed from the front, the storage is swapped over without copying; otherwise
    // only the unread part is copied. Pending is cleared after that, because Bytes() points into
    // it.
    if (pending.start == 0)
        joined.swap(pending.data);
    else
        joined.assign(pending.Bytes(), pending.Bytes() + pending.Size());
    pending.Clear();
    if (*length != 0) joined.insert(joined.end(), bytes, bytes + *length);
    *length = joined.size();
    return joined.data();
}

// After a split: the bytes from at on wait in the pending buffer (none when it refused them). A
// split in place only moves the pending buffer's start.
void KeepRest(PendingBuffer& pending, bool inPlace, const uint8_t* at, size_t left, bool refused) {
    // When the split was not in place, Merge has already emptied pending, so only the in-place
    // case has something to clear.
    if (refused || left == 0) {
        if (inPlace) pending.Clear();
    } else if (inPlace) {
        pending.start = size_t(at - pending.data.data());
    } else {
        pending.Keep(at, left);
    }
}

bool BudgetLeft(const int32_t* budget) { return budget == nullptr || *budget > 0; }
void Spend(int32_t* budget) {
    if (budget != nullptr) --*budget;
}
}  // namespace

// A null budget means no limit. When the budget runs out, the undelivered bytes are kept for a
// later call. A refused header drops everything from that header on and returns false, but packets
// before it have already been delivered. In place, the delivered pointers lead into pending
// itself, so the sink must not change that buffer.
bool Net_SplitPackets(PendingBuffer& pending, const uint8_t* bytes, size_t length, const PacketSink& deliver,
                      int32_t* budget) {
    // A backlog with nothing new is split where it lies: a long one costs no copy per step.
    const bool inPlace = length == 0 && !pending.Empty();
    std::vector<uint8_t> joined;
    const uint8_t* at = inPlace ? pending.Bytes() : Merge(pending, joined, bytes, &length);
    size_t left = inPlace ? pending.Size() : length;
    bool refused = false;
    while (left > 0 && BudgetLeft(budget)) {
        const int64_t total = HeaderPacketLength(at, left);
        if (total < 0) {
            refused = true;
            break;
        }
        const size_t packet = total == 0 ? left : size_t(total);  // no header: everything, as one
        if (packet > left) break;
        Spend(budget);
        deliver(at, packet);
        at += packet;
        left -= packet;
    }
    KeepRest(pending, inPlace, at, left, refused);
    return !refused;
}

// Answers whether a split without new bytes would make progress. Raw bytes (0) and a refused
// header (-1) count as waiting too, so that the next split delivers or drops them; a partial
// header does not.
bool Net_PacketWaiting(const PendingBuffer& pending) {
    if (pending.Empty()) return false;
    const int64_t total = HeaderPacketLength(pending.Bytes(), pending.Size());
    return total <= 0 || uint64_t(total) <= pending.Size();
}

// Handles at most one packet per call: 1 means delivered, 0 nothing yet, -1 refused. Bytes after a
// whole header packet are not kept, unlike in Net_SplitPackets.
int Net_SplitMessage(PendingBuffer& pending, const uint8_t* bytes, size_t length, const PacketSink& deliver) {
    std::vector<uint8_t> joined;
    const uint8_t* at = Merge(pending, joined, bytes, &length);
    if (length == 0) return 0;
    const int64_t total = HeaderPacketLength(at, length);
    if (total < 0) return -1;
    if (total == 0) {
        deliver(at, length);
        return 1;
    }
    if (size_t(total) > length) {
        pending.Keep(at, length);
        return 0;
    }
    deliver(at, size_t(total));
    return 1;
}

// Copies nothing: the payload points into the packet and lives only as long as it does. The
// announced length is cut to the bytes present, and a packet without the frame header is its own
// payload.
void Net_PacketPayload(const uint8_t* packet, size_t length, const uint8_t** payload, size_t* payloadLength) {
    if (length >= NET_FRAME_HEADER && Net_ReadU32(packet) == NET_FRAME_MAGIC &&
        Net_ReadU32(packet + 4) == NET_FRAME_HEADER) {
        *payload = packet + NET_FRAME_HEADER;
        *payloadLength = std::min<size_t>(Net_ReadU32(packet + 8), length - NET_FRAME_HEADER);
        return;
    }
    *payload = packet;
    *payloadLength = length;
}

std::vector<uint8_t> Net_EncodeWsFrame(const uint8_t* payload, size_t length, uint8_t opcode, bool masked,
                                       uint32_t key) {
    std::vector<uint8_t> out;
    // 14 is the largest header: 2 bytes, 8 of extended length and 4 of mask key.
    out.reserve(length + 14);
    out.push_back(uint8_t(0x80 | (opcode & 0x0F)));
    const uint8_t maskBit = masked ? 0x80 : 0;
    // The length takes the shortest of three forms, high byte first. A payload of 300 bytes is
    // written as 126, 0x01, 0x2C; from 65536 on, 127 and eight bytes follow.
    if (length <= 125) {
        out.push_back(uint8_t(maskBit | length));
    } else if (length < 65536) {
        out.push_back(uint8_t(maskBit | 126));
        out.push_back(uint8_t(length >> 8));
        out.push_back(uint8_t(length));
    } else {
        out.push_back(uint8_t(maskBit | 127));
        for (int i = 7; i >= 0; --i) out.push_back(uint8_t(uint64_t(length) >> (8 * i)));
    }
    uint8_t mask[4] = {uint8_t(key >> 24), uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
    if (masked) out.insert(out.end(), mask, mask + 4);
    const size_t body = out.size();
    if (length != 0) out.insert(out.end(), payload, payload + length);
    // The key goes out just before the body, and XOR with the same key bytes restores the payload
    // at the receiver.
    if (masked)
        for (size_t i = 0; i < length; ++i) out[body + i] ^= mask[i % 4];
    return out;
}

// Returns false and sets *outSize to the needed size when out is null or too small, so a caller
// can ask first and allocate then. A masked payload of 5 bytes needs 2 + 4 + 5 = 11.
bool EncodeWebSocketFrame(uint8_t* out, size_t* outSize, const uint8_t* payload, size_t length, bool masked,
                          bool text) {
    const std::vector<uint8_t> frame = Net_EncodeWsFrame(payload, length, text ? 1 : 2, masked, 0x5A17C3E1);
    if (out == nullptr || *outSize < frame.size()) {
        *outSize = frame.size();
        return false;
    }
    std::memcpy(out, frame.data(), frame.size());
    *outSize = frame.size();
    return true;
}

namespace {
// The length of the frame at bytes when its header is here: 0 while the header is still arriving.
// Sets *header to its size (mask key included) and *payload to the payload's length.
size_t WsFrameLength(const uint8_t* at, size_t left, size_t* header, uint64_t* payload) {
    // The return value is only a flag, 0 or 1; the frame's size is *header + *payload. A 1 does
    // not mean that the mask key has arrived: two bytes announcing a masked 5-byte payload already
    // give 1 with *header at 6, so callers compare the header with the bytes they have.
    if (left < 2) return 0;
    *payload = at[1] & 0x7F;
    *header = 2;
    if (*payload == 126) {
        if (left < 4) return 0;
        *payload = uint64_t(at[2]) << 8 | at[3];
        *header = 4;
    } else if (*payload == 127) {
        if (left < 10) return 0;
        *payload = 0;
        for (int i = 0; i < 8; ++i) *payload = *payload << 8 | at[2 + i];
        *header = 10;
    }
    if ((at[1] & 0x80) != 0) *header += 4;
    return 1;
}
}  // namespace

bool WsFrameReader::FrameWaiting() const {
    size_t header = 0;
    uint64_t payload = 0;
    if (WsFrameLength(pending.Bytes(), pending.Size(), &header, &payload) == 0) return false;
    // An oversized frame counts as waiting so that Feed gets to refuse it. The header is compared
    // first because the unsigned subtraction would otherwise wrap.
    return payload > NET_MAX_PACKET || (pending.Size() >= header && pending.Size() - header >= payload);
}

bool WsFrameReader::Feed(const uint8_t* bytes, size_t length, int32_t* budget) {
    // Unmasking writes in place, so the frames are read from bytes we own: a copy, or the pending
    // buffer itself for a backlog with nothing new.
    const bool inPlace = length == 0 && !pending.Empty();
    std::vector<uint8_t> joined;
    if (!inPlace) {
        const uint8_t* data = Merge(pending, joined, bytes, &length);
        // Merge leaves joined empty when nothing was pending and returns the caller's own bytes,
        // which are const and so must be copied before unmasking.
        if (joined.empty()) joined.assign(data, data + length);
    }
    uint8_t* at = inPlace ? pending.data.data() + pending.start : joined.data();
    size_t left = inPlace ? pending.Size() : joined.size();
    bool refused = false, stopped = false;
    while (left > 0 && !stopped && BudgetLeft(budget)) {
        size_t header = 0;
        uint64_t payload = 0;
        if (WsFrameLength(at, left, &header, &payload) == 0) break;
        // Tested before waiting for the body, so an oversized announcement is refused at once
        // instead of being buffered.
        if (payload > NET_MAX_PACKET) {
            refused = true;
            break;
        }
        if (left < header || left - header < payload) break;
        const int opcode = at[0] & 0x0F;
        const bool final = (at[0] & 0x80) != 0;
        uint8_t* body = at + header;
        // The key is the last four bytes of the header. Unmasking comes only after the whole frame
        // is known to be here: a frame left pending after its XOR would be XORed again on the next
        // call and turn back into masked bytes.
        if ((at[1] & 0x80) != 0)
            for (uint64_t i = 0; i < payload; ++i) body[i] ^= at[header - 4 + (i % 4)];
        const size_t frame = header + size_t(payload);
        // Control frames use up the budget as well as data frames.
        Spend(budget);
        if (opcode <= 2) {
            // A continuation frame (opcode 0) leaves text alone, so a fragmented message keeps the
            // type given by its first frame.
            if (opcode == 1) text = true;
            if (opcode == 2) text = false;
            if (final && opcode != 0) {
                if (onMessage) onMessage(body, size_t(payload), text);
            } else {
                // A new first fragment discards what an unfinished message had gathered. The size
                // limit then applies to the sum of the fragments, not just to each frame: text
                // "Hel" without the final bit, then a final continuation "lo", arrives as one
                // 5-byte message.
                if (opcode != 0) fragments.clear();
                if (fragments.size() + payload > NET_MAX_PACKET) {
                    refused = true;
                    break;
                }
                fragments.insert(fragments.end(), body, body + payload);
                if (final) {
                    std::vector<uint8_t> message;
                    // The swap empties fragments before the callback runs, and the message stays
                    // alive in a local until it returns.
                    message.swap(fragments);
                    if (onMessage) onMessage(message.data(), message.size(), text);
                }
            }
        } else if (opcode == 8) {
            // The close code is two bytes, high byte first: 0x03 0xE8 is 1000. A close without a
            // code reports -1. Feed still returns true afterwards, as only refused data makes it
            // false.
            if (onClose) onClose(payload >= 2 ? int(body[0]) << 8 | body[1] : -1);
            stopped = true;
        } else if (opcode == 9) {
            if (onPing) onPing(body, size_t(payload));
        } else if (opcode != 10) {
            if (onUnknown) onUnknown(opcode, at[0], left);
            stopped = true;
        }
        at += frame;
        left -= frame;
    }
    // Reading stops at a close or an unknown opcode: what follows is dropped. A frame still
    // arriving waits, its masked bytes untouched until it is whole.
    KeepRest(pending, inPlace, at, left, refused || stopped);
    return !refused;
}

namespace {
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

// The accept value of the WebSocket standard: SHA-1 over the key text with the fixed GUID
// appended, then Base64. The key is hashed as sent, not decoded first.
std::string Net_WsAccept(const std::string& key) {
    const std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    SHA1Context context;
    SHA1_Init(&context);
    SHA1_Update(&context, text.data(), text.size());
    SHA1_Final(&context);
    uint8_t digest[20];
    // Writes the five hash words out high byte first, the order SHA-1 defines for its digest,
    // whatever the host's byte order.
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) digest[4 * i + b] = uint8_t(context.intermediate[i] >> (24 - 8 * b));
    return Base64_Encode(digest, 20);
}

WsUpgrade Net_CheckUpgrade(const uint8_t* bytes, size_t length) {
    WsUpgrade out;
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        out.reason = "first packet isn't a HTTP request";
        return out;
    }
    const std::string request(reinterpret_cast<const char*>(bytes), length);
    bool upgrade = false, connection = false, haveKey = false;
    std::string key;
    size_t at = 0;
    while (at < request.size()) {
        size_t end = request.find_first_of("\r\n", at);
        if (end == std::string::npos) end = request.size();
        const std::string line = request.substr(at, end - at);
        at = end;
        // Takes one CR and one LF at most, so CR LF ends a single line and a lone CR or LF works
        // too. Since end stops on one of them, each pass moves forward.
        if (at < request.size() && request[at] == '\r') ++at;
        if (at < request.size() && request[at] == '\n') ++at;
        const size_t colon = line.find(':');
        // Skips the blank line and a request line such as "GET /chat HTTP/1.1".
        if (colon == std::string::npos) continue;
        // "Upgrade: websocket" splits into "Upgrade" and "websocket". A line ending at its colon
        // gives an empty value, as substr would throw for a start past the end.
        const std::string name = line.substr(0, colon);
        // The value starts two characters after the colon: one blank is expected.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        if (name == "Upgrade") {
            if (!StartsWith(value, "websocket")) {
                out.reason = "'Upgrade' is not 'websocket'";
                return out;
            }
            upgrade = true;
        } else if (name == "Connection") {
            // Searched rather than compared, because the header may hold a list such as
            // "keep-alive, Upgrade".
            if (value.find("Upgrade") == std::string::npos) {
                out.reason = "'Connection' does not contain 'Upgrade'";
                return out;
            }
            connection = true;
        } else if (name == "Sec-WebSocket-Key") {
            key = value;
            haveKey = true;
        }
    }
    // Only one reason is reported, a missing key before the others; an empty reason is what lets
    // the response be built.
    if (!haveKey) out.reason = "'Sec-WebSocket-Key' was not sent";
    else if (!connection) out.reason = "'Connection' was not sent";
    else if (!upgrade) out.reason = "'Upgrade' was not sent";
    if (!out.reason.empty()) return out;
    out.ok = true;
    out.response = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " + Net_WsAccept(key) + "\r\n\r\n";
    return out;
}

// Each row covers up to 16 bytes: offset, hex values, a tab, then the same bytes as characters
// with a dot for non-alphanumeric ones. Byte 0x41 shows as 41 and A. A short last row is not
// padded.
std::string Net_HexDump(const uint8_t* bytes, size_t length) {
    std::string out;
    char cell[16];
    for (size_t row = 0; row < length; row += 16) {
        const size_t n = std::min<size_t>(16, length - row);
        std::snprintf(cell, sizeof cell, "%08x :: ", unsigned(row));
        out += cell;
        for (size_t i = 0; i < n; ++i) {
            std::snprintf(cell, sizeof cell, " %02x", bytes[row + i]);
            out += cell;
        }
        out += '\t';
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = bytes[row + i];
            out += ' ';
            out += std::isalnum(c) ? char(c) : '.';
        }
        out += '\n';
    }
    return out;
}

// Layout: checksum at 0, type at 4, three zero bytes, sequence at 8, body from 12. The checksum
// covers everything from byte 4 on, so it must be written last.
std::vector<uint8_t> Rely_Build(uint8_t type, uint32_t sequence, const uint8_t* body, size_t length) {
    std::vector<uint8_t> out(12 + length, 0);
    out[4] = type;
    Net_WriteU32(out.data() + 8, sequence);
    if (length != 0) std::memcpy(out.data() + 12, body, length);
    Net_WriteU32(out.data(), CRC32_Compute(out.data() + 4, int64_t(out.size() - 4)));
    return out;
}

// Passing needs only 8 bytes, so a caller must still check for 12 before reading the sequence or
// body. The length test also keeps length - 4 from wrapping.
bool Rely_CheckWord(const uint8_t* datagram, size_t length) {
    return length >= 8 && Net_ReadU32(datagram) == CRC32_Compute(datagram + 4, int64_t(length - 4));
}

bool RelyRing::Record(uint32_t sequence, bool* full) {
    *full = false;
    // The scan covers the whole ring, including numbers TakePending has handed out, so a late
    // repeat is still recognized until its slot is overwritten. A duplicate returns false and
    // changes nothing in the ring.
    if (!fresh)
        for (uint32_t slot : slots)
            if (slot == sequence) return false;
    fresh = false;
    slots[write] = sequence;
    // Positions run from 0 to 254, and start equal to write means empty, so 254 pending entries
    // are the most the ring can show. Once full is set, the caller must take them before the next
    // Record, or write would catch up with start and all of them would seem gone.
    write = uint8_t((write + 1) % 255);
    *full = Pending() >= 254;
    return true;
}

std::vector<uint32_t> RelyRing::TakePending() {
    std::vector<uint32_t> out;
    // Oldest first, wrapping at the end: with start 253 and write 2 it reads slots 253, 254, 0 and
    // 1. The slots keep their values for the duplicate scan.
    for (uint8_t i = start; i != write; i = uint8_t((i + 1) % 255)) out.push_back(slots[i]);
    start = write;
    return out;
}
