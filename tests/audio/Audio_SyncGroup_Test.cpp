// Sync groups on a device without its thread, each group's pass run by hand: layers start together,
// their blocks are summed with a gain ramp and clipped, and the group pauses, stops, restarts and
// reports its position; refusals keep the group as it was.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runner/audio/AL_Layer.h"
#include "runner/audio/Audio_Debug.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "runner/runtime/errors/Console.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

// One mono block at 22050 Hz lasts about 0.37 s. The two blocks a started group queues are 16384
// samples, about 0.74 s.
constexpr int32_t SYNC_TEST_BLOCK = 8192;  // 16-bit samples in one block

// A compressed sound over an Ogg image the test keeps.
struct SyncTestLayer {
    // The sound's audioData points into this vector, so it must not be resized after construction,
    // and a copied layer would still point at the bytes of the one it was copied from.
    std::vector<uint8_t> ogg;
    OggDecoded decoded;
    cAudio_Sound sound;
    // Decodes the same image that the sound streams from, so a test can compare what the group
    // queued with decoded.samples sample by sample. The tests that do so with a stereo layer
    // present compare against the mono one only, where a sample index is also a frame index.
    SyncTestLayer(float frequency, float seconds, int32_t channels = 1) {
        ogg = DataFile_MakeOgg(frequency, seconds, 22050, channels);
        std::string why;
        Ogg_DecodeMemory(ogg.data(), ogg.size(), &decoded, &why);
        sound.fileName = "layer.ogg";
        sound.compressed = true;
        sound.audioData = ogg.data();
        sound.audioDataLength = uint32_t(ogg.size());
        sound.sampleRate = 22050;
    }
};

// Captures console output for as long as it lives by putting its own stream in MainConsole. Tests
// create it just before the call whose lines they want, so earlier output is not in Text().
class SyncTestConsole {
public:
    SyncTestConsole() : m_saved(MainConsole) { MainConsole = &m_console; }
    // Runs before m_console is destroyed, so MainConsole does not point at a dead stream.
    ~SyncTestConsole() { MainConsole = m_saved; }
    // A null text becomes an empty string, so callers can search the result without a check.
    std::string Text() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }

private:
    TErrStreamConsole m_console;
    tagIConsole* m_saved;
};

// The range is symmetric: 40000 becomes 32767, and -32768 becomes -32767. Expected sums go through
// here as 32-bit values, so they can pass the 16-bit limits before they are cut.
int16_t SyncTestClamp(int32_t v) { return int16_t(v > 32767 ? 32767 : (v < -32767 ? -32767 : v)); }

}  // namespace

// Runs sync groups with their threads switched off. A start, pause, resume or stop reaches the
// source when the test calls COggAudio_SyncGroupPass, and sound moves on when it calls
// context.Mix, so every step happens in a known order. The context is a member, so it is built
// before SetUp and destroyed after TearDown, and is there for both COggAudio_Init and
// COggAudio_Shutdown.
class SyncGroups : public ::testing::Test {
protected:
    void SetUp() override {
        COggAudio_Init(4, 128);
        // Must come before a test starts a group, or a thread would run passes alongside the ones
        // made by hand.
        COggAudio_SetSyncThreads(false);
    }
    void TearDown() override {
        COggAudio_Shutdown();
        // The switch outlasts the fixture, and the threaded test below does not set it itself.
        COggAudio_SetSyncThreads(true);
    }
    // Looks the source up anew at each call, so a test holds no pointer to it between passes.
    ALsource* Source(int32_t group) { return AL_FindSource(context.context, COggAudio_SyncGroupSource(group)); }
    ALenum State(int32_t group) {
        int32_t state = 0;
        alGetSourcei(COggAudio_SyncGroupSource(group), AL_SOURCE_STATE, &state);
        return state;
    }
    // The 16-bit samples of the n-th queued buffer of the group's source.
    std::vector<int16_t> Queued(int32_t group, int n) {
        ALbuffer* b = Source(group)->queueFirst;
        for (int i = 0; i < n && b != nullptr; ++i) b = b->queueNext;
        if (b == nullptr) return {};
        const auto* s = reinterpret_cast<const int16_t*>(b->data);
        return std::vector<int16_t>(s, s + b->size / 2);
    }
    audio_test::ThreadlessContext context;
};

// Group numbers are slot indices. With 0 and 1 taken and 0 destroyed, the next create gives 0, not
// 2. The same sound may be added many times, so one layer fills all 32 places, and the 33rd add
// returns -1 and prints a line.
TEST_F(SyncGroups, NumbersReuseEmptiedSlotsAndAGroupHoldsThirtyTwoLayers) {
    SyncTestLayer layer(330, 0.2f);
    EXPECT_EQ(COggAudio_CreateSyncGroup(false), 0);
    EXPECT_EQ(COggAudio_CreateSyncGroup(false), 1);
    COggAudio_DestroySyncGroup(0);
    EXPECT_EQ(COggAudio_CreateSyncGroup(true), 0) << "the first empty slot is taken again";
    SyncTestConsole console;
    for (int i = 0; i < 32; ++i) ASSERT_EQ(COggAudio_AddToSyncGroup(1, &layer.sound), i);
    EXPECT_EQ(COggAudio_AddToSyncGroup(1, &layer.sound), -1);
    EXPECT_NE(console.Text().find("Too many sounds added to sync group, not adding this one.\n"), std::string::npos);
    EXPECT_EQ(COggAudio_AddToSyncGroup(7, &layer.sound), -1) << "no such group";
}

TEST_F(SyncGroups, GroupsThatDoNotExistAnswerNeutrally) {
    // No group has been created, so even 0 names nothing. The position is -1 here, which tells a
    // missing group from one standing at 0.
    for (int32_t group : {-1, 0, 5}) {
        EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(group));
        EXPECT_EQ(COggAudio_SyncGroupTrackPosition(group), -1.0);
        COggAudio_StartSyncGroup(group);
        COggAudio_StopSyncGroup(group);
        COggAudio_DestroySyncGroup(group);
        EXPECT_FALSE(COggAudio_SyncGroupPass(group));
    }
}

TEST_F(SyncGroups, StartingQueuesTwoBlocksOfTheLayersSummedFromTheirFirstFrame) {
    SyncTestLayer a(330, 1.0f), b(550, 1.0f);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_AddToSyncGroup(g, &b.sound);
    COggAudio_StartSyncGroup(g);
    // The group counts as playing from the start call on, before a pass has touched its source.
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(g));
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_EQ(State(g), AL_PLAYING);
    EXPECT_EQ(Source(g)->queued, 2);
    // Block 0 must hold samples 0 to 8191 and block 1 samples 8192 to 16383 of both layers, so a
    // layer that started late or skipped a frame at the block edge would fail at the first
    // differing sample.
    for (int block = 0; block < 2; ++block) {
        const std::vector<int16_t> got = Queued(g, block);
        ASSERT_EQ(got.size(), size_t(SYNC_TEST_BLOCK));
        for (int j = 0; j < SYNC_TEST_BLOCK; ++j) {
            const size_t at = size_t(block * SYNC_TEST_BLOCK + j);
            ASSERT_EQ(got[size_t(j)], SyncTestClamp(a.decoded.samples[at] + b.decoded.samples[at])) << block << " " << j;
        }
    }
    // Two mono blocks handed over, nothing played yet.
    EXPECT_DOUBLE_EQ(COggAudio_SyncGroupTrackPosition(g), 2.0 * SYNC_TEST_BLOCK / 22050.0);
}

TEST_F(SyncGroups, AGainChangeRampsOverTheNextBlockAndLoudSumsClip) {
    SyncTestLayer a(330, 2.0f);
    a.sound.gain = 4.0f;  // full scale at the start, four times over
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_StartSyncGroup(g);
    // The gain was 4 before the start, so the first block has no ramp and uses 4 throughout.
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    const std::vector<int16_t> first = Queued(g, 0);
    int32_t clipped = 0;
    for (int j = 0; j < SYNC_TEST_BLOCK; ++j) {
        ASSERT_EQ(first[size_t(j)], SyncTestClamp(int32_t(4.0f * float(a.decoded.samples[size_t(j)]))));
        clipped += first[size_t(j)] == 32767 || first[size_t(j)] == -32767;
    }
    // Makes sure the clip was reached; without a clipped sample the loop above would prove only
    // the multiplication.
    EXPECT_GT(clipped, 0);
    // The first block plays out; the refill fades from 4 to 0 across the third block.
    a.sound.gain = 0.0f;
    // Mixing runs at 48000 Hz, so 8192 source frames take 17832 output frames after rounding down.
    // The 64 extra make sure the first buffer is finished, while the second is still far from its
    // end, so the next pass refills exactly one buffer.
    context.Mix(SYNC_TEST_BLOCK * 48000 / 22050 + 64);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    // The played buffer has left the front and come back refilled at the end, so index 1 is now
    // the third block, which starts at sample 16384.
    const std::vector<int16_t> third = Queued(g, 1);
    ASSERT_EQ(third.size(), size_t(SYNC_TEST_BLOCK));
    for (int j = 0; j < SYNC_TEST_BLOCK; ++j) {
        // The ramp runs from the old gain towards the new one: 4 at j = 0, 2 at j = 4096 and about
        // 0.0005 at j = 8191. The target itself is first reached by the block after this one.
        const float gain = 4.0f + (0.0f - 4.0f) * float(j) / float(SYNC_TEST_BLOCK);
        const int16_t in = a.decoded.samples[size_t(2 * SYNC_TEST_BLOCK + j)];
        ASSERT_EQ(third[size_t(j)], SyncTestClamp(int32_t(gain * float(in)))) << j;
    }
}

TEST_F(SyncGroups, PauseResumeStopAndAStartFromTheBeginningAgain) {
    SyncTestLayer a(330, 2.0f);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    context.Mix(4096);
    const double played = COggAudio_SyncGroupTrackPosition(g);
    // No pass has run since the two blocks were queued, so the rise comes from the source's read
    // offset alone: 4096 output frames are about 1881 source frames.
    EXPECT_GT(played, 2.0 * SYNC_TEST_BLOCK / 22050.0);

    COggAudio_PauseSyncGroup(g);
    // Pausing only records the wish; the pass carries it to the source, and the same holds for the
    // resume below.
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_EQ(State(g), AL_PAUSED);
    context.Mix(4096);
    EXPECT_EQ(COggAudio_SyncGroupTrackPosition(g), played) << "a paused group holds its place";
    COggAudio_ResumeSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_EQ(State(g), AL_PLAYING);

    COggAudio_StopSyncGroup(g);
    // A stop shows in the group at once, but the source stops and gives up its queue only in the
    // pass that follows.
    EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(g));
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_EQ(State(g), AL_STOPPED);
    EXPECT_EQ(Source(g)->queued, 0);

    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(g));
    // Exactly two blocks again, with nothing left over from the position before the stop.
    EXPECT_DOUBLE_EQ(COggAudio_SyncGroupTrackPosition(g), 2.0 * SYNC_TEST_BLOCK / 22050.0);
    EXPECT_EQ(Queued(g, 0)[100], a.decoded.samples[100]) << "the same sounds from the beginning";
}

TEST_F(SyncGroups, StartingTwiceIsRefusedOnceAndTheGroupKeepsPlaying) {
    SyncTestLayer a(330, 2.0f);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_StartSyncGroup(g);
    EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(g)) << "a group without sounds does not start";
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    EXPECT_EQ(State(g), AL_PLAYING);
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(g));
    SyncTestConsole console;
    // The second start's refusal is kept until the update prints it, so a console put in place
    // after both passes still receives the line. Finding the same place from the front and from
    // the back proves that it was printed once.
    COggAudio_Update();
    const std::string text = console.Text();
    const std::string line = "OggSyncThread already playing, ignoring new play request\n";
    EXPECT_NE(text.find("ThreadIndex:(0): " + line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line)) << "once";
}

TEST_F(SyncGroups, AGroupStopsItselfWhenItsLastLayerEnds) {
    // 6615 and 13230 frames, both within the first two blocks, so the group has to play on after
    // the short layer has ended and stop at the end of the long one.
    SyncTestLayer shortLayer(330, 0.3f), longLayer(550, 0.6f);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &shortLayer.sound);
    COggAudio_AddToSyncGroup(g, &longLayer.sound);
    COggAudio_StartSyncGroup(g);
    int passes = 0;
    // Each round plays 2048 output frames, about 940 source frames, so the 13230 frames need
    // around 15 rounds. The limit of 200 turns a group that does not stop into a failed check
    // instead of a hang: passes would then be 201.
    while (COggAudio_SyncGroupIsPlaying(g) && passes++ < 200) {
        ASSERT_TRUE(COggAudio_SyncGroupPass(g));
        context.Mix(2048);
    }
    EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(g));
    EXPECT_LT(passes, 200);
    // Taking the read offset away leaves the frames handed over, which must equal the longer
    // layer's length exactly, with the silence that fills the last block left out.
    EXPECT_DOUBLE_EQ(COggAudio_SyncGroupTrackPosition(g) * 22050.0 - Source(g)->readFrame,
                     double(longLayer.decoded.samples.size()))
        << "the position stops at the longest layer's end";
}

TEST_F(SyncGroups, LoopingLayersWrapAtTheirOwnLengths) {
    SyncTestLayer shortLayer(330, 0.25f), longLayer(550, 0.75f);
    const int64_t shortFrames = int64_t(shortLayer.decoded.samples.size());
    const int64_t longFrames = int64_t(longLayer.decoded.samples.size());
    const int32_t g = COggAudio_CreateSyncGroup(true);
    COggAudio_AddToSyncGroup(g, &shortLayer.sound);
    COggAudio_AddToSyncGroup(g, &longLayer.sound);
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    // 0.25 s is 5512 frames: the second block holds the short layer's wrap back to its first frame.
    const std::vector<int16_t> second = Queued(g, 1);
    // With 5512 short frames, block 1 begins 8192 % 5512 = 2680 frames into the short layer's
    // second round, so the next wrap is 5512 - 2680 = 2832 samples into the block.
    const int64_t wrapAt = shortFrames - SYNC_TEST_BLOCK % shortFrames;
    const size_t j = size_t(wrapAt + 10);
    const int64_t longAt = SYNC_TEST_BLOCK + int64_t(j);
    // Ten samples past the wrap j is 2842, so the long layer is at 11034 and the short one at
    // 11034 % 5512 = 10. The long layer has 16537 frames and has not wrapped yet, which shows that
    // the two wrap separately.
    const int64_t shortAt = (SYNC_TEST_BLOCK + int64_t(j)) % shortFrames;
    ASSERT_LT(longAt, longFrames);
    EXPECT_EQ(second[j], SyncTestClamp(shortLayer.decoded.samples[size_t(shortAt)] +
                                       longLayer.decoded.samples[size_t(longAt)]));
    // Twenty rounds play about 0.85 s, more than the long layer's 0.75 s, so by now both layers
    // have wrapped.
    for (int i = 0; i < 20; ++i) {
        context.Mix(2048);
        ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    }
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(g)) << "looping layers never end";
    const double position = COggAudio_SyncGroupTrackPosition(g);
    EXPECT_GE(position, 0.0);
    // The position follows the longest layer and is brought back when that wraps; the two blocks
    // allow for what is queued ahead.
    EXPECT_LT(position, double(longFrames + 2 * SYNC_TEST_BLOCK) / 22050.0);
}

TEST_F(SyncGroups, ALayerThatCannotBeOpenedFailsTheGroupWhichTheTickRemoves) {
    SyncTestLayer a(330, 0.5f);
    cAudio_Sound broken;
    broken.compressed = true;
    const uint8_t junk[64] = {1, 2, 3};
    broken.audioData = junk;
    broken.audioDataLength = sizeof junk;
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_AddToSyncGroup(g, &broken);
    COggAudio_StartSyncGroup(g);
    // This pass meets the layer that cannot be opened, and its result is not checked. The next one
    // returns false, which ends a thread's loop.
    COggAudio_SyncGroupPass(g);
    EXPECT_FALSE(COggAudio_SyncGroupPass(g)) << "the group's thread ends";
    SyncTestConsole console;
    COggAudio_Update();
    EXPECT_NE(console.Text().find("ThreadIndex:(0): failed to open stream file!"), std::string::npos) << console.Text();
    EXPECT_EQ(COggAudio_SyncGroupTrackPosition(g), -1.0) << "the group is gone";
    // The update has emptied the failed group's slot, so the same number is handed out again.
    EXPECT_EQ(COggAudio_CreateSyncGroup(false), g);
}

TEST_F(SyncGroups, ALayerThatDoesNotMatchTheFirstIsLeftOutWithALine) {
    SyncTestLayer mono(330, 0.5f), stereo(330, 0.5f, 2);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &mono.sound);
    COggAudio_AddToSyncGroup(g, &stereo.sound);
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    const std::vector<int16_t> first = Queued(g, 0);
    // The first layer sets the group's format. The stereo layer adds nothing, so the blocks equal
    // the mono layer alone, without any clipping to allow for.
    for (int j = 0; j < SYNC_TEST_BLOCK; ++j) ASSERT_EQ(first[size_t(j)], mono.decoded.samples[size_t(j)]);
    SyncTestConsole console;
    COggAudio_Update();
    EXPECT_NE(console.Text().find("does not match the group"), std::string::npos) << console.Text();
}

// Stands outside the fixture because it needs the group's real thread. It builds its own context
// first and calls COggAudio_Shutdown while that is still alive. The looping group cannot end by
// itself, so the destroy meets a playing group.
TEST(SyncGroupThreads, AGroupOnItsOwnThreadPlaysAndIsDestroyedWhilePlaying) {
    audio_test::ThreadlessContext context;
    COggAudio_Init(4, 128);
    SyncTestLayer a(330, 2.0f);
    const int32_t g = COggAudio_CreateSyncGroup(true);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_StartSyncGroup(g);
    EXPECT_TRUE(COggAudio_SyncGroupIsPlaying(g));
    COggAudio_DestroySyncGroup(g);
    EXPECT_FALSE(COggAudio_SyncGroupIsPlaying(g));
    COggAudio_Shutdown();
}

namespace {

struct SyncDebugLine {
    float x, y;
    uint32_t colour;
    std::string text;
};
std::vector<SyncDebugLine> g_syncDebugTexts;
// Colours are stored as floats, which cannot hold 0xFFFFFFFF exactly, so an expected colour must
// go through the same conversion to compare equal.
std::vector<std::vector<float>> g_syncDebugRects;  // x, y, width, height, colour

// Empties both lists, so a test makes a new recorder for each draw and its counts cover that draw
// alone. The callbacks capture nothing and write to the two lists above, and text is taken as 8
// wide per character.
AudioDebugDraw SyncDebugRecorder() {
    g_syncDebugTexts.clear();
    g_syncDebugRects.clear();
    AudioDebugDraw d;
    d.textWidth = [](const char* text) { return float(std::string(text).size() * 8); };
    d.textOutlined = [](float x, float y, uint32_t, uint32_t colour, const char* text) {
        g_syncDebugTexts.push_back({x, y, colour, text});
    };
    d.rect = [](float x, float y, float w, float h, uint32_t colour) {
        g_syncDebugRects.push_back({x, y, w, h, float(colour)});
    };
    return d;
}

}  // namespace

TEST_F(SyncGroups, TheDebugDisplayShowsTheChosenGroupLineByLine) {
    SyncTestLayer a(330, 1.0f), b(550, 1.0f);
    const int32_t g = COggAudio_CreateSyncGroup(false);
    COggAudio_AddToSyncGroup(g, &a.sound);
    COggAudio_AddToSyncGroup(g, &b.sound);

    COggAudio_DebugSyncGroup(4);
    Audio_DrawSyncGroupDebug(SyncDebugRecorder());
    ASSERT_EQ(g_syncDebugTexts.size(), 1u) << "a group that does not exist: only the count";
    EXPECT_EQ(g_syncDebugTexts[0].text, "Audio Sync Count 1");
    EXPECT_TRUE(g_syncDebugRects.empty());

    COggAudio_DebugSyncGroup(g);
    Audio_DrawSyncGroupDebug(SyncDebugRecorder());
    ASSERT_EQ(g_syncDebugTexts.size(), 4u);
    EXPECT_EQ(g_syncDebugTexts[0].text, "Audio Sync Count 1 Debug 0, 2 channels, 0 fails");
    EXPECT_EQ(g_syncDebugTexts[1].text, "0 buffers queued");
    EXPECT_EQ(g_syncDebugTexts[2].text, "Channel 0 : layer.ogg : 0 bytes 1 channels 0 hz synclen -1 (0)")
        << "before the start nothing is known of the streams";
    EXPECT_EQ(g_syncDebugTexts[2].colour, 0xFFFFFF00u) << "an initial source is yellow";

    // Started: two blocks queued, the second layer faded to nothing is drawn red.
    b.sound.gain = 0.0f;
    COggAudio_StartSyncGroup(g);
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    Audio_DrawSyncGroupDebug(SyncDebugRecorder());
    ASSERT_EQ(g_syncDebugTexts.size(), 4u);
    EXPECT_EQ(g_syncDebugTexts[1].text, "2 buffers queued");
    // The boxes are 100 wide and 105 apart, so the text after two of them starts at 10 + 210 =
    // 220.
    EXPECT_EQ(g_syncDebugTexts[1].x, 10 + 2 * 105);
    const float h = 14.0f;
    EXPECT_EQ(g_syncDebugTexts[2].y, 100 + 2 * h);
    EXPECT_EQ(g_syncDebugTexts[2].text, "Channel 0 : layer.ogg : 22050 bytes 1 channels 22050 hz synclen 22050 (16384)")
        << "two mono blocks of 8192 frames read";
    EXPECT_EQ(g_syncDebugTexts[2].colour, 0xFF00FF00u) << "playing and audible";
    EXPECT_EQ(g_syncDebugTexts[3].colour, 0xFFFF0000u) << "playing but silent";
    // The order is first box, read mark, second box, so index 1 is the mark and index 2 the box at
    // 10 + 105.
    ASSERT_EQ(g_syncDebugRects.size(), 3u) << "two boxes and the read mark in the first";
    EXPECT_EQ(g_syncDebugRects[0], (std::vector<float>{10, 100 + h, 100, h, float(0xFFFFFFFFu)}));
    EXPECT_EQ(g_syncDebugRects[1][0], 10.0f) << "the read mark at the start of the first box";
    EXPECT_EQ(g_syncDebugRects[2][0], 115.0f);

    COggAudio_PauseSyncGroup(g);
    // The colour comes from the source's state, so the pause has to reach the source before the
    // draw.
    ASSERT_TRUE(COggAudio_SyncGroupPass(g));
    Audio_DrawSyncGroupDebug(SyncDebugRecorder());
    EXPECT_EQ(g_syncDebugTexts[2].colour, 0xFF0000FFu) << "paused is blue";
    COggAudio_DebugSyncGroup(-1);
}
