#include "runner/graphics/Image_GifJpeg.h"

// jpeglib.h needs FILE declared before it.
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "runner/graphics/Image_Png.h"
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

}  // namespace

uint32_t* ReadGIF(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    *width = *height = -1;
    if (data == nullptr) return nullptr;
    GifSource source{data, size, 0};
    int error = 0;
    GifFileType* file = DGifOpen(&source, GifRead, &error);
    if (file == nullptr) return nullptr;
    if (!GifSizesFit(data, size)) {
        GifFailed(file);
        return nullptr;
    }
    if (DGifSlurp(file) != GIF_OK || file->ImageCount < 1) {
        GifFailed(file);
        return nullptr;
    }
    const SavedImage& image = file->SavedImages[0];
    int32_t transparent = -1;
    for (int i = 0; i < image.ExtensionBlockCount; ++i) {
        const ExtensionBlock& block = image.ExtensionBlocks[i];
        if (block.Function == GRAPHICS_EXT_FUNC_CODE && block.ByteCount == 4 && (block.Bytes[0] & 1) != 0)
            transparent = block.Bytes[3];
    }
    const int32_t w = file->SWidth, h = file->SHeight;
    auto* pixels = static_cast<uint32_t*>(QN_CALLOC(size_t(w) * size_t(h) * 4));
    const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : file->SColorMap;
    if (map != nullptr && image.RasterBits != nullptr) {
        // The frame lies at its own place on the screen; what falls outside the screen, and any
        // index past the colour map, stays transparent black.
        const GifImageDesc& desc = image.ImageDesc;
        for (int32_t y = 0; y < desc.Height; ++y) {
            const int32_t sy = desc.Top + y;
            if (sy < 0 || sy >= h) continue;
            for (int32_t x = 0; x < desc.Width; ++x) {
                const int32_t sx = desc.Left + x;
                if (sx < 0 || sx >= w) continue;
                const int32_t index = image.RasterBits[size_t(y) * size_t(desc.Width) + size_t(x)];
                if (index >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[index];
                const uint32_t alpha = index == transparent ? 0u : 0xFF000000u;
                pixels[size_t(sy) * size_t(w) + size_t(sx)] = alpha | uint32_t(c.Blue) << 16 | uint32_t(c.Green) << 8 | c.Red;
            }
        }
    }
    DGifCloseFile(file, &error);
    *width = w;
    *height = h;
    return pixels;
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

}  // namespace

uint32_t* ReadJPEG(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    *width = *height = -1;
    if (data == nullptr || size == 0) return nullptr;
    jpeg_decompress_struct info{};
    JpegFault fault{};
    JpegSource source{};
    uint8_t* volatile row = nullptr;
    uint32_t* volatile pixels = nullptr;
    info.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = JpegErrorExit;
    fault.manager.emit_message = JpegQuiet;
    if (setjmp(fault.back) != 0) {
        jpeg_destroy_decompress(&info);
        if (row != nullptr) QN_FREE(row);
        if (pixels != nullptr) QN_FREE(pixels);
        std::fprintf(stderr, "%s\n", fault.message);
        Error_Report("%s", fault.message);
        return nullptr;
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
        return nullptr;
    }
    if (info.image_width > uint32_t(IMAGE_MAX_DIMENSION) || info.image_height > uint32_t(IMAGE_MAX_DIMENSION)) {
        MainConsole->Printf("ReadJPEG :: image of %ux%u is too large\n", unsigned(info.image_width),
                            unsigned(info.image_height));
        jpeg_destroy_decompress(&info);
        return nullptr;
    }
#if defined(JCS_ALPHA_EXTENSIONS)
    // Grey and colour images decode straight into the pixel rows as R, G, B, A (alpha 255): no
    // row buffer and no second pass over the image.
    const bool direct = info.num_components == 1 || info.num_components == 3;
    if (direct) info.out_color_space = JCS_EXT_RGBA;
#else
    const bool direct = false;
#endif
    jpeg_start_decompress(&info);
    const int32_t w = int32_t(info.output_width), h = int32_t(info.output_height);
    const int components = info.output_components;
    pixels = static_cast<uint32_t*>(QN_ALLOC(size_t(w) * size_t(h) * 4));
    if (!direct) row = static_cast<uint8_t*>(QN_ALLOC(size_t(w) * size_t(components)));
    while (info.output_scanline < info.output_height) {
        uint32_t* out = pixels + size_t(info.output_scanline) * size_t(w);
        JSAMPROW rows[1] = {direct ? reinterpret_cast<JSAMPROW>(out) : row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        if (direct) continue;
        const uint8_t* in = row;
        for (int32_t x = 0; x < w; ++x, in += components) {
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
    // Rows the decoder did not reach stay transparent black.
    const size_t reached = info.output_scanline;
    if (reached < size_t(h)) std::memset(pixels + reached * size_t(w), 0, (size_t(h) - reached) * size_t(w) * 4);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    if (row != nullptr) QN_FREE(row);
    *width = w;
    *height = h;
    return pixels;
}
