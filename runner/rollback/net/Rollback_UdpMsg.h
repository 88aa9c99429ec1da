// The messages two peer endpoints exchange and their byte layout: a 12-byte header (connection
// value, queue, magic, sequence, type, a constant 1) and the fields of the type, little-endian and
// unpadded. Parsing takes a datagram whole or not at all: a type outside 1 to 7, a length other
// than its type's, an input stream claiming more bits than the datagram holds or more than the
// most a message may carry, or an input size past the largest input, are refused with the reason.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/rollback/engine/Rollback_ConnectStatus.h"

constexpr int32_t UDP_MSG_MAX_PLAYERS = 4;
constexpr int32_t UDP_MSG_HEADER_BYTES = 12;
constexpr int32_t MAX_COMPRESSED_BITS = 4096;
constexpr int32_t UDP_INPUT_MAX_BYTES = 30;
constexpr int32_t UDP_INPUT_FIXED_BYTES = 63;

enum UdpMsgType : uint8_t {
    UDP_MSG_SYNC_REQUEST = 1,
    UDP_MSG_SYNC_REPLY = 2,
    UDP_MSG_INPUT = 3,
    UDP_MSG_QUALITY_REPORT = 4,
    UDP_MSG_QUALITY_REPLY = 5,
    UDP_MSG_KEEP_ALIVE = 6,
    UDP_MSG_INPUT_ACK = 7,
};


struct UdpMsg {
    uint32_t connection_value = 0;
    uint8_t queue = 0;
    uint16_t magic = 0;
    uint16_t sequence = 0;
    uint8_t type = 0;

    uint32_t random = 0;  // sync request, sync reply
    // quality report and reply
    int8_t frame_rate = 0;
    int8_t frame_delay = 0;
    uint32_t ping = 0;  // the report's time, echoed as the reply's pong
    // input and input ack
    ConnectStatus peer_connect_status[UDP_MSG_MAX_PLAYERS];
    int32_t start_generation = 0;
    int32_t start_frame = 0;
    int32_t ack_generation = 0;
    int32_t ack_frame = 0;
    bool disconnect_requested = false;
    uint16_t num_bits = 0;
    uint8_t input_size = 0;
    uint8_t bits[MAX_COMPRESSED_BITS / 8] = {};

    explicit UdpMsg(uint8_t messageType = 0) : type(messageType) {}
};

// The datagram's length for the message.
int32_t UdpMsg_Size(const UdpMsg& message);
std::vector<uint8_t> UdpMsg_Write(const UdpMsg& message);
// False with why set when the datagram is not a whole, well-formed message.
bool UdpMsg_Parse(const uint8_t* bytes, int32_t length, UdpMsg* out, const char** why);
