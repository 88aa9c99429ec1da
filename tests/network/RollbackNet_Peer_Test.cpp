// The peer protocol between two endpoints over the in-process network, with the clock moved by
// hand: the handshake, the sequence window, the input stream on the wire, time sync, and the
// silence that interrupts and then disconnects a peer.
#include <gtest/gtest.h>

#include "runner/rollback/net/Rollback_Net_Internal.h"
#include "tests/network/RollbackNet_TestSupport.h"

namespace {

using PeerProtocol = RollbackNetCase;

TEST(PeerSequence, AMessageIsTakenUpToHalfTheNumberSpaceAheadAcrossTheWrap) {
    struct Case {
        uint16_t last, received;
        bool accepted;
    } cases[] = {
        {65535, 3, true},     // across the wrap
        {10, 9, false},       // one behind
        {10, 10, true},       // the same number again
        {10, 11, true},
        {0, 32768, true},     // exactly half ahead
        {0, 32769, false},    // past half: taken as far behind
        {65000, 64000, false},  // a thousand behind
    };
    for (const Case& c : cases)
        EXPECT_EQ(UdpProtocol_SequenceAccepted(c.last, c.received), c.accepted) << c.last << " then " << c.received;
}

TEST_F(PeerProtocol, AHandshakeTakesFiveValidRepliesAndAWrongReplyChangesNothing) {
    PeerPair pair;
    // A reply to nothing a sent, before the handshake: refused, no event.
    pair.a.Synchronize();
    UdpMsg bogus(UDP_MSG_SYNC_REPLY);
    bogus.random = 0x1FFFF;  // never a value a request carries (16 bits)
    bogus.magic = 77;
    const std::vector<uint8_t> bytes = UdpMsg_Write(bogus);
    pair.a.OnMsg(bytes.data(), int32_t(bytes.size()));
    EXPECT_TRUE(TakeEvents(pair.a).empty());
    EXPECT_TRUE(Logged("Keep looking"));
    EXPECT_EQ(pair.a.CurrentState(), UdpProtocol::Syncing);

    ASSERT_TRUE(pair.Handshake());
    for (UdpProtocol* side : {&pair.a, &pair.b}) {
        const std::vector<UdpProtocolEvent> events = TakeEvents(*side);
        ASSERT_EQ(events.size(), 6u);
        EXPECT_EQ(events[0].type, UdpProtocolEvent::Connected);
        for (int32_t count = 1; count <= 4; ++count) {
            EXPECT_EQ(events[size_t(count)].type, UdpProtocolEvent::Synchronizing);
            EXPECT_EQ(events[size_t(count)].count, count);
            EXPECT_EQ(events[size_t(count)].total, 5);
        }
        EXPECT_EQ(events[5].type, UdpProtocolEvent::Synchronized);
    }
    // Another sync request from the same peer later is answered and changes no state.
    const size_t repliesBefore = pair.SentTo(PeerPair::PORT_A, UDP_MSG_SYNC_REPLY).size();
    UdpMsg again(UDP_MSG_SYNC_REQUEST);
    again.magic = pair.a.MagicNumber();
    again.random = 1234;
    const std::vector<uint8_t> request = UdpMsg_Write(again);
    pair.b.OnMsg(request.data(), int32_t(request.size()));
    EXPECT_EQ(pair.SentTo(PeerPair::PORT_A, UDP_MSG_SYNC_REPLY).size(), repliesBefore + 1);
    EXPECT_EQ(pair.b.CurrentState(), UdpProtocol::Running);
    EXPECT_TRUE(TakeEvents(pair.b).empty());
}

TEST(PeerInputStream, ChangedBitsAreWrittenAsRecordsAgainstTheInputBefore) {
    // Frames 20 to 22 against frame 19: 20 is the same, 21 adds bit 3, 22 is 21 again.
    const GameInput frame19 = MakeInput(7, 19, 0x01);
    const GameInput inputs[] = {MakeInput(7, 20, 0x01), MakeInput(7, 21, 0x09), MakeInput(7, 22, 0x09)};
    uint8_t stream[8] = {};
    int32_t bits = 0;
    const GameInput* reference = &frame19;
    for (const GameInput& input : inputs) {
        ASSERT_TRUE(InputStream_WriteRecord(*reference, input, stream, MAX_COMPRESSED_BITS - 1, &bits));
        reference = &input;
    }
    EXPECT_EQ(bits, 13);
    // 0 | 1, 1, index 3 as 1,1,0,0,0,0,0,0, 0 | 0: bits 1, 2, 3 and 4 set.
    EXPECT_EQ(stream[0], 0x1E);
    EXPECT_EQ(stream[1], 0x00);
    // A record that would pass the limit is not written.
    int32_t full = MAX_COMPRESSED_BITS - 1 - 5;
    EXPECT_FALSE(InputStream_WriteRecord(frame19, inputs[1], stream, MAX_COMPRESSED_BITS - 1, &full));
    EXPECT_EQ(full, MAX_COMPRESSED_BITS - 1 - 5);
}

TEST_F(PeerProtocol, PendingInputsGoOutAgainstTheLastAcknowledgedOneAndArriveAsEvents) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.a), TakeEvents(pair.b);
    // Frame 19 reaches b, and b's next message acknowledges it.
    pair.a.SendInput(MakeInput(7, 19, 0x01));
    pair.PollBoth();
    pair.b.SendInput(MakeInput(7, 0, 0x00));
    pair.PollBoth();
    ASSERT_EQ(pair.a.PendingOutputCount(), 0);
    TakeEvents(pair.b);

    pair.net.dropAll = true;  // the first two stay pending, so the third message carries all three
    pair.a.SendInput(MakeInput(7, 20, 0x01));
    pair.a.SendInput(MakeInput(7, 21, 0x09));
    pair.net.dropAll = false;
    pair.a.SendInput(MakeInput(7, 22, 0x09));
    const UdpMsg last = pair.SentTo(PeerPair::PORT_B, UDP_MSG_INPUT).back();
    EXPECT_EQ(last.start_generation, 7);
    EXPECT_EQ(last.start_frame, 20);
    EXPECT_EQ(last.num_bits, 13);
    EXPECT_EQ(last.bits[0], 0x1E);

    pair.PollBoth();
    const std::vector<UdpProtocolEvent> events = TakeEvents(pair.b);
    ASSERT_EQ(events.size(), 3u);
    const uint8_t expected[] = {0x01, 0x09, 0x09};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].type, UdpProtocolEvent::Input);
        EXPECT_EQ(events[i].input.frame, int32_t(20 + i));
        EXPECT_EQ(events[i].input.generation, 7);
        EXPECT_EQ(events[i].input.bits[0], expected[i]);
    }
    // The same message again re-sends frames already received: skipped, no new events.
    pair.a.SendInput(MakeInput(7, 23, 0x09));
    pair.PollBoth();
    const std::vector<UdpProtocolEvent> later = TakeEvents(pair.b);
    EXPECT_TRUE(Logged("Skipping past frame"));
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].input.frame, 23);
}

TEST_F(PeerProtocol, AnInputOfANewGenerationStartsAFreshSequenceFromZeroBits) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.b);
    pair.a.SendInput(MakeInput(3, 40, 0xFF));
    pair.PollBoth();
    pair.b.SendInput(MakeInput(0, 0, 0));  // acknowledges frame 40: one message carries one generation
    pair.PollBoth();
    pair.a.OnNewGeneration(50);
    pair.a.SendInput(MakeInput(50, 50, 0x02));
    pair.PollBoth();
    const std::vector<UdpProtocolEvent> events = TakeEvents(pair.b);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].input.generation, 50);
    EXPECT_EQ(events[1].input.frame, 50);
    EXPECT_EQ(events[1].input.bits[0], 0x02);  // against zeros, not against 0xFF
}

TEST_F(PeerProtocol, ANewGenerationKeepsOnlyPendingFramesBeforeIt) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    pair.net.dropAll = true;
    for (int32_t frame = 98; frame <= 101; ++frame) pair.a.SendInput(MakeInput(50, frame, 0x01));
    ASSERT_EQ(pair.a.PendingOutputCount(), 4);
    pair.a.OnNewGeneration(100);
    EXPECT_EQ(pair.a.PendingOutputCount(), 2);
    EXPECT_EQ(CountLogged("Throwing away old generation pending output frame"), 2);
}

TEST(PeerTimeSync, TheWaitIsTheRoundedAverageAdvantageFromThreeUpToNine) {
    struct Case {
        const char* what;
        int32_t firstHalf, secondHalf;  // the advantage of frames 0 to 19 and of 20 to 39
        bool inputsVary;
        bool idleCheck;
        int32_t wait;
    } cases[] = {
        {"all 2", 2, 2, false, true, 0},
        {"all 5", 5, 5, false, true, 5},
        {"all 12, capped", 12, 12, false, true, 9},
        {"sum 100, average 2.5 rounds up", 2, 3, false, true, 3},
        {"the player is not idle", 5, 5, true, true, 0},
        {"the endpoint's recommendation skips the idle check", 5, 5, true, false, 5},
    };
    for (const Case& c : cases) {
        TimeSync sync;
        for (int32_t frame = 0; frame < TimeSync::ADVANTAGE_FRAMES; ++frame) {
            const uint8_t bits = c.inputsVary ? uint8_t(frame) : 0;
            sync.AdvanceFrame(MakeInput(0, frame, bits), frame < 20 ? c.firstHalf : c.secondHalf);
        }
        EXPECT_EQ(sync.RecommendFrameWaitDuration(c.idleCheck), c.wait) << c.what;
    }
}

// A peer address that sends every datagram straight back: the endpoint hears its own sync
// requests, which carry its own magic. It must never take them for the peer's (it used to answer
// them, hear its own replies, and run against itself after five round trips).
TEST_F(PeerProtocol, AnEndpointNeverShakesHandsWithItsOwnDatagramsSentBack) {
    PeerPair pair;
    pair.a.Synchronize();
    for (int round = 0; round < 60; ++round) {
        auto& reflected = pair.net.inboxes[PeerPair::PORT_B];
        for (; !reflected.empty(); reflected.pop_front())
            pair.net.Deliver({LoopbackAddress(PeerPair::PORT_B), LoopbackAddress(PeerPair::PORT_A), reflected.front().bytes});
        pair.pollA.Pump();
        now += 100;  // past two of the retries of the sync request
    }
    EXPECT_EQ(pair.a.CurrentState(), UdpProtocol::Syncing);
    EXPECT_TRUE(TakeEvents(pair.a).empty());
    EXPECT_TRUE(pair.SentTo(PeerPair::PORT_B, UDP_MSG_SYNC_REPLY).empty()) << "a answered its own request";
    const std::string refused = "Ignoring a message from unknown endpoint (" + std::to_string(pair.a.MagicNumber()) +
                                " is this endpoint's own magic).\n";
    EXPECT_EQ(CountLogged(refused), int32_t(pair.SentTo(PeerPair::PORT_B, UDP_MSG_SYNC_REQUEST).size()));
    EXPECT_GE(CountLogged(refused), 3);
}

TEST_F(PeerProtocol, ASilentPeerIsReportedInterruptedThenDisconnectedEachOnce) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.a);
    pair.a.SetDisconnectTimeout(5000);
    pair.a.SetDisconnectNotifyStart(750);
    pair.net.inboxes[PeerPair::PORT_A].clear();  // what b sent as the handshake ended is heard already
    const uint32_t lastHeard = now;
    // b falls silent: only a is polled from here on.
    struct Step {
        uint32_t silentFor;
        std::vector<UdpProtocolEvent::Type> events;
    } steps[] = {
        {700, {}},
        {800, {UdpProtocolEvent::NetworkInterrupted}},
        {2000, {}},
        {5100, {UdpProtocolEvent::Disconnected}},
        {9000, {}},
    };
    for (const Step& step : steps) {
        now = lastHeard + step.silentFor;
        pair.pollA.Pump();
        const std::vector<UdpProtocolEvent> events = TakeEvents(pair.a);
        ASSERT_EQ(events.size(), step.events.size()) << "after " << step.silentFor << " ms";
        for (size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i].type, step.events[i]);
            if (events[i].type == UdpProtocolEvent::NetworkInterrupted) {
                EXPECT_EQ(events[i].disconnect_timeout, 4250);
            }
        }
    }
}

TEST_F(PeerProtocol, APeerHeardAgainAfterTheNoticeIsReportedResumed) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.a);
    pair.a.SetDisconnectTimeout(5000);
    pair.a.SetDisconnectNotifyStart(750);
    pair.net.inboxes[PeerPair::PORT_A].clear();
    now += 800;
    pair.pollA.Pump();
    ASSERT_EQ(TakeEvents(pair.a).size(), 1u);
    pair.pollB.Pump();  // b sends what it owes
    pair.pollA.Pump();
    const std::vector<UdpProtocolEvent> events = TakeEvents(pair.a);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, UdpProtocolEvent::NetworkResumed);
}

TEST_F(PeerProtocol, ADisconnectedEndpointAsksThePeerToDisconnectAndFallsSilentLater) {
    PeerPair pair;
    ASSERT_TRUE(pair.Handshake());
    TakeEvents(pair.b);
    pair.a.Disconnect();
    pair.a.SendInput(MakeInput(0, 0, 0));
    pair.PollBoth();
    const std::vector<UdpProtocolEvent> events = TakeEvents(pair.b);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, UdpProtocolEvent::Disconnected);
    now += 5001;
    pair.pollA.Pump();
    EXPECT_FALSE(pair.a.IsBound());
    EXPECT_FALSE(pair.a.HandlesMsg(LoopbackAddress(PeerPair::PORT_B), nullptr, 0));
}

TEST_F(PeerProtocol, AnEndpointIsNotBoundToAnAddressItCannotSendTo) {
    MemoryNetwork net;
    Poll poll;
    PeerRouter router;
    Udp udp;
    udp.Init(std::make_unique<MemorySocket>(&net, 1001), &poll, &router);
    for (const auto& [address, port] : std::vector<std::pair<const char*, int>>{
             {"peer.example", 7000}, {"0.0.0.0", 7000}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}, {nullptr, 7000}}) {
        UdpProtocol endpoint;
        EXPECT_FALSE(endpoint.Init(&udp, &poll, 1, address, port, nullptr, 0)) << (address ? address : "null");
        endpoint.Synchronize();
        poll.Pump();
        EXPECT_FALSE(endpoint.IsBound());
    }
    EXPECT_TRUE(net.sent.empty());
    UdpProtocol good;
    EXPECT_TRUE(good.Init(&udp, &poll, 1, "127.0.0.1", 7000, nullptr, 0));
}

}  // namespace
