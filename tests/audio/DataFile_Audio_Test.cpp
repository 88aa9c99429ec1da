// The writer's audio: Ogg and grouped sounds from a manifest, and the files it writes beside the
// data file.
#include <gtest/gtest.h>

#include <filesystem>

#include "runner/audio/Audio_Ogg.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

// Checks how audio travels from manifest text to disk. The first test parses a manifest into a
// DataFileDesc, checks the sounds' kinds, groups and Ogg data, then writes the description into a
// temporary folder and looks for the files beside data.win. The second covers refusals at both
// stages: manifests the parser must reject, and a description built by hand that only the writer
// can reject.
TEST(DataFileAudio, AManifestMakesOggSoundsGroupsAndTheirFiles) {
    const std::string manifest =
        "audiogroup music\n"
        "sound snd_a 440 0.2\n"
        "sound snd_b 220 0.5 ogg=compressed channels=2 group=1\n"
        "sound snd_c 330 0.5 ogg=streamed\n"
        "sound snd_d 330 0.5 ogg=decoded rate=22050\n";
    DataFileDesc desc;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest(manifest, &desc, &error)) << error;
    // One audiogroup line gives two groups: entry 0 is there without being declared, so "music" is
    // group 1, the number snd_b names.
    ASSERT_EQ(desc.audioGroups.size(), 2u);
    EXPECT_EQ(desc.audioGroups[1], "music");
    ASSERT_EQ(desc.sounds.size(), 4u);
    EXPECT_EQ(desc.sounds[1].kind, 102);
    EXPECT_EQ(desc.sounds[1].audioGroup, 1);
    EXPECT_EQ(desc.sounds[2].kind, 100);
    EXPECT_EQ(desc.sounds[2].fileName, "snd_c.ogg");
    EXPECT_EQ(desc.sounds[3].kind, 103);
    OggDecoded decoded;
    std::string why;
    // The wav field holds the encoded Ogg stream for such a sound, so decoding it shows that
    // channels=2 reached the encoder.
    ASSERT_TRUE(Ogg_DecodeMemory(desc.sounds[1].wav.data(), desc.sounds[1].wav.size(), &decoded, &why)) << why;
    EXPECT_EQ(decoded.channels, 2);

    const auto folder = std::filesystem::temp_directory_path() / ("qn_dfaudio_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(DataFile_WriteFile(desc, (folder / "data.win").string(), &error)) << error;
    // Group 1 goes to a file numbered after it, and the streamed snd_c to its own Ogg file.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "audiogroup1.dat"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "snd_c.ogg"));
    std::filesystem::remove_all(folder);
}

TEST(DataFileAudio, BadAudioFieldsAreRefused) {
    const char* const bad[] = {
        "sound snd 440 1 group=1\n",                          // no such group
        "sound snd 440 1 ogg=mp3\n",                          // no such kind
        "sound snd 440 1 ogg=compressed channels=3\n",        // mono or stereo only
    };
    for (const char* manifest : bad) {
        DataFileDesc desc;
        std::string error;
        EXPECT_FALSE(DataFile_ParseManifest(manifest, &desc, &error)) << manifest;
    }
    DataFileDesc escape;
    DataFileSound s;
    s.name = "snd";
    s.kind = 100;
    // Joined to the data file's folder, this name would land in the parent folder, which is where
    // the check below looks.
    s.fileName = "../outside.ogg";
    s.wav = DataFile_MakeOgg(440, 0.1f, 22050, 1);
    escape.sounds.push_back(s);
    std::string error;
    const auto folder = std::filesystem::temp_directory_path() / ("qn_dfaudio_esc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EXPECT_FALSE(DataFile_WriteFile(escape, (folder / "data.win").string(), &error));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "outside.ogg"));
    std::filesystem::remove_all(folder);
}

}  // namespace
