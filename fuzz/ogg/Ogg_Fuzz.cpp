// Ogg Vorbis sounds from outside (the data file's compressed sounds, audio group files): decoded
// whole into samples, and read for the stream's length, rate and channels.
#include "fuzz/support/Fuzz_Support.h"
#include "runner/audio/Audio_Main.h"
#include "runner/audio/Audio_Ogg.h"
#include "tools/datafile/DataFile_Writer.h"

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("tone-mono-8k.ogg", DataFile_MakeOgg(440, 0.05f, 8000, 1));
    seeds.Add("noise-stereo-11k.ogg", DataFile_MakeOgg(0, 0.05f, 11025, 2));
    seeds.Add("tone-stereo-44k.ogg", DataFile_MakeOgg(1000, 0.02f, 44100, 2));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    OggDecoded decoded;
    std::string why;
    Ogg_DecodeMemory(data, size, &decoded, &why);
    if (decoded.channels > 0 && decoded.samples.size() % size_t(decoded.channels) != 0) __builtin_trap();
    cAudio_Sound sound;
    sound.compressed = true;
    sound.audioData = data;
    sound.audioDataLength = uint32_t(size);
    COggAudio_ReadStreamInfo(&sound);
}
