// Colour arithmetic: channels of a colour word, hue/saturation/value on 0-255 scales, packing and
// blending.
//
// A colour word holds red in bits 0-7, green in 8-15 and blue in 16-23. Everything here reads only
// those 24 bits and answers words whose top byte is 0. Hue 255 stands for 360 degrees. The
// arithmetic is single precision throughout, because scripts compare the results exactly.
#pragma once

#include <cstdint>

struct ColourHSV {
    float hue = 0, saturation = 0, value = 0;  // each 0..255
};

// Bytes in the order blue, green, red: the packed word's bytes from high to low.
struct ColourRGB {
    uint8_t blue = 0, green = 0, red = 0;
};

// Fills `out` from the word and returns it; results are fractional, clamped to 0..255.
ColourHSV& Colour_RGBToHSV(ColourHSV& out, uint32_t colour);
// Each component clamped to 0..255.
void ColourHSV_Set(ColourHSV& out, float hue, float saturation, float value);
uint32_t ColourHSV_ToRGB(const ColourHSV& hsv);
// Per channel c1 x (1 - amount) + c2 x amount, to the nearest integer (ties to even), low 8 bits.
// The amount is not clamped, so amounts outside 0..1 wrap channels modulo 256.
uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount);
void ColourRGB_Set(ColourRGB& out, uint8_t red, uint8_t green, uint8_t blue);
uint32_t ColourRGB_ToInt(const ColourRGB& rgb);
uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue);
