// Capture through SDL's disk driver, which records from a file: the ring holds silence until the
// recording starts, then the file's samples in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runner/audio/AL_Capture.h"
#include "tests/runtime/TempFolder.h"

namespace {

// Fixture that writes a file of numbered samples and names it to SDL through environment
// variables. Both are in place before a test body makes its first capture call, and both variables
// are removed afterwards so that later tests in the process do not inherit them.
class AudioCapture : public ::testing::Test {
protected:
    void SetUp() override {
        input = folder.Path() + "/recorded.raw";
        // The values run from 1 to 29999, so none is 0: a zero read from the ring can only be
        // silence.
        std::ofstream out(input, std::ios::binary);
        // 16 kHz mono 16-bit samples 1, 2, 3... : every one tells where in the file it came from.
        for (int16_t i = 1; i < 30000; ++i) out.write(reinterpret_cast<const char*>(&i), 2);
        // Closed here so that the samples are flushed to disk before the driver opens the file by
        // name.
        out.close();
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", input.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
    // The specifier is a run of NUL-terminated names ended by an empty one, so each step skips the
    // name just stored plus its terminator.
    static std::vector<std::string> List() {
        std::vector<std::string> names;
        for (const char* entry = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER); *entry != '\0';
             entry += names.back().size() + 1)
            names.emplace_back(entry);
        return names;
    }
    // Waits, with a generous bound, until the ring holds at least count samples.
    static bool WaitFor(ALCdevice_capture* device, int32_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int32_t available = 0;
        while (std::chrono::steady_clock::now() < limit) {
            alcGetIntegerv(device, ALC_CAPTURE_SAMPLES, 1, &available);
            if (available >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TempFolder folder;
    std::string input;
};

TEST_F(AudioCapture, AnUnlistedNameOpensNothing) {
    List();
    EXPECT_EQ(alcCaptureOpenDevice("no such microphone", 44100, AL_FORMAT_MONO16, 1024), nullptr);
    int32_t untouched = -7;
    alcGetIntegerv(nullptr, ALC_CAPTURE_SAMPLES, 0, &untouched);
    EXPECT_EQ(untouched, -7) << "a size of 0 writes nothing";
}

TEST_F(AudioCapture, SilenceUntilStartedThenTheRecordedSamplesInOrder) {
    const std::vector<std::string> names = List();
    ASSERT_FALSE(names.empty());
    // The test holds only if the ring takes more than the 99 samples asked for, since it next
    // waits for 1000.
    ALCdevice_capture* device = alcCaptureOpenDevice(names[0].c_str(), 44100, AL_FORMAT_STEREO16, 99);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(WaitFor(device, 1000));
    // Filled with -1, so a sample the call fails to write cannot pass for silence.
    std::vector<int16_t> quiet(1000, -1);
    alcCaptureSamples(device, quiet.data(), 1000);
    EXPECT_EQ(quiet, std::vector<int16_t>(1000, 0)) << "open but not started records silence";

    alcCaptureStart(device);
    std::vector<int16_t> heard;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto recorded = [&] { return std::count_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; }); };
    while (recorded() < 3000 && std::chrono::steady_clock::now() < limit) {
        ASSERT_TRUE(WaitFor(device, 500));
        std::vector<int16_t> block(500);
        alcCaptureSamples(device, block.data(), 500);
        heard.insert(heard.end(), block.begin(), block.end());
    }
    // Closing leaves the object to the caller, hence the delete after it.
    alcCaptureCloseDevice(device);
    delete device;
    const auto first = std::find_if(heard.begin(), heard.end(), [](int16_t s) { return s != 0; });
    ASSERT_NE(first, heard.end());
    // The first sound need not be sample 1, but from there a lost block, a repeated one or a gap
    // of silence breaks the count.
    for (auto it = first + 1; it != heard.end(); ++it) ASSERT_EQ(*it, *(it - 1) + 1) << "the file's samples in order";
}

}  // namespace
