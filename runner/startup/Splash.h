// The start-up splash: "splash.png" from the bundle area, drawn five times at start-up and kept on
// screen about two seconds. Decoding and drawing go through the display, which fills the seam
// below; until it does, nothing can be shown and the splash neither draws nor waits.
#pragma once

#include <cstdint>

struct SplashDevice {
    // Decodes the image into a texture; false when it cannot.
    bool (*load)(const uint8_t* bytes, int32_t size, int32_t* width, int32_t* height);
    // One white opaque textured quad; the rectangle in window units (0..1), y downwards.
    void (*draw)(float x0, float y0, float x1, float y1);
    void (*release)();
    // The display's size in pixels.
    void (*displaySize)(int32_t* width, int32_t* height);
};
void Splash_SetDevice(const SplashDevice& device);
void Splash_ResetDevice();

struct SplashRect {
    float x0, y0, x1, y1;
};
// The image fitted inside the display with its aspect kept: bars left and right when the display
// is wider, above and below when it is taller; the whole window for equal aspects or a zero height.
SplashRect Splash_Rect(int32_t displayWidth, int32_t displayHeight, int32_t imageWidth, int32_t imageHeight);

bool Splash_IsAvailable();
// Frame i (0-4) draws the splash, loading it at the first call; every call after the first then
// waits 500 ms. A negative i frees it.
void Splash_Draw(int32_t i);
