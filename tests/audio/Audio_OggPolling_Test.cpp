// The Ogg player when its threads cannot start: a forced refusal switches it to polling the
// channels from the audio tick, and the streams still play to their end. Polled by hand, the
// start-paused bit is seen exactly: a stream paused before its first poll begins paused. Over a
// device mixed by hand, what one poll finds is exact: a block handed back while the stream plays,
// a whole stream mixed between two polls, a source that ran dry with a block still to come.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/runtime/errors/Console.h"
#include "tests/graphics/Image_TestSupport.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int REFUSED_CODE = 11;
int RefuseOggThread(std::thread*, std::function<void()>) { return REFUSED_CODE; }

class OggPolling : public ::testing::Test {
protected:
    void SetUp() override { COggAudio_SetThreadStarter(RefuseOggThread); }
    void TearDown() override {
        Audio_ResetForTest();
        COggAudio_SetThreadStarter(nullptr);
        AL_UseNullDevice(false);
    }

    // deviceThread false: the null device has no thread, and only what the test mixes plays.
    void Start(float seconds, bool deviceThread = true) {
        Audio_ResetForTest();
        DataFileSound s;
        s.name = "snd_polled";
        s.kind = 102;
        s.fileName = "snd_polled.ogg";
        s.wav = DataFile_MakeOgg(330, seconds, 22050, 1);
        std::string why;
        if (deviceThread) {
            ASSERT_TRUE(audio_test::StartWithSounds({s}, &image, &why)) << why;
            return;
        }
        DataFileDesc desc;
        desc.sounds = {s};
        image = DataFile_Write(desc, &why);
        ASSERT_FALSE(image.empty()) << why;
        ASSERT_TRUE(audio_test::LoadSoundChunks(image, &why)) << why;
        AL_UseNullDevice(true, false);
        Audio_Init(true, false);
        Audio_Prepare();
    }

    static int32_t PlayPolled() {
        SoundPlayRequest r;
        r.soundId = 0;
        r.sound = Audio_GetSound(0);
        r.priority = 1;
        return Audio_PlayRequest(r);
    }

    template <class Pred>
    static bool TickUntil(Pred pred) { return audio_test::TickUntil(pred); }

    std::vector<uint8_t> image;
};

TEST_F(OggPolling, ARefusedThreadSwitchesToPollingAndTheStreamStillPlaysToItsEnd) {
    Start(0.4f);
    image_test::ConsoleCapture console;
    const int32_t id = PlayPolled();
    ASSERT_TRUE(Audio_IsPlaying(id));
    EXPECT_NE(console.Text().find("Error 11 creating ogg thread, swapping to main thread polling\n"), std::string::npos)
        << console.Text();
    EXPECT_TRUE(COggAudio_MainThreadPolling());
    const CNoise* voice = Audio_FindInstance(id);
    const int32_t sourceIndex = voice->sourceIndex;
    EXPECT_EQ(Audio_SourceState(voice), AL_INITIAL) << "nothing starts it before the tick";
    // Only the end is waited for: a main thread held up longer than the stream lasts meets the
    // handed-back block and the end in one poll, so what lies between is checked by hand below.
    ASSERT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); }));
    EXPECT_FALSE(COggAudio_ChannelActive(sourceIndex));
}

// The device and the runner's clock are moved by hand, so each poll sees exactly what was mixed
// since the one before. 0.4 s of 22050 Hz mono is 17640 bytes: a full block and a short one;
// 0.8 s is two full blocks and a short third.
class OggPollingByHand : public OggPolling {
protected:
    void SetUp() override {
        OggPolling::SetUp();
        Timing_SetBackend(TimingBackend{audio_test::ManualClock::Now, audio_test::ManualClock::Wait});
        audio_test::ManualClock::now += 1000000 - Timing_GetMicroseconds();  // the runner's clock reads 1 s
    }
    void TearDown() override {
        OggPolling::TearDown();
        Timing_SetBackend(Timing_SystemBackend());
    }

    // One audio tick late enough for the poll.
    static void Tick() {
        audio_test::ManualClock::now += 16000;
        Audio_Tick();
    }
    static int32_t SourceInt(ALuint source, ALenum param) {
        int32_t value = -1;
        alGetSourcei(source, param, &value);
        return value;
    }
    // Mixes small blocks as the device thread would until done() holds (false after a minute of
    // sound); *heard counts the non-zero samples mixed.
    template <class Done>
    static bool MixUntil(Done done, int64_t* heard) {
        constexpr int32_t FRAMES = 256;
        std::vector<int16_t> out(size_t(FRAMES) * 2);
        for (int block = 0; block < 60 * 48000 / FRAMES; ++block) {
            if (done()) return true;
            Mixer_Mix(Audio_State().device, out.data(), FRAMES, true);
            Mixer_AdvanceSources(Audio_State().device, FRAMES);
            for (const int16_t sample : out) *heard += sample != 0;
        }
        return done();
    }
};

TEST_F(OggPollingByHand, EachPollHandsBackWhatWasMixedSinceTheLastAndTheStreamEndsOnceAllOfItHasPlayed) {
    struct Case {
        const char* name;
        float seconds;
        bool drain;  // mixed until the source stops, rather than until its first block is done
        bool playingAfter;
        int32_t processedAfter, queuedAfter;
    };
    const Case cases[] = {
        {"a poll while the stream plays hands its first block back", 0.4f, false, true, 1, 1},
        // How a main thread held up past the stream's end sees it: no poll ever reads a block
        // handed back, as the same poll ends the channel and clears its count.
        {"a whole stream mixed between two polls ends at the second", 0.4f, true, false, 0, 0},
        {"a source run dry before the last block was read plays that block", 0.8f, true, true, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.seconds, false);
        image_test::ConsoleCapture console;
        const int32_t id = PlayPolled();
        const CNoise* voice = Audio_FindInstance(id);
        ASSERT_NE(voice, nullptr);
        const int32_t sourceIndex = voice->sourceIndex;
        const ALuint source = Audio_SourceOf(voice);
        Tick();
        ASSERT_EQ(Audio_SourceState(voice), AL_PLAYING) << "the first poll starts it";
        EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 2);
        int64_t heard = 0;
        ASSERT_TRUE(MixUntil([&] { return c.drain ? SourceInt(source, AL_SOURCE_STATE) == AL_STOPPED
                                                  : SourceInt(source, AL_BUFFERS_PROCESSED) >= 1; },
                             &heard));
        EXPECT_GT(heard, 0);
        EXPECT_EQ(SourceInt(source, AL_BUFFERS_PROCESSED), c.drain ? 2 : 1);
        Tick();
        int32_t processed = -1;
        float start = -1;
        ASSERT_TRUE(COggAudio_ChannelProgress(sourceIndex, &processed, &start));
        EXPECT_EQ(processed, c.processedAfter);
        EXPECT_EQ(Audio_IsPlaying(id), c.playingAfter);
        EXPECT_EQ(COggAudio_ChannelActive(sourceIndex), c.playingAfter);
        EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), c.queuedAfter);
        if (c.playingAfter) {
            EXPECT_EQ(SourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
            heard = 0;
            ASSERT_TRUE(MixUntil([&] { return SourceInt(source, AL_SOURCE_STATE) == AL_STOPPED; }, &heard));
            EXPECT_GT(heard, 0) << "what was left is heard";
            Tick();
            EXPECT_FALSE(Audio_IsPlaying(id));
            EXPECT_FALSE(COggAudio_ChannelActive(sourceIndex));
            EXPECT_EQ(SourceInt(source, AL_BUFFERS_QUEUED), 0);
        }
        EXPECT_EQ(console.Text(), "Error 11 creating ogg thread, swapping to main thread polling\n");
    }
}

// A channel that starts detaches the source's static buffer and switches its looping off; an AL
// error in either is printed with its code among the thread's lines. A source left paused refuses
// to let go of its buffer (AL_INVALID_VALUE); switching looping off cannot fail, so that line stays
// away.
TEST_F(OggPolling, AnAlErrorAsTheChannelStartsIsPrintedWithItsCode) {
    Start(0.4f);
    const int32_t id = PlayPolled();
    const CNoise* voice = Audio_FindInstance(id);
    ASSERT_NE(voice, nullptr);
    alSourcePause(Audio_State().sourceIds[size_t(voice->sourceIndex)]);
    image_test::ConsoleCapture console;
    ASSERT_TRUE(TickUntil([&] { return console.Text().find("detaching buffer") != std::string::npos; }))
        << console.Text();
    int32_t thread = -1, channel = -1;
    COggAudio_ChannelOf(voice->sourceIndex, &thread, &channel);
    EXPECT_NE(console.Text().find("ThreadIndex:(" + std::to_string(thread) + "): AL Error a003 detaching buffer\n"),
              std::string::npos)
        << console.Text();
    EXPECT_EQ(console.Text().find("set looping to false"), std::string::npos) << console.Text();
    Audio_StopSound(id);
}

TEST_F(OggPolling, APauseBeforeTheFirstPollStartsTheStreamPausedAndAResumeUndoesIt) {
    struct Case {
        const char* name;
        bool resumeBeforePoll;
        ALenum expected;
    };
    for (const Case c : {Case{"paused", false, AL_PAUSED}, Case{"paused then resumed", true, AL_PLAYING}}) {
        SCOPED_TRACE(c.name);
        Start(3.0f);
        const int32_t id = PlayPolled();
        const CNoise* voice = Audio_FindInstance(id);
        Audio_PauseSound(id);
        if (c.resumeBeforePoll) Audio_ResumeSound(id);
        ASSERT_TRUE(TickUntil([&] { return Audio_SourceState(voice) != AL_INITIAL; }));
        EXPECT_EQ(Audio_SourceState(voice), c.expected);
        EXPECT_EQ(Audio_SoundIsPaused(id), c.expected == AL_PAUSED);
        if (c.expected == AL_PAUSED) {
            Audio_ResumeSound(id);
            EXPECT_EQ(Audio_SourceState(voice), AL_PLAYING) << "it resumes like any paused stream";
        }
        Audio_StopSound(id);
        ASSERT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); }));
    }
}

}  // namespace
