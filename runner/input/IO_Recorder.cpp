/*
 * Writes the per-frame input state into a growing buffer and later feeds such a buffer back into
 * the same state. Recording runs from the start call, which writes the header, through one block
 * per frame to the save, which fills in the frame count and compresses. Playback runs from the
 * load, which checks and reads the header, through the start call to one block per frame until the
 * buffer runs out. Both directions share one walk over the fields, so the block layout is defined
 * once. Recording and playing exclude each other: each start call refuses while the other is
 * running.
 */
#include "runner/input/IO_Recorder.h"

#include <cstring>

#include "runner/input/IO_Main.h"
#include "runner/library/async/Async_Events.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"

namespace {

// Must match what MoveFrameBlock moves per device: 4 values, 3 for each of 5 buttons and 2 wheel
// values, so 4 + 15 + 2 = 21.
constexpr int32_t DEVICE_BLOCK_VALUES = 21;
// Two key codes, 3 states for each of 256 keys and 3 any-key states: 2 + 768 + 3 = 773.
constexpr int32_t KEYBOARD_BLOCK_VALUES = 773;
// The fixed part of the header before the name.
constexpr int32_t HEADER_BYTES = 4 * (1 + 2 + RANDOM_STATE_WORDS + 1 + 1 + 1);

// A buffer handle of -1 means none is held. frameCount is the length of the recording, counted up
// while recording and taken from the header on load; frameNumber is how many blocks have been
// recorded or played since the start or load.
struct Recorder {
    char* name = nullptr;
    int32_t recordBuffer = -1;
    int32_t playBuffer = -1;
    int32_t frameCount = 0;
    // Byte offset of the frame count in the record buffer, so that saving can overwrite the
    // placeholder: 4 * (1 + 2 + 16 + 1) = 80.
    int32_t countPosition = 0;
    int32_t playSize = 0;
    int32_t flags = 0;
    int32_t frameNumber = 0;
    bool playing = false;
    bool recording = false;
};
Recorder g_recorder;

void Log(const char* text) { DebugConsole->Printf("%s", text); }

// A double holds each 32-bit integer exactly, so passing the value through a real loses nothing.
void WriteS32(IBuffer* buffer, double value) {
    const RValue v = RValue_MakeReal(value);
    buffer->Write(eBuffer_S32, &v);
}

double ReadValue(IBuffer* buffer, int32_t type) {
    RValue v = RValue_MakeUndefined();
    buffer->Read(type, &v);
    const double d = RValue_ToReal(&v);
    RValue_Free(&v);
    return d;
}
int32_t ReadS32(IBuffer* buffer) { return int32_t(ReadValue(buffer, eBuffer_S32)); }
uint32_t ReadU32(IBuffer* buffer) { return uint32_t(ReadValue(buffer, eBuffer_U32)); }

// The all-mice bit wins over the single-mouse bit: flags 3 gives IO_MOUSE_DEVICES blocks, not one
// more.
int32_t DeviceBlocks(int32_t flags) {
    if (flags & INPUT_RECORD_ALL_MICE) return IO_MOUSE_DEVICES;
    return (flags & INPUT_RECORD_MOUSE) ? 1 : 0;
}

// At 4 bytes a value, flags 1 gives 84 bytes, flags 4 gives 3092 and flags 5 gives 3176.
int32_t FrameBlockBytes(int32_t flags) {
    return 4 * (DeviceBlocks(flags) * DEVICE_BLOCK_VALUES + ((flags & INPUT_RECORD_KEYBOARD) ? KEYBOARD_BLOCK_VALUES : 0));
}

// One frame block, written from or read into the frame state.
template <typename Move>
void MoveFrameBlock(int32_t flags, Move&& move) {
    // move gets each field by reference, so the same walk can write or read it. The order of the
    // calls is the file format: changing it makes existing recordings play into the wrong fields
    // unless the version changes too.
    IOFrameInput& f = IO_Frame();
    for (int32_t d = 0; d < DeviceBlocks(flags); ++d) {
        move(f.mouseX[d]);
        move(f.mouseY[d]);
        move(f.mouseLastButton[d]);
        move(f.mouseButton[d]);
        for (int32_t b = 0; b < IO_MOUSE_BUTTONS; ++b) {
            move(f.buttonDown[d][b]);
            move(f.buttonReleased[d][b]);
            move(f.buttonPressed[d][b]);
        }
        move(f.wheelUp[d]);
        move(f.wheelDown[d]);
    }
    if ((flags & INPUT_RECORD_KEYBOARD) == 0) return;
    move(f.lastKey);
    move(f.currentKey);
    for (int32_t k = 0; k < IO_KEY_COUNT; ++k) {
        move(f.keyDown[k]);
        move(f.keyReleased[k]);
        move(f.keyPressed[k]);
    }
    move(f.anyKeyPressed);
    move(f.anyKeyReleased);
    move(f.anyKeyDown);
}

// Keeps its own copy, so the caller still owns name. The old copy is freed first, so name must not
// point at g_recorder.name itself.
void SetName(const char* name) {
    QN_FREE(g_recorder.name);
    g_recorder.name = nullptr;
    if (name == nullptr) return;
    const size_t length = std::strlen(name) + 1;
    g_recorder.name = static_cast<char*>(QN_ALLOC(length));
    std::memcpy(g_recorder.name, name, length);
}

uint8_t* ReadRecordingFile(const char* name, int32_t* size) {
    uint8_t* bytes = LoadSave_ReadBundleFile(name, size);
    return bytes != nullptr ? bytes : LoadSave_ReadSaveFile(name, size);
}

// Clearing playing stops InputRecorder_Frame from asking for more blocks; the system async event
// tells the game. The play buffer stays held until the next load or reset.
void EndPlayback() {
    DebugConsole->Printf("Ending playback as we have reached the end of the buffer %d\n", g_recorder.playSize);
    g_recorder.playing = false;
    const DsMapNamedValue type{"type", 0.0, "ReplayPlaybackStopped"};
    AsyncEvent_PostMap(DsMap_CreateWith(1, &type), ASYNC_EVENT_SYSTEM);
}

}  // namespace

void InputRecorder_StartRecording(int32_t flags) {
    if (g_recorder.playing) return Log("Input already playing back, can't record\n");
    if (g_recorder.recording) return Log("Input already recording, can't record\n");
    if (g_recorder.recordBuffer != -1) return Log("Record buffer already set, can't record\n");
    // Alignment 1 packs the fields without padding, which the offsets and HEADER_BYTES count on.
    g_recorder.recordBuffer = Buffer_Create(1024, BUFFER_GROW, 1);
    g_recorder.recording = true;
    g_recorder.flags = flags;
    g_recorder.frameCount = 0;
    IBuffer* buffer = Buffer_Get(g_recorder.recordBuffer);
    RandomSavedState random;
    Random_SaveState(&random);
    WriteS32(buffer, INPUT_RECORDING_VERSION);
    const RValue seed = RValue_MakeReal(random.seed), index = RValue_MakeReal(random.index);
    buffer->Write(eBuffer_U32, &seed);
    buffer->Write(eBuffer_U32, &index);
    for (uint32_t word : random.state) {
        const RValue v = RValue_MakeReal(word);
        buffer->Write(eBuffer_U32, &v);
    }
    // A constant zero word that loading reads and drops; it has to stay for the later fields to
    // line up.
    WriteS32(buffer, 0);
    // The count is not known yet, so its place is remembered and a zero is written for
    // InputRecorder_Save to replace.
    g_recorder.countPosition = buffer->m_position;
    WriteS32(buffer, 0);
    WriteS32(buffer, flags);
    buffer->WriteString(g_recorder.name != nullptr ? g_recorder.name : "");
    g_recorder.frameNumber = 0;
}

void InputRecorder_RecordFrame() {
    if (!g_recorder.recording) return Log("Not recording, can't record frame\n");
    IBuffer* buffer = Buffer_Get(g_recorder.recordBuffer);
    if (buffer == nullptr) return Log("Unable to find RecordBuffer, can't record frame\n");
    ++g_recorder.frameCount;
    ++g_recorder.frameNumber;
    MoveFrameBlock(g_recorder.flags, [buffer](auto& field) { WriteS32(buffer, double(field)); });
}

void InputRecorder_Save(const char* name) {
    g_recorder.recording = false;
    IBuffer* buffer = Buffer_Get(g_recorder.recordBuffer);
    if (buffer == nullptr) return Log("Unable to find RecordBuffer, can't save recording\n");
    buffer->Seek(BUFFER_SEEK_START, g_recorder.countPosition);
    WriteS32(buffer, g_recorder.frameCount);
    // Back to the end after patching the count in the middle of the data.
    buffer->Seek(BUFFER_SEEK_END, 0);
    uint32_t length = 0;
    uint8_t* compressed = buffer->Compress(0, buffer->m_usedSize, &length);
    if (compressed == nullptr) return Log("Unable to Compress buffer\n");
    LoadSave_WriteSaveFile(name, compressed, length);
    QN_FREE(compressed);
    Buffer_Free(g_recorder.recordBuffer);
    // InputRecorder_StartRecording refuses while this handle is set.
    g_recorder.recordBuffer = -1;
}

void InputRecorder_Load(const char* name) {
    int32_t size = 0;
    uint8_t* bytes = ReadRecordingFile(name, &size);
    if (bytes == nullptr) {
        DebugConsole->Printf("Unable to load file unable to playback input %s\n", name);
        return;
    }
    IBuffer packed(bytes, size, BUFFER_FIXED, 1, true);
    packed.m_usedSize = size;
    uint32_t unpackedSize = 0;
    uint8_t* unpacked = packed.Decompress(&unpackedSize);
    // A file that does not inflate, or holds less than a header, is refused like a missing one.
    if (unpacked == nullptr || unpackedSize < uint32_t(HEADER_BYTES)) {
        QN_FREE(unpacked);
        DebugConsole->Printf("Unable to load file unable to playback input %s\n", name);
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(unpacked, int32_t(unpackedSize), true, BUFFER_FIXED, 1);
    IBuffer* buffer = Buffer_Get(index);
    // The version is checked before g_recorder is touched, so a refused file leaves an earlier
    // loaded recording in place.
    const int32_t version = ReadS32(buffer);
    if (version != INPUT_RECORDING_VERSION) {
        DebugConsole->Printf("Version mismatch in input playback %d to %d \n", version, INPUT_RECORDING_VERSION);
        Buffer_Free(index);
        return;
    }
    if (g_recorder.playBuffer != -1) Buffer_Free(g_recorder.playBuffer);
    g_recorder.playBuffer = index;
    RandomSavedState random;
    // The reads from here to the name mirror the writes in InputRecorder_StartRecording, one for
    // one.
    random.seed = ReadU32(buffer);
    random.index = ReadU32(buffer);
    for (uint32_t& word : random.state) word = ReadU32(buffer);
    Random_RestoreState(&random);
    ReadS32(buffer);
    g_recorder.frameCount = ReadS32(buffer);
    g_recorder.flags = ReadS32(buffer);
    char* recordedName = buffer->ReadString();
    SetName(recordedName);
    QN_FREE(recordedName);
    g_recorder.playSize = int32_t(unpackedSize);
    g_recorder.frameNumber = 0;
    DebugConsole->Printf("Found input playback of %d frames \n", g_recorder.frameCount);
}

void InputRecorder_StartPlayback() {
    if (g_recorder.playing) return Log("Input already playing back\n");
    if (g_recorder.recording) return Log("Input already recording, can't playback\n");
    g_recorder.playing = true;
}

void InputRecorder_PlayFrame() {
    if (g_recorder.recording) return Log("Recording, can't playback frame\n");
    IBuffer* buffer = Buffer_Get(g_recorder.playBuffer);
    if (buffer == nullptr) return Log("Unable to find PlayBuffer, can't playback frame\n");
    // A last block cut short ends playback too, rather than reading values past the end.
    const int32_t left = g_recorder.playSize - buffer->m_position;
    // With mouse-only blocks of 84 bytes, 84 bytes left still play and 80 end playback. Flags 0
    // makes a block 0 bytes long, which the second test can't catch; the first one ends playback
    // then.
    if (buffer->m_position >= g_recorder.playSize - 16 || left < FrameBlockBytes(g_recorder.flags)) return EndPlayback();
    ++g_recorder.frameNumber;
    MoveFrameBlock(g_recorder.flags, [buffer](auto& field) {
        const int32_t value = ReadS32(buffer);
        // One-byte fields are on/off states. Comparing with zero keeps a value such as 256 on,
        // where plain narrowing would turn it to 0.
        if constexpr (sizeof field == 1) field = value != 0 ? 1 : 0;
        else field = value;
    });
}

void InputRecorder_Frame() {
    if (g_recorder.recording) InputRecorder_RecordFrame();
    else if (g_recorder.playing) InputRecorder_PlayFrame();
}

bool InputRecorder_IsRecording() { return g_recorder.recording; }
bool InputRecorder_IsPlaying() { return g_recorder.playing; }
int32_t InputRecorder_FrameCount() { return g_recorder.frameCount; }
int32_t InputRecorder_FrameNumber() { return g_recorder.frameNumber; }

// Drops an unsaved recording as well. The buffers and the name are freed before the assignment
// overwrites their handles.
void InputRecorder_Reset() {
    if (g_recorder.recordBuffer != -1) Buffer_Free(g_recorder.recordBuffer);
    if (g_recorder.playBuffer != -1) Buffer_Free(g_recorder.playBuffer);
    QN_FREE(g_recorder.name);
    g_recorder = Recorder{};
}
