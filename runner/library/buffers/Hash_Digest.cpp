/*
 * Computes CRC-32 registers through the runtime's table and MD5 and SHA-1 digests through OpenSSL,
 * and renders the two digests as hexadecimal text. The MD5 and SHA-1 contexts follow the same
 * path: Init, then Update for each piece of the message, then Final, then the text. A failure at
 * one step is kept in the context, so later steps skip OpenSSL and callers can check once at the
 * end.
 */
#include "runner/library/buffers/Hash_Digest.h"

#include <cstdio>
#include <cstring>

#include <openssl/evp.h>

#include "runner/runtime/support/Support_Crc32.h"

// ---- CRC-32: the runtime's table-driven register ----

void CRC32_InitTable() {
    // The runtime builds its table before first use; a call here only makes sure of it.
    Crc32_Update(CRC32_START, "", 0);
}

uint32_t CRC32_Compute(const void* bytes, int64_t length) {
    // Tested before the cast, because a negative length would become a huge size_t. The result
    // equals a register that has seen no bytes.
    if (bytes == nullptr || length <= 0) return CRC32_START;
    return Crc32_Update(CRC32_START, bytes, size_t(length));
}

uint32_t CRC32_ComputeString(const char* text) { return Crc32_OfText(text); }

// ---- MD5 and SHA-1 through OpenSSL ----

namespace {
// A fresh digest state of that kind in *state (an old one is reused); false when OpenSSL refuses.
bool StartDigest(evp_md_ctx_st** state, const EVP_MD* kind) {
    // A second Init reuses the allocated state, and EVP_DigestInit_ex drops whatever message was
    // under way.
    if (*state == nullptr) *state = EVP_MD_CTX_new();
    return *state != nullptr && EVP_DigestInit_ex(*state, kind, nullptr) == 1;
}

// The digest bytes; false when the state is missing or OpenSSL refuses.
bool FinishDigest(evp_md_ctx_st* state, uint8_t* out, unsigned expected) {
    unsigned written = 0;
    return state != nullptr && EVP_DigestFinal_ex(state, out, &written) == 1 && written == expected;
}

// High nibble first: the byte 0x4A becomes '4' (0x4A >> 4 is 4) and then 'a' (0x4A & 15 is 10).
std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text(2 * count, '0');
    static const char DIGITS[] = "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 15];
    }
    return text;
}

constexpr unsigned MD5_BYTES = 16;
constexpr unsigned SHA1_BYTES = 20;
// SHA-1 counts the message in 64 bits of bits.
constexpr uint64_t SHA1_MAX_BYTES = UINT64_MAX / 8;
}  // namespace

// EVP_MD_CTX_free accepts null, so a context that never saw Init can be destroyed too.
MD5Context::~MD5Context() { EVP_MD_CTX_free(state); }

void MD5_Init(MD5Context* context) {
    std::memset(context->digest, 0, sizeof context->digest);
    context->failed = !StartDigest(&context->state, EVP_md5());
}

void MD5_Update(MD5Context* context, const void* bytes, size_t length) {
    if (context->failed || length == 0) return;
    context->failed = EVP_DigestUpdate(context->state, bytes, length) != 1;
}

void MD5_Final(MD5Context* context) {
    if (!context->failed) context->failed = !FinishDigest(context->state, context->digest, MD5_BYTES);
}

std::string MD5_Text(const MD5Context* context) {
    return context->failed ? std::string() : Hex(context->digest, MD5_BYTES);
}

SHA1Context::~SHA1Context() { EVP_MD_CTX_free(state); }

void SHA1_Init(SHA1Context* context) {
    context->length = 0;
    std::memset(context->intermediate, 0, sizeof context->intermediate);
    context->computed = false;
    context->corrupted = !StartDigest(&context->state, EVP_sha1());
}

void SHA1_Update(SHA1Context* context, const void* bytes, size_t length) {
    if (length == 0) return;
    // Subtracting from the limit avoids the wrap that adding the two lengths could cause; the
    // stored length never exceeds the limit, so the subtraction cannot go below zero.
    if (context->computed || context->corrupted || length > SHA1_MAX_BYTES - context->length) {
        context->corrupted = true;
        return;
    }
    context->length += length;
    context->corrupted = EVP_DigestUpdate(context->state, bytes, length) != 1;
}

int32_t SHA1_Final(SHA1Context* context) {
    if (context->corrupted) return 0;
    // The OpenSSL state is already finished here and must not be finalised again; the words from
    // the first call stand.
    if (context->computed) return 1;
    uint8_t digest[SHA1_BYTES];
    if (!FinishDigest(context->state, digest, SHA1_BYTES)) {
        context->corrupted = true;
        return 0;
    }
    // Each word takes four digest bytes with the first as the highest, whatever the machine's byte
    // order: 01 02 03 04 gives 0x01020304.
    for (int i = 0; i < 5; ++i)
        context->intermediate[i] = uint32_t(digest[4 * i]) << 24 | uint32_t(digest[4 * i + 1]) << 16 |
                                   uint32_t(digest[4 * i + 2]) << 8 | uint32_t(digest[4 * i + 3]);
    context->computed = true;
    return 1;
}

std::string SHA1_Text(const SHA1Context* context) {
    if (!context->computed) return std::string();
    char text[41];
    // Each call writes eight digits and a zero, and the next call overwrites that zero; the last
    // one lands in text[40]. The padding in %08x keeps leading zeros, so every word fills its
    // eight places.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", context->intermediate[i]);
    return std::string(text, 40);
}
