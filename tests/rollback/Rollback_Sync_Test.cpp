// The rollback engine over a small game of its own: the checksum, the prediction window, saving
// frame 0 before its input, a late input that differs from its prediction rolling the game back
// to the earliest wrong frame and running it again to the same end as if the input had been on
// time, and a sync point that starts a new generation.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "runner/rollback/engine/Rollback_Sync.h"
#include "tests/rollback/Rollback_Engine_TestSupport.h"

namespace {

// The game: a running total that every frame adds each player's input byte, weighted by the
// player and the frame, so any input taken at the wrong frame shows in the total.
struct CounterNumbers {
    int32_t frame = 0;
    int64_t total = 0;
};

class CounterGame final : public PlainStateListener<CounterNumbers> {
public:
    explicit CounterGame(int32_t players) : m_players(players) {}

    bool AdvanceFrame() override {
        ++advances;
        uint8_t inputs[4] = {};
        sync->SynchronizeInputs(inputs, m_players);
        for (int32_t p = 0; p < m_players; ++p) numbers.total += Weight(p, numbers.frame) * inputs[p];
        ++numbers.frame;
        sync->IncrementFrame();
        return true;
    }

    static int64_t Weight(int32_t player, int32_t frame) { return (player + 1) * 1000 + frame; }

    Sync* sync = nullptr;
    int32_t advances = 0;

private:
    int32_t m_players;
};

GameInput Byte(uint8_t value, int32_t generation = 0, int32_t frame = 0) {
    GameInput input;
    input.init(&value, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

class SyncFixture : public DebugConsoleLines {
protected:
    void Make(int32_t players) {
        sync.reset();  // it frees its states through the old game
        game = std::make_unique<CounterGame>(players);
        sync = std::make_unique<Sync>(nullptr);
        sync->Init({game.get(), 8, players, 1});
        game->sync = sync.get();
        active.assign(size_t(players), true);
    }
    void TearDown() override {
        sync.reset();
        DebugConsoleLines::TearDown();
        EXPECT_TRUE(console.Lines().empty()) << "unexpected report: " << console.Lines().front();
    }
    // A local frame as a backend runs it: the local input, then the frame when it was taken.
    int32_t LocalFrame(uint8_t value) {
        GameInput input = Byte(value);
        std::vector<GameInput> added;
        const int32_t code = sync->AddLocalInput(0, input, active, &added);
        if (code == ROLLBACK_OK) game->AdvanceFrame();
        return code;
    }

    std::unique_ptr<CounterGame> game;
    std::unique_ptr<Sync> sync;
    std::vector<bool> active;
};
using SyncEngine = SyncFixture;

TEST(Fletcher32, SumsSignedWordsInBlocksAndTheOddByteLast) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t checksum;
    };
    const Case cases[] = {
        {"empty: both sums fold to 65535", {}, 0xFFFFFFFFu},
        {"two words", {1, 0, 2, 0}, 0x00040003u},
        {"a word read as -1, not 65535", {0xFF, 0xFF}, 0xFFFEFFFEu},
        {"an odd byte alone", {7}, 0x00070007u},
    };
    for (const Case& c : cases) EXPECT_EQ(Fletcher32(c.bytes.data(), c.bytes.size()), c.checksum) << c.what;
}

TEST_F(SyncEngine, TheFirstLocalInputSavesFrameZeroAndOldFramesLeaveTheRing) {
    Make(1);
    GameInput input = Byte(1);
    std::vector<GameInput> added;
    ASSERT_EQ(sync->AddLocalInput(0, input, active, &added), ROLLBACK_OK);
    EXPECT_EQ(game->saves, 1) << "frame 0 is saved before its input is queued";
    uint32_t checksum = 0;
    EXPECT_TRUE(sync->GetSavedChecksum(0, &checksum));
    game->AdvanceFrame();
    for (int32_t f = 1; f < 12; ++f) ASSERT_EQ(LocalFrame(1), ROLLBACK_OK);
    EXPECT_EQ(sync->GetLastSavedFrameNumber(), 12);
    EXPECT_FALSE(sync->GetSavedChecksum(2, &checksum)) << "10 frames older than the last saved";
    EXPECT_TRUE(sync->GetSavedChecksum(3, &checksum));
}

TEST_F(SyncEngine, LocalInputIsRefusedPastThePredictionWindow) {
    Make(2);
    for (int32_t f = 0; f <= 2; ++f) sync->AddRemoteInput(1, Byte(5, 0, f));
    for (int32_t f = 0; f < 10; ++f) ASSERT_EQ(LocalFrame(1), ROLLBACK_OK) << "frame " << f << " with 2 confirmed";
    EXPECT_EQ(sync->GetFrameCount(), 10);
    EXPECT_EQ(LocalFrame(1), ROLLBACK_PREDICTION_THRESHOLD) << "10 - 2 reaches the window of 8";
    EXPECT_EQ(sync->RejectedInputs(), 1u);
    EXPECT_EQ(sync->GetFrameCount(), 10) << "nothing else changed";

    Make(2);
    active = {false, false};  // nobody confirmed anything: the window counts from frame 0
    for (int32_t f = 0; f < 8; ++f) ASSERT_EQ(LocalFrame(1), ROLLBACK_OK) << f;
    EXPECT_EQ(LocalFrame(1), ROLLBACK_PREDICTION_THRESHOLD);
    Make(2);  // the peer has sent nothing yet: running on would outgrow the saved states
    for (int32_t f = 0; f < 8; ++f) ASSERT_EQ(LocalFrame(1), ROLLBACK_OK) << f;
    EXPECT_EQ(LocalFrame(1), ROLLBACK_PREDICTION_THRESHOLD);
}

TEST_F(SyncEngine, LateInputsThatDifferRollBackToTheEarliestWrongFrameAndEndAsIfOnTime) {
    Make(3);
    std::map<int32_t, std::vector<uint8_t>> real;  // frame -> every player's real byte
    const auto Remember = [&](int32_t player, int32_t frame, uint8_t value) {
        real[frame].resize(3);
        real[frame][size_t(player)] = value;
    };
    for (int32_t f = 0; f <= 2; ++f)
        for (int32_t p : {1, 2}) {
            sync->AddRemoteInput(p, Byte(uint8_t(10 * p), 0, f));
            Remember(p, f, uint8_t(10 * p));
        }
    for (int32_t f = 0; f < 10; ++f) {
        ASSERT_EQ(LocalFrame(uint8_t(f + 1)), ROLLBACK_OK);
        Remember(0, f, uint8_t(f + 1));
    }
    // Player 1 kept its input up to frame 5 and changed it at 6; player 2 changed it at 4.
    for (int32_t f = 3; f <= 6; ++f) {
        const uint8_t value = f < 6 ? 10 : 11;
        sync->AddRemoteInput(1, Byte(value, 0, f));
        Remember(1, f, value);
    }
    for (int32_t f = 3; f <= 4; ++f) {
        const uint8_t value = f < 4 ? 20 : 21;
        sync->AddRemoteInput(2, Byte(value, 0, f));
        Remember(2, f, value);
    }
    EXPECT_EQ(sync->Queue(1)->GetFirstIncorrectFrame(), 6);
    EXPECT_EQ(sync->Queue(2)->GetFirstIncorrectFrame(), 4);
    const int32_t advances = game->advances;
    sync->CheckSimulation();
    EXPECT_EQ(game->advances - advances, 6) << "frames 4 to 9 run again";
    EXPECT_EQ(sync->GetFrameCount(), 10);
    EXPECT_EQ(sync->RolledBackFrames(), 6u);
    EXPECT_FALSE(sync->InRollback());
    EXPECT_EQ(sync->Queue(2)->GetFirstIncorrectFrame(), -1);

    // The same ten frames with what is known now: real inputs where they arrived, the last
    // real input of a player repeated after it.
    int64_t expected = 0;
    std::vector<uint8_t> last(3, 0);
    for (int32_t f = 0; f < 10; ++f)
        for (int32_t p = 0; p < 3; ++p) {
            const auto found = real.find(f);
            if (found != real.end() && (p == 0 || f <= (p == 1 ? 6 : 4))) last[size_t(p)] = found->second[size_t(p)];
            expected += CounterGame::Weight(p, f) * last[size_t(p)];
        }
    EXPECT_EQ(game->numbers.total, expected);
    EXPECT_EQ(game->numbers.frame, 10);
    sync->CheckSimulation();
    EXPECT_EQ(game->advances - advances, 6) << "a prediction that holds runs nothing again";
}

TEST_F(SyncEngine, ASyncPointEveryoneConfirmedStartsANewGenerationAndDropsTheOldOnesInputs) {
    Make(2);
    for (int32_t f = 0; f < 30; ++f) {
        sync->AddRemoteInput(1, Byte(3, 0, f));
        ASSERT_EQ(LocalFrame(1), ROLLBACK_OK);
    }
    sync->AddRemoteInput(1, Byte(3, 0, 29 + 1));
    EXPECT_FALSE(sync->SyncOnFrame(true, active)) << "the local player has not given frame 30 yet";
    GameInput input = Byte(1);
    std::vector<GameInput> added;
    ASSERT_EQ(sync->AddLocalInput(0, input, active, &added), ROLLBACK_OK);
    EXPECT_TRUE(sync->SyncOnFrame(true, active));
    EXPECT_EQ(sync->Generation(), 31);
    const int32_t before = sync->Queue(1)->LastAddedFrame();
    sync->AddRemoteInput(1, Byte(3, 0, 31));
    EXPECT_EQ(sync->Queue(1)->LastAddedFrame(), before) << "an input of generation 0 is dropped";
    sync->AddRemoteInput(1, Byte(3, 31, 31));
    EXPECT_EQ(sync->Queue(1)->LastAddedFrame(), 31) << "the new generation's first input is taken";
}

}  // namespace
