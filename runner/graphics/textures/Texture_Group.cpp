/*
 * Builds the tables of texture groups and embedded images from their data chunks and answers
 * lookups on them. A chunk is read into a local vector that replaces the table only after the
 * checks have passed, so a refused chunk leaves the old table as it was. The setup pass then
 * translates page numbers and ties texture records to their groups; it runs at load when the
 * texture page ids already exist, otherwise at a later call. From then on the group flags are
 * derived from the page records on request.
 */
#include "runner/graphics/textures/Texture_Group.h"

#include <cstring>

#include "runner/gamedata/GameData_Header.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Texture_Page.h"

namespace texture_group_detail {
// The lookups hand out pointers into this vector, so they go stale when a chunk load replaces it
// or TextureGroup_FreeAll clears it.
std::vector<TextureGroup> g_list;
}  // namespace texture_group_detail

namespace {

using texture_group_detail::g_list;

constexpr const char* INTERNAL_PREFIX = "__ZK__";
constexpr const char* FALLBACK_NAME = "fallbacktexture";

struct GroupTables {
    std::vector<EmbeddedImage> images;
    const EmbeddedImage* fallback = nullptr;
    SkeletonAtlasResolver atlas;
    bool pagesSetUp = false;  // RemapPages turns TXTR numbers into page indices exactly once
};
GroupTables g_groups;

// An int32 count and that many int32 values at `offset`; empty for offset 0.
bool ReadList(ImageReader& r, uint32_t offset, std::vector<int32_t>& out) {
    out.clear();
    if (offset == 0) return true;
    const uint32_t count = r.U32(offset);
    // The count comes from the data, so it is checked against the image before anything is
    // allocated for it.
    if (!r.Fits(uint64_t(offset) + 4, count, 4)) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = r.I32(uint64_t(offset) + 4 + 4ull * i);
    return !r.Failed();
}

}  // namespace

bool TextureGroup_IsInternal(const TextureGroup& group) {
    return group.name != nullptr && std::strncmp(group.name, INTERNAL_PREFIX, std::strlen(INTERNAL_PREFIX)) == 0;
}

bool EmbeddedImage_LoadChunk(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "EMBI", d, length);
    if (!r.Fits(d, length, 1) || length < 8 || r.U32(d) != 1) return false;
    const uint32_t count = r.U32(d + 4);
    if (!r.Fits(d + 8, count, 8)) return false;
    std::vector<EmbeddedImage> images(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Pairs are 8 bytes: pair 2 has its name offset at d + 24 and its entry offset at d + 28.
        // A zero entry offset leaves the entry null.
        images[i].name = r.Text(r.U32(d + 8 + 8ull * i));
        const uint32_t entry = r.U32(d + 12 + 8ull * i);
        images[i].entry = entry != 0 ? r.Bytes(entry, TEXTURE_PAGE_ENTRY_SIZE) : nullptr;
    }
    if (r.Failed()) return false;
    g_groups.images = std::move(images);
    // The old fallback pointed into the vector just replaced, so EmbeddedImage_FindFallback has to
    // run again.
    g_groups.fallback = nullptr;
    return true;
}

void EmbeddedImage_FindFallback() { g_groups.fallback = EmbeddedImage_FindByName(FALLBACK_NAME, true); }
const EmbeddedImage* EmbeddedImage_Fallback() { return g_groups.fallback; }

const EmbeddedImage* EmbeddedImage_FindByName(const char* name, bool substring) {
    if (name == nullptr) return nullptr;
    for (const EmbeddedImage& image : g_groups.images) {
        if (image.name == nullptr) continue;
        if (substring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
    }
    return nullptr;
}

bool TextureGroup_LoadChunk(const DataImage& image, uint64_t d, uint32_t length) {
    ImageReader r(image, "TGIN", d, length);
    if (!r.Fits(d, length, 1) || length < 8 || r.I32(d) > 1) return false;
    const uint32_t count = r.U32(d + 4);
    if (!r.Fits(d + 8, count, 4)) return false;
    std::vector<TextureGroup> groups(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = r.U32(d + 8 + 4ull * i);
        // Nine 4-byte fields, the last at e + 32, make up the 36 bytes.
        if (!r.Fits(e, 36, 1)) return false;
        TextureGroup& g = groups[i];
        g.name = r.Text(r.U32(e));
        g.directory = r.Text(r.U32(e + 4));
        g.extension = r.Text(r.U32(e + 8));
        g.loadType = r.I32(e + 12);
        g.loaded = g.loadType == 0;
        if (!ReadList(r, r.U32(e + 16), g.pages) || !ReadList(r, r.U32(e + 20), g.sprites) ||
            !ReadList(r, r.U32(e + 24), g.skeletonSprites) || !ReadList(r, r.U32(e + 28), g.fonts) ||
            !ReadList(r, r.U32(e + 32), g.tilesets)) {
            return false;
        }
        // Taken before the atlas pages are appended, because RemapPages must leave those alone: 2
        // chunk pages and a skeleton with 3 atlases give 5 pages, of which the first 2 are
        // remapped.
        g.chunkPageCount = int32_t(g.pages.size());
        if (g_groups.atlas.count != nullptr && g_groups.atlas.page != nullptr) {
            for (int32_t skeleton : g.skeletonSprites) {
                const int32_t atlases = g_groups.atlas.count(skeleton);
                for (int32_t a = 0; a < atlases; ++a) g.pages.push_back(g_groups.atlas.page(skeleton, a));
            }
        }
    }
    if (r.Failed()) return false;
    g_list = std::move(groups);
    g_groups.pagesSetUp = false;
    if (!Game_CodeLink().texturePageIds.empty()) TextureGroup_SetupPages();
    return true;
}

// Rewrites the lists in place, so it must run once per load: with texture page ids {1, 2}, number
// 0 becomes 1, and a second pass would turn that into 2.
void TextureGroup_RemapPages() {
    const std::vector<int32_t>& txtr = Game_CodeLink().texturePageIds;
    for (TextureGroup& g : g_list) {
        for (int32_t i = 0; i < g.chunkPageCount; ++i) {
            const int32_t n = g.pages[size_t(i)];
            if (n >= 0 && size_t(n) < txtr.size()) g.pages[size_t(i)] = txtr[size_t(n)];
        }
    }
}

void TextureGroup_AssignPages() {
    for (size_t gi = 0; gi < g_list.size(); ++gi) {
        const TextureGroup& g = g_list[gi];
        // A page listed by several groups ends up tied to the last of them, whereas
        // TextureGroup_FindByTexture answers the first.
        for (int32_t page : g.pages) {
            if (TextureRecord* record = Texture_GetRecord(page)) {
                record->group = int32_t(gi);
                record->internalGroup = TextureGroup_IsInternal(g);
            }
        }
    }
}

void TextureGroup_SetupPages() {
    if (g_groups.pagesSetUp) return;
    TextureGroup_RemapPages();
    TextureGroup_AssignPages();
    g_groups.pagesSetUp = true;
}

void Textures_FinishSetup() {
    EmbeddedImage_FindFallback();
    TextureGroup_SetupPages();
}

int32_t TextureGroup_Count() { return int32_t(g_list.size()); }

TextureGroup* TextureGroup_Find(const char* name, int32_t* index) {
    if (name == nullptr) return nullptr;
    for (size_t i = 0; i < g_list.size(); ++i) {
        const char* n = g_list[i].name;
        if (n != nullptr && std::strcmp(n, name) == 0) {
            if (index != nullptr) *index = int32_t(i);
            return &g_list[i];
        }
    }
    return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t page) {
    for (TextureGroup& g : g_list) {
        for (int32_t p : g.pages) if (p == page) return &g;
    }
    return nullptr;
}

// Starts with both flags set and lets pages take them away, so a group without pages counts as
// loaded and fetched. The walk stops at the first page that lacks a texture of its own.
void TextureGroup_RefreshStatus(int32_t group) {
    TextureGroup* g = TextureGroup_Get(group);
    if (g == nullptr) return;
    g->loaded = g->fetched = true;
    g->error = false;
    for (int32_t page : g->pages) {
        const TextureRecord* record = Texture_GetRecord(page);
        if (record == nullptr) {
            g->loaded = g->fetched = false;
            return;
        }
        // Tested before the texture, since a page that failed to load usually has none and the
        // walk would end without noting the error.
        if (record->loadError != 0) g->error = true;
        if (record->texture == nullptr || record->placeholder) {
            g->loaded = g->fetched = false;
            return;
        }
        if (!(record->texture->flags & DTEX_CREATED)) g->fetched = false;
    }
}

void TextureGroup_ClearLoaded(int32_t group) {
    if (TextureGroup* g = TextureGroup_Get(group)) g->loaded = false;
}

// The atlas resolver stays set, so groups loaded later still get their skeleton pages.
void TextureGroup_FreeAll() {
    g_list.clear();
    g_groups.images.clear();
    g_groups.fallback = nullptr;
    g_groups.pagesSetUp = false;
}

void TextureGroup_SetSkeletonAtlasResolver(const SkeletonAtlasResolver& resolver) { g_groups.atlas = resolver; }
