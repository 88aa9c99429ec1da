/*
 * Shows one image at start-up through a table of device functions. The first draw tries the load
 * once, and three flags then tell whether it was tried, whether it worked and whether a frame was
 * shown. The device must be set before that draw, because a failed load is not tried again until a
 * negative index resets the flags.
 */
#include "runner/startup/Splash.h"

#include "runner/library/files/File_Area.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/Timing.h"

namespace {
constexpr const char* SPLASH_FILE = "splash.png";
constexpr int64_t SPLASH_FRAME_US = 500000;

bool NoDecoder(const uint8_t*, int32_t, int32_t*, int32_t*) { return false; }
void NoDraw(float, float, float, float) {}
void NoRelease() {}
void NoDisplay(int32_t* w, int32_t* h) { *w = *h = 0; }
constexpr SplashDevice kNoDevice{NoDecoder, NoDraw, NoRelease, NoDisplay};

SplashDevice g_splashDevice = kNoDevice;
bool g_loaded = false;
bool g_tried = false;
bool g_drawnOnce = false;
int32_t g_width = 0, g_height = 0;

void Load() {
    g_tried = true;
    int32_t size = 0;
    uint8_t* bytes = LoadSave_ReadBundleFile(SPLASH_FILE, &size);
    if (bytes == nullptr) return;
    g_loaded = g_splashDevice.load(bytes, size, &g_width, &g_height);
    QN_FREE(bytes);
}
}  // namespace

void Splash_SetDevice(const SplashDevice& device) { g_splashDevice = device; }
void Splash_ResetDevice() { g_splashDevice = kNoDevice; }

SplashRect Splash_Rect(int32_t displayWidth, int32_t displayHeight, int32_t imageWidth, int32_t imageHeight) {
    if (displayHeight == 0 || imageHeight == 0) return {0, 0, 1, 1};
    const float r = float(displayWidth) / float(displayHeight);
    const float o = float(imageWidth) / float(imageHeight);
    // A 1920x1080 display with a 640x480 image gives r = 1.778 and o = 1.333, so bar = (1 - 0.75)
    // / 2 = 0.125 and the image spans x from 0.125 to 0.875.
    if (r > o) {
        const float bar = (1 - o / r) / 2;
        return {bar, 0, 1 - bar, 1};
    }
    if (r < o) {
        const float bar = (1 - r / o) / 2;
        return {0, bar, 1, 1 - bar};
    }
    return {0, 0, 1, 1};
}

bool Splash_IsAvailable() { return LoadSave_BundleFileExists(SPLASH_FILE); }

void Splash_Draw(int32_t i) {
    if (i < 0) {
        // The device is asked to release just an image it loaded, so a second negative call in a
        // row does not release twice.
        if (g_loaded) g_splashDevice.release();
        g_loaded = g_tried = g_drawnOnce = false;
        return;
    }
    if (!g_tried) Load();
    if (!g_loaded) return;
    int32_t w = 0, h = 0;
    g_splashDevice.displaySize(&w, &h);
    const SplashRect rect = Splash_Rect(w, h, g_width, g_height);
    g_splashDevice.draw(rect.x0, rect.y0, rect.x1, rect.y1);
    if (g_drawnOnce) Timing_Sleep(SPLASH_FRAME_US, false);
    g_drawnOnce = true;
}
