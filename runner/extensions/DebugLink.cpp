#include "runner/extensions/DebugLink.h"

#include <algorithm>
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
#include "runner/extensions/Video_Player.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/input/Window_Main.h"
#include "runner/input/Window_Messages.h"
#include "runner/network/Net_Socket.h"
#include "runner/rooms/Room_Switch.h"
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
constexpr int READS_PER_STEP = 16;
constexpr int REQUESTS_PER_STEP = 64;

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

// The pending bytes from their start on: the login answer, then requests. Each step handles at
// most REQUESTS_PER_STEP requests and reads at most READS_PER_STEP times, so a flood of requests
// holds no frame for longer than that; what it sent beyond waits in the system's socket buffer.
// Handled bytes are passed over by moving the buffer's start, and the buffer is closed up once a
// step, so many requests in one read cost no copy each.
enum class Front { Handled, Waiting, Dropped };

// Skips bytes that begin no request up to where one could begin (the stream is answered again from
// there) and says so once.
void SkipToRequest(PendingBuffer& pending) {
    const uint8_t* bytes = pending.Bytes();
    const size_t size = pending.Size();
    size_t at = 1;
    while (at < size && !DebugLink_IsRequestStart(bytes + at, size - at)) ++at;
    DebugConsole->Printf("Debugger: %zu bytes that begin no request, skipped\n", at);
    pending.start += at;
}

Front HandleFront(DebugClient* client) {
    PendingBuffer& pending = client->pending;
    if (!client->loggedIn) {
        if (pending.Size() < NET_ANSWER_SIZE) return Front::Waiting;
        const uint8_t* answer = pending.Bytes();
        pending.start += NET_ANSWER_SIZE;
        Deliver(answer, NET_ANSWER_SIZE);
        return g_link.client == client ? Front::Handled : Front::Dropped;
    }
    size_t length = 0;
    switch (DebugLink_MeasureRequest(pending.Bytes(), pending.Size(), &length)) {
        case RequestExtent::More: return Front::Waiting;
        case RequestExtent::TooLong:
            DebugConsole->Printf("Debugger: a request of more than %u bytes, closing\n", unsigned(NET_MAX_PACKET));
            DropClient();
            return Front::Dropped;
        case RequestExtent::NotARequest: SkipToRequest(pending); return Front::Handled;
        case RequestExtent::Whole: break;
    }
    const uint8_t* request = pending.Bytes();
    pending.start += length;
    // The request's bytes stay where they are until the step closes the buffer up.
    Deliver(request, length);
    // A reply that could not be sent dropped the client.
    return g_link.client == client ? Front::Handled : Front::Dropped;
}

// One read into the buffer's end; false when nothing more came now or the client went.
bool Receive(DebugClient* client) {
    std::vector<uint8_t>& data = client->pending.data;
    const size_t held = data.size();
    data.resize(held + READ_CHUNK);
    const ssize_t n = recv(client->fd, data.data() + held, READ_CHUNK, MSG_DONTWAIT);
    const int error = errno;
    data.resize(held + size_t(std::max<ssize_t>(n, 0)));
    if (n > 0) return true;
    if (n == 0 || (error != EAGAIN && error != EWOULDBLOCK && error != EINTR)) DropClient();
    return false;
}

void CloseUp(PendingBuffer& pending) {
    if (pending.start == 0) return;
    pending.data.erase(pending.data.begin(), pending.data.begin() + ptrdiff_t(pending.start));
    pending.start = 0;
}

void ReadClient() {
    DebugClient* client = g_link.client;
    int handled = 0, reads = 0;
    for (;;) {
        Front front = Front::Waiting;
        while (handled < REQUESTS_PER_STEP && !client->pending.Empty() &&
               (front = HandleFront(client)) == Front::Handled)
            ++handled;
        if (front == Front::Dropped) return;
        if (handled >= REQUESTS_PER_STEP || reads == READS_PER_STEP) break;
        // Room for what comes: what was handled goes. Then as much as has come (within the step's
        // reads) before the front is measured again, so a long request is not measured each read.
        CloseUp(client->pending);
        const int before = reads;
        while (reads < READS_PER_STEP && Receive(client)) ++reads;
        if (g_link.client != client) return;
        if (reads == before) break;
    }
    CloseUp(client->pending);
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
    DebugLink_Output().Close();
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
    DebugLink_Output().Open();
    DebugConsole->Printf("Debugger listening on %s:%d\n", Net_DottedText(address).c_str(), g_link.port);
    DebugLink_InstallInterpreter(true);
    return true;
}

void Debug_Shutdown() {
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

void DebugOutput::Open() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open = true;
}

void DebugOutput::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_open = m_made = false;
    std::string().swap(m_text);
}

void DebugOutput::Append(const char* text) {
    const size_t n = std::strlen(text);
    std::lock_guard<std::mutex> hold(m_lock);
    if (!m_open) return;
    if (!m_made) {
        m_text.reserve(DEBUG_OUTPUT_CAPACITY);
        m_made = true;
    }
    if (m_text.size() + n <= DEBUG_OUTPUT_LIMIT) m_text.append(text, n);
}

std::string DebugOutput::Take() {
    std::lock_guard<std::mutex> hold(m_lock);
    std::string taken = m_text;
    m_text.clear();
    return taken;
}

bool DebugOutput::Made() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_made;
}

DebugOutput& DebugLink_Output() {
    static DebugOutput output;
    return output;
}

void Debug_AppendOutput(const char* text) {
    if (text != nullptr) DebugLink_Output().Append(text);
}

void Debug_ReportError(const char* text) {
    if (g_link.listenFd >= 0 && text != nullptr) g_link.pendingError = text;
}
