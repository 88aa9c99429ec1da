// 100 loopback clients each echoing 64-byte framed packets. The runner's side is what a game does:
// a framed server made by network_create_server, every packet arriving as a networking event that
// the game's handler reads from async_load and answers with network_send_packet, each through its
// built-in row. Beside it, a plain C++ echo server over poll() serves the same clients the same
// packets. Both servers step on the benchmark's thread, frames back to back as an unpaced game.
//
// Two measures each:
//   - live (BM_*FramedEcho): the clients run on threads of their own with one packet each in
//     flight; packets/s (items), the p99 round trip (p99_us) and the server thread's processor time
//     per packet. On a busy machine these move with whatever else runs.
//   - one step (BM_*FramedEchoStep): every client has one packet waiting and the timed step
//     answers all of them; the clients' side runs with the timer stopped. Its rate is the server's
//     own capacity, from processor time, and holds still on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <functional>
#include <cstring>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/network/Net_Frames.h"
#include "runner/network/Network_Floor.h"
#include "runner/network/Network_Sockets.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit_Value.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"
#include "tests/support/Free_Port.h"

namespace {

constexpr int CLIENTS = 100;
constexpr size_t PAYLOAD = 64;
using Clock = std::chrono::steady_clock;

int ConnectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return fd;
}

bool ReadFully(int fd, uint8_t* out, size_t n, const std::function<void()>& step) {
    size_t got = 0;
    for (int round = 0; round < 100000 && got < n; ++round) {
        step();
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) != 1) continue;
        const ssize_t r = recv(fd, out + got, n - got, 0);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return got == n;
}

// The clients, on threads of their own: each keeps one framed packet in flight and sends the
// next as soon as its echo is back, so 100 packets are always on their way to the server. They are
// spread over a few threads so that the clients' own sends and reads do not limit what a server
// can answer: the server under test is the only single-threaded part.
constexpr int CLIENT_THREADS = 2;

struct EchoClients {
    std::vector<int> fds;
    std::vector<std::vector<double>> latencies = std::vector<std::vector<double>>(CLIENT_THREADS);
    std::atomic<bool> stop{false};
    std::atomic<int64_t> echoes{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    std::vector<uint8_t> packet = Net_Frame(std::vector<uint8_t>(PAYLOAD, 0x5A).data(), PAYLOAD);
    ~EchoClients() {
        Stop();
        for (int fd : fds) close(fd);
    }
    void Start() {
        for (int t = 0; t < CLIENT_THREADS; ++t) threads.emplace_back([this, t] { Run(t); });
    }
    void Stop() {
        stop = true;
        for (std::thread& t : threads)
            if (t.joinable()) t.join();
    }
    void Run(int thread) {
        std::vector<int> mine;
        for (size_t i = size_t(thread); i < fds.size(); i += CLIENT_THREADS) mine.push_back(fds[i]);
        std::vector<Clock::time_point> sent(mine.size());
        std::vector<size_t> got(mine.size(), 0);
        std::vector<pollfd> polls(mine.size());
        std::vector<double>& seen = latencies[size_t(thread)];
        uint8_t in[256];
        for (size_t i = 0; i < mine.size(); ++i) {
            sent[i] = Clock::now();
            send(mine[i], packet.data(), packet.size(), MSG_NOSIGNAL);
        }
        while (!stop) {
            for (size_t i = 0; i < mine.size(); ++i) polls[i] = {mine[i], POLLIN, 0};
            if (poll(polls.data(), nfds_t(polls.size()), 10) <= 0) continue;
            for (size_t i = 0; i < mine.size(); ++i) {
                if ((polls[i].revents & POLLIN) == 0) continue;
                const ssize_t r = recv(mine[i], in, packet.size() - got[i], 0);
                if (r <= 0) {
                    failed = true;
                    return;
                }
                got[i] += size_t(r);
                if (got[i] < packet.size()) continue;
                const Clock::time_point now = Clock::now();
                seen.push_back(std::chrono::duration<double, std::micro>(now - sent[i]).count());
                ++echoes;
                got[i] = 0;
                sent[i] = now;
                send(mine[i], packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        }
    }
    double P99() {
        std::vector<double> all;
        for (const std::vector<double>& l : latencies) all.insert(all.end(), l.begin(), l.end());
        if (all.empty()) return 0;
        std::sort(all.begin(), all.end());
        return all[std::min(all.size() - 1, size_t(double(all.size()) * 0.99))];
    }
};

double Micros(const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); }

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

// Steps the server for the benchmark's iterations (one step each, back to back as an unpaced game
// runs its frames) with the clients running. Beside packets/s and the p99 round trip it counts the
// server thread's own processor time per packet, which a busy machine disturbs far less than the
// rates.
void RunEcho(benchmark::State& state, EchoClients& clients, const std::function<void()>& step) {
    clients.Start();
    const int64_t before = clients.echoes;
    const double cpuBefore = ThreadCpuMicros();
    for (auto _ : state) step();
    const double cpu = ThreadCpuMicros() - cpuBefore;
    const int64_t done = clients.echoes - before;
    clients.Stop();
    if (clients.failed) state.SkipWithError("a client lost its connection");
    state.SetItemsProcessed(done);
    state.counters["p99_us"] = clients.P99();
    state.counters["server_cpu_us_per_packet"] = done > 0 ? cpu / double(done) : 0;
}

// The game's handler of the networking event, as compiled game code runs it: its string constants
// made once, each key read from async_load with ds_map_find_value, the echo sent with
// network_send_packet, every call through its built-in row.
BuiltinHandler g_sendPacket = nullptr;
BuiltinHandler g_findValue = nullptr;
int64_t* g_served = nullptr;
const qn::ConstString KEY_TYPE("type"), KEY_ID("id"), KEY_BUFFER("buffer"), KEY_SIZE("size");

double FindReal(int32_t map, const qn::ConstString& key) {
    RValue args[2] = {RValue_MakeReal(map), key.Get()};
    RValue result = RValue_MakeUndefined();
    g_findValue(&result, nullptr, nullptr, 2, args);
    const double value = RValue_ToReal(&result);
    RValue_Free(&result);
    return value;
}

void GameEchoHandler(int32_t eventNumber, int32_t) {
    if (eventNumber != ASYNC_EVENT_NETWORKING) return;
    const int32_t map = DsMap_GetAsyncLoad();
    if (FindReal(map, KEY_TYPE) != NET_EVENT_DATA) return;
    RValue args[3] = {RValue_MakeReal(FindReal(map, KEY_ID)), RValue_MakeReal(FindReal(map, KEY_BUFFER)),
                      RValue_MakeReal(FindReal(map, KEY_SIZE))};
    RValue result = RValue_MakeUndefined();
    g_sendPacket(&result, nullptr, nullptr, 3, args);
    if (result.val > 0 && g_served != nullptr) ++*g_served;
}

// The runner's side: a framed server made by network_create_server, the game's handler behind
// the networking event, and clients that went through the greeting, answer and reply.
struct RunnerEcho {
    int port = FreePort(false);
    int64_t served = 0;  // packets the game's handler answered
    static void Step() {
        Network_Update();
        AsyncRequests_Poll();
    }
    RunnerEcho() {
        MemoryManager_EnablePools();  // as start-up leaves the manager
        int32_t id = -1;
        if (!Function_FindId("buffer_create", &id)) Buffer_RegisterBuiltins();
        if (!Function_FindId("network_create_socket", &id)) Network_RegisterBuiltins();
        if (!Function_FindId("ds_map_find_value", &id)) Ds_RegisterBuiltins();
        Function_FindId("ds_map_find_value", &id);
        Function_GetRow(id, nullptr, &g_findValue, nullptr);
        Function_FindId("network_send_packet", &id);
        Function_GetRow(id, nullptr, &g_sendPacket, nullptr);
        Function_FindId("network_create_server", &id);
        BuiltinHandler create = nullptr;
        Function_GetRow(id, nullptr, &create, nullptr);
        g_served = &served;
        AsyncEvent_SetPerformer(GameEchoHandler);
        RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(port), RValue_MakeReal(CLIENTS)};
        RValue server = RValue_MakeUndefined();
        create(&server, nullptr, nullptr, 3, args);
    }
    ~RunnerEcho() {
        Network_Shutdown();
        AsyncRequests_Poll();
        AsyncEvent_SetPerformer(nullptr);
        Buffer_FreeAll();
        g_served = nullptr;
    }
    // A client through the handshake; -1 when the server did not answer.
    int Connect() {
        const int fd = ConnectTo(port);
        uint8_t greeting[NET_GREETING_SIZE];
        uint8_t reply[NET_REPLY_SIZE];
        const auto answer = Net_Answer();
        if (!ReadFully(fd, greeting, sizeof greeting, Step) ||
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != ssize_t(answer.size()) ||
            !ReadFully(fd, reply, sizeof reply, Step)) {
            close(fd);
            return -1;
        }
        return fd;
    }
};

// The same echo written as plain C++: poll, read, cut framed packets, send them back.
struct PlainEcho {
    int port = FreePort(false);
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    int64_t served = 0;
    std::vector<int> clients;
    std::vector<std::vector<uint8_t>> pending;
    PlainEcho() {
        const int one = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener, 128);
    }
    ~PlainEcho() {
        for (int fd : clients) close(fd);
        close(listener);
    }
    void Step() {
        std::vector<pollfd> polls;
        polls.push_back({listener, POLLIN, 0});
        for (int fd : clients) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), nfds_t(polls.size()), 0) <= 0) return;
        uint8_t in[65536];
        for (size_t i = 1; i < polls.size(); ++i) {
            if ((polls[i].revents & POLLIN) == 0) continue;
            const ssize_t r = recv(clients[i - 1], in, sizeof in, 0);
            if (r <= 0) continue;
            std::vector<uint8_t>& p = pending[i - 1];
            p.insert(p.end(), in, in + r);
            size_t at = 0;
            while (p.size() - at >= 12) {
                const size_t total = 12 + Net_ReadU32(p.data() + at + 8);
                if (p.size() - at < total) break;
                send(clients[i - 1], p.data() + at, total, MSG_NOSIGNAL);
                ++served;
                at += total;
            }
            p.erase(p.begin(), p.begin() + long(at));
        }
        if ((polls[0].revents & POLLIN) != 0) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                clients.push_back(fd);
                pending.emplace_back();
            }
        }
    }
    int Connect() {
        const int fd = ConnectTo(port);
        const size_t before = clients.size();
        for (int s = 0; s < 1000 && clients.size() == before; ++s) Step();
        return fd;
    }
};

// The live echo: clients on their own threads, the server stepped on this one.
template <typename Server>
void LiveEcho(benchmark::State& state) {
    Server server;
    EchoClients clients;
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = server.Connect();
        if (fd < 0) {
            state.SkipWithError("a client was not admitted");
            return;
        }
        clients.fds.push_back(fd);
    }
    RunEcho(state, clients, [&] { server.Step(); });
}

// One step's work measured alone: every client has one packet waiting, the step reads and answers
// them all. The clients' sends and reads happen with the timer stopped, so the figure is the
// server's own cost per packet whatever else the machine runs; the live echo above shows what it
// makes of that with clients in flight.
template <typename Server>
void BatchEcho(benchmark::State& state) {
    Server server;
    std::vector<int> fds;
    for (int i = 0; i < CLIENTS; ++i) {
        const int fd = server.Connect();
        if (fd < 0) {
            state.SkipWithError("a client was not admitted");
            for (int f : fds) close(f);
            return;
        }
        fds.push_back(fd);
    }
    const std::vector<uint8_t> packet = Net_Frame(std::vector<uint8_t>(PAYLOAD, 0x5A).data(), PAYLOAD);
    bool lost = false;
    double user = 0, system = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int fd : fds) send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
        const int64_t target = server.served + int64_t(fds.size());
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        state.ResumeTiming();
        for (int round = 0; round < 100000 && server.served < target; ++round) server.Step();
        state.PauseTiming();
        getrusage(RUSAGE_THREAD, &after);
        user += Micros(after.ru_utime) - Micros(before.ru_utime);
        system += Micros(after.ru_stime) - Micros(before.ru_stime);
        uint8_t in[256];
        for (int fd : fds) {
            size_t got = 0;
            while (!lost && got < packet.size()) {
                pollfd p{fd, POLLIN, 0};
                const ssize_t r = poll(&p, 1, 5000) == 1 ? recv(fd, in, packet.size() - got, 0) : -1;
                if (r <= 0) lost = true;
                got += r > 0 ? size_t(r) : 0;
            }
        }
        state.ResumeTiming();
        if (lost) break;
    }
    if (lost) state.SkipWithError("an echo did not come back");
    state.SetItemsProcessed(state.iterations() * int64_t(fds.size()));
    // The step's processor time per packet, in the program and in the system's socket calls.
    const double packets = double(state.iterations()) * double(fds.size());
    state.counters["user_us_per_packet"] = packets > 0 ? user / packets : 0;
    state.counters["system_us_per_packet"] = packets > 0 ? system / packets : 0;
    for (int fd : fds) close(fd);
}

void BM_RunnerFramedEcho(benchmark::State& state) { LiveEcho<RunnerEcho>(state); }
BENCHMARK(BM_RunnerFramedEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);
void BM_PlainPollFramedEcho(benchmark::State& state) { LiveEcho<PlainEcho>(state); }
BENCHMARK(BM_PlainPollFramedEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);
void BM_RunnerFramedEchoStep(benchmark::State& state) { BatchEcho<RunnerEcho>(state); }
BENCHMARK(BM_RunnerFramedEchoStep)->Unit(benchmark::kMicrosecond);
void BM_PlainPollFramedEchoStep(benchmark::State& state) { BatchEcho<PlainEcho>(state); }
BENCHMARK(BM_PlainPollFramedEchoStep)->Unit(benchmark::kMicrosecond);

}  // namespace
