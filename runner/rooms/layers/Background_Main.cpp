/*
 * Loads the background chunk into a table of records and names, and serves lookups and drawing
 * from it. Loading checks that each piece lies inside the image before reading it, then keeps
 * pointers into the image for texture entries and tile ids, so the image must outlive the table.
 * Records and names sit at the same index in two lists that grow and clear together. An empty slot
 * keeps its index, so lookups have to allow for null.
 */
#include "runner/rooms/layers/Background_Main.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/gamedata/GameData_Image.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/rooms/layers/Layer_Class.h"

namespace {

constexpr uint32_t ENTRY_HEAD_SIZE = 24;
// The tile id table starts right after these bytes.
constexpr uint32_t ENTRY_TILED_SIZE = 64;

// Records are held by pointer, so the address of a record, or of the entry inside it, stays valid
// when Background_Add makes the lists grow.
struct BackgroundTable {
    std::vector<std::unique_ptr<CBackground>> records;
    std::vector<std::unique_ptr<std::string>> names;
};

BackgroundTable& Table() {
    static BackgroundTable table;
    return table;
}

// Fills one record from the entry at this offset and answers false when any part lies outside the
// image. The fixed head is checked as a whole before its fields are read; a zero name reference
// gives an empty name.
bool ReadEntry(ImageReader& r, uint32_t at, CBackground* b, std::string* name) {
    if (r.Bytes(at, ENTRY_HEAD_SIZE) == nullptr) return false;
    const uint32_t nameRef = r.U32(at);
    const char* text = nameRef != 0 ? r.Text(nameRef) : "";
    if (text == nullptr) return false;
    *name = text;
    b->transparent = r.U32(at + 4) != 0;
    b->smooth = r.U32(at + 8) != 0;
    b->preload = r.U32(at + 12) != 0;
    // A zero offset means no texture entry: the size stays 0 and the draw methods do nothing.
    if (const uint32_t entryAt = r.U32(at + 16)) {
        const uint8_t* bytes = r.Bytes(entryAt, TEXTURE_PAGE_ENTRY_SIZE);
        if (bytes == nullptr) return false;
        b->entry = TexturePageEntry_Read(bytes);
        b->item = reinterpret_cast<const TexturePageEntry*>(bytes);
        b->hasEntry = true;
        b->width = b->entry.boundingWidth;
        b->height = b->entry.boundingHeight;
    }
    // The tile fields are present just in a version-2 game and when this word is at least 2 as a
    // signed number. Otherwise the entry ends with its head, and that counts as success.
    if (!Rooms_IsVersion2() || int32_t(r.U32(at + 20)) < 2) return true;
    if (r.Bytes(at, ENTRY_TILED_SIZE) == nullptr) return false;
    b->tileWidth = r.I32(at + 24);
    b->tileHeight = r.I32(at + 28);
    b->borderX = r.I32(at + 32);
    b->borderY = r.I32(at + 36);
    b->columns = r.I32(at + 40);
    b->frames = r.I32(at + 44);
    b->tileCount = r.I32(at + 48);
    b->frameTime = int64_t(r.U64(at + 56));
    // A negative count or frame number would make the table's size meaningless.
    if (b->tileCount < 0 || b->frames < 0) {
        r.Fail(at + 44);
        return false;
    }
    // Multiplied in 64 bits, because two large 32-bit counts would overflow and could then pass
    // the size check.
    const uint64_t ids = uint64_t(b->tileCount) * uint64_t(b->frames);
    if (!r.Fits(uint64_t(at) + ENTRY_TILED_SIZE, ids, 4)) return false;
    b->tileIds = r.Image().base + at + ENTRY_TILED_SIZE;
    return true;
}

}  // namespace

uint32_t CBackground::ImageTile(int32_t tile, int32_t frame) const {
    if (tileIds == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= frames) return 0;
    uint32_t k;
    // The ids are grouped by tile: with 4 frames, tile 3 at frame 2 is id 14, at byte 56. The copy
    // avoids a direct 32-bit read from a byte address that may be unaligned.
    std::memcpy(&k, tileIds + 4 * (uint64_t(tile) * uint64_t(frames) + uint64_t(frame)), 4);
    return k;
}

void CBackground::ImageTileOrigin(uint32_t k, int32_t* left, int32_t* top) const {
    if (columns <= 0) {
        *left = borderX, *top = borderY;
        return;
    }
    // With 4 columns, 16-pixel tiles and a border of 2, tile 6 is at column 2, row 1, so left is 2
    // * 20 + 2 = 42 and top is 22.
    const int32_t column = int32_t(k % uint32_t(columns)), row = int32_t(k / uint32_t(columns));
    *left = column * (tileWidth + 2 * borderX) + borderX;
    *top = row * (tileHeight + 2 * borderY) + borderY;
}

void CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
    if (!hasEntry) return;
    const float radians = angle * 3.1415927f / 180.0f;
    TPageItem_DrawGeneral(&entry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
}

void CBackground::DrawPartExt(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              uint32_t colour, float alpha) const {
    if (hasEntry) TPageItem_DrawPartExt(&entry, left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha) const {
    if (!hasEntry) return;
    TPageItem_DrawTiled(&entry, 0, 0, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop, areaWidth, areaHeight,
                        colour, alpha);
}

bool Background_Load(const DataImage& image, uint64_t data, uint32_t length) {
    ImageReader r(image, "BGND", data, length);
    if (!r.Fits(data, length, 1) || length < 4) return false;
    const uint32_t count = r.U32(data);
    if (!r.Fits(data + 4, count, 4)) return false;
    BackgroundTable& t = Table();
    t.records.clear();
    t.names.clear();
    t.records.resize(count);
    t.names.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = r.U32(data + 4 + 4ull * i);
        // A zero offset leaves the slot null, so later backgrounds keep their numbers.
        if (at == 0) continue;
        auto record = std::make_unique<CBackground>();
        std::string name;
        if (!ReadEntry(r, at, record.get(), &name)) return false;
        t.records[i] = std::move(record);
        t.names[i] = std::make_unique<std::string>(std::move(name));
    }
    return !r.Failed();
}

void Background_Reset() {
    Table().records.clear();
    Table().names.clear();
}

int32_t Background_Add(const CBackground& record, const char* name) {
    BackgroundTable& t = Table();
    t.records.push_back(std::make_unique<CBackground>(record));
    t.names.push_back(std::make_unique<std::string>(name != nullptr ? name : ""));
    return int32_t(t.records.size() - 1);
}

void Background_Free() { Background_Reset(); }

CBackground* Background_Get(int32_t index) {
    auto& records = Table().records;
    if (index < 0 || size_t(index) >= records.size()) return nullptr;
    return records[size_t(index)].get();
}

bool Background_Exists(int32_t index) { return Background_Get(index) != nullptr; }

int32_t Background_FindByName(const char* name) {
    if (name == nullptr) return -1;
    auto& names = Table().names;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] != nullptr && *names[i] == name) return int32_t(i);
    return -1;
}

const char* Background_GetName(int32_t index) {
    auto& names = Table().names;
    if (index < 0 || size_t(index) >= names.size() || names[size_t(index)] == nullptr) return "<undefined>";
    return names[size_t(index)]->c_str();
}

int32_t Background_Count() { return int32_t(Table().records.size()); }

// The entry in the data file is preferred over the record's own copy. Without either, the page
// index is the handle.
intptr_t Background_GetTPageItem(int32_t index) {
    const CBackground* b = Background_Get(index);
    if (b == nullptr) return -1;
    if (!b->hasEntry) return b->texture;
    return reinterpret_cast<intptr_t>(b->item != nullptr ? b->item : &b->entry);
}

// The second fmod is for negative values: -3 with 10 gives -3, then 7. For 13 it gives 3, then 13,
// then 3 again. A b of 0 or less would make no range, so a is returned.
float Math_WrapFloat(float a, float b) {
    if (b <= 0) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}
