// CBitmap32: a plain array of 32-bit pixels (bytes R, G, B, A in memory, row 0 first, no padding)
// in which frames are kept in memory. Built from a TBitmap of 24 or 32 bits (optionally with the
// background removed and the edges smoothed), from another CBitmap32, cropped from one, or filled
// with a colour. A bitmap that cannot be built is empty: not valid, size 0, no pixels; nothing
// here reports an error. Pixel memory comes from the memory manager. One object at a time.
#pragma once
#include <cstdint>

class IBitmap;
class TBitmap;

struct Bitmap32Bounds {
    float left = 0, top = 0, right = 0, bottom = 0;
};

class CBitmap32 {
public:
    CBitmap32() = default;
    // Width and height raised to at least 1; every pixel opaque, the colour's bytes swapped into
    // R, G, B order (low byte to red's place, the third to blue's).
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    // From a 24- or 32-bit bitmap: colour bytes kept, alpha 255 (other formats: empty); then the
    // background removal and, after it, the smoothing.
    CBitmap32(IBitmap& bitmap, bool removeBackground, bool smooth);
    // With keepAlpha only a 32-bit bitmap is taken, alpha included; otherwise as above.
    CBitmap32(TBitmap& bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    CBitmap32(const CBitmap32& other);
    // The rectangle of the other, when it lies wholly inside it; else empty.
    CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height);
    CBitmap32& operator=(const CBitmap32&) = delete;
    virtual ~CBitmap32();

    bool IsValid() const { return m_valid; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetByteSize() const { return m_byteSize; }
    const uint32_t* GetPixels() const { return m_pixels; }
    uint32_t* GetPixels() { return m_pixels; }

    void Assign(const CBitmap32& other);
    // Smallest and largest column and row of the opaque pixels, starting from (width - 1, height -
    // 1, 0, 0); all 0 for an empty bitmap.
    Bitmap32Bounds GetOpaqueBounds() const;
    // A new 32-bit TBitmap of the same pixels (the caller's), null for an empty bitmap.
    TBitmap* ToTBitmap() const;
    // Over the rows and columns both have: alpha = min(alpha, (r + g + b) / 3 of the other's pixel).
    void SetAlphaFromBrightness(const CBitmap32* other);
    // Nearest-neighbour scaling; nothing for an empty bitmap or an unchanged size.
    void Resize(int32_t width, int32_t height);

private:
    bool Allocate(int32_t width, int32_t height);
    void Free();
    void RemoveBackground();
    void Smooth();
    void FromRows(TBitmap& bitmap, bool keepAlpha);

    bool m_valid = false;
    int32_t m_width = 0, m_height = 0;
    int32_t m_byteSize = 0;
    uint32_t* m_pixels = nullptr;
};
