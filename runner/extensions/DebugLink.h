// The debugger link: a debugger attaches over TCP (the socket layer's login handshake, then
// requests of a 16-byte header and replies of a 12-byte one, tools/debug_client speaks it), holds
// the game paused, steps bytecode, sets breakpoints and reads the game's state.
//
// The link is off unless start-up opens it (-debugger, -debugport): while off there is no socket
// and no thread, and every service below returns at once, so the game runs as without it. It
// listens on 127.0.0.1 unless told another address. Main thread only (a modal dialog's wait
// serves it there, Debug_ServeDuringDialog), but for Debug_AppendOutput, which any thread's console
// line reaches.
//
// What a debugger can cost a frame is bounded: each service answers at most 64 requests, makes
// at most 8 MiB of replies and spends at most 4 ms (its first request always goes through), no
// reply of a request's making passes 16 MiB, and replies go out as the socket takes them, never
// waited for: a debugger that leaves 16 MiB of them unread for 5 s is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t DEBUG_DEFAULT_PORT = 6502;

struct DebugLinkSettings {
    int32_t port = DEBUG_DEFAULT_PORT;  // 0: a port the system picks
    std::string address = "127.0.0.1";
    bool waitForDebugger = false;  // start held until a debugger releases the game
};

// Opens the listening socket; false (with a console line) when it cannot.
bool Debug_InitRemoteInterface(const DebugLinkSettings& settings);
// Closes the link and forgets any debugger (game end, tests).
void Debug_Shutdown();
// The port listened on; 0 while off.
int32_t Debug_ServerPort();

// Per frame, after the profiler's end of frame: accepts, reads and answers the debugger.
void Debug_Update();
// Once per frame: breakpoints suspended by a restart are armed again.
void Debug_RearmBreakpoints();
// Holds the game until the debugger releases it; 1 when it asked for a step, else 0.
int32_t Debug_PauseLoop();

bool Debug_IsConnected();
bool Debug_IsPaused();
void Debug_SetPaused(bool paused);
// Start-up at script preparation: keeps servicing the link until a debugger has released the
// game and sent its breakpoints (only when the link waits for one).
void Debug_WaitForDebugger();

// Around a modal dialog while a debugger is connected: the game is held in the dialog's wait, which
// serves the link once a look (Debug_ServeDuringDialog) and sleeps on the answered socket (-1:
// none) beside the dialog's own. The profiler is paused meanwhile.
void Debug_DialogBegins();
int Debug_ServeDuringDialog();
void Debug_DialogEnds();

// Console lines for the next status reply (at most 32,766 characters are kept). Any thread.
void Debug_AppendOutput(const char* text);
// The framed text of an error shown while a debugger is connected: the next frame state carries it.
void Debug_ReportError(const char* text);

// One request (header and payload) from the debugger; the reply, when the command has one, is
// built in reply from position 0 and the answer is true. Bytes are outside input: a request that
// is not whole or not honest is refused with a console line and never read past its end.
bool ProcessDebugPacket(const uint8_t* bytes, size_t length, std::vector<uint8_t>* reply);

// Start-up hands over the loaded debug-information file (null: none), sent whole on request.
void Debug_SetDebugFile(const uint8_t* bytes, size_t size);
// Start-up hands over the main loop's pacing switch, which the status request turns off and on.
void Debug_SetPacingHook(void (*pacing)(bool on));
