// Exact samples out of the mixer, with no device thread.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>

#include "tests/audio/Audio_TestSupport.h"

namespace {

using audio_test::ManualClock;
using audio_test::PlayMono;
using audio_test::ThreadlessContext;

// Scales a sample to 16 bits as the tests expect of the mixer: 0.5 gives 16384, and the fraction
// is cut off, not rounded. The clamp comes before the cast because converting a float outside the
// range of int16_t is undefined; 1.0 would give 32768 and ends as 32767.
int16_t ToOutput(float v) { return int16_t(std::clamp(v * 32768.0f, -32768.0f, 32767.0f)); }

TEST(AudioMixer, ResamplesA44100BufferTo48000WithLinearInterpolation) {
    ThreadlessContext ctx;
    std::vector<int16_t> ramp(4000);
    // Neighbouring frames differ by 7, so a wrong frame or weight shows in the result. The fold at
    // 20000 first comes at frame 2858, far beyond the 441 or so frames this mix reads.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = int16_t(int(i * 7 % 20000) - 10000);
    PlayMono(ramp, 44100);
    const std::vector<int16_t> out = ctx.Mix(480);
    // 16384 * 44100 / 48000 = 15052.8: 15052 fraction units per output frame.
    for (int i = 0; i < 480; ++i) {
        // The position has 14 fraction bits: the upper bits are the frame and the lower ones the
        // weight of its follower. For i = 2 it is 30104, which is frame 1 and 13720 / 16384, about
        // 0.84 of the way to frame 2.
        const uint64_t position = uint64_t(i) * 15052;
        const uint32_t frame = uint32_t(position >> 14);
        const float t = float(position & 16383) / 16384.0f;
        const float v = (1.0f - t) * (ramp[frame] / 32768.0f) + t * (ramp[frame + 1] / 32768.0f);
        ASSERT_EQ(out[size_t(i) * 2], ToOutput(v)) << "frame " << i;
        ASSERT_EQ(out[size_t(i) * 2 + 1], ToOutput(v)) << "frame " << i;
    }
    // The advance used the same step: 480 frames later the read position is 480 * 15052 / 16384.
    int32_t offset = 0;
    alGetSourcei(1, AL_SAMPLE_OFFSET, &offset);
    // 480 * 15052 / 16384 is 440.98, so 440. The exact ratio of the rates would give 441, so this
    // also notices a step that was not cut to a whole number.
    EXPECT_EQ(offset, int32_t(480u * 15052u / 16384u));
}

TEST(AudioMixer, FirstMixStartsAtFinalGainAndLaterChangesRampAcrossTheBlock) {
    ThreadlessContext ctx;
    std::vector<int16_t> dc(48000, 16384);  // 0.5
    const ALuint source = PlayMono(dc, 48000);
    alSourcef(source, AL_GAIN, 0.5f);
    std::vector<int16_t> out = ctx.Mix(480);
    EXPECT_EQ(out[0], 8192) << "no ramp up from silence on the first mix";
    EXPECT_EQ(out[479 * 2], 8192);
    // Reading AL_GAIN answers the gain the last mix reached, not the one last set; the checks
    // below depend on that.
    float applied = 0;
    alGetSourcef(source, AL_GAIN, &applied);
    EXPECT_FLOAT_EQ(applied, 0.5f);

    alSourcef(source, AL_GAIN, 1.0f);
    alGetSourcef(source, AL_GAIN, &applied);
    EXPECT_FLOAT_EQ(applied, 0.5f) << "the applied gain changes only with a mix";
    out = ctx.Mix(480);
    EXPECT_EQ(out[0], 8192);
    // The gain climbs from 0.5 to 1 over the 480 frames. Halfway it is 0.75, and 0.75 * 16384 =
    // 12288. The last frame is still one step short at about 16367, which the tolerance of 40
    // allows for.
    EXPECT_NEAR(out[240 * 2], 12288, 2);
    EXPECT_NEAR(out[479 * 2], 16384, 40);
    out = ctx.Mix(480);
    EXPECT_EQ(out[0], 16384) << "held at the new gain once the ramp is over";
}

TEST(AudioMixer, SumsAreClampedToSixteenBits) {
    struct Case {
        int16_t each;
        int16_t expected;
    };
    // Two equal sources are added. 24576 is 0.75, so the sum of 1.5 has to stop at 32767 instead
    // of wrapping to a negative sample; 8192 twice gives 16384 and shows that a sum within range
    // is left alone.
    for (const Case& c : {Case{24576, 32767}, Case{-24576, -32768}, Case{8192, 16384}}) {
        // A context for each case, so that the sources of the one before do not add to the sum.
        ThreadlessContext ctx;
        std::vector<int16_t> a(1000, c.each), b(1000, c.each);
        PlayMono(a, 48000);
        PlayMono(b, 48000);
        const std::vector<int16_t> out = ctx.Mix(100);
        EXPECT_EQ(out[0], c.expected) << c.each;
        EXPECT_EQ(out[99 * 2 + 1], c.expected) << c.each;
    }
}

TEST(AudioMixer, PanningGivesTheSharedGainAheadAndGainOverRootChannelsAtTheListener) {
    struct Case {
        const char* where;
        float z;  // the listener looks down -z
        int16_t left, right;
    };
    // A DC of 0.5 at gain 1; at the listener W = 0, so every channel gets 1/sqrt(2).
    const int16_t shared = ToOutput(0.5f * (1.0f / std::sqrt(2.0f)));
    for (const Case& c : {Case{"at the listener", 0.0f, shared, shared}, Case{"straight ahead", -10.0f, 0, 0}}) {
        ThreadlessContext ctx;
        std::vector<int16_t> dc(1000, 16384);
        const ALuint source = PlayMono(dc, 48000, true);
        // Without a distance model the 10 units to the source ahead take nothing off its level,
        // which leaves panning as the only gain.
        alSourcei(source, AL_DISTANCE_MODEL, AL_NONE);
        alSource3f(source, AL_POSITION, 0, 0, c.z);
        const std::vector<int16_t> out = ctx.Mix(64);
        if (c.z == 0.0f) {
            // Output is interleaved, left first, so 10 and 11 are the two channels of frame 5.
            EXPECT_EQ(out[10], c.left) << c.where;
            EXPECT_EQ(out[11], c.right) << c.where;
        } else {
            // Table position 0: FL cos 45 degrees and FR sin 45 degrees.
            EXPECT_NEAR(out[10], ToOutput(0.5f * 0.70710677f), 1) << c.where;
            EXPECT_NEAR(out[11], ToOutput(0.5f * 0.70710677f), 1) << c.where;
        }
    }
}

TEST(AudioMixer, PanningTableSendsASourceOnTheRightToTheRightSpeaker) {
    ThreadlessContext ctx;
    // The arguments are the parts ahead and to the right. A quarter turn is 128 entries, so the
    // table goes round in 512: ahead 0, right 128, behind 256, left 384.
    EXPECT_EQ(Panning_TablePosition(1, 0), 0);
    EXPECT_EQ(Panning_TablePosition(0, 1), 128);
    EXPECT_EQ(Panning_TablePosition(-1, 0), 256);
    EXPECT_EQ(Panning_TablePosition(0, -1), 384);
    // The second index is the output channel, 0 for left and 1 for right. At 128 the right one
    // takes the whole signal, while at 0 each gets cos 45 degrees.
    EXPECT_NEAR(ctx.device.panning[128][1], 1.0f, 1e-6);
    EXPECT_NEAR(ctx.device.panning[128][0], 0.0f, 1e-6);
    EXPECT_NEAR(ctx.device.panning[0][0], 0.70710677f, 1e-6);
}

TEST(AudioMixer, ASourceStartedTenMillisecondsAfterTheLastMixStartsFourHundredEightyFramesIn) {
    ThreadlessContext ctx;
    ctx.Mix(1600);  // nothing playing; the mix ends at the clock's time
    const int64_t lastMix = Mixer_LastMixTime();
    ASSERT_EQ(lastMix, ManualClock::now);
    // Times are in microseconds: 10000 is 10 ms, or 480 frames at 48000. The clock must move
    // before the source is played, as the start is placed by the distance between that time and
    // the last mix.
    AL_SetTickTime(lastMix + 10000);
    std::vector<int16_t> dc(48000, 16384);
    const ALuint source = PlayMono(dc, 48000);
    const std::vector<int16_t> out = ctx.Mix(1600);
    EXPECT_EQ(out[479 * 2], 0);
    // The first audible frame is at full level: a late start does not ramp up either.
    EXPECT_EQ(out[480 * 2], 16384);
    int32_t offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(offset, 1600 - 480) << "the advance moves a delayed source by what it mixed";
}

TEST(AudioMixer, ANonLoopingBufferStopsAtItsEndAndKeepsItsBuffer) {
    ThreadlessContext ctx;
    std::vector<int16_t> dc(1000, 1000);
    const ALuint source = PlayMono(dc, 48000);
    ctx.Mix(600);
    int32_t state = 0, buffer = 0, offset = -1;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
    // The first mix used 600 of the 1000 frames, so 400 are left. Frame 399 of this block would
    // read the last of them, but its step reaches the end and the frame is dropped, which makes
    // 398 the last one heard.
    const std::vector<int16_t> out = ctx.Mix(600);
    EXPECT_EQ(out[398 * 2], 1000);
    EXPECT_EQ(out[399 * 2], 0) << "the frame in which the data ran out is not counted";
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    alGetSourcei(source, AL_BUFFER, &buffer);
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    EXPECT_EQ(state, AL_STOPPED);
    EXPECT_NE(buffer, 0);
    EXPECT_EQ(offset, 0);
}

TEST(AudioMixer, LoopingWrapsAndAQueueMovesToItsNextBuffer) {
    ThreadlessContext ctx;
    std::vector<int16_t> first(100, 100), second(100, 200);
    ALuint buffers[2], source = 0;
    alGenBuffers(2, buffers);
    alBufferData(buffers[0], AL_FORMAT_MONO16, first.data(), 200, 48000);
    alBufferData(buffers[1], AL_FORMAT_MONO16, second.data(), 200, 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_SOURCE_NONPOSITIONAL, 1);
    alSourceQueueBuffers(source, 2, buffers);
    alSourcePlay(source);
    // 150 frames take all of the first buffer and half of the second. At equal rates the fraction
    // stays 0, so frame 99 is a pure 100 with nothing of the following 200 blended in.
    std::vector<int16_t> out = ctx.Mix(150);
    EXPECT_EQ(out[99 * 2], 100);
    EXPECT_EQ(out[100 * 2], 200) << "the walk follows the queue";
    int32_t processed = 0, current = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    alGetSourcei(source, AL_BUFFER, &current);
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(ALuint(current), buffers[1]);

    ALuint loopSource = 0;
    alGenSources(1, &loopSource);
    alSourcei(loopSource, AL_SOURCE_NONPOSITIONAL, 1);
    alSourcei(loopSource, AL_BUFFER, int32_t(buffers[0]));
    alSourcei(loopSource, AL_LOOPING, 1);
    // Stopped so that the next block holds the looping source alone.
    alSourceStop(source);
    alSourcePlay(loopSource);
    // Three and a half passes over the 100 frames, so the wrap happens three times within one
    // block.
    out = ctx.Mix(350);
    EXPECT_EQ(out[349 * 2], 100) << "a looping buffer never runs out";
    int32_t state = 0;
    alGetSourcei(loopSource, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);
}

// Ramps, not constants, so that each output frame shows which two frames it mixed: the walk must
// take the follower across a buffer's end (the loop's start, the queue's next buffer, or the frame
// itself at the end) at every step size, also when a block starts or ends near that end.
TEST(AudioMixer, InterpolationAcrossBufferEndsMatchesAFrameByFrameWalk) {
    struct Case {
        const char* name;
        int rate;          // 44100: 15052 fraction units a frame; 120000: 2.5 frames; 24000: a half
        bool looping;
        int32_t lengths[2];  // the queued buffers' frames (0: no second buffer)
    };
    // The steps in fraction units are 15052 for 44100, 40960 for 120000 and 8192 for 24000. Loops
    // as short as 5 and 7 frames wrap many times in a block, and the sources that do not loop all
    // run out within the 480 frames, so the silence after the end is compared too.
    const Case cases[] = {
        {"looping, resampled", 44100, true, {37, 0}},  {"looping, 2.5 frames a step", 120000, true, {7, 0}},
        {"looping, half a frame a step", 24000, true, {5, 0}}, {"a queue, resampled", 44100, false, {37, 50}},
        {"a queue, 2.5 frames a step", 120000, false, {9, 400}}, {"one buffer to its end", 44100, false, {300, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ThreadlessContext ctx;
        // The buffers refer to these samples without copying them, so the vectors must live until
        // the last mix of the case.
        std::vector<std::vector<int16_t>> data;
        for (int32_t length : c.lengths)
            if (length > 0) {
                std::vector<int16_t> ramp(static_cast<size_t>(length));
                // The second ramp starts 3000 higher, so that a follower taken from the wrong
                // buffer shows. At 400 frames its last value is 3000 + 399 * 97 - 9000 = 32703;
                // one frame more would no longer fit in an int16_t.
                for (size_t k = 0; k < ramp.size(); ++k) ramp[k] = int16_t(int(data.size() * 3000 + k * 97) - 9000);
                data.push_back(ramp);
            }
        std::vector<ALuint> buffers(data.size());
        alGenBuffers(int32_t(buffers.size()), buffers.data());
        for (size_t k = 0; k < data.size(); ++k)
            alBufferData(buffers[k], AL_FORMAT_MONO16, data[k].data(), int32_t(data[k].size() * 2), c.rate);
        ALuint source = 0;
        alGenSources(1, &source);
        alSourcei(source, AL_SOURCE_NONPOSITIONAL, 1);
        alSourceQueueBuffers(source, int32_t(buffers.size()), buffers.data());
        alSourcei(source, AL_LOOPING, c.looping ? 1 : 0);
        alSourcePlay(source);

        // The reference: one frame at a time, the follower chosen at every frame.
        const uint32_t step = uint32_t(double(c.rate) / 48000.0 * 16384.0);
        size_t buffer = 0;
        uint32_t frame = 0, fraction = 0;
        bool ended = false;
        std::vector<int16_t> expected;
        // The reference keeps its position from block to block, so it is really one walk of 480
        // frames.
        for (int block = 0; block < 3; ++block)
            for (int i = 0; i < 160; ++i) {
                // The single buffer of 300 frames reaches its end at output frame 326: 326 * 15052
                // / 16384 is 299.5 and the next step gives 300.4. That frame is set to 0 below,
                // and from 327 on this branch supplies the silence.
                if (ended) {
                    expected.push_back(0);
                    continue;
                }
                const std::vector<int16_t>& d = data[buffer];
                const bool queued = !c.looping && buffer + 1 < data.size();
                // The follower of a buffer's last frame depends on what comes next: the loop's own
                // first frame, the next buffer's first frame, or, with nothing after it, the same
                // frame again, so that the blend holds its value.
                const int16_t next = frame + 1 < d.size() ? d[frame + 1]
                                     : c.looping          ? d[0]
                                     : queued             ? data[buffer + 1][0]
                                                          : d[frame];
                const float t = float(fraction) / 16384.0f;
                expected.push_back(ToOutput((1.0f - t) * (d[frame] / 32768.0f) + t * (next / 32768.0f)));
                // The frame must be moved before the fraction is overwritten, as both need the old
                // fraction. With a step of 40960 the frame moves by 2 and leaves 8192, then by 3
                // and leaves 0.
                frame += (fraction + step) / 16384, fraction = (fraction + step) % 16384;
                while (!ended && frame >= data[buffer].size()) {
                    // The overshoot is kept, not reset: in the loop of 7 frames, position 7.5
                    // becomes 0.5, and starting again at 0 would shift everything after it.
                    frame -= uint32_t(data[buffer].size());
                    if (!c.looping && buffer + 1 < data.size()) {
                        ++buffer;
                    } else if (!c.looping) {
                        ended = true;
                        expected.back() = 0;  // the frame in which the data ran out is not counted
                    }
                }
            }
        // Blocks of 160 end at other places in the buffers than the one long walk does.
        std::vector<int16_t> out;
        for (int block = 0; block < 3; ++block) {
            const std::vector<int16_t> mixed = ctx.Mix(160);
            // Only the left channel is compared, since the reference is mono.
            for (size_t i = 0; i < 160; ++i) out.push_back(mixed[i * 2]);
        }
        for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(out[i], expected[i]) << "frame " << i;
    }
}

}  // namespace

namespace {

TEST(AudioMixer, WithNothingPlayingEveryBlockIsSilenceAndALaterSourceMixesInFull) {
    ThreadlessContext ctx;
    // Filled with 1234, so a mixer that returns early without writing its silence is caught.
    std::vector<int16_t> out(64 * 2, 1234);
    Mixer_Mix(&ctx.device, out.data(), 64, true);
    EXPECT_EQ(out, std::vector<int16_t>(64 * 2, 0));
    std::vector<int16_t> dc(48000, 16384);  // 0.5
    const ALuint source = PlayMono(dc, 48000);
    out = ctx.Mix(64);
    EXPECT_EQ(out[0], 16384) << "no ramp up after silent blocks";
    EXPECT_EQ(out[63 * 2 + 1], 16384);
    alSourceStop(source);
    // Filled again because the mix above replaced the contents, and the silence has to be written
    // over something.
    out.assign(64 * 2, 1234);
    Mixer_Mix(&ctx.device, out.data(), 64, true);
    EXPECT_EQ(out, std::vector<int16_t>(64 * 2, 0)) << "once stopped, silence again";
}

TEST(AudioMixer, ADeviceThatAsksBeforeTheContextExistsGetsSilence) {
    // A bare device with only its panning table set up, and then no current context: the mixer has
    // to find no sources to walk and still fill the whole block.
    ALCdevice device;
    Panning_Init(&device);
    alcMakeContextCurrent(nullptr);
    std::vector<int16_t> out(64 * 2, 1234);
    Mixer_Mix(&device, out.data(), 64, true);
    EXPECT_EQ(out, std::vector<int16_t>(64 * 2, 0));
}

}  // namespace

namespace {

// Every output width gets its silence and its mix: 8-bit is unsigned around 128 and clamps, and
// doubles carry the mix as it is.
TEST(AudioMixer, EightBitAndDoubleOutputGetSilenceAndTheMix) {
    {
        ThreadlessContext ctx;
        // The mixer writes in the device's format, so the element type of the vector passed to it
        // has to match this setting.
        ctx.device.outputFormat = AL_FORMAT_STEREO8;
        std::vector<uint8_t> out(64 * 2, 7);
        Mixer_Mix(&ctx.device, out.data(), 64, true);
        // Unsigned 8-bit audio has its middle at 0x80; zeros would be the lowest level, not
        // silence.
        EXPECT_EQ(out, std::vector<uint8_t>(64 * 2, 0x80)) << "nothing plays";
        std::vector<int16_t> half(48000, 16384), loud(48000, 24576);
        const ALuint a = PlayMono(half, 48000);
        Mixer_Mix(&ctx.device, out.data(), 64, true);
        // 0.5 * 128 = 64 above the middle.
        EXPECT_EQ(out[0], 128 + 64);
        EXPECT_EQ(out[63 * 2 + 1], 128 + 64);
        // Leaves only the two loud sources: 0.75 twice is 1.5, which would be 128 + 192 = 320 and
        // has to stop at 255.
        alSourceStop(a);
        PlayMono(loud, 48000);
        PlayMono(loud, 48000);
        Mixer_Mix(&ctx.device, out.data(), 64, true);
        EXPECT_EQ(out[0], 255) << "clamped above";
    }
    {
        ThreadlessContext ctx;
        ctx.device.outputFormat = AL_FORMAT_STEREO8;
        std::vector<int16_t> low(48000, -24576);
        PlayMono(low, 48000);
        PlayMono(low, 48000);
        std::vector<uint8_t> out(16 * 2, 7);
        // The mirror case: -1.5 gives 128 - 192 = -64, which stored in a byte without the clamp
        // would wrap to 192.
        Mixer_Mix(&ctx.device, out.data(), 16, true);
        EXPECT_EQ(out[0], 0) << "clamped below";
    }
    {
        ThreadlessContext ctx;
        ctx.device.outputFormat = AL_FORMAT_STEREO_DOUBLE_EXT;
        std::vector<double> out(16 * 2, 9.0);
        Mixer_Mix(&ctx.device, out.data(), 16, true);
        EXPECT_EQ(out, std::vector<double>(16 * 2, 0.0)) << "nothing plays";
        std::vector<int16_t> half(48000, 16384);
        PlayMono(half, 48000);
        Mixer_Mix(&ctx.device, out.data(), 16, true);
        // 16384 / 32768 is exactly 0.5 in binary, so an exact comparison holds.
        EXPECT_DOUBLE_EQ(out[0], 0.5);
        EXPECT_DOUBLE_EQ(out[15 * 2 + 1], 0.5);
    }
}

}  // namespace

namespace {

// The AVX2 loops against the plain ones, sum for sum in float output: 16-bit mono and stereo
// sources at several steps, over loops, a queue and a buffer's end, with gains ramping, a channel
// panned out and a delayed start, in blocks of odd lengths that end anywhere in the buffers.
TEST(AudioMixer, VectorLoopsGiveThePlainLoopsSumsBitForBit) {
    // One row for each source of the scene. The rows' order matters: the code below picks out
    // sources 0, 3, 5 and the last by position.
    struct Source {
        ALenum format;
        int rate;
        int32_t frames[2];  // the queued buffers' frames (0: no second buffer)
        bool looping, positional;
        float pitch;
    };
    const Source sources[] = {
        {AL_FORMAT_MONO16, 44100, {1000, 0}, true, false, 1.0f},  // mono, resampled, looping
        {AL_FORMAT_MONO16, 24000, {5, 0}, true, true, 1.0f},  // mono, half a frame a step, shorter than a group
        {AL_FORMAT_STEREO16, 120000, {37, 300}, false, false, 1.0f},  // stereo, 2.5 frames a step, a queue
        {AL_FORMAT_STEREO16, 44100, {2000, 0}, true, true, 1.37f},  // stereo, an odd step, moving
        {AL_FORMAT_MONO16, 48000, {700, 0}, false, true, 1.0f},  // mono, one buffer to its end
        {AL_FORMAT_STEREO16, 48000, {900, 0}, true, false, 1.0f},  // stereo, too quiet to take part
        {AL_FORMAT_MONO16, 44100, {3000, 0}, false, false, 1.0f},  // mono, started late
    };
    // Most lengths are not multiples of eight, the number of floats in an AVX2 register, and 1, 3
    // and 7 are shorter than one, so leftover frames are covered as well.
    const int32_t blocks[] = {1, 7, 13, 160, 333, 479, 64, 3, 250};
    // Builds and plays the whole scene from nothing, so both runs get identical input and differ
    // only in the loops allowed. Through ran it passes on what the switch answered, which is how
    // the caller learns whether the vector loops were in use.
    auto run = [&](bool vector, bool* ran) {
        *ran = Mixer_AllowVectorLoops(vector);
        ThreadlessContext ctx;
        // Float output keeps the low bits of the sums, which a conversion to 16 bits would hide.
        ctx.device.outputFormat = AL_FORMAT_STEREO_FLOAT32;
        uint32_t noise = 7;
        std::vector<std::vector<int16_t>> data;
        std::vector<ALuint> ids;
        for (const Source& s : sources) {
            const int channels = s.format == AL_FORMAT_STEREO16 ? 2 : 1;
            std::vector<ALuint> buffers;
            for (int32_t frames : s.frames) {
                if (frames == 0) continue;
                std::vector<int16_t> samples(size_t(frames) * channels);
                // A fixed seed and unsigned arithmetic that wraps give the same noise in every
                // run; the upper 16 bits become the sample.
                for (int16_t& v : samples) noise = noise * 1664525u + 1013904223u, v = int16_t(noise >> 16);
                // The buffers keep pointers into these samples. When the outer vector grows it
                // moves the inner ones, whose storage stays where it is, so pointers handed out
                // earlier remain valid.
                data.push_back(std::move(samples));
                ALuint buffer = 0;
                alGenBuffers(1, &buffer);
                alBufferData(buffer, s.format, data.back().data(), int32_t(data.back().size() * 2), s.rate);
                buffers.push_back(buffer);
            }
            ALuint id = 0;
            alGenSources(1, &id);
            alSourceQueueBuffers(id, int32_t(buffers.size()), buffers.data());
            alSourcei(id, AL_LOOPING, s.looping ? 1 : 0);
            alSourcei(id, AL_SOURCE_NONPOSITIONAL, s.positional ? 0 : 1);
            alSourcef(id, AL_PITCH, s.pitch);
            // Straight to the right, far off: the left channel's gain is 0 and takes nothing.
            if (s.positional) alSource3f(id, AL_POSITION, 100.0f, 0.0f, 0.0f);
            // The id is not yet in the list, so a size of 5 means the sixth row, the quiet one.
            if (ids.size() == 5) alSourcef(id, AL_GAIN, 0.0008f);  // below what a held gain must reach
            ids.push_back(id);
        }
        // The last source is left out here and started later, in the middle of the run.
        for (size_t k = 0; k + 1 < ids.size(); ++k) alSourcePlay(ids[k]);
        std::vector<float> out;
        for (size_t block = 0; block < std::size(blocks); ++block) {
            const int32_t frames = blocks[block];
            // The clock is moved before the play call, so the source begins inside this block and
            // not at its first frame.
            if (block == 4) {
                AL_SetTickTime(Mixer_LastMixTime() + 2000);  // 88 frames into this block
                alSourcePlay(ids.back());
            }
            // Gains that move between blocks ramp across the next one.
            alSourcef(ids[0], AL_GAIN, 0.3f + 0.1f * float(block));
            // Moves the source one radian round the listener at a distance of 5 for each block, so
            // the gains of its two channels change by different amounts.
            alSource3f(ids[3], AL_POSITION, 5.0f * std::cos(float(block)), 0.0f, 5.0f * std::sin(float(block)));
            std::vector<float> mixed(size_t(frames) * 2);
            Mixer_Mix(&ctx.device, mixed.data(), frames, true);
            // Mixing comes first and the advance after it with the same frame count, so the next
            // block goes on where this one ended.
            Mixer_AdvanceSources(&ctx.device, frames);
            out.insert(out.end(), mixed.begin(), mixed.end());
        }
        // A refused setting would weaken both runs alike and the comparison would still pass, so
        // errors are checked here.
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        return out;
    };
    // Each flag starts as the opposite of what its run should report, so a value that was never
    // written cannot pass.
    bool plainRan = true, vectorRan = false;
    const std::vector<float> plain = run(false, &plainRan);
    const std::vector<float> vector = run(true, &vectorRan);
    // The switch outlives the run, so it is turned back on before the checks below, which may
    // leave the test early.
    Mixer_AllowVectorLoops(true);
    EXPECT_FALSE(plainRan);
    if (!vectorRan) GTEST_SKIP() << "this processor has no AVX2";
    ASSERT_EQ(plain.size(), vector.size());
    size_t nonzero = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        uint32_t a, b;
        // Comparing bits is stricter than comparing floats, for which 0.0 and -0.0 are equal.
        std::memcpy(&a, &plain[i], 4);
        std::memcpy(&b, &vector[i], 4);
        ASSERT_EQ(a, b) << "sample " << i << ": " << plain[i] << " against " << vector[i];
        nonzero += plain[i] != 0.0f;
    }
    // Two silent runs would match bit for bit, so more than half of the samples must carry sound.
    EXPECT_GT(nonzero, plain.size() / 2) << "the sources play";
}

}  // namespace
