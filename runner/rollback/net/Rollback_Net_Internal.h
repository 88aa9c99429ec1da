// What the network area's own files share and nothing outside it uses: the rule the two halves of
// a peer endpoint (Rollback_PeerProtocol.cpp, Rollback_PeerReceive.cpp) agree on for sequence
// numbers.
#pragma once

#include <cstdint>

// Whether sequence number `received` may follow `last`: no more than half the number space ahead.
bool UdpProtocol_SequenceAccepted(uint16_t last, uint16_t received);
