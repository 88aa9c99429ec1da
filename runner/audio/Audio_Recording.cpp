// Recording from the capture devices: always 16000 Hz mono 16-bit. Each audio tick hands what was
// captured since the last hand-over (once it is more than a tenth of a second) to the game in a
// new buffer with async event 73.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runner/audio/AL_Capture.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/errors/Console.h"

namespace {

constexpr int32_t RECORDING_RATE = 16000;

// One open capture device. Its slot in g_recordings is the number Audio_StartRecording returns,
// Audio_StopRecording takes and the async event reports as channel_index; it is not the recorder
// number.
struct SRecordingInfo {
    int32_t sampleRate = RECORDING_RATE;
    ALenum format = AL_FORMAT_MONO16;
    // Ties the open device to an enumeration entry by name, so the match survives a new
    // enumeration that lists the devices in another order.
    std::string deviceName;
    bool recording = false;
    std::unique_ptr<ALCdevice_capture> device;
};

// Filled by Audio_GetRecorderCount alone; until that has run, the info and start calls find no
// device and return -1.
std::vector<std::string> g_recorders;  // the last enumeration
// A stopped recording leaves a null slot instead of being erased, so the numbers of the other
// recordings stay valid.
std::vector<std::unique_ptr<SRecordingInfo>> g_recordings;

SRecordingInfo* FindRecording(int32_t recorder) {
    if (recorder < 0 || recorder >= int32_t(g_recorders.size())) return nullptr;
    for (auto& r : g_recordings)
        if (r && r->deviceName == g_recorders[size_t(recorder)]) return r.get();
    return nullptr;
}

}  // namespace

int32_t Audio_GetRecorderCount() {
    g_recorders.clear();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of zero-terminated names closed by an empty one. "Mic", "Line", "" gives
    // two entries: the step is 4 bytes after "Mic" and 5 after "Line", then the empty name ends
    // the loop. A null list gives none.
    for (const char* entry = list; entry != nullptr && *entry != '\0'; entry += g_recorders.back().size() + 1)
        g_recorders.emplace_back(entry);
    return int32_t(g_recorders.size());
}

int32_t Audio_GetRecorderInfo(int32_t n) {
    const int32_t count = int32_t(g_recorders.size());
    // An n equal to count passes here and is caught by the next test, which has its own message.
    // With two devices, 0 and 1 pass both.
    if (n < 0 || n > count) {
        DebugConsole->Printf("audio_get_recorder_info: device %d not available\n", n);
        return -1;
    }
    if (n == count) {
        DebugConsole->Printf("audio_get_recorder_info: device %d no longer attached\n", n);
        return -1;
    }
    const DsMapNamedValue values[] = {
        {"name", 0, g_recorders[size_t(n)].c_str()}, {"index", double(n), nullptr},
        {"data_format", 4, nullptr},                 {"sample_rate", RECORDING_RATE, nullptr},
        {"channels", 0, nullptr},
    };
    return DsMap_CreateWith(5, values);
}

int32_t Audio_StartRecording(int32_t n) {
    const int32_t count = int32_t(g_recorders.size());
    if (n < 0 || n > count) {
        DebugConsole->Printf("audio_start_recording: device %d out of range\n", n);
        return -1;
    }
    if (n == count) {
        DebugConsole->Printf("audio_start_recording: device %d not available\n", n);
        return -1;
    }
    SRecordingInfo* r = FindRecording(n);
    if (r != nullptr && r->recording) {
        DebugConsole->Printf("audio_start_recording: device %d already recording\n", n);
        return -1;
    }
    // The first null slot is used again before the vector grows: with slots 0 and 2 taken, a new
    // recording gets 1.
    size_t slot = 0;
    if (r == nullptr) {
        while (slot < g_recordings.size() && g_recordings[slot]) ++slot;
        if (slot == g_recordings.size()) g_recordings.emplace_back();
        auto made = std::make_unique<SRecordingInfo>();
        const std::string& name = g_recorders[size_t(n)];
        made->device.reset(alcCaptureOpenDevice(name.c_str(), RECORDING_RATE, AL_FORMAT_MONO16,
                                                ALCdevice_capture::CAPTURE_SAMPLES));
        Audio_CheckALError("alcCaptureOpenDevice");
        // The slot is filled after the open has succeeded, so a failure leaves it null for a later
        // start.
        if (!made->device) {
            DebugConsole->Printf("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
            return -1;
        }
        made->deviceName = name;
        g_recordings[slot] = std::move(made);
        r = g_recordings[slot].get();
    }
    alcCaptureStart(r->device.get());
    Audio_CheckALError("alcCaptureStart");
    r->recording = true;
    for (size_t i = 0; i < g_recordings.size(); ++i)
        if (g_recordings[i].get() == r) return int32_t(i);
    DebugConsole->Printf("%s", "audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t i) {
    if (i < 0 || i >= int32_t(g_recordings.size()) || !g_recordings[size_t(i)] || !g_recordings[size_t(i)]->recording) {
        DebugConsole->Printf("audio_stop_recording : recorder %d is not currently recording\n", i);
        return -1;
    }
    SRecordingInfo* r = g_recordings[size_t(i)].get();
    alcCaptureStop(r->device.get());
    alcCaptureCloseDevice(r->device.get());
    g_recordings[size_t(i)].reset();
    return 0;
}

void Audio_TickRecordings() {
    for (size_t i = 0; i < g_recordings.size(); ++i) {
        SRecordingInfo* r = g_recordings[i].get();
        if (r == nullptr) continue;
        int32_t n = 0;
        // The count is in samples, not bytes.
        alcGetIntegerv(r->device.get(), ALC_CAPTURE_SAMPLES, 1, &n);
        // At 16000 Hz, 1600 samples are exactly the limit and still wait; 1601 go out. What is
        // held back stays in the device for a later tick.
        if (!(float(n) / float(r->sampleRate) > 0.1f)) continue;
        const int32_t index = Buffer_Create(n * 2, BUFFER_FAST, 0);
        IBuffer* buffer = Buffer_Get(index);
        // Nothing has been taken from the device yet, so the samples are still there at the next
        // tick.
        if (buffer == nullptr) continue;
        alcCaptureSamples(r->device.get(), buffer->m_data, n);
        buffer->m_usedSize = std::min(n * 2, buffer->m_size);
        const DsMapNamedValue values[] = {
            {"buffer_id", double(index), nullptr},
            {"channel_index", double(i), nullptr},
            {"data_len", double(n) * 2, nullptr},
        };
        AsyncEvent_PostMapBuffer(DsMap_CreateWith(3, values), index, ASYNC_EVENT_AUDIO_RECORDING);
    }
}

// Closes the devices before their records go. The enumeration is dropped too, so a new start needs
// Audio_GetRecorderCount first.
void Audio_ResetRecordings() {
    for (auto& r : g_recordings)
        if (r) alcCaptureCloseDevice(r->device.get());
    g_recordings.clear();
    g_recorders.clear();
}
