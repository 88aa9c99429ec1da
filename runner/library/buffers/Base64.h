// Standard base64 (A-Z, a-z, 0-9, "+", "/", "=" padding) for buffers and the secure saves.
#pragma once

#include <cstdint>
#include <string>

std::string Base64_Encode(const void* bytes, int64_t count);
// The number of bytes Base64_Decode gives for the text: the alphabet characters before the first
// "=" or other character, six bits each, in whole bytes; 0 for a text shorter than four characters.
int64_t Base64_DecodedLength(const char* text);
// Decodes up to capacity bytes, stopping at the first "=" or character outside the alphabet;
// answers the bytes written.
int64_t Base64_Decode(const char* text, uint8_t* out, int64_t capacity);
