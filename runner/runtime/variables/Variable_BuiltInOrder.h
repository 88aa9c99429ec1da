// The built-in table's rows in their fixed order: the instance block first, then the program-wide
// block. Start-up reserves every row by name before any subsystem registers, so a row's index never
// depends on which subsystems fill their rows or in what order.
#pragma once

#include <span>

// Empties the table, then reserves the instance rows, marks the end of the instance block and
// reserves the program-wide rows. A reserved row reads undefined and refuses writes until its
// subsystem registers the name (Variable_RegisterBuiltIn fills the reserved row in place).
void Variable_InitBuiltIns();

std::span<const char* const> Variable_InstanceRowOrder();
std::span<const char* const> Variable_GlobalRowOrder();
