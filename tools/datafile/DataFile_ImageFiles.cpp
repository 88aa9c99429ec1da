/*
 * Encodes GIF and JPEG files in memory and returns them as byte vectors, an empty vector standing
 * for failure. The GIF path gives giflib a callback that appends to the output vector, then sends
 * the screen descriptor, each frame's optional control block, descriptor and rows, and the
 * trailer, in that order. The JPEG path feeds libjpeg one converted row at a time, lets it fill a
 * buffer of its own and copies that out. Both take colours as 0xRRGGBB words and split them by
 * shifts.
 */
#include "tools/datafile/DataFile_ImageFiles.h"

// jpeglib.h uses FILE without including what declares it.
#include <cstdio>

#include <gif_lib.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>

namespace {

// UserData is the vector pointer given to EGifOpen. The returned count tells giflib that the whole
// block was taken; any other number would be a write error.
int GifWriteTo(GifFileType* file, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(file->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// Gives null when the number of entries is not a power of two. The caller owns the map and frees
// it with GifFreeMapObject.
ColorMapObject* MakeMap(const std::vector<uint32_t>& colours) {
    std::vector<GifColorType> entries;
    for (uint32_t c : colours) entries.push_back({GifByteType(c >> 16), GifByteType(c >> 8), GifByteType(c)});
    return GifMakeMapObject(int(entries.size()), entries.data());
}

}  // namespace

std::vector<uint8_t> DataFile_MakeGIF(int32_t width, int32_t height, const std::vector<uint32_t>& colours,
                                      const std::vector<GifFrameDesc>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* file = EGifOpen(&out, GifWriteTo, &error);
    if (file == nullptr) return {};
    ColorMapObject* global = MakeMap(colours);
    bool ok = global != nullptr && EGifPutScreenDesc(file, width, height, 8, 0, global) == GIF_OK;
    for (const GifFrameDesc& frame : frames) {
        if (!ok) break;
        if (frame.transparent >= 0) {
            // Flag 1 turns transparency on, the two zeros are the delay, and the last byte is the
            // index. The block applies to the image that follows it.
            const GifByteType control[4] = {1, 0, 0, GifByteType(frame.transparent)};
            ok = EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
        }
        ColorMapObject* local = frame.localColours.empty() ? nullptr : MakeMap(frame.localColours);
        ok = ok && EGifPutImageDesc(file, frame.left, frame.top, frame.width, frame.height, frame.interlaced, local) ==
                       GIF_OK;
        // An interlaced image stores every eighth row from 0, then from 4, every fourth from 2,
        // every second from 1.
        static const int32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        const int passes = frame.interlaced ? 4 : 1;
        // Ten interlaced rows go out as 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        for (int pass = 0; pass < passes; ++pass) {
            const int32_t step = frame.interlaced ? kStep[pass] : 1;
            for (int32_t y = frame.interlaced ? kStart[pass] : 0; ok && y < frame.height; y += step)
                ok = EGifPutLine(file, const_cast<GifPixelType*>(frame.indices.data() + size_t(y) * size_t(frame.width)),
                                 frame.width) == GIF_OK;
        }
        if (local != nullptr) GifFreeMapObject(local);
    }
    if (global != nullptr) GifFreeMapObject(global);
    // Closing writes the trailer and releases the handle, so it runs after a failed frame too.
    if (EGifCloseFile(file, &error) != GIF_OK) ok = false;
    return ok ? out : std::vector<uint8_t>{};
}

std::vector<uint8_t> DataFile_MakeJPEG(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                                       int32_t components, int32_t quality, bool progressive) {
    if ((components != 1 && components != 3) || pixels.size() < size_t(width) * size_t(height)) return {};
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer of size 0 makes libjpeg allocate one, which is freed below after the copy.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on the input colour space and would overwrite quality and progression,
    // so they stand between them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    while (info.next_scanline < info.image_height) {
        const uint32_t* in = pixels.data() + size_t(info.next_scanline) * size_t(width);
        for (int32_t x = 0; x < width; ++x) {
            if (components == 1) {
                row[size_t(x)] = uint8_t(in[x]);
            } else {
                row[size_t(x) * 3] = uint8_t(in[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(in[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(in[x]);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}
