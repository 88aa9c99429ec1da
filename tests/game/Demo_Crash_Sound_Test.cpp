// The demo drives its car into the block on its right (a recorded right-arrow key) and the crash is
// heard: SDL's disk driver writes what the output played to a file, which must hold the crash
// sound exactly as the mixer makes it, once, after a stretch of silence.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "runner/audio/Audio_Main.h"
#include "runner/input/Window_Main.h"
#include "runner/startup/Run_Loop.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/game/Content_TestSupport.h"

namespace {

constexpr int32_t VK_RIGHT_KEY = int32_t(qn::vk_right);
constexpr int32_t BLOCK = 512;

int32_t g_frames = 0;
bool g_crashHeard = false;
int32_t g_quietFrames = 0;

std::vector<int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// The crash as the mixer makes it for a plain sound at the listener: every frame, both channels.
std::vector<int16_t> MixedCrash(const std::vector<uint8_t>& wav, float volume) {
    audio_test::ThreadlessContext ctx;
    const ALuint buffer = alCreateBufferFromWAV(wav.data(), uint32_t(wav.size()));
    EXPECT_NE(buffer, 0u);
    ALuint source = 0;
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, int32_t(buffer));
    alSourcef(source, AL_MAX_DISTANCE, 100000.0f);
    alSourcei(source, AL_SOURCE_RELATIVE, 1);
    alSourcef(source, AL_GAIN, volume);
    alSourcePlay(source);
    std::vector<int16_t> all;
    for (int i = 0; i < 40; ++i) {
        const std::vector<int16_t> block = ctx.Mix(BLOCK);
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

size_t FirstSound(const std::vector<int16_t>& samples) {
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) return i & ~size_t(1);
    return samples.size();
}

class DemoCrashSound : public StartupFixture {
protected:
    void SetUp() override {
        StartupFixture::SetUp();
        rawFile = folder.Path() + "/heard.raw";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", rawFile.c_str(), 1);
        Run_ResetFrameHooks();
        g_frames = g_quietFrames = 0;
        g_crashHeard = false;
    }
    void TearDown() override {
        Run_ResetFrameHooks();
        unsetenv("SDL_VIDEODRIVER");
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        StartupFixture::TearDown();
    }
    std::string rawFile;
};

TEST_F(DemoCrashSound, DrivingIntoTheWallPlaysTheCrashThroughTheOutputDevice) {
    DataFileDesc demo;
    std::string error;
    ASSERT_TRUE(ReadDemoManifest(&demo, &error)) << error;
    ASSERT_EQ(demo.sounds.size(), 1u);
    const std::string recording = Recording({
        [](IOFrameInput&) {},
        [](IOFrameInput& f) { f.keyDown[VK_RIGHT_KEY] = f.keyPressed[VK_RIGHT_KEY] = 1; },
    });
    // The car reaches the block after some 25 steps; the window closes a few frames after the crash
    // has finished playing, or after 20 seconds of frames should it never come.
    Run_FrameHooks().draw = [] {
        ++g_frames;
        const bool playing = Audio_IsPlaying(0);
        g_crashHeard = g_crashHeard || playing;
        if (g_crashHeard && !playing) ++g_quietFrames;
        if (g_quietFrames == 10 || g_frames == 1200) Window_Inject(window::Event{window::EventKind::Close});
    };
    ASSERT_EQ(Run("-game " + Write(demo, "demo.win") + " -playback " + recording), CLOSED_WINDOW) << output;
    ASSERT_TRUE(g_crashHeard) << output;
    EXPECT_FALSE(Printed("Falling back to use dummy output")) << output;

    const std::vector<int16_t> heard = ReadSamples(rawFile);
    const std::vector<int16_t> expected = MixedCrash(demo.sounds[0].wav, demo.sounds[0].volume);
    const size_t heardStart = FirstSound(heard), expectedStart = FirstSound(expected);
    ASSERT_LT(heardStart, heard.size()) << "nothing but silence was written";
    // The car drove for more than a quarter of a second before it reached the block.
    EXPECT_GT(heardStart / 2, size_t(48000 / 4));
    const size_t crashSamples = expected.size() - expectedStart;
    ASSERT_GE(heard.size() - heardStart, crashSamples) << "the crash was cut short";
    for (size_t i = 0; i < crashSamples; ++i)
        ASSERT_EQ(heard[heardStart + i], expected[expectedStart + i]) << "sample " << i;
    for (size_t i = heardStart + crashSamples; i < heard.size(); ++i)
        ASSERT_EQ(heard[i], 0) << "one crash, then silence; sample " << i;
}

}  // namespace
