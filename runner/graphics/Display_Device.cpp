/*
 * Owns the GPU device from creation to shut-down and carries each frame through it. Display_Init
 * stores the factory and sizes, makes the device and applies default state; Display_BeginFrame
 * then binds the frame target, and Display_Present flushes queued vertices, paces and presents. A
 * lost device reported by the present or a resize leads to Display_RecoverLostDevice, which
 * releases and rebuilds it through the same stored factory. All of this shares the single
 * g_display record, whose settings and engine-side records outlive the device, so code here checks
 * for a null device before using it.
 */
#include "runner/graphics/Display_Device.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/graphics/Debug_Timing.h"
#include "runner/graphics/state/Device_StateManager.h"
#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/Display_View.h"
#include "runner/graphics/state/RenderState_Manager.h"
#include "runner/graphics/shaders/Shader_Table.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/vertices/Vertex_Builder.h"
#include "runner/graphics/vertices/Vertex_Buffer.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Timing.h"

namespace {

// One slot stays free so that equal indices can mean an empty ring; at most 59 waits are therefore
// counted at a time.
constexpr int PACING_RING = 60;

struct DisplayState {
    GpuDeviceFactory factory;
    std::unique_ptr<gpu::Device> device;
    uint32_t flags = 0;
    // The size handed to the factory, so a rebuilt device gets the last known back buffer size; a
    // successful resize updates it.
    int32_t width = 0, height = 0;
    int32_t areaWidth = 0, areaHeight = 0;  // the drawing area
    int32_t displayWidth = 0, displayHeight = 0;
    int32_t maxTextureSize = 0;
    // Survives ReleaseDevice, so pointers to it stay valid across a lost device; freed in
    // Display_Shutdown.
    DeviceTexture* frameTarget = nullptr;
    bool ready = false, lostReported = false, frameBegun = false;
    bool vsync = false, interpolate = false, keepAspect = false;
    TimingMethod timing = TimingMethod::CountVSyncs;
    // Once set, presenting uses the sync interval of the vsync option; cleared in
    // Display_Shutdown, not by a recovery.
    bool vsyncFailed = false;
    float compositorHz = 60.0f, currentHz = 60.0f;
    // Pacing.
    float gameSpeed = 60.0f;
    int32_t vsyncCount = 0;
    // The value 1 suppresses both the present and the pacing wait; other values have no effect
    // here.
    int32_t countdown = 0;
    // Time in microseconds at which the last pacing step ended; -1 means there has been none yet.
    int64_t lastPoint = -1;
    // Microseconds by which the last step ended before its due time (positive) or after it
    // (negative).
    int64_t carriedError = 0;
    int64_t waits[PACING_RING] = {};
    int writeIndex = 0, oldestIndex = 0, slowWaits = 0;
    int64_t lastVSyncWait = 0, lastPresentTime = 0;
    void (*messageBox)(const char*) = nullptr;
    void (*ownerShutdown)() = nullptr;
    std::vector<DeviceListener> listeners;
};
DisplayState g_display;

// The old wait values can stay in the array: a slot is read only on eviction, and by then it has
// been written again.
void EmptyPacingRing() {
    g_display.writeIndex = g_display.oldestIndex = g_display.slowWaits = 0;
}

// Runs last in CreateDevice, when the built-in textures and shaders exist and the device counts as
// ready, so a listener can build on them.
void NotifyCreated() {
    for (const DeviceListener& l : g_display.listeners) if (l.created) l.created();
}

// Makes the device and everything built in that lives on it.
bool CreateDevice() {
    // Lifts the silence that Display_CheckResult keeps after a lost device.
    g_display.lostReported = false;
    std::string error;
    g_display.device = g_display.factory ? g_display.factory(g_display.width, g_display.height, &error) : nullptr;
    if (g_display.device == nullptr) {
        char text[1024];
        snprintf(text, sizeof text, "GPU device could not be created: %s", error.c_str());
        if (g_display.messageBox) {
            g_display.messageBox(text);
        } else {
            MainConsole->Printf("%s\n", text);
        }
        return false;
    }
    gpu::Device* device = g_display.device.get();
    StartupConsole->Printf("GPU: using %s device\n", device->Name());
    g_display.maxTextureSize = std::min(device->MaxTextureSize(), 16384);
    const gpu::OutputInfo output = device->Output();
    g_display.displayWidth = output.desktopWidth;
    g_display.displayHeight = output.desktopHeight;
    // The back buffer starts opaque black, with a viewport over all of it.
    device->BindTarget(0);
    Display_SetViewportAndScissor(0, 0, device->BackBufferWidth(), device->BackBufferHeight());
    const float black[4] = {0, 0, 0, 1};
    device->Clear(gpu::CLEAR_COLOUR, black, 1.0f, 0);
    // Made once and then reused: after a recovery the existing record still stands for the new
    // back buffer.
    if (g_display.frameTarget == nullptr) {
        g_display.frameTarget = DeviceTexture_CreateBackBuffer(device->BackBufferWidth(), device->BackBufferHeight());
    }
    Display_CreateBuiltinTextures();
    VertexBuilder_CreateShaders();
    Shader_RestoreDeviceObjects();
    // A new device knows none of the state sent to the old one, so all of it must be sent again
    // before the next draw.
    D3DStateManager_MarkDirty(DIRTY_ALL);
    g_display.ready = true;
    NotifyCreated();
    return true;
}

// Everything the device holds goes; the engine-side records stay to make it again.
void ReleaseDevice() {
    // Makes a second call harmless, for instance at shut-down after a failed recovery.
    if (g_display.device == nullptr) return;
    Texture_FlushAll();
    VertexBuffer_ReleaseDeviceCopies();
    VertexBuilder_ReleaseAll();
    D3DStateManager_Release();
    Shader_ReleaseDeviceObjects();
    // Must come after the releases above, which give up objects that live on this device.
    g_display.device.reset();
    g_display.ready = false;
}

// The defaults go first because the blend, texture and interpolation settings below are laid over
// them; the final flush sends the result. Does nothing without a device.
void ApplyDefaultState() {
    if (g_display.device == nullptr) return;
    D3DStateManager_SetDefaults();
    RenderState().SetRenderState(RS_BLENDENABLE, 1);
    DeviceTexture_BindStage(0, nullptr);
    RenderState().SetInterpolation(g_display.interpolate);
    VertexBuilder_Flush();
    RenderState().Flush();
}

// An output that reports no rate leaves the previous one in place, 60 Hz at the start, so the
// pacing never divides by zero here.
void TrackRefresh() {
    const gpu::OutputInfo output = g_display.device->Output();
    if (output.refreshHz > 0.0f) {
        g_display.compositorHz = output.refreshHz;
        g_display.currentHz = output.refreshHz;
    }
}

// The frame was drawn straight into the back buffer (the frame target is the back buffer: a copy
// of the same size would show the player nothing new), so presenting is only the present.
bool PresentFrame() {
    if (g_display.countdown != 1) {
        int interval;
        // Without vblank timing, the present itself does any syncing, as the vsync option asks.
        if (g_display.timing == TimingMethod::Sleep || g_display.vsyncFailed) {
            interval = g_display.vsync ? 1 : 0;
        } else {
            const int64_t start = Timing_GetMicroseconds();
            const bool late = Display_WaitForVSync();
            g_display.lastVSyncWait = Timing_GetMicroseconds() - start;
            // Only a vsyncCount of 0 gives interval 0. A late frame with a count of 1 still
            // presents with interval 1, and so does the frame on which pacing falls back, since
            // the wait then returns false.
            interval = !late ? 1 : (g_display.vsyncCount != 0 ? 1 : 0);
        }
        const gpu::Status status = g_display.device->Present(interval);
        // Handled before the reporter, so a device lost here is rebuilt without a message. The
        // frame is dropped, and the call still counts as done.
        if (status == gpu::Status::DeviceLost) {
            Display_RecoverLostDevice();
            return true;
        }
        Display_CheckResult(status, "", __FILE__, __LINE__);
    }
    if (g_display.device != nullptr) TrackRefresh();
    return true;
}

}  // namespace

gpu::Device* Display_Gpu() { return g_display.device.get(); }
bool Display_DeviceReady() { return g_display.ready; }
int32_t Display_GetMaxTextureSize() { return g_display.maxTextureSize; }
DeviceTexture* Display_FrameTarget() { return g_display.frameTarget; }
int32_t Display_GetWidth() { return g_display.width; }
int32_t Display_GetHeight() { return g_display.height; }
int32_t Display_GetDrawingAreaWidth() { return g_display.areaWidth; }
int32_t Display_GetDrawingAreaHeight() { return g_display.areaHeight; }
bool Display_GetKeepAspect() { return g_display.keepAspect; }
void Display_SetKeepAspect(bool on) { g_display.keepAspect = on; }
int32_t Display_GetDisplayWidth() { return g_display.displayWidth; }
int32_t Display_GetDisplayHeight() { return g_display.displayHeight; }
void Display_SetVSync(bool on) { g_display.vsync = on; }
void Display_SetTimingMethod(TimingMethod method) { g_display.timing = method; }
TimingMethod Display_GetTimingMethod() { return g_display.timing; }
bool Display_VSyncTimingFailed() { return g_display.vsyncFailed; }
float Display_GetFrequency() { return g_display.currentHz; }
int64_t Display_LastVSyncWait() { return g_display.lastVSyncWait; }
int64_t Display_LastPresentTime() { return g_display.lastPresentTime; }
void Display_SetMessageBoxHook(void (*show)(const char* text)) { g_display.messageBox = show; }
void Display_SetOwnerShutdown(void (*shutdown)()) { g_display.ownerShutdown = shutdown; }
void Display_ShutdownByOwner() {
    if (g_display.ownerShutdown != nullptr) g_display.ownerShutdown();
    else Display_Shutdown();
}
void Display_ShowMessage(const char* text) {
    if (g_display.messageBox) {
        g_display.messageBox(text);
    } else {
        MainConsole->Printf("%s", text);
    }
}
void Display_AddDeviceListener(const DeviceListener& listener) { g_display.listeners.push_back(listener); }
void Display_RemoveAllDeviceListeners() { g_display.listeners.clear(); }

// The values stay in force until the next call. gameSpeed is a divisor in Display_WaitForVSync and
// must be above 0.
void Display_SetPacingInputs(float gameSpeed, int32_t vsyncCount, int32_t windowCountdown) {
    g_display.gameSpeed = gameSpeed;
    g_display.vsyncCount = vsyncCount;
    g_display.countdown = windowCountdown;
}

// Reads the current magnification filter of stage 0 rather than the stored start-up option, so the
// answer follows later sampler changes.
bool Display_IsInterpolating() { return RenderState().GetSamplerState(0, SS_MAGFILTER) == 1; }

// Returns 0 when nothing could be read, which a caller can't tell from a transparent black pixel.
uint32_t Display_GetPixel(int32_t x, int32_t y) {
    const std::vector<uint32_t> pixels = Display_ReadPixels(x, y, 1, 1);
    return pixels.empty() ? 0 : pixels[0];
}

void Display_CheckResult(gpu::Status status, const char* call, const char* file, int line) {
    if (status == gpu::Status::Ok || g_display.lostReported) return;
    const char* base = std::strrchr(file, '/');
    base = base != nullptr ? base + 1 : file;
    const std::string detail = g_display.device != nullptr ? g_display.device->LastError() : std::string();
    char text[1024];
    const int n = snprintf(text, sizeof text, "GPU function failed: %s\n\nCall: %s at line %d in file %s",
                           detail.c_str(), call, line, base);
    if (status == gpu::Status::DeviceLost) {
        g_display.lostReported = true;
        // snprintf returns the length the full text would need, so n can exceed the buffer. The
        // reason is appended only when the first text fitted; with n = 200, for example, 824 bytes
        // remain for it.
        if (n > 0 && static_cast<size_t>(n) < sizeof text) {
            snprintf(text + n, sizeof text - n, "\nDevice lost - reason: %s\n", detail.c_str());
        }
        // A lost device goes to the console even when a message-box hook is installed, since it
        // can be recovered from.
        MainConsole->Printf("%s", text);
        return;
    }
    if (g_display.messageBox) {
        g_display.messageBox(text);
    } else {
        MainConsole->Printf("%s\n", text);
    }
}

bool Display_Init(GpuDeviceFactory factory, int32_t width, int32_t height, uint32_t flags) {
    g_display.factory = std::move(factory);
    g_display.flags = flags;
    g_display.width = width;
    g_display.height = height;
    g_display.areaWidth = width;
    g_display.areaHeight = height;
    g_display.vsync = (flags & DISPLAY_VSYNC) != 0;
    g_display.interpolate = (flags & DISPLAY_INTERPOLATE) != 0;
    g_display.keepAspect = (flags & DISPLAY_KEEP_ASPECT) != 0;
    // A failure doesn't stop the set-up: matrices, render state and the 2D view are still
    // initialised, and the steps that need a device skip themselves. The caller learns of it from
    // the result.
    const bool ok = CreateDevice();
    Matrix_ResetAll();
    RenderState().Reset();
    ApplyDefaultState();
    Display_Clear(0, 1.0f, 3);
    if (g_display.device != nullptr) {
        VertexBuilder_Flush();
        Display_SetViewport(0, 0, width, height);
    }
    Display_SetView2D(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
    return ok;
}

bool Display_BeginFrame() {
    // Repeated calls within one frame do nothing until Display_Present clears frameBegun, so a
    // target chosen in mid-frame isn't replaced.
    if (!g_display.frameBegun && g_display.device != nullptr) {
        const ProfileSection section(PROFILE_START_FRAME);
        DebugTiming_BeginFrame();
        DeviceTexture_ResetStages();
        RenderTarget_Set(g_display.frameTarget);
        g_display.frameBegun = true;
    }
    return g_display.device != nullptr;
}

bool Display_Present(bool show) {
    const ProfileSection section(PROFILE_END_FRAME);
    // The flag is cleared even if the device has gone meanwhile, so the next Display_BeginFrame
    // with a device sets the frame up afresh.
    if (g_display.frameBegun) {
        if (g_display.device != nullptr) {
            VertexBuilder_Flush();
            VertexBuilder_EndFrame();
        }
        g_display.frameBegun = false;
    }
    if (g_display.device == nullptr) return false;
    if (show) {
        const int64_t start = Timing_GetMicroseconds();
        // PresentFrame sets this only when it paces by vsync; an old value left here would be
        // subtracted from the present time below.
        g_display.lastVSyncWait = 0;
        PresentFrame();
        // The pacing time, sleep included, is taken out: 17000 µs in all with 14000 µs of pacing
        // gives 3000.
        g_display.lastPresentTime = Timing_GetMicroseconds() - start - g_display.lastVSyncWait;
    } else {
        Display_WaitForVSync();
        g_display.lastPresentTime = 0;
    }
    return true;
}

// The cases are tried in order: window change pending, no vblanks asked for, already late, device
// can't wait, and finally sleep plus vblank wait. Whichever applies, the end of the step becomes
// the start point of the next one.
bool Display_WaitForVSync() {
    // Kept from before the first-call adjustment below, so that the error at the end isn't
    // computed from a start point that was never reached.
    const int64_t prev = g_display.lastPoint;
    const int64_t now = Timing_GetMicroseconds();
    if (g_display.lastPoint == -1) g_display.lastPoint = now;
    const float periodF = 1000000.0f / g_display.gameSpeed;
    const int64_t period = static_cast<int64_t>(periodF);
    const float refreshPeriod = 1000000.0f / g_display.currentHz;
    bool result;
    if (g_display.countdown == 1) {
        result = false;
    } else if (g_display.vsyncCount <= 0) {
        // The carried error shifts the deadline. At 60 frames per second the period is 16666 µs;
        // after a step that ended 1000 µs early, 17000 µs elapsed counts as 16000 and is still on
        // time.
        result = true;
    } else if (now - g_display.lastPoint - g_display.carriedError >= period) {
        result = true;  // late: no waiting this frame
    } else if (g_display.device == nullptr || !g_display.device->HasVBlankWait()) {
        // Known before sleeping: a sleep here would only delay the frame on top of the loop's wait.
        MainConsole->Printf("%s",
            "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        g_display.vsyncFailed = true;
        EmptyPacingRing();
        result = false;
    } else {
        // Wakes 1500 µs before the frame is due and leaves the rest to the vblank wait. At 60
        // frames per second with 4000 µs used and no carried error this gives 11166 µs. The clamp
        // turns a negative budget into no sleep and caps the sleep at one second.
        const float budgetF = periodF - 1500.0f - static_cast<float>(now - g_display.lastPoint) +
                              static_cast<float>(g_display.carriedError);
        const int64_t budget = std::clamp<int64_t>(static_cast<int64_t>(budgetF), 0, 1000000);
        Timing_Sleep(budget, true);
        // Timed from after the sleep, so d measures the vblank wait alone.
        const int64_t start = Timing_GetMicroseconds();
        g_display.device->WaitForVBlank();
        const int64_t d = Timing_GetMicroseconds() - start;
        // A wait is slow when it exceeds one refresh period by over a tenth: at 60 Hz, above about
        // 18333 µs.
        const float threshold = refreshPeriod * 1.1f;
        const int next = (g_display.writeIndex + 1) % PACING_RING;
        // The ring is full: the oldest wait leaves it and, if slow, leaves the count too, so
        // slowWaits covers just the waits still held.
        if (next == g_display.oldestIndex) {
            if (static_cast<float>(g_display.waits[g_display.oldestIndex]) > threshold) --g_display.slowWaits;
            g_display.oldestIndex = (g_display.oldestIndex + 1) % PACING_RING;
        }
        g_display.waits[g_display.writeIndex] = d;
        if (static_cast<float>(d) > threshold) ++g_display.slowWaits;
        g_display.writeIndex = next;
        if (g_display.slowWaits >= 10) {
            MainConsole->Printf("%s", "Vsync wait times out of bounds - reverting to sleep based timing\n");
            g_display.vsyncFailed = true;
            EmptyPacingRing();
        }
        result = false;
    }
    const int64_t now2 = Timing_GetMicroseconds();
    g_display.lastPoint = now2;
    if (prev != -1) {
        const int64_t limit = static_cast<int64_t>(refreshPeriod);
        // Due time minus actual end. With period 16666, a previous end at 0 and an end at 17000
        // the error is -334, which makes the next sleep that much shorter, so small errors don't
        // add up. The limit of one refresh period keeps a long stall from being made up by a run
        // of hurried frames.
        g_display.carriedError = std::clamp<int64_t>(prev + g_display.carriedError + period - now2, -limit, limit);
    }
    return result;
}

void Display_RecoverLostDevice() {
    // Runs while the old device object still exists, so listeners can drop what they hold on it.
    for (const DeviceListener& l : g_display.listeners) if (l.lost) l.lost();
    // What was drawn into surfaces is gone with the device: scripts see them no longer exist and
    // make them again, and the frame drawing makes a new application surface.
    Surface_FreeAll();
    // Read after the surfaces are freed, as a pointer taken earlier could name one of them.
    DeviceTexture* target = RenderTarget_Current();
    // CreateDevice sets the viewport to the whole back buffer, so the current one is saved here
    // and put back at the end.
    const ViewportRect viewport = Display_GetDeviceViewport();
    VertexBuilder_Flush();
    ReleaseDevice();
    // On failure there is no device, and Display_BeginFrame and Display_Present return false.
    if (!CreateDevice()) return;
    RenderTarget_Set(target);
    Display_SetViewportAndScissor(viewport.x, viewport.y, viewport.w, viewport.h);
}

void Display_SetDrawingArea(int32_t width, int32_t height) {
    // The inner max keeps the upper bound at 1 or more; std::clamp is undefined when the upper
    // bound is below the lower, as with a width of 0 before Display_Init.
    width = std::clamp(width, 1, std::max(g_display.width, 1));
    height = std::clamp(height, 1, std::max(g_display.height, 1));
    if (width == g_display.areaWidth && height == g_display.areaHeight) return;
    g_display.areaWidth = width;
    g_display.areaHeight = height;
    if (g_display.device != nullptr) {
        // Queued vertices belong to the old viewport and must be drawn before it changes.
        VertexBuilder_Flush();
        Display_SetViewport(0, 0, width, height);
    }
    Display_SetView2D(0, 0, float(width), float(height), 0);
}

// Returns true with or without a device.
bool Display_Reset() {
    Display_Clear(0, 1.0f, 3);
    if (Game_UsesLayers()) {
        RenderState().Flush();
    } else {
        ApplyDefaultState();
    }
    return true;
}

bool Display_ResizeBackBuffer(int32_t width, int32_t height) {
    gpu::Device* device = g_display.device.get();
    // Sizes of zero or less are refused before they reach the device.
    if (device == nullptr || width <= 0 || height <= 0) return false;
    if (device->BackBufferWidth() == width && device->BackBufferHeight() == height) return true;
    DebugConsole->Printf("%s", "Resizing swap chain...\n");
    VertexBuilder_Flush();
    const gpu::Status status = device->ResizeBackBuffer(width, height);
    // The recovery rebuilds the device at the old stored size, so the request has not been met and
    // false is returned.
    if (status == gpu::Status::DeviceLost) {
        Display_RecoverLostDevice();
        return false;
    }
    Display_CheckResult(status, "ResizeBackBuffer", __FILE__, __LINE__);
    if (status != gpu::Status::Ok) return false;
    // The frame target is the back buffer: the next frame is drawn at the new size, and the
    // drawing area stays within it.
    g_display.width = device->BackBufferWidth();
    g_display.height = device->BackBufferHeight();
    // The record is changed in place, so code holding the pointer sees the new size.
    if (g_display.frameTarget != nullptr) {
        g_display.frameTarget->width = g_display.width;
        g_display.frameTarget->height = g_display.height;
    }
    // Shrinking to 1280 x 720 cuts an area of 1600 x 900 down to that size. An area that still
    // fits is unchanged, and then the viewport and view are not touched either.
    Display_SetDrawingArea(std::min(g_display.areaWidth, g_display.width), std::min(g_display.areaHeight, g_display.height));
    return true;
}

// Listeners go first, while the device is still there for their own clean-up. The registered
// listeners and hooks stay in place afterwards.
void Display_Shutdown() {
    for (const DeviceListener& l : g_display.listeners) if (l.shutdown) l.shutdown();
    if (g_display.device != nullptr) VertexBuilder_Flush();
    // Unbinds the frame target before its record is freed below, so the current target doesn't
    // point at freed memory.
    RenderTarget_Set(nullptr);
    Display_FreeBuiltinTextures();
    DeviceTexture_Free(g_display.frameTarget);
    // A later Display_Init relies on this null to make a new record.
    g_display.frameTarget = nullptr;
    ReleaseDevice();
    g_display.frameBegun = false;
    g_display.factory = nullptr;
    // Pacing starts afresh with the next device, which may support the vblank wait even if this
    // one didn't.
    g_display.lastPoint = -1;
    g_display.carriedError = 0;
    g_display.vsyncFailed = false;
    EmptyPacingRing();
}
