/*
 * Holds an image as one tightly packed block of 32-bit pixels with alpha in the top byte. Allocate
 * and Free are where the block and its size fields are set and cleared; constructors, copies and
 * resizing go through them, so a failed step leaves an invalid, empty bitmap that the other
 * methods check for. FromRows and ToTBitmap convert from and to TBitmap. RemoveBackground makes
 * the key colour transparent, and Smooth then softens the edges this creates, so it has to come
 * second.
 */
#include "runner/graphics/images/Graphics_Bitmap32.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "runner/graphics/images/TBitmap.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {
constexpr uint32_t BITMAP32_ALPHA = 0xFF000000u;
constexpr uint32_t BITMAP32_COLOUR = 0x00FFFFFFu;
// Opaque here means an alpha of at least 1, not 255.
bool Bitmap32Opaque(uint32_t p) { return p >= 0x1000000u; }
}  // namespace

// The old pixels go first, so a failure of any kind leaves the bitmap empty and invalid rather
// than unchanged.
bool CBitmap32::Allocate(int32_t width, int32_t height) {
    Free();
    if (width < 0 || height < 0) return false;
    // 64 bits hold the product of any two non-negative sizes. The limit exists because the byte
    // size is kept as int32_t: 23170 x 23170 still fits with 2147395600 bytes.
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    if (bytes > uint64_t(std::numeric_limits<int32_t>::max())) return false;
    // A bitmap with a zero side is valid, and 4 bytes are asked for so that its pointer is not
    // null.
    m_pixels = static_cast<uint32_t*>(MemoryManager_Alloc(bytes > 0 ? bytes : 4, __FILE__, __LINE__, true));
    if (m_pixels == nullptr) return false;
    m_valid = true;
    m_width = width;
    m_height = height;
    m_byteSize = int32_t(bytes);
    return true;
}

void CBitmap32::Free() {
    if (m_pixels != nullptr) QN_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = false;
    m_width = m_height = m_byteSize = 0;
}

CBitmap32::~CBitmap32() { Free(); }

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour) {
    if (!Allocate(std::max(width, 1), std::max(height, 1))) return;
    // Swaps the lowest and third bytes of the colour and makes it opaque: 0x112233 becomes
    // 0xFF332211. Sizes below 1 were raised to 1 above.
    const uint32_t pixel = BITMAP32_ALPHA | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    std::fill(m_pixels, m_pixels + size_t(m_width) * size_t(m_height), pixel);
}

// With `keepAlpha` only 32-bit sources are taken; otherwise 24-bit ones too, and the result is
// fully opaque. Other formats return before anything is allocated.
void CBitmap32::FromRows(TBitmap& bitmap, bool keepAlpha) {
    const int32_t format = bitmap.GetFormat();
    if (format != TBITMAP_32BIT && (keepAlpha || format != TBITMAP_24BIT)) return;
    int32_t stride = 0;
    const uint8_t* pixels = bitmap.Lock(0, nullptr, &stride);
    // Only rows the block really holds are read.
    if (pixels == nullptr || !bitmap.HoldsRows() || !Allocate(bitmap.GetWidth(), bitmap.GetHeight())) return;
    const int32_t step = format == TBITMAP_24BIT ? 3 : 4;
    // A zero width holds no pixels, however many rows the header names.
    for (int32_t y = 0; y < m_height && m_width > 0; ++y) {
        // Source rows are `stride` bytes apart and may be padded, while the rows of the copy
        // follow each other directly.
        const uint8_t* row = pixels + size_t(y) * size_t(stride);
        uint32_t* out = m_pixels + size_t(y) * size_t(m_width);
        if (keepAlpha) {
            std::memcpy(out, row, size_t(m_width) * 4);
            continue;
        }
        for (int32_t x = 0; x < m_width; ++x) {
            const uint8_t* p = row + size_t(x) * size_t(step);
            // The three colour bytes keep their order and a fourth source byte is ignored: bytes
            // 0x10, 0x20, 0x30 become 0xFF302010.
            out[x] = BITMAP32_ALPHA | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        }
    }
    bitmap.Unlock(const_cast<uint8_t*>(pixels));
}

CBitmap32::CBitmap32(IBitmap& bitmap, bool removeBackground, bool smooth) {
    auto* t = dynamic_cast<TBitmap*>(&bitmap);
    // Only a TBitmap can be read here; another kind of IBitmap leaves the new bitmap without
    // pixels.
    if (t == nullptr) return;
    FromRows(*t, false);
    if (removeBackground) {
        RemoveBackground();
        // Pixels copied without their alpha are all opaque, so without the removal Smooth would
        // find no transparent pixel to work from.
        if (smooth) Smooth();
    }
}

CBitmap32::CBitmap32(TBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
    FromRows(bitmap, keepAlpha);
    if (removeBackground) {
        RemoveBackground();
        if (smooth) Smooth();
    }
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

CBitmap32::CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height) {
    // A rectangle that reaches outside the source is refused, not clipped. The sums are 64-bit so
    // that a large x plus width cannot overflow past the test.
    if (!other.m_valid || x < 0 || y < 0 || width < 0 || height < 0 || int64_t(x) + width > other.m_width ||
        int64_t(y) + height > other.m_height)
        return;
    if (!Allocate(width, height)) return;
    for (int32_t row = 0; row < height; ++row)
        std::memcpy(m_pixels + size_t(row) * size_t(width),
                    other.m_pixels + size_t(y + row) * size_t(other.m_width) + size_t(x), size_t(width) * 4);
}

void CBitmap32::Assign(const CBitmap32& other) {
    // Without this test Free would release the very pixels about to be copied.
    if (&other == this) return;
    Free();
    if (!other.m_valid || !Allocate(other.m_width, other.m_height)) return;
    std::memcpy(m_pixels, other.m_pixels, size_t(m_byteSize));
}

Bitmap32Bounds CBitmap32::GetOpaqueBounds() const {
    Bitmap32Bounds b;
    if (!m_valid || m_width == 0 || m_height == 0) return b;
    // Starts with the edges crossed, so the first opaque pixel pulls them in. The bounds are
    // inclusive: a single one at (2, 1) gives left = right = 2 and top = bottom = 1. With no
    // opaque pixel they stay crossed, as 3, 3, 0, 0 for a 4 x 4 image.
    b = {float(m_width - 1), float(m_height - 1), 0, 0};
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            if (!Bitmap32Opaque(m_pixels[size_t(y) * size_t(m_width) + size_t(x)])) continue;
            b.left = std::min(b.left, float(x));
            b.top = std::min(b.top, float(y));
            b.right = std::max(b.right, float(x));
            b.bottom = std::max(b.bottom, float(y));
        }
    return b;
}

TBitmap* CBitmap32::ToTBitmap() const {
    if (!m_valid) return nullptr;
    auto* bitmap = TBitmap_Create();
    bitmap->SetFormat(TBITMAP_32BIT);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
    if (pixels == nullptr) {
        delete bitmap;
        return nullptr;
    }
    // One copy for the whole image relies on 32-bit rows having no padding.
    std::memcpy(pixels, m_pixels, size_t(m_byteSize));
    bitmap->Unlock(pixels);
    return bitmap;
}

// Only the area common to both images changes, and the alpha can only fall. A pixel 0x00FF8000 in
// `other` has brightness (0 + 128 + 255) / 3 = 127: an alpha of 255 drops to 127, one of 100
// stays.
void CBitmap32::SetAlphaFromBrightness(const CBitmap32* other) {
    if (!m_valid || other == nullptr || !other->m_valid) return;
    const int32_t w = std::min(m_width, other->m_width), h = std::min(m_height, other->m_height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[size_t(y) * size_t(m_width) + size_t(x)];
            const uint32_t q = other->m_pixels[size_t(y) * size_t(other->m_width) + size_t(x)];
            const uint32_t brightness = ((q & 0xFF) + ((q >> 8) & 0xFF) + ((q >> 16) & 0xFF)) / 3;
            p = (p & BITMAP32_COLOUR) | std::min(p >> 24, brightness) << 24;
        }
}

void CBitmap32::Resize(int32_t width, int32_t height) {
    if (!m_valid || (width == m_width && height == m_height) || width < 0 || height < 0) return;
    const int32_t oldWidth = m_width, oldHeight = m_height;
    uint32_t* old = m_pixels;
    // Detaches the old block, since Allocate begins with Free and would release the pixels still
    // to be read. From here on `old` must be freed on each path.
    m_pixels = nullptr;
    if (!Allocate(width, height)) {
        QN_FREE(old);
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Takes the nearest source row at or before the scaled position: from 2 rows to 4, rows 0
        // to 3 read 0, 0, 1, 1. The 64-bit product cannot overflow.
        const size_t sy = size_t(int64_t(y) * oldHeight / height);
        for (int32_t x = 0; x < width; ++x)
            m_pixels[size_t(y) * size_t(width) + size_t(x)] =
                old[sy * size_t(oldWidth) + size_t(int64_t(x) * oldWidth / width)];
    }
    QN_FREE(old);
}

void CBitmap32::RemoveBackground() {
    if (!m_valid || m_width == 0 || m_height == 0) return;
    const int32_t w = m_width, h = m_height;
    uint32_t* p = m_pixels;
    // The key is the colour of the first pixel in the last row. Alpha plays no part in the
    // comparison.
    const uint32_t key = p[size_t(h - 1) * size_t(w)] & BITMAP32_COLOUR;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        if ((p[i] & BITMAP32_COLOUR) == key) p[i] &= BITMAP32_COLOUR;
    // Transparent pixels take the colour of an opaque neighbour, so filtering never bleeds the key in.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& q = p[size_t(y) * size_t(w) + size_t(x)];
            if (Bitmap32Opaque(q)) continue;
            const int32_t dx[4] = {-1, 1, 0, 0}, dy[4] = {0, 0, -1, 1};
            for (int k = 0; k < 4; ++k) {
                const int32_t nx = x + dx[k], ny = y + dy[k];
                if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                const uint32_t n = p[size_t(ny) * size_t(w) + size_t(nx)];
                if (!Bitmap32Opaque(n)) continue;
                // The colour is taken without its alpha, so the pixel stays transparent and cannot
                // serve as a source for the next one; the fill reaches one pixel deep. The first
                // opaque neighbour wins, in the order left, right, up, down.
                q = n & BITMAP32_COLOUR;
                break;
            }
        }
}

// Each transparent pixel takes 32 from the alpha of its neighbours, diagonals included, so pixels
// beside more transparency fade further: 255 next to three of them becomes 159.
void CBitmap32::Smooth() {
    if (!m_valid || m_width == 0 || m_height == 0) return;
    const int32_t w = m_width, h = m_height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (Bitmap32Opaque(m_pixels[size_t(y) * size_t(w) + size_t(x)])) continue;
            for (int32_t ny = std::max(0, y - 1); ny <= std::min(h - 1, y + 1); ++ny)
                for (int32_t nx = std::max(0, x - 1); nx <= std::min(w - 1, x + 1); ++nx) {
                    uint32_t& q = m_pixels[size_t(ny) * size_t(w) + size_t(nx)];
                    const uint32_t alpha = q >> 24;
                    // An alpha below 32 is left alone. Starting from 255 it stops at 31 after
                    // seven steps, so such a pixel does not turn transparent during the scan and
                    // wear down its own neighbours.
                    if (alpha >= 32) q = (q & BITMAP32_COLOUR) | (alpha - 32) << 24;
                }
        }
}
