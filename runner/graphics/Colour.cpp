/*
 * Converts colour words to hue, saturation and value and back, and packs and blends channels. A
 * word is split into fractions of 1 for the conversion to ColourHSV; the way back goes through
 * Channel, which rounds, and Pack, which builds the word. Merging works on the whole-number
 * channels directly and wraps where the conversions clamp. No state is kept between calls.
 */
#include "runner/graphics/Colour.h"

#include <cmath>

namespace {

float Clamp255(float v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

uint32_t Channel(float c) {
    // Adding 0.5 before the truncation rounds halves up: 0.5 gives 127.5, then 128. MergeChannel
    // rounds ties to even instead, so the two are not interchangeable.
    const int32_t v = int32_t(c * 255.0f + 0.5f);
    return v >= 255 ? 255u : (v < 0 ? 0u : uint32_t(v));
}

uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue) { return blue << 16 | green << 8 | red; }

// Nearest integer with ties to even (the default rounding mode), low 8 bits kept.
uint32_t MergeChannel(uint32_t a, uint32_t b, float amount) {
    // For example, 10 and 20 at 0.25 mix to 12.5, which rounds to 12; 0 and 200 at 2 mix to 400,
    // of which the low 8 bits are 144.
    const float mixed = std::nearbyint(float(a) * (1.0f - amount) + float(b) * amount);
    if (std::isnan(mixed)) return 0;
    // Far amounts still keep the low bits of the whole number, without an out-of-range cast.
    const double wrapped = std::fabs(mixed) < 2147483648.0f ? double(mixed) : std::fmod(double(mixed), 256.0);
    // Going through a signed integer lets negative mixes wrap: -1 becomes 255.
    return uint32_t(int64_t(wrapped)) & 0xFF;
}

}  // namespace

ColourHSV& Colour_RGBToHSV(ColourHSV& out, uint32_t colour) {
    const float r = float(colour & 0xFF) / 255.0f;
    const float g = float((colour >> 8) & 0xFF) / 255.0f;
    const float b = float((colour >> 16) & 0xFF) / 255.0f;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    const float delta = max - min;
    float hue = 0, saturation = 0;
    // Black and greys skip the hue step and keep hue 0, which also avoids dividing by a zero max
    // or delta.
    if (max != 0) {
        saturation = delta / max;
        if (saturation != 0) {
            // Red wins ties, then green.
            if (r == max)
                hue = (g - b) * 60.0f / delta;
            else if (g == max)
                hue = (b - r) * 60.0f / delta + 120.0f;
            else
                hue = (r - g) * 60.0f / delta + 240.0f;
            // Only the red case can go negative: magenta gives -60, which becomes 300 degrees and
            // is stored as 212.5.
            if (hue < 0) hue += 360.0f;
        }
    }
    out.value = Clamp255(max * 255.0f);
    out.saturation = Clamp255(saturation * 255.0f);
    out.hue = Clamp255(hue * 255.0f / 360.0f);
    return out;
}

void ColourHSV_Set(ColourHSV& out, float hue, float saturation, float value) {
    out.hue = Clamp255(hue);
    out.saturation = Clamp255(saturation);
    out.value = Clamp255(value);
}

uint32_t ColourHSV_ToRGB(const ColourHSV& hsv) {
    float h = hsv.hue * 360.0f / 255.0f;
    // 360 degrees is the same red as 0. Left alone it would be sector 6, fall into the default
    // case and come out as magenta.
    if (h == 360.0f) h = 0;
    const float s = hsv.saturation / 255.0f;
    const float v = hsv.value / 255.0f;
    float r = v, g = v, b = v;
    if (s != 0) {
        h /= 60.0f;
        // The sector is the whole part of the hue over 60 degrees. Hue 170 is 240 degrees, so
        // sector 4 with f = 0: at full saturation and value, t and p are 0 and the result is pure
        // blue.
        const int32_t i = int32_t(h);
        const float f = h - float(i);
        const float p = (1.0f - s) * v;
        const float q = (1.0f - f * s) * v;
        const float t = (1.0f - (1.0f - f) * s) * v;
        switch (i) {
            case 0: r = v, g = t, b = p; break;
            case 1: r = q, g = v, b = p; break;
            case 2: r = p, g = v, b = t; break;
            case 3: r = p, g = q, b = v; break;
            case 4: r = t, g = p, b = v; break;
            default: r = v, g = p, b = q; break;
        }
    }
    return Pack(Channel(r), Channel(g), Channel(b));
}

uint32_t Colour_Merge(uint32_t colour1, uint32_t colour2, float amount) {
    // A colour merged with itself within the two ends stays itself (the mix is within float
    // rounding of each channel, far below half a step): texts in one colour merge four corners
    // a glyph.
    if (colour1 == colour2 && amount >= 0.0f && amount <= 1.0f) return colour1 & 0xFFFFFFu;
    return Pack(MergeChannel(colour1 & 0xFF, colour2 & 0xFF, amount),
                MergeChannel((colour1 >> 8) & 0xFF, (colour2 >> 8) & 0xFF, amount),
                MergeChannel((colour1 >> 16) & 0xFF, (colour2 >> 16) & 0xFF, amount));
}

void ColourRGB_Set(ColourRGB& out, uint8_t red, uint8_t green, uint8_t blue) {
    out.red = red;
    out.green = green;
    out.blue = blue;
}

uint32_t ColourRGB_ToInt(const ColourRGB& rgb) { return Pack(rgb.red, rgb.green, rgb.blue); }

uint32_t Colour_MakeRGB(int32_t red, int32_t green, int32_t blue) {
    // Channels are masked, not clamped: 300 becomes 44 and -1 becomes 255.
    return Pack(uint32_t(red) & 0xFF, uint32_t(green) & 0xFF, uint32_t(blue) & 0xFF);
}
