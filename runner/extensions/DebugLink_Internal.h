// The debugger link's state and the pieces its files share; only runner/extensions/DebugLink*.cpp
// include it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "runner/network/Net_Frames.h"
#include "runner/runtime/support/Debug_Bytes.h"

// Command ids of the link.
enum DebugCommand : uint32_t {
    DEBUG_CMD_STATUS = 1,
    DEBUG_CMD_GAME_DATA = 2,
    DEBUG_CMD_PAUSE = 3,
    DEBUG_CMD_RESUME = 4,
    DEBUG_CMD_UNUSED = 5,
    DEBUG_CMD_STEP = 6,
    DEBUG_CMD_INSTANCES = 7,
    DEBUG_CMD_STRUCTS = 8,
    DEBUG_CMD_BREAKPOINTS = 9,
    DEBUG_CMD_WATCHES = 10,
    DEBUG_CMD_FRAME_STATE = 11,
    DEBUG_CMD_ARRAYS = 12,
    DEBUG_CMD_DS_PAGES = 13,
    DEBUG_CMD_RESTART = 14,
    DEBUG_CMD_PICKED = 15,
    DEBUG_CMD_BUFFERS = 16,
    DEBUG_CMD_SET_DS = 17,
    DEBUG_CMD_PIXELS = 18,
    DEBUG_CMD_BATCH = 19,
    DEBUG_CMD_QUIT = 20,
    DEBUG_CMD_DEBUG_FILE = 21,
    DEBUG_CMD_LAST = 21,
};

constexpr uint32_t DEBUG_REQUEST_HEADER = 16;
constexpr uint32_t DEBUG_REPLY_HEADER = 12;
constexpr size_t DEBUG_OUTPUT_CAPACITY = 32768;
constexpr size_t DEBUG_OUTPUT_LIMIT = 32766;
constexpr size_t DEBUG_FRAME_SAMPLES = 128;

struct DebugClient {
    int fd = -1;
    bool loggedIn = false;
    PendingBuffer pending;  // what has come and is not handled yet, from its start on
    std::vector<uint8_t> reply;  // every reply is built here from position 0
};

struct DebugLinkState {
    int listenFd = -1;  // -1: the link is off
    int port = 0;
    DebugClient* client = nullptr;
    bool connected = false;
    bool paused = false;
    bool waitForDebugger = false;
    bool quitRequested = false;
    bool breakpointsReceived = false;
    bool serving = false;  // a packet is being handled: the link is not entered again meanwhile
    int64_t lastService = 0;
    std::string pendingError;
    // Frame samples: version-2 games send each frame's rate, older ones the average.
    std::vector<float> samples;
    float sampleSum = 0;
    int32_t sampleCount = 0;
};

// Console output since the last status reply. Every thread's console lines arrive here (a job
// worker's, a download's), so it has a lock of its own: the only link state that is not the main
// thread's alone.
class DebugOutput {
public:
    // From Open to Close (the link's life) lines are collected; Close drops what was kept.
    void Open();
    void Close();
    // Appended whole while the text stays within DEBUG_OUTPUT_LIMIT, else dropped.
    void Append(const char* text);
    // The text kept, which is emptied.
    std::string Take();
    // Whether the collector was made (at the first line), for the link's own memory.
    bool Made() const;

private:
    mutable std::mutex m_lock;
    bool m_open = false, m_made = false;
    std::string m_text;
};

DebugLinkState& DebugLink();
DebugOutput& DebugLink_Output();
bool DebugLink_Version2();
// Accepts, reads and answers the debugger once.
void DebugLink_Poll();
// The socket to wait on for the debugger's next request (the listening one while none is attached).
int DebugLink_WaitSocket();

// ---- where requests end (DebugLink_Framing.cpp) ----
enum class RequestExtent {
    Whole,        // the request is there whole: *length bytes
    More,         // its bytes are still coming
    TooLong,      // it claims more than NET_MAX_PACKET bytes
    NotARequest,  // the bytes begin no request
};
// The request at the front of the bytes, measured by its command's payload.
RequestExtent DebugLink_MeasureRequest(const uint8_t* bytes, size_t size, size_t* length);
// Whether the bytes (fewer than 8 too) are the start of a request's header.
bool DebugLink_IsRequestStart(const uint8_t* bytes, size_t size);

// ---- the device views (DebugLink_Device.cpp) ----
void Debug_WritePixels(DebugWriter& out, DebugReader& in);
void Debug_WriteRenderStates(DebugWriter& out, bool include);
void Debug_WriteTextureInfo(DebugWriter& out, bool include);

// ---- packets (DebugLink_Packet.cpp) ----
void Debug_WriteStatus(DebugWriter& out, DebugReader& in);
void Debug_WriteFrameState(DebugWriter& out, DebugReader& in);
void Debug_WriteOutputText(DebugWriter& out);
// The main loop's pacing on or off (the status request's switch; back on when the debugger goes).
void DebugLink_Pacing(bool on);

// ---- game data (DebugLink_GameData.cpp) ----
void Debug_SendGameData(DebugWriter& out);
void Debug_SendZKDebug(DebugWriter& out);

// ---- breakpoints, steps and watches (DebugLink_Breakpoints.cpp) ----
void Debug_SetBreakpoints(DebugReader& in);
void Debug_Step(int32_t mode);
void Debug_Restart();
void Debug_EvaluateWatches(DebugWriter& out, DebugReader& in);
void VM_ArmBreakpoints();
void VM_RestoreBreakpoints();
void VM_ClearBreakpoints();
// Puts the link's breakpoint table and services into the interpreter's record.
void DebugLink_InstallInterpreter(bool on);
