/*
 * Keeps each image in a single heap block, header first and rows after it, and moves such blocks
 * between a loader and the bitmaps. BitmapLoader_CreateFromPixels builds a block with a full
 * header; CreateFrame duplicates it and passes the duplicate to Attach, which reads the size back
 * out of the header before taking the block over. A bitmap can also start empty: the setters fix
 * size and format, then Lock allocates. Ownership is by raw pointer, so each path either stores a
 * block or frees it.
 */
#include "runner/graphics/images/TBitmap.h"

#include <cstring>
#include <limits>

#include "runner/runtime/memory/MemoryManager.h"

namespace {
int32_t TBitmapReadWord(const uint8_t* block, size_t at) {
    int32_t v;
    std::memcpy(&v, block + at, 4);
    return v;
}
void TBitmapWriteWord(uint8_t* block, size_t at, int32_t v) { std::memcpy(block + at, &v, 4); }
void TBitmapWriteHalf(uint8_t* block, size_t at, int16_t v) { std::memcpy(block + at, &v, 2); }

// Blocks stay below what a 32-bit size can count.
constexpr uint64_t TBITMAP_MAX_BLOCK = std::numeric_limits<uint32_t>::max() / 2;

// Takes the size in 64 bits so that a caller's sum reaches the limit check uncut; sizes that pass
// also fit the uint32_t block sizes.
uint8_t* TBitmapNewBlock(uint64_t size) {
    if (size > TBITMAP_MAX_BLOCK) return nullptr;
    return static_cast<uint8_t*>(MemoryManager_Alloc(size, __FILE__, __LINE__, true));
}

// A depth not listed, 0 included, counts as 32 bits.
int32_t TBitmapFormatOfBits(int32_t bits) {
    switch (bits) {
        case 1: return TBITMAP_1BIT;
        case 4: return TBITMAP_4BIT;
        case 8: return TBITMAP_8BIT;
        case 15: return TBITMAP_15BIT;
        case 16: return TBITMAP_16BIT;
        case 24: return TBITMAP_24BIT;
        default: return TBITMAP_32BIT;
    }
}
}  // namespace

// Rows are not padded: 24 bits at width 5 gives 15, not 16. A width whose stride would overflow
// int32_t gives 0.
int32_t TBitmap_Stride(int32_t format, int32_t width) {
    if (width < 0) return 0;
    switch (format) {
        case TBITMAP_1BIT: return width / 8;
        case TBITMAP_4BIT: return width / 2;
        case TBITMAP_8BIT: return width;
        case TBITMAP_15BIT:
        case TBITMAP_16BIT: return width > std::numeric_limits<int32_t>::max() / 2 ? 0 : 2 * width;
        case TBITMAP_24BIT: return width > std::numeric_limits<int32_t>::max() / 3 ? 0 : 3 * width;
        default: return width > std::numeric_limits<int32_t>::max() / 4 ? 0 : 4 * width;
    }
}

TBitmap::~TBitmap() { FreePixels(); }

// The setters only recompute the stride and never resize an existing block, so set size and format
// before the first Lock, or call FreePixels in between.
void TBitmap::SetWidth(int32_t width) {
    m_width = width;
    m_stride = TBitmap_Stride(m_format, m_width);
}

void TBitmap::SetHeight(int32_t height) {
    m_height = height;
    m_stride = TBitmap_Stride(m_format, m_width);
}

void TBitmap::SetFormat(int32_t format) {
    m_format = format;
    m_stride = TBitmap_Stride(m_format, m_width);
}

uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) {
    if (m_block == nullptr) {
        // A negative height would turn into a huge unsigned factor in the size below.
        if (m_height < 0) return nullptr;
        // For example, 100 x 50 at 32 bits: stride 400, so 52 + 20000 = 20052 bytes.
        m_block = TBitmapNewBlock(uint64_t(TBITMAP_PIXEL_OFFSET) + uint64_t(m_stride) * uint64_t(m_height));
        if (m_block == nullptr) return nullptr;
        m_blockSize = uint32_t(TBITMAP_PIXEL_OFFSET + uint64_t(m_stride) * uint64_t(m_height));
        TBitmapWriteWord(m_block, 8, TBITMAP_PIXEL_OFFSET);
        m_pixels = m_block + TBITMAP_PIXEL_OFFSET;
    }
    if (stride != nullptr) *stride = m_stride;
    // A row out of range nulls only the row pointer; the stride and the returned pixel start are
    // still given.
    if (rowPointer != nullptr)
        *rowPointer = row >= 0 && row < m_height ? m_pixels + size_t(row) * size_t(m_stride) : nullptr;
    return m_pixels;
}

void TBitmap::CopyFrom(const TBitmap& other) {
    // Freeing first would destroy the source of a self-copy.
    if (&other == this) return;
    FreePixels();
    m_width = other.m_width;
    m_height = other.m_height;
    // With no block to copy, only the size is taken over and this bitmap keeps its own format.
    if (other.m_block == nullptr) {
        m_stride = TBitmap_Stride(m_format, m_width);
        return;
    }
    m_block = TBitmapNewBlock(other.m_blockSize);
    if (m_block == nullptr) return;
    std::memcpy(m_block, other.m_block, other.m_blockSize);
    m_blockSize = other.m_blockSize;
    // Rebased by distance, since an attached block may have its pixels further in than 52.
    m_pixels = m_block + (other.m_pixels - other.m_block);
    // The copied header names the format; its size fields stay those of the source, which the
    // block was made to hold.
    int16_t bits = 32;
    if (m_blockSize >= 28) std::memcpy(&bits, m_block + 26, 2);
    m_format = TBitmapFormatOfBits(bits);
    m_stride = TBitmap_Stride(m_format, m_width);
}

// Size, format and stride survive, so a later Lock can allocate again.
void TBitmap::FreePixels() {
    if (m_block != nullptr) QN_FREE(m_block);
    m_block = nullptr;
    m_pixels = nullptr;
    m_blockSize = 0;
}

bool TBitmap::Attach(uint8_t* block, uint32_t size) {
    if (block == nullptr || size < uint32_t(TBITMAP_PIXEL_OFFSET)) return false;
    const int32_t offset = TBitmapReadWord(block, 8);
    const int32_t width = TBitmapReadWord(block, 16);
    const int32_t height = TBitmapReadWord(block, 20);
    if (offset < TBITMAP_PIXEL_OFFSET || uint32_t(offset) > size || width < 0 || height < 0) return false;
    // Also keeps 4 * width below, and the 64-bit product in the next check, from overflowing.
    if (width > std::numeric_limits<int32_t>::max() / 4) return false;  // no stride can name such a row
    // A 2 x 3 image needs 24 bytes after the offset, so at offset 52 the block must have at least
    // 76.
    if (uint64_t(width) * uint64_t(height) * 4 > uint64_t(size - uint32_t(offset))) return false;
    // The old block goes only once the new one has passed, so a refusal leaves the bitmap
    // unchanged.
    FreePixels();
    m_block = block;
    m_blockSize = size;
    m_pixels = block + offset;
    m_width = width;
    m_height = height;
    m_format = TBITMAP_32BIT;
    m_stride = 4 * width;
    return true;
}

TBitmap* TBitmap_Create() { return new TBitmap(); }

BitmapLoader::~BitmapLoader() {
    if (m_block != nullptr) QN_FREE(m_block);
}

// The index is only range-checked; the frame is a copy of the whole image, independent of the
// loader's lifetime.
TBitmap* BitmapLoader::CreateFrame(int32_t i) const {
    if (i < 0 || i >= m_frameCount || m_block == nullptr) return nullptr;
    uint8_t* copy = TBitmapNewBlock(m_blockSize);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, m_block, m_blockSize);
    auto* bitmap = new TBitmap();
    if (!bitmap->Attach(copy, m_blockSize)) {
        // A refused block still belongs to this function.
        QN_FREE(copy);
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height) {
    if (width < 0 || height < 0 || (pixels == nullptr && width > 0 && height > 0)) return nullptr;
    const uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    uint8_t* block = TBitmapNewBlock(uint64_t(TBITMAP_PIXEL_OFFSET) + bytes);
    if (block == nullptr) return nullptr;
    TBitmapWriteWord(block, 8, TBITMAP_PIXEL_OFFSET);
    TBitmapWriteWord(block, 12, TBITMAP_HEADER_SIZE);
    TBitmapWriteWord(block, 16, width);
    TBitmapWriteWord(block, 20, height);
    TBitmapWriteHalf(block, 24, 1);
    TBitmapWriteHalf(block, 26, 32);
    TBitmapWriteWord(block, 28, 0);
    // Null pixels are accepted for an empty image, and memcpy must not be given them.
    if (bytes > 0) std::memcpy(block + TBITMAP_PIXEL_OFFSET, pixels, bytes);
    auto* loader = new BitmapLoader();
    loader->m_block = block;
    loader->m_blockSize = uint32_t(TBITMAP_PIXEL_OFFSET + bytes);
    loader->m_frameCount = 1;
    return loader;
}
