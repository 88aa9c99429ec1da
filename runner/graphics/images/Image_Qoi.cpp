#include "runner/graphics/images/Image_Qoi.h"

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

namespace {

// The pixels a stream stopped short of. One block clear: a loop of pixel stores was most of a
// fuzzing build's decode, whose coverage traces every step of such a loop.
void ZeroPixels(uint32_t* from, uint32_t* last) {
    if (last > from) std::memset(from, 0, size_t(last - from) * sizeof(uint32_t));
}

// What a decode keeps between operations, so a stream can be decoded in pieces.
struct QoiState {
    uint32_t table[64] = {};
    uint8_t r = 0, g = 0, b = 0, a = 255;
    size_t run = 0;  // pixels of a run cut off by `last`, owed to the next piece of output
};

// Runs the whole operations of [in, end) into out, never past last; an operation cut off by end
// is left for the next piece, a run cut off by last is owed to the next. Answers where it stopped
// reading.
const uint8_t* DecodeOps(QoiState& state, const uint8_t* in, const uint8_t* const end, uint32_t*& out,
                         uint32_t* const last) {
    uint32_t* table = state.table;
    uint8_t r = state.r, g = state.g, b = state.b, a = state.a;
    uint32_t p = Pack(r, g, b, a);
    if (state.run > 0) {
        const size_t count = std::min(state.run, size_t(last - out));
        std::fill_n(out, count, p);
        out += count;
        state.run -= count;
    }
    while (out < last && in < end) {
        const uint8_t* const opStart = in;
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
                if (in == end) {
                    in = opStart;
                    break;
                }
                count = 33 + ((size_t(op & 31) << 8) | *in++);
            }
            const size_t emitted = std::min(count, size_t(last - out));
            std::fill_n(out, emitted, p);
            out += emitted;
            state.run = count - emitted;
            continue;
        }
        if (op < 0xC0) {  // small difference
            r = uint8_t(r + Signed(op >> 4, 2));
            g = uint8_t(g + Signed(op >> 2, 2));
            b = uint8_t(b + Signed(op, 2));
        } else if (op < 0xE0) {  // medium difference
            if (in == end) {
                in = opStart;
                break;
            }
            const uint32_t second = *in++;
            r = uint8_t(r + Signed(op, 5));
            g = uint8_t(g + Signed(second >> 4, 4));
            b = uint8_t(b + Signed(second, 4));
        } else if (op < 0xF0) {  // large difference
            if (end - in < 2) {
                in = opStart;
                break;
            }
            const uint32_t bits = op << 16 | uint32_t(in[0]) << 8 | in[1];
            in += 2;
            r = uint8_t(r + Signed(bits >> 15, 5));
            g = uint8_t(g + Signed(bits >> 10, 5));
            b = uint8_t(b + Signed(bits >> 5, 5));
            a = uint8_t(a + Signed(bits, 5));
        } else {  // literal
            const size_t needed = ((op >> 3) & 1) + ((op >> 2) & 1) + ((op >> 1) & 1) + (op & 1);
            if (size_t(end - in) < needed) {
                in = opStart;
                break;
            }
            if (op & 8) r = *in++;
            if (op & 4) g = *in++;
            if (op & 2) b = *in++;
            if (op & 1) a = *in++;
        }
        p = Pack(r, g, b, a);
        table[TableSlot(p)] = p;
        *out++ = p;
    }
    state.r = r, state.g = g, state.b = b, state.a = a;
    return in;
}

// A plain image's size is refused unless a device could take it.
bool SizeFits(uint32_t w, uint32_t h) {
    return w != 0 && h != 0 && w <= uint32_t(IMAGE_MAX_DIMENSION) && h <= uint32_t(IMAGE_MAX_DIMENSION);
}

// The most pixels one byte of operations can give: a long run's two bytes give 8,224. A stream
// too short to cover its image even so is a header promising a page to a few bytes, and is refused
// before the page's memory is made (a stream cut short of a real image still decodes).
constexpr uint64_t MOST_PIXELS_PER_BYTE = 4112;
bool StreamCanCover(size_t streamBytes, size_t count) { return uint64_t(count) <= uint64_t(streamBytes) * MOST_PIXELS_PER_BYTE; }

// Makes sure the kept buffer holds count pixels.
bool ReserveFor(size_t count, uint32_t** buffer, size_t* capacity) {
    if (*buffer != nullptr && *capacity >= count) return true;
    // Every pixel is written by the decode, so the old contents need not move.
    if (*buffer != nullptr) QN_FREE(*buffer);
    *buffer = NewPixelBuffer(count);
    *capacity = *buffer != nullptr ? count : 0;
    return *buffer != nullptr;
}

// A "2zoq" image, decompressed a piece at a time straight into the decoder: neither the size its
// header declares nor the plain image is ever held whole, so a few bytes that declare gigabytes
// cost a piece buffer and the pixels of a size a device takes. The result is what decompressing
// into a buffer of the declared size and decoding that would give: any bzip2 error, or more data
// than declared, refuses the image.
class PackedDecode {
public:
    static constexpr size_t PIECE = size_t(64) << 10;

    PackedDecode(const uint8_t* data, size_t size, uint32_t declared) : m_left(declared) {
        m_piece = static_cast<uint8_t*>(QN_ALLOC(PIECE));
        m_stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(data + HEADER_SIZE));
        m_stream.avail_in = unsigned(std::min<size_t>(size - HEADER_SIZE, 0xFFFFFFFFu));
        m_open = m_piece != nullptr && BZ2_bzDecompressInit(&m_stream, 0, 1) == BZ_OK;
    }
    ~PackedDecode() {
        if (m_open) BZ2_bzDecompressEnd(&m_stream);
        if (m_piece != nullptr) QN_FREE(m_piece);
    }
    PackedDecode(const PackedDecode&) = delete;
    PackedDecode& operator=(const PackedDecode&) = delete;

    bool Run(uint32_t** buffer, size_t* capacity, int32_t* width, int32_t* height) {
        if (!m_open || !FillTo(HEADER_SIZE) || m_filled < HEADER_SIZE) return false;
        const uint8_t* header = m_piece;
        const uint32_t w = ReadU16(header + 4), h = ReadU16(header + 6);
        if (!TagIs(header, "fioq") || !SizeFits(w, h)) return false;
        size_t streamLeft = ReadU32(header + 8);
        const size_t count = size_t(w) * h;
        // The plain bytes that could cover the image are decompressed before its pixels are made:
        // the declared sizes are only claims, and a few bytes of bzip2 can claim a page. The most
        // a page needs (16,384 x 16,384 / 4,112) fits in one piece.
        const size_t needed = size_t((uint64_t(count) + MOST_PIXELS_PER_BYTE - 1) / MOST_PIXELS_PER_BYTE);
        static_assert(HEADER_SIZE + (IMAGE_MAX_PIXELS + MOST_PIXELS_PER_BYTE - 1) / MOST_PIXELS_PER_BYTE <= PIECE);
        if (!FillTo(HEADER_SIZE + needed)) return false;
        if (!StreamCanCover(std::min<size_t>(streamLeft, m_filled - HEADER_SIZE), count)) return false;
        if (!ReserveFor(count, buffer, capacity)) return false;
        uint32_t* out = *buffer;
        uint32_t* const last = out + count;
        QoiState state;
        size_t at = HEADER_SIZE;
        // Each round decodes what the piece holds; an operation cut off at its end moves to the
        // front and the rest of the piece is filled again.
        for (;;) {
            const size_t available = m_filled - at;
            const size_t usable = std::min(available, streamLeft);
            const uint8_t* stop = DecodeOps(state, m_piece + at, m_piece + at + usable, out, last);
            const size_t used = size_t(stop - (m_piece + at));
            streamLeft -= used;
            at += used;
            // Done: every pixel out, the stream's declared length reached, or no more data.
            if (out == last || usable < available || m_ended) break;
            std::memmove(m_piece, m_piece + at, m_filled - at);
            m_filled -= at;
            at = 0;
            if (!FillTo(PIECE)) return false;
        }
        // The rest of the data is still checked, as a whole decompression would have.
        while (!m_ended) {
            m_filled = 0;
            if (!FillTo(PIECE)) return false;
        }
        ZeroPixels(out, last);
        *width = int32_t(w);
        *height = int32_t(h);
        return true;
    }

private:
    // Decompresses until the piece holds `want` bytes or the stream ends; false on a bzip2 error or
    // data beyond the declared size.
    bool FillTo(size_t want) {
        while (m_filled < want && !m_ended) {
            m_stream.next_out = reinterpret_cast<char*>(m_piece + m_filled);
            const size_t room = std::min<size_t>(want - m_filled, m_left + 1);
            m_stream.avail_out = unsigned(room);
            const int status = BZ2_bzDecompress(&m_stream);
            const size_t produced = room - m_stream.avail_out;
            if (produced > m_left) return false;
            m_left -= produced;
            m_filled += produced;
            if (status == BZ_STREAM_END) m_ended = true;
            else if (status != BZ_OK) return false;
            // Input gone before the stream's end: the data is cut short.
            else if (produced == 0 && m_stream.avail_in == 0) return false;
        }
        return true;
    }

    bz_stream m_stream{};
    uint8_t* m_piece = nullptr;
    size_t m_filled = 0;
    size_t m_left;  // bytes the declared size still allows
    bool m_open = false;
    bool m_ended = false;
};

}  // namespace

size_t QoiImage_DecodeStream(const uint8_t* in, size_t length, uint32_t* const first, size_t pixelCount) {
    QoiState state;
    uint32_t* out = first;
    DecodeOps(state, in, in + length, out, first + pixelCount);
    return size_t(out - first);
}

bool QoiImage_DecodeInto(const uint8_t* data, size_t size, uint32_t** buffer, size_t* capacity, int32_t* width,
                         int32_t* height) {
    *width = *height = -1;
    if (!QoiImage_IsQoi(data, size) || size < HEADER_SIZE) return false;
    // The outer header is checked before anything is made from what it declares.
    const uint32_t w = ReadU16(data + 4), h = ReadU16(data + 6);
    if (!SizeFits(w, h)) return false;
    if (TagIs(data, "2zoq")) {
        // No plain image of this size needs more than 12 header bytes and 5 bytes a pixel.
        const uint32_t declared = ReadU32(data + 8);
        if (declared < HEADER_SIZE || declared > HEADER_SIZE + 5 * (uint64_t(w) * h)) return false;
        PackedDecode packed(data, size, declared);
        return packed.Run(buffer, capacity, width, height);
    }
    const size_t streamLength = std::min<size_t>(ReadU32(data + 8), size - HEADER_SIZE);
    const size_t count = size_t(w) * h;
    if (!StreamCanCover(streamLength, count)) return false;
    if (!ReserveFor(count, buffer, capacity)) return false;
    // Every pixel is written once: by the stream, or as zero past where the stream stops.
    const size_t written = QoiImage_DecodeStream(data + HEADER_SIZE, streamLength, *buffer, count);
    ZeroPixels(*buffer + written, *buffer + count);
    *width = int32_t(w);
    *height = int32_t(h);
    return true;
}

bool QoiImage_OpenRows(const uint8_t* data, size_t size, QoiRowReader* reader) {
    *reader = QoiRowReader{};
    if (!QoiImage_IsQoi(data, size) || size < HEADER_SIZE || !TagIs(data, "fioq")) return false;
    const uint32_t w = ReadU16(data + 4), h = ReadU16(data + 6);
    if (!SizeFits(w, h)) return false;
    const size_t streamLength = std::min<size_t>(ReadU32(data + 8), size - HEADER_SIZE);
    if (!StreamCanCover(streamLength, size_t(w) * h)) return false;
    reader->width = int32_t(w), reader->height = int32_t(h);
    reader->in = data + HEADER_SIZE;
    reader->end = reader->in + streamLength;
    return true;
}

int32_t QoiImage_ReadRows(QoiRowReader* reader, uint32_t* out, int32_t rows) {
    rows = std::clamp(rows, 0, reader->height - reader->rowsRead);
    QoiState state;
    std::memcpy(state.table, reader->table, sizeof state.table);
    state.r = reader->r, state.g = reader->g, state.b = reader->b, state.a = reader->a, state.run = reader->run;
    uint32_t* at = out;
    uint32_t* const last = out + size_t(rows) * size_t(reader->width);
    reader->in = DecodeOps(state, reader->in, reader->end, at, last);
    ZeroPixels(at, last);
    std::memcpy(reader->table, state.table, sizeof state.table);
    reader->r = state.r, reader->g = state.g, reader->b = state.b, reader->a = state.a, reader->run = state.run;
    reader->rowsRead += rows;
    return rows;
}

uint32_t* QoiImage_Decode(const uint8_t* data, size_t size, int32_t* width, int32_t* height) {
    uint32_t* pixels = nullptr;
    size_t capacity = 0;
    if (QoiImage_DecodeInto(data, size, &pixels, &capacity, width, height)) return pixels;
    if (pixels != nullptr) QN_FREE(pixels);
    return nullptr;
}
