// The datagram port and its poll list, and the layer's log: what reaches the relay reader and what
// the peer endpoints, the order and counts of a poll, and the switches and prefix of log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

#include "runner/network/Net_Socket.h"
#include "runner/rollback/net/Rollback_RelayMsg.h"
#include "tests/network/RollbackNet_TestSupport.h"

namespace {

// Puts datagrams into the port through an in-memory socket and records which callback each one
// reaches, then tries the poll list, real loopback sockets and the log. The recorder copies peer
// messages whole but keeps only the type of a relay message, which is enough to tell the two
// routes apart and to check the order within each. The datagram case fills the inbox first and
// pumps once, so a single poll has to drain it. The log case goes through its settings in a
// temporary folder, with a clock it sets by hand.
struct Recorder final : Udp::Callbacks {
    std::vector<std::vector<uint8_t>> peerMessages;
    std::vector<uint8_t> relayTypes;
    void OnMsg(const sockaddr_in&, const uint8_t* message, int32_t length) override {
        peerMessages.emplace_back(message, message + length);
    }
    void OnRelayMsg(const sockaddr_in&, const UdpRelayMsg& message, int32_t) override { relayTypes.push_back(message.type); }
};

// Places the datagram directly in the inbox without a sending socket, so it does not appear in
// net.sent.
void SendFrom(MemoryNetwork& net, int fromPort, int toPort, std::vector<uint8_t> bytes) {
    net.Deliver(MemoryDatagram{LoopbackAddress(fromPort), LoopbackAddress(toPort), std::move(bytes)});
}

TEST(RollbackUdp, EachPollDeliversEveryWaitingDatagramInOrderToItsReader) {
    MemoryNetwork net;
    Poll poll;
    Recorder recorder;
    Udp udp;
    udp.Init(std::make_unique<MemorySocket>(&net, 2000), &poll, &recorder);
    UdpRelayMsg pong;
    pong.type = RELAY_PONG;
    SendFrom(net, 3000, 2000, {'k', 'w', 'z', 'r', 'e', 'l', 'a'});  // begins the tag but is too short for it
    SendFrom(net, 3000, 2000, {1, 2, 3});
    SendFrom(net, 3000, 2000, UdpRelayMsg_Write(pong));
    std::vector<uint8_t> unknown = UdpRelayMsg_Write(pong);
    unknown[11] = 13;  // a relay type nobody knows
    SendFrom(net, 3000, 2000, unknown);
    poll.Pump();
    // Of four datagrams two go to the peers and one to the relay reader. The one with the unknown
    // type carries the relay tag and so goes to neither.
    ASSERT_EQ(recorder.peerMessages.size(), 2u);
    EXPECT_EQ(recorder.peerMessages[0].size(), 7u);
    EXPECT_EQ(recorder.peerMessages[1], (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(recorder.relayTypes, std::vector<uint8_t>{RELAY_PONG});
    EXPECT_EQ(udp.packets_received, 4u);
    // The dropped datagram is counted as well: 7 + 3 + 2 * 24 = 58 bytes.
    EXPECT_EQ(udp.bytes_received, 7u + 3u + 2u * 24u);
}

TEST(RollbackUdp, APumpPollsEverySinkEvenAfterOneIsDone) {
    struct Sink final : IPollSink {
        bool answer;
        int32_t polls = 0;
        explicit Sink(bool a) : answer(a) {}
        bool OnLoopPoll() override {
            ++polls;
            return answer;
        }
    } first(true), done(false), last(true);
    Poll poll;
    poll.RegisterLoop(&first);
    poll.RegisterLoop(&done);
    poll.RegisterLoop(&last);
    // True means that some sink answered false. The sink after it was still polled, so that answer
    // does not end the round.
    EXPECT_TRUE(poll.Pump());
    EXPECT_EQ(last.polls, 1);
    poll.Unregister(&done);
    // Only sinks that answer true are left, so the result turns false.
    EXPECT_FALSE(poll.Pump());
    EXPECT_EQ(done.polls, 1);
    EXPECT_EQ(first.polls, 2);
}

TEST(RollbackUdp, ASocketSendsAndReceivesOnLoopbackWithoutBlocking) {
    // Port 0 asks the system for a free port; BoundPort then tells which one it gave.
    UdpSocket left(0), right(0);
    ASSERT_TRUE(left.Bound() && right.Bound());
    uint8_t buffer[UDP_RECEIVE_BUFFER_BYTES];
    sockaddr_in from{};
    EXPECT_EQ(right.RecvFrom(buffer, sizeof buffer, &from), -1);  // nothing yet: no wait
    const uint8_t hello[] = {'h', 'i'};
    left.SendTo(hello, 2, 0, LoopbackAddress(right.BoundPort()));
    ASSERT_TRUE(Net_WaitReadable(right.Descriptor(), 10000));
    ASSERT_EQ(right.RecvFrom(buffer, sizeof buffer, &from), 2);
    EXPECT_EQ(ntohs(from.sin_port), left.BoundPort());
}

// The switches are read from the environment once; each case resets them.
class RollbackLogSwitches : public ::testing::Test {
protected:
    // The log file has a relative name, so the case moves into a fresh folder. The path goes in an
    // array because mkdtemp writes the final name over the X's.
    void SetUp() override {
        char folder[] = "/tmp/rollback-log-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(getcwd(m_previous, sizeof m_previous), m_previous);
        ASSERT_EQ(chdir(folder), 0);
    }
    // The log lets go of its file first, and the old working directory is restored before the
    // folder is removed.
    void TearDown() override {
        RollbackLog_Reset();
        RollbackClock_Set(nullptr);
        unsetenv("rollback_log");
        unsetenv("rollback_log_file");
        EXPECT_EQ(chdir(m_previous), 0);
        std::system(("rm -rf " + m_folder).c_str());
    }
    std::string LogFile() const { return "log-" + std::to_string(getpid()) + ".log"; }
    std::string m_folder;
    char m_previous[4096] = {};
};

TEST_F(RollbackLogSwitches, LinesGoWhereTheEnvironmentSaysWithTheirTimeSinceTheFirst) {
    struct Case {
        const char* log;
        const char* toFile;
        // At most one of the two holds: a file setting that is accepted takes the lines away from
        // stdout.
        bool printed, filed;
    } cases[] = {
        {nullptr, "1", false, false},
        {"TRUE", "yes", true, false},  // "yes" is neither a non-zero number nor "true"
        {"1", nullptr, true, false},
        {"0", "1", false, false},
        {"true", "True", false, true},
    };
    uint32_t now = 5000;
    RollbackClock_Set([&] { return now; });
    for (const Case& c : cases) {
        // Makes the next line read the switches afresh; without it every case would run with the
        // first case's settings.
        RollbackLog_Reset();
        c.log != nullptr ? setenv("rollback_log", c.log, 1) : unsetenv("rollback_log");
        c.toFile != nullptr ? setenv("rollback_log_file", c.toFile, 1) : unsetenv("rollback_log_file");
        std::remove(LogFile().c_str());
        now = 5000;
        testing::internal::CaptureStdout();
        RollbackLog("first %d\n", 1);
        // The first line sets the zero point, so 67345 - 5000 = 62345 ms is printed as 62.345.
        now = 5000 + 62345;
        RollbackLog("second\n");
        std::fflush(stdout);
        const std::string printed = testing::internal::GetCapturedStdout();
        RollbackLog_Reset();  // closes the file
        std::ifstream file(LogFile());
        const std::string filed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::string expected = "0.000 : first 1\n62.345 : second\n";
        EXPECT_EQ(printed, c.printed ? expected : "") << (c.log ? c.log : "unset");
        EXPECT_EQ(filed, c.filed ? expected : "") << (c.log ? c.log : "unset");
        EXPECT_EQ(file.is_open(), c.filed) << "no file unless lines go to one";
    }
}

}  // namespace
