// Sounds: SOND entries and the AUDO table of audio files, and the WAV images the writer makes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/datafile/DataFile_Image.h"
#include "tools/datafile/DataFile_Objects.h"

// Makes WAV images and writes sound entries, audio group names and the audio table. Sounds that
// are not absent are numbered in order, and that number links an entry in SOND to its slot in
// AUDO. The main image holds group 0, and DataFile_WriteAudioGroup builds a file of its own for
// another group through the same table writer, so the slot numbers agree in every file.
void DataFile_WriteAudioFiles(DataFileBytes& out, const DataFileDesc& d, int32_t group);

std::vector<uint8_t> DataFile_MakeWAV(float frequency, float seconds, int32_t rate) {
    // Negative lengths count as zero and give a header with no samples. Half a second at 22050
    // gives 11025 frames and 22050 data bytes.
    const uint32_t frames = uint32_t(std::max(0.0f, seconds) * float(rate));
    const uint32_t dataBytes = frames * 2;
    std::vector<uint8_t> w;
    DataFileBytes::Texts unused;
    DataFileBytes out(w, unused);
    w.insert(w.end(), {'R', 'I', 'F', 'F'});
    // The size leaves out the first 8 bytes of the file: 44 bytes of header less 8 is 36.
    out.U32(36 + dataBytes);
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    out.U32(16);
    out.U16(1);  // integer PCM
    out.U16(1);  // mono
    out.U32(uint32_t(rate));
    out.U32(uint32_t(rate) * 2);
    out.U16(2);
    out.U16(16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    out.U32(dataBytes);
    uint32_t noise = 0x12345678;  // a fixed seed: the same file every build
    for (uint32_t i = 0; i < frames; ++i) {
        const double envelope = 1.0 - double(i) / double(frames);
        double v;
        if (frequency > 0) {
            v = std::sin(2.0 * M_PI * frequency * double(i) / double(rate));
        } else {
            noise = noise * 1664525u + 1013904223u;
            // The upper 16 bits, 0 to 65535, are shifted to run from -1 to just under 1.
            v = double(int32_t(noise >> 16) - 32768) / 32768.0;
        }
        // The peak of 30000 stays inside the 16-bit range, and the envelope fades it evenly
        // towards zero.
        out.U16(uint16_t(int16_t(std::lround(v * envelope * 30000.0))));
    }
    return w;
}

void DataFile_WriteSounds(ChunkSink& sink, const DataFileDesc& d) {
    if (d.sounds.empty()) return;
    DataFileBytes out(sink.bytes, sink.texts);
    size_t c = out.BeginChunk("SOND");
    const size_t table = out.OffsetTable(d.sounds.size());
    int32_t file = 0;
    for (size_t i = 0; i < d.sounds.size(); ++i) {
        const DataFileSound& s = d.sounds[i];
        // An absent sound keeps its slot in the table, at 0, but takes no file number. With the
        // second of three absent, the others have files 0 and 1.
        if (s.absent) continue;
        out.Patch(table + 4 * i, uint32_t(out.Pos()));
        out.Text(s.name);
        out.I32(s.kind);
        out.U32(0);
        out.Text(s.fileName.empty() ? s.name + ".wav" : s.fileName);
        out.U32(0);
        out.F32(s.volume);
        out.F32(1.0f);
        out.I32(s.audioGroup);
        out.I32(file++);
    }
    out.EndChunk(c);
    if (!d.audioGroups.empty()) {
        c = out.BeginChunk("AGRP");
        const size_t groups = out.OffsetTable(d.audioGroups.size());
        for (size_t g = 0; g < d.audioGroups.size(); ++g) {
            out.Patch(groups + 4 * g, uint32_t(out.Pos()));
            out.Text(d.audioGroups[g]);
        }
        out.EndChunk(c);
    }
    c = out.BeginChunk("AUDO");
    DataFile_WriteAudioFiles(out, d, 0);
    out.EndChunk(c);
}

void DataFile_WriteAudioFiles(DataFileBytes& out, const DataFileDesc& d, int32_t group) {
    size_t count = 0;
    for (const DataFileSound& s : d.sounds) count += s.absent ? 0 : 1;
    const size_t files = out.OffsetTable(count);
    size_t n = 0;
    for (const DataFileSound& s : d.sounds) {
        if (s.absent) continue;
        // Counted before the test below, so a skipped sound still uses up its slot and later
        // numbers stay in step with SOND.
        const size_t entry = n++;
        // A sound of another group, or streamed from its own file, has no entry here.
        const bool streamed = s.kind != 101 && s.kind != 102 && s.kind != 103;
        if (s.audioGroup != group || streamed) continue;
        // Four-byte aligned, so the samples' 16-bit reads are aligned too.
        while (out.Pos() % 4 != 0) out.U8(0);
        out.Patch(files + 4 * entry, uint32_t(out.Pos()));
        out.U32(uint32_t(s.wav.size()));
        out.Raw(s.wav);
    }
}

std::vector<uint8_t> DataFile_WriteAudioGroup(const DataFileDesc& d, int32_t group) {
    std::vector<uint8_t> bytes;
    DataFileBytes::Texts unused;
    DataFileBytes out(bytes, unused);
    bytes.insert(bytes.end(), {'F', 'O', 'R', 'M'});
    out.U32(0);
    const size_t c = out.BeginChunk("AUDO");
    DataFile_WriteAudioFiles(out, d, group);
    out.EndChunk(c);
    // The size is known only now; it leaves out the tag and the size field itself.
    out.Patch(4, uint32_t(bytes.size() - 8));
    return bytes;
}
