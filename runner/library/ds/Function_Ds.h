// The data-structure built-ins: 136 functions registered in a fixed order (general, stack, queue,
// list, map, priority queue, grid), each reading its arguments, checking the handle and making one
// call into its structure.
#pragma once

#include <cstdint>

// Registers the 136 ds built-ins: the general, stack, queue, list, map and priority rows, then the
// grid rows.
void Ds_RegisterBuiltins();

// ds_map_secure_save and its relatives need JSON, the save area, buffers and the machine tag,
// which live in other parts of the library. Until they are set, those built-ins print
// "<name>: not available yet" and answer as failed (load: -1).
struct DsSecureServices {
    // The map's JSON text (a new QN_ALLOC text) or null.
    char* (*mapToJson)(int32_t map);
    // A new map from JSON text; -1 when it does not decode.
    int32_t (*jsonToMap)(const char* json);
    // Writes or reads the whole secured file / buffer; see the built-ins.
    bool (*saveFile)(const char* name, const char* text);
    char* (*loadFile)(const char* name);
    double (*saveBuffer)(int32_t buffer, const char* text);
    char* (*loadBuffer)(int32_t buffer);
    // The 80-character tag binding a file to this machine.
    const char* (*machineTag)();
};
void Ds_SetSecureServices(const DsSecureServices* services);
