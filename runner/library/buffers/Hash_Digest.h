// The three published digests the runner uses: CRC-32 (value and key hashing, buffer_crc32, the
// reliable-UDP check), MD5 and SHA-1 (buffer and file digests, the WebSocket handshake).
//
// CRC-32 is the published one except that the register is never inverted at the end: every user
// (ds_map key hashes, value hashes, buffer_crc32, the packet check) compares registers computed the
// same way. MD5 (RFC 1321) and SHA-1 (RFC 3174) are OpenSSL's, unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Builds the table once; later calls return at once (the register functions call it themselves).
void CRC32_InitTable();
// The register over the bytes, started at 0xFFFFFFFF; a length of 0 or less gives 0xFFFFFFFF.
uint32_t CRC32_Compute(const void* bytes, int64_t length);
// The same over a zero-terminated text; a missing or empty text gives 0xFFFFFFFF.
uint32_t CRC32_ComputeString(const char* text);

// MD5 and SHA-1 are OpenSSL's digests; a context owns OpenSSL's digest state from Init until it
// is destroyed (Init again starts over). Should OpenSSL refuse a digest (a system that forbids MD5),
// the context is marked failed: its text is empty and SHA1_Final answers 0.
struct evp_md_ctx_st;

struct MD5Context {
    MD5Context() = default;
    ~MD5Context();
    MD5Context(const MD5Context&) = delete;
    MD5Context& operator=(const MD5Context&) = delete;

    evp_md_ctx_st* state = nullptr;
    bool failed = false;
    uint8_t digest[16] = {};  // filled by MD5_Final
};
void MD5_Init(MD5Context* context);
void MD5_Update(MD5Context* context, const void* bytes, size_t length);
void MD5_Final(MD5Context* context);
// The 16 digest bytes as 32 lower-case hexadecimal digits; empty for a failed context.
std::string MD5_Text(const MD5Context* context);

struct SHA1Context {
    SHA1Context() = default;
    ~SHA1Context();
    SHA1Context(const SHA1Context&) = delete;
    SHA1Context& operator=(const SHA1Context&) = delete;

    evp_md_ctx_st* state = nullptr;
    uint64_t length = 0;           // message bytes so far
    uint32_t intermediate[5] = {};  // the digest as five words, first word first, once computed
    bool computed = false;
    bool corrupted = false;
};
void SHA1_Init(SHA1Context* context);
// Length 0 does nothing; after SHA1_Final, on a corrupted context or past 2^64 - 1 bits it only
// marks the context corrupted.
void SHA1_Update(SHA1Context* context, const void* bytes, size_t length);
// 1, or 0 for a corrupted context; a second call answers 1 and changes nothing.
int32_t SHA1_Final(SHA1Context* context);
// The five words as 40 lower-case hexadecimal digits; empty unless computed.
std::string SHA1_Text(const SHA1Context* context);
