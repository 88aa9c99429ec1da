// The sprite table, its name map and the SPRT reader.
//
// Names are looked up by their full text. Every offset the chunk gives goes through the image
// reader, so a corrupt chunk ends loading with a fault naming SPRT instead of reading outside the
// data file; a sprite's stored masks must lie whole inside the image before the sprite keeps them.
#include "runner/sprites/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "runner/gamedata/GameData_Header.h"
#include "runner/gamedata/GameData_Image.h"
#include "runner/graphics/textures/Draw_TextureSeam.h"
#include "runner/runtime/errors/Console.h"
#include "runner/sprites/NineSlice.h"
#include "runner/sprites/Skeleton_Sprite.h"
#include "runner/sprites/Sprite_Edit.h"
#include "runner/sprites/Sprite_Frames.h"
#include "runner/sprites/Vector_Sprite.h"

SpriteSlots g_spriteSlots;

namespace {

struct SpriteTable {
    std::vector<std::unique_ptr<CSprite>> slots;
    std::vector<std::unique_ptr<char[]>> names;
    std::unordered_map<std::string, int32_t> byName;
    std::string skeletonError;
    int32_t skeletonErrors = 0;  // skeleton failures since the table was last started
};

SpriteTable& Table() {
    static SpriteTable table;
    return table;
}

// Called after every change to the number or the storage of the slots.
void PublishSlots() {
    const SpriteTable& t = Table();
    g_spriteSlots = SpriteSlots{t.slots.data(), t.slots.size()};
}

std::unique_ptr<char[]> CopyName(const char* name) {
    if (name == nullptr) return nullptr;
    const size_t length = std::strlen(name);
    auto copy = std::make_unique<char[]>(length + 1);
    std::memcpy(copy.get(), name, length + 1);
    return copy;
}

// Stores the record in slot i with its name, replacing what the slot held.
void Place(int32_t i, std::unique_ptr<CSprite> sprite, const char* name) {
    SpriteTable& t = Table();
    if (size_t(i) >= t.slots.size()) {
        t.slots.resize(size_t(i) + 1);
        t.names.resize(size_t(i) + 1);
        PublishSlots();
    }
    t.names[size_t(i)] = CopyName(name);
    if (sprite != nullptr) {
        sprite->index = i;
        sprite->name = t.names[size_t(i)].get();
        if (sprite->name != nullptr) t.byName[sprite->name] = i;
    }
    t.slots[size_t(i)] = std::move(sprite);
}

void ReportSkeletonFailure(const char* name, const char* detail) {
    char line[512];
    std::snprintf(line, sizeof line, "Spine Error Detected: %s - %s\n", name != nullptr ? name : "", detail);
    Table().skeletonError = line;
    ++Table().skeletonErrors;
    const std::string bangs(77, '!');
    MainConsole->Printf("%s\n%s\n%s%s\n%s\n", bangs.c_str(), bangs.c_str(), line, bangs.c_str(), bangs.c_str());
}

// The bitmap body: frame entries, then the stored masks.
bool ReadBitmapBody(ImageReader& r, uint64_t body, CSprite& s, bool usesLayers) {
    if (usesLayers && s.frameCount == 0) {
        s.frameCount = r.I32(body);
        body += 4;
    }
    if (s.frameCount < 0 || !r.Fits(body, uint64_t(s.frameCount), 4)) {
        r.Fail(body);
        return false;
    }
    s.frameItems.assign(size_t(s.frameCount), nullptr);
    for (int32_t f = 0; f < s.frameCount; ++f) {
        const uint32_t item = r.U32(body + 4ull * uint32_t(f));
        if (item != 0)
            s.frameItems[size_t(f)] =
                reinterpret_cast<const TexturePageEntry*>(r.Bytes(item, PAGE_ENTRY_BYTES));
    }
    body += 4ull * uint32_t(s.frameCount);
    const int32_t maskCount = r.I32(body);
    if (maskCount > 0) {
        // Masks of a sprite without pixels cannot be laid out: the entry is corrupt.
        if (s.width <= 0 || s.height <= 0) {
            r.Fail(body);
            return false;
        }
        if (!r.Fits(body + 4, uint64_t(maskCount), s.MaskBytes())) return false;
        s.storedMasks = r.Bytes(body + 4, uint64_t(maskCount) * s.MaskBytes());
        s.storedMaskCount = maskCount;
        s.perFrameMasks = maskCount == s.frameCount;
    }
    s.cullRadius = Sprite_CullRadius(s.originX, s.originY, s.width, s.height);
    return !r.Failed();
}

// The nine-slice block at `at` (0: none): four guides, enabled, five tile modes.
bool ReadNineSlice(ImageReader& r, uint32_t at, CSprite* s) {
    if (at == 0) return true;
    if (r.Bytes(at, 40) == nullptr) return false;
    auto* d = new CNineSliceData();
    d->left = r.I32(at), d->top = r.I32(at + 4), d->right = r.I32(at + 8), d->bottom = r.I32(at + 12);
    d->enabled = r.I32(at + 16) != 0;
    for (int32_t i = 0; i < NINESLICE_SLOTS; ++i) d->tileModes[i] = r.I32(at + 20 + 4 * uint64_t(i));
    d->MarkStale();
    Sprite_SetNineSlice(s, d);
    return true;
}

// The sprite's own sequence at `at` (0: none): a word the reader passes over, then one sequence
// record. A record that is malformed or runs outside the file fails the chunk.
bool ReadSpriteSequence(ImageReader& r, uint32_t at, CSprite& s) {
    if (at == 0) return true;
    if (r.Bytes(at, 4) == nullptr) {
        MainConsole->Printf("Sprite %s: its sequence offset %u lies outside the data file\n", s.name != nullptr ? s.name : "", at);
        return false;
    }
    const SpriteUpHooks& hooks = Sprite_UpHooks();
    if (hooks.loadSequence == nullptr) {
        // Only a program without the sequences floor (a sprites-only tool or test) gets here.
        DebugConsole_Printf("Sprite %s: the sequences floor is not installed; it plays no sequence\n", s.name != nullptr ? s.name : "");
        return true;
    }
    std::string why;
    CSequence* sequence = hooks.loadSequence(r.Image().base, r.Image().size, uint64_t(at) + 4, &why);
    if (sequence == nullptr) {
        MainConsole->Printf("Sprite %s: its sequence is malformed: %s\n", s.name != nullptr ? s.name : "", why.c_str());
        r.Fail(at);
        return false;
    }
    if (hooks.sequenceOrigin != nullptr) {
        float x = 0, y = 0;
        hooks.sequenceOrigin(sequence, &x, &y);
        // Origins beyond the int range would be undefined to convert; such a record is corrupt.
        if (!(std::fabs(x) < 2147483648.0f && std::fabs(y) < 2147483648.0f)) {
            MainConsole->Printf("Sprite %s: its sequence's origin is out of range\n", s.name != nullptr ? s.name : "");
            if (hooks.releaseSequence != nullptr) hooks.releaseSequence(sequence);
            r.Fail(at);
            return false;
        }
        s.originX = int32_t(x);
        s.originY = int32_t(y);
    }
    s.sequence = sequence;
    return true;
}

// The skeleton body: whatever it holds, the sprite stays, with the frame count of skeletons; a
// body that cannot be read leaves it without a skeleton, after the error lines.
bool ReadSkeletonBody(ImageReader& r, uint64_t body, CSprite& s) {
    s.frameCount = SPRITE_SKELETON_FRAME_COUNT;
    const DataImage& image = r.Image();
    std::string why = "the skeleton body lies outside the data file";
    std::unique_ptr<SkeletonSprite> record;
    if (body < image.size) record = SkeletonSprite_LoadFromChunk(image.base + body, image.size - body, &why);
    if (record != nullptr && SkeletonSprite_IsLoaded(record.get())) {
        s.skeleton = std::move(record);
        return true;
    }
    if (record != nullptr) why = record->json != nullptr ? record->json->error : "the skeleton could not be read";
    ReportSkeletonFailure(s.name, why.c_str());
    return true;
}

// The vector body: its format version, from version 8 the page items its fills use, then the
// shapes and timeline. A body that is refused leaves the sprite without frames, after its line.
bool ReadVectorBody(ImageReader& r, uint64_t body, CSprite& s) {
    s.entryDefined = true;
    s.frameCount = 0;
    const int32_t version = r.I32(body);
    uint64_t at = body + 4;
    if (version >= 8) {
        const int32_t items = r.I32(at);
        if (items < 0 || !r.Fits(at + 4, uint64_t(items), 4)) {
            r.Fail(at);
            return false;
        }
        s.frameItems.assign(size_t(items), nullptr);
        for (int32_t i = 0; i < items; ++i) {
            const uint32_t item = r.U32(at + 4 + 4ull * uint32_t(i));
            if (item != 0)
                s.frameItems[size_t(i)] = reinterpret_cast<const TexturePageEntry*>(r.Bytes(item, PAGE_ENTRY_BYTES));
        }
        at += 4 + 4ull * uint32_t(items);
    }
    if (r.Failed()) return false;
    const DataImage& image = r.Image();
    if (at >= image.size || !Vector_LoadReported(s, image.base + at, size_t(image.size - at), s.originX, s.originY))
        s.frameCount = 0;
    return true;
}

bool LoadFromChunk(ImageReader& r, uint64_t e, CSprite& s) {
    // The data-file generation flag: major version above 1.
    const bool usesLayers = Game_Header().version2;
    s.width = r.I32(e + 4);
    s.height = r.I32(e + 8);
    // File order: left, right, bottom, top.
    s.bboxLeft = float(r.I32(e + 12));
    s.bboxRight = float(r.I32(e + 16));
    s.bboxBottom = float(r.I32(e + 20));
    s.bboxTop = float(r.I32(e + 24));
    s.transparent = r.I32(e + 28) != 0;
    s.smooth = r.I32(e + 32) != 0;
    s.preload = r.I32(e + 36) != 0;
    s.bboxMode = r.I32(e + 40);
    const int32_t collisionKind = r.I32(e + 44);
    s.precise = collisionKind == 1;
    s.rotatedBox = collisionKind == 2;
    s.originX = r.I32(e + 48);
    s.originY = r.I32(e + 52);
    const int32_t word = r.I32(e + 56);
    uint64_t body = e + 60;
    if (word == -1) {
        const int32_t version = std::min(r.I32(e + 60), 3);
        s.kind = r.I32(e + 64);
        body = e + 68;
        if (usesLayers) {
            s.playbackSpeed = r.F32(e + 68);
            s.speedType = r.I32(e + 72);
            body = version >= 3 ? e + 84 : (version == 2 ? e + 80 : e + 76);
            if (version >= 2 && !ReadSpriteSequence(r, r.U32(e + 76), s)) return false;
            if (version >= 3 && !ReadNineSlice(r, r.U32(e + 80), &s)) return false;
        }
    } else {
        s.frameCount = word;
    }
    if (r.Failed()) return false;
    switch (s.kind) {
        case SPRITE_KIND_BITMAP: return ReadBitmapBody(r, body, s, usesLayers);
        case SPRITE_KIND_VECTOR: return ReadVectorBody(r, body, s);
        case SPRITE_KIND_SKELETAL: return ReadSkeletonBody(r, body, s);
        default: return true;
    }
}

}  // namespace

int32_t Sprite_CullRadius(int32_t ox, int32_t oy, int32_t w, int32_t h) {
    // The distances are taken in 64 bits and the radius held to the int range: a data file may
    // give any size and origin.
    auto corner = [](int64_t dx, int64_t dy) {
        return std::ceil(std::sqrt(float(dx) * float(dx) + float(dy) * float(dy)));
    };
    const int64_t right = int64_t(w) - ox, bottom = int64_t(h) - oy;
    const float radius =
        std::max(std::max(corner(ox, oy), corner(right, oy)), std::max(corner(ox, bottom), corner(right, bottom)));
    return radius < 2147483648.0f ? int32_t(radius) : INT32_MAX;
}

bool Sprite_Exists(int32_t spriteIndex) { return Sprite_Get(spriteIndex) != nullptr; }

int32_t Sprite_Add(const CSprite& sprite) {
    const int32_t index = int32_t(Table().slots.size());
    Place(index, std::make_unique<CSprite>(sprite), sprite.name);
    return index;
}

bool Sprite_Delete(int32_t spriteIndex) {
    CSprite* sprite = Sprite_Get(spriteIndex);
    if (sprite == nullptr) return false;
    SpriteTable& t = Table();
    Sprite_FreeTextures(*sprite);
    Sprite_SetNineSlice(sprite, nullptr);
    if (sprite->sequence != nullptr && Sprite_UpHooks().releaseSequence != nullptr)
        Sprite_UpHooks().releaseSequence(sprite->sequence);
    sprite->sequence = nullptr;
    if (sprite->name != nullptr) {
        const auto found = t.byName.find(sprite->name);
        if (found != t.byName.end() && found->second == spriteIndex) t.byName.erase(found);
    }
    t.slots[size_t(spriteIndex)].reset();
    t.names[size_t(spriteIndex)].reset();
    return true;
}

int32_t Sprite_FindByName(const char* name) {
    if (name == nullptr) return -1;
    const auto found = Table().byName.find(name);
    return found != Table().byName.end() ? found->second : -1;
}

const char* Sprite_GetName(int32_t spriteIndex) {
    const CSprite* sprite = Sprite_Get(spriteIndex);
    return sprite != nullptr && sprite->name != nullptr ? sprite->name : "<undefined>";
}

int32_t Sprite_CountUsed() {
    int32_t used = 0;
    for (const auto& slot : Table().slots) used += slot != nullptr ? 1 : 0;
    return used;
}

int32_t Sprite_Count() { return int32_t(Table().slots.size()); }

void Sprite_Init() {
    Sprite_FreeAll();
    Table().byName.clear();
    Table().skeletonErrors = 0;
}

bool Sprite_Load(const DataImage& image, uint64_t data, uint32_t length) {
    ImageReader r(image, "SPRT", data, length);
    if (!r.Fits(data, length, 1)) return false;
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    SpriteTable& t = Table();
    t.slots.clear();
    t.names.clear();
    t.slots.resize(count);
    t.names.resize(count);
    PublishSlots();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = r.U32(data + 4 + 4ull * i);
        if (entry == 0) continue;
        const char* name = r.Text(r.U32(entry));
        auto sprite = std::make_unique<CSprite>();
        sprite->name = name;
        if (!LoadFromChunk(r, entry, *sprite) || r.Failed()) return false;
        Place(int32_t(i), std::move(sprite), name);
    }
    return true;
}

void Sprite_FreeAll() {
    SpriteTable& t = Table();
    // Frames made at run time hold texture pages of their own.
    for (auto& sprite : t.slots)
        if (sprite) Sprite_FreeTextures(*sprite);
    // Nine-slice objects are left to the collector and the object container, which may be gone
    // already at game end: they are not touched here.
    t.slots.clear();
    PublishSlots();
    NineSlice_ForgetScriptClass();
    t.slots.shrink_to_fit();
    PublishSlots();
    t.names.clear();
    t.names.shrink_to_fit();
}

const char* Sprite_SkeletonErrorText() { return Table().skeletonError.c_str(); }
int32_t Sprite_SkeletonErrorCount() { return Table().skeletonErrors; }
