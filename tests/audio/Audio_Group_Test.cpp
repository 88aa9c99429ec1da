// Audio groups over writer-made files on the null device: AGRP names, loading a group's file on
// its thread with async event 72, refusals, and unloading a group while its sounds still play.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Group.h"
#include "runner/audio/Audio_Internal.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Function_Audio.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/RValue.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"
#include "tests/runtime/TempFolder.h"

namespace {

// Builds a data file with three groups and five sounds, puts a separate file for group 1 in a
// temporary folder, and drives the group functions by their script names. GroupTestRecord,
// installed as the async performer, copies each event into g_groupEvents, and the tests tick and
// poll until an event or a state change shows up. Sounds are addressed by their place in
// desc.sounds: 0 is in the default group and plays at once, 1 to 3 need group 1, and 4 is in group
// 2, which has no file until a test writes one.
struct GroupEventSeen {
    int32_t event;
    std::string type;
    double group;
};
std::vector<GroupEventSeen> g_groupEvents;

void GroupTestRecord(int32_t event, int32_t map) {
    // The starting values stay when the map or a key is missing, so a malformed event is still
    // recorded and shows up in the checks.
    GroupEventSeen seen{event, "<none>", -1};
    if (CDS_Map* m = DsMap_Get(map)) {
        RValue k = RValue_MakeUndefined();
        RValue_InitString(&k, "type");
        // The kind is checked before the string pointer is read, since a number under this key
        // would make that pointer meaningless.
        if (const CDS_Map::Node* n = m->Find(&k); n != nullptr && RValue_Kind(&n->value) == VALUE_STRING)
            seen.type = n->value.pRefString->text;
        // The key owns a string, so it is released before the same variable is given the next one.
        RValue_Free(&k);
        RValue_InitString(&k, "group_id");
        if (const CDS_Map::Node* n = m->Find(&k)) seen.group = n->value.val;
        RValue_Free(&k);
    }
    g_groupEvents.push_back(seen);
}

class AudioGroups : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_temp.Path().empty());
        // The folder is set before anything loads, as group files are looked for there by name.
        FileArea_SetBundleFolder(folder.c_str());
        Audio_ResetForTest();
        desc.audioGroups = {"audiogroup_default", "music", "voices"};
        // The order fixes the sound numbers used throughout. Kind 102 is the Ogg that streams
        // while it plays, and 103 the one decoded into a buffer when its group loads.
        desc.sounds = {Wav("snd_a", 0), Wav("snd_b", 1), Ogg("snd_c", 1, 102), Ogg("snd_d", 1, 103), Wav("snd_e", 2)};
        std::string error;
        image = DataFile_Write(desc, &error);
        ASSERT_FALSE(image.empty()) << error;
        WriteFile("audiogroup1.dat", DataFile_WriteAudioGroup(desc, 1));
        std::string why;
        ASSERT_TRUE(audio_test::StartSounds(image, &why)) << why;
        if (!BuiltinRegistered("audio_play_sound")) Audio_RegisterBuiltins();
        g_groupEvents.clear();
        AsyncEvent_SetPerformer(GroupTestRecord);
    }
    void TearDown() override {
        // The audio is shut down while the file area and the temporary folder are still in place,
        // and pending events are polled off before the performer goes.
        Audio_ResetForTest();
        AsyncRequests_Poll();
        AsyncEvent_SetPerformer(nullptr);
        AL_UseNullDevice(false);
        FileArea_Reset();
        Timing_SetBackend(Timing_SystemBackend());
    }

    static DataFileSound Wav(const char* name, int32_t group) {
        DataFileSound s;
        s.name = name;
        s.audioGroup = group;
        s.wav = DataFile_MakeWAV(440, 0.5f, 22050);
        return s;
    }
    static DataFileSound Ogg(const char* name, int32_t group, int32_t kind) {
        DataFileSound s = Wav(name, group);
        s.kind = kind;
        s.wav = DataFile_MakeOgg(220, 2.0f, 22050, 1);
        return s;
    }
    void WriteFile(const char* name, const std::vector<uint8_t>& bytes) {
        // Opening with wb empties an existing file, so a test can replace a group file with a
        // shorter one and no old bytes remain at the end.
        FILE* f = std::fopen((folder / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }

    // The caller owns the result and must free it when it is a string.
    static RValue Call(const char* name, std::vector<RValue> args) {
        return CallBuiltinHandler(name, std::move(args));
    }
    // Reads val without looking at the kind, so it is only for functions that return a number.
    static double CallReal(const char* name, std::vector<RValue> args) { return Call(name, std::move(args)).val; }

    // Ticks the audio and the asynchronous phase until done() holds (or 10 s).
    template <typename Done>
    static bool TickUntil(Done done) {
        return audio_test::TickUntil(done, [] { AsyncRequests_Poll(); });
    }

    TempFolder m_temp;  // removed with all in it when the case ends
    // Initialised from m_temp, so it must stay declared after it.
    std::filesystem::path folder = m_temp.Path();
    DataFileDesc desc;
    std::vector<uint8_t> image;
};

RValue GR(double d) { return RValue_MakeReal(d); }

TEST_F(AudioGroups, NamesAndStatesBeforeAnyLoad) {
    RValue name = Call("audio_group_name", {GR(1)});
    ASSERT_EQ(RValue_Kind(&name), uint32_t(VALUE_STRING));
    EXPECT_STREQ(name.pRefString->text, "music");
    RValue none = Call("audio_group_name", {GR(7)});
    // An unknown group gives a string with this text, not an undefined value, so it can be read
    // and freed like a real name.
    EXPECT_STREQ(none.pRefString->text, "<undefined>");
    RValue_Free(&name);
    RValue_Free(&none);
    EXPECT_EQ(CallReal("audio_group_is_loaded", {GR(0)}), 1.0);
    EXPECT_EQ(CallReal("audio_group_load_progress", {GR(0)}), 100.0);
    EXPECT_EQ(CallReal("audio_group_is_loaded", {GR(1)}), 0.0);
    EXPECT_EQ(CallReal("audio_group_load_progress", {GR(1)}), 0.0);
    EXPECT_GT(CallReal("audio_play_sound", {GR(0), GR(1), GR(0)}), 400000.0);
    EXPECT_EQ(CallReal("audio_play_sound", {GR(1), GR(1), GR(0)}), -1.0) << "group 1 is not loaded";
}

TEST_F(AudioGroups, LoadingAGroupPostsItsEventOnceAndMakesItsSoundsPlayable) {
    EXPECT_EQ(CallReal("audio_group_load", {GR(1)}), 1.0);
    EXPECT_EQ(CallReal("audio_group_load", {GR(1)}), 0.0) << "already loading";
    ASSERT_TRUE(TickUntil([] { return !g_groupEvents.empty(); }));
    // The events are indexed below, and a second one here would already mean a double post.
    ASSERT_EQ(g_groupEvents.size(), 1u);
    EXPECT_EQ(g_groupEvents[0].event, 72);
    EXPECT_EQ(g_groupEvents[0].type, "audiogroup_load");
    EXPECT_EQ(g_groupEvents[0].group, 1.0);
    EXPECT_EQ(CallReal("audio_group_is_loaded", {GR(1)}), 1.0);
    EXPECT_EQ(CallReal("audio_group_load_progress", {GR(1)}), 100.0);
    EXPECT_GT(Audio_GetSound(1)->alBuffer, 0) << "the WAV became a buffer";
    EXPECT_GT(Audio_GetSound(3)->alBuffer, 0) << "the Ogg marked for decoding was decoded";
    EXPECT_GT(CallReal("audio_play_sound", {GR(1), GR(1), GR(0)}), 400000.0);
    // One more round gives a repeated event the chance to arrive before the count is checked
    // again.
    Audio_Tick();
    AsyncRequests_Poll();
    EXPECT_EQ(g_groupEvents.size(), 1u) << "posted once";
}

TEST_F(AudioGroups, AMissingOrMalformedGroupFileLeavesTheGroupUnloaded) {
    EXPECT_EQ(CallReal("audio_group_load", {GR(2)}), 0.0) << "Failed to load audiogroup2.dat";
    std::vector<uint8_t> bad = DataFile_WriteAudioGroup(desc, 2);
    // Only the four-byte tag at offset 8 is changed and the size stays right, so the refusal comes
    // from the tag alone.
    std::memcpy(bad.data() + 8, "OUDA", 4);
    WriteFile("audiogroup2.dat", bad);
    EXPECT_EQ(CallReal("audio_group_load", {GR(2)}), 0.0) << "Format error loading audiogroup2.dat";
    std::vector<uint8_t> cut = DataFile_WriteAudioGroup(desc, 2);
    // The length stored in the file still describes the whole, so half the bytes no longer satisfy
    // it.
    cut.resize(cut.size() / 2);
    WriteFile("audiogroup2.dat", cut);
    EXPECT_EQ(CallReal("audio_group_load", {GR(2)}), 0.0) << "a chunk longer than the file";
    EXPECT_EQ(CallReal("audio_group_is_loaded", {GR(2)}), 0.0);
    // The default group is not loaded this way, -1 is below the range, and 3 is one past the last
    // of the three groups.
    for (int g : {0, -1, 3}) EXPECT_EQ(CallReal("audio_group_load", {GR(g)}), 0.0) << g;
    EXPECT_EQ(CallReal("audio_group_unload", {GR(2)}), 0.0) << "not loaded";
}

TEST_F(AudioGroups, UnloadingWhileItsSoundsPlayWaitsForThemAndFreesNothingInUse) {
    ASSERT_EQ(CallReal("audio_group_load", {GR(1)}), 1.0);
    ASSERT_TRUE(TickUntil([] { return !g_groupEvents.empty(); }));
    // All three loop, so none can end by itself, and together they cover a WAV buffer, a stream
    // and a decoded Ogg, each holding the group's data in its own way.
    const double wav = CallReal("audio_play_sound", {GR(1), GR(1), GR(1)});
    const double ogg = CallReal("audio_play_sound", {GR(2), GR(1), GR(1)});  // streams from the group file
    const double whole = CallReal("audio_play_sound", {GR(3), GR(1), GR(1)});
    ASSERT_GT(wav, 400000.0);
    ASSERT_GT(ogg, 400000.0);
    ASSERT_GT(whole, 400000.0);
    Audio_Tick();
    EXPECT_EQ(CallReal("audio_group_unload", {GR(1)}), 1.0);
    // The first request is still waiting for the voices, and a second one must not start the
    // unloading again.
    EXPECT_EQ(CallReal("audio_group_unload", {GR(1)}), 0.0) << "already unloading";
    // The sounds fade out over the next ticks; only then is the data let go.
    ASSERT_TRUE(TickUntil([] { return CallReal("audio_group_is_loaded", {GR(1)}) == 0.0 && Audio_GetSound(1)->audioData == nullptr; }));
    EXPECT_EQ(Audio_GetSound(2)->audioData, nullptr);
    // The decoded copy has to go too, not only the file's bytes.
    EXPECT_LE(Audio_GetSound(3)->alBuffer, 0);
    EXPECT_EQ(CallReal("audio_play_sound", {GR(1), GR(1), GR(0)}), -1.0);
    // The mixer and the Ogg threads go on without touching the freed file.
    EXPECT_GT(CallReal("audio_play_sound", {GR(0), GR(1), GR(0)}), 400000.0);
    // Five rounds of 20 ms give the other threads about 100 ms to run into anything still pointing
    // at the freed data.
    for (int i = 0; i < 5; ++i) {
        Audio_Tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // And the group loads again from the start.
    g_groupEvents.clear();
    EXPECT_EQ(CallReal("audio_group_load", {GR(1)}), 1.0);
    ASSERT_TRUE(TickUntil([] { return !g_groupEvents.empty(); }));
    // The streamed sound is the one tried, as it plays only if the file's data is really back.
    EXPECT_GT(CallReal("audio_play_sound", {GR(2), GR(1), GR(0)}), 400000.0);
}

}  // namespace
