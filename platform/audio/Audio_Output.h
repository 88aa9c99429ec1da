// The sound output the runner's mixer feeds: a device that calls back, on a thread of its own,
// whenever it wants more samples. One back end, over SDL2 audio (opened with dlopen at first use,
// like the window layer): signed 16-bit interleaved samples at the rate and channel count asked
// for, SDL converting when the hardware wants something else. SDL's "disk" driver
// (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE) writes what would have played to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace audio_platform {

// Fills length bytes of interleaved 16-bit samples; runs on the output's thread.
using FillFunction = void (*)(void* user, uint8_t* bytes, int length);

class Output {
public:
    virtual ~Output() = default;
    // Opens the default output paused; false with the failed call named in *error.
    virtual bool Open(int frequency, int channels, int frames, FillFunction fill, void* user, std::string* error) = 0;
    // Starts the callbacks.
    virtual void Start() = 0;
    // Stops the callbacks (none runs after this returns) and closes the device.
    virtual void Close() = 0;
};

std::unique_ptr<Output> CreateSDLOutput();

// Receives length bytes of captured interleaved 16-bit samples; runs on the capture's thread.
using ReceiveFunction = void (*)(void* user, const uint8_t* bytes, int length);

// A recording device over SDL2 audio capture, delivering 16-bit samples at the rate and channel
// count asked for (SDL converts from whatever the hardware records).
class Capture {
public:
    virtual ~Capture() = default;
    // Opens the named capture device and starts delivering; false with the failed call in *error.
    virtual bool Open(const char* name, int frequency, int channels, ReceiveFunction receive, void* user,
                      std::string* error) = 0;
    // Stops delivering (none runs after this returns) and closes the device.
    virtual void Close() = 0;
};

std::unique_ptr<Capture> CreateSDLCapture();
// The names of the capture devices, in the platform's order; empty when there are none or SDL
// audio cannot start (the reason in *error).
std::vector<std::string> CaptureDeviceNames(std::string* error);

}  // namespace audio_platform
