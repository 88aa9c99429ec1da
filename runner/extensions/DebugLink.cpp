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

constexpr int PAUSE_POLL_MS = 16;
constexpr size_t READ_CHUNK = 65536;
constexpr int READS_PER_STEP = 16;

DebugLinkState g_link;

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
        send(fd, NET_REFUSAL, NET_REFUSAL_SIZE, MSG_DONTWAIT | MSG_NOSIGNAL);
        ::close(fd);
        return;
    }
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto* client = new DebugClient;
    client->fd = fd;
    g_link.client = client;
    DebugReply greeting;
    greeting.bytes.assign(NET_GREETING, NET_GREETING + NET_GREETING_SIZE);
    client->outbox.Add(std::move(greeting));
}

// What the outbox can send now; a socket that failed drops the debugger.
bool Flush(DebugClient* client, DebugLinkStep& step) {
    if (client->outbox.Send(client->fd, step)) return true;
    DropClient();
    return false;
}

void Deliver(const uint8_t* packet, size_t length, DebugLinkStep& step) {
    DebugClient* client = g_link.client;
    if (client == nullptr) return;
    DebugReply reply;
    if (!client->loggedIn) {
        if (!Net_IsAnswer(packet, length)) {
            DebugConsole->Printf("ERROR: login failed\n");
            DropClient();
            return;
        }
        reply.bytes = Net_Reply();
        client->outbox.Add(std::move(reply));
        client->loggedIn = true;
        SetConnected(true);
    } else if (DebugLink_HandleRequest(packet, length, &reply)) {
        step.bytes += reply.bytes.size();
        client->outbox.Add(std::move(reply));
    }
    // Game code a request ran (a watch) may have ended the link.
    if (g_link.client == client) Flush(client, step);
}

// The pending bytes from their start on: the login answer, then requests. A service answers
// requests while it has requests, bytes and time left (DebugLinkStep) and the debugger has taken
// enough of its replies (DebugOutbox::Full), and reads at most READS_PER_STEP times, so no request
// flood, costly request or reader that does not read holds a frame; what a debugger sent beyond
// waits in the system's socket buffer. Handled bytes are passed over by moving the buffer's start,
// and the buffer is closed up once a service, so many requests in one read cost no copy each.
enum class Front { Handled, Waiting, Dropped };

bool Answering(const DebugClient* client, const DebugLinkStep& step) {
    return step.requests < DEBUG_STEP_REQUESTS && !step.Spent(Timing_GetMicroseconds()) && !client->outbox.Full();
}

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

Front HandleFront(DebugClient* client, DebugLinkStep& step) {
    PendingBuffer& pending = client->pending;
    if (!client->loggedIn) {
        if (pending.Size() < NET_ANSWER_SIZE) return Front::Waiting;
        const uint8_t* answer = pending.Bytes();
        pending.start += NET_ANSWER_SIZE;
        Deliver(answer, NET_ANSWER_SIZE, step);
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
    ++step.requests;
    // The request's bytes stay where they are until the service closes the buffer up.
    Deliver(request, length, step);
    // A socket that failed dropped the client.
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

void ReadClient(DebugClient* client, DebugLinkStep& step) {
    int reads = 0;
    for (;;) {
        Front front = Front::Waiting;
        while (Answering(client, step) && !client->pending.Empty() &&
               (front = HandleFront(client, step)) == Front::Handled) {
        }
        if (front == Front::Dropped) return;
        if (!Answering(client, step) || reads == READS_PER_STEP) break;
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

// A debugger that has taken none of a full outbox for the send wait reads no more: it goes, so
// that its replies are not kept for it.
void DropIfNotReading(DebugClient* client) {
    if (!client->outbox.Full() || client->outbox.Idle(Timing_GetMicroseconds()) < DEBUG_SEND_WAIT_MICROSECONDS)
        return;
    DebugConsole->Printf("Debugger: %llu bytes of replies not read for %d s, closing\n",
                         static_cast<unsigned long long>(client->outbox.Held()),
                         int(DEBUG_SEND_WAIT_MICROSECONDS / 1000000));
    DropClient();
}

// What is owed goes first, then requests, then what they made.
void ServeClient(DebugClient* client, DebugLinkStep& step) {
    if (!Flush(client, step)) return;
    ReadClient(client, step);
    if (g_link.client != client || !Flush(client, step)) return;
    DropIfNotReading(client);
}

void PollServer() {
    if (g_link.listenFd < 0 || g_link.serving) return;
    g_link.serving = true;
    DebugLinkStep step;
    step.start = Timing_GetMicroseconds();
    Accept();
    if (g_link.client != nullptr) ServeClient(g_link.client, step);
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
short DebugLink_WaitEvents() {
    return short(POLLIN | (g_link.client != nullptr && !g_link.client->outbox.Empty() ? POLLOUT : 0));
}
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
        pollfd p{DebugLink_WaitSocket(), DebugLink_WaitEvents(), 0};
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
        pollfd p{DebugLink_WaitSocket(), DebugLink_WaitEvents(), 0};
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
