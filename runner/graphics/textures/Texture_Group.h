// Texture groups (TGIN) and embedded images (EMBI).
//
// A group's pages either travel inside the data file (load type 0: loaded from the start) or live
// in external files beside it, one file per page, read when needed by the texture load manager.
// The group table keeps each group's page list and its loaded, fetched and error flags, refreshed
// from the state of its pages. Groups whose name starts with "__ZK__" are internal: left out of
// the info overlay, their pages load on first use whatever the mode.
//
// Embedded images name TexturePageEntry records; the first whose name contains "fallbacktexture"
// is drawn in place of a page while it loads.
//
// Both tables are built once from the data file, point into it, and live until game end.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/gamedata/GameData_Image.h"

struct TextureGroup {
    const char* name = nullptr;
    const char* directory = nullptr;
    const char* extension = nullptr;
    int32_t loadType = 0;
    bool loaded = false;   // every page owns its device texture
    bool fetched = false;  // ... and each has its GPU part
    bool error = false;    // some page failed to load
    // Page indices: the chunk's texture list (TXTR numbers until remapped), then the atlas pages of
    // the group's skeleton sprites.
    std::vector<int32_t> pages;
    int32_t chunkPageCount = 0;
    std::vector<int32_t> sprites, skeletonSprites, fonts, tilesets;
};

struct EmbeddedImage {
    const char* name = nullptr;
    const uint8_t* entry = nullptr;  // a TexturePageEntry in the data file
};

bool TextureGroup_IsInternal(const TextureGroup& group);

// EMBI: version (must be 1), count, then {name, entry} offset pairs. False when refused.
bool EmbeddedImage_LoadChunk(const DataImage& image, uint64_t data, uint32_t length);
// Remembers the fallback image (after every chunk is read).
void EmbeddedImage_FindFallback();
const EmbeddedImage* EmbeddedImage_Fallback();
// The entry whose name equals the text, or with `substring` the first that contains it.
const EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool substring);

// TGIN: version (above 1 refused), count, then group entry offsets. False when refused or bad.
bool TextureGroup_LoadChunk(const DataImage& image, uint64_t data, uint32_t length);
// After the TXTR pages exist: the chunk's TXTR numbers become page indices (numbers outside the
// TXTR table are left).
void TextureGroup_RemapPages();
// Ties each listed page to its group.
void TextureGroup_AssignPages();
// Both passes, once per data file, whichever of TGIN and TXTR comes first.
void TextureGroup_SetupPages();
// After the chunk walk: the fallback image, and the group passes when TXTR never ran them.
void Textures_FinishSetup();

int32_t TextureGroup_Count();
namespace texture_group_detail {
// The group table, in the open for the inline lookup below (every page-entry draw asks it).
extern std::vector<TextureGroup> g_list;
}  // namespace texture_group_detail
inline TextureGroup* TextureGroup_Get(int32_t index) {
    std::vector<TextureGroup>& groups = texture_group_detail::g_list;
    return index >= 0 && size_t(index) < groups.size() ? &groups[size_t(index)] : nullptr;
}
TextureGroup* TextureGroup_Find(const char* name, int32_t* index);
TextureGroup* TextureGroup_FindByTexture(int32_t page);
// Recomputes loaded, fetched and error from the group's pages.
void TextureGroup_RefreshStatus(int32_t group);
// Clears every group's loaded flag (pages freed at game end).
void TextureGroup_ClearLoaded(int32_t group);
// Forgets both tables (game end, tests).
void TextureGroup_FreeAll();

// Skeleton sprites add their atlas pages to their groups; until skeletons load, none has any.
struct SkeletonAtlasResolver {
    int32_t (*count)(int32_t skeletonSprite) = nullptr;
    int32_t (*page)(int32_t skeletonSprite, int32_t atlas) = nullptr;
};
void TextureGroup_SetSkeletonAtlasResolver(const SkeletonAtlasResolver& resolver);
