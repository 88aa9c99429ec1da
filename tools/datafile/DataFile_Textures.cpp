/*
 * Appends the four texture chunks to a growing file image and, separately, turns pixels into
 * stored page images. The chunk writers share one Out over the caller's bytes and text list: each
 * reserves a table or field, writes what follows, then patches in the position it landed at. Page
 * items go out before embedded images because their offsets are needed there, and those offsets
 * are also the answer to the caller. The encoders touch none of this state; a page's data field
 * carries what they make. An encoder that can fail answers an empty vector.
 */
#include "tools/datafile/DataFile_Textures.h"

#include "tools/datafile/DataFile_Image.h"

#include <bzlib.h>
#include <png.h>

#include <csetjmp>
#include <cstring>

namespace {

// Adds to the byte writer the one shape TGIN repeats: a counted list that something earlier points
// to.
class Out : public DataFileBytes {
public:
    using DataFileBytes::DataFileBytes;
    // A count and its values; answers the list's offset.
    uint32_t List(const std::vector<int32_t>& values) {
        // Taken before the count is written, so the answered offset leads to the count and not to
        // the first value.
        const uint32_t at = uint32_t(Pos());
        U32(uint32_t(values.size()));
        for (int32_t v : values) U32(uint32_t(v));
        return at;
    }
};

// Each group is a fixed entry followed directly by its five lists, so the next entry starts
// wherever the last list ended; the offset table is the way to find it.
void WriteTGIN(Out& o, const DataFileTextures& t) {
    const size_t c = o.BeginChunk("TGIN");
    o.U32(1);
    const size_t table = o.OffsetTable(t.groups.size());
    for (size_t i = 0; i < t.groups.size(); ++i) {
        const DataFileTextureGroup& g = t.groups[i];
        o.Patch(table + 4 * i, uint32_t(o.Pos()));
        const size_t entry = o.Pos();
        o.Text(g.name);
        o.Text(g.directory);
        o.Text(g.extension);
        o.U32(uint32_t(g.loadType));
        // Space for the five list offsets, unknown until the lists are written behind the entry.
        for (int k = 0; k < 5; ++k) o.U32(0);
        const std::vector<int32_t>* lists[] = {&g.pages, &g.sprites, &g.skeletonSprites, &g.fonts, &g.tilesets};
        // The offsets start 16 bytes into the entry, after three text references and the load type
        // at 4 bytes each. List appends before Patch runs, as arguments are evaluated first. The
        // order of lists[] fixes which slot each list gets.
        for (int k = 0; k < 5; ++k) o.Patch(entry + 16 + 4 * size_t(k), o.List(*lists[k]));
    }
    o.EndChunk(c);
}

// TPAG first, so EMBI can point at its items.
std::vector<uint32_t> WriteTPAG(Out& o, const DataFileTextures& t) {
    const size_t c = o.BeginChunk("TPAG");
    const size_t table = o.OffsetTable(t.items.size());
    std::vector<uint32_t> at;
    for (size_t i = 0; i < t.items.size(); ++i) {
        const DataFilePageItem& e = t.items[i];
        at.push_back(uint32_t(o.Pos()));
        o.Patch(table + 4 * i, at.back());
        // Eleven 16-bit fields make 22 bytes an item, with no padding between items. Negative
        // values keep their two's complement bits, so -1 is stored as 0xFFFF.
        for (int16_t v : {e.sourceX, e.sourceY, e.sourceWidth, e.sourceHeight, e.targetX, e.targetY, e.targetWidth,
                          e.targetHeight, e.boundingWidth, e.boundingHeight, e.page}) {
            o.U16(uint16_t(v));
        }
    }
    o.EndChunk(c);
    return at;
}

void WriteEMBI(Out& o, const DataFileTextures& t,
               const std::vector<uint32_t>& items) {
    const size_t c = o.BeginChunk("EMBI");
    o.U32(1);
    o.U32(uint32_t(t.embedded.size()));
    for (const DataFileEmbeddedImage& e : t.embedded) {
        o.Text(e.name);
        // The item index becomes a file offset; an index that is negative or past the last item is
        // stored as 0.
        o.U32(e.item >= 0 && size_t(e.item) < items.size() ? items[size_t(e.item)] : 0);
    }
    o.EndChunk(c);
}

// Works in two passes: the page records first, then the images behind them, with dataFields
// remembering where each record wants its image's offset.
void WriteTXTR(Out& o, const DataFileTextures& t) {
    const size_t c = o.BeginChunk("TXTR");
    const size_t table = o.OffsetTable(t.pages.size());
    std::vector<size_t> dataFields;
    for (size_t i = 0; i < t.pages.size(); ++i) {
        const DataFileTexturePage& p = t.pages[i];
        o.Patch(table + 4 * i, uint32_t(o.Pos()));
        o.U32(p.flags), o.U32(p.mipLevels), o.U32(uint32_t(p.data.size()));
        o.U32(p.width), o.U32(p.height), o.U32(p.fileNumber);
        dataFields.push_back(o.Pos());
        // Stays 0 for a page with no stored data, since the second pass skips it.
        o.U32(0);
    }
    for (size_t i = 0; i < t.pages.size(); ++i) {
        if (t.pages[i].data.empty()) continue;
        // Stored images start on a 16-byte boundary, as page data is read in place.
        while (o.Pos() % 16 != 0) o.U8(0);
        o.Patch(dataFields[i], uint32_t(o.Pos()));
        o.bytes.insert(o.bytes.end(), t.pages[i].data.begin(), t.pages[i].data.end());
    }
    o.EndChunk(c);
}

// ---- QOI form ----

uint32_t Slot(uint32_t p) {
    uint32_t x = p ^ (p >> 16);
    x ^= x >> 8;
    return x & 63;
}

bool Fits(int32_t d, int32_t lo, int32_t hi) { return d >= lo && d <= hi; }

// Encodes each pixel against the previous one, trying the forms in turn: run, table index,
// one-byte difference, two-byte, three-byte, then changed channels in full. The first byte's high
// bits tell the forms apart, so the ranges below must not overlap.
std::vector<uint8_t> QoiStream(const uint32_t* pixels, size_t count) {
    std::vector<uint8_t> out;
    // Starts as zeros, so a first pixel of 0 is already a hit at slot 0 and costs one byte.
    uint32_t table[64] = {};
    // The start colour is opaque black; an image that begins with it begins with a run.
    uint32_t prev = 0xFF000000u;
    size_t i = 0;
    while (i < count) {
        const uint32_t p = pixels[i];
        if (p == prev) {
            size_t run = 1;
            while (i + run < count && pixels[i + run] == prev && run < 33 + 0x1FFF) ++run;
            // Runs of 1 to 32 take one byte, 0x40 to 0x5F. Longer ones store run - 33 in 13 bits:
            // 300 gives 267 = 0x10B, written 0x61 0x0B. The loop's limit of 8224 gives 8191, which
            // just fills those bits.
            if (run <= 32) {
                out.push_back(uint8_t(0x40 | (run - 1)));
            } else {
                const size_t n = run - 33;
                out.push_back(uint8_t(0x60 | (n >> 8)));
                out.push_back(uint8_t(n));
            }
            // A run leaves the table alone. Opaque black at the very start is therefore not in the
            // table afterwards, and a decoder has to keep to that too.
            i += run;
            continue;
        }
        const uint32_t slot = Slot(p);
        if (table[slot] == p) {
            out.push_back(uint8_t(slot));
            prev = p;
            ++i;
            continue;
        }
        // The casts wrap differences to -128..127, so a channel going from 255 to 0 counts as +1
        // and can use a short form.
        const int32_t dr = int8_t(uint8_t(p) - uint8_t(prev)), dg = int8_t(uint8_t(p >> 8) - uint8_t(prev >> 8));
        const int32_t db = int8_t(uint8_t(p >> 16) - uint8_t(prev >> 16)), da = int8_t(uint8_t(p >> 24) - uint8_t(prev >> 24));
        if (da == 0 && Fits(dr, -2, 1) && Fits(dg, -2, 1) && Fits(db, -2, 1)) {
            // Two bits a channel in two's complement, without a bias: red +1, green 0, blue -1
            // gives 0x80 | 0x10 | 0 | 3 = 0x93.
            out.push_back(uint8_t(0x80 | (dr & 3) << 4 | (dg & 3) << 2 | (db & 3)));
        } else if (da == 0 && Fits(dr, -16, 15) && Fits(dg, -8, 7) && Fits(db, -8, 7)) {
            out.push_back(uint8_t(0xC0 | (dr & 31)));
            out.push_back(uint8_t((dg & 15) << 4 | (db & 15)));
        } else if (Fits(dr, -16, 15) && Fits(dg, -16, 15) && Fits(db, -16, 15) && Fits(da, -16, 15)) {
            // Twenty bits of difference, five a channel, lie under a leading 0xE; the bytes go out
            // highest first.
            const uint32_t bits = 0xE00000u | uint32_t(dr & 31) << 15 | uint32_t(dg & 31) << 10 | uint32_t(db & 31) << 5 | uint32_t(da & 31);
            out.push_back(uint8_t(bits >> 16)), out.push_back(uint8_t(bits >> 8)), out.push_back(uint8_t(bits));
        } else {
            // Mask bits run 8, 4, 2, 1 for red, green, blue, alpha, and the marked channels follow
            // as whole values, not differences. If alpha alone changes by 100, the output is 0xF1
            // and the new alpha. The mask cannot be 0, as equal pixels were taken as a run.
            uint8_t mask = 0;
            for (int k = 0; k < 4; ++k) {
                if (uint8_t(p >> (8 * k)) != uint8_t(prev >> (8 * k))) mask |= uint8_t(8 >> k);
            }
            out.push_back(uint8_t(0xF0 | mask));
            for (int k = 0; k < 4; ++k) {
                if (mask & (8 >> k)) out.push_back(uint8_t(p >> (8 * k)));
            }
        }
        table[slot] = p;
        prev = p;
        ++i;
    }
    return out;
}

// Writes 12 bytes: a four-character tag, width and height in 16 bits each, and a 32-bit size, low
// byte first. A width of 300 is stored as 0x2C 0x01.
void Header(std::vector<uint8_t>& out, const char* tag, uint32_t width, uint32_t height, uint32_t third) {
    out.insert(out.end(), tag, tag + 4);
    out.push_back(uint8_t(width)), out.push_back(uint8_t(width >> 8));
    out.push_back(uint8_t(height)), out.push_back(uint8_t(height >> 8));
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(third >> (8 * k)));
}

// The write callback for libpng; the io pointer is the vector WritePng registered.
void AppendPng(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

bool WritePng(png_structp png, png_infop info, png_bytep* rows, uint32_t width, uint32_t height, std::vector<uint8_t>* out) {
    // libpng reports errors by jumping back here. The calls that can jump sit in this function,
    // which has no locals with destructors; the row list and output belong to the caller and
    // survive the jump.
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, out, AppendPng, nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

std::vector<uint32_t> DataFile_AppendTextureChunks(std::vector<uint8_t>& bytes, std::vector<std::pair<size_t, std::string>>& texts,
                                  const DataFileTextures& textures) {
    Out o(bytes, texts);
    WriteTGIN(o, textures);
    const std::vector<uint32_t> items = WriteTPAG(o, textures);
    WriteEMBI(o, textures, items);
    WriteTXTR(o, textures);
    return items;
}

// A 16-byte header (tag, width, height, a zero word) and then the pixels exactly as they lie in
// memory.
std::vector<uint8_t> DataFile_EncodeRaw(const uint32_t* pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out{'R', 'A', 'W', ' '};
    for (uint32_t v : {width, height, 0u})
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    // Widened before multiplying, so the product is not cut to 32 bits.
    const size_t n = size_t(width) * height * 4;
    out.resize(16 + n);
    std::memcpy(out.data() + 16, pixels, n);
    return out;
}

std::vector<uint8_t> DataFile_EncodePng(const uint32_t* pixels, uint32_t width, uint32_t height) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return {};
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> rows(height);
    // libpng wants non-const row pointers; the rows point straight into the caller's pixels,
    // without a copy.
    for (uint32_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(y) * width));
    const bool ok = info != nullptr && WritePng(png, info, rows.data(), width, height, &out);
    // Runs on success and failure alike, also when info could not be made. Whatever was written
    // before a failure is dropped on the next line.
    png_destroy_write_struct(&png, &info);
    return ok ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> DataFile_EncodeQoi(const uint32_t* pixels, uint32_t width, uint32_t height, bool compressed) {
    const std::vector<uint8_t> stream = QoiStream(pixels, size_t(width) * height);
    std::vector<uint8_t> plain;
    Header(plain, "fioq", width, height, uint32_t(stream.size()));
    plain.insert(plain.end(), stream.begin(), stream.end());
    if (!compressed) return plain;
    // bzip2 asks for room of one percent more than the input plus 600 bytes to be sure the result
    // fits.
    std::vector<uint8_t> packed(plain.size() + plain.size() / 100 + 600);
    // Goes in as the room available and comes back as the bytes used, which is why only that many
    // are copied below.
    unsigned int length = unsigned(packed.size());
    if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(packed.data()), &length, reinterpret_cast<char*>(plain.data()),
                                 unsigned(plain.size()), 9, 0, 0) != BZ_OK) {
        return {};
    }
    std::vector<uint8_t> out;
    // The size here covers the whole plain image, its own 12-byte header included, whereas the
    // plain header counts the stream alone.
    Header(out, "2zoq", width, height, uint32_t(plain.size()));
    out.insert(out.end(), packed.begin(), packed.begin() + length);
    return out;
}
