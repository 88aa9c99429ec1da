// The graphics device: creation, the frame target, presentation and its pacing, lost-device
// recovery, and the hooks through which textures, surfaces and shaders follow the device.
//
// Start-up calls Display_Init once with a factory that makes the GPU device (a GL window, GL
// off-screen, or the recording back end in tests); a lost device is released and made again
// through the same factory. Every frame is drawn into the frame target, which is the device's back
// buffer itself (a render-target record with no GPU objects of its own, so that no full-screen copy
// of the same size sits between the frame and the window); Display_Present presents it.
//
// Pacing: there is no vertical-blank wait on Linux, so with the count-vsyncs timing method the
// first paced frame prints the fallback line and pacing reverts to the sync interval of the
// vsync option (and the main loop's own sleep). A device that can wait (the recording back end
// in tests) runs the ring of the last 60 wait times, and ten slow waits among them revert the
// same way.
//
// Failures of GPU calls go to one reporter, Display_CheckResult, which shows them through the
// message-box hook; after a lost device it stays silent until the device is made again.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gpu/Gpu_Device.h"

struct DeviceTexture;

using GpuDeviceFactory = std::function<std::unique_ptr<gpu::Device>(int32_t width, int32_t height, std::string* error)>;

enum DisplayFlags : uint32_t {
    DISPLAY_FULLSCREEN = 0x1, DISPLAY_VSYNC = 0x2, DISPLAY_INTERPOLATE = 0x8, DISPLAY_KEEP_ASPECT = 0x10,
    DISPLAY_SHOW_ONCE = 0x4000,
};
enum class TimingMethod : uint8_t { Sleep, CountVSyncs };

// Start-up: makes the device, frame target, built-in textures and shaders, applies the default
// state, clears, and sets the viewport and a 2D view of the client area. False without a device.
bool Display_Init(GpuDeviceFactory factory, int32_t width, int32_t height, uint32_t flags);
// False without a device.
bool Display_BeginFrame();
// Ends the frame; with `show`, presents, otherwise only paces. False without a device.
bool Display_Present(bool show);
// The end of a window change: clears colour and depth, then re-sends every render-state word
// (layer-model games) or applies the default device state.
bool Display_Reset();
// Gives the back buffer a new size (the window's client size after a change): the frame target,
// Display_GetWidth and Display_GetHeight follow it, and the drawing area is kept within it. False
// without a device or when the device refuses.
bool Display_ResizeBackBuffer(int32_t width, int32_t height);
void Display_Shutdown();
// Releases everything the device held and makes it again through the factory.
void Display_RecoverLostDevice();
// The reporter: nothing for Ok or after a lost device; otherwise the failure, the call's text,
// the source line and file, and the GPU layer's own message.
void Display_CheckResult(gpu::Status status, const char* call, const char* file, int line);

// The GPU device, null without one.
gpu::Device* Display_Gpu();
bool Display_DeviceReady();
int32_t Display_GetMaxTextureSize();
DeviceTexture* Display_FrameTarget();
int32_t Display_GetWidth();   // the back buffer
int32_t Display_GetHeight();
// The drawing area (the rooms' game area): the part of the back buffer the room draws into, the
// size a room asks for (the whole back buffer until one asks for less), a window size pending
// while the reset countdown runs, and the size the application surface is made at; the frame
// drawing shows the application surface over the whole back buffer. Limited to the back buffer
// (and at least 1 x 1); a new size also sets the viewport and a 2D view of it, the same size
// changes nothing.
void Display_SetDrawingArea(int32_t width, int32_t height);
int32_t Display_GetDrawingAreaWidth();
int32_t Display_GetDrawingAreaHeight();
// Keep the aspect ratio of the application surface in the window (letterboxing): the start-up
// flag DISPLAY_KEEP_ASPECT.
bool Display_GetKeepAspect();
void Display_SetKeepAspect(bool on);
int32_t Display_GetDisplayWidth();   // the desktop, 0 when the output does not say
int32_t Display_GetDisplayHeight();
uint32_t Display_GetPixel(int32_t x, int32_t y);
bool Display_IsInterpolating();
void Display_SetVSync(bool on);
void Display_SetTimingMethod(TimingMethod method);
TimingMethod Display_GetTimingMethod();
bool Display_VSyncTimingFailed();
// Refresh rate used for pacing (Hz); 60 until the output says otherwise.
float Display_GetFrequency();

// What the main loop tells the pacing before each frame: game speed (frames per second), the
// number of vertical blanks per frame (0 for none) and the window-change countdown.
void Display_SetPacingInputs(float gameSpeed, int32_t vsyncCount, int32_t windowCountdown);
// One pacing step; true when the frame was late or pacing did nothing.
bool Display_WaitForVSync();
// The duration of the last vertical-blank wait and of the last present without it (µs).
int64_t Display_LastVSyncWait();
int64_t Display_LastPresentTime();

// The message-box hook the reporter and the texture code show their texts through (start-up
// installs the game's message dialog); without one the text goes to the output console.
void Display_SetMessageBoxHook(void (*show)(const char* text));
// Shows a message through that hook (or the output console without one).
void Display_ShowMessage(const char* text);

// Who made the device takes it down at shut-down, with what it keeps on the device (start-up: the
// surfaces, the splash's textures and its frame hooks, then Display_Shutdown). Without an owner the
// device's shut-down step is Display_Shutdown alone.
void Display_SetOwnerShutdown(void (*shutdown)());
// The device's step of the graphics floor's shut-down: the owner's, or Display_Shutdown.
void Display_ShutdownByOwner();

// Code that keeps GPU objects of its own (textures, surfaces, shaders, vertex buffers) joins
// here: `created` runs after the device is made (also after a recovery), `lost` before a lost
// device is released, `shutdown` at game end. Any may be null.
struct DeviceListener {
    void (*created)() = nullptr;
    void (*lost)() = nullptr;
    void (*shutdown)() = nullptr;
};
void Display_AddDeviceListener(const DeviceListener& listener);
void Display_RemoveAllDeviceListeners();
