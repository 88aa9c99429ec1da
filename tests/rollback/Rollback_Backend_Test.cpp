// The single-player backend against a listener that records what it is told, the session front
// without a backend, the bit layout of packed inputs, and the deferred destroy of managed
// instances inside a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/instances/Instance_Iterator.h"
#include "runner/rollback/backends/Rollback_Backend.h"
#include "runner/rollback/session/Rollback_Guard.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/instances/Function_Instance.h"
#include "runner/rollback/Rollback_Floor.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

// Answers each callback with a fixed value and does no work in it, so what a test observes comes
// from the backend alone. OnEvent is the exception: it appends a copy of the event, which keeps
// arrival order and lets the tests check by index and count what was raised.
class RecordingListener final : public SessionListener {
public:
    bool SaveGameState(uint8_t**, int32_t*, uint8_t**, int32_t*) override { return false; }
    bool LoadGameState(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return false; }
    bool LogGameState(const char*, const uint8_t*, int32_t) override { return false; }
    bool CompareGameStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override { return true; }
    void FreeBuffer(uint8_t*) override {}
    bool AdvanceFrame() override { return true; }
    bool OnEvent(const RollbackEvent& event) override {
        events.push_back(event);
        return true;
    }
    bool AvatarsReady() override { return true; }

    std::vector<RollbackEvent> events;
};

TEST(SinglePlayerBackend, StartsOnItsFirstPollUnlessAManualStartOrPreferencesHoldItBack) {
    struct Case {
        const char* what;
        bool manualStart, usePrefs;
        bool startsOnFirstPoll;
    };
    for (const Case& c : {Case{"neither", false, false, true}, Case{"a manual start", true, false, false},
                          Case{"player preferences", false, true, false}}) {
        RecordingListener listener;
        SinglePlayerBackend backend(&listener, c.manualStart, c.usePrefs);
        const uint8_t input[1] = {1};
        // This comes before the first Tick, so input is refused in all three cases, including the
        // one that Tick is about to start.
        EXPECT_EQ(backend.AddLocalInput(0, input, 1), ROLLBACK_NOT_SYNCHRONIZED) << c.what;
        EXPECT_EQ(backend.Tick(), ROLLBACK_OK);
        EXPECT_EQ(backend.Running(), c.startsOnFirstPoll) << c.what;
        if (c.startsOnFirstPoll) continue;
        // Both held-back cases call StartGame, but only the manual start is accepted, since no
        // preferences were set in the other. Running is then read after one more Tick.
        EXPECT_EQ(backend.StartGame(), c.usePrefs ? ROLLBACK_INVALID_REQUEST : ROLLBACK_OK) << c.what;
        backend.Tick();
        EXPECT_EQ(backend.Running(), !c.usePrefs) << c.what << ": StartGame without preferences set is refused";
    }
}

TEST(SinglePlayerBackend, PreferencesOfEightHundredBytesAreSentAndOneByteMoreIsRefused) {
    RecordingListener listener;
    SinglePlayerBackend backend(&listener, false, true);
    // The two buffers have different fill bytes, so the payload check further down can only pass
    // with the bytes of the accepted call.
    const std::vector<uint8_t> tooLarge(801, 7), largest(800, 9);
    EXPECT_EQ(backend.SetLocalPrefs(tooLarge.data(), 801), ROLLBACK_PREFS_TOO_LARGE);
    // A refusal must leave nothing behind: no event reaches the listener, and the StartGame that
    // follows still finds no preferences.
    EXPECT_TRUE(listener.events.empty());
    EXPECT_EQ(backend.StartGame(), ROLLBACK_INVALID_REQUEST) << "still no preferences";
    EXPECT_EQ(backend.SetLocalPrefs(largest.data(), 800), ROLLBACK_OK);
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].code, ROLLBACK_PLAYER_PREFS);
    // The event carries the byte count in b and the bytes themselves in payload. The expected
    // string is built from a count and a fill byte, so its length is checked along with its
    // contents.
    EXPECT_EQ(listener.events[0].a, 0);
    EXPECT_EQ(listener.events[0].b, 800);
    EXPECT_EQ(listener.events[0].payload, std::string(800, char(9)));
    EXPECT_EQ(backend.StartGame(), ROLLBACK_OK);
    backend.Tick();
    ASSERT_TRUE(backend.Running());
    EXPECT_EQ(backend.SetLocalPrefs(largest.data(), 800), ROLLBACK_INVALID_REQUEST) << "not once the game runs";
}

TEST(SinglePlayerBackend, AFramesInputIsWhatWasAddedForIt) {
    RecordingListener listener;
    SinglePlayerBackend backend(&listener, false, false);
    RollbackPlayer second;
    second.number = 2;
    // Starts at -1 so that the 0 checked below must have been written by the accepted AddPlayer.
    int32_t handle = -1;
    EXPECT_EQ(backend.AddPlayer(second, &handle), ROLLBACK_PLAYER_OUT_OF_RANGE);
    EXPECT_EQ(backend.AddPlayer(RollbackPlayer{}, &handle), ROLLBACK_OK);
    EXPECT_EQ(handle, 0);
    // The backend has to be running before input is added, or AddLocalInput answers
    // ROLLBACK_NOT_SYNCHRONIZED. The single event also shows that neither AddPlayer call raised
    // one.
    backend.Tick();
    ASSERT_EQ(listener.events.size(), 1u);
    EXPECT_EQ(listener.events[0].code, ROLLBACK_GAME_STARTED);
    // Byte by byte, 0x01 | 0x04 gives 0x05 and 0x80 | 0x00 gives 0x80. If the second call replaced
    // the first, the result would be 0x04 and 0x00.
    const uint8_t a[2] = {0x01, 0x80}, b[2] = {0x04, 0x00};
    backend.AddLocalInput(0, a, 2);
    backend.AddLocalInput(0, b, 2);
    uint8_t out[2] = {};
    int32_t flags = -1;
    EXPECT_EQ(backend.SyncInput(out, 2, &flags), ROLLBACK_OK);
    EXPECT_EQ(out[0], 0x05) << "inputs added in one frame are ORed";
    EXPECT_EQ(out[1], 0x80);
    EXPECT_EQ(flags, 0);
    // -1 means that no frame is confirmed yet. Reading the input does not change that;
    // AdvanceFrame does, and frame 0 is then confirmed at once.
    EXPECT_EQ(backend.GetConfirmedFrame(), -1);
    backend.AdvanceFrame();
    EXPECT_EQ(backend.GetConfirmedFrame(), 0);
    // The buffer still holds 0x05 from the previous read, so the 0 expected next proves that
    // SyncInput overwrites it.
    backend.SyncInput(out, 2, &flags);
    EXPECT_EQ(out[0], 0) << "a new frame starts with no input";
    EXPECT_EQ(backend.SetFrameDelay(2), ROLLBACK_NOT_SUPPORTED);
}

TEST(SessionFront, WithoutABackendEveryOperationAnswersNoBackend) {
    RollbackSession front;
    EXPECT_EQ(front.Tick(), ROLLBACK_NO_BACKEND);
    EXPECT_EQ(front.SyncOnFrame(false), ROLLBACK_NO_BACKEND);
    EXPECT_EQ(front.StartGame(), ROLLBACK_NO_BACKEND);
    EXPECT_EQ(front.GetConfirmedFrame(), -1);
    // A null result is not a failure here: HasBackend is true right afterwards. Callers cannot use
    // the returned pointer to tell whether a backend was made.
    EXPECT_EQ(front.CreateGame(nullptr, 1, 2, 0, false, false), nullptr) << "one player plays alone";
    EXPECT_TRUE(front.HasBackend());
    EXPECT_NE(front.CreateGame(nullptr, 2, 2, 0, false, false), nullptr) << "two players play over the network";
    EXPECT_EQ(front.AddLocalInput(0, nullptr, 0), ROLLBACK_NOT_SYNCHRONIZED);
}

// Bit p in byte p / 8 at bit p mod 8, a wider value most significant bit first.
TEST(InputBits, ValuesArePackedAtRunningOffsetsMostSignificantBitFirst) {
    struct Case {
        int32_t offset, width;
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    // In the third case bits 0 to 7 receive 0,1,1,1,1,1,0,1, which is 2+4+8+16+32+128 = 0xBE, and
    // the ninth bit, a 0, lands in the second byte. 0x81 reads the same in both directions, so the
    // last case checks byte placement rather than bit order.
    const Case cases[] = {
        {0, 1, 1, {0x01, 0x00}},
        {3, 1, 1, {0x08, 0x00}},
        {0, 9, 250, {0xBE, 0x00}},  // 011111010 from bit 0 on
        {7, 2, 2, {0x80, 0x00}},    // 1 then 0 across the byte boundary
        {8, 8, 0x81, {0x00, 0x81}},
    };
    for (const Case& c : cases) {
        // Starting from zeroed bytes, the comparison of the whole vector also catches a bit set
        // outside the value's range.
        std::vector<uint8_t> bytes(2, 0);
        Input_WriteBits(bytes.data(), c.offset, c.width, c.value);
        EXPECT_EQ(bytes, c.bytes) << c.offset << "+" << c.width;
        EXPECT_EQ(Input_ReadBits(bytes.data(), c.offset, c.width), c.value);
    }
}

// Widths are in bits: 8 hold 0 to 255, 9 hold 0 to 511 and 14 hold 0 to 16383, while a single bit
// can only tell two states apart.
TEST(InputWidths, EachDeviceCodePacksToItsWidth) {
    EXPECT_EQ(Input_CodeWidth(65), 1);
    EXPECT_EQ(Input_CodeWidth(1), 1);
    EXPECT_EQ(Input_CodeWidth(INPUT_PAD_TRIGGER_LEFT), 8);
    EXPECT_EQ(Input_CodeWidth(INPUT_PAD_STICK_FIRST), 9);
    EXPECT_EQ(Input_CodeWidth(INPUT_MOUSE_ROOM_X), 32);
    EXPECT_EQ(Input_CodeWidth(INPUT_MOUSE_WINDOW_Y), 14);
    EXPECT_EQ(Input_CodeWidth(INPUT_WHEEL_DOWN), 1);
}

// Inside a session a destroyed managed instance waits, stamped with the frame, until that frame
// is confirmed; unmanaged ones and immediate destroys go at once.
class DeferredDestroy : public RollbackRoomFixture {
protected:
    void SetUp() override {
        RollbackRoomFixture::SetUp();
        Rollback_InstallHooks();
    }
    // The deferral switch and frame numbers are set through free functions, not fixture members,
    // so the guard is reset here, before the base fixture is torn down.
    void TearDown() override {
        Rollback_ResetGuard();
        RollbackRoomFixture::TearDown();
    }
};

TEST_F(DeferredDestroy, AManagedInstanceWaitsForItsFrameToBeConfirmed) {
    CInstance* car = Make(CAR);
    CInstance* scenery = Make(SCENERY);
    CInstance* crate = Make(CRATE);
    Rollback_SetDeferDestroy(true);
    // Frame 5 is current while only frame 3 is confirmed, so a destroy made now belongs to an
    // unconfirmed frame.
    Rollback_SetFrame(5);
    Rollback_SetConfirmedFrame(3);
    // The car and the scenery are destroyed with the same flags, so their different outcomes come
    // from the instances themselves. The crate's call swaps the last two flags.
    Instance_DestroyMatching(nullptr, nullptr, car->id, true, false);
    Instance_DestroyMatching(nullptr, nullptr, scenery->id, true, false);
    Instance_DestroyMatching(nullptr, nullptr, crate->id, false, true);
    EXPECT_NE(car->m_instanceFlags & INSTANCE_DESTROY_DEFERRED, 0u);
    EXPECT_EQ(car->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u);
    // The stamp is the current frame, 5, not the confirmed frame, 3.
    EXPECT_EQ(car->m_destroyStamp, 5);
    EXPECT_NE(scenery->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u) << "not managed: destroyed at once";
    EXPECT_NE(crate->m_instanceFlags & INSTANCE_MARKED_DELETED, 0u) << "immediate: destroyed at once";
    EXPECT_TRUE(NotedEvents().empty()) << "the car's events wait too";
    // The id is copied while the car still exists, because the second RemoveDead removes it and
    // its pointer must not be read after that.
    const int32_t carId = car->id;
    RemoveDead();
    EXPECT_EQ(ManagedIds(), std::vector<int32_t>{}) << "a waiting instance is not saved";
    EXPECT_NE(Instance_FindById(carId), nullptr) << "frame 5 is not confirmed yet";
    // Confirming exactly the stamped frame is enough; no later frame is needed.
    Rollback_SetConfirmedFrame(5);
    RemoveDead();
    EXPECT_EQ(Instance_FindById(carId), nullptr);
    // The car's events run only on removal, destroy before cleanup.
    EXPECT_EQ(NotedEvents(), (std::vector<std::string>{"destroy " + std::to_string(carId),
                                                       "cleanup " + std::to_string(carId)}));
}

}  // namespace
