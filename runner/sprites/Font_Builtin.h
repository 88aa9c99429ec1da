// The runner's own fonts: the debug font's glyph table over the built-in debug font image
// (runner/graphics/images/Builtin_Images.h, image 15), and the default font of games that use layers, a
// monospaced face rendered at build time from a packaged free font (tools/fontgen).
#pragma once

#include <cstdint>

#include "runner/sprites/Font_Main.h"

// Four bytes per glyph (x, y, w, h) for the characters 32 to 136: 11 by 13 pixels each, so the
// debug line is 15 pixels high.
const uint8_t* FontBuiltin_DebugTable();
const CFontQN::Descriptor& FontBuiltin_Descriptor();
