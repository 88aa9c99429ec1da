// The summary of a saved state the sync test prints before its bytes: the frame, the size, each
// saved instance's object and position, the inputs and the random generator's record. It reads the
// state into instances of its own and changes nothing in the game.
#pragma once

#include <cstddef>
#include <cstdint>

class tagIConsole;

// inputBytes: how many bytes of inputs follow the instance section.
void RollbackState_WriteSummary(tagIConsole* console, const uint8_t* state, size_t size, size_t inputBytes);
