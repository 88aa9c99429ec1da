// The region operations of IBuffer: files, base64, digests and zlib.
//
// Three ways of choosing bytes: the used region (Save, Compress, Base64Encode: offset clamped into
// the written bytes, a negative size meaning the rest), the data region (digests: the whole size,
// read on around the end of a ring) and the copy region (Copy, in Buffer.cpp).
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "runner/library/buffers/Base64.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/buffers/Hash_Digest.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RefString.h"

namespace {

// A stretch of bytes counted from m_data. A length of 0 means there is nothing to read, and
// callers must then not use the offset as an address.
struct Region {
    int64_t offset = 0;
    int64_t length = 0;
};

// Reads of the used region cannot leave the written bytes, whatever a script passes. With 10 bytes
// used, offset 12 becomes 9 and size -1 then gives length 1; offset 4 with size 100 gives length
// 6. An unused buffer answers the empty region, which also keeps the upper clamp bound from going
// below 0.
Region UsedRegion(const IBuffer& b, int32_t offset, int32_t size) {
    Region r;
    if (b.m_usedSize <= 0) return r;
    r.offset = std::clamp<int64_t>(offset, 0, b.m_usedSize - 1);
    const int64_t rest = b.m_usedSize - r.offset;
    r.length = size < 0 ? rest : std::min<int64_t>(size, rest);
    return r;
}

// Calls visit(bytes, n) over the data region, in pieces around the end of a ring.
template <class Visit>
void ForDataRegion(const IBuffer& b, int32_t offset, int32_t size, Visit visit) {
    // With m_size 0 the remainder below would divide by zero and the clamp would have crossed
    // bounds, so visit is not called at all.
    if (b.m_size <= 0 || b.m_data == nullptr) return;
    int64_t length = size < 0 ? b.m_size : size;
    if (b.m_type == BUFFER_WRAP) {
        // The remainder keeps the sign of the offset, so a negative one is moved up by one turn:
        // in a ring of 8, offset -3 becomes 5. A size of 20 from there is visited as pieces of 3,
        // 8, 8 and 1 bytes; a size beyond the ring reads the same bytes again.
        int64_t at = offset % b.m_size;
        if (at < 0) at += b.m_size;
        while (length > 0) {
            const int64_t n = std::min(length, b.m_size - at);
            visit(b.m_data + at, n);
            length -= n;
            at = 0;
        }
        return;
    }
    // Other types stop at the end of the data: a negative size starts as the whole m_size and is
    // cut to what follows the offset.
    const int64_t at = std::clamp<int64_t>(offset, 0, b.m_size - 1);
    length = std::min(length, b.m_size - at);
    if (length > 0) visit(b.m_data + at, length);
}

bool IsUrl(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

}  // namespace

// A buffer with no used bytes still calls the writer, with a null pointer and length 0. Only a
// null name is refused here; otherwise the answer is the writer's.
bool IBuffer::Save(const char* name, int32_t offset, int32_t size) {
    if (name == nullptr) return false;
    const Region r = UsedRegion(*this, offset, size);
    return LoadSave_WriteSaveFile(name, r.length > 0 ? m_data + r.offset : nullptr, r.length);
}

// The save area is looked at first, so a saved file hides a bundled one of the same name. An empty
// file counts as loaded and leaves the buffer as it was. False means a null name, a web address or
// no content read.
bool IBuffer::Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset) {
    if (name == nullptr || IsUrl(name)) return false;
    int32_t length = 0;
    uint8_t* content = nullptr;
    if (LoadSave_SaveFileExists(name)) content = LoadSave_ReadSaveFile(name, &length);
    else if (LoadSave_BundleFileExists(name)) content = LoadSave_ReadBundleFile(name, &length);
    if (content == nullptr) return false;
    if (length > 0) {
        // For a 100-byte file, source offset 90 with count -1 or 50 copies 10 bytes. An offset
        // past the end falls back to the last byte.
        const int64_t from = std::clamp<int64_t>(sourceOffset, 0, length - 1);
        int64_t n = count < 0 ? length : count;
        n = std::min<int64_t>(n, length - from);
        // The first flag is set for a grow buffer and also for one of size 0, which has no room of
        // its own yet; the second is set for a ring.
        IBuffer_CopyFromMemory(this, content + from, n, 0, n, destinationOffset,
                               m_type == BUFFER_GROW || m_size == 0, m_type == BUFFER_WRAP, false);
    }
    QN_FREE(content);
    return true;
}

void IBuffer::Base64Encode(RValue* result, int32_t offset, int32_t size) {
    const Region r = UsedRegion(*this, offset, size);
    qn::builtin::SetString(result, Base64_Encode(r.length > 0 ? m_data + r.offset : nullptr, r.length));
}

// Decodes into a temporary string first, so text that is null or decodes to no bytes answers false
// before the buffer is touched.
bool IBuffer::Base64Decode(const char* text, int32_t destinationOffset, int32_t count) {
    if (text == nullptr) return false;
    const int64_t length = Base64_DecodedLength(text);
    if (length <= 0) return false;
    std::string bytes(size_t(length), '\0');
    const int64_t decoded = Base64_Decode(text, reinterpret_cast<uint8_t*>(bytes.data()), length);
    IBuffer_CopyFromMemory(this, bytes.data(), decoded, 0, count, destinationOffset,
                           m_type == BUFFER_GROW || m_size == 0, m_type == BUFFER_WRAP, false);
    return true;
}

// A buffer of size 0 leaves the result as the caller passed it. The context takes the pieces of a
// ring in order, so the digest equals that of the same bytes laid out in one run.
void IBuffer::MD5(RValue* result, int32_t offset, int32_t size) {
    if (m_size <= 0) return;
    MD5Context context;
    MD5_Init(&context);
    ForDataRegion(*this, offset, size, [&](const uint8_t* p, int64_t n) { MD5_Update(&context, p, size_t(n)); });
    MD5_Final(&context);
    qn::builtin::SetString(result, MD5_Text(&context));
}

void IBuffer::SHA1(RValue* result, int32_t offset, int32_t size) {
    if (m_size <= 0) return;
    SHA1Context context;
    SHA1_Init(&context);
    ForDataRegion(*this, offset, size, [&](const uint8_t* p, int64_t n) { SHA1_Update(&context, p, size_t(n)); });
    SHA1_Final(&context);
    qn::builtin::SetString(result, SHA1_Text(&context));
}

// Unlike the digests, an empty buffer still gives a number: with no bytes visited the register
// stays at its start value and the result is 4294967295. On the first piece the exclusive-or hands
// zlib 0, its own start value.
void IBuffer::CRC32(RValue* result, int32_t offset, int32_t size) {
    // The register runs on across the pieces of a ring: start 0xFFFFFFFF, no final inversion.
    uint32_t crc = 0xFFFFFFFFu;
    ForDataRegion(*this, offset, size, [&](const uint8_t* p, int64_t n) {
        // zlib keeps the published (inverted) value between pieces; ours is its inverse.
        crc = static_cast<uint32_t>(::crc32(crc ^ 0xFFFFFFFFu, p, uInt(n))) ^ 0xFFFFFFFFu;
    });
    qn::builtin::ReleaseResult(result);
    *result = RValue_MakeReal(crc);
}

// The caller owns the block and returns it with QN_FREE. Null with length 0 means no used bytes or
// a zlib failure.
uint8_t* IBuffer::Compress(int32_t offset, int32_t size, uint32_t* outLength) {
    *outLength = 0;
    const Region r = UsedRegion(*this, offset, size);
    if (r.length <= 0) return nullptr;
    // compressBound gives the worst case, so the output fits even when the bytes do not shrink.
    // compress then replaces capacity with the length it really wrote, which is what the block is
    // cut down to.
    uLongf capacity = compressBound(uLong(r.length));
    auto* block = static_cast<uint8_t*>(QN_ALLOC(capacity));
    if (compress(block, &capacity, m_data + r.offset, uLong(r.length)) != Z_OK) {
        QN_FREE(block);
        return nullptr;
    }
    *outLength = uint32_t(capacity);
    return static_cast<uint8_t*>(QN_REALLOC(block, capacity));
}

// Inflates the used bytes from the start of the buffer. The caller owns the block, which may be
// longer than outLength because it is not cut down as in Compress.
uint8_t* IBuffer::Decompress(uint32_t* outLength) {
    *outLength = 0;
    if (m_usedSize <= 0 || m_data == nullptr) return nullptr;
    // Zeroed allocator fields make zlib use its own malloc and free, and total_out starts at 0.
    z_stream zs{};
    zs.next_in = m_data;
    zs.avail_in = uInt(m_usedSize);
    // zlib compares just the first character of this version text with its own, and the structure
    // size, before it accepts the stream.
    const int init = inflateInit_(&zs, "1.2.3", int(sizeof(z_stream)));
    if (init != Z_OK) {
        DebugConsole->Printf("inflateInit failed with error:%d\n", init);
        return nullptr;
    }
    // The first block is twice the input but at least 8192 bytes: 1000 used bytes start at 8192,
    // 10000 start at 20000.
    const uint64_t step = std::max<uint64_t>(uint64_t(m_usedSize) * 2, 8192);
    uint64_t capacity = step;
    auto* block = static_cast<uint8_t*>(QN_ALLOC(capacity));
    int status = Z_OK;
    while (true) {
        // The output pointer is worked out anew on each pass because QN_REALLOC may have moved the
        // block; total_out is the count of bytes already in it.
        zs.next_out = block + zs.total_out;
        zs.avail_out = uInt(capacity - zs.total_out);
        status = inflate(&zs, Z_NO_FLUSH);
        if (status == Z_STREAM_END) break;
        // Input that ends too early leaves here as well: once no input is left and nothing more
        // can be produced, inflate answers Z_BUF_ERROR instead of Z_OK.
        if (status != Z_OK) break;
        if (zs.avail_out == 0) {
            // Grows by the first size or by what it holds, whichever is more, so a long stream is
            // copied a logarithmic number of times.
            const uint64_t grown = capacity + std::max(step, capacity);
            if (capacity >= uint64_t(INT32_MAX)) {  // past what a buffer can hold
                status = Z_MEM_ERROR;
                break;
            }
            capacity = std::min<uint64_t>(grown, uint64_t(INT32_MAX));
            block = static_cast<uint8_t*>(QN_REALLOC(block, capacity));
        }
    }
    const uint64_t total = zs.total_out;
    if (status != Z_STREAM_END) {
        DebugConsole->Printf("inflate failed with error:%d %s\n", status, zs.msg != nullptr ? zs.msg : "");
        inflateEnd(&zs);
        QN_FREE(block);
        return nullptr;
    }
    inflateEnd(&zs);
    *outLength = uint32_t(total);
    return block;
}
