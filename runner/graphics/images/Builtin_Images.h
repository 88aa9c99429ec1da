// The built-in image table: images the runner carries itself, independent of the game's data
// file: the 14 particle shapes, the debug overlay's font, one more particle glow, and the start-up
// splash used when the game has none. Each is stored in a form the page-image decoder reads.
//
// Table layout (little-endian u32): entry count (17); for entry i the byte size at 4 + 8i and the
// offset from the table's start at 8 + 8i; the images from offset 256. The splash is held apart
// and made only when it is first asked for.
//   0        "RAW " 64 x 64     unused (blank)
//   1 - 14   "RAW " 64 x 64     particle shapes: pixel, disk, square, line, star, circle, ring,
//                               sphere, flare, spark, explosion, cloud, smoke, snow (white, shape
//                               in alpha)
//   15       "RAW " 256 x 128   debug font: ASCII 32-127 in 16 x 16 cells, 16 to a row
//   16       "RAW " 64 x 64     a soft round glow
//   17       PNG 1920 x 1080 RGB  the start-up splash (apart from the table)
// The table is made by our own generators on first use and never changes or moves afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeviceTexture;

constexpr int32_t BUILTIN_IMAGE_COUNT = 18;
constexpr int32_t BUILTIN_SPLASH_IMAGE = 17;

// The table's bytes (made on first call) and its size: header plus every entry but the splash.
const uint8_t* BuiltinImages_Table(size_t* size);
// Entry `index`: its bytes and size, or null for an index outside the table.
const uint8_t* BuiltinImages_Get(int32_t index, size_t* size);
// A device texture over entry `index` (decoded on first use; scaling allowed); null outside the
// table.
DeviceTexture* BuiltinTexture_Create(int32_t index);
// True when the pointer lies inside the table or the splash entry: such image memory is never freed.
bool BuiltinImages_Contains(const void* pointer);
