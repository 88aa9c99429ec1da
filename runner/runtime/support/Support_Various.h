// Small platform-facing utilities: environment, paths, powers of two, platform queries.
// Texts are UTF-8; returned texts are new copies from the memory manager (free with QN_FREE).
#pragma once

#include <cstdint>

// A copy of the environment variable's value, or null when it is not set.
char* Env_GetVariable(const char* name);

// A copy of `path` up to its last '/' or '\\', with that separator when `keepSeparator` is set;
// an empty text when there is no separator or the part before it is empty (and not kept).
char* FilePath_GetDirectory(const char* path, bool keepSeparator);

// The smallest power of two not below n; 0 for 0 and for n above 2^31.
uint32_t Math_NextPowerOfTwo(uint32_t n);

// Whether a buffer filled from a vertex buffer is copied back to the device: never here.
bool VertexBuffer_CopyBackSupported();
