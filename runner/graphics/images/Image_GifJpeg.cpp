#include "runner/graphics/images/Image_GifJpeg.h"

// jpeglib.h needs FILE declared before it.
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/memory/MemoryManager.h"

bool Image_IsGif(const uint8_t* data, size_t size) { return size >= 4 && std::memcmp(data, "GIF8", 4) == 0; }

bool Image_IsJpeg(const uint8_t* data, size_t size) {
    return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

// ---- GIF ----

namespace {

struct GifSource {
    const uint8_t* data;
    size_t size;
    size_t cursor;
};

int GifRead(GifFileType* file, GifByteType* out, int count) {
    auto* source = static_cast<GifSource*>(file->UserData);
    if (count < 0 || size_t(count) > source->size - source->cursor) return 0;
    std::memcpy(out, source->data + source->cursor, size_t(count));
    source->cursor += size_t(count);
    return count;
}

bool SideFits(uint32_t side) { return side > 0 && side <= uint32_t(IMAGE_MAX_DIMENSION); }

// Walks the block structure and checks the screen and every frame's size before giflib allocates
// a raster for any of them. False for a size too large or zero; a structure it cannot follow is
// left to giflib, which then fails on it.
bool GifSizesFit(const uint8_t* d, size_t size) {
    if (size < 13) return true;
    if (!SideFits(d[6] | d[7] << 8) || !SideFits(d[8] | d[9] << 8)) return false;
    size_t at = 13;
    if (d[10] & 0x80) at += 3u << ((d[10] & 7) + 1);
    auto skipSubBlocks = [&] {
        while (at < size && d[at] != 0) at += size_t(d[at]) + 1;
        ++at;
    };
    while (at < size) {
        const uint8_t kind = d[at++];
        if (kind == 0x21) {
            ++at;  // label
            skipSubBlocks();
        } else if (kind == 0x2C) {
            if (at + 9 > size) return true;
            if (!SideFits(d[at + 4] | d[at + 5] << 8) || !SideFits(d[at + 6] | d[at + 7] << 8)) return false;
            const uint8_t flags = d[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // LZW code size
            skipSubBlocks();
        } else {
            return true;  // the trailer, or something giflib will judge
        }
    }
    return true;
}

void GifFailed(GifFileType* file) {
    int ignored = 0;
    if (file != nullptr) DGifCloseFile(file, &ignored);
    DebugConsole->Printf("%s", "ReadGIF :: a GIF error occured\n");
}

// The transparent colour index after a graphic control block: the one it names when its flag
// bit 0 is set, else the index so far.
int32_t TransparentIndex(const GifByteType* block, int32_t current) {
    if (block == nullptr || block[0] != 4 || (block[1] & 1) == 0) return current;
    return block[4];
}

// Reads records up to the first image's descriptor, keeping the transparent index of the graphic
// control blocks on the way. False when there is no image or the structure breaks.
bool SeekFirstImage(GifFileType* file, int32_t* transparent) {
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(file, &type) != GIF_OK) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(file) == GIF_OK;
        if (type != EXTENSION_RECORD_TYPE) return false;  // the trailer before any image
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(file, &code, &block) != GIF_OK) return false;
        if (code == GRAPHICS_EXT_FUNC_CODE) *transparent = TransparentIndex(block, *transparent);
        while (block != nullptr)
            if (DGifGetExtensionNext(file, &block) != GIF_OK) return false;
    }
}

// The image's rows, in the order they are stored, onto the screen rows of the sink: an interlaced
// image stores every eighth row from 0, then from 4, every fourth from 2, every second from 1.
bool ReadFrameRows(GifFileType* file, int32_t transparent, GifPixelType* line, ImageRowSink& sink) {
    const GifImageDesc& desc = file->Image;
    const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : file->SColorMap;
    const int32_t w = file->SWidth, h = file->SHeight;
    static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    const int passes = desc.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        const int32_t step = desc.Interlace ? kStep[pass] : 1;
        for (int32_t y = desc.Interlace ? kStart[pass] : 0; y < desc.Height; y += step) {
            if (DGifGetLine(file, line, desc.Width) != GIF_OK) return false;
            const int32_t sy = desc.Top + y;
            if (map == nullptr || sy < 0 || sy >= h) continue;
            // What falls outside the screen, and any index past the colour map, stays as it is.
            uint32_t* row = sink.Row(sy);
            for (int32_t x = 0; x < desc.Width; ++x) {
                const int32_t sx = desc.Left + x;
                if (sx < 0 || sx >= w || line[x] >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[line[x]];
                const uint32_t alpha = line[x] == transparent ? 0u : 0xFF000000u;
                row[sx] = alpha | uint32_t(c.Blue) << 16 | uint32_t(c.Green) << 8 | c.Red;
            }
            sink.RowDone(sy);
        }
    }
    return true;
}

}  // namespace

bool ReadGIFRows(const uint8_t* data, size_t size, ImageRowSink& sink) {
    if (data == nullptr) return false;
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GifRead, &error);
    if (file == nullptr) return false;
    int32_t transparent = -1;
    if (!GifSizesFit(data, size) || !SeekFirstImage(file, &transparent)) {
        GifFailed(file);
        return false;
    }
    // Only the first image is decoded, one stored row at a time: the rest of the file is never read.
    if (!sink.Begin(file->SWidth, file->SHeight)) {
        DGifCloseFile(file, &error);
        return false;
    }
    auto* line = static_cast<GifPixelType*>(QN_ALLOC(size_t(std::max(file->Image.Width, 1))));
    const bool read = ReadFrameRows(file, transparent, line, sink);
    QN_FREE(line);
    if (!read) {
        GifFailed(file);
        return false;
    }
    DGifCloseFile(file, &error);
    return true;
}

uint32_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    *width = *height = -1;
    ImageWholeSink sink;
    if (!ReadGIFRows(data, size, sink)) return nullptr;
    *width = sink.Width(), *height = sink.Height();
    return sink.Take();
}

// ---- JPEG ----

namespace {

const JOCTET FAKE_END[2] = {0xFF, JPEG_EOI};

struct JpegFault {
    jpeg_error_mgr manager;
    jmp_buf back;
    char message[JMSG_LENGTH_MAX];
};

struct JpegSource {
    jpeg_source_mgr manager;
    bool ended;  // the data ran out and the end marker was supplied
};

void JpegErrorExit(j_common_ptr info) {
    auto* fault = reinterpret_cast<JpegFault*>(info->err);
    (*info->err->format_message)(info, fault->message);
    std::longjmp(fault->back, 1);
}

// Warnings (a truncated image among them) are not errors: the decoder goes on.
void JpegQuiet(j_common_ptr, int) {}

void JpegNothing(j_decompress_ptr) {}

// All the data is in the buffer from the start: running out means the image is cut short, and
// the decoder is given an end marker, as the library's own readers do.
boolean JpegFill(j_decompress_ptr info) {
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    source->ended = true;
    source->manager.next_input_byte = FAKE_END;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
}

void JpegSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) return;
    if (size_t(count) > source->bytes_in_buffer) {
        JpegFill(info);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

// Bytes of the whole-image coefficient buffers libjpeg decodes a multi-scan (progressive) image
// through; 0 for a single scan, which it decodes a row band at a time.
uint64_t CoefficientBytes(jpeg_decompress_struct* info) {
    if (!jpeg_has_multiple_scans(info)) return 0;
    uint64_t bytes = 0;
    for (int c = 0; c < info->num_components; ++c) {
        const jpeg_component_info& comp = info->comp_info[c];
        // Each component's blocks, padded to whole groups of its sampling factors.
        const uint64_t h = uint64_t(std::max(comp.h_samp_factor, 1)), v = uint64_t(std::max(comp.v_samp_factor, 1));
        const uint64_t across = (uint64_t(comp.width_in_blocks) + h - 1) / h * h;
        const uint64_t down = (uint64_t(comp.height_in_blocks) + v - 1) / v * v;
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// An image no page could show, or one whose decode would need more working memory than the
// largest page holds (a few hundred bytes of progressive scans can ask for gigabytes).
bool JpegTooLarge(jpeg_decompress_struct* info) {
    return info->image_width > uint32_t(IMAGE_MAX_DIMENSION) || info->image_height > uint32_t(IMAGE_MAX_DIMENSION) ||
           CoefficientBytes(info) > IMAGE_MAX_PIXELS * 4;
}

// The image's data cannot code its blocks: Huffman coding spends at least a bit on each block (its
// first DC code), and arithmetic coding, which can spend less, is given a sixteenth of a bit. A
// file cut short is still decoded as the library fills it, but a header promising a whole page to
// a few bytes would make the page's memory for nothing.
bool JpegDataTooShort(jpeg_decompress_struct* info, size_t remaining) {
    uint64_t blocks = 0;
    for (int c = 0; c < info->num_components; ++c)
        blocks += uint64_t(info->comp_info[c].width_in_blocks) * uint64_t(info->comp_info[c].height_in_blocks);
    const uint64_t bits = uint64_t(remaining) * 8u * (info->arith_code ? 16u : 1u);
    return bits < blocks;
}

// One decoded scanline (grey, colour or four components) as R, G, B, A words.
void ExpandScanline(const uint8_t* in, int components, int32_t width, uint32_t* out) {
    for (int32_t x = 0; x < width; ++x, in += components) {
        if (components == 1)
            out[x] = 0xFF000000u | uint32_t(in[0]) << 16 | uint32_t(in[0]) << 8 | in[0];
        else if (components == 3)
            out[x] = 0xFF000000u | uint32_t(in[2]) << 16 | uint32_t(in[1]) << 8 | in[0];
        else if (components == 4)
            std::memcpy(&out[x], in, 4);
        else
            out[x] = 0;
    }
}

}  // namespace

bool ReadJPEGRows(const uint8_t* data, size_t size, ImageRowSink& sink) {
    if (data == nullptr || size == 0) return false;
    jpeg_decompress_struct info{};
    JpegFault fault{};
    JpegSource source{};
    uint8_t* volatile row = nullptr;
    info.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = JpegErrorExit;
    fault.manager.emit_message = JpegQuiet;
    if (setjmp(fault.back) != 0) {
        jpeg_destroy_decompress(&info);
        if (row != nullptr) QN_FREE(row);
        std::fprintf(stderr, "%s\n", fault.message);
        Error_Report("%s", fault.message);
        return false;
    }
    jpeg_create_decompress(&info);
    source.manager.next_input_byte = data;
    source.manager.bytes_in_buffer = size;
    source.manager.init_source = JpegNothing;
    source.manager.fill_input_buffer = JpegFill;
    source.manager.skip_input_data = JpegSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = JpegNothing;
    info.src = &source.manager;
    int answer = jpeg_read_header(&info, FALSE);
    // Tables-only streams are read past; once the data has run out nothing more can come.
    while (answer == JPEG_HEADER_TABLES_ONLY && !source.ended) answer = jpeg_read_header(&info, FALSE);
    if (answer != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (JpegTooLarge(&info)) {
        MainConsole->Printf("ReadJPEG :: image of %ux%u is too large\n", unsigned(info.image_width),
                            unsigned(info.image_height));
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (JpegDataTooShort(&info, source.ended ? 0 : source.manager.bytes_in_buffer)) {
        MainConsole->Printf("ReadJPEG :: image of %ux%u has too little data\n", unsigned(info.image_width),
                            unsigned(info.image_height));
        jpeg_destroy_decompress(&info);
        return false;
    }
#if defined(JCS_ALPHA_EXTENSIONS)
    // Grey and colour images decode straight into the sink's rows as R, G, B, A (alpha 255): no
    // row buffer and no second pass over the image.
    const bool direct = info.num_components == 1 || info.num_components == 3;
    if (direct) info.out_color_space = JCS_EXT_RGBA;
#else
    const bool direct = false;
#endif
    jpeg_calc_output_dimensions(&info);
    const int32_t w = int32_t(info.output_width), h = int32_t(info.output_height);
    if (!sink.Begin(w, h)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    const int components = info.output_components;
    if (!direct) row = static_cast<uint8_t*>(QN_ALLOC(size_t(w) * size_t(components)));
    // Rows the decoder does not reach stay as the sink made them.
    while (info.output_scanline < info.output_height) {
        const int32_t y = int32_t(info.output_scanline);
        uint32_t* out = sink.Row(y);
        JSAMPROW rows[1] = {direct ? reinterpret_cast<JSAMPROW>(out) : row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (!direct) ExpandScanline(row, components, w, out);
        sink.RowDone(y);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (row != nullptr) QN_FREE(row);
    return true;
}

uint32_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    *width = *height = -1;
    ImageWholeSink sink;
    if (!ReadJPEGRows(data, size, sink)) return nullptr;
    *width = sink.Width(), *height = sink.Height();
    return sink.Take();
}
