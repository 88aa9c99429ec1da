// The debugger link's state and the pieces its files share; only runner/extensions/DebugLink*.cpp
// include it.
#pragma once

#include <cstdint>
#include <deque>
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

// What one service of the link (a step's, or one look of the pause loop or a dialog's wait) may
// spend: requests answered, bytes of replies made (pixels read back among them) and time. The
// first request of a service is always answered, so one costly request still goes through; the
// rest wait for the next service.
constexpr int32_t DEBUG_STEP_REQUESTS = 64;
constexpr uint64_t DEBUG_STEP_BYTES = 8u << 20;
constexpr int64_t DEBUG_STEP_MICROSECONDS = 4000;
// The bytes one reply of the generic path may be made of (pixels apart): a request naming one
// instance, array or buffer page a million times is refused, not answered.
constexpr size_t DEBUG_REPLY_LIMIT = NET_MAX_PACKET;
// Replies kept for a debugger that has not taken them: past this no further request is answered
// until it reads; if it takes nothing of them for DEBUG_SEND_WAIT_MICROSECONDS, it is dropped.
constexpr uint64_t DEBUG_OUTBOX_LIMIT = NET_MAX_PACKET;
constexpr int64_t DEBUG_SEND_WAIT_MICROSECONDS = 5000000;
// Pixels are read back this many bytes at a time (at least a row), as the socket takes them.
constexpr uint64_t DEBUG_PIXEL_BAND = 1u << 20;

struct DebugLinkStep {
    int64_t start = 0;
    int32_t requests = 0;
    uint64_t bytes = 0;
    // Whether the service has spent its bytes or its time (requests apart: read-backs go on).
    bool Spent(int64_t now) const { return bytes >= DEBUG_STEP_BYTES || now - start >= DEBUG_STEP_MICROSECONDS; }
};

// ---- replies: made by DebugLink_Packet.cpp, sent by DebugLink_Outbox.cpp ----

// A texture page or a surface whose pixels a reply carries, looked up again whenever rows of it
// are read: the game may free or remake it between steps.
struct DebugPixelSource {
    int32_t id = -1;
    bool isTexture = true;
    int32_t width = 0, height = 0;
};
// Pixels that go into a reply before the byte at `at`, read back as they are sent.
struct DebugPixelSpan {
    size_t at = 0;
    DebugPixelSource source;
    uint64_t Bytes() const { return uint64_t(source.width) * uint64_t(source.height) * 4; }
};
struct DebugReply {
    std::vector<uint8_t> bytes;
    std::vector<DebugPixelSpan> later;  // in the order of their places
    uint64_t Length() const;
};

// Replies the debugger has not taken yet, oldest first, handed to the socket as it takes them:
// nothing waits on a debugger that reads slowly or not at all. Built bytes are kept; pixels are
// read back a band at a time, only once the band before has gone and while the service has bytes
// and time left, so a debugger that does not read costs no read-back.
class DebugOutbox {
public:
    DebugOutbox() = default;
    DebugOutbox(const DebugOutbox&) = delete;
    DebugOutbox& operator=(const DebugOutbox&) = delete;

    void Add(DebugReply reply);
    // Sends what the socket takes now, reading pixels back within what the service has left (and
    // counting them to it); false when the socket failed.
    bool Send(int fd, DebugLinkStep& step);
    bool Empty() const { return m_replies.empty(); }
    // The bytes kept: replies not wholly sent and the band being sent.
    uint64_t Held() const { return m_held + m_band.capacity() * 4; }
    bool Full() const { return Held() >= DEBUG_OUTBOX_LIMIT; }
    // How long the socket has taken nothing while replies waited (0 when none wait).
    int64_t Idle(int64_t now) const { return Empty() ? 0 : now - m_since; }

private:
    struct Piece {
        size_t from = 0, to = 0;  // bytes [from, to) of the reply, or
        int32_t span = -1;        // the span's pixels
    };
    struct Waiting {
        DebugReply reply;
        std::vector<Piece> pieces;
        size_t piece = 0;
        uint64_t at = 0;  // sent of the piece: bytes, or rows read back of a span
        uint64_t kept = 0;
    };
    // What the socket takes of the bytes now (*sent); false when it failed.
    bool SendBytes(int fd, const uint8_t* bytes, size_t count, size_t* sent);

    std::deque<Waiting> m_replies;
    std::vector<uint32_t> m_band;  // pixels read back, sent from m_bandSent bytes on
    size_t m_bandSent = 0;
    uint64_t m_held = 0;
    int64_t m_since = 0;
};

struct DebugClient {
    int fd = -1;
    bool loggedIn = false;
    PendingBuffer pending;  // what has come and is not handled yet, from its start on
    DebugOutbox outbox;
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
// The socket to wait on for the debugger's next request (the listening one while none is attached),
// and what to wait for: a request, or room for what is owed it.
int DebugLink_WaitSocket();
short DebugLink_WaitEvents();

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
// The pixels' places go to `later`: they are read back as the reply is sent.
void Debug_WritePixels(DebugWriter& out, DebugReader& in, std::vector<DebugPixelSpan>* later);
// Rows [row, row + rows) of the source (width pixels each) into out; the rows of a source that is
// gone, or is no longer of its size, are zeros.
void Debug_ReadPixelRows(const DebugPixelSource& source, int32_t row, int32_t rows, uint32_t* out);
void Debug_WriteRenderStates(DebugWriter& out, bool include);
void Debug_WriteTextureInfo(DebugWriter& out, bool include);

// ---- packets (DebugLink_Packet.cpp) ----
// One request into a reply whose pixels are read back later (ProcessDebugPacket reads them at
// once); true when the command has a reply.
bool DebugLink_HandleRequest(const uint8_t* bytes, size_t length, DebugReply* reply);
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
