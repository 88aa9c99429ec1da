// The audio system over a writer-made data file, on the null device: sounds, voices, fades,
// emitters, falloff and the built-ins that reach them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Function_Audio.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RValue.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

using audio_test::ManualClock;

RValue Real(double d) { return RValue_MakeReal(d); }

// Runs the real audio system on the null device, whose own thread plays in real time, and drives
// it through the built-ins as a game would. Changes that wait for a tick happen when a test calls
// Audio_Tick. Source fields shared with the device thread are read under the context's lock.
class AudioSystem : public ::testing::Test {
protected:
    // A sound's id is its place in this list: 0 is the one-second beep and 1 the 50 ms crash.
    void SetUp() override { Start({Sound("snd_beep", 440, 1.0f), Sound("snd_crash", 0, 0.05f)}); }
    void TearDown() override {
        Audio_ResetForTest();
        AL_UseNullDevice(false);
        // Some tests put the manual clock in place; the system clock comes back here for whatever
        // runs next.
        Timing_SetBackend(Timing_SystemBackend());
    }

    static DataFileSound Sound(const char* name, float frequency, float seconds) {
        DataFileSound s;
        s.name = name;
        s.wav = DataFile_MakeWAV(frequency, seconds, 44100);
        return s;
    }

    // Tests call this again to replace the two sounds from SetUp, and the ids then count from 0
    // over the new list. The written file is kept in the member image, so its bytes outlive the
    // call.
    void Start(std::vector<DataFileSound> sounds, bool noAudio = false) {
        Audio_ResetForTest();
        std::string why;
        ASSERT_TRUE(audio_test::StartWithSounds(std::move(sounds), &image, &why, noAudio)) << why;
        // The table of built-ins outlasts a single test, so they are registered only the first
        // time.
        if (!BuiltinRegistered("audio_play_sound")) Audio_RegisterBuiltins();
    }

    // Calls the built-in by name with real arguments; the result as it was set.
    static RValue Call(const char* name, std::vector<RValue> args) {
        return CallBuiltinHandler(name, std::move(args));
    }
    // Reads the number without looking at the kind, so a test that cares whether the result is
    // undefined or a bool uses Call instead.
    static double CallReal(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }

    std::vector<uint8_t> image;
};

TEST_F(AudioSystem, InstanceIdsStartAt400001AndCountEveryPlay) {
    EXPECT_EQ(CallReal("audio_play_sound", {Real(0), Real(1), Real(0)}), 400001.0);
    EXPECT_EQ(CallReal("audio_play_sound", {Real(1), Real(1), Real(0)}), 400002.0);
    EXPECT_EQ(CallReal("audio_play_sound", {Real(7), Real(1), Real(0)}), -1.0) << "no such sound";
    // The refused play used up no id: after 400002 and the -1 comes 400003.
    EXPECT_EQ(CallReal("audio_play_sound", {Real(0), Real(1), Real(1)}), 400003.0);
    EXPECT_EQ(CallReal("audio_is_playing", {Real(400001)}), 1.0);
    EXPECT_EQ(CallReal("audio_is_playing", {Real(0)}), 1.0) << "a sound id asks every voice of it";
}

TEST_F(AudioSystem, AGainFadeReadsHalfwayAtHalfTimeAndExactlyItsTargetOnceOver) {
    Timing_SetBackend(TimingBackend{ManualClock::Now, ManualClock::Wait});
    // The clock is in microseconds and stands still unless a test moves it, so the fade's progress
    // does not depend on how fast the test runs.
    ManualClock::now = 5000000;
    const double id = CallReal("audio_play_sound", {Real(0), Real(1), Real(1)});
    // Fades from 1 to 0 over 1000 ms. Half a million microseconds later a tick gives 0.5.
    Call("audio_sound_gain", {Real(id), Real(0), Real(1000)});
    EXPECT_EQ(CallReal("audio_sound_get_gain", {Real(id)}), 1.0) << "a fade moves at the ticks";
    ManualClock::now += 500000;
    Audio_Tick();
    EXPECT_FLOAT_EQ(float(CallReal("audio_sound_get_gain", {Real(id)})), 0.5f);
    // Brings the total to 1000001, one microsecond past the end, where the gain must be the target
    // itself and not a value computed close to it.
    ManualClock::now += 500001;
    Audio_Tick();
    EXPECT_EQ(CallReal("audio_sound_get_gain", {Real(id)}), 0.0);
}

TEST_F(AudioSystem, GainAndPitchAreKeptInRange) {
    const double id = CallReal("audio_play_sound", {Real(0), Real(1), Real(1)});
    struct Case {
        const char* builtin;
        const char* getter;
        double value, expected;
    };
    // Too low, too high and in range: 0 is raised to 0.0039, 1000 is cut to 256, and 1.5 passes
    // unchanged.
    const Case cases[] = {
        {"audio_sound_pitch", "audio_sound_get_pitch", 0, 0.0039f},
        {"audio_sound_pitch", "audio_sound_get_pitch", 1000, 256},
        {"audio_sound_pitch", "audio_sound_get_pitch", 1.5, 1.5},
    };
    for (const Case& c : cases) {
        Call(c.builtin, {Real(id), Real(c.value)});
        EXPECT_FLOAT_EQ(float(CallReal(c.getter, {Real(id)})), float(c.expected)) << c.value;
    }
    // A fade time of 0 takes effect at once, so no tick is needed before reading the gain back.
    Call("audio_sound_gain", {Real(id), Real(-3), Real(0)});
    EXPECT_EQ(CallReal("audio_sound_get_gain", {Real(id)}), 0.0);
}

TEST_F(AudioSystem, ASoftStopHidesTheInstanceAtOnceAndStopsItsSourceTwoTicksLater) {
    const double id = CallReal("audio_play_sound", {Real(0), Real(1), Real(1)});
    CNoise* voice = Audio_FindInstance(int32_t(id));
    ASSERT_NE(voice, nullptr);
    // Taken before the stop, so the source can still be watched once the instance reads as not
    // playing.
    const ALuint source = Audio_VoiceSource(voice);
    Call("audio_stop_sound", {Real(id)});
    EXPECT_EQ(CallReal("audio_is_playing", {Real(id)}), 0.0);
    EXPECT_EQ(CallReal("audio_sound_get_gain", {Real(id)}), 0.0);
    int32_t state = 0;
    Audio_Tick();
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    // After the first tick the source is still running although scripts already see the sound as
    // stopped with gain 0; the second tick ends it.
    EXPECT_EQ(state, AL_PLAYING);
    Audio_Tick();
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_STOPPED);
}

TEST_F(AudioSystem, WithEveryVoiceBusyOnlyAHigherPriorityStealsTheEarliestLowest) {
    // The sounds loop, since a one-second beep could otherwise end on the device thread and free a
    // voice before all 128 are taken.
    for (int i = 0; i < 128; ++i)
        ASSERT_GT(CallReal("audio_play_sound", {Real(0), Real(5), Real(1)}), 0.0) << i;
    EXPECT_EQ(CallReal("audio_play_sound", {Real(1), Real(5), Real(1)}), -1.0);
    const double stolen = CallReal("audio_play_sound", {Real(1), Real(6), Real(1)});
    // The 128 voices have ids 400001 to 400128, and the refused play of equal priority took none,
    // so the stealing play gets 400129.
    EXPECT_EQ(stolen, 400001.0 + 128);
    EXPECT_EQ(Audio_FindInstance(400001), nullptr) << "the earliest voice of the lowest priority went";
    EXPECT_NE(Audio_FindInstance(400002), nullptr);
}

TEST_F(AudioSystem, FalloffModelSevenAttenuatesByTheScaledInverseDistance) {
    // Set before the plays, because the sources below must already carry the model when they are
    // read.
    Call("audio_falloff_set_model", {Real(7)});
    const float r = 100, M = 1000, f = 1;
    // The distances cover both clamps and the range between: 50 counts as 100 and gives full gain,
    // and 2000 counts as 1000, where the gain is 0.
    for (const float distance : {50.0f, 100.0f, 300.0f, 700.0f, 1000.0f, 2000.0f}) {
        const double id = CallReal("audio_play_sound_at", {Real(0), Real(distance), Real(0), Real(0), Real(r), Real(M),
                                                           Real(f), Real(1), Real(1)});
        ALCcontext* ctx = alcGetCurrentContext();
        // The device thread works on the same sources, so the lock is held until the end of the
        // round, while the source is looked up and its gains are computed.
        std::lock_guard<std::recursive_mutex> lock(ctx->lock);
        const ALsource* source = AL_FindSource(ctx, Audio_VoiceSource(Audio_FindInstance(int32_t(id))));
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->distanceModel, AL_INVERSE_DISTANCE_SCALED);
        ALmixParams p;
        // Asks the mixer for the gains directly instead of mixing, so the check does not depend on
        // how far the device thread has played.
        Mixer_CalcSourceParams(source, ctx, ctx->device, 1.0f, &p, false);
        const float d = std::clamp(distance, r, M);
        // At distance 300 this is (700 / 900)^0.3 * 100 / 300, about 0.927 * 0.333 = 0.309.
        const float expected = std::pow((M - d) / (M - r), d / M) * (r / ((d - r) * f + r));
        EXPECT_NEAR(p.gains[0], expected, 1e-5) << distance;
    }
}

TEST_F(AudioSystem, UntilAModelIsSetPositionalSoundsAreNotAttenuated) {
    const double id = CallReal("audio_play_sound_at",
                               {Real(0), Real(500), Real(0), Real(0), Real(100), Real(1000), Real(1), Real(1), Real(1)});
    ALCcontext* ctx = alcGetCurrentContext();
    std::lock_guard<std::recursive_mutex> lock(ctx->lock);
    const ALsource* source = AL_FindSource(ctx, Audio_VoiceSource(Audio_FindInstance(int32_t(id))));
    ASSERT_NE(source, nullptr);
    // The sound is 500 away, between its reference distance of 100 and its maximum of 1000, yet no
    // model applies because this test sets none.
    EXPECT_EQ(source->distanceModel, AL_NONE);
}

TEST_F(AudioSystem, EmittersAreHandedOutLowestFreeFirstAndResetOnReuse) {
    EXPECT_EQ(CallReal("audio_emitter_create", {}), 0.0);
    EXPECT_EQ(CallReal("audio_emitter_create", {}), 1.0);
    EXPECT_EQ(CallReal("audio_emitter_create", {}), 2.0);
    Call("audio_emitter_gain", {Real(1), Real(-1)});
    EXPECT_EQ(CallReal("audio_emitter_get_gain", {Real(1)}), 0.0);
    Call("audio_emitter_pitch", {Real(1), Real(-1)});
    // A negative gain is raised to 0, but a negative pitch leaves the emitter at 1.
    EXPECT_EQ(CallReal("audio_emitter_get_pitch", {Real(1)}), 1.0);
    Call("audio_emitter_position", {Real(1), Real(5), Real(6), Real(7)});
    Call("audio_emitter_free", {Real(1)});
    EXPECT_EQ(CallReal("audio_emitter_exists", {Real(1)}), 0.0);
    // With 0 and 2 still in use, the freed 1 comes back before a new 3 is made. Its gain and x are
    // the defaults again, not the 0 and 5 it had before it was freed.
    EXPECT_EQ(CallReal("audio_emitter_create", {}), 1.0);
    EXPECT_EQ(CallReal("audio_emitter_get_gain", {Real(1)}), 1.0);
    EXPECT_EQ(CallReal("audio_emitter_get_x", {Real(1)}), 0.0);
    EXPECT_EQ(CallReal("audio_emitter_exists", {Real(9)}), 0.0);
}

TEST_F(AudioSystem, ASoundOnAnEmitterFollowsItFromTheNextTick) {
    const double emitter = CallReal("audio_emitter_create", {});
    const double id = CallReal("audio_play_sound_on", {Real(emitter), Real(0), Real(1), Real(1)});
    ASSERT_GT(id, 0.0);
    Call("audio_emitter_position", {Real(emitter), Real(30), Real(40), Real(0)});
    const ALuint source = Audio_VoiceSource(Audio_FindInstance(int32_t(id)));
    ALCcontext* ctx = alcGetCurrentContext();
    // Takes the lock for each read and lets it go again, so it is not held across the tick between
    // the two reads.
    auto x = [&] {
        std::lock_guard<std::recursive_mutex> lock(ctx->lock);
        return AL_FindSource(ctx, source)->position[0];
    };
    // Moving the emitter does not touch the source; the next tick copies the new position over.
    EXPECT_EQ(x(), 0.0f);
    Audio_Tick();
    EXPECT_EQ(x(), 30.0f);
    EXPECT_EQ(CallReal("audio_play_sound_on", {Real(5), Real(0), Real(1), Real(1)}), -1.0) << "no emitter 5";
}

TEST_F(AudioSystem, TheListenerAnswersForIndexZeroOnly) {
    Call("audio_master_gain", {Real(-2)});
    EXPECT_EQ(CallReal("audio_get_master_gain", {Real(0)}), 0.0);
    // Listener 1 does not exist, so the 0.5 is dropped and listener 0 keeps the 0 that -2 was
    // raised to.
    Call("audio_set_master_gain", {Real(1), Real(0.5)});
    EXPECT_EQ(CallReal("audio_get_master_gain", {Real(0)}), 0.0);
    EXPECT_EQ(CallReal("audio_get_listener_info", {Real(1)}), -1.0);
    EXPECT_GE(CallReal("audio_get_listener_info", {Real(0)}), 0.0);
    EXPECT_EQ(CallReal("audio_get_listener_count", {}), 1.0);
}

TEST_F(AudioSystem, SoundQueriesAnswerFromTheRecords) {
    EXPECT_FLOAT_EQ(float(CallReal("audio_sound_length", {Real(0)})), 1.0f);
    EXPECT_EQ(CallReal("audio_exists", {Real(1)}), 1.0);
    EXPECT_EQ(CallReal("audio_exists", {Real(100000)}), 0.0) << "buffer-sound ids are not recognised";
    EXPECT_EQ(CallReal("audio_get_type", {Real(0)}), 0.0);
    EXPECT_EQ(CallReal("audio_system", {}), 1.0);
    EXPECT_EQ(Audio_Find("snd_crash"), 1);
    EXPECT_STREQ(Audio_GetName(0), "snd_beep");
}

TEST_F(AudioSystem, ASoundWhoseWavCannotBeReadStaysSilentWithoutHarm) {
    DataFileSound broken = Sound("snd_broken", 440, 0.1f);
    broken.wav.resize(broken.wav.size() / 2);  // the data chunk's size now lies
    DataFileSound floaty = Sound("snd_float", 440, 0.1f);
    // The RIFF header takes 12 bytes and the fmt chunk's name and size 8 more, so byte 20 is the
    // low byte of the format tag.
    floaty.wav[20] = 3;  // format tag: IEEE float
    Start({broken, floaty});
    for (int sound = 0; sound < 2; ++sound) {
        const double id = CallReal("audio_play_sound", {Real(sound), Real(1), Real(0)});
        EXPECT_EQ(CallReal("audio_exists", {Real(id)}), 0.0) << sound;
        // A length of -1 marks a sound without usable data, so it cannot be taken for a very short
        // one.
        EXPECT_EQ(CallReal("audio_sound_length", {Real(sound)}), -1.0) << sound;
    }
}

TEST_F(AudioSystem, OnTheNullDeviceASoundFinishesInRealTime) {
    const double id = CallReal("audio_play_sound", {Real(1), Real(1), Real(0)});  // 50 ms
    ASSERT_EQ(CallReal("audio_is_playing", {Real(id)}), 1.0);
    // A sound that does not finish ends the loop after ten seconds and fails the last check,
    // instead of hanging the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CallReal("audio_is_playing", {Real(id)}) == 1.0 && std::chrono::steady_clock::now() < limit) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(CallReal("audio_is_playing", {Real(id)}), 0.0);
}

TEST_F(AudioSystem, WithNoAudioThePlayBuiltInsLeaveTheirResultUndefined) {
    Start({Sound("snd_beep", 440, 1.0f)}, true);
    const RValue played = Call("audio_play_sound", {Real(0), Real(1), Real(0)});
    // Undefined differs from the -1 of a refused play: with audio off the built-in leaves its
    // result unset.
    EXPECT_EQ(RValue_Kind(&played), uint32_t(VALUE_UNDEFINED));
    const RValue available = Call("audio_system_is_available", {});
    EXPECT_EQ(RValue_Kind(&available), uint32_t(VALUE_BOOL));
    EXPECT_EQ(CallReal("audio_sound_is_playable", {Real(0)}), 0.0);
}

struct Posted {
    int32_t event;
    std::string type, status;
};
// Filled by the event performer, which captures nothing. The strings are copied out while the
// event is being delivered, so the checks do not need its map afterwards.
std::vector<Posted> g_posted;

// Gives different texts for a missing map and for a key that is missing or not a string, so a
// failed comparison shows which it was.
std::string MapText(int32_t map, const char* key) {
    CDS_Map* m = DsMap_Get(map);
    if (m == nullptr) return "<no map>";
    RValue k = RValue_MakeUndefined();
    RValue_InitString(&k, key);
    const CDS_Map::Node* node = m->Find(&k);
    // The key is needed only for the search. The node found belongs to the map, so it can still be
    // read after this.
    RValue_Free(&k);
    if (node == nullptr || RValue_Kind(&node->value) != VALUE_STRING) return "<none>";
    return node->value.pRefString->text;
}

TEST_F(AudioSystem, PreparationPostsTheSystemStatusAvailableWithOrWithoutAudio) {
    AsyncEvent_SetPerformer([](int32_t event, int32_t map) {
        g_posted.push_back({event, MapText(map, "event_type"), MapText(map, "status")});
    });
    for (const bool noAudio : {false, true}) {
        Start({Sound("snd_beep", 440, 0.1f)}, noAudio);
        // Drops whatever was recorded while starting, so the count of one covers only the post
        // below.
        g_posted.clear();
        Audio_PostSystemStatus();
        // The status is queued as a request; the poll delivers it to the performer.
        AsyncRequests_Poll();
        ASSERT_EQ(g_posted.size(), 1u) << noAudio;
        EXPECT_EQ(g_posted[0].event, 75);
        EXPECT_EQ(g_posted[0].type, "audio_system_status");
        EXPECT_EQ(g_posted[0].status, "available");
    }
    // The performer is global, so it is taken away before other tests run.
    AsyncEvent_SetPerformer(nullptr);
}

}  // namespace
