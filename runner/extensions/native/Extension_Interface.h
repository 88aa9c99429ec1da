// The table of runner services handed to a native extension's initialise entry: 94 pointer-sized
// entries whose order, count and signatures native libraries are built against, so none may move.
// Entry 31 is null; entries 54 and 55 point at data words, the rest are functions.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t EXTENSION_INTERFACE_ENTRIES = 94;

struct ZKRunnerInterface {
    void* entries[EXTENSION_INTERFACE_ENTRIES];
};
static_assert(sizeof(ZKRunnerInterface) == 752, "native libraries read the table at fixed offsets");

// Entry numbers the runner itself refers to.
enum ExtensionInterfaceEntry : int32_t {
    EXTENSION_ENTRY_NULL = 31,
    EXTENSION_ENTRY_RESERVED_WORD = 54,
    EXTENSION_ENTRY_REQUEST_ID = 55,
};

void ExtensionInterface_Fill(ZKRunnerInterface* table);
// The four entries a "RegisterCallbacks" function is called with: posting a map as an
// asynchronous event, making a map of named values, adding a real and adding a text to a map.
void ExtensionInterface_CallbackEntries(void* entries[4]);
