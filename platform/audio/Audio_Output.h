// The sound output the runner's mixer feeds: a device that calls back, on a thread of its own,
// whenever it wants more samples. One back end, over SDL2 audio (opened with dlopen at first use,
// like the window layer): signed 16-bit interleaved samples at the rate and channel count asked
// for, SDL converting when the hardware wants something else. SDL's "disk" driver
// (SDL_AUDIODRIVER=disk, SDL_DISKAUDIOFILE) writes what would have played to a file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

}  // namespace audio_platform
