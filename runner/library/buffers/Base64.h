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

// Encodes into a destination of destSize bytes, with a terminating NUL. A destination smaller than
// 4 x ceil(count / 3) + 1 bytes is reported through the error reporter with both sizes and nothing
// is written; false then.
bool Base64_EncodeInto(const void* bytes, int64_t count, char* dest, int64_t destSize);
// The bytes of the text's last group of four taken into account: 3 for each group before the last,
// plus the alphabet characters of the last group from its second one on (up to "=" or the end);
// 0 for an empty text. The size a decoder needs for padded text.
int64_t Base64_DecodedSize(const char* text);
// As Base64_Decode, ending the bytes with a NUL: up to capacity - 1 bytes and the NUL. Answers the
// bytes before the NUL.
int64_t Base64_DecodeTerminated(const char* text, uint8_t* out, int64_t capacity);
