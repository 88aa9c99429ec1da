#include "runner/extensions/DebugLink.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/extensions/DebugLink_Internal.h"
#include "runner/extensions/Debug_Pick.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/network/Net_Socket.h"
#include "runner/rooms/drawing/Draw_DebugOverlay.h"
#include "runner/runtime/errors/Console.h"
#include "runner/runtime/support/Extension_Hook.h"
#include "runner/runtime/support/Profiler.h"
#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/vm/VM_Debugger.h"

namespace {

constexpr int SEND_WAIT_MS = 5000;
constexpr int PAUSE_POLL_MS = 16;
constexpr size_t READ_CHUNK = 65536;

DebugLinkState g_link;

// Every byte, waiting while the socket is full: a reply is one whole message.
bool SendAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const int64_t sent = Net_Send(fd, bytes, length);
        if (sent > 0) {
            bytes += sent;
            length -= size_t(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, SEND_WAIT_MS) <= 0) return false;
    }
    return true;
}

void SetConnected(bool connected) {
    g_link.connected = connected;
    DebugConsole->Printf("%s", connected ? "Debugger connected\n" : "Debugger disconnected\n");
    if (connected) return;
    DebugLink_Pacing(true);
    Profiler_SetEnabled(false);
}

void DropClient() {
    DebugClient* client = g_link.client;
    if (client == nullptr) return;
    g_link.client = nullptr;
    const bool wasConnected = client->loggedIn;
    Net_CloseSocket(&client->fd);
    delete client;
    if (wasConnected) {
        VM_ClearBreakpoints();
        Debug_SetPaused(false);
        SetConnected(false);
    }
}

// A second debugger is turned away: the link serves one.
void Accept() {
    const int fd = accept4(g_link.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    if (g_link.client != nullptr) {
        Net_Send(fd, NET_REFUSAL, NET_REFUSAL_SIZE);
        ::close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* client = new DebugClient;
    client->fd = fd;
    g_link.client = client;
    if (!SendAll(fd, reinterpret_cast<const uint8_t*>(NET_GREETING), NET_GREETING_SIZE)) DropClient();
}

void Deliver(const uint8_t* packet, size_t length) {
    DebugClient* client = g_link.client;
    if (client == nullptr) return;
    if (!client->loggedIn) {
        if (!Net_IsAnswer(packet, length)) {
            DebugConsole->Printf("ERROR: login failed\n");
            DropClient();
            return;
        }
        const std::vector<uint8_t> reply = Net_Reply();
        if (!SendAll(client->fd, reply.data(), reply.size())) return DropClient();
        client->loggedIn = true;
        SetConnected(true);
        return;
    }
    if (ProcessDebugPacket(packet, length, &client->reply) &&
        !SendAll(client->fd, client->reply.data(), client->reply.size()))
        DropClient();
}

// The next whole packet at the front of the pending bytes: the login answer, then requests whose
// third word is their total length (TCP joins and splits reads, so a read is no request). 0 when
// more bytes are needed, -1 when the bytes cannot be a request.
int64_t NextPacketLength(const DebugClient& client) {
    const std::vector<uint8_t>& p = client.pending.data;
    if (!client.loggedIn) return p.size() >= NET_ANSWER_SIZE ? int64_t(NET_ANSWER_SIZE) : 0;
    if (p.size() < DEBUG_REQUEST_HEADER) return 0;
    const uint32_t total = Net_ReadU32(p.data() + 8);
    if (Net_ReadU32(p.data()) != NET_DEBUG_MAGIC || Net_ReadU32(p.data() + 4) != NET_DEBUG_HEADER ||
        total < DEBUG_REQUEST_HEADER || total > NET_MAX_PACKET)
        return -1;
    return p.size() >= total ? int64_t(total) : 0;
}

// Reads what the debugger sent and handles each whole request.
void ReadClient() {
    DebugClient* client = g_link.client;
    client->receive.resize(READ_CHUNK);
    for (;;) {
        const ssize_t n = recv(client->fd, client->receive.data(), client->receive.size(), MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return DropClient();
        if (n < 0) return;
        std::vector<uint8_t>& pending = client->pending.data;
        pending.insert(pending.end(), client->receive.data(), client->receive.data() + n);
        for (int64_t length; (length = NextPacketLength(*client)) != 0;) {
            if (length < 0) {
                DebugConsole->Printf("Debugger: %zu bytes that are no request (or one past %u bytes), closing\n",
                                     pending.size(), unsigned(NET_MAX_PACKET));
                return DropClient();
            }
            const std::vector<uint8_t> packet(pending.begin(), pending.begin() + length);
            pending.erase(pending.begin(), pending.begin() + length);
            Deliver(packet.data(), packet.size());
            // A reply that could not be sent dropped the client.
            if (g_link.client != client) return;
        }
    }
}

void PollServer() {
    if (g_link.listenFd < 0 || g_link.serving) return;
    g_link.serving = true;
    Accept();
    if (g_link.client != nullptr) ReadClient();
    g_link.serving = false;
}

void RecordFrameSample() {
    const float fps = DebugOverlay_Fps();
    if (DebugLink_Version2()) {
        if (g_link.samples.size() < DEBUG_FRAME_SAMPLES) g_link.samples.push_back(fps);
    } else {
        g_link.sampleSum += fps;
        ++g_link.sampleCount;
    }
}

void CloseServer() {
    DropClient();
    Net_CloseSocket(&g_link.listenFd);
    g_link.port = 0;
    DebugLink_InstallInterpreter(false);
}

}  // namespace

DebugLinkState& DebugLink() { return g_link; }
void DebugLink_Poll() { PollServer(); }
int DebugLink_WaitSocket() { return g_link.client != nullptr ? g_link.client->fd : g_link.listenFd; }
bool DebugLink_Version2() { return Game_Header().version2; }

bool Debug_InitRemoteInterface(const DebugLinkSettings& settings) {
    Debug_Shutdown();
    in_addr address{};
    if (!Net_Resolve(settings.address.c_str(), &address)) {
        MainConsole->Printf("Debugger: %s is not an address to listen on\n", settings.address.c_str());
        return false;
    }
    int fd = Net_NewSocket(false);
    const int one = 1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr = address;
    at.sin_port = htons(uint16_t(settings.port));
    socklen_t size = sizeof at;
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd, 4) != 0 ||
        !Net_SetNonBlocking(fd, true) || getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        MainConsole->Printf("Debugger: cannot listen on %s:%d (%s)\n", settings.address.c_str(), int(settings.port),
                            std::strerror(errno));
        Net_CloseSocket(&fd);
        return false;
    }
    g_link.listenFd = fd;
    g_link.port = ntohs(at.sin_port);
    g_link.waitForDebugger = settings.waitForDebugger;
    g_link.paused = settings.waitForDebugger;
    DebugConsole->Printf("Debugger listening on %s:%d\n", Net_DottedText(address).c_str(), g_link.port);
    DebugLink_InstallInterpreter(true);
    return true;
}

void Debug_Shutdown() {
    Debug_StopThread();
    CloseServer();
    VM_ClearBreakpoints();
    g_link = DebugLinkState{};
}

int32_t Debug_ServerPort() { return g_link.port; }
bool Debug_IsConnected() { return g_link.connected; }
bool Debug_IsPaused() { return g_link.listenFd >= 0 && g_link.paused; }

void Debug_Update() {
    if (g_link.listenFd < 0 || g_link.serving) return;
    g_link.lastService = Timing_GetMicroseconds();
    VM_RestoreBreakpoints();
    PollServer();
    VM_ArmBreakpoints();
    if (g_link.waitForDebugger && !g_link.paused) g_link.waitForDebugger = false;
    if (g_link.paused)
        Debug_PickInstance();
    else
        RecordFrameSample();
    if (!g_link.connected && g_link.quitRequested) {
        DebugConsole->Printf("Killing debug server\n");
        CloseServer();
        g_link = DebugLinkState{};
    }
}

int32_t Debug_PauseLoop() {
    if (g_link.listenFd < 0 || g_link.serving) return 0;
    g_link.paused = true;
    Profiler_SetPaused(true);
    while (g_link.paused && !Run_QuitPosted() && g_link.listenFd >= 0) {
        Debug_PickInstance();
        g_link.lastService = Timing_GetMicroseconds();
        Run_PumpMessages();
        PollServer();
        if (VMDebugger_State().stepMode >= 0) return 1;
        // Waits on the debugger's socket rather than spinning; the window is pumped each round.
        pollfd p{g_link.client != nullptr ? g_link.client->fd : g_link.listenFd, POLLIN, 0};
        poll(&p, 1, PAUSE_POLL_MS);
    }
    return 0;
}

void Debug_SetPaused(bool paused) {
    Profiler_SetPaused(paused);
    g_link.paused = paused;
    // A step asked for before is over: the next one records its own line.
    VMDebugger_State().stepLine = -1;
    VMDebugger_State().stepSource = nullptr;
    // A released game takes the desktop back from the debugger.
    if (!paused) Window_BringToFront();
}

void Debug_WaitForDebugger() {
    if (g_link.listenFd < 0 || !g_link.waitForDebugger) return;
    DebugConsole->Printf("Waiting for debugger to connect...\n");
    while (g_link.listenFd >= 0 && (g_link.waitForDebugger || !g_link.breakpointsReceived) && !Run_QuitPosted()) {
        Run_PumpMessages();
        Debug_Update();
        pollfd p{g_link.client != nullptr ? g_link.client->fd : g_link.listenFd, POLLIN, 0};
        poll(&p, 1, PAUSE_POLL_MS);
    }
}

void Debug_AppendOutput(const char* text) {
    if (g_link.listenFd < 0 || text == nullptr) return;
    if (!g_link.outputMade) {
        g_link.output.reserve(DEBUG_OUTPUT_CAPACITY);
        g_link.outputMade = true;
    }
    const size_t n = std::strlen(text);
    if (g_link.output.size() + n <= DEBUG_OUTPUT_LIMIT) g_link.output.append(text, n);
}

void Debug_ReportError(const char* text) {
    if (g_link.listenFd >= 0 && text != nullptr) g_link.pendingError = text;
}

namespace {
bool IsConnectedHook() { return Debug_IsConnected(); }
void PauseHook() { Debug_PauseLoop(); }
}  // namespace

void Extensions_InstallHooks() {
    RuntimeHooks& h = Runtime_Hooks();
    h.debuggerConnected = IsConnectedHook;
    h.debuggerOutput = Debug_AppendOutput;
    h.debuggerReportError = Debug_ReportError;
    h.debuggerPause = PauseHook;
    h.debuggerDialogBegins = Debug_StartThread;
    h.debuggerDialogEnds = Debug_StopThread;
    h.findExtensionFunction = Extension_FindFunctionId;
    Runtime_SetExtensionCallHook(Extension_CallFunction);
}
