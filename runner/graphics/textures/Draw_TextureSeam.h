// Where drawing meets texture pages. The texture-page code fills this table at start; until it
// does, no number is a loadable page and no handle names a page entry, so whatever asks for a page
// gets none and textured drawing is refused rather than drawn from a guess.
//
// A TexturePageEntry is the 22-byte page item of the data file (eleven little-endian int16: source
// x, y, width, height; target x, y, width, height; bounding width, height; page), used in place.
#pragma once

#include <cstdint>
#include <cstring>

struct DeviceTexture;
struct TexturePageEntry;

struct DrawTextureHooks {
    // True when the value is a texture page index; the page is then loaded at once.
    bool (*requestPage)(int64_t value) = nullptr;
    // The page's device texture and size in texels; null / false when it has none.
    DeviceTexture* (*pageTexture)(int32_t page) = nullptr;
    bool (*pageSize)(int32_t page, float* width, float* height) = nullptr;
    // The entry a script handle names, or null when it names none.
    const TexturePageEntry* (*entryFromHandle)(intptr_t handle) = nullptr;
};

void Draw_SetTextureHooks(const DrawTextureHooks& hooks);
const DrawTextureHooks& Draw_TextureHooks();

enum TexturePageEntryWord : int {
    TPE_SOURCE_X, TPE_SOURCE_Y, TPE_SOURCE_WIDTH, TPE_SOURCE_HEIGHT,
    TPE_TARGET_X, TPE_TARGET_Y, TPE_TARGET_WIDTH, TPE_TARGET_HEIGHT,
    TPE_BOUNDING_WIDTH, TPE_BOUNDING_HEIGHT, TPE_PAGE, TPE_WORD_COUNT
};
// Entries sit unaligned inside the data file: they are only ever read byte-wise.
constexpr size_t PAGE_ENTRY_BYTES = 22;

// One word of an entry.
inline int16_t TexturePageEntry_Word(const TexturePageEntry* entry, int word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(entry) + 2 * word;
    return int16_t(uint16_t(bytes[0] | bytes[1] << 8));
}
