// The messages a session exchanges with its relay server, and their byte layout: the 8-byte tag,
// three version bytes, the type, the message id, then the fields of the type one after another,
// little-endian, with no padding. A datagram is read whole or refused: an unknown type, or a length
// other than what the type's fields take, is dropped with a log line.
#pragma once

#include <cstdint>
#include <vector>

enum UdpRelayMsgType : uint8_t {
    RELAY_REQUEST_INFO = 1,
    RELAY_CONNECTION_REJECTED = 2,
    RELAY_RESPONSE_INFO = 3,
    RELAY_PING = 4,
    RELAY_PONG = 5,
    RELAY_MSG_ACK = 6,
    RELAY_START_GAME_REQUEST = 7,
    RELAY_START_GAME = 8,
    RELAY_END_GAME = 9,
    RELAY_CHECKSUM_REPORT = 10,
    RELAY_CHAT_MSG = 11,
    RELAY_PLAYER_PREFS = 12,
};

constexpr uint32_t RELAY_TEXT_BYTES = 256;
constexpr uint32_t RELAY_CHAT_BYTES = 128;
constexpr uint32_t RELAY_PREFS_BYTES = 800;
constexpr uint32_t RELAY_HEADER_BYTES = 16;
constexpr uint32_t RELAY_MAX_DATAGRAM = 1200;

// One message; only the fields of its type mean anything.
struct UdpRelayMsg {
    uint8_t tag[8] = {'k', 'w', 'z', 'r', 'e', 'l', 'a', 'y'};
    uint8_t version[3] = {1, 7, 0};
    uint8_t type = 0;
    uint32_t message_id = 0;

    // request-info: what the client asks the room for (the stand-in server reads the same layout).
    uint32_t requestValue = 0;
    uint64_t requestRoom = 0;
    uint8_t requestToken[16] = {};
    uint8_t requestPlayers = 0;
    uint32_t requestPort = 0;

    uint8_t reason = 0;                    // connection-rejected
    uint8_t text[RELAY_TEXT_BYTES] = {};   // connection-rejected, end-game
    uint8_t roomSize = 0, you = 0;         // response-info
    uint64_t pingValue = 0;                // ping, pong
    uint32_t ackedId = 0;                  // msg-ack
    uint32_t peers = 0;                    // start-game(-request)
    uint32_t sequence = 0;                 // start-game(-request), chat, prefs
    uint32_t frame = 0, checksum = 0;      // checksum report
    uint32_t source = 0, destination = 0;  // chat
    uint8_t chat[RELAY_CHAT_BYTES] = {};
    uint32_t player = 0, length = 0;       // prefs: length as sent, data holds min(length, 800)
    uint8_t data[RELAY_PREFS_BYTES] = {};
};

// The bytes of a datagram beginning with the relay tag.
bool UdpRelayMsg_HasTag(const uint8_t* bytes, int32_t length);
// The whole datagram into out; false (with a log line) when its type is unknown or its length is
// not the one its type takes.
bool UdpRelayMsg_ReadDatagram(const uint8_t* bytes, int32_t length, UdpRelayMsg* out);
std::vector<uint8_t> UdpRelayMsg_Write(const UdpRelayMsg& message);
// The word of the type in log lines, nullptr for a type the client does not log by name.
const char* UdpRelayMsg_LogWord(uint8_t type);
