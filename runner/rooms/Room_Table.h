// The room table read from the ROOM chunk, the room order read from GEN8, the lookups over them,
// and the start of the first room as far as start-up needs it.
//
// A room here keeps its settings and its stored instance list (48-byte entries kept in the
// image, checked at load). Layers, views, backgrounds, tiles, working copies and room switching
// belong to the room subsystem and are not built here; Room_StartFirst makes the room's instances
// and runs their Pre-Create and Create events in order, which is what the first room needs before
// the main loop exists.
#pragma once

#include <cstdint>
#include <vector>

struct DataImage;

struct CRoom {
    const char* name = nullptr;
    const char* caption = nullptr;
    int32_t width = 1024, height = 768, speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    int32_t creationCode = -1;
    std::vector<uint32_t> storedInstances;  // offsets of the 48-byte instance entries
};

void Room_Init();
bool Room_Load(const DataImage& image, uint64_t data, uint32_t length, int32_t formatVersion);
// Reads the room order from the GEN8 chunk data at the offsets its format version gives.
bool RoomOrder_Load(const DataImage& image, uint64_t gen8Data, uint32_t gen8Length);

CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
// Index of the first existing room with exactly that name; -1 when none.
int32_t Room_Find(const char* name);
int32_t Room_GetCount();
int32_t Room_CountFilled();

const std::vector<int32_t>& RoomOrder();
int32_t RoomOrder_First();
int32_t RoomOrder_Last();
int32_t RoomOrder_Next(int32_t room);
int32_t Room_Previous(int32_t room);

// Makes the first room's instances with their events; the ids made, in order. A room order that
// is empty or names no room starts nothing.
std::vector<int32_t> Room_StartFirst();
// Deletes the instances Room_StartFirst made (shut-down, before the object records go).
void Room_DeleteInstances();
void Room_FreeAll();
