// Two runner processes play one two-player game over loopback UDP through a forwarder that delays
// every datagram by 40 ms and loses 5 % of them (a fixed seed). Each plays its own recorded keys,
// so each side predicts the other wrongly and rolls back; both must end with the same checksum of
// the confirmed state at frame 600.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <deque>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "runner/input/IO_Main.h"
#include "runner/input/IO_Update.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Runner_Child.h"
#include "tests/support/Free_Port.h"
#include "tools/datafile/DataFile_Writer.h"

// The game: a probe makes a two-player session with one racer per player; each racer folds its
// player's keys into `fold` every frame (a managed member, so rollbacks restore it); once frame 600
// is confirmed the probe prints both folds. The test then ends both runners.
//   probe Create (once): rollback_define_player(objRacer, "Instances"); rollback_create_game(2, false);
//   racer Step:   in = rollback_get_input(); fold = fold * 31 + keys of in;
//   probe Step:   if (rollback_confirmed_frame >= 600 && rollback_current_frame > 600) print the folds at 600,
//                 once;
namespace two_runners_game {
QN_BUILTIN(rollback_define_player);
QN_BUILTIN(rollback_create_game);
QN_BUILTIN(rollback_get_input);
QN_BUILTIN_VARIABLE(rollback_current_frame);
QN_BUILTIN_VARIABLE(rollback_confirmed_frame);
QN_VARIABLE(fold);
QN_VARIABLE(player_id);

constexpr double OBJ_RACER = 1;
constexpr int32_t CHECKED_FRAME = 600;
const char* const KEYS[] = {"left", "right", "up", "down", "space"};

// The fold each player's racer had at the checked frame, as last (re)simulated.
uint32_t g_foldAt[2] = {};
bool g_printed = false;

QN_EVENT_FUNCTION(trProbe_Create_0) {
    qn::Frame frame(__func__, self);
    // The game's start restarts the room, and the probe with it.
    static bool created = false;
    if (std::exchange(created, true)) return;
    qn::Value v;
    qn::Call(builtin_rollback_define_player, self, other, v, OBJ_RACER, qn::Value::String("Instances"));
    qn::Call(builtin_rollback_create_game, self, other, v, 2.0, false);
}

QN_EVENT_FUNCTION(trRacer_Step_0) {
    qn::Frame frame(__func__, self);
    qn::Value v;
    const RValue& in = qn::Call(builtin_rollback_get_input, self, other, v);
    uint32_t keys = 0;
    for (int32_t k = 0; k < 5; ++k) {
        const int32_t id = Variable_FindIdOnly(KEYS[k]);
        const RValue* slot = id >= 0 && RValue_Kind(&in) == VALUE_OBJECT ? in.pObj->FindOwnSlot(id) : nullptr;
        if (slot != nullptr && RValue_ToReal(slot) != 0) keys |= 1u << k;
    }
    // The first step finds no fold yet, and neither does one run again from frame 0 after a rollback.
    const RValue* before = self->FindOwnSlot(Variable_FindIdOnly("fold"));
    const uint32_t was = before != nullptr && RValue_Kind(before) == VALUE_REAL ? uint32_t(RValue_ToReal(before)) : 0;
    const uint32_t now = (was * 31u + keys + 1u) % 1000003u;
    qn::SetMember(self, var_fold, double(now));
    const int32_t player = int32_t(RValue_ToReal(&qn::Member(self, var_player_id).Get()));
    const int32_t at = int32_t(RValue_ToReal(&qn::BuiltIn(self, bvar_rollback_current_frame).Get()));
    if (at == CHECKED_FRAME && player >= 0 && player < 2) g_foldAt[player] = now;
}

QN_EVENT_FUNCTION(trProbe_Step_0) {
    qn::Frame frame(__func__, self);
    const double confirmed = RValue_ToReal(&qn::BuiltIn(self, bvar_rollback_confirmed_frame).Get());
    const double at = RValue_ToReal(&qn::BuiltIn(self, bvar_rollback_current_frame).Get());
    // The inputs of a frame can all be in before the frame is run (the local input is delayed by
    // the frame delay, and the peer may be ahead): the folds exist once frame 600 has been run.
    if (g_printed || confirmed < CHECKED_FRAME || at <= CHECKED_FRAME) return;
    g_printed = true;
    std::printf("two runners checksum: %u %u\n", g_foldAt[0], g_foldAt[1]);
    std::fflush(stdout);
}
}  // namespace two_runners_game

namespace {

DataFileDesc TwoRunnersGame() {
    DataFileDesc d;
    std::string error;
    EXPECT_TRUE(DataFile_ParseManifest("game tworunners\n"
                                       "window 64 64\n"
                                       "speed 120\n"
                                       "object objProbe\n"
                                       "object objRacer managed\n"
                                       "event objProbe create 0 qnl_Object_trProbe_Create_0\n"
                                       "event objProbe step 0 qnl_Object_trProbe_Step_0\n"
                                       "event objRacer step 0 qnl_Object_trRacer_Step_0\n"
                                       "room rmTrack 64 64 120\n"
                                       "layer rmTrack Instances 0\n"
                                       "instance rmTrack objProbe 0 0 layer=Instances\n",
                                       &d, &error))
        << error;
    return d;
}

// Keys held for runs of frames, a pattern of the player's own.
void WriteRecording(const std::string& path, int32_t player, int32_t frames) {
    static const int32_t codes[] = {37, 39, 38, 40, 32};
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (int32_t i = 0; i < frames; ++i) {
        IO_ResetAll();
        IOFrameInput& frame = IO_Frame();
        const int32_t key = codes[(i / (5 + 4 * player)) % 5];
        if ((i / 3 + player) % 4 != 0) frame.keyDown[key] = 1;
        uint8_t record[IO_RAW_FRAME_BYTES];
        IO_WriteRawFrame(record);
        std::fwrite(record, 1, sizeof record, f);
    }
    std::fclose(f);
    IO_ResetAll();
}

int BoundUdp(int port = 0) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int PortOf(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A free loopback port for a runner to bind.
int FreePort() { return ::FreePort(true); }

// Stands between the runners: what runner 1 sends to `toSecond` leaves from `toFirst` for runner
// 2, and the other way round, each datagram held 40 ms unless the seeded draw loses it.
class LossyForwarder {
public:
    LossyForwarder(int firstRunnerPort, int secondRunnerPort)
        : m_toFirst(BoundUdp()), m_toSecond(BoundUdp()), m_firstPort(firstRunnerPort), m_secondPort(secondRunnerPort) {
        m_thread = std::thread([this] { Run(); });
    }
    ~LossyForwarder() {
        m_stop = true;
        m_thread.join();
        ::close(m_toFirst);
        ::close(m_toSecond);
    }
    int FirstFacingPort() const { return PortOf(m_toFirst); }    // where runner 2 reaches runner 1
    int SecondFacingPort() const { return PortOf(m_toSecond); }  // where runner 1 reaches runner 2
    int Lost() const { return m_lost; }
    int Forwarded() const { return m_forwarded; }

private:
    struct Held {
        std::chrono::steady_clock::time_point due;
        int from;  // the socket it leaves by
        int toPort;
        std::vector<uint8_t> bytes;
    };
    void Run() {
        std::mt19937 random(77);
        std::deque<Held> held;
        while (!m_stop) {
            pollfd fds[2] = {{m_toFirst, POLLIN, 0}, {m_toSecond, POLLIN, 0}};
            ::poll(fds, 2, 2);
            for (int s = 0; s < 2; ++s) {
                uint8_t buffer[2048];
                for (;;) {
                    const ssize_t n = ::recv(fds[s].fd, buffer, sizeof buffer, 0);
                    if (n < 0) break;
                    if (random() % 100 < 5) {
                        ++m_lost;
                        continue;
                    }
                    // Arriving at the socket runner 2 sends to, it leaves by the other for runner 1.
                    const bool fromSecond = fds[s].fd == m_toFirst;
                    held.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(40),
                                    fromSecond ? m_toSecond : m_toFirst, fromSecond ? m_firstPort : m_secondPort,
                                    std::vector<uint8_t>(buffer, buffer + n)});
                }
            }
            const auto now = std::chrono::steady_clock::now();
            while (!held.empty() && held.front().due <= now) {
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(uint16_t(held.front().toPort));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                ::sendto(held.front().from, held.front().bytes.data(), held.front().bytes.size(), 0,
                         reinterpret_cast<sockaddr*>(&to), sizeof to);
                ++m_forwarded;
                held.pop_front();
            }
        }
    }

    int m_toFirst, m_toSecond;
    int m_firstPort, m_secondPort;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lost{0}, m_forwarded{0};
    std::thread m_thread;
};

// Sends every datagram back where it came from, from the port it arrived at, and counts the sync
// replies among them (type 2 at byte 9 of the peer protocol's header).
class Echo {
public:
    Echo() : m_socket(BoundUdp()) { m_thread = std::thread([this] { Run(); }); }
    ~Echo() {
        m_stop = true;
        m_thread.join();
        ::close(m_socket);
    }
    int Port() const { return PortOf(m_socket); }
    int Echoed() const { return m_echoed; }
    int SyncReplies() const { return m_syncReplies; }

private:
    void Run() {
        while (!m_stop) {
            pollfd fd = {m_socket, POLLIN, 0};
            ::poll(&fd, 1, 2);
            uint8_t buffer[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            for (ssize_t n; (n = ::recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from),
                                            &length)) >= 0;
                 length = sizeof from) {
                if (n > 9 && buffer[9] == 2) ++m_syncReplies;
                ::sendto(m_socket, buffer, size_t(n), 0, reinterpret_cast<sockaddr*>(&from), length);
                ++m_echoed;
            }
        }
    }

    int m_socket;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_echoed{0}, m_syncReplies{0};
    std::thread m_thread;
};

std::string Checksum(const std::string& output) {
    const std::string mark = "two runners checksum: ";
    const size_t at = output.find(mark);
    if (at == std::string::npos) return "";
    return output.substr(at + mark.size(), output.find('\n', at) - at - mark.size());
}

}  // namespace

TEST(TwoRunners, ATwoPlayerGameOverADelayedLossyLinkEndsWithTheSameChecksumOnBoth) {
    TempFolder folder;
    const std::string game = folder.Path() + "/tworunners.win";
    std::string error;
    ASSERT_TRUE(DataFile_WriteFile(TwoRunnersGame(), game, &error)) << error;
    const std::string keys[2] = {folder.Path() + "/keys1.rec", folder.Path() + "/keys2.rec"};
    // Enough frames for the handshake, the 600 frames and the waits the peers ask for.
    WriteRecording(keys[0], 0, 3000);
    WriteRecording(keys[1], 1, 3000);
    const int runnerPorts[2] = {FreePort(), FreePort()};
    LossyForwarder forwarder(runnerPorts[0], runnerPorts[1]);
    const std::string peers[2] = {
        "127.0.0.1:" + std::to_string(runnerPorts[0]) + ",127.0.0.1:" + std::to_string(forwarder.SecondFacingPort()),
        "127.0.0.1:" + std::to_string(forwarder.FirstFacingPort()) + ",127.0.0.1:" + std::to_string(runnerPorts[1]),
    };
    std::unique_ptr<RunnerChild> runners[2];
    for (int i = 0; i < 2; ++i) {
        const std::string home = folder.Path() + "/home" + std::to_string(i);
        ::mkdir(home.c_str(), 0700);
        runners[i] = std::make_unique<RunnerChild>(
            "", std::vector<std::string>{"-game", game, "-playback", keys[i],
                                         "rollback_port=" + std::to_string(runnerPorts[i]),
                                         "rollback_player=" + std::to_string(i + 1), "rollback_peers=" + peers[i]},
            home);
    }
    // Both outputs are read in turn, so neither runner waits on a full pipe.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RunnerChild::DEFAULT_BOUND_MS);
    bool done[2] = {false, false};
    while (!(done[0] && done[1]) && std::chrono::steady_clock::now() < deadline)
        for (int i = 0; i < 2; ++i)
            if (!done[i]) done[i] = runners[i]->WaitForOutput("two runners checksum: ", 50);
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(done[i]) << "runner " << i + 1 << "\n" << runners[i]->Output();
    for (int i = 0; i < 2; ++i) runners[i]->Signal(SIGTERM);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runners[i]->WaitForEnd()) << "runner " << i + 1 << "\n" << runners[i]->Output();
        // SIGTERM closes the window: the game ends with the closed window's code.
        EXPECT_TRUE(WIFEXITED(runners[i]->Status()) && WEXITSTATUS(runners[i]->Status()) == 254)
            << runners[i]->Ending() << "\n" << runners[i]->Output();
    }
    const std::string first = Checksum(runners[0]->Output());
    ASSERT_NE(first, "") << runners[0]->Output();
    EXPECT_EQ(first, Checksum(runners[1]->Output())) << runners[1]->Output();
    EXPECT_GT(forwarder.Lost(), 0);
    EXPECT_GT(forwarder.Forwarded(), 600);
}

// A runner whose peer sends back every datagram hears its own, which carry its own magic number: it
// refuses them and keeps waiting for the peer (it used to answer its own sync requests, shake
// hands with itself and play on with its own inputs as player 2's).
TEST(TwoRunners, ARunnerWhosePeerEchoesEveryDatagramNeverSynchronisesWithItself) {
    TempFolder folder;
    const std::string game = folder.Path() + "/tworunners.win";
    std::string error;
    ASSERT_TRUE(DataFile_WriteFile(TwoRunnersGame(), game, &error)) << error;
    Echo echo;
    const int port = FreePort();
    const std::string home = folder.Path() + "/home";
    ::mkdir(home.c_str(), 0700);
    RunnerChild runner("",
                       {"-game", game, "rollback_port=" + std::to_string(port), "rollback_player=1",
                        "rollback_peers=127.0.0.1:" + std::to_string(port) + ",127.0.0.1:" + std::to_string(echo.Port())},
                       home, {}, {"rollback_log=1"});
    const std::string refused = "is this endpoint's own magic).\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RunnerChild::DEFAULT_BOUND_MS);
    bool heard = false;
    while (!heard && std::chrono::steady_clock::now() < deadline &&
           runner.Output().find("Synchronized!") == std::string::npos)
        heard = runner.WaitForOutput(refused, 50);
    EXPECT_TRUE(heard) << runner.Output();
    EXPECT_EQ(runner.Output().find("Synchronized!"), std::string::npos) << runner.Output();
    EXPECT_EQ(runner.Output().find("Checking sync state"), std::string::npos) << runner.Output();
    EXPECT_GE(echo.Echoed(), 1);
    EXPECT_EQ(echo.SyncReplies(), 0) << "the runner answered its own sync request";
    runner.Signal(SIGTERM);
    EXPECT_TRUE(runner.WaitForEnd()) << runner.Output();
}
