// Hashes of the support layer.
#pragma once

#include <cstddef>
#include <cstdint>

// MurmurHash3, x86 32-bit variant.
uint32_t Hash_Murmur3(const void* bytes, size_t length, uint32_t seed);
