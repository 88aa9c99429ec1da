// Bitmaps in one memory block laid out like a device-independent bitmap, and the loader that hands
// the pixels of an image reader out as such bitmaps.
//
// Block layout (every block made here): bytes 8..11 the pixel offset (52), 12..15 the header size
// (40), 16..19 width, 20..23 height (int32), 24..25 planes (1), 26..27 bits per pixel (32), 28..31
// compression (0), then from the pixel offset the rows, row 0 first. Pixels of format 7 are four
// bytes R, G, B, A. A block that comes from outside (Attach) is checked against its size before
// its header is believed: a header that names more pixels than the block holds is refused.
//
// Memory comes from the memory manager; each object owns its block. Any thread, one object at a
// time.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int32_t TBITMAP_PIXEL_OFFSET = 52;
constexpr int32_t TBITMAP_HEADER_SIZE = 40;

// Pixel formats: 1 (1 bit), 2 (4), 3 (8), 4 (15), 5 (16), 6 (24), 7 (32 bits a pixel).
enum TBitmapFormat : int32_t {
    TBITMAP_1BIT = 1, TBITMAP_4BIT, TBITMAP_8BIT, TBITMAP_15BIT, TBITMAP_16BIT, TBITMAP_24BIT, TBITMAP_32BIT
};

// The row stride of a format and width (integer division), 0 for a negative width.
int32_t TBitmap_Stride(int32_t format, int32_t width);

class TBitmap;

class IBitmap {
public:
    virtual ~IBitmap() = default;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The pixels, allocating the block (zero-filled) on first use; null when the size cannot be
    // held. The row's address and the stride go where the pointers are given.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) = 0;
    virtual void Unlock(uint8_t* pixels) = 0;
    virtual void CopyFrom(const TBitmap& other) = 0;
    virtual void FreePixels() = 0;
    virtual void* GetExtraData() const = 0;
    // Takes ownership of a block laid out as above when it holds what its header says; false (the
    // block still the caller's) otherwise.
    virtual bool Attach(uint8_t* block, uint32_t size) = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* stride) override;
    void Unlock(uint8_t*) override {}
    void CopyFrom(const TBitmap& other) override;
    void FreePixels() override;
    void* GetExtraData() const override { return nullptr; }
    bool Attach(uint8_t* block, uint32_t size) override;

    int32_t GetStride() const { return m_stride; }
    const uint8_t* Block() const { return m_block; }
    uint32_t BlockSize() const { return m_blockSize; }
    // The pixels of a bitmap that has a block, else null; the block holds stride x height bytes
    // from there.
    const uint8_t* Pixels() const { return m_pixels; }
    // The block holds every row the width, height and format name (a copied header may name a
    // wider format than the block was made for).
    bool HoldsRows() const {
        return m_block != nullptr && m_height >= 0 &&
               uint64_t(m_pixels - m_block) + uint64_t(m_stride) * uint64_t(m_height) <= m_blockSize;
    }

private:
    uint8_t* m_block = nullptr;
    uint8_t* m_pixels = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_format = TBITMAP_32BIT;
    int32_t m_width = 0, m_height = 0, m_stride = 0;
};

TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool HasFrames() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    // A new bitmap of frame i (the caller's), or null.
    virtual TBitmap* CreateFrame(int32_t i) const = 0;
};

// One image held whole; callers cut it into frames themselves.
class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader() = default;
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;
    bool HasFrames() const override { return false; }
    int32_t GetFrameCount() const override { return m_frameCount; }
    TBitmap* CreateFrame(int32_t i) const override;

private:
    friend BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height);
    uint8_t* m_block = nullptr;
    uint32_t m_blockSize = 0;
    int32_t m_frameCount = 0;
};

// A loader over a copy of width x height four-byte pixels; null for a size that is negative or
// that no block can hold.
BitmapLoader* BitmapLoader_CreateFromPixels(const uint32_t* pixels, int32_t width, int32_t height);
