#include "runner/graphics/Image_Qoi.h"

#include <bzlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr size_t HEADER_SIZE = 12;
constexpr size_t HUGE_PAGE = size_t(2) << 20;
constexpr size_t SMALL_PAGE = 4096;

// A page-sized pixel buffer is written front to back right after it is made. Made on a huge-page
// boundary and advised so, the kernel backs it with huge pages where it can: one fault per 2 MB
// instead of one per 4 KB, which on a first load costs more than the decode itself.
uint32_t* NewPixelBuffer(size_t count) {
    const size_t bytes = count * 4;
    if (bytes < HUGE_PAGE) return static_cast<uint32_t*>(QN_ALLOC(bytes));
    void* p = MemoryManager_AllocAligned(bytes, HUGE_PAGE, __FILE__, __LINE__, false);
    if (p != nullptr) madvise(p, bytes & ~(SMALL_PAGE - 1), MADV_HUGEPAGE);  // advice only: a refusal changes nothing
    return static_cast<uint32_t*>(p);
}

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool TagIs(const uint8_t* data, const char* tag) { return std::memcmp(data, tag, 4) == 0; }

// A two's-complement field of `bits` bits, as a signed number.
inline int32_t Signed(uint32_t value, int bits) { return int32_t(value << (32 - bits)) >> (32 - bits); }

inline uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

inline uint32_t TableSlot(uint32_t p) {
    uint32_t x = p ^ (p >> 16);
    x ^= x >> 8;
    return x & 63;
}

}  // namespace

bool QoiImage_IsQoi(const uint8_t* data, size_t size) {
    return data != nullptr && size >= 4 && (TagIs(data, "fioq") || TagIs(data, "2zoq"));
}

bool QoiImage_GetSize(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    if (data == nullptr || size < HEADER_SIZE) return false;
    *width = ReadU16(data + 4);
    *height = ReadU16(data + 6);
    return true;
}

size_t QoiImage_DecodeStream(const uint8_t* in, size_t length, uint32_t* const first, size_t pixelCount) {
    uint32_t* out = first;
    const uint8_t* const end = in + length;
    uint32_t* const last = out + pixelCount;
    uint32_t table[64] = {};
    uint8_t r = 0, g = 0, b = 0, a = 255;
    uint32_t p = Pack(r, g, b, a);
    while (out < last && in < end) {
        const uint32_t op = *in++;
        if (op < 0x40) {  // index
            p = table[op];
            r = uint8_t(p), g = uint8_t(p >> 8), b = uint8_t(p >> 16), a = uint8_t(p >> 24);
            *out++ = p;
            continue;
        }
        if (op < 0x80) {  // runs
            size_t count;
            if (op < 0x60) {
                count = 1 + (op & 31);
            } else {
                if (in == end) break;
                count = 33 + ((size_t(op & 31) << 8) | *in++);
            }
            count = std::min(count, size_t(last - out));
            std::fill_n(out, count, p);
            out += count;
            continue;
        }
        if (op < 0xC0) {  // small difference
            r = uint8_t(r + Signed(op >> 4, 2));
            g = uint8_t(g + Signed(op >> 2, 2));
            b = uint8_t(b + Signed(op, 2));
        } else if (op < 0xE0) {  // medium difference
            if (in == end) break;
            const uint32_t second = *in++;
            r = uint8_t(r + Signed(op, 5));
            g = uint8_t(g + Signed(second >> 4, 4));
            b = uint8_t(b + Signed(second, 4));
        } else if (op < 0xF0) {  // large difference
            if (end - in < 2) break;
            const uint32_t bits = op << 16 | uint32_t(in[0]) << 8 | in[1];
            in += 2;
            r = uint8_t(r + Signed(bits >> 15, 5));
            g = uint8_t(g + Signed(bits >> 10, 5));
            b = uint8_t(b + Signed(bits >> 5, 5));
            a = uint8_t(a + Signed(bits, 5));
        } else {  // literal
            const size_t needed = ((op >> 3) & 1) + ((op >> 2) & 1) + ((op >> 1) & 1) + (op & 1);
            if (size_t(end - in) < needed) break;
            if (op & 8) r = *in++;
            if (op & 4) g = *in++;
            if (op & 2) b = *in++;
            if (op & 1) a = *in++;
        }
        p = Pack(r, g, b, a);
        table[TableSlot(p)] = p;
        *out++ = p;
    }
    return size_t(out - first);
}

bool QoiImage_DecodeInto(const uint8_t* data, size_t size, uint32_t** buffer, size_t* capacity, int32_t* width,
                         int32_t* height) {
    *width = *height = -1;
    if (!QoiImage_IsQoi(data, size) || size < HEADER_SIZE) return false;
    const uint8_t* image = data;
    size_t imageSize = size;
    uint8_t* unpacked = nullptr;
    if (TagIs(data, "2zoq")) {
        // The declared size is only trusted as far as a plain image of this size could need:
        // 12 header bytes and at most 5 bytes an operation, one operation a pixel.
        const uint64_t pixels = uint64_t(ReadU16(data + 4)) * ReadU16(data + 6);
        const uint32_t declared = ReadU32(data + 8);
        if (declared < HEADER_SIZE || declared > HEADER_SIZE + 5 * pixels) return false;
        unpacked = static_cast<uint8_t*>(QN_ALLOC(declared));
        unsigned int produced = declared;
        const int status = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(unpacked), &produced,
                                                      const_cast<char*>(reinterpret_cast<const char*>(data + HEADER_SIZE)),
                                                      unsigned(std::min<size_t>(size - HEADER_SIZE, 0xFFFFFFFFu)), 1, 0);
        if (status != BZ_OK || produced < HEADER_SIZE) {
            QN_FREE(unpacked);
            return false;
        }
        image = unpacked;
        imageSize = produced;
    }
    const uint32_t w = ReadU16(image + 4), h = ReadU16(image + 6);
    if (!TagIs(image, "fioq") || w == 0 || h == 0 || w > QOI_MAX_DIMENSION || h > QOI_MAX_DIMENSION) {
        if (unpacked != nullptr) QN_FREE(unpacked);
        return false;
    }
    const size_t streamLength = std::min<size_t>(ReadU32(image + 8), imageSize - HEADER_SIZE);
    const size_t count = size_t(w) * h;
    if (*buffer == nullptr || *capacity < count) {
        // Every pixel is written below, so the old contents need not move.
        if (*buffer != nullptr) QN_FREE(*buffer);
        *buffer = NewPixelBuffer(count);
        *capacity = *buffer != nullptr ? count : 0;
        if (*buffer == nullptr) {
            if (unpacked != nullptr) QN_FREE(unpacked);
            return false;
        }
    }
    // Every pixel is written once: by the stream, or as zero past where the stream stops.
    const size_t written = QoiImage_DecodeStream(image + HEADER_SIZE, streamLength, *buffer, count);
    std::fill(*buffer + written, *buffer + count, 0u);
    if (unpacked != nullptr) QN_FREE(unpacked);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

uint32_t* QoiImage_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    uint32_t* pixels = nullptr;
    size_t capacity = 0;
    if (QoiImage_DecodeInto(data, size, &pixels, &capacity, width, height)) return pixels;
    if (pixels != nullptr) QN_FREE(pixels);
    return nullptr;
}
