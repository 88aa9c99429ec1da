// The SPRT chunk: an offset table, then each sprite entry with its frame list and stored masks,
// then the names. Offsets count from the image start, so the chunk is laid out knowing where its
// data begins.
#include <cstring>

#include "tools/datafile/DataFile_Writer.h"

namespace {

class Bytes {
public:
    explicit Bytes(size_t base) : m_base(base) {}
    size_t Pos() const { return m_base + data.size(); }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at - m_base + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> data;

private:
    size_t m_base;
};

}  // namespace

std::vector<uint8_t> DataFile_MaskFromPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    const size_t rowBytes = width > 0 ? size_t(width + 7) / 8 : 0;
    std::vector<uint8_t> mask(rowBytes * size_t(height > 0 ? height : 0), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            if (at < pixels.size() && (pixels[at] >> 24) != 0) mask[size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    return mask;
}

std::vector<uint8_t> DataFile_SpriteChunk(const std::vector<DataFileSprite>& sprites, size_t at,
                                          const std::vector<uint32_t>& itemOffsets, std::vector<size_t>* sequenceFields) {
    Bytes b(at);
    if (sequenceFields != nullptr) sequenceFields->assign(sprites.size(), 0);
    b.U32(uint32_t(sprites.size()));
    const size_t table = b.Pos();
    for (size_t i = 0; i < sprites.size(); ++i) b.U32(0);
    std::vector<size_t> nameFields, sliceFields(sprites.size(), 0);
    for (size_t i = 0; i < sprites.size(); ++i) {
        const DataFileSprite& s = sprites[i];
        b.Patch(table + 4 * i, uint32_t(b.Pos()));
        nameFields.push_back(b.Pos());
        b.U32(0);
        b.I32(s.width), b.I32(s.height);
        b.I32(s.bboxLeft), b.I32(s.bboxRight), b.I32(s.bboxBottom), b.I32(s.bboxTop);
        b.I32(s.transparent), b.I32(s.smooth), b.I32(s.preload);
        b.I32(s.bboxMode), b.I32(s.collisionKind), b.I32(s.originX), b.I32(s.originY);
        if (s.oldLayout) {
            b.I32(int32_t(s.frames.size()));
        } else {
            b.I32(-1);
            b.I32(s.headerVersion), b.I32(s.kind), b.F32(s.speed), b.I32(s.speedType);
            if (s.headerVersion >= 2) {
                if (sequenceFields != nullptr) (*sequenceFields)[i] = b.Pos();
                b.U32(0);  // the writer places the sequence block and patches this
            }
            if (s.headerVersion >= 3) {
                sliceFields[i] = b.Pos();
                b.U32(0);  // patched below when the sprite has nine-slice settings
            }
            b.I32(int32_t(s.frames.size()));
        }
        for (int32_t item : s.frames)
            b.U32(item >= 0 && size_t(item) < itemOffsets.size() ? itemOffsets[size_t(item)] : 0);
        b.I32(int32_t(s.masks.size()));
        for (const std::vector<uint8_t>& mask : s.masks) b.data.insert(b.data.end(), mask.begin(), mask.end());
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        const DataFileSprite& s = sprites[i];
        if (!s.nineSlice || sliceFields[i] == 0) continue;
        b.Patch(sliceFields[i], uint32_t(b.Pos()));
        b.I32(s.sliceLeft), b.I32(s.sliceTop), b.I32(s.sliceRight), b.I32(s.sliceBottom), b.I32(s.sliceEnabled);
        for (int32_t mode : s.sliceModes) b.I32(mode);
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i].name.empty()) continue;
        b.Patch(nameFields[i], uint32_t(b.Pos()));
        b.data.insert(b.data.end(), sprites[i].name.begin(), sprites[i].name.end());
        b.data.push_back(0);
    }
    while (b.data.size() % 4 != 0) b.data.push_back(0);
    return std::move(b.data);
}
