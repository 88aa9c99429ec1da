#include "runner/sprites/Font_Builtin.h"

#include <array>

namespace {
#include "Font_BuiltinData.inc"

// The debug image holds 16 x 16 cells, 16 to a row from character 32; each glyph is drawn at
// (5, 3) in its cell, 6 x 10 pixels, and the record takes 11 x 13 of the cell from (2, 1) around it.
constexpr int32_t DEBUG_FIRST = 32, DEBUG_LAST = 136;
std::array<uint8_t, 4 * (DEBUG_LAST - DEBUG_FIRST + 1)> MakeDebugTable() {
    std::array<uint8_t, 4 * (DEBUG_LAST - DEBUG_FIRST + 1)> table{};
    for (int32_t code = DEBUG_FIRST; code <= DEBUG_LAST; ++code) {
        uint8_t* p = table.data() + 4 * (code - DEBUG_FIRST);
        p[0] = uint8_t(((code - DEBUG_FIRST) % 16) * 16 + 2);
        p[1] = uint8_t(((code - DEBUG_FIRST) / 16) * 16 + 1);
        p[2] = 11;
        p[3] = 13;
    }
    return table;
}
}  // namespace

const uint8_t* FontBuiltin_DebugTable() {
    static const auto table = MakeDebugTable();
    return table.data();
}

const CFontQN::Descriptor& FontBuiltin_Descriptor() {
    // Characters 32 to 127, charset 1, antialias 2 (stored plus one), bold, size 11.
    static const CFontQN::Descriptor descriptor{
        "DejaVu Sans Mono", 11, true, false, 32u | 1u << 16 | 3u << 24, 127, 1, 1,
        BUILTIN_FONT_PNG, uint32_t(sizeof BUILTIN_FONT_PNG), BUILTIN_FONT_GLYPHS, BUILTIN_FONT_GLYPH_COUNT};
    return descriptor;
}
