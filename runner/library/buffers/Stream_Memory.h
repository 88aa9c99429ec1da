// MemoryStream: a small growable byte stream with little-endian numbers, length-prefixed texts, a
// hexadecimal text form and zlib inflation. The data-structure text form goes through it, and the
// sprite loader inflates compressed alpha channels with ZDecompressStream.
//
// Reads never leave the block: a number that does not fit before the end reads 0, a text takes only
// the bytes that are there. The stream is main-thread or single-owner; it takes no lock.
#pragma once

#include <cstdint>

class MemoryStream {
public:
    // A zero-filled block of capacity bytes (none for 0 or less), position 0.
    explicit MemoryStream(int64_t capacity = 0);
    // A stream over bytes that belong to someone else: never grown past them nor freed.
    MemoryStream(void* external, int64_t size);
    ~MemoryStream();
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    int64_t GetSize() const { return m_capacity; }
    int64_t Position() const { return m_position; }
    const uint8_t* Data() const { return m_data; }

    // Copies n bytes at the position, growing the block to max(2 x capacity, position + n); n.
    // n <= 0 or no bytes: 0. An external stream that would have to grow takes nothing: 0.
    int64_t Write(const void* bytes, int64_t n);
    void WriteInt32(int32_t value);
    void WriteInt64(int64_t value);
    void WriteDouble(double value);
    // The byte length (0 for a missing text) as 4 bytes, then the bytes without a terminator.
    void WriteString(const char* text);

    // Copies up to n bytes (cut at the end); the count copied.
    int64_t Read(void* out, int64_t n);
    int32_t ReadInt32();
    int64_t ReadInt64();
    double ReadDouble();
    // A new zero-terminated text (QN_FREE it) of the bytes that are there, or null for length 0.
    char* ReadString();

    // base 0: from the start, 1: from the position, 2: from the end; other bases change nothing.
    // The position is kept within 0 to the capacity. Answers the position.
    int64_t Seek(int64_t offset, int32_t base);

    // Reloads the stream from the leading run of hexadecimal pairs; an empty text changes nothing.
    void FromHex(const char* text);
    // New text (QN_FREE it) of the first position bytes as upper-case hexadecimal; null when the
    // position is 0.
    char* ToHex() const;

    // Inflates the zlib stream held here from the position onto the end of target.
    int32_t Inflate(MemoryStream* target);

private:
    bool Reserve(int64_t n);
    bool ReadFixed(void* out, int64_t n);

    bool m_external = false;
    int64_t m_capacity = 0;
    int64_t m_position = 0;
    uint8_t* m_data = nullptr;
};

// Results of MemoryStream::Inflate.
enum StreamInflateResult : int32_t {
    STREAM_INFLATE_OK = 0,
    STREAM_INFLATE_CANNOT_GROW = -1,
    STREAM_INFLATE_DATA_ERROR = -3,
    STREAM_INFLATE_NO_MEMORY = -4,
};

// Inflates a length-prefixed zlib block of the stream into a new stream (position 0); null on
// failure. The source's position moves past the block.
MemoryStream* ZDecompressStream(MemoryStream* source);
