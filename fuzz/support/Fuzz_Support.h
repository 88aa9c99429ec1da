// What every fuzz target shares. A target is one file, fuzz/<name>/<Name>_Fuzz.cpp, that defines
// the three functions below, and one line qn_fuzz_target(<name> <Name>_Fuzz.cpp <short-run
// executions>) in fuzz/CMakeLists.txt; fuzz/README.md says how the targets are run.
//
// Before the target's own set-up the runner is made quiet and private: its consoles discard,
// HOME, the XDG folders, the save area and the bundle area lie in a temporary folder of the
// process (removed at exit), and the runtime's hooks are filled as start-up fills them. With
// QN_FUZZ_VERBOSE set the consoles print, for reading what a finding did. With
// QN_FUZZ_WRITE_SEEDS set to a folder the program writes its seed corpus there and exits: the
// build does that once per target, so every seed is made by the project's own writer and
// generators.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/values/RValue.h"

// The seed corpus being written: one file per seed.
class FuzzSeeds {
public:
    explicit FuzzSeeds(std::string folder) : m_folder(std::move(folder)) {}
    void Add(const std::string& name, const std::vector<uint8_t>& bytes);
    void Add(const std::string& name, const std::string& text);
    int32_t Count() const { return m_count; }

private:
    std::string m_folder;
    int32_t m_count = 0;
};

// ---- what a target defines ----
// Once, after the shared set-up.
void FuzzTarget_SetUp();
// Its seeds.
void FuzzTarget_Seeds(FuzzSeeds& seeds);
// One input: loads it the way the runner loads such bytes and leaves the runner as it found it.
void FuzzTarget_Run(const uint8_t* data, size_t size);

// ---- shared helpers ----
// The process's private folder (HOME); the bundle area is its "bundle" folder.
const std::string& Fuzz_Folder();
// A zero-terminated copy of the input, for loaders of text.
std::string Fuzz_Text(const uint8_t* data, size_t size);
// A display on the recording back end, for loaders that make textures (fonts, sprites).
void Fuzz_StartRecordingDisplay();
// Collects every object nothing reaches, so that values an input made do not pile up.
void Fuzz_FreeObjects();
// Empties every table a loaded data file fills and every object and structure a game made.
void Fuzz_ResetGame();
// Image targets do not decode an image whose header asks for more than 1M pixels within the cap
// every reader keeps (the pixels of a 16384 x 16384 page): its cost is the allocation of a size the
// readers allow on purpose, not the decoding. Images past the cap are still decoded, to be refused.
inline bool Fuzz_SkipsImage(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height > (int64_t(1) << 20) && width * height <= (int64_t(1) << 28);
}
// Calls the registered built-in of that name with the arguments, which it frees, as compiled code
// calls one; its result (the caller frees it). A name not registered is a fault of the target.
RValue Fuzz_CallBuiltin(const char* name, std::vector<RValue> args);
// A little-endian u32 at p.
inline uint32_t Fuzz_U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
