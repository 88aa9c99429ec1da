// Image files the writer makes for games and tests to load at run time: GIF (over giflib) and
// JPEG (over libjpeg), held in memory.
#pragma once

#include <cstdint>
#include <vector>

// One GIF frame: its place on the logical screen, colour indices row by row, and its own colour
// map (empty: the file's global one is used).
struct GifFrameDesc {
    int32_t left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<uint32_t> localColours = {};  // 0xRRGGBB each
    int32_t transparent = -1;                 // a graphics control block naming this index
    bool interlaced = false;                  // rows stored in the four interlaced passes
};

// A GIF of the screen size with a global colour map (0xRRGGBB each; a power of two entries, 2 to
// 256) and the frames in order. Empty on failure.
std::vector<uint8_t> DataFile_MakeGIF(int32_t width, int32_t height, const std::vector<uint32_t>& colours,
                                      const std::vector<GifFrameDesc>& frames);

// A baseline JPEG of width x height pixels (progressive when asked): components 1 takes the low
// byte of each pixel as grey, 3 takes R, G, B (0xRRGGBB). Empty on failure.
std::vector<uint8_t> DataFile_MakeJPEG(int32_t width, int32_t height, const std::vector<uint32_t>& pixels,
                                       int32_t components, int32_t quality = 95, bool progressive = false);
