// CRC-32 (reflected polynomial 0xEDB88320) as the runner uses it everywhere: the register is
// never inverted at the end, so a result is the published CRC-32 xor 0xFFFFFFFF.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t CRC32_START = 0xFFFFFFFFu;

// Runs the register over the bytes; start with CRC32_START. No bytes leave the register as it was.
// The buffer checksums (Hash_Digest) run it over bytes.
uint32_t Crc32_Update(uint32_t crc, const void* bytes, size_t length);
// The register over a NUL-terminated text; a missing or empty text gives CRC32_START.
uint32_t Crc32_OfText(const char* text);
