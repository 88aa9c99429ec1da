// Sounds made from script buffers and play queues, on the null device: their numbers, the slot
// rules, the playback event per queued buffer, and that a buffer under a sound is never freed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Function_Audio.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/RValue.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

namespace {

// The fixture starts the audio system with one beep sound, registers the script functions when
// they are absent, and installs a performer that copies each async event's map into
// g_playbackSeen. The tests then create buffer sounds and play queues, partly by script name and
// partly by direct call, and check the returned ids, the buffers' user counts and the recorded
// events. Events reach the list only when AsyncRequests_Poll runs, so a test has to poll before it
// looks. The last test skips the fixture and checks the same ownership rule one level down, on an
// AL source and its buffers.
struct PlaybackSeen {
    int32_t event;
    double queueId, bufferId, shutdown;
};
std::vector<PlaybackSeen> g_playbackSeen;

class AudioBufferSounds : public ::testing::Test {
protected:
    // The reset comes first because tests expect the first buffer sound to be exactly 100000 and
    // the first queue 200000, which holds only if no earlier test left a slot taken.
    void SetUp() override {
        Audio_ResetForTest();
        DataFileSound s;
        s.name = "snd_beep";
        s.wav = DataFile_MakeWAV(440, 0.1f, 44100);
        std::string why;
        ASSERT_TRUE(audio_test::StartWithSounds({s}, &image, &why)) << why;
        // One name stands for its whole set of functions: if it is registered already, by an
        // earlier test in this process, the set is not registered again.
        if (!BuiltinRegistered("audio_play_sound")) Audio_RegisterBuiltins();
        if (!BuiltinRegistered("buffer_delete")) Buffer_RegisterBuiltins();
        g_playbackSeen.clear();
        AsyncEvent_SetPerformer([](int32_t event, int32_t map) {
            // The values are copied out as plain numbers during the callback, so no test needs the
            // map to exist afterwards.
            g_playbackSeen.push_back({event, audio_test::MapReal(map, "queue_id"), audio_test::MapReal(map, "buffer_id"),
                                      audio_test::MapReal(map, "queue_shutdown")});
        });
    }
    void TearDown() override {
        // The audio goes down before Buffer_FreeAll, so no sound still refers to a buffer when the
        // buffers are freed. The poll comes before the performer is removed, so pending events are
        // delivered here and not in the next test.
        Audio_ResetForTest();
        AsyncRequests_Poll();
        AsyncEvent_SetPerformer(nullptr);
        Buffer_FreeAll();
        AL_UseNullDevice(false);
        Timing_SetBackend(Timing_SystemBackend());
    }

    // A fixed buffer with bytes written into it (a rising ramp, so that every sample differs).
    static int32_t FilledBuffer(int32_t size, int32_t written) {
        const int32_t index = Buffer_Create(size, BUFFER_FIXED, 1);
        IBuffer* b = Buffer_Get(index);
        for (int32_t i = 0; i < written; ++i) b->m_data[i] = uint8_t(i);
        // Writing straight into m_data does not move the used size, so it is set by hand. With
        // written 0 the buffer has room but no content, which is the case the refusal test needs.
        // written must not exceed size.
        b->m_usedSize = written;
        return index;
    }

    static double Call(const char* name, std::vector<RValue> args) {
        RValue result = CallBuiltinHandler(name, std::move(args));
        // An undefined result becomes a number that no test expects, so it cannot pass for a real
        // 0 or -1. Other results are read through val, so this helper suits functions that return
        // numbers.
        return RValue_Kind(&result) == VALUE_UNDEFINED ? -12345.0 : result.val;
    }

    // Ticks the audio system and the asynchronous phase until want events have come (or 10 s).
    static void WaitForPlayback(size_t want) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Running out of time is not reported here: the loop just ends, so the caller must check
        // the number of events itself.
        while (g_playbackSeen.size() < want && std::chrono::steady_clock::now() < limit) {
            // The tick lets the audio system notice what has finished, and the poll after it
            // delivers the resulting events in the same round. The sleep gives the mixing time to
            // advance.
            Audio_Tick();
            AsyncRequests_Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // A member rather than a local of SetUp, so the bytes live as long as the test that uses the
    // sounds.
    std::vector<uint8_t> image;
};

RValue R(double d) { return RValue_MakeReal(d); }

TEST_F(AudioBufferSounds, RateLengthAndOffsetFollowTheRules) {
    // wantSeconds is bytes divided by bytes per second. Format 1 takes one byte a sample and
    // format 4 two, so 16-bit stereo at 48000 Hz uses 192000 bytes a second, and the last row's
    // 400 bytes at 10000 Hz mono last 0.02 s.
    struct Case {
        int32_t bytes, format, rate, offset, length, channels;
        int32_t wantRate;
        double wantSeconds;
    } cases[] = {
        {1000, 1, 4000, 0, 0, 0, 8000, 1000.0 / 8000},        // rate raised to the floor
        {1000, 1, 96000, 0, 0, 0, 48000, 1000.0 / 48000},     // and lowered to the ceiling
        {1000, 1, 8000, -10, 0, 0, 8000, 1000.0 / 8000},      // negative offset, length 0: all of it
        {192000, 4, 48000, 0, 0, 1, 48000, 1.0},              // 16-bit stereo: one second
        {1000, 4, 10000, 200, 400, 2, 10000, 400.0 / 20000},  // audio_3d plays as mono
    };
    for (const Case& c : cases) {
        const int32_t buffer = FilledBuffer(c.bytes, c.bytes);
        const double id = Call("audio_create_buffer_sound",
                               {R(buffer), R(c.format), R(c.rate), R(c.offset), R(c.length), R(c.channels)});
        // This must stop the test: with an id of -1 the Audio_GetSound result below could not be
        // dereferenced.
        ASSERT_GE(id, 100000.0) << c.bytes << " " << c.rate;
        EXPECT_EQ(Audio_GetSound(int32_t(id))->sampleRate, c.wantRate);
        EXPECT_NEAR(Audio_SoundLength(int32_t(id)), c.wantSeconds, 1e-6);
        EXPECT_EQ(Call("audio_free_buffer_sound", {R(id)}), 1.0);
    }
}

TEST_F(AudioBufferSounds, BadRequestsGiveMinusOneAndOnlyFormatAndChannelsAreScriptErrors) {
    const int32_t fixed = FilledBuffer(100, 100);
    const int32_t empty = FilledBuffer(100, 0);
    const int32_t grow = Buffer_Create(100, BUFFER_GROW, 1);
    // Two kinds of refusal are told apart. A bad format or channel layout also reports a script
    // error, while a bad buffer or range only returns -1. In the sixth row 50 + 51 = 101, one byte
    // more than the 100 written; in the last, 3 bytes do not divide into 2-byte samples.
    struct Case {
        int32_t buffer, format, offset, length, channels;
        bool scriptError;
    } cases[] = {
        {fixed, 2, 0, 0, 0, true},     // buffer_s8 is not a sample format
        {fixed, 1, 0, 0, 3, true},     // no such channel layout
        {999, 1, 0, 0, 0, false},      // no such buffer
        {grow, 1, 0, 0, 0, false},     // a growing buffer may move its memory
        {empty, 1, 0, 0, 0, false},    // nothing written
        {fixed, 1, 50, 51, 0, false},  // runs past the written bytes
        {fixed, 1, 0, -5, 0, false},   // a negative length
        {fixed, 4, 0, 3, 0, false},    // not a whole 16-bit sample
    };
    for (const Case& c : cases) {
        // The report count carries on from earlier rows and tests, so only the difference across
        // the call means anything.
        const uint32_t errorsBefore = Error_ReportCount();
        EXPECT_EQ(Audio_CreateBufferSound(c.buffer, c.format, 8000, c.offset, c.length, c.channels), -1)
            << c.buffer << " " << c.format << " " << c.length;
        EXPECT_EQ(Error_ReportCount() - errorsBefore, c.scriptError ? 1u : 0u) << c.buffer << " " << c.format;
    }
    EXPECT_EQ(Buffer_Get(fixed)->m_userCount, 0) << "a refused sound holds nothing";
    // This holds for a table that was never grown as well as for one whose slots are all empty.
    for (const auto& s : Audio_State().bufferSounds) EXPECT_EQ(s, nullptr) << "a refused sound keeps no slot";
}

TEST_F(AudioBufferSounds, SlotsAreReusedLowestFirstAndTheTableGrowsBySixteen) {
    const int32_t buffer = FilledBuffer(100, 100);
    std::vector<int32_t> ids;
    // Sixteen sounds over one buffer fill the first table exactly, ids 100000 to 100015, so the
    // next one has to grow it.
    for (int i = 0; i < 16; ++i) ids.push_back(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0));
    EXPECT_EQ(ids.front(), 100000);
    EXPECT_EQ(ids.back(), 100015);
    EXPECT_EQ(Audio_State().bufferSounds.size(), 16u);
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), 100016);
    EXPECT_EQ(Audio_State().bufferSounds.size(), 32u);
    EXPECT_EQ(Audio_FreeBufferSound(100000), 1);
    EXPECT_EQ(Audio_FreeBufferSound(100000), 0) << "already free";
    EXPECT_EQ(Audio_FreeBufferSound(99999), 0);
    // With 32 slots the last valid id is 100031, so this is the first one past the table, as 99999
    // is the last one before it.
    EXPECT_EQ(Audio_FreeBufferSound(100032), 0);
    // Slot 0 is taken again although slots 17 to 31 have never been used, since the search starts
    // from the bottom.
    EXPECT_EQ(Audio_CreateBufferSound(buffer, 1, 8000, 0, 0, 0), 100000);
    // Each living sound counts once on the buffer: 17 made, 1 freed, 1 made again gives 17. The
    // refused frees must not have lowered the count.
    EXPECT_EQ(Buffer_Get(buffer)->m_userCount, 17);
}

TEST_F(AudioBufferSounds, ABufferUnderASoundCannotBeDeletedUntilTheSoundIsFreed) {
    const int32_t buffer = FilledBuffer(1600, 1600);
    const double id = Call("audio_create_buffer_sound", {R(buffer), R(1), R(8000), R(0), R(0), R(0)});
    // The last argument makes it loop. Played once, 1600 bytes at 8000 Hz would last only 0.2 s
    // and might be over before the delete is tried.
    ASSERT_GE(Call("audio_play_sound", {R(id), R(1), R(1)}), 400001.0);
    const uint32_t errorsBefore = Error_ReportCount();
    Call("buffer_delete", {R(buffer)});
    EXPECT_EQ(Error_ReportCount() - errorsBefore, 1u) << "Cannot delete buffer, it's in use by 1 others";
    ASSERT_NE(Buffer_Get(buffer), nullptr);
    // Freeing the sound stops the looping voice first, so the mixer no longer reads the memory.
    EXPECT_EQ(Call("audio_free_buffer_sound", {R(id)}), 1.0);
    // Asked with the sound's id, not the voice's, so it covers every voice playing this sound.
    EXPECT_EQ(Call("audio_is_playing", {R(id)}), 0.0);
    Call("buffer_delete", {R(buffer)});
    EXPECT_EQ(Buffer_Get(buffer), nullptr);
}

TEST_F(AudioBufferSounds, AQueueReportsEachPlayedBufferInOrderAndLetsItsBuffersGo) {
    const double queue = Call("audio_create_play_queue", {R(1), R(500), R(0)});
    EXPECT_EQ(queue, 200000.0);
    EXPECT_EQ(Audio_GetSound(200000)->sampleRate, 1000) << "a rate below 1000 is raised to it";
    const int32_t first = FilledBuffer(400, 400), second = FilledBuffer(400, 400);
    // The first buffer queued gives the queue its voice, and later ones join that voice. Each
    // queued buffer is wrapped in a buffer sound of its own, which is why 100000 exists below
    // without the test creating it.
    const double voice = Call("audio_queue_sound", {R(queue), R(first), R(0), R(0)});
    ASSERT_GT(voice, 400000.0);
    EXPECT_EQ(Call("audio_queue_sound", {R(queue), R(second), R(0), R(0)}), voice) << "the same voice";
    EXPECT_EQ(Audio_GetSound(100000)->sampleRate, 8000) << "buffer sounds of a 1000 Hz queue are made at 8000 Hz";
    EXPECT_EQ(Buffer_Get(first)->m_userCount, 1);
    ASSERT_GT(Call("audio_play_sound", {R(queue), R(10), R(0)}), voice) << "started with a new instance id";
    WaitForPlayback(2);
    // An assertion, as the entries are indexed below and a wait that timed out would leave too
    // few.
    ASSERT_EQ(g_playbackSeen.size(), 2u);
    EXPECT_EQ(g_playbackSeen[0].event, 74);
    EXPECT_EQ(g_playbackSeen[0].queueId, 200000.0);
    EXPECT_EQ(g_playbackSeen[0].bufferId, double(first));
    // Zero marks a buffer that was played; a buffer given back because its queue was freed carries
    // 1.
    EXPECT_EQ(g_playbackSeen[0].shutdown, 0.0);
    EXPECT_EQ(g_playbackSeen[1].bufferId, double(second));
    // The user count has dropped without any call from the test: a played buffer is released while
    // the queue still exists.
    EXPECT_EQ(Buffer_Get(first)->m_userCount, 0);
    EXPECT_EQ(Buffer_Get(second)->m_userCount, 0);
    EXPECT_EQ(Call("audio_free_play_queue", {R(queue)}), 1.0);
    EXPECT_EQ(Call("audio_free_play_queue", {R(queue)}), 0.0);
    EXPECT_EQ(Call("audio_free_play_queue", {}), 0.0) << "no argument frees nothing";
}

TEST_F(AudioBufferSounds, FreeingAPlayingQueueReportsEveryWaitingBufferAsShutDown) {
    const double queue = Call("audio_create_play_queue", {R(4), R(8000), R(1)});
    std::vector<int32_t> buffers;
    for (int i = 0; i < 3; ++i) {
        // At 8000 Hz, 16-bit stereo uses 32000 bytes a second, so 64000 bytes make two seconds.
        // Six seconds in all keep every buffer waiting when the queue is freed.
        buffers.push_back(FilledBuffer(64000, 64000));  // two seconds each
        Call("audio_queue_sound", {R(queue), R(buffers.back()), R(0), R(0)});
    }
    Call("audio_play_sound", {R(queue), R(10), R(0)});
    // A buffer sound still queued cannot be freed from under the mixer.
    EXPECT_EQ(Audio_FreeBufferSound(100001), 0);
    Call("buffer_delete", {R(buffers[1])});
    ASSERT_NE(Buffer_Get(buffers[1]), nullptr);
    EXPECT_EQ(Call("audio_free_play_queue", {R(queue)}), 1.0);
    // A single poll with no audio tick is enough, because freeing the queue posts the events
    // itself.
    AsyncRequests_Poll();
    ASSERT_EQ(g_playbackSeen.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(g_playbackSeen[i].queueId, queue);
        EXPECT_EQ(g_playbackSeen[i].bufferId, double(buffers[i]));
        EXPECT_EQ(g_playbackSeen[i].shutdown, 1.0);
    }
    // Everything let go: the buffers can be deleted and the mixer keeps running without them.
    for (int32_t b : buffers) {
        Call("buffer_delete", {R(b)});
        EXPECT_EQ(Buffer_Get(b), nullptr);
    }
    EXPECT_GE(Call("audio_play_sound", {R(0), R(1), R(0)}), 400001.0);
    Audio_Tick();
}

TEST_F(AudioBufferSounds, QueueArgumentsAreChecked) {
    const uint32_t errorsBefore = Error_ReportCount();
    EXPECT_EQ(Call("audio_create_play_queue", {R(1), R(8000), R(5)}), -1.0);
    EXPECT_EQ(Call("audio_create_play_queue", {R(5), R(8000), R(0)}), -1.0);
    EXPECT_EQ(Error_ReportCount() - errorsBefore, 2u);
    // The id lies in the queue range but no queue has that slot, so the call returns -1 instead of
    // reaching for a missing queue.
    EXPECT_EQ(Call("audio_queue_sound", {R(200007), R(0), R(0), R(0)}), -1.0) << "no such queue";
    const double queue = Call("audio_create_play_queue", {R(1), R(8000), R(0)});
    EXPECT_EQ(Call("audio_queue_sound", {R(queue), R(42), R(0), R(0)}), -1.0) << "no such buffer";
    // The buffer has to be checked before a voice is taken, or a failed call would leave the queue
    // holding a voice with nothing to play.
    EXPECT_EQ(Audio_State().queues[0]->queueVoice, nullptr) << "nothing queued, no voice taken";
}

TEST(AudioLayerBuffers, ABufferASourceHoldsIsNotDeleted) {
    ALCdevice device;
    ALCcontext* context = alcCreateContext(&device);
    alcMakeContextCurrent(context);
    // Reading the error also clears it, so the check further down sees only what this test caused.
    alGetError();
    std::vector<int16_t> samples(100, 1000);
    ALuint buffers[2] = {}, source = 0;
    alGenBuffers(2, buffers);
    for (ALuint b : buffers) alBufferData(b, AL_FORMAT_MONO16, samples.data(), 200, 8000);
    alGenSources(1, &source);
    alSourceQueueBuffers(source, 1, &buffers[0]);
    alSourcei(source, AL_BUFFER, 0);
    alSourceQueueBuffers(source, 1, &buffers[1]);
    alDeleteBuffers(1, &buffers[1]);
    EXPECT_EQ(alGetError(), AL_INVALID_OPERATION);
    EXPECT_TRUE(alIsBuffer(buffers[1]));
    // The delete is accepted only after the source is stopped and its buffers are taken off the
    // queue.
    alSourceStop(source);
    ALuint out[2] = {};
    alSourceUnqueueBuffers(source, 2, out);
    alDeleteBuffers(2, buffers);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_FALSE(alIsBuffer(buffers[0]));
    alDeleteSources(1, &source);
    // The context stops being current before it is destroyed, and the device, a local, outlives
    // both.
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
}

}  // namespace
