/*
 * Decodes PNG bytes held in memory into 32-bit pixels through libpng, halves them by a global
 * scale on request, and writes pixels out as PNG files. Reads pass through ReadInfo, which checks
 * the data, sets the transforms and fills in the size; after it a caller stops at the header,
 * fills one buffer, or feeds a row sink. A libpng error jumps back to the helper that last called
 * setjmp, which returns false so that its caller can clean up. ReadPNG keeps its decoded image in
 * a shared reader until ReadPNG_FreeState drops it.
 */
#include "runner/graphics/images/Image_Png.h"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstring>

#include "runner/graphics/images/Image_Decode.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/LoadSave_File.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

// libpng reports errors by longjmp back to the setjmp of the call that armed it, so the functions
// that arm it keep no local with a destructor between the two.

namespace {

std::atomic<int32_t> g_textureScale{1};
PngReader* g_shared = nullptr;

// Compares against the bytes left instead of adding to the cursor, so a huge length cannot wrap
// the sum. This relies on cursor staying at or below size. png_error does not return, so the copy
// runs only when the whole length is there.
void ReadCallback(png_structp png, png_bytep destination, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->size - reader->cursor) png_error(png, "read past the end of the data");
    std::memcpy(destination, reader->data + reader->cursor, length);
    reader->cursor += length;
}

// Libpng's own texts stay quiet; its errors end in the caller's failure path with our message.
void QuietWarning(png_structp, png_const_charp) {}
// libpng requires its error handler not to return. The value 1 makes the armed setjmp come back
// non-zero, which the helpers read as failure.
[[noreturn]] void QuietError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void LogFailure() { MainConsole->Printf("%s", "ReadPNG :: a PNG error occured\n"); }

// libpng allocates an ancillary chunk's stated length before it reads the chunk's bytes, so a few
// bytes could claim a gigabyte. Every chunk before the first pixel data must lie inside the data;
// the pixel data is read in pieces, and a cut-off one still gives the rows it holds.
bool ChunksFit(const uint8_t* data, size_t size) {
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte checksum, hence the 12 added below: a 13-byte IHDR at 8 puts the next chunk at 33.
    for (size_t at = 8; at + 8 <= size;) {
        const uint32_t length = uint32_t(data[at]) << 24 | uint32_t(data[at + 1]) << 16 | uint32_t(data[at + 2]) << 8 | data[at + 3];
        if (std::memcmp(data + at + 4, "IDAT", 4) == 0) return true;
        // The sum is made in 64 bits so that a length near the 32-bit maximum cannot wrap to a
        // small one. The loop condition keeps the right side from going below zero.
        if (uint64_t(length) + 4 > size - at - 8) return false;
        at += 12 + size_t(length);
    }
    // Data that runs out before any IDAT also passes, since only the stated lengths are judged
    // here; libpng's own parsing decides the rest.
    return true;
}

// Steps 1-7 of a read: signature, structures, transforms, header. False on any failure.
bool ReadInfo(PngReader* r) {
    // The size test must come before png_sig_cmp, which reads 8 bytes.
    if (r->data == nullptr || r->size < 8 || png_sig_cmp(r->data, 0, 8) != 0) {
        MainConsole->Printf("%s", "Not a PNG\n");
        return false;
    }
    if (!ChunksFit(r->data, r->size)) return false;
    r->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (r->png == nullptr) return false;
    // A false return leaves whatever was created in the reader, and the calling method's Release
    // destroys it.
    r->info = png_create_info_struct(r->png);
    r->endInfo = png_create_info_struct(r->png);
    if (r->info == nullptr || r->endInfo == nullptr) return false;
    // Covers libpng errors only until this function returns, because the jump needs a live stack
    // frame. Later libpng reads must therefore arm it again.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_set_user_limits(r->png, 65535, 65535);
    // The signature was already compared above, so the cursor skips it and png_set_sig_bytes tells
    // libpng the same number. The two must agree or the first chunk would be read from the wrong
    // place.
    r->cursor = 8;
    png_set_read_fn(r->png, r, ReadCallback);
    png_set_sig_bytes(r->png, 8);
    png_read_info(r->png, r->info);
    const int depth = png_get_bit_depth(r->png, r->info);
    const int type = png_get_color_type(r->png, r->info);
    bool paletteAlpha = false;
    // A palette with transparency entries gains its alpha when expanded, so it must not get the
    // filler byte as well.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        png_bytep trans = nullptr;
        int count = 0;
        png_color_16p values = nullptr;
        paletteAlpha = png_get_tRNS(r->png, r->info, &trans, &count, &values) != 0 && count > 0;
    }
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r->png);
    // These types carry three channels once converted; the filler adds 0xFF after blue as the
    // fourth byte, an opaque alpha.
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB || (type == PNG_COLOR_TYPE_PALETTE && !paletteAlpha)) {
        png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
    }
    if (depth == 16) png_set_strip_16(r->png);
    png_uint_32 w = 0, h = 0;
    int d = 0, t = 0, interlace = 0;
    png_get_IHDR(r->png, r->info, &w, &h, &d, &t, &interlace, nullptr, nullptr);
    if (type == PNG_COLOR_TYPE_PALETTE) png_set_expand(r->png);
    r->passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(r->png) : 1;
    // Applies the requested transforms to the info record, so the row size tested next is that of
    // the output and not of the stored image. The transforms have to be requested before this
    // call.
    png_read_update_info(r->png, r->info);
    // Every transform above ends in 4 bytes a pixel; anything else would overrun the rows.
    if (png_get_rowbytes(r->png, r->info) != png_size_t(w) * 4) return false;
    // Whatever the header says, no decode makes more pixels than the largest page holds.
    if (uint64_t(w) * h > IMAGE_MAX_PIXELS) {
        MainConsole->Printf("ReadPNG :: image of %ux%u is too large\n", unsigned(w), unsigned(h));
        return false;
    }
    // The 65535 limits set earlier keep both casts in range.
    r->width = int32_t(w);
    r->height = int32_t(h);
    return true;
}

bool ReadAllRows(PngReader* r) {
    // Armed anew because ReadInfo's frame is gone. png_read_image goes through the interlace
    // passes itself, so one call fills the rows.
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, r->rows);
    return true;
}

// Every pass over the rows into the sink's own rows; a row outside the pass is read past, so the
// sink lends only rows that gain pixels.
bool ReadRowsInto(PngReader* r, ImageRowSink* sink) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    for (int pass = 0; pass < r->passes; ++pass) {
        for (int32_t y = 0; y < r->height; ++y) {
            // libpng counts rows in every pass, so a row without pixels in this pass must still be
            // read. In pass 0, for example, only rows 0, 8, 16 and so on gain pixels.
            if (r->passes > 1 && !PNG_ROW_IN_INTERLACE_PASS(y, pass)) {
                png_read_row(r->png, nullptr, nullptr);
                continue;
            }
            // Only this pass's pixels are written, so for an interlaced image Row(y) must give
            // back storage that still holds the earlier passes. RowDone then comes more than once
            // for some rows: row 0 is in passes 0, 1, 3 and 5.
            png_read_row(r->png, reinterpret_cast<png_bytep>(sink->Row(y)), nullptr);
            sink->RowDone(y);
        }
    }
    return true;
}

}  // namespace

PngReader::~PngReader() {
    Release();
    if (ownsPixels && pixels != nullptr) QN_FREE(pixels);
}

// Clears each pointer after freeing it, so a second call, such as the destructor's after a failed
// read, does nothing. The pixels are left alone.
void PngReader::Release() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, endInfo != nullptr ? &endInfo : nullptr);
    png = nullptr, info = endInfo = nullptr;
    if (rows != nullptr) QN_FREE(rows);
    rows = nullptr;
}

bool PngReader::ReadHeader() {
    if (ReadInfo(this)) return true;
    Release();
    error = true;
    LogFailure();
    return false;
}

bool PngReader::ReadImage() {
    if (!ReadInfo(this)) {
        Release();
        error = true;
        LogFailure();
        return false;
    }
    const size_t rowBytes = size_t(width) * 4;
    // A supplied buffer must hold width x height x 4 bytes and stays the supplier's to free; only
    // one allocated here is marked as owned.
    if (pixels == nullptr) {
        pixels = static_cast<uint8_t*>(QN_ALLOC(rowBytes * size_t(height)));
        ownsPixels = true;
    }
    rows = static_cast<uint8_t**>(QN_ALLOC(sizeof(uint8_t*) * size_t(height)));
    for (int32_t i = 0; i < height; ++i) rows[i] = pixels + rowBytes * size_t(i);
    if (!ReadAllRows(this)) {
        Release();
        error = true;
        LogFailure();
        return false;
    }
    return true;
}

bool PngReader::ReadRows(ImageRowSink& sink) {
    if (!ReadInfo(this)) {
        Release();
        error = true;
        LogFailure();
        return false;
    }
    // A refusal by the sink sets the error flag but logs no PNG failure, as the data itself was
    // readable.
    if (!sink.Begin(width, height)) {
        Release();
        error = true;
        return false;
    }
    if (!ReadRowsInto(this, &sink)) {
        Release();
        error = true;
        LogFailure();
        return false;
    }
    Release();
    return true;
}

uint8_t* PngReader::TakePixels() {
    uint8_t* p = pixels;
    pixels = nullptr;
    ownsPixels = false;
    return p;
}

// Tests half of the 8-byte signature, so true means only that the data looks like a PNG; ReadInfo
// compares all 8 bytes.
bool Image_IsPng(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 4 && data[0] == 0x89 && data[1] == 'P' && data[2] == 'N' && data[3] == 'G';
}

// Goes through the same checks as a full read, so an image over the pixel limit also answers -1
// and false.
bool PNG_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    PngReader reader(data, size);
    const bool ok = reader.ReadHeader();
    *width = ok ? reader.width : -1;
    *height = ok ? reader.height : -1;
    return ok;
}

uint8_t* ReadPNG(const uint8_t* data, size_t size, int32_t* width, int32_t* height, bool scale) {
    // A held image is answered whatever the new data or scale, so forgetting ReadPNG_FreeState
    // gives the next caller the previous image.
    if (g_shared == nullptr) {
        auto* reader = new PngReader(data, size);
        if (!reader->ReadImage()) {
            delete reader;
            *width = *height = -1;
            return nullptr;
        }
        // Counts how often the scale can be halved before reaching 1: a scale of 4 gives two
        // halvings, so 800 x 600 becomes 200 x 150.
        int32_t s = scale ? Texture_GetGlobalScale() : 1;
        int32_t halvings = 0;
        while (s > 1) s /= 2, ++halvings;
        Image_HalveTimes(reinterpret_cast<uint32_t*>(reader->pixels), &reader->width, &reader->height, halvings);
        g_shared = reader;
    }
    *width = g_shared->width;
    *height = g_shared->height;
    // The shared reader still owns this memory, so the pointer dies with ReadPNG_FreeState and
    // must not be freed by the caller.
    return g_shared->pixels;
}

void ReadPNG_FreeState() {
    delete g_shared;
    g_shared = nullptr;
}

void PixelData_Free(void* pixels) {
    if (pixels != nullptr) QN_FREE(pixels);
}

// Values below 1 are stored as 1. Relaxed order is enough because no other data is published
// through this number.
void Texture_SetGlobalScale(int32_t scale) { g_textureScale.store(std::max(1, scale), std::memory_order_relaxed); }
int32_t Texture_GetGlobalScale() { return g_textureScale.load(std::memory_order_relaxed); }

void Image_BoxDownscale(int32_t dw, int32_t dh, uint32_t* dst, int32_t sw, int32_t sh, const uint32_t* src) {
    if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
    // Source pixels per output pixel, with 16 fraction bits. From 5 columns to 2 the step is 2.5,
    // so output 1 samples columns 2 and 3. Source sizes must stay below 65536 for the shift to
    // fit.
    const uint32_t xstep = (uint32_t(sw) << 16) / uint32_t(dw);
    const uint32_t ystep = (uint32_t(sh) << 16) / uint32_t(dh);
    for (int32_t j = 0; j < dh; ++j) {
        const int32_t sy = int32_t((uint64_t(j) * ystep) >> 16);
        const uint32_t* row0 = src + size_t(std::min(sy, sh - 1)) * size_t(sw);
        const uint32_t* row1 = src + size_t(std::min(sy + 1, sh - 1)) * size_t(sw);
        uint32_t* out = dst + size_t(j) * size_t(dw);
        for (int32_t i = 0; i < dw; ++i) {
            const int32_t sx = std::min(int32_t((uint64_t(i) * xstep) >> 16), sw - 1);
            const int32_t sx1 = std::min(sx + 1, sw - 1);
            // The four samples are read before the output pixel is written. When halving in place,
            // the write position does not overtake the samples still to be read.
            const uint32_t a = row0[sx], b = row0[sx1], c = row1[sx], d = row1[sx1];
            // Two channels at a time: 10 bits of room for each sum of four bytes.
            const uint32_t rb = ((a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF)) >> 2;
            // Green and alpha are shifted down first so that alpha's sum has spare bits above it
            // instead of overflowing the word.
            const uint32_t ga = (((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) + ((c >> 8) & 0x00FF00FF) +
                                 ((d >> 8) & 0x00FF00FF)) >> 2;
            // The masks drop the fraction bits that the shift moved from the upper channel towards
            // the lower one. Averages round down: 10, 11, 12 and 14 sum to 47 and give 11.
            out[i] = (rb & 0x00FF00FF) | ((ga & 0x00FF00FF) << 8);
        }
    }
}

void Image_HalveTimes(uint32_t* pixels, int32_t* width, int32_t* height, int32_t times) {
    // Works at the front of the same buffer, which keeps its original allocation. An odd side
    // loses its remainder: 5 x 3 becomes 2 x 1, and a second halving is then skipped.
    for (; times > 0 && *width >= 2 && *height >= 2; --times) {
        Image_BoxDownscale(*width / 2, *height / 2, pixels, *width, *height, pixels);
        *width /= 2;
        *height /= 2;
    }
}

namespace {

void WriteCallback(png_structp png, png_bytep data, png_size_t length) {
    LoadSave_FWrite(static_cast<LoadSaveFile*>(png_get_io_ptr(png)), data, 1, int32_t(length));
}
// Given on purpose although empty: with a null flush function libpng would use its default, which
// treats the io pointer as a stdio FILE.
void FlushCallback(png_structp) {}

// The values index kStageErrors, so both must keep the same order, with STAGE_DONE last because it
// has no text.
enum WriteStage { STAGE_INIT, STAGE_HEADER, STAGE_BYTES, STAGE_END, STAGE_DONE };
const char* const kStageErrors[] = {"[write_png_file] Error during init_io\n",
                                    "[write_png_file] Error during writing header\n",
                                    "[write_png_file] Error during writing bytes",
                                    "[write_png_file] Error during end of write"};

// Runs the stages in order; answers the stage that failed, or STAGE_DONE.
int WriteStages(png_structp png, png_infop info, LoadSaveFile* file, png_bytep* rows, int32_t width, int32_t height) {
    // Volatile because an ordinary local changed after setjmp has no defined value once longjmp
    // returns there, and this one must tell which stage failed.
    volatile int stage = STAGE_INIT;
    if (setjmp(png_jmpbuf(png))) return stage;
    png_set_write_fn(png, file, WriteCallback, FlushCallback);
    stage = STAGE_HEADER;
    // Eight-bit RGBA matches the pixels' byte order in memory, so the rows go out without
    // conversion.
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    stage = STAGE_BYTES;
    png_write_image(png, rows);
    stage = STAGE_END;
    png_write_end(png, nullptr);
    return STAGE_DONE;
}

}  // namespace

// Owns the path, file, row table and libpng records, while WriteStages alone arms the jump. An
// error therefore lands below this frame, and the cleanup after the call runs on success and
// failure alike.
int write_png_file(const char* fileName, const uint32_t* pixels, int32_t width, int32_t height) {
    const std::string path = LoadSave_MapSavePath(fileName);
    if (path.empty() || pixels == nullptr || width <= 0 || height <= 0) return 0;
    Directory_CreateForFile(path);
    LoadSaveFile* file = LoadSave_FOpen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, QuietError, QuietWarning);
    if (png == nullptr) {
        MainConsole->Printf("%s", "[write_png_file] png_create_write_struct failed\n");
        LoadSave_FClose(file);
        return 0;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        MainConsole->Printf("%s", "[write_png_file] png_create_info_struct failed\n");
        png_destroy_write_struct(&png, nullptr);
        LoadSave_FClose(file);
        return 0;
    }
    auto** rows = static_cast<png_bytep*>(QN_ALLOC(sizeof(png_bytep) * size_t(height)));
    for (int32_t i = 0; i < height; ++i) {
        // libpng's write interface takes non-const rows; the cast only satisfies its type, as
        // writing does not change the pixels.
        rows[i] = reinterpret_cast<png_bytep>(const_cast<uint32_t*>(pixels + size_t(i) * size_t(width)));
    }
    const int stage = WriteStages(png, info, file, rows, width, height);
    if (stage != STAGE_DONE) MainConsole->Printf("%s", kStageErrors[stage]);
    QN_FREE(rows);
    png_destroy_write_struct(&png, &info);
    LoadSave_FClose(file);
    return stage == STAGE_DONE ? 1 : 0;
}
