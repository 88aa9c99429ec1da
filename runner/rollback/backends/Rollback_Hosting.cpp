/*
 * Turns the command line's texts into checked host settings and keeps one copy for the process.
 * Parsing fills a local copy and hands it over only when every given value has passed, so one bad
 * value drops the good ones as well. The stored settings are returned by reference, so a later
 * Rollback_SetHostSettings changes what earlier callers see.
 */
#include "runner/rollback/backends/Rollback_Hosting.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "runner/runtime/errors/Console.h"

namespace {
PeerHostSettings g_hostSettings;

// A whole decimal number within [low, high].
bool ReadNumber(const std::string& text, long long low, long long high, long long* out) {
    // Digits only, because strtoll by itself would also take leading spaces and a sign, and would
    // stop quietly at trailing letters.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < low || value > high) return false;
    *out = value;
    return true;
}
}  // namespace

bool PeerHostSettings_Parse(const PeerHostText& text, PeerHostSettings* out, std::string* why) {
    PeerHostSettings parsed;
    long long number = 0;
    if (!text.port.empty()) {
        if (!ReadNumber(text.port, 0, 65535, &number)) return *why = "rollback_port is no port number", false;
        parsed.port = int(number);
    }
    if (!text.room.empty()) {
        if (!ReadNumber(text.room, 0, INT64_MAX, &number)) return *why = "rollback_room is no room number", false;
        parsed.room = uint64_t(number);
    }
    // For "a:1,b:2" the entries end at 3 and at 7, the text's end; at becomes 4 and then 8, which
    // ends the loop. A trailing comma hands one more, empty entry to the parser.
    for (size_t at = 0; !text.peers.empty() && at <= text.peers.size();) {
        const size_t comma = std::min(text.peers.find(',', at), text.peers.size());
        RelaySettings player;
        if (!RelaySettings_Parse(text.peers.substr(at, comma - at), &player))
            return *why = "rollback_peers holds an entry that is not host:port", false;
        parsed.players.push_back(player);
        at = comma + 1;
    }
    if (parsed.players.size() > 4) return *why = "rollback_peers names more than 4 players", false;
    if (!text.player.empty()) {
        // Without a peer list only player 1 is accepted; with three peers, 1 to 3.
        const auto highest = std::max<long long>(1, (long long)parsed.players.size());
        if (!ReadNumber(text.player, 1, highest, &number))
            return *why = "rollback_player is no player number of rollback_peers", false;
        parsed.localPlayer = int32_t(number);
    }
    *out = parsed;
    return true;
}

void Rollback_SetHostSettings(const PeerHostText& text) {
    g_hostSettings = PeerHostSettings{};
    std::string why;
    if (!PeerHostSettings_Parse(text, &g_hostSettings, &why))
        DebugConsole->Printf("Rollback: %s; the players meet through the relay.\n", why.c_str());
}

const PeerHostSettings& Rollback_HostSettings() { return g_hostSettings; }
