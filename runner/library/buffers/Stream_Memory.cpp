/*
 * Implements a byte stream over one memory block, with a single position shared by reading,
 * writing and seeking. The block is either owned, and then grows as writes need it, or external,
 * and then keeps its size and is not freed here. Typed reads and writes, length-prefixed strings
 * and hexadecimal conversion all work on that block. Inflate feeds the bytes from the position
 * onward through zlib into another stream, and ZDecompressStream wraps it for data with or without
 * a leading length.
 */
#include "runner/library/buffers/Stream_Memory.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"

MemoryStream::MemoryStream(int64_t capacity) {
    if (capacity > 0) {
        m_data = static_cast<uint8_t*>(MemoryManager_Alloc(uint64_t(capacity), __FILE__, __LINE__, true));
        m_capacity = capacity;
    }
}

// Borrows the caller's memory, which must outlive the stream. A null pointer or a size of 0 or
// less gives capacity 0, so nothing can be read or written.
MemoryStream::MemoryStream(void* external, int64_t size)
    : m_external(true), m_capacity(external != nullptr && size > 0 ? size : 0), m_data(static_cast<uint8_t*>(external)) {}

MemoryStream::~MemoryStream() {
    if (!m_external) QN_FREE(m_data);
}

// Makes room for n bytes at the position by the growth rule; false when the block cannot grow.
bool MemoryStream::Reserve(int64_t n) {
    if (m_capacity - m_position >= n) return true;
    if (m_external) return false;
    // Doubles, or grows to the exact need when that is more. With capacity 8 and position 6, 4
    // bytes give max(16, 10) = 16, while 100 bytes give max(16, 106) = 106.
    const int64_t grown = std::max(2 * m_capacity, m_position + n);
    auto* data = static_cast<uint8_t*>(QN_REALLOC(m_data, uint64_t(grown)));
    if (data == nullptr) return false;
    // The size of the stream is its capacity, so readers can reach bytes past the last write;
    // clearing them makes those read as 0.
    std::memset(data + m_capacity, 0, size_t(grown - m_capacity));
    m_data = data;
    m_capacity = grown;
    return true;
}

// All or nothing: either n bytes are stored and the position moves by n, or the result is 0 and
// the position stays.
int64_t MemoryStream::Write(const void* bytes, int64_t n) {
    if (n <= 0 || bytes == nullptr || !Reserve(n)) return 0;
    std::memcpy(m_data + m_position, bytes, size_t(n));
    m_position += n;
    return n;
}

// The typed writers copy the value in the machine's own byte order, which is also how the typed
// readers take it back.
void MemoryStream::WriteInt32(int32_t value) { Write(&value, 4); }
void MemoryStream::WriteInt64(int64_t value) { Write(&value, 8); }
void MemoryStream::WriteDouble(double value) { Write(&value, 8); }

// Stores a 4-byte length and then the characters without their terminating zero. A null text is
// stored like an empty one, as length 0 alone.
void MemoryStream::WriteString(const char* text) {
    const uint32_t length = text != nullptr ? uint32_t(std::strlen(text)) : 0;
    Write(&length, 4);
    Write(text, length);
}

// Gives what is left when fewer than n bytes remain, unlike ReadFixed, which takes the whole field
// or nothing.
int64_t MemoryStream::Read(void* out, int64_t n) {
    n = std::min(n, m_capacity - m_position);
    if (n <= 0 || out == nullptr) return 0;
    std::memcpy(out, m_data + m_position, size_t(n));
    m_position += n;
    return n;
}

// A field that does not fit before the end reads as 0 and leaves the position at the end.
bool MemoryStream::ReadFixed(void* out, int64_t n) {
    if (m_position < 0 || m_capacity - m_position < n) {
        std::memset(out, 0, size_t(n));
        // With 3 bytes left, a 4-byte read gives 0 and skips those 3, so the following reads also
        // find the end.
        m_position = std::max(m_position, m_capacity);
        return false;
    }
    std::memcpy(out, m_data + m_position, size_t(n));
    m_position += n;
    return true;
}

int32_t MemoryStream::ReadInt32() {
    // Needs no initial value, since ReadFixed fills it on both of its paths.
    int32_t v;
    ReadFixed(&v, 4);
    return v;
}

int64_t MemoryStream::ReadInt64() {
    int64_t v;
    ReadFixed(&v, 8);
    return v;
}

double MemoryStream::ReadDouble() {
    double v;
    ReadFixed(&v, 8);
    return v;
}

// Null stands for a stored length of 0 and also for a length field that did not fit. Otherwise the
// caller owns the returned block.
char* MemoryStream::ReadString() {
    uint32_t length = 0;
    ReadFixed(&length, 4);
    if (length == 0) return nullptr;
    // The stored length is not taken at its word: a length of 10 with 3 bytes left copies 3.
    const int64_t available = std::max<int64_t>(0, std::min<int64_t>(length, m_capacity - m_position));
    auto* text = static_cast<char*>(MemoryManager_Alloc(uint64_t(available) + 1, __FILE__, __LINE__, true));
    if (available > 0) {
        std::memcpy(text, m_data + m_position, size_t(available));
        m_position += available;
    }
    return text;
}

// Base 0 counts from the start, 1 from the position and 2 from the end; another base moves
// nothing. The target is clamped to the block: with capacity 100, offset -10 from the end gives 90
// and offset 20 gives 100.
int64_t MemoryStream::Seek(int64_t offset, int32_t base) {
    int64_t target = m_position;
    switch (base) {
        case 0: target = offset; break;
        case 1: target = m_position + offset; break;
        case 2: target = m_capacity + offset; break;
        default: return m_position;
    }
    m_position = std::clamp<int64_t>(target, 0, m_capacity);
    return m_position;
}

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
}  // namespace

// Replaces the content with the decoded bytes. Null or empty text leaves the stream as it was, but
// text that starts with no valid pair empties it.
void MemoryStream::FromHex(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    // Counting stops at the first character that is no hex digit and at a lone last digit, so
    // "4A6" holds one pair and gives the byte 4 * 16 + 10 = 74. The terminating zero is no digit
    // either, which keeps the scan inside the text.
    int64_t pairs = 0;
    while (text[2 * pairs] != '\0' && HexDigit(text[2 * pairs]) >= 0 && HexDigit(text[2 * pairs + 1]) >= 0) ++pairs;
    if (!m_external) QN_FREE(m_data);
    // The new block belongs to the stream even if the old one was borrowed.
    m_external = false;
    m_data = pairs > 0 ? static_cast<uint8_t*>(QN_ALLOC(uint64_t(pairs))) : nullptr;
    m_capacity = pairs;
    m_position = 0;
    for (int64_t i = 0; i < pairs; ++i) m_data[i] = uint8_t(HexDigit(text[2 * i]) * 16 + HexDigit(text[2 * i + 1]));
}

// Converts the bytes before the position, not the whole block, so a stream just rewound or just
// filled by FromHex gives null. The caller owns the returned text.
char* MemoryStream::ToHex() const {
    if (m_position <= 0) return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    const int64_t bytes = std::min(m_position, m_capacity);
    auto* text = static_cast<char*>(QN_ALLOC(uint64_t(2 * bytes + 1)));
    for (int64_t i = 0; i < bytes; ++i) {
        text[2 * i] = digits[m_data[i] >> 4];
        text[2 * i + 1] = digits[m_data[i] & 15];
    }
    text[2 * bytes] = '\0';
    return text;
}

namespace {
voidpf Stream_ZAlloc(voidpf, uInt items, uInt size) {
    // Widened to 64 bits before multiplying, so the product of zlib's two 32-bit counts cannot
    // wrap.
    return MemoryManager_Alloc(uint64_t(items) * size, __FILE__, __LINE__, true);
}
void Stream_ZFree(voidpf, voidpf block) { QN_FREE(block); }
constexpr int64_t INFLATE_CHUNK = 16384;
}  // namespace

// Appends the decompressed bytes to the target at its position. This stream's position advances by
// whole input chunks, so afterwards it can lie beyond the end of the zlib data.
int32_t MemoryStream::Inflate(MemoryStream* target) {
    z_stream z{};
    // Set before inflateInit, which already allocates through these hooks; inflateEnd releases
    // through the matching one.
    z.zalloc = Stream_ZAlloc;
    z.zfree = Stream_ZFree;
    if (inflateInit(&z) != Z_OK) return STREAM_INFLATE_NO_MEMORY;
    uint8_t out[INFLATE_CHUNK];
    int32_t result = STREAM_INFLATE_DATA_ERROR;  // input that ends before the zlib stream does
    bool finished = false;
    while (!finished && m_position < m_capacity) {
        const int64_t chunk = std::min(INFLATE_CHUNK, m_capacity - m_position);
        z.next_in = m_data + m_position;
        z.avail_in = uInt(chunk);
        m_position += chunk;
        // One input chunk can expand to many output chunks, so inflate runs again while it fills
        // the output buffer or still has input.
        do {
            z.next_out = out;
            z.avail_out = uInt(INFLATE_CHUNK);
            const int status = inflate(&z, Z_NO_FLUSH);
            if (status == Z_NEED_DICT || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
                finished = true;
                result = STREAM_INFLATE_DATA_ERROR;
                break;
            }
            if (status == Z_MEM_ERROR) {
                finished = true;
                result = STREAM_INFLATE_NO_MEMORY;
                break;
            }
            const int64_t produced = INFLATE_CHUNK - z.avail_out;
            // Written before the check for the stream's end, because the call that reports the end
            // usually also delivers the last bytes.
            if (produced > 0 && target->Write(out, produced) != produced) {
                finished = true;
                result = STREAM_INFLATE_CANNOT_GROW;
                break;
            }
            if (status == Z_STREAM_END) {
                finished = true;
                result = STREAM_INFLATE_OK;
                break;
            }
            if (status == Z_BUF_ERROR && z.avail_out != 0) break;  // needs more input
        } while (z.avail_out == 0 || z.avail_in > 0);
    }
    inflateEnd(&z);
    return result;
}

// Expects either a positive 4-byte length followed by that many compressed bytes, or compressed
// data with no such length. Returns a new stream, rewound and owned by the caller, or null when
// decompression fails.
MemoryStream* ZDecompressStream(MemoryStream* source) {
    if (source == nullptr) return nullptr;
    int32_t length = 0;
    if (source->Position() < source->GetSize()) length = source->ReadInt32();
    MemoryStream* block;
    if (length > 0) {
        const int64_t available = std::min<int64_t>(length, source->GetSize() - source->Position());
        // A window onto the source's own memory, cut to what is left. With 100 bytes and a length
        // of 40 at position 0, it covers bytes 4 to 43 and the source ends up at 44.
        block = new MemoryStream(const_cast<uint8_t*>(source->Data()) + source->Position(), available);
        source->Seek(available, 1);
    } else {
        // Without a positive length the whole source is taken from its first byte, wherever its
        // position was, and the source is left at its end.
        block = new MemoryStream(source->GetSize());
        block->Write(source->Data(), source->GetSize());
        block->Seek(0, 0);
        source->Seek(0, 2);
    }
    DebugConsole->Printf("ZDecompressStream %d\n", length);
    auto* inflated = new MemoryStream(0);
    const int32_t status = block->Inflate(inflated);
    // Deleting a borrowed window leaves the source's memory alone, while the copy frees its own
    // block.
    delete block;
    if (status != STREAM_INFLATE_OK) {
        delete inflated;
        return nullptr;
    }
    DebugConsole->Printf("Done ZDecompressStream\n");
    // The position stood after the last byte written, so without this a reader would start behind
    // the data.
    inflated->Seek(0, 0);
    return inflated;
}
