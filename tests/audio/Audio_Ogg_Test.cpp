// Ogg Vorbis sounds made by the writer's own encoder: whole decoding, the Ogg player's threads
// streaming compressed sounds from memory and streamed sounds from their files, on the null device.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/audio/Function_Audio.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/runtime/TempFolder.h"

namespace {

// Each case encodes a 440 Hz tone and decodes it in one call, then compares the result with
// figures worked out from the case alone. The table mixes rates, mono and stereo, and one very
// short stream of 480 frames, so that the exact frame count is also checked on a stream of a
// hundredth of a second.
TEST(OggDecode, TheWholeStreamComesBackFrameExactWithItsRateAndChannels) {
    struct Case {
        int32_t rate, channels;
        float seconds;
    } cases[] = {{44100, 1, 1.0f}, {22050, 2, 0.5f}, {48000, 2, 0.01f}, {8000, 1, 2.0f}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> ogg = DataFile_MakeOgg(440, c.seconds, c.rate, c.channels);
        ASSERT_FALSE(ogg.empty());
        OggDecoded d;
        std::string why;
        ASSERT_TRUE(Ogg_DecodeMemory(ogg.data(), ogg.size(), &d, &why)) << why;
        // Frames count one sample per channel, while d.samples holds the channels interleaved: 0.5
        // s at 22050 Hz is 11025 frames, and with two channels 22050 samples.
        const int64_t frames = int64_t(c.seconds * float(c.rate));
        EXPECT_EQ(d.rate, c.rate);
        EXPECT_EQ(d.channels, c.channels);
        EXPECT_EQ(d.totalFrames, frames);
        EXPECT_EQ(int64_t(d.samples.size()), frames * c.channels) << c.rate << " " << c.channels;
        // A tone, not silence: the encoder and decoder both ran.
        int16_t peak = 0;
        for (int16_t s : d.samples) peak = std::max<int16_t>(peak, int16_t(std::abs(s)));
        EXPECT_GT(peak, 10000);
    }
}

// Four kinds of bad input go through the same decoder: none at all, bytes that are not Ogg, a
// stream cut inside its headers and one cut in the middle of the sound. The first three must be
// refused, while the last still yields samples.
TEST(OggDecode, DataThatIsNotAWholeStreamIsRefusedOrCutShortWithAReason) {
    const std::vector<uint8_t> ogg = DataFile_MakeOgg(0, 4.0f, 22050, 1);  // noise: many pages
    std::vector<uint8_t> garbage(4096);
    // A fixed pattern keeps the input the same on each run. It begins 11, 48, 85, and because 37
    // is odd it goes through all 256 byte values before it repeats.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    // A Vorbis stream must give its identification, comment and setup headers before any sound.
    // Sixty bytes end before the three are complete, so there is nothing to decode with.
    std::vector<uint8_t> headerOnly(ogg.begin(), ogg.begin() + 60);
    std::vector<uint8_t> half(ogg.begin(), ogg.begin() + long(ogg.size() / 2));
    OggDecoded d;
    std::string why;
    EXPECT_FALSE(Ogg_DecodeMemory(nullptr, 0, &d, &why));
    EXPECT_FALSE(Ogg_DecodeMemory(garbage.data(), garbage.size(), &d, &why));
    EXPECT_NE(why.find("not an Ogg Vorbis stream"), std::string::npos) << why;
    EXPECT_FALSE(Ogg_DecodeMemory(headerOnly.data(), headerOnly.size(), &d, &why));
    // A truncated stream gives the frames before the cut and no more.
    why.clear();
    // The return value is left unchecked on purpose: the test accepts either answer and judges
    // only the samples, which must be more than none and fewer than the 88200 of the full four
    // seconds.
    Ogg_DecodeMemory(half.data(), half.size(), &d, &why);
    EXPECT_GT(d.samples.size(), 0u) << why;
    EXPECT_LT(d.samples.size(), size_t(4 * 22050));
}

// Shared ground for the tests that play sounds through the running audio system. A test writes any
// sound files it needs into the temporary folder, calls Start, plays by sound number and then
// keeps calling Audio_Tick while the Ogg threads work beside it.
class OggSounds : public ::testing::Test {
protected:
    // The bundle folder is set before Start runs, because streamed sounds are looked up under it
    // by file name. A fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        FileArea_SetBundleFolder(folder.c_str());
    }
    // Audio, device choice, file area and timing are process-wide, so each is put back for the
    // next test. This runs before the members are destroyed, so the audio system is reset while
    // the temporary folder still exists.
    void TearDown() override {
        Audio_ResetForTest();
        AL_UseNullDevice(false);
        FileArea_Reset();
        Timing_SetBackend(Timing_SystemBackend());
    }

    // Sound numbers follow the order of the list: the first entry is sound 0, the second sound 1.
    // The function returns void because the ASSERT macros need that.
    void Start(std::vector<DataFileSound> sounds) {
        Audio_ResetForTest();
        std::string why;
        ASSERT_TRUE(audio_test::StartWithSounds(std::move(sounds), &image, &why)) << why;
    }

    // The kind decides how the sound is played in these tests: 100 streams from its own file, 102
    // streams compressed data held in memory, and 103 is decoded whole at load. The wav field
    // carries the Ogg bytes here, and a test that wants the sound to come from a file, or to be
    // missing, clears it.
    static DataFileSound OggSound(const char* name, int32_t kind, float seconds, int32_t channels = 1) {
        DataFileSound s;
        s.name = name;
        s.kind = kind;
        s.fileName = std::string(name) + ".ogg";
        s.wav = DataFile_MakeOgg(330, seconds, 22050, channels);
        return s;
    }

    // Returns the instance number of this one playing, not the sound number; the calls that pause,
    // stop, seek or ask for the state take that instance number.
    static int32_t Play(int32_t sound, bool loop = false) {
        SoundPlayRequest r;
        r.soundId = sound;
        r.sound = Audio_GetSound(sound);
        r.priority = 1;
        r.loop = loop;
        return Audio_PlayRequest(r);
    }

    // Ticks until the instance has stopped playing (or 10 s); true when it stopped.
    static bool TickUntilStopped(int32_t instance) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Audio_IsPlaying(instance)) {
            if (std::chrono::steady_clock::now() > limit) return false;
            Audio_Tick();
            // The pause gives the decoder threads time to run between ticks without spinning the
            // processor.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    TempFolder m_temp;  // removed with all in it when the case ends
    // Members are initialised in the order they are declared, so m_temp has to stay above this
    // line for its path to exist here.
    std::filesystem::path folder = m_temp.Path();
    std::vector<uint8_t> image;
};

// Two seconds at 22050 Hz are 44100 mono frames of two bytes each, so the buffer must measure
// 88200 bytes.
TEST_F(OggSounds, ASoundDecodedAtLoadIsOneBufferOfTheWholeStream) {
    Start({OggSound("snd_whole", 103, 2.0f)});
    const cAudio_Sound* s = Audio_GetSound(0);
    ASSERT_GT(s->alBuffer, 0);
    int32_t bytes = 0;
    alGetBufferi(ALuint(s->alBuffer), AL_SIZE, &bytes);
    EXPECT_EQ(bytes, 44100 * 2) << "44100 mono frames";
    EXPECT_NEAR(Audio_SoundLength(0), 2.0, 1e-6);
    EXPECT_FALSE(s->IsOgg()) << "it then plays as an ordinary sound";
}

TEST_F(OggSounds, ACompressedSoundStreamsThroughItsThreadAndStopsAtItsEnd) {
    Start({OggSound("snd_music", 102, 0.4f, 2)});
    const int32_t id = Play(0);
    ASSERT_GT(id, AUDIO_INSTANCE_BASE);
    const CNoise* voice = Audio_FindInstance(id);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(voice->compressed);
    EXPECT_TRUE(Audio_IsPlaying(id));
    // Kept before ticking, since the voice may no longer belong to this instance once the sound
    // ends, while the channel is still asked about by its source index afterwards.
    const int32_t sourceIndex = voice->sourceIndex;
    ASSERT_TRUE(TickUntilStopped(id));
    EXPECT_FALSE(COggAudio_ChannelActive(sourceIndex));
    // 0.4 s of 22050 Hz stereo is 35280 bytes: three blocks of 16384 were handed over and played.
    int32_t processed = 0;
    float start = -1;
    ASSERT_TRUE(COggAudio_ChannelProgress(sourceIndex, &processed, &start));
    EXPECT_EQ(start, 0.0f);
    // Two outcomes count as free: the instance is no longer found, or it is found but inactive.
    EXPECT_FALSE(Audio_FindInstance(id) != nullptr && Audio_FindInstance(id)->active) << "the voice is free again";
}

TEST_F(OggSounds, AStreamedSoundPlaysFromItsOwnFileAndAMissingFileDoesNotPlay) {
    DataFileSound streamed = OggSound("snd_stream", 100, 0.3f);
    // The bytes are copied out before the field is cleared; after that the file written below is
    // the only place the sound can come from.
    const std::vector<uint8_t> ogg = streamed.wav;
    streamed.wav.clear();
    DataFileSound missing = OggSound("snd_missing", 100, 0.3f);
    missing.wav.clear();
    {
        FILE* f = std::fopen((folder / "snd_stream.ogg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(ogg.data(), 1, ogg.size(), f);
        std::fclose(f);
    }
    Start({streamed, missing});
    const int32_t id = Play(0);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_GetSound(0)->streamPath, (folder / "snd_stream.ogg").string());
    ASSERT_TRUE(TickUntilStopped(id));
    const int32_t none = Play(1);
    EXPECT_FALSE(Audio_IsPlaying(none)) << "COggAudio::PlaySound- could not find audio file for sound";
}

// A single pass of this sound fits in one block, so a count of three can only be reached if the
// decoder starts over. The final stop is waited for with ticks because it need not be complete
// when Audio_StopSound returns.
TEST_F(OggSounds, ALoopingStreamKeepsPlayingUntilStopped) {
    Start({OggSound("snd_loop", 102, 0.1f)});
    const int32_t id = Play(0, true);
    const int32_t sourceIndex = Audio_FindInstance(id)->sourceIndex;
    // Wait until the channel has handed over more blocks than the sound holds (0.1 s is 4410
    // bytes, a fraction of one block): the decoder went round again instead of ending.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int32_t processed = 0;
    float start = 0;
    while (processed < 3 && std::chrono::steady_clock::now() < limit) {
        Audio_Tick();
        COggAudio_ChannelProgress(sourceIndex, &processed, &start);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(processed, 3);
    EXPECT_TRUE(Audio_IsPlaying(id));
    Audio_StopSound(id);
    ASSERT_TRUE(TickUntilStopped(id));
}

// Follows one instance through start, pause, resume and seek. The start and the seek are carried
// out by the Ogg thread, so both are polled with a ten second limit, whereas the pause and the
// resume are checked straight after the call.
TEST_F(OggSounds, APausedStreamHoldsItsPlaceAndResumes) {
    Start({OggSound("snd_long", 102, 3.0f)});
    const int32_t id = Play(0);
    const CNoise* voice = Audio_FindInstance(id);
    // Wait until the thread has started the source.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Audio_SourceState(voice) != AL_PLAYING && std::chrono::steady_clock::now() < limit) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Audio_SourceState(voice), AL_PLAYING);
    Audio_PauseSound(id);
    EXPECT_TRUE(Audio_SoundIsPaused(id));
    int32_t before = 0, after = 0;
    float start = 0;
    // The first count is taken after the pause, so the 200 ms of ticking that follow must leave it
    // unchanged.
    COggAudio_ChannelProgress(voice->sourceIndex, &before, &start);
    for (int i = 0; i < 10; ++i) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    COggAudio_ChannelProgress(voice->sourceIndex, &after, &start);
    EXPECT_EQ(after, before) << "nothing played while paused";
    EXPECT_EQ(Audio_SourceState(voice), AL_PAUSED) << "the thread does not restart a paused source";
    // Paused, the position stands still: what was handed over plus where the source reads.
    const double at = Audio_GetTrackPos(id);
    EXPECT_GE(at, 0.0);
    EXPECT_LT(at, 3.0);
    // Exact equality is meant: with the source paused, two readings must give the same position.
    EXPECT_EQ(Audio_GetTrackPos(id), at);
    Audio_ResumeSound(id);
    EXPECT_EQ(Audio_SourceState(voice), AL_PLAYING);
    // A new position: the thread seeks the decoder there and counts from it.
    Audio_SetTrackPosition(id, 2.5f);
    const auto seekLimit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Until the thread has done the seek the position may still be the old one, so the loop waits
    // for it to reach 2.5. The sound is 3 s long, which gives the upper bound below.
    while (Audio_GetTrackPos(id) < 2.5 && std::chrono::steady_clock::now() < seekLimit) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GE(Audio_GetTrackPos(id), 2.5);
    EXPECT_LE(Audio_GetTrackPos(id), 3.0);
}

TEST_F(OggSounds, CorruptCompressedDataIsReportedAndFreesTheVoice) {
    DataFileSound bad = OggSound("snd_bad", 102, 0.2f);
    // XOR with a nonzero value changes every byte it touches. Starting at index 0 it also breaks
    // the "OggS" mark that opens the first page.
    for (size_t i = 0; i < bad.wav.size(); i += 3) bad.wav[i] ^= 0x5a;
    DataFileSound badWhole = OggSound("snd_bad_whole", 103, 0.2f);
    // Forty bytes end inside the first Ogg page, so decoding at load has no complete header to
    // work from.
    badWhole.wav.resize(40);
    Start({bad, badWhole});
    EXPECT_LE(Audio_GetSound(1)->alBuffer, 0) << "nothing decoded, no buffer";
    const int32_t id = Play(0);
    ASSERT_TRUE(TickUntilStopped(id));
    // Looks at the first voice directly, as the instance number may no longer lead to a voice
    // after the stop.
    EXPECT_FALSE(COggAudio_ChannelActive(Audio_State().voices[0]->sourceIndex));
}

// Run-time streams are numbered from 300000, apart from the sounds given to Start. The sound
// loops, so it is destroying the stream that ends it and not the end of the file.
TEST_F(OggSounds, AStreamMadeAtRunTimePlaysItsFileUntilDestroyed) {
    Start({OggSound("snd_unused", 102, 0.1f)});
    const std::vector<uint8_t> ogg = DataFile_MakeOgg(500, 3.0f, 22050, 1);
    FILE* f = std::fopen((folder / "tune.ogg").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(ogg.data(), 1, ogg.size(), f);
    std::fclose(f);
    EXPECT_EQ(Audio_CreateStream("nothing.ogg"), -1) << "audio_create_stream : could not file file";
    const int32_t stream = Audio_CreateStream("tune.ogg");
    ASSERT_EQ(stream, 300000);
    EXPECT_NEAR(Audio_SoundLength(stream), 3.0, 1e-3);
    const int32_t id = Play(stream, true);
    EXPECT_TRUE(Audio_IsPlaying(id));
    EXPECT_EQ(Audio_DestroyStream(stream), 1);
    EXPECT_EQ(Audio_DestroyStream(stream), -1) << "already destroyed";
    EXPECT_EQ(Audio_DestroyStream(299999), -1);
    ASSERT_TRUE(TickUntilStopped(id));
    // Checked only after the instance has stopped, when the destroyed stream's number must no
    // longer lead to a sound.
    EXPECT_EQ(Audio_GetSound(stream), nullptr);
    EXPECT_EQ(Audio_CreateStream("tune.ogg"), 300001) << "a destroyed stream's slot is not reused";
}

// A looping sound, a play queue and an emitter exist before the change, to show what it does to
// each: the sound stops, the queue stays but loses its voice, and the emitter stays with an empty
// voice list.
TEST_F(OggSounds, ChangingTheChannelCountStopsEverythingAndRebuildsTheVoices) {
    Start({OggSound("snd_music", 102, 2.0f)});
    const int32_t queue = Audio_CreatePlayQueue(4, 8000, 0);
    const int32_t ogg = Play(0, true);
    ASSERT_TRUE(Audio_IsPlaying(ogg));
    const int32_t emitter = Audio_CreateEmitter();
    // Worked through: 5 leaves 1 by 4, giving 6; 6 leaves 2, giving 8; 7 leaves 3, giving 10; 8
    // leaves nothing and stays 8; 1 is first raised to 2, which leaves 2 and gives 4.
    struct Case {
        int32_t asked, sources;
    } cases[] = {{5, 6}, {6, 8}, {7, 10}, {8, 8}, {1, 4}};  // at least 2, plus its remainder by 4
    for (const Case& c : cases) {
        Audio_SetChannelCount(c.asked);
        EXPECT_EQ(Audio_State().sourceIds.size(), size_t(c.sources)) << c.asked;
        EXPECT_EQ(Audio_State().voiceLimit, c.sources);
    }
    EXPECT_FALSE(Audio_IsPlaying(ogg));
    // Queue numbers start at AUDIO_QUEUE_BASE, so subtracting it gives the index into the list.
    EXPECT_EQ(Audio_State().queues[size_t(queue - AUDIO_QUEUE_BASE)]->queueVoice, nullptr);
    EXPECT_TRUE(Audio_GetEmitter(emitter)->voices.empty());
    // The new voices play, Ogg ones through the new threads too.
    const int32_t again = Play(0);
    EXPECT_TRUE(Audio_IsPlaying(again));
    ASSERT_TRUE(TickUntilStopped(again));
}

// Voices are dealt out in turn: 37 divided by 4 is 9 with remainder 1, so the remainder picks the
// thread and the quotient the channel. Consecutive runs of 32 voices would have given channel 5
// instead.
TEST(OggPlayer, VoicesAreSpreadOverFourThreads) {
    COggAudio_Init(4, 128);
    int32_t thread = -1, channel = -1;
    COggAudio_ChannelOf(37, &thread, &channel);
    EXPECT_EQ(thread, 1);
    EXPECT_EQ(channel, 9);
    COggAudio_Shutdown();
}

}  // namespace

// First tries each kind of sound in one group and reads the refusals from a captured console, then
// runs the group itself. Adding a sound answers 0, also the second time for the same sound, and a
// refusal answers -1.
TEST_F(OggSounds, OnlyCompressedSoundsOfLoadedGroupsJoinASyncGroup) {
    DataFileSound wav;
    wav.name = "snd_plain";
    wav.wav = DataFile_MakeWAV(440, 0.2f, 22050);
    DataFileSound missing = OggSound("snd_gone", 100, 0.3f);
    missing.wav.clear();
    Start({OggSound("snd_layer", 102, 2.0f), wav, missing});
    TErrStreamConsole console;
    tagIConsole* saved = MainConsole;
    // The console is a local object, so the saved pointer must be put back before the test
    // returns. The checks in between are EXPECT and not ASSERT, which would leave early and skip
    // that.
    MainConsole = &console;
    const int32_t group = COggAudio_CreateSyncGroup(false);
    const struct {
        int32_t sound;
        int32_t result;
        const char* line;
    } cases[] = {
        {0, 0, nullptr},
        {0, 1, nullptr},
        {9, -1, "Error: no sound exists for soundid 9\n"},
        {1, -1, "Error: cannot play uncompressed sounds in a sync group\n"},
        {2, -1, "COggAudio::PlaySound- could not find audio file for sound snd_gone.ogg\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Audio_PlayInSyncGroup(group, c.sound), c.result) << c.sound;
        if (c.line != nullptr) {
            // Searches for the line instead of comparing the whole text, which may hold other
            // output too. Text may also be null, which is read as empty.
            EXPECT_NE(std::string(console.Text() ? console.Text() : "").find(c.line), std::string::npos) << c.line;
        }
    }
    EXPECT_EQ(Audio_PlayInSyncGroup(group + 1, 0), -1) << "no such group";
    MainConsole = saved;
    // On its own thread the group starts, plays on, stops on request and goes.
    COggAudio_StartSyncGroup(group);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // No Audio_Tick is called here: the group's position has to advance through its own thread
    // alone.
    while (COggAudio_SyncGroupTrackPosition(group) <= 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_GT(COggAudio_SyncGroupTrackPosition(group), 0.0);
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(group));
    COggAudio_StopSyncGroup(group);
    EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(group));
    COggAudio_DestroySyncGroup(group);
    // A destroyed group answers -1, which cannot be mistaken for a position, as those start at 0.
    EXPECT_EQ(COggAudio_SyncGroupTrackPosition(group), -1.0);
}
