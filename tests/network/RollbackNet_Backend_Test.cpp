// The peer backend: two of them in one process, each running the same small game, over a network
// the case controls (delay, loss) with one hand-moved clock.
#include "tests/network/RollbackNet_Backend_TestSupport.h"

namespace {

constexpr int PORT_A = 4101;
constexpr int PORT_B = 4102;
constexpr uint32_t FRAME_MS = 16;

class PeerBackendCase : public RollbackNetCase {
protected:
    void SetUp() override {
        RollbackNetCase::SetUp();
        net.clock = &now;
    }
    void MakeSides() {
        a = std::make_unique<PeerSide>(&net, 2, 0, std::vector<int>{PORT_A, PORT_B});
        b = std::make_unique<PeerSide>(&net, 2, 1, std::vector<int>{PORT_A, PORT_B});
    }
    void FrameBoth(int32_t lastFrame) {
        a->Frame(lastFrame);
        b->Frame(lastFrame);
        now += FRAME_MS;
    }
    // Runs both sides until each has run `frames` frames and holds every peer input up to its last
    // frame; false when that does not happen within the bound.
    bool RunSession(int32_t frames, int32_t bound) {
        for (int32_t round = 0; round < bound; ++round) {
            if (Settled(*a, 1, frames) && Settled(*b, 0, frames)) return true;
            FrameBoth(frames);
        }
        return false;
    }
    static bool Settled(const PeerSide& side, int32_t remote, int32_t frames) {
        return side.framesRun == frames && side.backend->QueueStatus(remote).last_frame >= frames - 1 &&
               side.backend->Engine().GetFrameCount() == frames;
    }

    LossyNetwork net;
    std::unique_ptr<PeerSide> a, b;
};

TEST_F(PeerBackendCase, TwoBackendsShakeHandsThenStartAndExchangeEveryInput) {
    MakeSides();
    b->game.avatarsReady = false;
    for (int32_t round = 0; round < 50 && !a->game.started; ++round) FrameBoth(0);
    ASSERT_TRUE(a->game.started);
    EXPECT_FALSE(b->game.started) << "the start waits for the avatars";
    EXPECT_EQ(b->backend->AddLocalInput(1, nullptr, 1), ROLLBACK_NOT_SYNCHRONIZED);
    b->game.avatarsReady = true;
    FrameBoth(0);
    ASSERT_TRUE(b->game.started);

    for (const FoldGame* game : {&a->game, &b->game}) {
        EXPECT_EQ(game->Count(ROLLBACK_PEER_CONNECTED), 1);
        EXPECT_EQ(game->Count(ROLLBACK_PEER_SYNCHRONIZING), int32_t(UdpProtocol::NUM_SYNC_ROUND_TRIPS) - 1);
        EXPECT_EQ(game->Count(ROLLBACK_PEER_SYNCHRONIZED), 1);
        EXPECT_EQ(game->Count(ROLLBACK_GAME_STARTED), 1);
        int32_t count = 0;
        for (const RollbackEvent& e : game->events)
            if (e.code == ROLLBACK_PEER_SYNCHRONIZING) {
                EXPECT_EQ(e.b, ++count) << "the count rises";
            }
    }

    ASSERT_TRUE(RunSession(120, 400));
    const FoldState expected = FoldReference(120, 2, 0);
    EXPECT_EQ(a->game.current.value, expected.value);
    EXPECT_EQ(b->game.current.value, expected.value);
    EXPECT_GE(a->backend->GetConfirmedFrame(), 100) << "both players' inputs confirm the frames";
}

// A late input is predicted wrongly and rolled back: the end state is the on-time run's.
TEST_F(PeerBackendCase, LateInputsRollBackToTheOnTimeState) {
    struct Case {
        uint32_t delay;
        int32_t frameDelay;
        bool rollsBack;
    };
    for (const Case c : {Case{0, 0, false}, Case{60, 0, true}, Case{60, 2, true}}) {
        SCOPED_TRACE(c.delay);
        net = LossyNetwork{};
        net.clock = &now;
        net.delay = c.delay;
        MakeSides();
        a->backend->SetFrameDelay(c.frameDelay);
        b->backend->SetFrameDelay(c.frameDelay);
        ASSERT_TRUE(RunSession(90, 600));
        const FoldState expected = FoldReference(90, 2, c.frameDelay);
        EXPECT_EQ(a->game.current.value, expected.value);
        EXPECT_EQ(b->game.current.value, expected.value);
        EXPECT_EQ(a->backend->Engine().RolledBackFrames() > 0, c.rollsBack);
        a.reset();
        b.reset();
    }
}

TEST_F(PeerBackendCase, AQuietPeerIsInterruptedThenDisconnectedAtItsTimes) {
    MakeSides();
    a->backend->SetDisconnectNotifyStart(200);
    a->backend->SetDisconnectTimeout(1000);
    ASSERT_TRUE(RunSession(30, 300));
    // From here b is gone: nothing more of it arrives. a last heard it at its last poll.
    const uint32_t silentFrom = now - FRAME_MS;
    net.inboxes.clear();
    b.reset();
    uint32_t interruptedAt = 0, disconnectedAt = 0;
    for (int32_t step = 0; step < 200 && disconnectedAt == 0; ++step) {
        now += 10;
        a->backend->Tick();
        if (interruptedAt == 0 && a->game.Count(ROLLBACK_CONNECTION_INTERRUPTED) == 1) interruptedAt = now;
        if (a->game.Count(ROLLBACK_PEER_DISCONNECTED) == 1) disconnectedAt = now;
    }
    // Within the first 10 ms step past each time.
    EXPECT_GT(interruptedAt, silentFrom + 200);
    EXPECT_LE(interruptedAt, silentFrom + 210);
    EXPECT_GT(disconnectedAt, silentFrom + 1000);
    EXPECT_LE(disconnectedAt, silentFrom + 1010);
    for (const RollbackEvent& e : a->game.events) {
        if (e.code == ROLLBACK_CONNECTION_INTERRUPTED) {
            EXPECT_EQ(e.b, 800) << "the time left before the disconnect";
        }
        if (e.code == ROLLBACK_PEER_DISCONNECTED) {
            EXPECT_EQ(e.a, 1);
        }
    }
    EXPECT_TRUE(a->backend->QueueStatus(1).disconnected);
    EXPECT_EQ(a->backend->QueueStatus(1).last_frame, 29) << "the queue is confirmed up to its last frame";
    EXPECT_EQ(a->backend->DisconnectPlayer(1), ROLLBACK_PLAYER_DISCONNECTED);

    // Alone, the game goes on: the gone player's inputs are blank from its last frame on.
    for (int32_t round = 0; round < 20; ++round) {
        a->Frame(40);
        now += FRAME_MS;
    }
    EXPECT_EQ(a->framesRun, 40);
}

TEST_F(PeerBackendCase, ADatagramFromAnAddressOutsideTheSessionIsIgnored) {
    MakeSides();
    ASSERT_TRUE(RunSession(20, 300));
    const FoldState before = a->game.current;
    const size_t eventsBefore = a->game.events.size();
    // A copy of what b would send, from a port no player has.
    LossySocket stranger(&net, 4999);
    UdpMsg input(UDP_MSG_INPUT);
    input.magic = 1;
    input.input_size = 1;
    input.num_bits = 12;
    const std::vector<uint8_t> bytes = UdpMsg_Write(input);
    stranger.SendTo(bytes.data(), int32_t(bytes.size()), 0, LoopbackAddress(PORT_A));
    a->backend->Tick();
    EXPECT_EQ(a->backend->Router().Unclaimed(), 1);
    EXPECT_TRUE(Logged("none of the session's peers"));
    EXPECT_EQ(a->game.current.value, before.value);
    EXPECT_EQ(a->game.events.size(), eventsBefore);
}

TEST_F(PeerBackendCase, SpectatorsAreLimitedAndOnlyJoinBeforeTheStart) {
    MakeSides();
    RollbackPlayer spectator;
    spectator.type = RollbackPlayer::SPECTATOR;
    spectator.address = "127.0.0.1";
    int32_t handle = -1;
    for (int32_t i = 0; i < P2P_MAX_SPECTATORS; ++i) {
        spectator.port = 5000 + i;
        ASSERT_EQ(a->backend->AddPlayer(spectator, &handle), ROLLBACK_OK);
        EXPECT_EQ(handle, P2P_SPECTATOR_QUEUE_BASE + i);
    }
    EXPECT_EQ(a->backend->AddPlayer(spectator, &handle), ROLLBACK_TOO_MANY_SPECTATORS);

    RollbackPlayer late;
    late.type = RollbackPlayer::SPECTATOR;
    late.address = "127.0.0.1";
    late.port = 6000;
    for (int32_t round = 0; round < 50 && !b->game.started; ++round) FrameBoth(0);
    ASSERT_TRUE(b->game.started);
    EXPECT_EQ(b->backend->AddPlayer(late, &handle), ROLLBACK_INVALID_REQUEST);

    RollbackPlayer outside;
    outside.type = RollbackPlayer::REMOTE;
    outside.number = 3;
    EXPECT_EQ(b->backend->AddPlayer(outside, &handle), ROLLBACK_PLAYER_OUT_OF_RANGE);
}

// The frame delay follows the round trip: 100 ms and a peer that delays nothing make 3 + 3.
TEST_F(PeerBackendCase, AutomaticFrameDelayFollowsTheRoundTrip) {
    net.delay = 50;
    MakeSides();
    a->backend->SetFrameDelay(-1);
    ASSERT_TRUE(RunSession(61, 800));
    EXPECT_GE(a->backend->Endpoint(1)->RoundTripTime(), 100);
    EXPECT_LT(a->backend->Endpoint(1)->RoundTripTime(), 100 + 2 * int32_t(FRAME_MS));
    EXPECT_EQ(a->backend->Engine().GetFrameDelay(0), 6);
}

// Two players over 40 ms and 5 % loss for 600 frames end in the same state, the on-time one.
TEST_F(PeerBackendCase, SixHundredFramesOverADelayedLossyNetworkEndAlike) {
    net.delay = 40;
    net.lossPercent = 5;
    MakeSides();
    a->backend->SetFrameDelay(2);
    b->backend->SetFrameDelay(2);
    ASSERT_TRUE(RunSession(600, 6000));
    EXPECT_GT(net.lost, 0);
    EXPECT_EQ(a->game.current.value, b->game.current.value);
    EXPECT_EQ(a->game.current.value, FoldReference(600, 2, 2).value);
    uint32_t checksumA = 0, checksumB = 0;
    ASSERT_TRUE(a->backend->Engine().GetSavedChecksum(600, &checksumA));
    ASSERT_TRUE(b->backend->Engine().GetSavedChecksum(600, &checksumB));
    EXPECT_EQ(checksumA, checksumB);
}

}  // namespace
