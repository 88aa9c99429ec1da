// A bounded mutation fuzzer over the Ogg reader: a fixed seed, a fixed number of mutants of a few
// valid streams, and a wall-clock cap so a slow sanitizer build stays short. The reader must never
// read or write outside its buffers (the sanitizer build checks), never hang, and answer either a
// refusal or whole frames of the channel count it reports.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "runner/audio/Audio_Ogg.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr int OGG_MUTANTS = 1500;
constexpr auto OGG_TIME_CAP = std::chrono::seconds(3);

std::vector<uint8_t> MutateOgg(std::vector<uint8_t> data, std::mt19937& rng) {
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && !data.empty(); ++e) {
        const size_t at = rng() % data.size();
        switch (rng() % 6) {
            case 0: data[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: data[at] = uint8_t(rng()); break;
            case 2: data.resize(at); break;
            case 3: data.insert(data.begin() + long(at), uint8_t(rng())); break;
            case 4: data.erase(data.begin() + long(at)); break;
            default: data[at] = 0xff; break;
        }
    }
    return data;
}

TEST(OggFuzz, MutatedStreamsAreRefusedOrDecodedWithinBounds) {
    const std::vector<std::vector<uint8_t>> seeds = {
        DataFile_MakeOgg(440, 0.05f, 8000, 1),
        DataFile_MakeOgg(0, 0.05f, 11025, 2),
    };
    std::mt19937 rng(0x0991);
    const auto stop = std::chrono::steady_clock::now() + OGG_TIME_CAP;
    int ran = 0;
    for (int i = 0; i < OGG_MUTANTS && std::chrono::steady_clock::now() < stop; ++i, ++ran) {
        const std::vector<uint8_t> mutant = MutateOgg(seeds[size_t(i) % seeds.size()], rng);
        OggDecoded d;
        std::string why;
        const bool ok = Ogg_DecodeMemory(mutant.data(), mutant.size(), &d, &why);
        if (d.channels == 0) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(d.samples.empty());
            continue;
        }
        ASSERT_GE(d.channels, 1);
        ASSERT_LE(d.channels, 2);
        EXPECT_EQ(d.samples.size() % size_t(d.channels), 0u);
    }
    EXPECT_GT(ran, 0);
}

}  // namespace
