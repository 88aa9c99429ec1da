/*
 * Records from a capture device into a ring buffer and answers the ALC capture calls from it.
 * alcGetString builds the list of device names, alcCaptureOpenDevice opens a name found in that
 * list, and Receive takes the incoming bytes that alcCaptureSamples later reads out. A list
 * therefore has to be asked for before a device can be opened. While null names are set no
 * hardware is opened, and the bytes come in through Feed instead.
 */
#include "runner/audio/AL_Capture.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/audio/Audio_Output.h"
#include "runner/runtime/errors/Console.h"

namespace {
// The names of the last enumeration, each ended by a zero byte, the list by an empty name.
char g_captureList[1024];
// Not empty means the null capture is in use; enumeration and opening both test this.
std::vector<std::string> g_nullCaptureNames;
}  // namespace

namespace {
ALCdevice_capture* g_lastNullCapture = nullptr;
}  // namespace

void AL_UseNullCapture(const std::vector<std::string>& names) {
    g_nullCaptureNames = names;
    g_lastNullCapture = nullptr;
}

ALCdevice_capture* AL_LastOpenedCapture() { return g_lastNullCapture; }

ALCdevice_capture::~ALCdevice_capture() {
    // A deleted device must not stay reachable through AL_LastOpenedCapture.
    if (g_lastNullCapture == this) g_lastNullCapture = nullptr;
    // The capture was given this object as its callback argument, so it is closed while the ring
    // and the flag still exist.
    CloseCapture();
}

// Two bytes a sample make 64000 bytes, which is two seconds at 16000 Hz.
ALCdevice_capture::ALCdevice_capture() : m_ring(uint64_t(CAPTURE_SAMPLES) * 2) {}



bool ALCdevice_capture::OpenCapture(const char* name) {
    if (!g_nullCaptureNames.empty()) return true;
    m_capture = audio_platform::CreateSDLCapture();
    std::string why;
    if (!m_capture->Open(name, CAPTURE_RATE, 1, &ALCdevice_capture::Receive, this, &why)) {
        MainConsole->Printf("audio capture: %s\n", why.c_str());
        m_capture.reset();
        return false;
    }
    return true;
}

void ALCdevice_capture::CloseCapture() {
    if (m_capture) m_capture->Close();
    m_capture.reset();
}

void ALCdevice_capture::Receive(void* user, const uint8_t* bytes, int length) {
    auto* self = static_cast<ALCdevice_capture*>(user);
    // The flag is atomic, so starting and stopping need no lock against a delivery in progress.
    if (self->m_recording.load()) {
        self->m_ring.Write(bytes, uint64_t(length));
        return;
    }
    // Open but not started: silence takes the recorded bytes' place.
    static const uint8_t silence[4096] = {};
    // Long deliveries go in by pieces of the silence block: 10000 bytes are written as 4096, 4096
    // and 1808.
    while (length > 0) {
        const int n = length < int(sizeof silence) ? length : int(sizeof silence);
        self->m_ring.Write(silence, uint64_t(n));
        length -= n;
    }
}

int32_t ALCdevice_capture::CaptureSamples(void* buffer, int32_t count) {
    if (buffer == nullptr || count <= 0) return 0;
    // The ring counts bytes. The count is widened before doubling, so a large one cannot overflow
    // 32 bits.
    return int32_t(m_ring.Read(buffer, uint64_t(count) * 2) / 2);
}

int32_t ALCdevice_capture::AvailableCaptureSamples() { return int32_t(m_ring.Available() / 2); }

const char* alcGetString(ALCdevice* device, ALenum param) {
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        if (device != nullptr) {
            MainConsole->Printf("%s", "ZKOpenAl alcGetString currently does not support getting the name of a device\n");
            return nullptr;
        }
        // Clearing the whole list first leaves the closing empty name in place after whichever
        // name is copied last. "A" and "Mic" start at 0 and 2, and the zero at 6 ends the list.
        std::memset(g_captureList, 0, sizeof g_captureList);
        std::string why;
        const std::vector<std::string> names =
            g_nullCaptureNames.empty() ? audio_platform::CaptureDeviceNames(&why) : g_nullCaptureNames;
        size_t at = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            // Room for the name, its zero byte and the list's closing empty name.
            if (at + names[i].size() + 2 > sizeof g_captureList) {
                MainConsole->Printf("out of space for device string %d\n", int(i));
                // The first name that does not fit ends the list, even if a later one is shorter.
                break;
            }
            std::memcpy(g_captureList + at, names[i].c_str(), names[i].size() + 1);
            at += names[i].size() + 1;
        }
        return g_captureList;
    }
    if (param == ALC_DEVICE_SPECIFIER) return device != nullptr ? "ZKOpenAL Device" : nullptr;
    MainConsole->Printf("ZKOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

void alcGetIntegerv(ALCdevice* device, ALenum param, int32_t size, int32_t* out) {
    if (param != ALC_CAPTURE_SAMPLES) {
        MainConsole->Printf("ZKOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
        return;
    }
    auto* capture = dynamic_cast<ALCdevice_capture*>(device);
    // A null device, or one that is not a capture device, reads as 0 samples.
    if (out != nullptr && size > 0) *out = capture != nullptr ? capture->AvailableCaptureSamples() : 0;
}

ALCdevice_capture* alcCaptureOpenDevice(const char* name, uint32_t, ALenum, int32_t) {
    // Only a name of the last list opens: the list is what scripts were shown.
    bool listed = false;
    // The list is all zero until the first enumeration, so nothing opens before one.
    for (const char* entry = g_captureList; *entry != '\0' && entry < g_captureList + sizeof g_captureList;
         entry += std::strlen(entry) + 1)
        if (name != nullptr && std::strcmp(entry, name) == 0) listed = true;
    if (!listed) {
        MainConsole->Printf("could not find device %s\n", name != nullptr ? name : "");
        return nullptr;
    }
    auto* device = new ALCdevice_capture();
    if (!device->OpenCapture(name)) {
        delete device;
        return nullptr;
    }
    if (!g_nullCaptureNames.empty()) g_lastNullCapture = device;
    return device;
}

void alcCaptureStart(ALCdevice_capture* device) {
    if (device != nullptr) device->StartCapture();
}

void alcCaptureStop(ALCdevice_capture* device) {
    if (device != nullptr) device->StopCapture();
}

bool alcCaptureCloseDevice(ALCdevice_capture* device) {
    if (device == nullptr) return false;
    device->StopCapture();
    device->CloseCapture();
    return true;
}

// The number of samples read is not passed on; ALC_CAPTURE_SAMPLES tells beforehand how many are
// waiting.
void alcCaptureSamples(ALCdevice_capture* device, void* buffer, int32_t count) {
    if (device != nullptr) device->CaptureSamples(buffer, count);
}
