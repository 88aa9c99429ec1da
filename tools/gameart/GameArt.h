// The delivery game's generated art and sounds (qn_gameart): drawn and synthesised by our own code
// from fixed seeds, so every build makes the same files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Pixels are R, G, B, A bytes (alpha in the high byte of the word).
constexpr uint32_t GameArt_Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
    return r | g << 8 | b << 16 | a << 24;
}

// A small deterministic generator (xorshift), so noise is the same on every machine.
struct GameArtNoise {
    uint32_t state;
    explicit GameArtNoise(uint32_t seed) : state(seed != 0 ? seed : 1) {}
    uint32_t Next() {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        return state;
    }
    float Unit() { return float(Next() >> 8) / float(1u << 24); }  // 0 .. 1
};

// Writes every sprite's PNG (frames side by side) into the folder; false with the reason when a file
// cannot be written.
bool GameArt_WriteSprites(const std::string& folder, std::string* error);
// Writes every sound's WAV into the folder.
bool GameArt_WriteSounds(const std::string& folder, std::string* error);
