// The skeleton record of a skeleton sprite: the skeleton data read from its JSON, the atlas whose
// pages are texture pages of the runner, and the reader that read them (for its error text).
//
// A record comes from a SPRT entry's skeleton body (texts stored scrambled, page images stored
// after them) or from sprite_add of a ".json" file beside its ".atlas" file (pages read from image
// files named by the atlas). Either way the record is made even when reading fails; it is loaded
// only when reader, data and atlas all exist. The skeleton runtime itself is ours
// (runner/sprites/skeleton/). Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runner/sprites/skeleton/Skel_Atlas.h"
#include "runner/sprites/skeleton/Skel_Data.h"
#include "runner/sprites/skeleton/Skel_Json.h"

struct SkeletonSprite {
    std::unique_ptr<skel::SkeletonJson> json;
    std::shared_ptr<skel::SkeletonData> data;
    std::shared_ptr<skel::Atlas> atlas;
    // The drawing makes its clipper on first need; nothing else touches it.
    std::shared_ptr<void> clipper;
    bool premultiplied = false;

    SkeletonSprite() = default;
    SkeletonSprite(const SkeletonSprite&) = delete;
    SkeletonSprite& operator=(const SkeletonSprite&) = delete;
    ~SkeletonSprite();
};

// The skeleton body of a SPRT entry: `size` bytes at `body` (version, a word, JSON length, atlas
// length, then the texture header of the version, the texts and the images). Null, with why,
// when the version is above 3 or the body runs past `size`; else a record, loaded or not.
std::unique_ptr<SkeletonSprite> SkeletonSprite_LoadFromChunk(const uint8_t* body, uint64_t size, std::string* why);
// sprite_add of "<dir>/<base>.json": reads "<dir><base>.atlas" and "<dir><base>.json" from the
// save area, else the bundle. Null when either file is missing; else a record, loaded or not.
std::unique_ptr<SkeletonSprite> SkeletonSprite_LoadFromFile(const char* path);
bool SkeletonSprite_IsLoaded(const SkeletonSprite* record);

int32_t SkeletonSprite_GetAtlasCount(const SkeletonSprite* record);
// Page n's texture; the first page's for n <= 0 or past the last; -1 without pages.
int32_t SkeletonSprite_GetAtlasTexture(const SkeletonSprite* record, int32_t n);
bool SkeletonSprite_IsPremultiplied(const SkeletonSprite* record);

// Append, in the data's order, each animation, skin, bone or slot name to the ds_list as a
// string; false without data or list.
bool SkeletonSprite_ListAnimations(const SkeletonSprite* record, int32_t list);
bool SkeletonSprite_ListSkins(const SkeletonSprite* record, int32_t list);
bool SkeletonSprite_ListBones(const SkeletonSprite* record, int32_t list);
bool SkeletonSprite_ListSlots(const SkeletonSprite* record, int32_t list);
// Appends per slot a new ds_map {"name", "bone", "attachment": its setup attachment or "(none)"}.
bool SkeletonSprite_ListSlotData(const SkeletonSprite* record, int32_t list);
