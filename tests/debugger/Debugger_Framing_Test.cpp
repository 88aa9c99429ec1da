// Requests over a raw loopback socket, framed as a debugger sends them: the header's third word is
// not read (a debugger may leave it 0), TCP joins and splits them as it likes, so each request is
// told by its command's own payload; bytes that begin no request are skipped, one that claims more
// than the link keeps ends the link, and a flood is answered a bounded number a frame.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "runner/gamedata/GameData_Header.h"
#include "runner/network/Net_Frames.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/debugger/Debug_Request.h"
#include "tests/debugger/Debugger_Link_Fixture.h"

namespace debugger_framing_test {

using debugger_link_test::DebuggedGame;

using Bytes = DebugRequest;

Bytes Request(uint32_t command, uint32_t third = 0) { return DebugHeader(command, third); }
Bytes Status(uint32_t echo, uint32_t third = 0) { return Request(1, third).U32(echo).U32(0); }

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) { return DebugWordAt(bytes, at); }

using DebuggerFraming = debugger_socket_test::DebuggerSocket;

// The third word used to be read as the request's length, and a debugger that left it 0 was
// dropped at its first request.
TEST_F(DebuggerFraming, TheHeadersThirdWordIsNotRead) {
    for (const uint32_t third : {0u, 24u, 0xFFFFFFFFu, 7u}) {
        SCOPED_TRACE(third);
        Send(Status(third + 1, third));
        const auto replies = Replies(1);
        ASSERT_EQ(replies.size(), 1u) << output;
        EXPECT_EQ(WordAt(replies[0], 8), 1u);
        EXPECT_EQ(WordAt(replies[0], 16), third + 1) << "the echo";
    }
    EXPECT_TRUE(Debug_IsConnected());
}

// Requests joined in one send, and one split across sends with frames between its pieces: each is
// answered once whole, in order.
TEST_F(DebuggerFraming, RequestsJoinedOrSplitByTheStreamAreEachAnsweredOnceWhole) {
    Send(Request(3).Add(Status(11)).Add(Request(4)).Add(Status(12)));
    auto replies = Replies(2);
    ASSERT_EQ(replies.size(), 2u) << output;
    EXPECT_EQ(WordAt(replies[0], 12), 1u) << "paused while the first status was made";
    EXPECT_EQ(WordAt(replies[0], 16), 11u);
    EXPECT_EQ(WordAt(replies[1], 12), 0u);
    EXPECT_EQ(WordAt(replies[1], 16), 12u);

    const std::vector<uint8_t> whole = Status(13).bytes;
    for (const size_t cut : {size_t(3), size_t(14), size_t(20)}) {
        SCOPED_TRACE(cut);
        Send(std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(cut)));
        Step(3);
        EXPECT_TRUE(TakeReplies().empty()) << "answered before it was whole";
        Send(std::vector<uint8_t>(whole.begin() + ptrdiff_t(cut), whole.end()));
        replies = Replies(1);
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(WordAt(replies[0], 16), 13u);
    }
}

// A request of every command, each followed in the same send by a status: the status is answered
// with its own echo, so each request was measured to its end, neither short nor long.
TEST_F(DebuggerFraming, EveryCommandsRequestEndsWhereItsPayloadDoes) {
    AssembledCode code;
    std::string why;
    ASSERT_TRUE(DataFile_Assemble("push.i 3\n", &code, &why)) << why;
    const auto expression = [&](Bytes& b) {
        b.Text("3").U32(uint32_t(code.bytes.size()));
        b.bytes.insert(b.bytes.end(), code.bytes.begin(), code.bytes.end());
        // One of each reference, all past the code's end (so ignored), and a string.
        b.U32(1).Text("count").U32(2).U32(1).U32(400).U32(1).U32(404);
        b.U32(1).Text("scr_probe").U32(1).U32(408);
        b.U32(1).Text("a string");
        b.U32(2).U32(412).U32(416);
    };
    Bytes watches = Request(10).U32(2);
    for (uint32_t id : {5u, 6u}) {
        watches.U32(id);
        expression(watches);
    }
    Bytes condition;
    expression(condition);
    Bytes breakpoints = Request(9).U32(2);
    for (int i = 0; i < 2; ++i) {
        breakpoints.U64(0x10).U32(i);
        if (Game_Header().version2) breakpoints.U32(uint32_t(condition.bytes.size())).Add(condition);
    }
    const double list = rig::Real(*CallBuiltin("ds_list_create", -4).value.Ptr());
    CallBuiltin("ds_list_add", -4, list, 1.0);
    struct Case {
        const char* what;
        Bytes request;
        bool replies;
    };
    const Case cases[] = {
        {"status", Status(900), true},
        {"game data", Request(2), true},
        {"pause", Request(3), false},
        {"resume", Request(4), false},
        {"command 5", Request(5), false},
        {"step", Request(6).U32(uint32_t(-1)), false},
        {"instances", Request(7).U32(2).U32(100001).U32(7), true},
        {"structs", Request(8).U32(2).U64(0).U64(16), true},
        {"breakpoints", breakpoints, false},
        {"watches", watches, true},
        {"frame state", Request(11).U32(127), true},
        {"arrays", Request(12).U32(1).U64(16).U32(0), true},
        {"pages", Request(13).U32(2).U32(0).U32(uint32_t(list)).U32(0).U32(5).U32(0).U32(uint32_t(-1)), true},
        {"picked", Request(15), true},
        {"buffers", Request(16).U32(1).U32(3).U32(0), true},
        {"set a text", Request(17).U32(0).U32(uint32_t(list)).U32(0).U32(0).U32(1).Text("parcel"), true},
        {"set a real", Request(17).U32(0).U32(uint32_t(list)).U32(0).U32(0).U32(0).U64(0x4014000000000000ull), true},
        {"pixels", Request(18).U32(2).U32(9999).U32(1).U32(9998).U32(0), true},
        {"batch", Request(19).U32(3).U32(1).U32(7).U32(0).U32(15).U32(17).U32(0).U32(uint32_t(list)).U32(0).U32(0)
                      .U32(1).Text("x"),
         true},
        {"command 30", Request(30), false},
        {"debug file", Request(21), true},
    };
    uint32_t echo = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(Bytes(c.request).Add(Status(++echo)));
        const auto replies = Replies(c.replies ? 2 : 1);
        ASSERT_EQ(replies.size(), c.replies ? 2u : 1u) << output;
        EXPECT_EQ(WordAt(replies.back(), 8), 1u);
        EXPECT_EQ(WordAt(replies.back(), 16), echo) << "the status after it";
    }
    End();
    EXPECT_EQ(output.find("skipped"), std::string::npos) << output;
    EXPECT_EQ(output.find("ends before its payload"), std::string::npos) << output;
}

// What begins no request is passed over up to where one can begin; the link goes on.
TEST_F(DebuggerFraming, BytesThatBeginNoRequestAreSkipped) {
    Bytes garbage;
    garbage.U32(0x12345678).U32(NET_DEBUG_MAGIC).U32(43).U32(9);
    Send(garbage.Add(Status(21)));
    const auto replies = Replies(1);
    ASSERT_EQ(replies.size(), 1u) << output;
    EXPECT_EQ(WordAt(replies[0], 16), 21u);
    EXPECT_TRUE(Debug_IsConnected());
    End();
    EXPECT_NE(output.find("Debugger: 16 bytes that begin no request, skipped\n"), std::string::npos) << output;
}

// A count no request of the link's bound could hold ends the link at once, whatever came with it.
TEST_F(DebuggerFraming, ARequestClaimingMoreThanTheBoundEndsTheLink) {
    Send(Request(7).U32(0x7FFFFFFF).U32(1));
    EXPECT_TRUE(Closed());
    EXPECT_FALSE(Debug_IsConnected());
    End();
    EXPECT_NE(output.find("Debugger: a request of more than 16777216 bytes, closing\n"), std::string::npos)
        << output;
}

// Its game has a script that takes a millisecond of the game's clock, for watches that take time.
class DebuggerFramingTimed : public DebuggerFraming {
public:
    static void TakeAMillisecond() { SetTimeMilliseconds(TimeMilliseconds() + 1); }

protected:
    DataFileDesc Game() override {
        DataFileDesc d = DebuggedGame();
        d.scripts.push_back({"qnl_Script_scr_tick", "qnl_Script_scr_tick"});
        return d;
    }
};

// scr_tick(): the game's clock moves on a millisecond.
QN_SCRIPT_FUNCTION(scr_tick) {
    qn::Frame frame(__func__, self);
    DebuggerFramingTimed::TakeAMillisecond();
    return qn::Return(result, 1.0);
}

// A watch of id `id` that calls scr_tick: a request that takes a millisecond.
Bytes TickingWatch(uint32_t id) {
    AssembledCode code;
    std::string why;
    EXPECT_TRUE(DataFile_Assemble("call.i qnl_Script_scr_tick 0\n", &code, &why)) << why;
    Bytes b = Request(10).U32(1).U32(id).Text("scr_tick()").U32(uint32_t(code.bytes.size()));
    b.bytes.insert(b.bytes.end(), code.bytes.begin(), code.bytes.end());
    b.U32(0).U32(uint32_t(code.functions.size()));
    for (const auto& [at, name] : code.functions) b.Text(name).U32(1).U32(uint32_t(at));
    return b.U32(0).U32(0);
}

// Requests sent faster than frames pass are answered a bounded number a frame: at most 64, and
// no more once they have taken the frame's 4 ms (the link used to answer them until the socket ran
// dry, then 64 however long they took), all of them in the end and in order.
TEST_F(DebuggerFramingTimed, AFloodIsAnsweredABoundedNumberAFrame) {
    struct Case {
        const char* what;
        Bytes (*request)(uint32_t i);
        size_t echoAt;  // where the reply says which request it answers
        size_t most;
    };
    const Case cases[] = {
        // With the third word the request's length, as the project's client writes it.
        {"cheap requests, by count", [](uint32_t i) { return Status(i, 24); }, 16, 64},
        {"requests of a millisecond each, by time", TickingWatch, 16, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        constexpr uint32_t FLOOD = 300;
        Bytes flood;
        for (uint32_t i = 0; i < FLOOD; ++i) flood.Add(c.request(i));
        Send(flood);
        // The requests are all there to read (none left unacknowledged here) before the frame that
        // serves them.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int unsent = 1;
        while (std::chrono::steady_clock::now() < end && ioctl(m_fd, SIOCOUTQ, &unsent) == 0 && unsent > 0) {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 2);
        }
        ASSERT_EQ(unsent, 0);
        Step();
        const size_t firstFrame = [&] {
            pollfd p{m_fd, POLLIN, 0};
            poll(&p, 1, 1000);
            return TakeReplies().size();
        }();
        EXPECT_GT(firstFrame, 0u);
        EXPECT_LE(firstFrame, c.most) << "answered in one frame";
        const auto rest = Replies(FLOOD - firstFrame);
        ASSERT_EQ(firstFrame + rest.size(), FLOOD);
        for (size_t i = 0; i < rest.size(); ++i) ASSERT_EQ(WordAt(rest[i], c.echoAt), firstFrame + i);
    }
}

}  // namespace debugger_framing_test
