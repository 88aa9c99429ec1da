#include "runner/startup/Runner_Display.h"

#include <memory>
#include <utility>
#include <string>

#include "platform/gpu/Gpu_Device.h"
#include "platform/gpu/Gpu_Reuse.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "platform/window/Window.h"
#include "runner/graphics/shaders/Builtin_Shaders.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/Draw_Textured.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/input/Window_Geometry.h"
#include "runner/input/Window_Main.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Run_Loop.h"
#include "runner/startup/Splash.h"

namespace {

bool g_displayMade = false;
GpuDeviceFactory g_factory;
void (*g_presentObserver)() = nullptr;
std::string g_title;

// The window layer answers a null handle when it fell back to its off-screen stand-in (no desktop,
// or SDL's dummy driver); the device then draws into an EGL surfaceless context instead, on a
// render thread of its own. The window device stays on this thread: swapping from another thread
// while this one pumps the window's events needs a thread-safe display connection, which SDL does
// not promise on every video driver. Even X11's, which SDL makes thread-safe, fails here when the
// display is lost: a render thread inside Xlib then (the driver asks for the window's size at each
// clear) can wait for ever, and so does the shut-down that joins it. A window keeps the image it
// shows, so an unchanged frame is not drawn again there.
std::unique_ptr<gpu::Device> MakeDevice(int32_t width, int32_t height, std::string* error) {
    window::Window* w = Window_Get();
    void* sdlWindow = w != nullptr ? w->NativeHandle() : nullptr;
    if (sdlWindow != nullptr) {
        gpu::DiscardPreparedContext();  // a desktop after all
        auto device =
            gpu::CreateGLDeviceOnWindow(gpu::ContextKind::Window, width, height, g_title.c_str(), sdlWindow, error);
        return device != nullptr ? gpu::CreateFrameReuseDevice(std::move(device)) : nullptr;
    }
    return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, width, height, g_title.c_str(), error);
}

void BeginFrame() { Display_BeginFrame(); }

void Present(int32_t swapInterval) {
    Display_SetPacingInputs(float(Run_CurrentRate()), swapInterval, Window_DisplayReset().countdown);
    Display_Present(true);
    if (g_presentObserver != nullptr) g_presentObserver();
}

// Only a device that can wait for the vertical blank lets the loop hand its waiting over; GL on
// Linux cannot, so the loop keeps its own sleep.
bool CanSync() {
    const gpu::Device* device = Display_Gpu();
    return device != nullptr && device->HasVBlankWait();
}

// The window's size change arrives as a countdown. While it runs the window takes the pending
// size at once and the room draws into that much of the back buffer; on its last frame the back
// buffer follows the window, the drawing area becomes the whole of it, and the display is reset.
void ResizeStep(bool apply) {
    int32_t width = 0, height = 0;
    if (!apply) {
        if (Window_ApplyPendingSize(&width, &height)) Display_SetDrawingArea(width, height);
        return;
    }
    DisplayReset& reset = Window_DisplayReset();
    reset.resetting = true;
    Window_ApplyPendingChange(&width, &height);
    // Minimised: the old size is kept. The same size still resets (display_reset).
    if (width > 0 && height > 0) {
        Display_ResizeBackBuffer(width, height);
        Display_SetDrawingArea(width, height);
    }
    Display_Reset();
    reset.resetting = false;
}

// The splash image is one texture page, drawn stretched over its rectangle of the back buffer in
// a pixel projection of the buffer's size.
int32_t g_splashPage = -1;

bool SplashLoad(const uint8_t* bytes, int32_t size, int32_t* width, int32_t* height) {
    g_splashPage = size > 0 ? Texture_CreateFromImage(bytes, uint32_t(size)) : -1;
    const TextureRecord* page = Texture_GetRecord(g_splashPage);
    if (page == nullptr || page->width <= 0 || page->height <= 0) {
        if (g_splashPage >= 0) Texture_Free(g_splashPage);
        g_splashPage = -1;
        return false;
    }
    // The GPU part is made now: the splash is drawn at once, before any frame prepares pages.
    DeviceTexture_Prefetch(page->texture);
    *width = page->width, *height = page->height;
    return true;
}

void SplashDisplaySize(int32_t* width, int32_t* height) {
    *width = Display_GetWidth();
    *height = Display_GetHeight();
}

void SplashDraw(float x0, float y0, float x1, float y1) {
    const TextureRecord* page = Texture_GetRecord(g_splashPage);
    if (page == nullptr) return;
    const float w = float(Display_GetWidth()), h = float(Display_GetHeight());
    Display_SetViewport(0, 0, Display_GetWidth(), Display_GetHeight());
    Display_SetView2D(0, 0, w, h, 0);
    Texture_DrawExt(g_splashPage, 0, 0, x0 * w, y0 * h, (x1 - x0) * w / float(page->width),
                    (y1 - y0) * h / float(page->height), 0, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
}

void SplashRelease() {
    if (g_splashPage < 0) return;
    VertexBuilder_Flush();
    Texture_Free(g_splashPage);
    g_splashPage = -1;
}

}  // namespace

bool Runner_InitDisplay(int32_t width, int32_t height, uint32_t optionFlags) {
    if (window::Window* w = Window_Get()) {
        int32_t cw = 0, ch = 0;
        w->ClientSize(&cw, &ch);
        if (cw > 0 && ch > 0) width = cw, height = ch;
    }
    g_title = Game_Header().displayName != nullptr ? Game_Header().displayName : "";
    g_displayMade = true;
    if (!Display_Init(g_factory ? g_factory : GpuDeviceFactory(MakeDevice), width, height, optionFlags)) return false;
    // The driver's first-use work overlaps the rest of the start (the data file's chunks, the
    // first room, the first frame's wait).
    Display_Gpu()->WarmUp();
    RunFrameHooks& hooks = Run_FrameHooks();
    hooks.beginFrame = BeginFrame;
    hooks.present = Present;
    hooks.refreshRate = Display_GetFrequency;
    hooks.displayCanSync = CanSync;
    hooks.resizeStep = ResizeStep;
    Splash_SetDevice(SplashDevice{SplashLoad, SplashDraw, SplashRelease, SplashDisplaySize});
    return true;
}

void Runner_PrepareDisplayEarly() {
    if (!g_factory && window::ExpectsNoDisplay()) gpu::PrepareOffscreenContext(BuiltinShaders_FirstFrameSources());
}

void Runner_ShutdownDisplay() {
    gpu::DiscardPreparedContext();  // a start that ended before the device was made
    if (!g_displayMade) return;
    g_displayMade = false;
    Splash_ResetDevice();
    // The loop's other hooks (step, draw, room change) belong to others and stay.
    const RunFrameHooks kept = Run_FrameHooks();
    Run_ResetFrameHooks();
    RunFrameHooks& hooks = Run_FrameHooks();
    hooks.step = kept.step, hooks.draw = kept.draw, hooks.collect = kept.collect;
    hooks.roomSpeed = kept.roomSpeed, hooks.setRoomSpeed = kept.setRoomSpeed;
    hooks.handleRoomChange = kept.handleRoomChange;
    // Surfaces (the application surface among them) hold render targets on the device.
    Surface_FreeAll();
    Display_Shutdown();
}

void Runner_SetDeviceFactory(GpuDeviceFactory factory) { g_factory = std::move(factory); }
void Runner_SetPresentObserver(void (*observer)()) { g_presentObserver = observer; }
