// The Ogg player when its threads cannot start: a forced refusal switches it to polling the
// channels from the audio tick, and the streams still play to their end. Polled by hand, the
// start-paused bit is seen exactly: a stream paused before its first poll begins paused.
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

    void Start(float seconds) {
        Audio_ResetForTest();
        DataFileSound s;
        s.name = "snd_polled";
        s.kind = 102;
        s.fileName = "snd_polled.ogg";
        s.wav = DataFile_MakeOgg(330, seconds, 22050, 1);
        std::string why;
        ASSERT_TRUE(audio_test::StartWithSounds({s}, &image, &why)) << why;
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
    // 0.4 s of 22050 Hz mono is 17640 bytes: two blocks; the polls hand the first one back for
    // refilling while the stream plays, then finish the voice at its end.
    int32_t processed = 0;
    float start = -1;
    ASSERT_TRUE(TickUntil([&] {
        COggAudio_ChannelProgress(sourceIndex, &processed, &start);
        return processed >= 1;
    }));
    ASSERT_TRUE(TickUntil([&] { return !Audio_IsPlaying(id); }));
    EXPECT_FALSE(COggAudio_ChannelActive(sourceIndex));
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
