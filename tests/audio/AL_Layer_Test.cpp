// The AL-style layer's own rules: reused source ids, last error wins, buffers over caller memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/audio/Audio_TestSupport.h"

namespace {

using audio_test::ThreadlessContext;

// The last of five ids is freed and asked for again. The pitch set before the delete still reads
// 2, so a reused source is not reset to defaults, and the numbering goes on to 6 only once no
// freed id is left.
TEST(AudioLayer, ADeletedSourceIdComesBackWithItsProperties) {
    ThreadlessContext ctx;
    ALuint ids[5];
    alGenSources(5, ids);
    EXPECT_EQ(ids[4], 5u);
    alSourcef(5, AL_PITCH, 2.0f);
    alDeleteSources(1, &ids[4]);
    ALuint again = 0;
    alGenSources(1, &again);
    EXPECT_EQ(again, 5u);
    float pitch = 0;
    alGetSourcef(5, AL_PITCH, &pitch);
    EXPECT_FLOAT_EQ(pitch, 2.0f);
    ALuint fresh = 0;
    alGenSources(1, &fresh);
    EXPECT_EQ(fresh, 6u);
}

TEST(AudioLayer, TheLastErrorWinsAndReadingItClearsIt) {
    ThreadlessContext ctx;
    ALuint source = 0;
    alGenSources(1, &source);
    // Two failing calls with no read between them: the second code replaces the first instead of
    // being dropped.
    alSourcef(source, AL_PITCH, -1.0f);       // AL_INVALID_VALUE
    alSourcef(source, 0x7777, 1.0f);          // AL_INVALID_ENUM
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    int32_t v = 0;
    alGetSourcei(99, AL_SOURCE_STATE, &v);
    EXPECT_EQ(alGetError(), AL_INVALID_NAME) << "getters name a missing source";
    // The read above cleared the getter's error, so a code seen after this call could only come
    // from the setter.
    alSourcef(99, AL_GAIN, 1.0f);
    EXPECT_EQ(alGetError(), AL_NO_ERROR) << "setters ignore it silently";
}

TEST(AudioLayer, PropertyRangesAndThePitchFloor) {
    ThreadlessContext ctx;
    ALuint source = 0;
    alGenSources(1, &source);
    // The rows run in order on one source and build on each other. A refused value must leave what
    // was stored: pitch 0 is accepted but kept as 0.001, and the refused -1 after it still reads
    // 0.001. A row whose only value is refused shows the default, such as 360 for the outer angle.
    struct Case {
        ALenum param;
        float value;
        ALenum error;
        float stored;
    };
    const Case cases[] = {
        {AL_PITCH, 0.0f, AL_NO_ERROR, 0.001f},      {AL_PITCH, -1.0f, AL_INVALID_VALUE, 0.001f},
        {AL_MAX_GAIN, 0.5f, AL_NO_ERROR, 0.5f},     {AL_MAX_GAIN, 1.5f, AL_INVALID_VALUE, 0.5f},
        {AL_CONE_OUTER_ANGLE, 361.0f, AL_INVALID_VALUE, 360.0f},
        {AL_DOPPLER_FACTOR_SOURCE, 2.0f, AL_INVALID_VALUE, 1.0f},
    };
    for (const Case& c : cases) {
        alSourcef(source, c.param, c.value);
        EXPECT_EQ(alGetError(), c.error) << std::hex << c.param;
        float stored = -1;
        alGetSourcef(source, c.param, &stored);
        EXPECT_FLOAT_EQ(stored, c.stored) << std::hex << c.param;
    }
}

TEST(AudioLayer, BufferDataChecksSizeAndFormatAndKeepsTheCallersMemory) {
    ThreadlessContext ctx;
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    std::vector<uint8_t> bytes(1004, 0);
    // A 16-bit stereo frame takes 4 bytes, and 1001 = 250 * 4 + 1 leaves one byte over.
    alBufferData(buffer, AL_FORMAT_STEREO16, bytes.data(), 1001, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "not a whole number of frames";
    // 1000 bytes are 125 whole frames of four 16-bit channels, so only the format can be the
    // reason for the refusal.
    alBufferData(buffer, AL_FORMAT_QUAD16, bytes.data(), 1000, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_ENUM);
    alBufferData(buffer, AL_FORMAT_STEREO16, bytes.data(), 0, 44100);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alBufferData(buffer, AL_FORMAT_STEREO16, bytes.data(), 1000, 44100);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    // Since the buffer points into the caller's vector, those bytes must outlive every use of the
    // buffer.
    EXPECT_EQ(AL_FindBuffer(ctx.context, buffer)->data, bytes.data()) << "referred to, not copied";
    int32_t bits = 0, channels = 0, size = 0;
    alGetBufferi(buffer, AL_BITS, &bits);
    alGetBufferi(buffer, AL_CHANNELS, &channels);
    alGetBufferi(buffer, AL_SIZE, &size);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(size, 1000);
}

TEST(AudioLayer, QueueAndUnqueueKeepTheirCounts) {
    ThreadlessContext ctx;
    std::vector<int16_t> samples(100, 0);
    ALuint buffers[2], source = 0;
    alGenBuffers(2, buffers);
    for (ALuint b : buffers) alBufferData(b, AL_FORMAT_MONO16, samples.data(), 200, 48000);
    alGenSources(1, &source);
    // Bad ids stand before and between the good ones, so the call has to go on past them rather
    // than stop at the first.
    const ALuint withJunk[] = {0, buffers[0], 77, buffers[1]};
    alSourceQueueBuffers(source, 4, withJunk);
    int32_t queued = 0, current = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(source, AL_BUFFER, &current);
    EXPECT_EQ(queued, 2) << "id 0 and unknown ids are skipped";
    EXPECT_EQ(ALuint(current), buffers[0]);
    ALuint out[2] = {};
    alSourceUnqueueBuffers(source, 1, out);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE) << "nothing processed yet";
    // Stopping makes the whole queue count as processed, though nothing was mixed, so both buffers
    // can now be taken off, oldest first.
    alSourceStop(source);
    alSourceUnqueueBuffers(source, 2, out);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ(out[0], buffers[0]);
    EXPECT_EQ(out[1], buffers[1]);
    alGetSourcei(source, AL_BUFFER, &current);
    EXPECT_EQ(current, 0);
}

// Id 0, which detaches the buffer, falls under the same rule as attaching one: refused while the
// source plays, accepted again after the stop.
TEST(AudioLayer, ABufferCanBeAttachedOnlyToAStoppedOrInitialSource) {
    ThreadlessContext ctx;
    std::vector<int16_t> samples(100, 0);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), 200, 48000);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, int32_t(buffer));
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    alSourcePlay(source);
    alSourcei(source, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_INVALID_VALUE);
    alSourceStop(source);
    alSourcei(source, AL_BUFFER, 0);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

// A WAV image: "RIFF" size "WAVE" and the given chunks.
std::vector<uint8_t> Wav(std::initializer_list<std::pair<std::string, std::vector<uint8_t>>> chunks,
                         uint32_t lieAboutLastSize = 0) {
    // The RIFF size stays 0, and the good image below is still accepted, so the reader must not
    // depend on it.
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    // RIFF numbers are little-endian, so the low byte goes first whatever the host's byte order.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w.push_back(uint8_t(v >> (8 * i)));
    };
    size_t i = 0;
    for (const auto& [tag, body] : chunks) {
        w.insert(w.end(), tag.begin(), tag.end());
        // Only the last chunk can carry the false size; its body is still written at its real
        // length.
        put32(++i == chunks.size() && lieAboutLastSize != 0 ? lieAboutLastSize : uint32_t(body.size()));
        w.insert(w.end(), body.begin(), body.end());
        // A chunk of odd length is followed by a pad byte that its size does not count.
        if (body.size() & 1) w.push_back(0);
    }
    return w;
}

// Builds the 16-byte PCM form of the chunk body. The byte rate at offset 8 and the block size at
// offset 12 stay 0, and channels and bits fill only their low bytes, so both must be below 256.
std::vector<uint8_t> Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::vector<uint8_t> f(16, 0);
    f[0] = uint8_t(tag), f[1] = uint8_t(tag >> 8);
    f[2] = uint8_t(channels);
    for (int i = 0; i < 4; ++i) f[4 + i] = uint8_t(rate >> (8 * i));
    f[14] = uint8_t(bits);
    return f;
}

TEST(AudioLayer, TheWavReaderRefusesEveryImageItCannotReadWhole) {
    ThreadlessContext ctx;
    const std::vector<uint8_t> data(400, 0);
    // The 3-byte LIST chunk comes first, so the reader has to step over a chunk it does not use
    // and over its pad byte to find "fmt ".
    const std::vector<uint8_t> good = Wav({{"LIST", {1, 2, 3}}, {"fmt ", Fmt(1, 2, 44100, 16)}, {"data", data}});
    std::string why;
    const ALuint id = alCreateBufferFromWAV(good.data(), uint32_t(good.size()), &why);
    ASSERT_NE(id, 0u) << why;
    int32_t rate = 0, size = 0;
    alGetBufferi(id, AL_FREQUENCY, &rate);
    alGetBufferi(id, AL_SIZE, &size);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(size, 400);

    struct Case {
        const char* what;
        std::vector<uint8_t> image;
    };
    std::vector<uint8_t> truncated = good;
    // Cuts 100 of the 400 data bytes while the chunk's size still says 400.
    truncated.resize(good.size() - 100);
    // The two false sizes fail differently. A chunk body starts at offset 20, and 20 + 0xfffffff0
    // wraps to 4 in 32-bit arithmetic, so an end check done that way would accept it; 0x7ffffff0
    // does not wrap and is plainly too large.
    const Case cases[] = {
        {"truncated inside the data", truncated},
        {"a data size past the end", Wav({{"fmt ", Fmt(1, 1, 8000, 8)}, {"data", data}}, 0x7ffffff0)},
        {"a fmt size past the end", Wav({{"fmt ", Fmt(1, 1, 8000, 8)}}, 0xfffffff0)},
        {"float samples", Wav({{"fmt ", Fmt(3, 1, 8000, 32)}, {"data", data}})},
        {"data before fmt", Wav({{"data", data}, {"fmt ", Fmt(1, 1, 8000, 8)}})},
        {"a short fmt", Wav({{"fmt ", {1, 0, 1, 0}}, {"data", data}})},
        {"24-bit samples", Wav({{"fmt ", Fmt(1, 1, 8000, 24)}, {"data", data}})},
        {"not RIFF", std::vector<uint8_t>{'R', 'I', 'F'}},
        {"no data chunk", Wav({{"fmt ", Fmt(1, 1, 8000, 8)}})},
    };
    for (const Case& c : cases) {
        // A copy of exactly its size, so the sanitizer sees any read past the end.
        std::vector<uint8_t> exact(c.image);
        std::string reason;
        // A refusal shows twice: id 0 and a filled reason, which is a new string for each case so
        // that an old text cannot pass.
        EXPECT_EQ(alCreateBufferFromWAV(exact.data(), uint32_t(exact.size()), &reason), 0u) << c.what;
        EXPECT_FALSE(reason.empty()) << c.what;
    }
}

}  // namespace
