// Native libraries of the game over the dynamic loader: a library file is looked for beside the data
// file (the bundle area) and only there. Never in the save area: the game's own built-ins write
// there (downloads, unpacked archives, saved buffers), and a file put there must not become native
// code at the next start. A name the game gives that is absolute or climbs out with ".." is refused.
// A file that does not load by its own name is tried under the other names a library of that base
// name ships as on this system (NativeLibrary_RetryNames).
#pragma once

#include <string>
#include <vector>

// True when the name stays inside the game's folders: relative, with no ".." component (either
// slash). Anything else is refused before a mapping or a load sees it.
bool NativeLibrary_NameAllowed(const char* name);

// The full path a game's library name loads from: in the bundle area (beside the data file),
// whether or not the file is there, whatever the save area holds. Empty when the name is refused.
std::string NativeLibrary_Resolve(const char* name);
// True when the name names a file a library may load from (in the bundle area).
bool NativeLibrary_Exists(const char* name);

// The names tried after the file's own, in order: the base name cut at its first "." with each
// shipping form ("%s.so", "lib%s.so", "%s_x64.so", "lib%s_x64.so", then the arm and arm64 forms).
// None for a base name without ".".
std::vector<std::string> NativeLibrary_RetryNames(const std::string& baseName);

// Loads the resolved path, then the retry names in the same folder; prints the load failure with
// the loader's message and what inspecting the file found. forFunction names the function the
// load is for, in that message. Null on failure. A path that failed is not tried again until
// NativeLibrary_ForgetFailures (the game's end): later loads print the same failure at once.
void* NativeLibrary_Load(const std::string& resolvedPath, const char* forFunction);
void* NativeLibrary_Symbol(void* library, const char* name);
void NativeLibrary_Free(void* library);
void NativeLibrary_ForgetFailures();

// What is wrong with the file as a library of this machine; empty when nothing is.
std::string NativeLibrary_Inspect(const std::string& path);
