// IBuffer: a block of raw bytes with a type, an alignment and a read/write position, through which
// scripts and the runner read and write typed binary data (game saves, file contents, debugger
// replies, network packets).
//
// Types: fixed (a write that does not fit fails), grow (writes past the end double the size),
// wrap (a ring: positions and data run on from the start), fast (bytes only, Buffer_Fast) and
// vbuffer (like fixed). Values are little-endian. Typed Write and Read first move the position up
// to the alignment; on a wrap buffer whose size is not a multiple of the alignment, the phase keeps
// that alignment relative to the endless stream of bytes that runs through the ring.
//
// Operations answer by result codes and write no message (only Decompress writes to the debug
// console); the value readers report a value of the wrong kind as an argument error of the
// current built-in. Every offset and count a caller passes is clamped or refused, so no operation
// reads or writes outside the data. A buffer is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "runner/runtime/kit/Script_Kit_Constants.h"
#include "runner/runtime/values/RValue.h"

// The script constants' values, from the kit.
enum BufferType : int32_t {
    BUFFER_FIXED = int32_t(qn::buffer_fixed),
    BUFFER_GROW = int32_t(qn::buffer_grow),
    BUFFER_WRAP = int32_t(qn::buffer_wrap),
    BUFFER_FAST = int32_t(qn::buffer_fast),
    BUFFER_VBUFFER = int32_t(qn::buffer_vbuffer),
};

enum BufferDataType : int32_t {
    eBuffer_U8 = int32_t(qn::buffer_u8),
    eBuffer_S8 = int32_t(qn::buffer_s8),
    eBuffer_U16 = int32_t(qn::buffer_u16),
    eBuffer_S16 = int32_t(qn::buffer_s16),
    eBuffer_U32 = int32_t(qn::buffer_u32),
    eBuffer_S32 = int32_t(qn::buffer_s32),
    eBuffer_F16 = int32_t(qn::buffer_f16),
    eBuffer_F32 = int32_t(qn::buffer_f32),
    eBuffer_F64 = int32_t(qn::buffer_f64),
    eBuffer_Bool = int32_t(qn::buffer_bool),
    eBuffer_String = int32_t(qn::buffer_string),  // text and its zero terminator
    eBuffer_U64 = int32_t(qn::buffer_u64),
    eBuffer_Text = int32_t(qn::buffer_text),      // text without terminator
};

enum BufferSeekBase : int32_t {
    BUFFER_SEEK_START = int32_t(qn::buffer_seek_start),
    BUFFER_SEEK_RELATIVE = int32_t(qn::buffer_seek_relative),
    BUFFER_SEEK_END = int32_t(qn::buffer_seek_end),
};

enum BufferResult : int32_t {
    BUFFER_OK = 0,
    BUFFER_BAD_TYPE = -1,     // bad data type, missing text, or (reads) beyond the end
    BUFFER_NO_ROOM = -2,
    BUFFER_FAST_ONLY_U8 = -4,
};

// The read result beyond the end of the data.
constexpr double BUFFER_READ_PAST_END = -3.0;
constexpr int32_t BUFFER_MAX_ALIGNMENT = 1024;

// Byte width of a data type: 1, 2, 4 or 8; 0 for the texts and anything else.
int32_t Buffer_SizeOfType(int32_t dataType);
// Real to IEEE binary16: through single precision, dropped bits rounded half away from zero,
// 65520 and above to infinity, too small to a signed zero.
uint16_t Float_ToHalf(double value);
// The exact binary16 to single conversion.
float Half_ToFloat(uint16_t half);

class IBuffer {
public:
    // size + alignment zero-filled bytes from the memory manager, data at the first aligned
    // address; alignment rounded up to a power of two, at most 1024 (0 and 1 give 1).
    IBuffer(int32_t size, int32_t type, int32_t alignment);
    // Works on the caller's memory itself (no rounding); frees it at the end only when owns.
    IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns);
    // No memory, size 0, alignment 1, grow.
    IBuffer();
    virtual ~IBuffer();
    IBuffer(const IBuffer&) = delete;
    IBuffer& operator=(const IBuffer&) = delete;

    // 0; -1 bad data type or missing text; -2 does not fit; -4 (fast) not buffer_u8.
    virtual int32_t Write(int32_t dataType, const RValue* value);
    // Bytes at the position, no alignment: 0; -4 data type other than u8; -2 does not fit.
    virtual int32_t WriteRaw(int32_t dataType, const void* bytes, int32_t count);
    // 0; -1 beyond the end (result real -3.0) or bad data type (real 0). The result is released first.
    virtual int32_t Read(int32_t dataType, RValue* result);
    // Answers the new position.
    virtual int32_t Seek(int32_t base, int32_t offset);
    // At an offset, no alignment, the position kept; out of range leaves the result untouched.
    virtual void Peek(int32_t offset, int32_t dataType, RValue* result);
    // At an offset, never growing; out of range does nothing.
    virtual void Poke(int32_t offset, int32_t dataType, const RValue* value);
    // The used region as a whole file in the save area; true when written.
    virtual bool Save(const char* name, int32_t offset, int32_t size);
    // A file from the save area, else the bundle area; true when read (also when nothing fitted).
    virtual bool Load(const char* name, int32_t sourceOffset, int32_t count, int32_t destinationOffset);
    virtual void Base64Encode(RValue* result, int32_t offset, int32_t size);
    // True when something was decoded.
    virtual bool Base64Decode(const char* text, int32_t destinationOffset, int32_t count);
    virtual void MD5(RValue* result, int32_t offset, int32_t size);
    virtual void SHA1(RValue* result, int32_t offset, int32_t size);
    virtual void CRC32(RValue* result, int32_t offset, int32_t size);
    // Answers the used size afterwards.
    virtual int32_t Resize(int32_t newSize);
    virtual void Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset);
    virtual void Fill(int32_t offset, int32_t size, int32_t dataType, const RValue* value);
    virtual void GetSurface(int32_t surface);
    virtual void SetSurface(int32_t surface, int32_t offset);
    // A new QN_ALLOC block the caller owns, or null (empty region, failure).
    virtual uint8_t* Compress(int32_t offset, int32_t size, uint32_t* outLength);
    virtual uint8_t* Decompress(uint32_t* outLength);

    // Bytes moved, no alignment (the file layer and the runner's binary readers).
    int32_t ReadBlock(void* memory, int32_t elementSize, int32_t count);
    int32_t WriteBlock(const void* memory, int32_t elementSize, int32_t count);
    // A new QN_ALLOC copy of the text read as buffer_string, or null.
    char* ReadString();
    // Write's result for the text as buffer_string; a missing text is the one character 0x04.
    int32_t WriteString(const char* text);

    // The common case of Write and Read done in place: a real written to, or a number read from, a
    // fixed, grow or vbuffer buffer where it fits. False (nothing changed) for everything else,
    // which the virtual operation then does with its checks and results.
    inline bool WriteNumberInPlace(int32_t dataType, const RValue* value);
    inline bool ReadNumberInPlace(int32_t dataType, RValue* result);

    // Moves the position forward to the next aligned place (stored even when the caller fails).
    void AlignPosition();
    // Raises the used size to end, capped at the size.
    void RaiseUsed(int64_t end);
    bool IsEmptyRing() const { return m_type == BUFFER_WRAP && m_size <= 0; }
    // The buffer's bytes become `size` bytes at `data`, which `lender` keeps alive for as long as the
    // buffer shows them (its own memory is freed); a resize moves them into memory of its own again.
    // Position and used size are kept. For memory handed over whole, as a decoded video frame is.
    void ShowLentMemory(std::shared_ptr<const void> lender, uint8_t* data, int32_t size);
    // Sounds that play from this buffer's memory hold it: buffer_delete refuses it while any do.
    void AddAudioRef() { ++m_userCount; }
    // Logs and keeps the count at the floor when more references are let go than were taken.
    void ReleaseAudioRef();

    uint8_t* m_memory = nullptr;
    uint32_t m_allocated = 0;
    uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_alignment = 1;
    int32_t m_type = BUFFER_GROW;
    int32_t m_position = 0;
    int32_t m_usedSize = 0;
    int32_t m_phase = 0;
    RValue m_scratch = RValue_MakeUndefined();
    bool m_ownsMemory = true;
    std::shared_ptr<const void> m_lender;  // keeps lent memory alive; null for the buffer's own
    int32_t m_userCount = 0;

protected:
    // Grows a grow buffer by doubling until it holds end bytes; false when it cannot.
    bool GrowToHold(int64_t end);
    // Wraps the position of a ring back inside it, advancing the phase.
    void WrapPosition();
};

namespace buffer_detail {
inline constexpr int32_t kWidths[14] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 1, 0, 8, 0};
inline bool IsInPlaceKind(int32_t bufferType) { return bufferType != BUFFER_WRAP && bufferType != BUFFER_FAST; }
}  // namespace buffer_detail

inline bool IBuffer::WriteNumberInPlace(int32_t dataType, const RValue* value) {
    if (!buffer_detail::IsInPlaceKind(m_type) || RValue_Kind(value) != VALUE_REAL || dataType < eBuffer_U8 ||
        dataType > eBuffer_F64 || dataType == eBuffer_F16)
        return false;
    const double d = value->val;
    int64_t at = m_position;
    if (m_alignment > 1) at = (at + m_alignment - 1) & ~int64_t(m_alignment - 1);
    const int32_t width = buffer_detail::kWidths[dataType];
    if (at + width > m_size) return false;
    uint8_t* p = m_data + at;
    const bool signedRange = d > -2147483648.0 && d < 2147483648.0;
    const bool unsignedRange = d >= 0 && d < 4294967296.0;
    switch (dataType) {
        case eBuffer_U8:
        case eBuffer_S8:
            if (!signedRange) return false;
            *p = uint8_t(int32_t(d));
            break;
        case eBuffer_U16: {
            if (!unsignedRange) return false;
            const uint16_t h = uint16_t(uint32_t(d));
            __builtin_memcpy(p, &h, 2);
            break;
        }
        case eBuffer_S16: {
            if (!signedRange) return false;
            const uint16_t h = uint16_t(int32_t(d));
            __builtin_memcpy(p, &h, 2);
            break;
        }
        case eBuffer_U32: {
            if (!unsignedRange) return false;
            const uint32_t w = uint32_t(d);
            __builtin_memcpy(p, &w, 4);
            break;
        }
        case eBuffer_S32: {
            if (!signedRange) return false;
            const int32_t w = int32_t(d);
            __builtin_memcpy(p, &w, 4);
            break;
        }
        case eBuffer_F32: {
            const float f = float(d);
            __builtin_memcpy(p, &f, 4);
            break;
        }
        default: __builtin_memcpy(p, &d, 8); break;
    }
    m_position = int32_t(at + width);
    if (m_position > m_usedSize) m_usedSize = m_position;
    return true;
}

inline bool IBuffer::ReadNumberInPlace(int32_t dataType, RValue* result) {
    if (!buffer_detail::IsInPlaceKind(m_type) || dataType < eBuffer_U8 || dataType > eBuffer_Bool ||
        dataType == eBuffer_F16 || RValue_IsReferenceKind(result->kind) || RValue_Kind(result) == VALUE_PTR)
        return false;
    int64_t at = m_position;
    if (m_alignment > 1) at = (at + m_alignment - 1) & ~int64_t(m_alignment - 1);
    const int32_t width = buffer_detail::kWidths[dataType];
    if (at < 0 || at + width > m_size) return false;
    const uint8_t* p = m_data + at;
    switch (dataType) {
        case eBuffer_U8:
        case eBuffer_Bool: *result = RValue_MakeInt32(*p); break;
        case eBuffer_S8: *result = RValue_MakeInt32(int8_t(*p)); break;
        case eBuffer_U16: {
            uint16_t h;
            __builtin_memcpy(&h, p, 2);
            *result = RValue_MakeInt32(h);
            break;
        }
        case eBuffer_S16: {
            int16_t h;
            __builtin_memcpy(&h, p, 2);
            *result = RValue_MakeInt32(h);
            break;
        }
        case eBuffer_U32: {
            uint32_t w;
            __builtin_memcpy(&w, p, 4);
            *result = RValue_MakeInt64(w);
            break;
        }
        case eBuffer_S32: {
            int32_t w;
            __builtin_memcpy(&w, p, 4);
            *result = RValue_MakeInt32(w);
            break;
        }
        case eBuffer_F32: {
            float f;
            __builtin_memcpy(&f, p, 4);
            *result = RValue_MakeReal(f);
            break;
        }
        default: {
            double d;
            __builtin_memcpy(&d, p, 8);
            *result = RValue_MakeReal(d);
            break;
        }
    }
    m_position = int32_t(at + width);
    return true;
}

class Buffer_Standard : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Standard() override;
};

// Byte access only; never aligns or wraps.
class Buffer_Fast : public IBuffer {
public:
    using IBuffer::IBuffer;
    ~Buffer_Fast() override;
    int32_t Write(int32_t dataType, const RValue* value) override;
    int32_t Read(int32_t dataType, RValue* result) override;
    void Peek(int32_t offset, int32_t dataType, RValue* result) override;
    void Poke(int32_t offset, int32_t dataType, const RValue* value) override;
};

// Copies count bytes (negative: the whole source) of source from sourceOffset into the buffer at
// destinationOffset; answers the destination offset after the last byte, or -1. A grow buffer
// with mayGrow resizes to hold them; otherwise a wrapping side runs on from its start and a
// non-wrapping side is clamped. The used size follows; the position is not touched.
int64_t IBuffer_CopyFromMemory(IBuffer* buffer, const void* source, int64_t sourceLength, int64_t sourceOffset,
                               int64_t count, int64_t destinationOffset, bool mayGrow, bool destinationWraps,
                               bool sourceWraps);
// The same rules into plain memory (filling a vertex buffer from a buffer).
int64_t IBuffer_CopyToMemory(void* target, int64_t targetLength, const void* source, int64_t sourceLength,
                             int64_t sourceOffset, int64_t count, int64_t targetOffset, bool targetWraps,
                             bool sourceWraps);

// What buffers need of surfaces until graphics exists. The default knows no surface, so the
// surface built-ins report "surface does not exist".
struct BufferSurfaceServices {
    bool (*exists)(int32_t surface);
    // Width and height in pixels; false when there is no such surface.
    bool (*size)(int32_t surface, int32_t* width, int32_t* height);
    // width x height x 4 bytes, row by row.
    bool (*readPixels)(int32_t surface, uint8_t* out);
    bool (*writePixels)(int32_t surface, const uint8_t* pixels);
};
void Buffer_SetSurfaceServices(const BufferSurfaceServices* services);
const BufferSurfaceServices& Buffer_SurfaceServices();
