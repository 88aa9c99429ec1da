#include "runner/input/IO_Update.h"

#include <cstdio>
#include <cstring>

#include "runner/input/IO_Main.h"
#include "runner/input/IO_Pause.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/IO_VirtualKeys.h"

namespace {

std::FILE* g_rawFile = nullptr;
bool g_record = false;
bool g_playback = false;
void NoGamepads() {}
void (*g_gamepadPoll)() = NoGamepads;

// Moves each field of the record in order, one way or the other.
template <bool Writing>
class RawFields {
public:
    explicit RawFields(uint8_t* bytes) : m_bytes(bytes) {}
    template <typename T>
    void Field(T& value) {
        if constexpr (Writing) std::memcpy(m_bytes + m_at, &value, sizeof value);
        else std::memcpy(&value, m_bytes + m_at, sizeof value);
        m_at += sizeof value;
    }
    size_t Size() const { return m_at; }

private:
    uint8_t* m_bytes;
    size_t m_at = 0;
};

template <bool Writing>
size_t MoveFields(IOFrameInput& f, uint8_t* bytes) {
    RawFields<Writing> r(bytes);
    r.Field(f.lastChar);
    r.Field(f.string);
    r.Field(f.lastKey);
    r.Field(f.currentKey);
    r.Field(f.keyDown);
    r.Field(f.keyReleased);
    r.Field(f.keyPressed);
    r.Field(f.mouseLastButton);
    r.Field(f.mouseButton);
    r.Field(f.buttonDown);
    r.Field(f.buttonReleased);
    r.Field(f.buttonPressed);
    r.Field(f.wheelUp);
    r.Field(f.wheelDown);
    r.Field(f.cursorX);
    r.Field(f.cursorY);
    r.Field(f.mouseXCopy);
    r.Field(f.mouseYCopy);
    return r.Size();
}

void CloseRawFile() {
    if (g_rawFile != nullptr) std::fclose(g_rawFile);
    g_rawFile = nullptr;
}

void ClearFrameEdges() {
    IOFrameInput& f = IO_Frame();
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
    std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

// A record cut short by the end of the file is not applied: the state stays as last read.
void PlayRawFrame() {
    if (g_rawFile == nullptr) return;
    uint8_t record[IO_RAW_FRAME_BYTES];
    if (std::fread(record, 1, sizeof record, g_rawFile) == sizeof record) IO_ReadRawFrame(record);
}

void RecordRawFrame() {
    uint8_t record[IO_RAW_FRAME_BYTES];
    IO_WriteRawFrame(record);
    std::fwrite(record, 1, sizeof record, g_rawFile);
    std::fflush(g_rawFile);
}

}  // namespace

void IO_WriteRawFrame(uint8_t (&record)[IO_RAW_FRAME_BYTES]) {
    MoveFields<true>(IO_Frame(), record);
}

void IO_ReadRawFrame(const uint8_t (&record)[IO_RAW_FRAME_BYTES]) {
    IOFrameInput& f = IO_Frame();
    MoveFields<false>(f, const_cast<uint8_t*>(record));
    // The record keeps device 0's position only in its copy.
    f.mouseX[0] = f.mouseXCopy;
    f.mouseY[0] = f.mouseYCopy;
}

void IO_SetGamepadPoll(void (*poll)()) { g_gamepadPoll = poll != nullptr ? poll : NoGamepads; }

void IO_Init(bool record, bool playback, const char* fileName) {
    IO_ResetAll();
    g_record = record;
    g_playback = playback;
    CloseRawFile();
    if ((record || playback) && fileName != nullptr && fileName[0] != '\0') {
        if (playback) g_record = false;
        g_rawFile = std::fopen(fileName, playback ? "rb" : "w+b");
        if (g_rawFile != nullptr) std::setvbuf(g_rawFile, nullptr, _IONBF, 0);
    }
    VirtualKeys_Init();
}

void IO_Update() {
    ClearFrameEdges();
    if (g_playback) {
        PlayRawFrame();
    } else {
        IO_LatchFrameInput();
        g_gamepadPoll();
        VirtualKeys_Update();
    }
    PauseEvent_EndFrame();
    if (!g_playback) InputRecorder_Frame();
    if (g_record && g_rawFile != nullptr) RecordRawFrame();
}

void IO_Shutdown() {
    CloseRawFile();
    VirtualKeys_Free();
    PauseEvent_Reset();
    g_record = g_playback = false;
}
