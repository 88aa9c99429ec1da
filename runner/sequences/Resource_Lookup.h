// Assets by name and kind, across every asset table: the one search order that asset_get_index,
// asset_get_type and the asset tag built-ins share.
//
// Rooms and backgrounds live on the floor above; start-up fills their two rows of the hook table
// (until then those kinds are never found).
#pragma once

#include <cstdint>

#include "runner/runtime/kit/Script_Kit_Constants.h"

enum AssetKind : int32_t {
    ASSET_UNKNOWN = int32_t(qn::asset_unknown),
    ASSET_OBJECT = int32_t(qn::asset_object),
    ASSET_SPRITE = int32_t(qn::asset_sprite),
    ASSET_SOUND = int32_t(qn::asset_sound),
    ASSET_ROOM = int32_t(qn::asset_room),
    ASSET_BACKGROUND = 4,  // a game without room layers: no script constant
    ASSET_PATH = int32_t(qn::asset_path),
    ASSET_SCRIPT = int32_t(qn::asset_script),
    ASSET_FONT = int32_t(qn::asset_font),
    ASSET_TIMELINE = int32_t(qn::asset_timeline),
    ASSET_TILESET = int32_t(qn::asset_tiles),
    ASSET_SHADER = int32_t(qn::asset_shader),
    ASSET_SEQUENCE = int32_t(qn::asset_sequence),
    ASSET_ANIMCURVE = int32_t(qn::asset_animationcurve),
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
