// Opening the sound output: with nothing that could play, the output is refused at once, without
// starting SDL's audio (whose device detection only waits to learn the same); whatever says a
// device might exist leaves the decision to SDL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/Audio_Output.h"
#include "tests/runtime/TempFolder.h"

namespace {

constexpr const char* NO_OUTPUT = "no sound server or playback device found";

// The variables the decision reads, set for one test and given back as they were.
class OutputEnvironment {
public:
    OutputEnvironment() {
        for (const char* name : NAMES) {
            const char* value = std::getenv(name);
            m_saved.push_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
    }
    ~OutputEnvironment() {
        for (size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                setenv(NAMES[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(NAMES[i]);
        }
    }

private:
    static constexpr const char* NAMES[] = {"SDL_AUDIODRIVER", "PULSE_SERVER", "JACK_DEFAULT_SERVER",
                                            "XDG_RUNTIME_DIR", "HOME"};
    std::vector<std::optional<std::string>> m_saved;
};

void Fill(void*, uint8_t* bytes, int length) { std::fill(bytes, bytes + length, uint8_t(0)); }

std::string OpenFails() {
    std::unique_ptr<audio_platform::Output> output = audio_platform::CreateSDLOutput();
    std::string why;
    if (output->Open(48000, 2, 512, &Fill, nullptr, &why)) {
        output->Close();
        return "";
    }
    return why;
}

bool MachineHasSound() {
    if (std::filesystem::exists("/etc/asound.conf") || std::filesystem::exists("/run/pulse/native")) return true;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/snd", ignored)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("pcmC", 0) == 0 && name.back() == 'p') return true;
    }
    return false;
}

TEST(AudioOutput, NothingThatCouldPlayIsRefusedWithoutSdlAndAnyHintGoesToSdl) {
    if (MachineHasSound()) GTEST_SKIP() << "this machine has a sound device or configuration";
    OutputEnvironment environment;
    TempFolder folder;
    setenv("HOME", folder.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", folder.Path().c_str(), 1);
    EXPECT_EQ(OpenFails(), NO_OUTPUT);

    // A chosen driver is SDL's to open: its dummy driver plays into nothing.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_EQ(OpenFails(), "");
    unsetenv("SDL_AUDIODRIVER");

    // A sound server's socket (here one nobody listens on) or a user's ALSA configuration might
    // lead somewhere: SDL tries, and its own reason is given.
    std::filesystem::create_directories(folder.Path() + "/pulse");
    std::ofstream(folder.Path() + "/pulse/native").put('\n');
    EXPECT_NE(OpenFails(), NO_OUTPUT);
    std::filesystem::remove_all(folder.Path() + "/pulse");
    std::ofstream(folder.Path() + "/.asoundrc").put('\n');
    EXPECT_NE(OpenFails(), NO_OUTPUT);
}

}  // namespace
