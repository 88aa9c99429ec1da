// The SPRT chunk: an offset table, then each sprite entry with its frame list and stored masks,
// then the names. Offsets count from the image start, so the chunk is laid out knowing where its
// data begins.
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "runner/sprites/skeleton/Skel_TextKey.h"
#include "tools/datafile/DataFile_Vector.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

// Builds the sprite chunk in a buffer of its own while every stored offset counts from the start
// of the whole image. DataFile_SpriteChunk writes the entries first, remembers where their name
// and nine-slice fields stand, and patches those once the data behind them is placed. The sequence
// fields are only reported to the caller, which fills them in. DataFile_ReadSkeletonFiles prepares
// a skeleton sprite from files beforehand, and DataFile_MaskFromPixels makes masks in the packed
// form the entries store.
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
    // Takes an image offset as Pos() gives it, and the place must already be written. With a base
    // of 1000, offset 1008 is data[8].
    void Patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at - m_base + size_t(i)] = uint8_t(v >> (8 * i));
    }
    std::vector<uint8_t> data;

private:
    size_t m_base;
};

}  // namespace

// One bit for each pixel, set when the top byte of its colour is not zero. Pixels missing from the
// vector count as clear, and a size of zero or less gives an empty mask.
std::vector<uint8_t> DataFile_MaskFromPixels(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    // Rows start on a whole byte: a width of 10 takes (10 + 7) / 8 = 2 bytes.
    const size_t rowBytes = width > 0 ? size_t(width + 7) / 8 : 0;
    std::vector<uint8_t> mask(rowBytes * size_t(height > 0 ? height : 0), 0);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = size_t(y) * size_t(width) + size_t(x);
            // The leftmost pixel is the highest bit: x = 9 falls in byte 1 with 0x80 >> 1 = 0x40.
            if (at < pixels.size() && (pixels[at] >> 24) != 0) mask[size_t(y) * rowBytes + size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
        }
    return mask;
}

namespace {
// The skeleton body: version, a word, the text lengths, the image header of the version, the
// texts scrambled, then the images.
void WriteSkeletonBody(Bytes& b, const DataFileSkeleton& k) {
    // Scrambling works in place, so copies are used and the sprite keeps its readable texts.
    std::string json = k.json, atlas = k.atlas;
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(json.data()), json.size());
    SkeletonText_Scramble(reinterpret_cast<uint8_t*>(atlas.data()), atlas.size());
    b.I32(k.version), b.I32(0), b.I32(int32_t(json.size())), b.I32(int32_t(atlas.size()));
    // Up to version 1 there is one image, with its size in the header ahead of the texts. Later
    // versions give a page count there and put a size in front of each image.
    const bool single = k.version <= 1;
    const DataFileSkeleton::Page none;
    // With no pages, the single-image header is written as zeros.
    const DataFileSkeleton::Page& first = k.pages.empty() ? none : k.pages[0];
    if (single) b.I32(int32_t(first.data.size())), b.I32(first.width), b.I32(first.height);
    else b.I32(int32_t(k.pages.size()));
    b.data.insert(b.data.end(), json.begin(), json.end());
    b.data.insert(b.data.end(), atlas.begin(), atlas.end());
    if (single) {
        b.data.insert(b.data.end(), first.data.begin(), first.data.end());
    } else {
        for (const DataFileSkeleton::Page& page : k.pages) {
            b.I32(page.width), b.I32(page.height), b.I32(int32_t(page.data.size()));
            b.data.insert(b.data.end(), page.data.begin(), page.data.end());
        }
    }
    while (b.data.size() % 4 != 0) b.data.push_back(0);
}
}  // namespace

// `at` is the image offset where the returned bytes will stand. Padding is counted from the start
// of these bytes, so `at` must be a multiple of four for padded data to be aligned in the image.
// An entry of `sequenceFields` left at 0 means that sprite has no sequence field.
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
            // Stands where the old layout has its frame count, which tells the two layouts apart.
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
            if (s.kind == 2) {
                WriteSkeletonBody(b, s.skeleton);
                // Skeleton and vector entries end with their body, so the frame list and masks
                // below are skipped.
                continue;
            }
            if (s.kind == 1) {
                const int32_t version = DataFile_VectorBodyVersion(s.vectorBody);
                b.I32(version);
                if (version >= 8) {
                    // From body version 8 on, the image items used by the body come first, as a
                    // count and offsets.
                    b.I32(int32_t(s.vectorItems.size()));
                    for (int32_t item : s.vectorItems)
                        b.U32(item >= 0 && size_t(item) < itemOffsets.size() ? itemOffsets[size_t(item)] : 0);
                }
                b.data.insert(b.data.end(), s.vectorBody.begin(), s.vectorBody.end());
                while (b.data.size() % 4 != 0) b.data.push_back(0);
                continue;
            }
            b.I32(int32_t(s.frames.size()));
        }
        // Both layouts meet here, each having just written the frame count. An item outside the
        // offset list is written as 0.
        for (int32_t item : s.frames)
            b.U32(item >= 0 && size_t(item) < itemOffsets.size() ? itemOffsets[size_t(item)] : 0);
        b.I32(int32_t(s.masks.size()));
        for (const std::vector<uint8_t>& mask : s.masks) b.data.insert(b.data.end(), mask.begin(), mask.end());
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        const DataFileSprite& s = sprites[i];
        // Position 0 marks a sprite without the field, as in the old layout or a header version
        // below 3; its settings are not written.
        if (!s.nineSlice || sliceFields[i] == 0) continue;
        b.Patch(sliceFields[i], uint32_t(b.Pos()));
        b.I32(s.sliceLeft), b.I32(s.sliceTop), b.I32(s.sliceRight), b.I32(s.sliceBottom), b.I32(s.sliceEnabled);
        for (int32_t mode : s.sliceModes) b.I32(mode);
    }
    for (size_t i = 0; i < sprites.size(); ++i) {
        if (sprites[i].name.empty()) continue;
        // The offset points at the first character. The name ends in a zero byte, and an empty
        // name leaves the field at 0.
        b.Patch(nameFields[i], uint32_t(b.Pos()));
        b.data.insert(b.data.end(), sprites[i].name.begin(), sprites[i].name.end());
        b.data.push_back(0);
    }
    while (b.data.size() % 4 != 0) b.data.push_back(0);
    // A member is not moved on return by itself, so without std::move the whole buffer would be
    // copied.
    return std::move(b.data);
}

namespace {
std::string WholeFile(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = in.good();
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The page image names of an atlas text: a line without a colon at the start or after a blank line.
std::vector<std::string> AtlasPageNames(const std::string& atlas) {
    std::vector<std::string> pages;
    std::istringstream lines(atlas);
    bool pageNext = true;
    for (std::string line; std::getline(lines, line);) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        const size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            pageNext = true;
            continue;
        }
        if (pageNext && line.find(':') == std::string::npos) pages.push_back(line.substr(start));
        // Ends the chance of a page name until the next blank line, so region names, which have no
        // colon either, are not taken for pages.
        pageNext = false;
    }
    return pages;
}

// Reads four bytes, so the caller must make sure that at + 3 is inside the string.
uint32_t BigEndian(const std::string& bytes, size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
}
}  // namespace

// On false, `why` holds the reason and the sprite may be partly filled.
bool DataFile_ReadSkeletonFiles(const std::string& name, const std::string& jsonFile,
                                const std::function<std::string(const std::string&)>& find, DataFileSprite* sprite,
                                std::string* why) {
    const size_t dot = jsonFile.rfind('.');
    // "art/hero.json" gives the base "art/hero", so the atlas is "art/hero.atlas" and pages are
    // looked for in "art/".
    const std::string base = dot == std::string::npos ? jsonFile : jsonFile.substr(0, dot);
    bool ok = false;
    sprite->name = name;
    sprite->kind = 2;
    sprite->headerVersion = 3;
    sprite->collisionKind = 1;
    sprite->skeleton.json = WholeFile(jsonFile, &ok);
    if (!ok) return *why = "cannot read the skeleton " + jsonFile, false;
    sprite->skeleton.atlas = WholeFile(base + ".atlas", &ok);
    if (!ok) return *why = "cannot read the atlas " + base + ".atlas", false;
    const size_t slash = base.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : base.substr(0, slash + 1);
    for (const std::string& page : AtlasPageNames(sprite->skeleton.atlas)) {
        DataFileSkeleton::Page image;
        const std::string besides = folder + page;
        // A page beside the skeleton is preferred; `find` is asked for a path only when that file
        // cannot be opened.
        const std::string bytes = WholeFile(std::ifstream(besides).good() ? besides : find(page), &ok);
        // A PNG's size stands in its header chunk.
        if (!ok || bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0)
            return *why = "cannot read the atlas page " + page + " as a PNG", false;
        // The 8-byte signature, then the chunk's length and type, put the width at 16 and the
        // height at 20. The last byte read is 23, hence the minimum of 24 above.
        image.width = int32_t(BigEndian(bytes, 16)), image.height = int32_t(BigEndian(bytes, 20));
        image.data.assign(bytes.begin(), bytes.end());
        sprite->skeleton.pages.push_back(std::move(image));
    }
    return true;
}
