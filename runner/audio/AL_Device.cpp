#include "runner/audio/AL_Device.h"

#include <chrono>
#include <vector>

#include "platform/audio/Audio_Output.h"
#include "runner/runtime/errors/Console.h"

namespace {
bool g_useNull = false;
bool g_nullThread = true;
// Frames per callback of the hardware output: about 10 ms at 48 kHz.
constexpr int OUTPUT_FRAMES = 512;
// The largest block either device asks for, so that the mixer's buffers are sized before mixing.
constexpr int MAX_BLOCK_FRAMES = 8192;
}  // namespace

// ---- the null device ----

ALCdevice_null::~ALCdevice_null() {
    StopMixThread();
    if (m_thread.joinable()) m_thread.join();
}

void ALCdevice_null::StartMixThread() {
    if (m_thread.joinable()) return;
    m_stop.store(false);
    m_thread = std::thread([this] { Run(); });
}

void ALCdevice_null::StopMixThread() {
    std::lock_guard<std::mutex> lock(m_termMutex);
    m_stop.store(true);
    m_stopped.notify_all();
}

// Paced by the machine's own monotonic clock, not the runner's: tests that drive the runner's
// clock by hand must not find a device thread moving it, and real time is what a device keeps.
int64_t MonotonicMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ALCdevice_null::Run() {
    std::vector<uint8_t> buffer(size_t(updateSize) * AL_FormatChannels(outputFormat) * AL_FormatBytes(outputFormat));
    int64_t start = MonotonicMicroseconds();
    while (!m_stop.load()) {
        int64_t due = (MonotonicMicroseconds() - start) * outputFrequency / 1000000;
        if (due < updateSize) {
            // Until the block is due, rounded up so that it is due on waking.
            const int64_t wait = ((updateSize - due) * 1000000 + outputFrequency - 1) / outputFrequency;
            std::unique_lock<std::mutex> lock(m_termMutex);
            m_stopped.wait_for(lock, std::chrono::microseconds(wait), [this] { return m_stop.load(); });
            continue;
        }
        while (due >= updateSize && !m_stop.load()) {
            Mixer_Mix(this, buffer.data(), updateSize, true);
            Mixer_AdvanceSources(this, updateSize);
            start += int64_t(updateSize) * 1000000 / outputFrequency;
            due -= updateSize;
        }
    }
}

// ---- the platform output ----

ALCdevice_output::ALCdevice_output() = default;

ALCdevice_output::~ALCdevice_output() { ClosePlayback(); }

bool ALCdevice_output::OpenPlayback(const char*) {
    m_output = audio_platform::CreateSDLOutput();
    std::string why;
    outputFormat = AL_FORMAT_STEREO16;
    outputFrequency = 48000;
    if (!m_output->Open(outputFrequency, 2, OUTPUT_FRAMES, &ALCdevice_output::Fill, this, &why)) {
        StartupConsole->Printf("audio output: %s\n", why.c_str());
        m_output.reset();
        return false;
    }
    return true;
}

void ALCdevice_output::ClosePlayback() {
    if (m_output) m_output->Close();
    m_output.reset();
}

bool ALCdevice_output::StartPlayback() {
    if (!m_output) return false;
    m_output->Start();
    return true;
}

void ALCdevice_output::Fill(void* user, uint8_t* bytes, int length) {
    auto* self = static_cast<ALCdevice_output*>(user);
    const int frameBytes = AL_FormatChannels(self->outputFormat) * AL_FormatBytes(self->outputFormat);
    int32_t frames = length / frameBytes;
    // A request larger than the mixer's buffers is served in pieces, never by growing them here.
    while (frames > 0) {
        const int32_t block = frames < MAX_BLOCK_FRAMES ? frames : MAX_BLOCK_FRAMES;
        Mixer_Mix(self, bytes, block, true);
        Mixer_AdvanceSources(self, block);
        bytes += size_t(block) * frameBytes;
        frames -= block;
    }
}

// ---- the device calls ----

void AL_UseNullDevice(bool useNull, bool withThread) {
    g_useNull = useNull;
    g_nullThread = withThread;
}

ALCdevice* alcOpenDevice(const char* name) {
    Mixer_Reserve(MAX_BLOCK_FRAMES, 8);
    if (!g_useNull) {
        auto* device = new ALCdevice_output();
        if (device->OpenPlayback(name)) {
            Panning_Init(device);
            if (device->StartPlayback()) {
                device->StartMixThread();
                return device;
            }
        }
        delete device;
        MainConsole->Printf("%s", "Could not initialize audio output device.  Falling back to use dummy output.\n");
    }
    auto* device = new ALCdevice_null();
    device->OpenPlayback("null");
    Panning_Init(device);
    device->StartPlayback();
    if (!g_useNull || g_nullThread) device->StartMixThread();
    return device;
}

bool alcCloseDevice(ALCdevice* device) {
    if (device == nullptr) return false;
    device->StopMixThread();
    device->ClosePlayback();
    delete device;
    return true;
}
