// SDL2 audio output. SDL is opened here with a table of its own: the window layer's table is for
// the main thread's video calls, and a run without a window still wants sound.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>

#include "platform/audio/Audio_Output.h"

namespace audio_platform {
namespace {

constexpr const char* SDL_AUDIO_LIBRARY = "libSDL2-2.0.so.0";

// The pointer types are taken from SDL's own header through decltype, which never evaluates its
// operand, so the signatures match without the program having to link against SDL. The pointers
// may be called only while open is true; otherwise failure holds the reason.
struct SDLAudio {
    decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
    decltype(&::SDL_GetError) GetError = nullptr;
    decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&::SDL_GetNumAudioDevices) GetNumAudioDevices = nullptr;
    decltype(&::SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
    bool open = false;
    std::string failure;
};

// F is deduced from the slot, so the cast always gives the slot's own type. Only the first missing
// name is kept in the failure text, and later lookups still run.
template <typename F>
void Find(void* library, const char* name, F* slot, SDLAudio* sdl) {
    *slot = reinterpret_cast<F>(dlsym(library, name));
    if (*slot == nullptr && sdl->failure.empty()) sdl->failure = std::string("dlsym(") + name + ") failed";
}

const SDLAudio& Library() {
    // The lambda runs once, at the first call from whichever thread gets here first, and its
    // result is kept, a failure included: later calls do not try the load again. The library
    // handle is not closed on success, because the table's pointers lead into it.
    static const SDLAudio sdl = [] {
        SDLAudio s;
        void* library = dlopen(SDL_AUDIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            s.failure = std::string("dlopen(") + SDL_AUDIO_LIBRARY + ") failed: " + (why != nullptr ? why : "not found");
            return s;
        }
        Find(library, "SDL_InitSubSystem", &s.InitSubSystem, &s);
        Find(library, "SDL_QuitSubSystem", &s.QuitSubSystem, &s);
        Find(library, "SDL_GetError", &s.GetError, &s);
        Find(library, "SDL_OpenAudioDevice", &s.OpenAudioDevice, &s);
        Find(library, "SDL_PauseAudioDevice", &s.PauseAudioDevice, &s);
        Find(library, "SDL_CloseAudioDevice", &s.CloseAudioDevice, &s);
        Find(library, "SDL_GetNumAudioDevices", &s.GetNumAudioDevices, &s);
        Find(library, "SDL_GetAudioDeviceName", &s.GetAudioDeviceName, &s);
        // One missing function leaves the whole table closed, so callers test this single flag
        // instead of each pointer.
        s.open = s.failure.empty();
        return s;
    }();
    return sdl;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A folder that cannot be opened counts as having no playback node.
bool HasPlaybackNode(const char* folder) {
    DIR* dir = opendir(folder);
    if (dir == nullptr) return false;
    bool found = false;
    // ALSA names playback PCM nodes pcmC<card>D<device>p.
    while (const dirent* entry = readdir(dir)) {
        const size_t length = std::strlen(entry->d_name);
        // The last letter tells the direction: pcmC0D0p counts, while pcmC0D0c, a capture node,
        // does not.
        if (std::strncmp(entry->d_name, "pcmC", 4) == 0 && length > 4 && entry->d_name[length - 1] == 'p') found = true;
    }
    closedir(dir);
    return found;
}

// True only when nothing SDL could play through can exist: no driver chosen, no sound server's
// socket, no ALSA configuration that could route elsewhere, no playback device node. SDL's audio
// start-up then only waits on its device-detection thread to learn the same, so it is skipped.
bool NoOutputCanExist() {
    // A variable that is set counts even when its value is empty. A chosen driver such as "disk"
    // needs no hardware, so SDL must get its chance.
    if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr) return false;
    if (std::getenv("JACK_DEFAULT_SERVER") != nullptr) return false;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Without the variable the usual per-user folder is tried: user id 1000 gives /run/user/1000.
    const std::string runtimeDir = runtime != nullptr ? runtime : "/run/user/" + std::to_string(getuid());
    if (Exists(runtimeDir + "/pulse/native") || Exists(runtimeDir + "/pipewire-0")) return false;
    if (Exists("/run/pulse/native") || Exists("/etc/asound.conf")) return false;
    const char* home = std::getenv("HOME");
    if (home != nullptr && Exists(std::string(home) + "/.asoundrc")) return false;
    return !HasPlaybackNode("/dev/snd");
}

// SDL's audio, loaded and its subsystem started; false with the reason in error otherwise.
bool StartAudio(const SDLAudio& sdl, std::string* error) {
    if (!sdl.open) {
        if (error != nullptr) *error = sdl.failure;
        return false;
    }
    // SDL counts these starts, so each success here must be matched by one QuitSubSystem: in
    // Close, or in Open when the device fails to open.
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error != nullptr) *error = std::string("SDL_InitSubSystem(SDL_INIT_AUDIO) failed: ") + sdl.GetError();
        return false;
    }
    return true;
}

class SDLOutput final : public Output {
public:
    // SDL holds a bare pointer to this object as the callback's user data, so the device must be
    // closed before the members go away.
    ~SDLOutput() override { Close(); }

    bool Open(int frequency, int channels, int frames, FillFunction fill, void* user, std::string* error) override {
        if (NoOutputCanExist()) {
            if (error != nullptr) *error = "no sound server or playback device found";
            return false;
        }
        const SDLAudio& sdl = Library();
        if (!StartAudio(sdl, error)) return false;
        // Stored before the device is opened, so the callback cannot run on SDL's thread without
        // them.
        m_fill = fill;
        m_user = user;
        SDL_AudioSpec want{};
        want.freq = frequency;
        want.format = AUDIO_S16SYS;
        // The casts narrow: channels must fit in 8 bits and frames in 16, so 65535 is the largest
        // buffer.
        want.channels = Uint8(channels);
        want.samples = Uint16(frames);
        want.callback = &SDLOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware takes, so the mixer's format holds.
        m_device = sdl.OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            // The error text is read before the subsystem is stopped, while it still describes the
            // failed open.
            if (error != nullptr) *error = std::string("SDL_OpenAudioDevice() failed: ") + sdl.GetError();
            sdl.QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    }

    void Start() override {
        // A pause value of 0 means play. Without an open device this does nothing.
        if (m_device != 0) Library().PauseAudioDevice(m_device, 0);
    }

    void Close() override {
        if (m_device == 0) return;
        const SDLAudio& sdl = Library();
        sdl.CloseAudioDevice(m_device);  // waits for a running callback
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        // Zero marks the output as closed, so a second Close, such as the destructor's, returns at
        // once and does not stop the subsystem twice.
        m_device = 0;
    }

private:
    // SDL takes a plain function pointer, so the object comes back through user. The length is in
    // bytes: 1024 stereo frames of 16 bits make 4096.
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SDLOutput*>(user);
        self->m_fill(self->m_user, stream, length);
    }

    SDL_AudioDeviceID m_device = 0;
    FillFunction m_fill = nullptr;
    void* m_user = nullptr;
};

class SDLCapture final : public Capture {
public:
    ~SDLCapture() override { Close(); }

    // A null name asks SDL for its default recording device.
    bool Open(const char* name, int frequency, int channels, ReceiveFunction receive, void* user,
              std::string* error) override {
        const SDLAudio& sdl = Library();
        if (!StartAudio(sdl, error)) return false;
        m_receive = receive;
        m_user = user;
        SDL_AudioSpec want{};
        want.freq = frequency;
        want.format = AUDIO_S16SYS;
        want.channels = Uint8(channels);
        // Counted in sample frames: at 48000 Hz, 1024 of them are about 21 ms of sound per
        // callback.
        want.samples = 1024;
        want.callback = &SDLCapture::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        m_device = sdl.OpenAudioDevice(name, 1, &want, &have, 0);
        if (m_device == 0) {
            if (error != nullptr) *error = std::string("SDL_OpenAudioDevice(capture) failed: ") + sdl.GetError();
            sdl.QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        // SDL opens devices paused and Capture has no Start, so recording begins here; receive may
        // already run before Open returns.
        sdl.PauseAudioDevice(m_device, 0);
        return true;
    }

    void Close() override {
        if (m_device == 0) return;
        const SDLAudio& sdl = Library();
        // As with the output, this waits for a running callback, so receive is not called
        // afterwards.
        sdl.CloseAudioDevice(m_device);
        sdl.QuitSubSystem(SDL_INIT_AUDIO);
        m_device = 0;
    }

private:
    static void Callback(void* user, Uint8* stream, int length) {
        auto* self = static_cast<SDLCapture*>(user);
        self->m_receive(self->m_user, stream, length);
    }

    SDL_AudioDeviceID m_device = 0;
    ReceiveFunction m_receive = nullptr;
    void* m_user = nullptr;
};

}  // namespace

std::unique_ptr<Output> CreateSDLOutput() { return std::make_unique<SDLOutput>(); }

std::unique_ptr<Capture> CreateSDLCapture() { return std::make_unique<SDLCapture>(); }

std::vector<std::string> CaptureDeviceNames(std::string* error) {
    std::vector<std::string> names;
    const SDLAudio& sdl = Library();
    if (!sdl.open) {
        if (error != nullptr) *error = sdl.failure;
        return names;
    }
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (error != nullptr) *error = std::string("SDL_InitSubSystem(SDL_INIT_AUDIO) failed: ") + sdl.GetError();
        return names;
    }
    // SDL answers -1 when it cannot list the devices; the loop then does not run and the list
    // stays empty, with error untouched.
    const int count = sdl.GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i) {
        const char* name = sdl.GetAudioDeviceName(i, 1);
        // The name is copied because SDL owns the text and the subsystem is stopped below.
        if (name != nullptr) names.emplace_back(name);
    }
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return names;
}

}  // namespace audio_platform
