// Capture devices of the AL-style layer: a recording device always delivers 16000 Hz 16-bit mono
// into a ring of 32000 samples, whatever the caller asks for; while it is open but not started it
// fills the ring with silence. Device names come from the list alcGetString builds.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_RingBuffer.h"

namespace audio_platform {
class Capture;
}

constexpr ALenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALenum ALC_CAPTURE_SAMPLES = 0x312;
constexpr ALenum ALC_DEVICE_SPECIFIER = 0x1005;

class ALCdevice_capture : public ALCdevice {
public:
    static constexpr int32_t CAPTURE_RATE = 16000;
    static constexpr int32_t CAPTURE_SAMPLES = 32000;

    ALCdevice_capture();
    ~ALCdevice_capture() override;
    bool OpenCapture(const char* name);
    void CloseCapture();
    void StartCapture() { m_recording.store(true); }
    void StopCapture() { m_recording.store(false); }
    // Reads count 16-bit samples (count x 2 bytes) from the ring; returns the samples read.
    int32_t CaptureSamples(void* buffer, int32_t count);
    // Samples waiting in the ring.
    int32_t AvailableCaptureSamples();
    // What the hardware would hand over: bytes of 16-bit samples (the null capture's input).
    void Feed(const void* bytes, int length) { Receive(this, static_cast<const uint8_t*>(bytes), length); }

private:
    static void Receive(void* user, const uint8_t* bytes, int length);
    RingBuffer m_ring;
    std::unique_ptr<audio_platform::Capture> m_capture;
    std::atomic<bool> m_recording{false};
};

// Tests: with names, the capture list is those names and an opened device records nothing by
// itself; what it captured is given with Feed. Empty names put the hardware back.
void AL_UseNullCapture(const std::vector<std::string>& names);
// The device the last alcCaptureOpenDevice made while the null capture is in use (tests feed it).
ALCdevice_capture* AL_LastOpenedCapture();

// The capture device list (ALC_CAPTURE_DEVICE_SPECIFIER without a device), "ZKOpenAL Device" for
// ALC_DEVICE_SPECIFIER with one; null otherwise.
const char* alcGetString(ALCdevice* device, ALenum param);
void alcGetIntegerv(ALCdevice* device, ALenum param, int32_t size, int32_t* out);
// The named device of the last list, recording; null (with a line for an unknown name) otherwise.
ALCdevice_capture* alcCaptureOpenDevice(const char* name, uint32_t frequency, ALenum format, int32_t bufferSize);
void alcCaptureStart(ALCdevice_capture* device);
void alcCaptureStop(ALCdevice_capture* device);
// Stops and closes the recording; the device object stays for its owner to delete.
bool alcCaptureCloseDevice(ALCdevice_capture* device);
void alcCaptureSamples(ALCdevice_capture* device, void* buffer, int32_t count);
