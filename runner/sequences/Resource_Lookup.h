// Assets by name and kind, across every asset table: the one search order that asset_get_index,
// asset_get_type and the asset tag built-ins share.
//
// Rooms and backgrounds live on the floor above; start-up fills their two rows of the hook table
// (until then those kinds are never found).
#pragma once

#include <cstdint>

enum AssetKind : int32_t {
    ASSET_UNKNOWN = -1,
    ASSET_OBJECT = 0,
    ASSET_SPRITE = 1,
    ASSET_SOUND = 2,
    ASSET_ROOM = 3,
    ASSET_BACKGROUND = 4,
    ASSET_PATH = 5,
    ASSET_SCRIPT = 6,
    ASSET_FONT = 7,
    ASSET_TIMELINE = 8,
    ASSET_TILESET = 9,
    ASSET_SHADER = 10,
    ASSET_SEQUENCE = 11,
    ASSET_ANIMCURVE = 12,
};

struct AssetTableHooks {
    int32_t (*roomFind)(const char* name) = nullptr;
    const char* (*roomName)(int32_t index) = nullptr;  // null for no room
    int32_t (*backgroundFind)(const char* name) = nullptr;
    const char* (*backgroundName)(int32_t index) = nullptr;  // null for no background
};
AssetTableHooks& Asset_TableHooks();

// The index of the first asset of that name, in the order object, sprite, sound, background (kind
// 4, or 9 in a room-layer game), path, font, timeline, script, room, shader, sequence, animation
// curve; -1 (kind untouched) when none. Names compare exactly.
int32_t Asset_FindByName(const char* name, int32_t* kind);
// The asset's name, or null when the kind is unknown or the index names nothing of that kind.
const char* Asset_GetName(int32_t index, int32_t kind);
