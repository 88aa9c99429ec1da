// What a debugger can make one frame spend on the link, over a raw loopback socket: replies go out
// as the socket takes them (a frame never waits on the debugger), read-backs of a large page come
// over several frames byte for byte, a debugger that does not read is dropped once its replies
// have waited too long, and a reply a request would make past its limit is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "runner/extensions/DebugLink.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "tests/debugger/Debugger_Socket_Fixture.h"

namespace debugger_bounds_test {

using debugger_link_test::KnownPixels;
using debugger_socket_test::Bytes;

// What one frame's service may send: its bytes and one band of pixels past them.
constexpr size_t FRAME_BYTES = (8u << 20) + (1u << 20);

Bytes Request(uint32_t command) { return DebugHeader(command); }
Bytes Status(uint32_t echo) { return Request(1).U32(echo).U32(0); }
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t at) { return DebugWordAt(bytes, at); }

class DebuggerBounds : public debugger_socket_test::DebuggerSocket {
protected:
    // Runs frames, reading all that came after each, until count replies have come or the bound
    // passed; the most bytes one frame sent go to *mostInAFrame.
    std::vector<std::vector<uint8_t>> RepliesByFrame(size_t count, size_t* mostInAFrame, int* frames) {
        std::vector<std::vector<uint8_t>> replies;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        *mostInAFrame = 0, *frames = 0;
        while (replies.size() < count && std::chrono::steady_clock::now() < end) {
            const size_t before = m_got.size();
            Step();
            ++*frames;
            if (!ReadSome()) break;
            *mostInAFrame = std::max(*mostInAFrame, m_got.size() - before);
            for (auto& r : TakeReplies()) replies.push_back(std::move(r));
        }
        return replies;
    }
};

// Four read-backs of a 4 MiB page in flight are 16 MiB of replies: the link used to send them
// whole within one frame, waiting on the debugger (here: one that reads between frames) until
// its send wait ran out and it dropped it.
TEST_F(DebuggerBounds, ReadBacksInFlightComeByteForByteOverFramesThatEachSendABoundedPart) {
    constexpr int32_t SIDE = 1024;
    const std::vector<uint8_t> pixels = KnownPixels(SIDE, SIDE, 5);
    const int32_t page = Texture_CreateFromData(SIDE, SIDE, pixels.data(), uint32_t(pixels.size()));
    ASSERT_GE(page, 0);
    Bytes flood;
    for (int i = 0; i < 4; ++i) flood.Add(Request(18).U32(1).U32(uint32_t(page)).U32(1));
    Send(flood);
    size_t most = 0;
    int frames = 0;
    const auto replies = RepliesByFrame(4, &most, &frames);
    ASSERT_EQ(replies.size(), 4u) << output;
    for (const auto& reply : replies) {
        ASSERT_EQ(reply.size(), 12 + 4 + 20 + pixels.size());
        EXPECT_EQ(WordAt(reply, 8), 18u);
        EXPECT_EQ(WordAt(reply, 16), uint32_t(page));
        EXPECT_EQ(WordAt(reply, 32), pixels.size());
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), reply.begin() + 36)) << "the pixels, in order";
    }
    EXPECT_LE(most, FRAME_BYTES) << "sent in one frame";
    EXPECT_GT(frames, 1);
    EXPECT_TRUE(Debug_IsConnected());
}

// Replies the socket cannot take wait for the debugger, while the frames go on: one that reads
// late gets every reply, in order. The link used to wait for it inside the frame, then drop it.
TEST_F(DebuggerBounds, RepliesWaitForADebuggerThatReadsLateWhileTheFramesGoOn) {
    constexpr uint32_t DUMPS = 300;
    Bytes dumps;
    for (uint32_t i = 0; i < DUMPS; ++i) dumps.Add(Request(2));
    Send(dumps.Add(Status(77)));
    const double count = rig::Real(Get(FirstOf(0), "count"));
    Step(20);
    EXPECT_TRUE(Debug_IsConnected()) << output;
    EXPECT_GE(rig::Real(Get(FirstOf(0), "count")), count + 20) << "the frames went on";
    const auto replies = Replies(DUMPS + 1);
    ASSERT_EQ(replies.size(), DUMPS + 1) << output;
    for (uint32_t i = 0; i < DUMPS; ++i) ASSERT_EQ(replies[i], replies[0]) << "dump " << i;
    EXPECT_EQ(WordAt(replies[0], 8), 2u);
    EXPECT_EQ(WordAt(replies.back(), 16), 77u) << "the status after them";
}

// A debugger that takes none of its replies while they fill what the link keeps for it is
// dropped once the send wait (5 s of the game's clock) has passed without it taking a byte, with a
// line saying why; until then it stays.
TEST_F(DebuggerBounds, ADebuggerThatDoesNotReadIsDroppedOnceItsRepliesHaveWaitedTooLong) {
    Send(Request(2));
    const auto one = Replies(1);
    ASSERT_EQ(one.size(), 1u);
    // Dumps past what the link keeps (16 MiB) and what the sockets hold.
    const size_t count = (size_t(48) << 20) / one[0].size() + 1;
    Bytes dumps;
    for (size_t i = 0; i < count; ++i) dumps.Add(Request(2));
    Send(dumps);
    Step(60);  // a second of frames
    EXPECT_TRUE(Debug_IsConnected());
    // The system's socket buffers may take a little more for a while; then nothing for 5 s.
    int frames = 0;
    while (Debug_IsConnected() && frames < 3000) Step(), ++frames;
    EXPECT_FALSE(Debug_IsConnected());
    End();
    EXPECT_NE(output.find(" bytes of replies not read for 5 s, closing\n"), std::string::npos) << output;
    EXPECT_NE(output.find("Debugger disconnected\n"), std::string::npos) << output;
}

// A request whose reply would pass what one reply may hold (16 MiB) is answered with the header
// alone and a line; the link goes on. It used to be made whole (a request of 400 KB naming one
// instance 100,000 times made some 40 MB) and then sent within the frame.
TEST_F(DebuggerBounds, ARequestWhoseReplyWouldPassTheLimitIsRefusedWhole) {
    const uint32_t counter = uint32_t(FirstOf(0));
    const double buffer = rig::Real(*CallBuiltin("buffer_create", -4, 1024.0, 0.0, 1.0).value.Ptr());
    Bytes instances = Request(7).U32(100000);
    for (int i = 0; i < 100000; ++i) instances.U32(counter);
    Bytes pages = Request(16).U32(20000);
    for (int i = 0; i < 20000; ++i) pages.U32(uint32_t(buffer)).U32(0);
    Bytes batch = Request(19).U32(20000);
    for (int i = 0; i < 20000; ++i) batch.U32(16).U32(1).U32(uint32_t(buffer)).U32(0);
    struct Case {
        const char* what;
        Bytes request;
        uint32_t command;
    };
    const Case cases[] = {{"one instance, many times", instances, 7},
                          {"one buffer page, many times", pages, 16},
                          {"a batch of buffer pages", batch, 19}};
    uint32_t echo = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Send(Bytes(c.request).Add(Status(++echo)));
        const auto replies = Replies(2);
        ASSERT_EQ(replies.size(), 2u) << output;
        EXPECT_EQ(replies[0].size(), 12u) << "the header alone";
        EXPECT_EQ(WordAt(replies[0], 8), c.command);
        EXPECT_EQ(WordAt(replies[1], 16), echo) << "the status after it";
    }
    EXPECT_TRUE(Debug_IsConnected());
    End();
    for (const Case& c : cases)
        EXPECT_NE(output.find("Debug_ReadCommand: the reply to command " + std::to_string(c.command) +
                              " would pass 16777216 bytes, refused\n"),
                  std::string::npos)
            << c.what;
}

}  // namespace debugger_bounds_test
