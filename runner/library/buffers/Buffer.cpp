// Typed access, alignment, wrapping, seeking and the block operations of IBuffer.
//
// Offsets and sizes are int32 as scripts pass them; every sum is formed in 64 bits, so positions
// near the int32 limit fail instead of wrapping around into the data.
#include "runner/library/buffers/Buffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Builtin_Kit.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

// Gives the smallest power of two not below the request, with growth ending at
// BUFFER_MAX_ALIGNMENT: 3 becomes 4, zero and negative requests become 1. The address and position
// masks built from a - 1 work only for powers of two.
int32_t RoundAlignment(int32_t requested) {
    int32_t a = 1;
    while (a < requested && a < BUFFER_MAX_ALIGNMENT) a <<= 1;
    return a;
}

// C++ gives a remainder the sign of the dividend; this brings it into 0 to m - 1 for a positive m,
// so Mod(-1, 8) is 7 and a negative offset lands inside a ring.
int64_t Mod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The value readers work on an argument array; the value being written is argument 0 of one.
inline int32_t ValueInt32(const RValue* v) {
    // The range test comes before the cast because casting a double that does not fit is
    // undefined. NaN fails both comparisons and goes to the general converter as well.
    if (RValue_Kind(v) == VALUE_REAL && v->val > -2147483648.0 && v->val < 2147483648.0) [[likely]]
        return static_cast<int32_t>(v->val);
    return ZKGetInt32(v, 0);
}
inline uint32_t ValueUint32(const RValue* v) {
    if (RValue_Kind(v) == VALUE_REAL && v->val >= 0 && v->val < 4294967296.0) [[likely]]
        return static_cast<uint32_t>(v->val);
    return ZKGetUint32(v, 0);
}
inline double ValueReal(const RValue* v) {
    if (RValue_Kind(v) == VALUE_REAL) [[likely]]
        return v->val;
    return ZKGetReal(v, 0);
}

// The bytes of one element as Write lays it down; texts point at the value's own text.
struct Element {
    uint8_t bytes[8];
    const uint8_t* data = bytes;
    int64_t length = 0;
    bool ok = true;
};

// fillInts: Fill reads the unsigned 16- and 32-bit types with the signed reader.
Element Encode(int32_t dataType, const RValue* value, bool fillInts = false) {
    Element e;
    auto put = [&e](const void* p, int64_t n) {
        std::memcpy(e.bytes, p, size_t(n));
        e.length = n;
    };
    switch (dataType) {
        case eBuffer_U8:
        case eBuffer_S8: {
            // The cast keeps the low byte: 300 is stored as 44 and -1 as 255.
            const uint8_t b = uint8_t(ValueInt32(value));
            put(&b, 1);
            break;
        }
        case eBuffer_U16: {
            // The readers part ways on negative numbers: a real -1 passes the signed reader's
            // quick test and becomes 0xFFFF here, while ValueUint32 hands it to ZKGetUint32.
            const uint16_t h = uint16_t(fillInts ? uint32_t(ValueInt32(value)) : ValueUint32(value));
            put(&h, 2);
            break;
        }
        case eBuffer_S16: {
            const uint16_t h = uint16_t(ValueInt32(value));
            put(&h, 2);
            break;
        }
        case eBuffer_U32: {
            const uint32_t w = fillInts ? uint32_t(ValueInt32(value)) : ValueUint32(value);
            put(&w, 4);
            break;
        }
        case eBuffer_S32: {
            const int32_t w = ValueInt32(value);
            put(&w, 4);
            break;
        }
        case eBuffer_F16: {
            const uint16_t h = Float_ToHalf(ValueReal(value));
            put(&h, 2);
            break;
        }
        case eBuffer_F32: {
            const float f = ZKGetFloat(value, 0);
            put(&f, 4);
            break;
        }
        case eBuffer_F64: {
            const double d = ValueReal(value);
            put(&d, 8);
            break;
        }
        case eBuffer_Bool: {
            const uint8_t b = ZKGetBool(value, 0) ? 1 : 0;
            put(&b, 1);
            break;
        }
        case eBuffer_U64: {
            const int64_t q = RValue_ToInt64(value);
            put(&q, 8);
            break;
        }
        case eBuffer_String:
        case eBuffer_Text: {
            const char* text = ZKGetString(value, 0);
            if (text == nullptr) {
                e.ok = false;
                break;
            }
            e.data = reinterpret_cast<const uint8_t*>(text);
            // A string element carries its NUL and a text element does not: "ab" takes three bytes
            // as eBuffer_String and two as eBuffer_Text. The bytes are borrowed, so the value must
            // outlive the element.
            e.length = int64_t(std::strlen(text)) + (dataType == eBuffer_String ? 1 : 0);
            break;
        }
        default: e.ok = false; break;
    }
    return e;
}

// One value of type T from unaligned bytes.
template <typename T>
T LoadAs(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

// Converts width bytes (little-endian) of a non-text type into the result.
bool Decode(int32_t dataType, const uint8_t* p, RValue* result) {
    switch (dataType) {
        case eBuffer_U8: *result = RValue_MakeInt32(p[0]); return true;
        case eBuffer_S8: *result = RValue_MakeInt32(int8_t(p[0])); return true;
        // The stored byte comes back as it is, not reduced to 0 or 1; a byte of 7 reads as 7.
        case eBuffer_Bool: *result = RValue_MakeInt32(p[0]); return true;
        case eBuffer_U16: *result = RValue_MakeInt32(LoadAs<uint16_t>(p)); return true;
        case eBuffer_S16: *result = RValue_MakeInt32(LoadAs<int16_t>(p)); return true;
        // Needs the 64-bit kind: 4294967295 does not fit an int32.
        case eBuffer_U32: *result = RValue_MakeInt64(LoadAs<uint32_t>(p)); return true;
        case eBuffer_S32: *result = RValue_MakeInt32(LoadAs<int32_t>(p)); return true;
        case eBuffer_F16: *result = RValue_MakeReal(Half_ToFloat(LoadAs<uint16_t>(p))); return true;
        case eBuffer_F32: *result = RValue_MakeReal(LoadAs<float>(p)); return true;
        case eBuffer_F64: *result = RValue_MakeReal(LoadAs<double>(p)); return true;
        // Loaded as signed, so a value with its top bit set reads back negative.
        case eBuffer_U64: *result = RValue_MakeInt64(LoadAs<int64_t>(p)); return true;
        default: return false;
    }
}

// Bytes in a buffer need not end in a NUL, so they pass through a std::string that supplies one
// for RValue_InitString. The callers have already cut the length at the first zero byte.
void SetString(RValue* result, const uint8_t* bytes, int64_t length) {
    qn::builtin::ReleaseResult(result);
    std::string text(reinterpret_cast<const char*>(bytes), size_t(length));
    RValue_InitString(result, text.c_str());
}

// Starts with null pointers; Buffer_SurfaceServices puts the refusing set in place the first time
// it finds them so. Read the services through that function, not directly.
BufferSurfaceServices g_surfaces{};

}  // namespace

// ---- half floats ----

uint16_t Float_ToHalf(double value) {
    const float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
    const int32_t e = int32_t((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFF;
    // Infinity stays infinity; a NaN becomes the one quiet pattern 0x7E00 with the sign kept and
    // its payload dropped.
    if (e == 0xFF) return uint16_t(sign | (mantissa != 0 ? 0x7E00 : 0x7C00));
    // 65504 is the largest finite half, and 65520 lies midway between it and 65536, so from there
    // on the result is infinity.
    if (std::fabs(f) >= 65520.0f) return uint16_t(sign | 0x7C00);
    if (e >= 113) {  // a normal half: 2^-14 and above
        // The exponent bias is 127 in a float and 15 in a half, hence 112. For 1.0 the field is
        // 127, giving 15 << 10, which is 0x3C00.
        uint32_t h = uint32_t(e - 112) << 10 | (mantissa >> 13);
        if (mantissa & 0x1000) ++h;  // half away from zero; a carry raises the exponent
        return uint16_t(sign | h);
    }
    if (e < 102) return sign;  // below the smallest subnormal's rounding reach
    const uint32_t significand = mantissa | 0x800000;
    const uint32_t rounded = significand + ((significand & 0x1000) ? 0x2000u : 0u);
    // Subnormal halves count in units of 2^-24, and the shift scales the significand to that unit:
    // 2^-15 has e = 112, so 0x800000 >> 14 gives 0x200, or 512 units.
    return uint16_t(sign | (rounded >> (126 - e)));
}

float Half_ToFloat(uint16_t half) {
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const int32_t e = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (e == 0x1F) {
        // The mantissa is carried over, so a NaN stays a NaN and zero stays infinity.
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (e != 0) {
        bits = sign | uint32_t(e + 112) << 23 | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A subnormal half is a normal float, so the leading one is shifted up to the implied
        // place and the exponent pays one for each shift. Half 0x0001 takes ten shifts, leaving
        // exponent 103, which is 2^-24.
        int32_t exponent = 113;
        while ((mantissa & 0x400) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | uint32_t(exponent) << 23 | ((mantissa & 0x3FF) << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Answers 0 for the two text types, whose length depends on the value, and for unknown types. Read
// and Peek deal with texts separately and take 0 to mean a type they cannot decode.
int32_t Buffer_SizeOfType(int32_t dataType) {
    switch (dataType) {
        case eBuffer_U8:
        case eBuffer_S8:
        case eBuffer_Bool: return 1;
        case eBuffer_U16:
        case eBuffer_S16:
        case eBuffer_F16: return 2;
        case eBuffer_U32:
        case eBuffer_S32:
        case eBuffer_F32: return 4;
        case eBuffer_F64:
        case eBuffer_U64: return 8;
        default: return 0;
    }
}

// ---- construction ----

IBuffer::IBuffer(int32_t size, int32_t type, int32_t alignment) {
    m_size = std::max(size, 0);
    m_type = type;
    m_alignment = RoundAlignment(alignment);
    // The additional m_alignment bytes leave room to move the start of the data up to an aligned
    // address without losing any of the m_size bytes.
    m_allocated = uint32_t(m_size) + uint32_t(m_alignment);
    m_memory = static_cast<uint8_t*>(QN_CALLOC(m_allocated));
    const uintptr_t a = uintptr_t(m_alignment);
    // Rounds the address up: 0x1008 with alignment 16 becomes 0x1010. Elements are addressed
    // through m_data, but the block must be freed through m_memory, which may be a lower address.
    m_data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(m_memory) + a - 1) & ~(a - 1));
    m_scratch = RValue_MakeReal(0);
}

IBuffer::IBuffer(void* memory, int32_t size, int32_t type, int32_t alignment, bool owns) {
    m_size = std::max(size, 0);
    m_type = type;
    m_alignment = RoundAlignment(alignment);
    m_allocated = uint32_t(m_size) + uint32_t(m_alignment);
    m_memory = static_cast<uint8_t*>(memory);
    // Memory handed in is used from its first byte, without rounding the address up; alignment
    // then applies to positions counted from that byte.
    m_data = m_memory;
    // Decides who frees the block: when set, the destructor, Resize and ShowLentMemory release it
    // with QN_FREE, so it must come from the matching allocator.
    m_ownsMemory = owns;
    m_scratch = RValue_MakeReal(0);
}

IBuffer::IBuffer() = default;

// Points the buffer at memory it does not own. The shared pointer keeps the lender alive for as
// long as the buffer shows its bytes; a later Resize copies them into memory of the buffer's own
// and lets the lender go.
void IBuffer::ShowLentMemory(std::shared_ptr<const void> lender, uint8_t* data, int32_t size) {
    if (m_ownsMemory) QN_FREE(m_memory);
    m_memory = m_data = data;
    m_size = std::max(size, 0);
    m_allocated = uint32_t(m_size);
    m_ownsMemory = false;
    // Assigned after the pointers have moved on, since this may drop the last hold on an earlier
    // lender and its bytes.
    m_lender = std::move(lender);
    // A position exactly at the new size is kept as the end of the data; one beyond it goes back
    // to the start, and the ring phase with it.
    if (m_position > m_size) m_position = 0, m_phase = 0;
    m_usedSize = std::min(m_usedSize, m_size);
}

IBuffer::~IBuffer() {
    RValue_Free(&m_scratch);
    if (m_ownsMemory) QN_FREE(m_memory);
    m_memory = m_data = nullptr;
}

Buffer_Standard::~Buffer_Standard() = default;
Buffer_Fast::~Buffer_Fast() = default;

// ---- shared steps ----

void IBuffer::ReleaseAudioRef() {
    // An unmatched release is reported and the count put back to 0, so that the next reference
    // counts from zero instead of from a negative number.
    if (--m_userCount < 0) {
        DebugConsole->Printf("%s", "Decrementing buffer ref count to less than zero\n");
        m_userCount = 0;
    }
}

// Rounds the position up to the alignment, counted along the unrolled ring and not from its
// physical start. m_phase is the distance already travelled in whole turns, modulo the alignment.
// With size 10, alignment 4 and one turn done, the phase is 2; position 1 stands for 11, which
// rounds to 12, so the position becomes 2.
void IBuffer::AlignPosition() {
    if (m_alignment <= 1) return;
    const int64_t a = m_alignment;
    const int64_t aligned = ((int64_t(m_position) + m_phase + a - 1) & ~(a - 1)) - m_phase;
    m_position = int32_t(std::min<int64_t>(aligned, INT32_MAX));
}

// The used size is a high-water mark: it does not fall here and is capped at m_size, so callers
// may pass an end that runs past the buffer.
void IBuffer::RaiseUsed(int64_t end) {
    m_usedSize = int32_t(std::min<int64_t>(std::max<int64_t>(m_usedSize, end), m_size));
}

void IBuffer::WrapPosition() {
    if (m_size <= 0) return;
    const int64_t turns = m_position / m_size;
    if (turns == 0) return;
    m_position = int32_t(m_position - turns * m_size);
    // Adds the skipped turns to the phase, reducing both factors first to keep the product small.
    // Position 23 in a ring of 10 becomes 3 after two turns; with alignment 4 that adds 2 x 2,
    // which is 0 modulo 4, just as 20 is.
    m_phase = int32_t((m_phase + Mod(turns, m_alignment) * (m_size % m_alignment)) % m_alignment);
}

bool IBuffer::GrowToHold(int64_t end) {
    // Doubling keeps a long run of small writes from reallocating every time: size 8 with an end
    // of 20 goes to 32, and an empty buffer starts from 4.
    int64_t size = m_size == 0 ? 4 : int64_t(m_size) * 2;
    while (size < end) size *= 2;
    if (size > INT32_MAX) {
        // Only an end that itself passes the int32 limit fails, with the buffer unchanged; when
        // just the doubled size does, the limit becomes the size.
        if (end > INT32_MAX) return false;
        size = INT32_MAX;
    }
    Resize(int32_t(size));
    return true;
}

// ---- typed access ----

int32_t IBuffer::Write(int32_t dataType, const RValue* value) {
    if (IsEmptyRing()) return BUFFER_NO_ROOM;
    // Alignment comes before the checks for room and type, so a write that fails can still move
    // the position: with alignment 4, from 5 to 8.
    AlignPosition();
    if (m_position >= m_size) {
        // A growing buffer passes through here even when its position is past the end; it is
        // enlarged further down, once the element's length is known.
        if (m_type == BUFFER_WRAP) WrapPosition();
        else if (m_type != BUFFER_GROW) return BUFFER_NO_ROOM;
    }
    if (dataType < eBuffer_U8 || dataType > eBuffer_Text) return BUFFER_BAD_TYPE;
    const Element e = Encode(dataType, value);
    if (!e.ok) return BUFFER_BAD_TYPE;
    const int64_t end = int64_t(m_position) + e.length;
    if (end > m_size) {
        if (m_type == BUFFER_GROW) {
            if (!GrowToHold(end)) return BUFFER_NO_ROOM;
        } else if (m_type != BUFFER_WRAP) {
            return BUFFER_NO_ROOM;
        }
    }
    if (m_type == BUFFER_WRAP) {
        // Byte by byte, so an element may run over the end of the ring and go on at its start. One
        // longer than the ring overwrites its own first bytes.
        for (int64_t i = 0; i < e.length; ++i) {
            m_data[m_position++] = e.data[i];
            if (m_position >= m_size) WrapPosition();
        }
    } else {
        std::memcpy(m_data + m_position, e.data, size_t(e.length));
        m_position = int32_t(end);
    }
    RaiseUsed(m_position);
    return BUFFER_OK;
}

int32_t IBuffer::WriteRaw(int32_t dataType, const void* bytes, int32_t count) {
    // A raw write takes no account of alignment and does not go around a ring: outside a growing
    // buffer, a block that does not fit whole is refused and the position stays put.
    if (dataType != eBuffer_U8) return BUFFER_FAST_ONLY_U8;
    if (count <= 0 || bytes == nullptr) return BUFFER_OK;
    const int64_t start = std::max(m_position, 0);
    const int64_t end = start + count;
    if (end > m_size) {
        if (m_type != BUFFER_GROW || end > INT32_MAX) return BUFFER_NO_ROOM;
        // Grows to the larger of twice the size and the end needed, so the row after row that
        // GetSurface appends does not reallocate for each one.
        Resize(int32_t(std::min<int64_t>(std::max<int64_t>(int64_t(m_size) * 2, end), INT32_MAX)));
    }
    std::memcpy(m_data + start, bytes, size_t(count));
    m_position = int32_t(end);
    RaiseUsed(m_position);
    return BUFFER_OK;
}

int32_t IBuffer::Read(int32_t dataType, RValue* result) {
    // The result may hold a string from earlier use, so it is released before being overwritten.
    // It then starts as 0, which is what a read of an unknown type leaves.
    qn::builtin::ReleaseResult(result);
    *result = RValue_MakeReal(0);
    if (IsEmptyRing()) {
        *result = RValue_MakeReal(BUFFER_READ_PAST_END);
        return BUFFER_BAD_TYPE;
    }
    AlignPosition();
    if (m_position >= m_size) {
        // Outside a ring, a read at or past the end reports twice: the script's value is
        // BUFFER_READ_PAST_END and the status is BUFFER_BAD_TYPE.
        if (m_type != BUFFER_WRAP) {
            *result = RValue_MakeReal(BUFFER_READ_PAST_END);
            return BUFFER_BAD_TYPE;
        }
        WrapPosition();
    }
    if (dataType == eBuffer_String || dataType == eBuffer_Text) {
        const uint8_t* start = m_data + m_position;
        const int64_t rest = m_size - m_position;
        const void* zero = std::memchr(start, 0, size_t(rest));
        // A text runs to its first zero byte or, lacking one, to the end of the data. It is not
        // continued from the start of a ring, unlike the fixed-width types below.
        const int64_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - start : rest;
        SetString(result, start, length);
        // Steps over the NUL: "ab" read at 4 leaves the position at 7. Without a NUL the position
        // ends one past the size.
        m_position = int32_t(m_position + length + 1);
        return BUFFER_OK;
    }
    const int32_t width = Buffer_SizeOfType(dataType);
    if (width == 0) return BUFFER_BAD_TYPE;
    uint8_t gathered[8];
    const uint8_t* p = m_data + m_position;
    // The value crosses the end. In a ring its bytes are collected in order into one run for
    // Decode: four bytes at 8 in a ring of 10 come from 8, 9, 0 and 1.
    if (int64_t(m_position) + width > m_size) {
        if (m_type != BUFFER_WRAP) {
            *result = RValue_MakeReal(BUFFER_READ_PAST_END);
            return BUFFER_BAD_TYPE;
        }
        for (int32_t i = 0; i < width; ++i) {
            gathered[i] = m_data[m_position++];
            if (m_position >= m_size) WrapPosition();
        }
        p = gathered;
    } else {
        m_position += width;
        // A ring that lands exactly on its end turns at once, so the position a script sees is 0
        // and the phase has counted the turn.
        if (m_type == BUFFER_WRAP && m_position >= m_size) WrapPosition();
    }
    Decode(dataType, p, result);
    return BUFFER_OK;
}

// Moves the position and answers the new one; an unknown base changes nothing. The start and end
// bases also clear the ring phase, because alignment is then counted afresh from the physical
// start.
int32_t IBuffer::Seek(int32_t base, int32_t offset) {
    if (IsEmptyRing()) return m_position;
    switch (base) {
        case BUFFER_SEEK_START:
            m_phase = 0;
            // Positions past the end are allowed; the next read or write decides whether to wrap,
            // grow or fail.
            m_position = std::max(0, offset);
            break;
        case BUFFER_SEEK_RELATIVE: {
            int64_t p = int64_t(m_position) + offset;
            if (m_type == BUFFER_WRAP) {
                const int64_t a = m_alignment;
                // The number of whole turns, rounded up, that bring a negative target back into
                // the ring. With size 10, position 3 and offset -5 the target is -2, so one turn
                // back gives 8. The phase drops by the same turns: with alignment 4 it goes from 0
                // to 2, and 8 + 2 matches -2 modulo 4.
                const int64_t back = p < 0 ? (-p + m_size - 1) / m_size : 0;
                p += back * m_size;
                m_phase = int32_t(Mod(m_phase - Mod(back, a) * (m_size % a), a));
                m_position = int32_t(p);
                WrapPosition();
            } else {
                m_position = int32_t(std::clamp<int64_t>(p, 0, INT32_MAX));
            }
            break;
        }
        case BUFFER_SEEK_END:
            m_phase = 0;
            // The offset counts backwards from the end: 3 in a buffer of 10 gives 7. Negative
            // offsets count as 0, and ones beyond the size give the start.
            m_position = m_size - std::min(m_size, std::max(0, offset));
            break;
        default: break;
    }
    return m_position;
}

void IBuffer::Peek(int32_t offset, int32_t dataType, RValue* result) {
    // The result is left untouched for a refused offset, here and in the range test below, so the
    // caller's earlier value stands. An empty ring must leave before the remainder by m_size.
    if (offset < 0 || IsEmptyRing()) return;
    const bool text = dataType == eBuffer_String || dataType == eBuffer_Text;
    const int32_t width = text ? 0 : Buffer_SizeOfType(dataType);
    int64_t at = offset;
    if (m_type == BUFFER_WRAP) at = at % m_size;
    else if (at > int64_t(m_size) - width) return;
    if (text) {
        const int64_t rest = m_size - at;
        const void* zero = std::memchr(m_data + at, 0, size_t(rest));
        const int64_t length = zero != nullptr ? static_cast<const uint8_t*>(zero) - (m_data + at) : rest;
        SetString(result, m_data + at, length);
        return;
    }
    qn::builtin::ReleaseResult(result);
    *result = RValue_MakeReal(0);
    if (width == 0) return;
    uint8_t gathered[8];
    // The remainder matters only for a ring; elsewhere the range test has already kept the whole
    // value inside. That test also keeps a size of zero from reaching the division.
    for (int32_t i = 0; i < width; ++i) gathered[i] = m_data[(at + i) % m_size];
    Decode(dataType, gathered, result);
}

// Writes in place without moving the position, aligning or growing. Outside a ring, an element
// that does not fit whole is dropped, not cut short.
void IBuffer::Poke(int32_t offset, int32_t dataType, const RValue* value) {
    if (offset < 0 || dataType < eBuffer_U8 || dataType > eBuffer_Text || IsEmptyRing()) return;
    const Element e = Encode(dataType, value);
    if (!e.ok) return;
    if (m_type == BUFFER_WRAP) {
        const int64_t start = offset % m_size;
        for (int64_t i = 0; i < e.length; ++i) m_data[(start + i) % m_size] = e.data[i];
        // For an element that crosses the end of the ring this sum passes m_size, and RaiseUsed
        // caps it there.
        RaiseUsed(start + e.length);
        return;
    }
    if (offset > int64_t(m_size) - e.length) return;
    std::memcpy(m_data + offset, e.data, size_t(e.length));
    RaiseUsed(int64_t(offset) + e.length);
}

// Moves the data to a new block of the buffer's own, even when the size does not change, so
// pointers taken into m_data before the call no longer hold. The answer is the used size, not the
// new size.
int32_t IBuffer::Resize(int32_t newSize) {
    newSize = std::max(newSize, 0);
    const uint32_t allocated = uint32_t(newSize) + uint32_t(m_alignment);
    auto* memory = static_cast<uint8_t*>(QN_CALLOC(allocated));
    const uintptr_t a = uintptr_t(m_alignment);
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(memory) + a - 1) & ~(a - 1));
    // The copy must precede both the free and the release of the lender, since either may hold the
    // bytes being copied.
    if (m_data != nullptr) std::memcpy(data, m_data, size_t(std::min(m_size, newSize)));
    if (m_ownsMemory) QN_FREE(m_memory);
    m_memory = memory;
    m_data = data;
    m_allocated = allocated;
    m_ownsMemory = true;
    m_lender.reset();
    m_size = newSize;
    // A position that no longer lies inside the new size goes back to the start, which also ends
    // any count of ring turns.
    if (m_position >= newSize) {
        m_position = 0;
        m_phase = 0;
    }
    // The used size covers at least the position and at most the new size: used 10 and position 3,
    // cut to 8, gives 8.
    m_usedSize = std::min(std::max(m_usedSize, m_position), newSize);
    return m_usedSize;
}

// ---- blocks and strings ----

int32_t IBuffer::ReadBlock(void* memory, int32_t elementSize, int32_t count) {
    // Multiplied in 64 bits, because two int32 factors can pass the int32 limit. The answers below
    // are in bytes, not elements.
    const int64_t want = int64_t(elementSize) * count;
    if (memory == nullptr || want <= 0 || m_data == nullptr || m_size <= 0) return 0;
    auto* out = static_cast<uint8_t*>(memory);
    if (m_type == BUFFER_WRAP) {
        int64_t at = Mod(m_position, m_size), done = 0;
        // Each pass copies up to the end of the ring and starts again at 0, so a request larger
        // than the ring repeats its bytes and is always filled.
        while (done < want) {
            const int64_t n = std::min(want - done, m_size - at);
            std::memcpy(out + done, m_data + at, size_t(n));
            done += n;
            at = (at + n) % m_size;
        }
        m_position = int32_t(at);
        return int32_t(std::min<int64_t>(want, INT32_MAX));
    }
    const int64_t start = std::max(m_position, 0);
    if (start >= m_size) return 0;
    // Other types give what is left, which may end in the middle of an element.
    const int64_t n = std::min(want, m_size - start);
    std::memcpy(out, m_data + start, size_t(n));
    m_position = int32_t(start + n);
    return int32_t(n);
}

int32_t IBuffer::WriteBlock(const void* memory, int32_t elementSize, int32_t count) {
    int64_t n = int64_t(elementSize) * count;
    if (n <= 0 || memory == nullptr) {
        // Even an empty write marks everything before the position as used, for example after a
        // seek forward.
        RaiseUsed(m_position);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(memory);
    if (m_type == BUFFER_WRAP) {
        if (m_size <= 0) return 0;
        int64_t at = Mod(m_position, m_size), done = 0;
        while (done < n) {
            const int64_t piece = std::min(n - done, m_size - at);
            std::memcpy(m_data + at, in + done, size_t(piece));
            // Raised for each piece, because the final position may be small again after the ring
            // has turned.
            RaiseUsed(at + piece);
            done += piece;
            at = (at + piece) % m_size;
        }
        m_position = int32_t(at);
        return int32_t(std::min<int64_t>(n, INT32_MAX));
    }
    const int64_t start = std::max(m_position, 0);
    if (m_type == BUFFER_GROW) {
        // A growing buffer takes the whole block or nothing, and grows to exactly the end needed
        // instead of doubling as Write does. Other types below take as many bytes as fit.
        if (start + n > INT32_MAX) return 0;
        if (start + n > m_size) Resize(int32_t(start + n));
    } else {
        if (start >= m_size) return 0;
        n = std::min(n, m_size - start);
    }
    std::memcpy(m_data + start, in, size_t(n));
    m_position = int32_t(start + n);
    RaiseUsed(m_position);
    return int32_t(n);
}

char* IBuffer::ReadString() {
    RValue_Free(&m_scratch);
    m_scratch = RValue_MakeUndefined();
    char* copy = nullptr;
    // Read can leave a number in the scratch value when it fails, so both the status and the kind
    // are checked before the text is copied.
    if (Read(eBuffer_String, &m_scratch) == BUFFER_OK && RValue_Kind(&m_scratch) == VALUE_STRING) {
        const char* text = ZKGetString(&m_scratch, 0);
        const size_t n = std::strlen(text);
        // The copy belongs to the caller, who must free it with the matching allocator; null means
        // nothing was read. It has to be made before the scratch value, which holds the text, is
        // freed.
        copy = static_cast<char*>(QN_ALLOC(n + 1));
        std::memcpy(copy, text, n + 1);
    }
    RValue_Free(&m_scratch);
    m_scratch = RValue_MakeUndefined();
    return copy;
}

int32_t IBuffer::WriteString(const char* text) {
    // Stands in for a null text: one byte of 4 and a NUL, which keeps it distinct from an empty
    // text.
    static const char kMissing[] = {4, 0};
    RValue_Free(&m_scratch);
    RValue_InitString(&m_scratch, text != nullptr ? text : kMissing);
    // Write goes through the virtual-style path of the element encoder and copies the bytes, so
    // the scratch value can be freed right after it.
    const int32_t result = Write(eBuffer_String, &m_scratch);
    RValue_Free(&m_scratch);
    m_scratch = RValue_MakeUndefined();
    return result;
}

// ---- copies ----

int64_t IBuffer_CopyFromMemory(IBuffer* buffer, const void* source, int64_t sourceLength, int64_t sourceOffset,
                               int64_t count, int64_t destinationOffset, bool mayGrow, bool destinationWraps,
                               bool sourceWraps) {
    // Answers the destination offset just past the last byte copied, or -1 when nothing could be.
    // A negative count means the whole source.
    if (buffer == nullptr || source == nullptr || sourceLength < 1) return -1;
    if (count < 0) count = sourceLength;
    if (sourceWraps) {
        sourceOffset = Mod(sourceOffset, sourceLength);
    } else {
        // Without wrapping, an offset past the end is pulled back to the last byte: 12 in a source
        // of 10 becomes 9, leaving one byte to copy.
        sourceOffset = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    int64_t at;
    if (mayGrow && buffer->m_type == BUFFER_GROW) {
        at = std::max<int64_t>(0, destinationOffset);
        if (at + count > INT32_MAX) return -1;
        // This may free the buffer's old block, so the source must not point into it;
        // IBuffer::Copy sets its bytes aside for that reason.
        if (at + count > buffer->m_size) buffer->Resize(int32_t(at + count));
        destinationWraps = false;
    } else {
        if (buffer->m_size < 1) return -1;
        if (destinationWraps) {
            at = Mod(destinationOffset, buffer->m_size);
        } else {
            at = std::max<int64_t>(0, destinationOffset);
            if (at >= buffer->m_size) return -1;
            count = std::min(count, buffer->m_size - at);
        }
    }
    const auto* in = static_cast<const uint8_t*>(source);
    int64_t from = sourceOffset;
    while (count > 0) {
        // Each pass takes the longest run that reaches neither end. A wrapping source of 4 bytes
        // with a count of 10 is laid down as 4, 4 and 2.
        int64_t n = count;
        if (sourceWraps) n = std::min(n, sourceLength - from);
        if (destinationWraps) n = std::min(n, buffer->m_size - at);
        std::memmove(buffer->m_data + at, in + from, size_t(n));
        buffer->RaiseUsed(at + n);
        count -= n;
        from += n;
        at += n;
        if (sourceWraps && from >= sourceLength) from = 0;
        // The offset turns only while bytes remain, so a copy that stops exactly at the end
        // answers m_size and not 0.
        if (destinationWraps && at >= buffer->m_size && count > 0) at = 0;
    }
    return at;
}

int64_t IBuffer_CopyToMemory(void* target, int64_t targetLength, const void* source, int64_t sourceLength,
                             int64_t sourceOffset, int64_t count, int64_t targetOffset, bool targetWraps,
                             bool sourceWraps) {
    // Follows the same rules as IBuffer_CopyFromMemory for plain memory: the target cannot grow,
    // so without wrapping the count is cut to the room left.
    if (target == nullptr || targetLength < 1 || source == nullptr || sourceLength <= 0) return -1;
    if (count < 0) count = sourceLength;
    if (sourceWraps) {
        sourceOffset = Mod(sourceOffset, sourceLength);
    } else {
        sourceOffset = std::clamp<int64_t>(sourceOffset, 0, sourceLength - 1);
        count = std::min(count, sourceLength - sourceOffset);
    }
    int64_t at;
    if (targetWraps) {
        at = Mod(targetOffset, targetLength);
    } else {
        at = std::max<int64_t>(0, targetOffset);
        if (at >= targetLength) return -1;
        count = std::min(count, targetLength - at);
    }
    auto* out = static_cast<uint8_t*>(target);
    const auto* in = static_cast<const uint8_t*>(source);
    int64_t from = sourceOffset;
    while (count > 0) {
        int64_t n = count;
        if (sourceWraps) n = std::min(n, sourceLength - from);
        if (targetWraps) n = std::min(n, targetLength - at);
        std::memmove(out + at, in + from, size_t(n));
        count -= n;
        from += n;
        at += n;
        if (sourceWraps && from >= sourceLength) from = 0;
        if (targetWraps && at >= targetLength && count > 0) at = 0;
    }
    return at;
}

void IBuffer::Copy(int32_t sourceOffset, int32_t size, IBuffer* destination, int32_t destinationOffset) {
    if (destination == nullptr || m_data == nullptr) return;
    const bool mayGrow = destination->m_type == BUFFER_GROW || destination->m_size == 0;
    if (destination == this) {
        // A copy within one buffer may grow it, which frees the source bytes: copy them aside first.
        std::string aside(reinterpret_cast<const char*>(m_data), size_t(m_size));
        IBuffer_CopyFromMemory(this, aside.data(), int64_t(aside.size()), sourceOffset, size, destinationOffset,
                               mayGrow, m_type == BUFFER_WRAP, m_type == BUFFER_WRAP);
        return;
    }
    // Each side wraps by its own type, so a ring may be copied into a flat buffer and the other
    // way round.
    IBuffer_CopyFromMemory(destination, m_data, m_size, sourceOffset, size, destinationOffset, mayGrow,
                           destination->m_type == BUFFER_WRAP, m_type == BUFFER_WRAP);
}

void IBuffer::Fill(int32_t offset, int32_t size, int32_t dataType, const RValue* value) {
    if (m_size <= 0 || dataType < eBuffer_U8 || dataType > eBuffer_Text) return;
    const Element e = Encode(dataType, value, true);
    if (!e.ok) return;
    const bool wrap = m_type == BUFFER_WRAP;
    // A negative size means the whole buffer.
    int64_t length = size < 0 ? m_size : size;
    int64_t start;
    if (wrap) {
        start = Mod(offset, m_size);
        length = std::min<int64_t>(length, m_size);  // more would only lay the same bytes again
    } else {
        if (offset < 0 || offset >= m_size) return;
        start = offset;
        length = std::min<int64_t>(length, m_size - start);
    }
    auto put = [&](int64_t at, const uint8_t* bytes, int64_t n) {
        for (int64_t i = 0; i < n;) {
            // Splits a run at the end of the buffer so that a ring goes on at 0. A null pointer
            // asks for zero bytes instead of data.
            const int64_t physical = (at + i) % m_size;
            const int64_t piece = std::min(n - i, m_size - physical);
            if (bytes != nullptr) std::memcpy(m_data + physical, bytes + i, size_t(piece));
            else std::memset(m_data + physical, 0, size_t(piece));
            RaiseUsed(physical + piece);
            i += piece;
        }
    };
    int64_t at = start, left = length;
    while (left > 0) {
        const int64_t physical = at % m_size;
        const int64_t misalignment = physical % m_alignment;
        // An element is laid down only on an aligned offset and only when it fits whole in what is
        // left.
        if (misalignment == 0 && e.length > 0 && e.length <= left) {
            put(at, e.data, e.length);
            at += e.length;
            left -= e.length;
            continue;
        }
        // Everything else is zeroed: the gap up to the next aligned offset, or the whole remainder
        // when the element no longer fits or is empty. A 16-bit value over 8 bytes with alignment
        // 4 gives value, two zeros, value, two zeros.
        int64_t n = (e.length == 0 || left < e.length) ? left : std::min(left, m_alignment - misalignment);
        if (misalignment == 0 && n == 0) n = left;
        put(at, nullptr, n);
        at += n;
        left -= n;
    }
}

// ---- surfaces ----

namespace {
// These refuse every request, so code that uses the services needs no null tests while no provider
// is set.
bool NoSurface(int32_t) { return false; }
bool NoSurfaceSize(int32_t, int32_t*, int32_t*) { return false; }
bool NoPixels(int32_t, uint8_t*) { return false; }
bool NoWrite(int32_t, const uint8_t*) { return false; }
const BufferSurfaceServices kNoSurfaces{&NoSurface, &NoSurfaceSize, &NoPixels, &NoWrite};
}  // namespace

void Buffer_SetSurfaceServices(const BufferSurfaceServices* services) {
    // The table is copied, so the caller's structure need not outlive the call; the functions it
    // points to must.
    g_surfaces = services != nullptr ? *services : kNoSurfaces;
}

const BufferSurfaceServices& Buffer_SurfaceServices() {
    if (g_surfaces.exists == nullptr) g_surfaces = kNoSurfaces;
    return g_surfaces;
}

void IBuffer::GetSurface(int32_t surface) {
    const BufferSurfaceServices& s = Buffer_SurfaceServices();
    int32_t width = 0, height = 0;
    if (!s.exists(surface) || !s.size(surface, &width, &height) || width <= 0 || height <= 0) return;
    std::string pixels(size_t(width) * size_t(height) * 4, '\0');
    // Pixels are read into a separate block first, so a failed read leaves the buffer and its
    // position unchanged.
    if (!s.readPixels(surface, reinterpret_cast<uint8_t*>(pixels.data()))) return;
    // Rows go in at the current position, four bytes a pixel. A growing buffer makes room; in
    // other types the first row that does not fit stops the rest too, as the position no longer
    // moves.
    for (int32_t row = 0; row < height; ++row)
        WriteRaw(eBuffer_U8, pixels.data() + size_t(row) * size_t(width) * 4, width * 4);
}

void IBuffer::SetSurface(int32_t surface, int32_t offset) {
    const BufferSurfaceServices& s = Buffer_SurfaceServices();
    int32_t width = 0, height = 0;
    if (offset < 0 || !s.exists(surface) || !s.size(surface, &width, &height)) return;
    // All the pixels must lie inside the buffer from the offset on, or nothing is sent. The
    // buffer's position plays no part.
    if (int64_t(m_size) < int64_t(offset) + int64_t(width) * height * 4) return;
    s.writePixels(surface, m_data + offset);
}

// ---- fast buffers ----

int32_t Buffer_Fast::Write(int32_t dataType, const RValue* value) {
    // The fast buffer handles single unsigned bytes only, with no alignment, wrapping or growth,
    // and reports any other type.
    if (dataType != eBuffer_U8) return BUFFER_FAST_ONLY_U8;
    if (m_position >= m_size) return BUFFER_NO_ROOM;
    if (m_position >= m_usedSize) m_usedSize = m_position + 1;
    m_data[m_position++] = uint8_t(ValueInt32(value));
    return BUFFER_OK;
}

int32_t Buffer_Fast::Read(int32_t dataType, RValue* result) {
    qn::builtin::ReleaseResult(result);
    *result = RValue_MakeReal(0);
    if (dataType != eBuffer_U8) return BUFFER_FAST_ONLY_U8;
    if (m_position >= m_size || m_position < 0) return BUFFER_NO_ROOM;
    // The result was just made a real, so setting val alone completes it. Past the end it stays 0,
    // where IBuffer::Read would give BUFFER_READ_PAST_END.
    result->val = m_data[m_position++];
    return BUFFER_OK;
}

void Buffer_Fast::Peek(int32_t offset, int32_t dataType, RValue* result) {
    qn::builtin::ReleaseResult(result);
    *result = RValue_MakeReal(0);
    // A refused type or offset answers 0, while IBuffer::Peek leaves the result as it was for an
    // offset out of range.
    if (dataType == eBuffer_U8 && offset >= 0 && offset < m_size) result->val = m_data[offset];
}

void Buffer_Fast::Poke(int32_t offset, int32_t dataType, const RValue* value) {
    if (dataType != eBuffer_U8 || offset < 0 || offset >= m_size) return;
    m_data[offset] = uint8_t(ValueInt32(value));
    // The used size must reach one past the highest byte written: a poke at offset 5 makes it at
    // least 6.
    if (offset >= m_usedSize) m_usedSize = offset + 1;
}
