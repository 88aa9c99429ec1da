#include "runner/library/buffers/Hash_Digest.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/runtime/support/Support_Crc32.h"

// ---- CRC-32: the runtime's table-driven register ----

void CRC32_InitTable() {
    // The runtime builds its table before first use; a call here only makes sure of it.
    Crc32_Update(CRC32_START, "", 0);
}

uint32_t CRC32_Compute(const void* bytes, int64_t length) {
    if (bytes == nullptr || length <= 0) return CRC32_START;
    return Crc32_Update(CRC32_START, bytes, size_t(length));
}

uint32_t CRC32_ComputeString(const char* text) { return Crc32_OfText(text); }

// ---- MD5 ----

namespace {
uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

struct Md5Tables {
    uint32_t k[64];
    Md5Tables() {
        for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
    }
};
const Md5Tables& Md5Constants() {
    static const Md5Tables tables;
    return tables;
}
constexpr int MD5_SHIFTS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void MD5_Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
               uint32_t(block[4 * i + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    const uint32_t* k = Md5Constants().k;
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        const int round = i / 16;
        if (round == 0) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (round == 1) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (round == 2) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        const uint32_t next = b + RotateLeft(a + f + k[i] + m[g], MD5_SHIFTS[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}
}  // namespace

void MD5_Init(MD5Context* context) {
    std::memset(context, 0, sizeof *context);
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
}

void MD5_Update(MD5Context* context, const void* bytes, size_t length) {
    const auto* in = static_cast<const uint8_t*>(bytes);
    size_t used = (context->bitCount[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(context->bitCount[1]) << 32 | context->bitCount[0]) + uint64_t(length) * 8;
    context->bitCount[0] = uint32_t(bits);
    context->bitCount[1] = uint32_t(bits >> 32);
    for (size_t i = 0; i < length; ++i) {
        context->block[used++] = in[i];
        if (used == 64) {
            MD5_Transform(context->state, context->block);
            used = 0;
        }
    }
}

void MD5_Final(MD5Context* context) {
    uint8_t length[8];
    for (int i = 0; i < 4; ++i) {
        length[i] = uint8_t(context->bitCount[0] >> (8 * i));
        length[4 + i] = uint8_t(context->bitCount[1] >> (8 * i));
    }
    const size_t used = (context->bitCount[0] >> 3) & 63;
    const size_t padding = used < 56 ? 56 - used : 120 - used;
    static const uint8_t pad[64] = {0x80};
    MD5_Update(context, pad, padding);
    MD5_Update(context, length, 8);
    for (int i = 0; i < 16; ++i) context->digest[i] = uint8_t(context->state[i / 4] >> (8 * (i % 4)));
}

std::string MD5_Text(const MD5Context* context) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", context->digest[i]);
    return std::string(text, 32);
}

// ---- SHA-1 ----

namespace {
void SHA1_ProcessBlock(SHA1Context* context) {
    static const uint32_t K[4] = {0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xCA62C1D6};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(context->block[4 * t]) << 24 | uint32_t(context->block[4 * t + 1]) << 16 |
               uint32_t(context->block[4 * t + 2]) << 8 | uint32_t(context->block[4 * t + 3]);
    for (int t = 16; t < 80; ++t) w[t] = RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = context->intermediate[0], b = context->intermediate[1], c = context->intermediate[2],
             d = context->intermediate[3], e = context->intermediate[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20) f = (b & c) | (~b & d);
        else if (t < 40) f = b ^ c ^ d;
        else if (t < 60) f = (b & c) | (b & d) | (c & d);
        else f = b ^ c ^ d;
        const uint32_t temp = RotateLeft(a, 5) + f + e + w[t] + K[t / 20];
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = temp;
    }
    context->intermediate[0] += a;
    context->intermediate[1] += b;
    context->intermediate[2] += c;
    context->intermediate[3] += d;
    context->intermediate[4] += e;
    context->blockIndex = 0;
}
}  // namespace

void SHA1_Init(SHA1Context* context) {
    std::memset(context, 0, sizeof *context);
    context->intermediate[0] = 0x67452301;
    context->intermediate[1] = 0xEFCDAB89;
    context->intermediate[2] = 0x98BADCFE;
    context->intermediate[3] = 0x10325476;
    context->intermediate[4] = 0xC3D2E1F0;
}

void SHA1_Update(SHA1Context* context, const void* bytes, size_t length) {
    if (length == 0) return;
    if (context->computed || context->corrupted) {
        context->corrupted = true;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < length && !context->corrupted; ++i) {
        context->block[context->blockIndex++] = in[i];
        context->lengthLow += 8;
        if (context->lengthLow == 0 && ++context->lengthHigh == 0) context->corrupted = true;
        if (context->blockIndex == 64) SHA1_ProcessBlock(context);
    }
}

int32_t SHA1_Final(SHA1Context* context) {
    if (context->corrupted) return 0;
    if (context->computed) return 1;
    context->block[context->blockIndex++] = 0x80;
    if (context->blockIndex > 56) {
        while (context->blockIndex < 64) context->block[context->blockIndex++] = 0;
        SHA1_ProcessBlock(context);
    }
    while (context->blockIndex < 56) context->block[context->blockIndex++] = 0;
    for (int i = 0; i < 4; ++i) {
        context->block[56 + i] = uint8_t(context->lengthHigh >> (24 - 8 * i));
        context->block[60 + i] = uint8_t(context->lengthLow >> (24 - 8 * i));
    }
    SHA1_ProcessBlock(context);
    std::memset(context->block, 0, sizeof context->block);
    context->computed = true;
    return 1;
}

std::string SHA1_Text(const SHA1Context* context) {
    char text[41];
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", context->intermediate[i]);
    return std::string(text, 40);
}
