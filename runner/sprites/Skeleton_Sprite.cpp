// Loading skeleton records. Page textures come either from the images a SPRT body carries (the
// preloaded table, one entry per stored image, handed out in page order and the last one reused
// for any further page) or, for files, from the PNG files the atlas names.
#include "runner/sprites/Skeleton_Sprite.h"

#include <cstring>
#include <vector>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/sprites/skeleton/Skel_TextKey.h"

namespace {

struct PreloadedTexture {
    int32_t width = 0, height = 0;
    uint32_t length = 0;
    const uint8_t* data = nullptr;
};

// Loader-wide, as the page request cannot be given more than the page and its path.
struct SkeletonLoader {
    std::vector<PreloadedTexture> preloaded;
    size_t cursor = 0;
    bool disposeTextures = false;
    // The skeleton's pages are one load of images: what its load has left (null: each page alone).
    ImageDecodeBudget* budget = nullptr;
};

SkeletonLoader& Loader() {
    static SkeletonLoader loader;
    return loader;
}

// The whole file from the save area, else the bundle; empty (false) when neither has it.
bool ReadAreaFile(const std::string& name, std::string* out) {
    int32_t size = 0;
    uint8_t* bytes = nullptr;
    if (LoadSave_SaveFileExists(name.c_str())) bytes = LoadSave_ReadSaveFile(name.c_str(), &size);
    else if (LoadSave_BundleFileExists(name.c_str())) bytes = LoadSave_ReadBundleFile(name.c_str(), &size);
    if (bytes == nullptr) return false;
    out->assign(reinterpret_cast<const char*>(bytes), size_t(size > 0 ? size : 0));
    QN_FREE(bytes);
    return true;
}

void CreatePageTexture(skel::AtlasPage& page, const std::string& path) {
    SkeletonLoader& loader = Loader();
    if (!loader.preloaded.empty()) {
        const PreloadedTexture& entry = loader.preloaded[loader.cursor];
        page.width = entry.width, page.height = entry.height;
        // The stored size names the page; the image's own bytes are decoded.
        page.texture = Texture_CreateFromData(entry.width, entry.height, entry.data, entry.length);
        if (loader.cursor + 1 < loader.preloaded.size()) ++loader.cursor;
        return;
    }
    std::string file;
    if (!ReadAreaFile(path, &file)) return;
    int32_t width = 0, height = 0;
    // A page file is outside input like any image a script loads: its size is judged first, against
    // what the skeleton's load has left (an atlas may name one large page many times).
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    ImageDecodeBudget alone;
    ImageDecodeBudget& budget = loader.budget != nullptr ? *loader.budget : alone;
    if (!PNG_GetSize(bytes, file.size(), &width, &height) || !budget.Take(width, height)) return;
    uint8_t* pixels = ReadPNG(bytes, file.size(), &width, &height, false);
    if (pixels != nullptr && width > 0 && height > 0) {
        page.width = width, page.height = height;
        page.texture = Texture_CreateFromData(width, height, pixels, uint32_t(width) * uint32_t(height) * 4);
    }
    ReadPNG_FreeState();
}

void DisposePageTexture(skel::AtlasPage& page, const std::string&) {
    // Only a skeleton sprite's own atlas frees its pages; other atlases borrow theirs.
    if (Loader().disposeTextures && page.texture >= 0) Texture_Free(page.texture);
    page.texture = -1;
}

// Atlas, then the data over it, into the record; false with the reader's line when either fails.
bool ReadTexts(SkeletonSprite& record, std::string_view json, std::string_view atlasText, const std::string& directory) {
    std::string why;
    record.atlas = skel::Atlas_Read(atlasText, directory, CreatePageTexture, &why);
    if (record.atlas == nullptr) {
        record.json = std::make_unique<skel::SkeletonJson>(nullptr);
        record.json->error = why;
        return false;
    }
    record.atlas->disposePage = DisposePageTexture;
    record.json = std::make_unique<skel::SkeletonJson>(record.atlas);
    record.data = record.json->Read(json);
    return record.data != nullptr;
}

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

SkeletonSprite::~SkeletonSprite() {
    data.reset();
    json.reset();
    clipper.reset();
    SkeletonLoader& loader = Loader();
    loader.disposeTextures = true;
    atlas.reset();
    loader.disposeTextures = false;
}

std::unique_ptr<SkeletonSprite> SkeletonSprite_LoadFromChunk(const uint8_t* body, uint64_t size, std::string* why) {
    auto fail = [&](const char* text) {
        if (why != nullptr) *why = text;
        return std::unique_ptr<SkeletonSprite>();
    };
    if (size < 16) return fail("the skeleton body is cut short");
    const int32_t version = int32_t(Word(body));
    const uint64_t jsonLength = Word(body + 8), atlasLength = Word(body + 12);
    if (version < 0 || version > 3) return fail("unknown skeleton body version");
    SkeletonLoader& loader = Loader();
    std::vector<PreloadedTexture> textures;
    uint64_t at = 16;
    if (version <= 1) {
        if (size < 28) return fail("the skeleton body is cut short");
        PreloadedTexture t{int32_t(Word(body + 20)), int32_t(Word(body + 24)), Word(body + 16), nullptr};
        at = 28;
        if (size - at < jsonLength || size - at - jsonLength < atlasLength ||
            size - at - jsonLength - atlasLength < t.length)
            return fail("the skeleton body runs past its entry");
        t.data = body + at + jsonLength + atlasLength;
        textures.push_back(t);
    } else {
        if (size < 20) return fail("the skeleton body is cut short");
        const uint32_t count = Word(body + 16);
        at = 20;
        if (size - at < jsonLength || size - at - jsonLength < atlasLength) return fail("the skeleton body runs past its entry");
        uint64_t image = at + jsonLength + atlasLength;
        for (uint32_t i = 0; i < count; ++i) {
            if (size - image < 12) return fail("the skeleton textures run past their entry");
            PreloadedTexture t{int32_t(Word(body + image)), int32_t(Word(body + image + 4)), Word(body + image + 8), nullptr};
            if (size - image - 12 < t.length) return fail("the skeleton textures run past their entry");
            t.data = body + image + 12;
            textures.push_back(t);
            image += 12 + uint64_t(t.length);
        }
    }
    // The texts are unscrambled in copies: the data file's bytes stay as they were read.
    std::string json(reinterpret_cast<const char*>(body + at), size_t(jsonLength));
    std::string atlasText(reinterpret_cast<const char*>(body + at + jsonLength), size_t(atlasLength));
    SkeletonText_Unscramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonText_Unscramble(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size());
    loader.preloaded = std::move(textures);
    loader.cursor = 0;
    auto record = std::make_unique<SkeletonSprite>();
    ImageDecodeBudget budget;
    loader.budget = &budget;
    const bool read = ReadTexts(*record, json, atlasText, "");
    loader.budget = nullptr;
    if (!read && record->json != nullptr)
        DebugConsole_Printf("Skeleton: %s\n", record->json->error.c_str());
    return record;
}

std::unique_ptr<SkeletonSprite> SkeletonSprite_LoadFromFile(const char* path) {
    if (path == nullptr) return nullptr;
    const std::string full = path;
    const size_t slash = full.find_last_of("/\\");
    const std::string directory = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? full : full.substr(slash + 1);
    const std::string base = file.substr(0, file.rfind('.'));
    Loader().preloaded.clear();
    std::string atlasText, json;
    // The skeleton is the file named, whatever the case of its extension; the atlas sits beside it.
    if (!ReadAreaFile(directory + base + ".atlas", &atlasText) || !ReadAreaFile(full, &json))
        return nullptr;
    auto record = std::make_unique<SkeletonSprite>();
    ImageDecodeBudget budget;
    Loader().budget = &budget;
    const bool read = ReadTexts(*record, json, atlasText, directory);
    Loader().budget = nullptr;
    // The log is written only for an atlas with a region and a page.
    if (record->atlas == nullptr || record->atlas->regions.empty()) return record;
    const skel::AtlasRegion& region = record->atlas->regions[0];
    const skel::AtlasPage& page = record->atlas->pages[0];
    DebugConsole_Printf("First region name: %s, x: %d, y: %d\n", region.name.c_str(), region.x, region.y);
    DebugConsole_Printf("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width, page.height);
    if (read) {
        const auto& skin = record->data->defaultSkin;
        DebugConsole_Printf("Default skin name: %s\n", skin != nullptr ? skin->name.c_str() : "");
    } else {
        DebugConsole_Printf("Error: %s\n", record->json->error.c_str());
    }
    return record;
}

bool SkeletonSprite_IsLoaded(const SkeletonSprite* record) {
    return record != nullptr && record->json != nullptr && record->data != nullptr && record->atlas != nullptr;
}

int32_t SkeletonSprite_GetAtlasCount(const SkeletonSprite* record) {
    return record != nullptr && record->atlas != nullptr ? int32_t(record->atlas->pages.size()) : 0;
}

int32_t SkeletonSprite_GetAtlasTexture(const SkeletonSprite* record, int32_t n) {
    const int32_t count = SkeletonSprite_GetAtlasCount(record);
    if (count == 0) return -1;
    if (n <= 0 || n >= count) n = 0;
    return record->atlas->pages[size_t(n)].texture;
}

bool SkeletonSprite_IsPremultiplied(const SkeletonSprite* record) { return record != nullptr && record->premultiplied; }
