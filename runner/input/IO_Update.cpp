/*
 * Runs the input side of one frame in a fixed order and converts the frame state to and from its
 * raw record. Playback and live input are two branches that fill the same IO_Frame state, so the
 * steps after them need not know where it came from. IO_Init must come before the first IO_Update,
 * and IO_Shutdown ends the run.
 */
#include "runner/input/IO_Update.h"

#include <cstring>

#include "runner/input/IO_Main.h"
#include "runner/input/IO_Pause.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/IO_Recording.h"
#include "runner/input/IO_Script.h"
#include "runner/input/IO_VirtualKeys.h"

namespace {

void NoGamepads() {}
void (*g_gamepadPoll)() = NoGamepads;

// Moves each field of the record in order, one way or the other.
template <bool Writing>
class RawFields {
public:
    explicit RawFields(uint8_t* bytes) : m_bytes(bytes) {}
    template <typename T>
    void Field(T& value) {
        // The record is packed, so a field may sit at an unaligned offset; memcpy copies it safely
        // where a cast pointer would not.
        if constexpr (Writing) std::memcpy(m_bytes + m_at, &value, sizeof value);
        else std::memcpy(&value, m_bytes + m_at, sizeof value);
        m_at += sizeof value;
    }
    size_t Size() const { return m_at; }

private:
    uint8_t* m_bytes;
    size_t m_at = 0;
};

// The order of these calls is the file layout. One list serves both directions, so writer and
// reader cannot drift apart, but moving a line makes existing recordings unreadable.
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

// Edges last one frame, while keyDown and buttonDown are left alone because a held key spans
// frames.
void ClearFrameEdges() {
    IOFrameInput& f = IO_Frame();
    std::memset(f.keyPressed, 0, sizeof f.keyPressed);
    std::memset(f.keyReleased, 0, sizeof f.keyReleased);
    std::memset(f.buttonPressed, 0, sizeof f.buttonPressed);
    std::memset(f.buttonReleased, 0, sizeof f.buttonReleased);
    std::memset(f.wheelUp, 0, sizeof f.wheelUp);
    std::memset(f.wheelDown, 0, sizeof f.wheelDown);
}

}  // namespace

void IO_WriteRawFrame(uint8_t (&record)[IO_RAW_FRAME_BYTES]) {
    MoveFields<true>(IO_Frame(), record);
}

void IO_ReadRawFrame(const uint8_t (&record)[IO_RAW_FRAME_BYTES]) {
    IOFrameInput& f = IO_Frame();
    // The cast is sound because the reading form only copies out of the bytes.
    MoveFields<false>(f, const_cast<uint8_t*>(record));
    // The record keeps device 0's position only in its copy.
    f.mouseX[0] = f.mouseXCopy;
    f.mouseY[0] = f.mouseYCopy;
}

// Null puts the empty poll back, so IO_Update can call the pointer untested.
void IO_SetGamepadPoll(void (*poll)()) { g_gamepadPoll = poll != nullptr ? poll : NoGamepads; }

void IO_Init(bool record, bool playback, const char* fileName) {
    IO_ResetAll();
    IO_RecordingOpen(record, playback, fileName);
    IO_InputScript_Rewind();
    VirtualKeys_Init();
}

void IO_Update() {
    ClearFrameEdges();
    const bool playback = IO_RecordingPlaysBack();
    if (playback) {
        IO_PlaybackFrame();
    } else {
        IO_InputScript_Frame();
        IO_LatchFrameInput();
        g_gamepadPoll();
        VirtualKeys_Update();
    }
    PauseEvent_EndFrame();
    if (!playback) InputRecorder_Frame();
    // Comes last so that the record includes the hits the virtual keys added to this frame.
    IO_RecordFrame();
}

void IO_Shutdown() {
    IO_RecordingClose();
    VirtualKeys_Free();
    PauseEvent_Reset();
}
