// Where a multiplayer game finds its players: the command line's "rollback_port" (the local UDP
// port, 0 or none picks one), "rollback_player" (this runner's player number, from 1) and
// "rollback_peers" (every player's address as host:port, in player order, separated by commas;
// the local player's entry is not used). With a peer list the players reach each other directly;
// without one they meet through the relay ("rollback_relay"), which numbers them, in the room
// "rollback_room".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/rollback/net/Rollback_Relay.h"

struct PeerHostSettings {
    int port = 0;
    int32_t localPlayer = 1;
    std::vector<RelaySettings> players;  // empty: through the relay
    uint64_t room = 0;
};

struct PeerHostText {
    std::string port, player, peers, room;
};

// False, with why set, when a value is given and is not one; out keeps the defaults then.
bool PeerHostSettings_Parse(const PeerHostText& text, PeerHostSettings* out, std::string* why);
// Start-up gives the command line's values; one that is not understood is reported on the debug
// console and the defaults kept.
void Rollback_SetHostSettings(const PeerHostText& text);
const PeerHostSettings& Rollback_HostSettings();
