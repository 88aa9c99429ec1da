// The -record and -playback files (IO_Recording.h has the forms). Both sides keep the frame record
// last written or read: a compact frame is the difference from it, and a frame that cannot be
// read leaves it as it was.
#include "runner/input/IO_Recording.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/input/IO_Update.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Timing.h"

namespace {

constexpr size_t RECORDING_RECORD_BYTES = IO_RAW_FRAME_BYTES;
constexpr size_t RECORDING_HEADER_BYTES = 12;
// Equal bytes between two changes that are written within one run rather than end it: a run
// costs two varints, so a gap this short is cheaper written out.
constexpr size_t RECORDING_JOINED_GAP = 2;
// A varint of more bytes than this is not one this form writes.
constexpr int RECORDING_VARINT_MAX_BYTES = 10;

enum class RecordingForm { None, Raw, Compact };
enum class RecordingRead { Read, Ended, Damaged };

struct RecordingFile {
    std::FILE* file = nullptr;
    std::string name;
    bool record = false;
    bool playback = false;
    RecordingForm form = RecordingForm::None;
    uint8_t last[RECORDING_RECORD_BYTES] = {};  // the frame record last written or read
    bool ahead = false;                 // a frame was read ahead and not yet applied
    uint8_t aheadRecord[RECORDING_RECORD_BYTES] = {};
    int64_t aheadStep = -1;
    int64_t frames = 0;                 // frames written or read
    int64_t lastClock = 0;              // the game clock at the last recorded frame
    int64_t lastStep = 0;               // the clock's step into the frame last written or read
};
RecordingFile g_recording;

void PutRecordingVarint(std::string& out, uint64_t value) {
    do {
        const uint8_t low = uint8_t(value & 0x7F);
        value >>= 7;
        out.push_back(char(value != 0 ? (low | 0x80) : low));
    } while (value != 0);
}

void PutRecordingU32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A step as its difference from the step before, zigzagged (0, -1, 1, -2... as 0, 1, 2, 3...): a
// fixed clock's steps differ by at most one, a paced one's by its jitter.
uint64_t StepDifference(int64_t step, int64_t before) {
    const int64_t d = step - before;
    return (uint64_t(d) << 1) ^ uint64_t(d >> 63);
}
int64_t StepFromDifference(uint64_t zigzag, int64_t before) {
    return before + (int64_t(zigzag >> 1) ^ -int64_t(zigzag & 1));
}

// The changed runs of current against previous, after the clock's step (as a difference).
std::string EncodeRecordedFrame(const uint8_t* previous, const uint8_t* current, uint64_t clockStep) {
    std::string runs;
    uint64_t count = 0;
    size_t at = 0;  // the end of the last run written
    for (size_t i = 0; i < RECORDING_RECORD_BYTES;) {
        if (previous[i] == current[i]) {
            ++i;
            continue;
        }
        // A run ends at the first stretch of more than RECORDING_JOINED_GAP equal bytes.
        size_t end = i + 1;
        for (size_t j = end; j < RECORDING_RECORD_BYTES && j - end <= RECORDING_JOINED_GAP; ++j)
            if (previous[j] != current[j]) end = j + 1;
        PutRecordingVarint(runs, i - at);
        PutRecordingVarint(runs, end - i);
        runs.append(reinterpret_cast<const char*>(current + i), end - i);
        ++count;
        at = i = end;
    }
    std::string out;
    PutRecordingVarint(out, clockStep);
    PutRecordingVarint(out, count);
    return out + runs;
}

// False at the end of the file or on a varint too long for this form.
bool GetRecordingVarint(std::FILE* f, uint64_t* value) {
    *value = 0;
    for (int i = 0; i < RECORDING_VARINT_MAX_BYTES; ++i) {
        const int c = std::fgetc(f);
        if (c == EOF) return false;
        *value |= uint64_t(c & 0x7F) << (7 * i);
        if ((c & 0x80) == 0) return true;
    }
    return false;
}

uint32_t RecordingU32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

RecordingRead ReadCompactRecordedFrame(uint8_t* record, int64_t* clockStep) {
    std::FILE* f = g_recording.file;
    const int first = std::fgetc(f);
    if (first == EOF) return RecordingRead::Ended;
    std::ungetc(first, f);
    uint64_t difference = 0, runs = 0;
    if (!GetRecordingVarint(f, &difference) || !GetRecordingVarint(f, &runs) || runs > RECORDING_RECORD_BYTES)
        return RecordingRead::Damaged;
    const int64_t step = StepFromDifference(difference, g_recording.lastStep);
    if (step < 0) return RecordingRead::Damaged;
    std::memcpy(record, g_recording.last, RECORDING_RECORD_BYTES);
    uint64_t at = 0;
    for (uint64_t r = 0; r < runs; ++r) {
        uint64_t gap = 0, length = 0;
        if (!GetRecordingVarint(f, &gap) || !GetRecordingVarint(f, &length)) return RecordingRead::Damaged;
        if (length == 0 || gap > RECORDING_RECORD_BYTES || length > RECORDING_RECORD_BYTES || at + gap + length > RECORDING_RECORD_BYTES)
            return RecordingRead::Damaged;
        at += gap;
        if (std::fread(record + at, 1, size_t(length), f) != size_t(length)) return RecordingRead::Damaged;
        at += length;
    }
    *clockStep = step;
    g_recording.lastStep = step;
    return RecordingRead::Read;
}

// A record cut short by the end of the file is not applied: the state stays as last read.
RecordingRead ReadRawRecordedFrame(uint8_t* record) {
    return std::fread(record, 1, RECORDING_RECORD_BYTES, g_recording.file) == RECORDING_RECORD_BYTES ? RecordingRead::Read : RecordingRead::Ended;
}

// Playback ends: a damaged frame is said once, and nothing more is read.
void EndRecordingPlayback(RecordingRead why) {
    if (why == RecordingRead::Damaged)
        MainConsole->Printf("-playback %s: the recording is damaged in frame %lld; playback ends there\n",
                            g_recording.name.c_str(), static_cast<long long>(g_recording.frames + 1));
    std::fclose(g_recording.file);
    g_recording.file = nullptr;
    g_recording.form = RecordingForm::None;
}

bool ReadRecordingAhead() {
    if (g_recording.ahead) return true;
    if (!g_recording.playback || g_recording.file == nullptr) return false;
    int64_t step = -1;
    const RecordingRead read =
        g_recording.form == RecordingForm::Compact ? ReadCompactRecordedFrame(g_recording.aheadRecord, &step) : ReadRawRecordedFrame(g_recording.aheadRecord);
    if (read != RecordingRead::Read) {
        EndRecordingPlayback(read);
        return false;
    }
    g_recording.ahead = true;
    g_recording.aheadStep = step;
    return true;
}

// Reads which form the file holds; false (said) for a compact header this runner does not read.
bool ReadRecordingHeader() {
    uint8_t header[RECORDING_HEADER_BYTES];
    const size_t got = std::fread(header, 1, 4, g_recording.file);
    if (got < 4 || std::memcmp(header, IO_RECORDING_MAGIC, 4) != 0) {
        std::rewind(g_recording.file);
        g_recording.form = RecordingForm::Raw;
        return true;
    }
    if (std::fread(header + 4, 1, RECORDING_HEADER_BYTES - 4, g_recording.file) != RECORDING_HEADER_BYTES - 4) {
        MainConsole->Printf("-playback %s: the recording's header is cut short; input is not played back\n",
                            g_recording.name.c_str());
        return false;
    }
    const uint32_t version = RecordingU32(header + 4), recordBytes = RecordingU32(header + 8);
    if (version != IO_RECORDING_VERSION) {
        MainConsole->Printf("-playback %s: a recording of form %u, which this runner does not read (it reads %u); "
                            "input is not played back\n",
                            g_recording.name.c_str(), version, IO_RECORDING_VERSION);
        return false;
    }
    if (recordBytes != RECORDING_RECORD_BYTES) {
        MainConsole->Printf("-playback %s: the recording's frames are %u bytes, not %zu; input is not played back\n",
                            g_recording.name.c_str(), recordBytes, RECORDING_RECORD_BYTES);
        return false;
    }
    g_recording.form = RecordingForm::Compact;
    return true;
}

void WriteRecordingHeader() {
    std::string header(IO_RECORDING_MAGIC, 4);
    PutRecordingU32(header, IO_RECORDING_VERSION);
    PutRecordingU32(header, uint32_t(RECORDING_RECORD_BYTES));
    std::fwrite(header.data(), 1, header.size(), g_recording.file);
    std::fflush(g_recording.file);
}

}  // namespace

void IO_RecordingOpen(bool record, bool playback, const char* fileName) {
    IO_RecordingClose();
    g_recording.record = record && !playback;
    g_recording.playback = playback;
    if (!(record || playback) || fileName == nullptr || fileName[0] == '\0') return;
    g_recording.name = fileName;
    g_recording.file = std::fopen(fileName, playback ? "rb" : "w+b");
    if (g_recording.file == nullptr) return;
    if (playback) {
        if (!ReadRecordingHeader()) {
            std::fclose(g_recording.file);
            g_recording.file = nullptr;
            g_recording.form = RecordingForm::None;
        }
        return;
    }
    // Unbuffered: each frame reaches the file as it is recorded.
    std::setvbuf(g_recording.file, nullptr, _IONBF, 0);
    g_recording.form = RecordingForm::Compact;
    g_recording.lastClock = Timing_GetGameMicroseconds();
    WriteRecordingHeader();
}

void IO_RecordingClose() {
    if (g_recording.file != nullptr) std::fclose(g_recording.file);
    g_recording.file = nullptr;
    g_recording.form = RecordingForm::None;
    g_recording.record = g_recording.playback = g_recording.ahead = false;
    g_recording.frames = 0;
    g_recording.lastClock = 0;
    g_recording.lastStep = 0;
    std::memset(g_recording.last, 0, sizeof g_recording.last);
    g_recording.name.clear();
}

bool IO_RecordingPlaysBack() { return g_recording.playback; }

bool IO_PlaybackNextFrame(int64_t* clockStep) {
    if (!ReadRecordingAhead()) return false;
    *clockStep = g_recording.aheadStep;
    return true;
}

void IO_PlaybackFrame() {
    if (!ReadRecordingAhead()) return;
    g_recording.ahead = false;
    ++g_recording.frames;
    std::memcpy(g_recording.last, g_recording.aheadRecord, RECORDING_RECORD_BYTES);
    IO_ReadRawFrame(g_recording.last);
}

void IO_RecordFrame() {
    if (!g_recording.record || g_recording.file == nullptr) return;
    uint8_t record[RECORDING_RECORD_BYTES];
    IO_WriteRawFrame(record);
    const int64_t clock = Timing_GetGameMicroseconds();
    const int64_t step = std::max<int64_t>(0, clock - g_recording.lastClock);
    const std::string frame = EncodeRecordedFrame(g_recording.last, record, StepDifference(step, g_recording.lastStep));
    g_recording.lastStep = step;
    std::fwrite(frame.data(), 1, frame.size(), g_recording.file);
    std::fflush(g_recording.file);
    std::memcpy(g_recording.last, record, RECORDING_RECORD_BYTES);
    g_recording.lastClock = clock;
    ++g_recording.frames;
}
