/*
 * Turns bytes into base64 text and back. Decoding reads the run of alphabet characters at the
 * start of the text, so "=", a line break and the final NUL all end it alike. Base64_EncodeInto
 * and Base64_DecodeTerminated wrap the two workers for callers with memory of a fixed size,
 * checking or holding back room for the closing NUL before they write.
 */
#include "runner/library/buffers/Base64.h"

#include <cstring>

#include "runner/runtime/errors/Error.h"

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int64_t LeadingAlphabet(const char* text) {
    int64_t n = 0;
    while (text[n] != '\0' && Sextet(static_cast<unsigned char>(text[n])) >= 0) ++n;
    return n;
}
}  // namespace

std::string Base64_Encode(const void* bytes, int64_t count) {
    std::string out;
    if (bytes == nullptr || count <= 0) return out;
    const auto* p = static_cast<const uint8_t*>(bytes);
    out.reserve(size_t((count + 2) / 3 * 4));
    int64_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const uint32_t w = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        out += kAlphabet[w >> 18];
        out += kAlphabet[(w >> 12) & 63];
        out += kAlphabet[(w >> 6) & 63];
        out += kAlphabet[w & 63];
    }
    if (i < count) {
        const bool two = i + 1 < count;
        // One or two bytes remain; missing low bits count as zero. The single byte 0x4D gives
        // sextets 19 and 16, so "TQ==".
        const uint32_t w = uint32_t(p[i]) << 16 | (two ? uint32_t(p[i + 1]) << 8 : 0);
        out += kAlphabet[w >> 18];
        out += kAlphabet[(w >> 12) & 63];
        out += two ? kAlphabet[(w >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

int64_t Base64_DecodedLength(const char* text) {
    if (text == nullptr || std::strlen(text) < 4) return 0;
    return LeadingAlphabet(text) * 6 / 8;
}

int64_t Base64_Decode(const char* text, uint8_t* out, int64_t capacity) {
    if (text == nullptr || out == nullptr) return 0;
    const int64_t chars = LeadingAlphabet(text);
    int64_t written = 0;
    uint32_t bits = 0;
    int held = 0;
    for (int64_t i = 0; i < chars && written < capacity; ++i) {
        // The register is not masked: consumed bits move up and the cast to uint8_t drops them. At
        // most 12 bits are pending, and leftover bits short of a whole byte are discarded.
        bits = bits << 6 | uint32_t(Sextet(static_cast<unsigned char>(text[i])));
        held += 6;
        if (held >= 8) {
            held -= 8;
            out[written++] = uint8_t(bits >> held);
        }
    }
    return written;
}

bool Base64_EncodeInto(const void* bytes, int64_t count, char* dest, int64_t destSize) {
    if (count < 0) count = 0;
    const int64_t needed = (count + 2) / 3 * 4 + 1;
    if (dest == nullptr || destSize < needed) {
        Error_Report("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                     int(needed), int(destSize));
        return false;
    }
    const std::string text = Base64_Encode(bytes, count);
    std::memcpy(dest, text.c_str(), text.size() + 1);
    return true;
}

int64_t Base64_DecodedSize(const char* text) {
    if (text == nullptr) return 0;
    const int64_t length = int64_t(std::strlen(text));
    if (length == 0) return 0;
    const int64_t rounded = (length + 3) / 4 * 4;
    const int64_t last = rounded - 4;
    int64_t tail = 0;
    for (int64_t i = last + 1; i < length && i < rounded && text[i] != '='; ++i)
        if (Sextet(static_cast<unsigned char>(text[i])) >= 0) ++tail;
    // "TWE=" has no group before the last and two characters, W and E, after its first, so the
    // answer is 2.
    return 3 * (rounded / 4 - 1) + tail;
}

int64_t Base64_DecodeTerminated(const char* text, uint8_t* out, int64_t capacity) {
    if (out == nullptr || capacity <= 0) return 0;
    // One byte is held back so that out[written] stays inside capacity even when the text fills
    // it.
    const int64_t written = Base64_Decode(text, out, capacity - 1);
    out[written] = 0;
    return written;
}
