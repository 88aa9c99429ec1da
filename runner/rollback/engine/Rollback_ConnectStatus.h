// What a backend knows of each player's connection, as the peers exchange it: whether the player
// is gone, the generation of its inputs and the last frame it gave. Sync reads it to leave a gone
// player's inputs blank from its last frame on.
#pragma once

#include <cstdint>

constexpr int32_t ROLLBACK_CONNECT_STATUS_ENTRIES = 4;

struct ConnectStatus {
    uint32_t disconnected : 1 = 0;
    int32_t generation : 31 = -1;
    int32_t last_frame = -1;
};
