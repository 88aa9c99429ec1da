// 100 loopback clients each echoing 64-byte framed packets. The runner's side is what a game does:
// a framed server made by network_create_server, every packet arriving as a networking event that
// the game's handler answers with network_send_packet through its built-in row. Beside it, a plain
// C++ echo server over poll() serves the same clients the same packets. Both run on this thread,
// stepping in turn with the clients, so the figures compare the work per packet, not scheduling.
// Counters: packets/s (items) and the p99 round trip in microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <chrono>
#include <functional>
#include <cstring>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/network/Net_Frames.h"
#include "runner/network/Network_Sockets.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/values/RValue_Convert.h"
#include "runner/runtime/values/RefString.h"

namespace {

constexpr int CLIENTS = 100;
constexpr size_t PAYLOAD = 64;
using Clock = std::chrono::steady_clock;

int FreeTcpPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t size = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    close(fd);
    return ntohs(a.sin_port);
}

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

// The clients, on a thread of their own: each keeps one framed packet in flight and sends the
// next as soon as its echo is back, so 100 packets are always on their way to the server.
struct EchoClients {
    std::vector<int> fds;
    std::vector<double> latencies;
    std::atomic<bool> stop{false};
    std::atomic<int64_t> echoes{0};
    std::atomic<bool> failed{false};
    std::thread thread;
    std::vector<uint8_t> packet = Net_Frame(std::vector<uint8_t>(PAYLOAD, 0x5A).data(), PAYLOAD);
    ~EchoClients() {
        Stop();
        for (int fd : fds) close(fd);
    }
    void Start() {
        thread = std::thread([this] { Run(); });
    }
    void Stop() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    void Run() {
        std::vector<Clock::time_point> sent(fds.size());
        std::vector<size_t> got(fds.size(), 0);
        std::vector<pollfd> polls(fds.size());
        uint8_t in[256];
        for (size_t i = 0; i < fds.size(); ++i) {
            sent[i] = Clock::now();
            send(fds[i], packet.data(), packet.size(), MSG_NOSIGNAL);
        }
        while (!stop) {
            for (size_t i = 0; i < fds.size(); ++i) polls[i] = {fds[i], POLLIN, 0};
            if (poll(polls.data(), nfds_t(polls.size()), 10) <= 0) continue;
            for (size_t i = 0; i < fds.size(); ++i) {
                if ((polls[i].revents & POLLIN) == 0) continue;
                const ssize_t r = recv(fds[i], in, packet.size() - got[i], 0);
                if (r <= 0) {
                    failed = true;
                    return;
                }
                got[i] += size_t(r);
                if (got[i] < packet.size()) continue;
                const Clock::time_point now = Clock::now();
                latencies.push_back(std::chrono::duration<double, std::micro>(now - sent[i]).count());
                ++echoes;
                got[i] = 0;
                sent[i] = now;
                send(fds[i], packet.data(), packet.size(), MSG_NOSIGNAL);
            }
        }
    }
    double P99() {
        if (latencies.empty()) return 0;
        std::sort(latencies.begin(), latencies.end());
        return latencies[std::min(latencies.size() - 1, size_t(double(latencies.size()) * 0.99))];
    }
};

// Steps the server for the benchmark's iterations (one step each) with the clients running.
void RunEcho(benchmark::State& state, EchoClients& clients, const std::function<void()>& step) {
    clients.Start();
    const int64_t before = clients.echoes;
    for (auto _ : state) step();
    const int64_t done = clients.echoes - before;
    clients.Stop();
    if (clients.failed) state.SkipWithError("a client lost its connection");
    state.SetItemsProcessed(done);
    state.counters["p99_us"] = clients.P99();
}

// The game's handler of the networking event: echo the packet back to the socket it came from.
BuiltinHandler g_sendPacket = nullptr;
void GameEchoHandler(int32_t eventNumber, int32_t map) {
    if (eventNumber != ASYNC_EVENT_NETWORKING) return;
    double type = 0, id = 0, buffer = 0, size = 0;
    {
        DsMutexGuard lock;
        CDS_Map* m = DsMap_Get(map);
        if (m == nullptr) return;
        RValue key;
        auto real = [&](const char* name, double* out) {
            RValue_InitString(&key, name);
            if (CDS_Map::Node* n = m->Find(&key)) *out = RValue_ToReal(&n->value);
            RValue_Free(&key);
        };
        real("type", &type);
        real("id", &id);
        real("buffer", &buffer);
        real("size", &size);
    }
    if (type != NET_EVENT_DATA) return;
    RValue args[3] = {RValue_MakeReal(id), RValue_MakeReal(buffer), RValue_MakeReal(size)};
    RValue result = RValue_MakeUndefined();
    g_sendPacket(&result, nullptr, nullptr, 3, args);
    benchmark::DoNotOptimize(result.val);
}

void BM_RunnerFramedEcho(benchmark::State& state) {
    int32_t id = -1;
    if (!Function_FindId("buffer_create", &id)) Buffer_RegisterBuiltins();
    if (!Function_FindId("network_create_socket", &id)) Network_RegisterBuiltins();
    Function_FindId("network_send_packet", &id);
    Function_GetRow(id, nullptr, &g_sendPacket, nullptr);
    Function_FindId("network_create_server", &id);
    BuiltinHandler create = nullptr;
    Function_GetRow(id, nullptr, &create, nullptr);
    AsyncEvent_SetPerformer(GameEchoHandler);
    const int port = FreeTcpPort();
    RValue args[3] = {RValue_MakeReal(0), RValue_MakeReal(port), RValue_MakeReal(CLIENTS)};
    RValue server = RValue_MakeUndefined();
    create(&server, nullptr, nullptr, 3, args);
    const auto step = [] {
        Network_Update();
        AsyncRequests_Poll();
    };
    {
        EchoClients clients;
        for (int i = 0; i < CLIENTS; ++i) {
            const int fd = ConnectTo(port);
            uint8_t greeting[NET_GREETING_SIZE];
            if (!ReadFully(fd, greeting, sizeof greeting, step)) {
                state.SkipWithError("no greeting");
                close(fd);
                break;
            }
            const auto answer = Net_Answer();
            send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            uint8_t reply[NET_REPLY_SIZE];
            ReadFully(fd, reply, sizeof reply, step);
            clients.fds.push_back(fd);
        }
        RunEcho(state, clients, step);
    }
    Network_Shutdown();
    AsyncRequests_Poll();
    AsyncEvent_SetPerformer(nullptr);
    Buffer_FreeAll();
}
BENCHMARK(BM_RunnerFramedEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same echo written as plain C++: poll, read, cut framed packets, send them back.
void BM_PlainPollFramedEcho(benchmark::State& state) {
    const int port = FreeTcpPort();
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 128);
    std::vector<int> served;
    std::vector<std::vector<uint8_t>> pending;
    const auto step = [&] {
        std::vector<pollfd> polls;
        polls.push_back({listener, POLLIN, 0});
        for (int fd : served) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), nfds_t(polls.size()), 0) <= 0) return;
        uint8_t in[65536];
        for (size_t i = 1; i < polls.size(); ++i) {
            if ((polls[i].revents & POLLIN) == 0) continue;
            const ssize_t r = recv(served[i - 1], in, sizeof in, 0);
            if (r <= 0) continue;
            std::vector<uint8_t>& p = pending[i - 1];
            p.insert(p.end(), in, in + r);
            size_t at = 0;
            while (p.size() - at >= 12) {
                const size_t total = 12 + Net_ReadU32(p.data() + at + 8);
                if (p.size() - at < total) break;
                send(served[i - 1], p.data() + at, total, MSG_NOSIGNAL);
                at += total;
            }
            p.erase(p.begin(), p.begin() + long(at));
        }
        if ((polls[0].revents & POLLIN) != 0) {
            const int fd = accept(listener, nullptr, nullptr);
            if (fd >= 0) {
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                served.push_back(fd);
                pending.emplace_back();
            }
        }
    };
    {
        EchoClients clients;
        for (int i = 0; i < CLIENTS; ++i) {
            clients.fds.push_back(ConnectTo(port));
            for (int s = 0; s < 1000 && served.size() < size_t(i + 1); ++s) step();
        }
        RunEcho(state, clients, step);
    }
    for (int fd : served) close(fd);
    close(listener);
}
BENCHMARK(BM_PlainPollFramedEcho)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
