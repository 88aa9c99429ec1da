// One player's input queue: the frame delay's clamps and adjustment, padding when the delay
// skips frames, predictions and the first frame a prediction got wrong, and inputs that would
// break the queue's order refused without harm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/rollback/engine/Rollback_InputQueue.h"
#include "tests/rollback/Rollback_Engine_TestSupport.h"

namespace {

// Feeds one-byte inputs to an input queue and checks what AddInput returns as stored, what
// GetInput hands back and which frame is marked as wrongly predicted. Input and MakeQueue build
// the pieces, and Described turns a returned list into strings, so a failed comparison can be
// read. Tests on the InputQueue_Test fixture also look at the lines the queue writes to the debug
// console. The closing tests leave the queue and check the text form of an input and the bit
// helpers.
GameInput Input(int32_t generation, int32_t frame, uint8_t byte) {
    GameInput input;
    input.init(&byte, 1);
    input.generation = generation;
    input.frame = frame;
    return input;
}

InputQueue MakeQueue(int32_t delay = 0) {
    InputQueue queue;
    queue.Init(0, 1);
    queue.SetFrameDelay(delay);
    return queue;
}

// The (generation, frame, first byte) of each stored input of a list.
std::vector<std::string> Described(const std::vector<GameInput>& inputs) {
    std::vector<std::string> out;
    for (const GameInput& i : inputs)
        out.push_back(std::to_string(i.generation) + "," + std::to_string(i.frame) + ":" + std::to_string(i.bits[0]));
    return out;
}

using InputQueue_Test = DebugConsoleLines;

// The adjustment rows depend on order: the step is judged and cut to 5 first, and the range is
// applied to the result. From 18 towards 30 the step of 12 becomes 5, giving 23, stored as 20.
// Capping the target to 20 first would leave a step of 2, too small to move at all.
TEST(InputQueue, TheFrameDelayIsClampedWhenSetAndMovesOnlyByBigStepsWhenAdjusted) {
    struct Case {
        const char* what;
        int32_t from;
        bool adjust;  // AdjustFrameDelay rather than SetFrameDelay
        int32_t to, stored;
    };
    const Case cases[] = {
        {"a negative delay is the default", 2, false, -1, 5},
        {"no delay is one frame", 2, false, 0, 1},
        {"a long delay is capped", 2, false, 50, 20},
        {"a delay in range stands", 2, false, 7, 7},
        {"an adjustment of 2 is too small", 4, true, 6, 4},
        {"an adjustment of -2 is too small", 4, true, 2, 4},
        {"a large one moves 5 at most", 4, true, 12, 9},
        {"down as well", 12, true, 1, 7},
        {"an adjustment of 3 moves", 4, true, 7, 7},
        {"an adjustment to below zero stores the default", 4, true, -2, 5},
        {"an adjustment is capped as well", 18, true, 30, 20},
    };
    for (const Case& c : cases) {
        InputQueue queue = MakeQueue(c.from);
        // Stops here if the starting delay did not take, since each adjustment is measured from
        // it.
        ASSERT_EQ(queue.GetFrameDelay(), c.from) << c.what;
        if (c.adjust)
            queue.AdjustFrameDelay(c.to);
        else
            queue.SetFrameDelay(c.to);
        EXPECT_EQ(queue.GetFrameDelay(), c.stored) << c.what;
    }
}

// With a delay of 2, the input of frame 31 lands on frame 33, and frames 31 and 32 are filled in
// before it. The run at generation 31 first stores inputs with byte 9, so padding of 0 shows that
// a new generation does not repeat the input of the older one.
TEST(InputQueue, WithADelayOfTwoTheFirstInputComesAfterTwoBlankPaddingInputs) {
    for (const int32_t generation : {0, 31}) {
        InputQueue queue = MakeQueue(2);
        if (generation != 0) {
            // An older generation up to the frame before the new one starts.
            for (int32_t f = 0; f < generation; ++f) queue.AddInput(Input(0, f, 9));
        }
        const std::vector<GameInput> stored = queue.AddInput(Input(generation, generation, 6));
        const std::string g = std::to_string(generation);
        EXPECT_EQ(Described(stored), (std::vector<std::string>{g + "," + g + ":0", g + "," + std::to_string(generation + 1) + ":0",
                                                               g + "," + std::to_string(generation + 2) + ":6"}))
            << "generation " << generation;
        GameInput out;
        EXPECT_TRUE(queue.GetInput(generation, generation + 2, &out));
        EXPECT_EQ(out.bits[0], 6);
    }
}

TEST(InputQueue, ALoweredDelayDropsAnInputAndARaisedOneRepeatsTheLast) {
    InputQueue queue = MakeQueue(4);
    // The first input lands on frame 4 behind four padding frames, hence 5 stored. The next two
    // land on 5 and 6 with no gap to fill.
    for (int32_t f = 0; f < 3; ++f) ASSERT_EQ(queue.AddInput(Input(0, f, uint8_t(f + 1))).size(), f == 0 ? 5u : 1u);
    ASSERT_EQ(queue.LastAddedFrame(), 6);
    queue.SetFrameDelay(1);
    EXPECT_TRUE(queue.AddInput(Input(0, 3, 7)).empty()) << "frame 3 + 1 lies before the next expected frame, 7";
    EXPECT_EQ(queue.LastAddedFrame(), 6);

    InputQueue raised = MakeQueue(1);
    raised.AddInput(Input(0, 0, 1));
    raised.AddInput(Input(0, 1, 2));
    raised.SetFrameDelay(4);
    // At a delay of 1 the two inputs lie on frames 1 and 2, so frame 3 is next. The raised delay
    // puts this input on 2 + 4 = 6, which leaves 3, 4 and 5 to fill.
    EXPECT_EQ(Described(raised.AddInput(Input(0, 2, 3))),
              (std::vector<std::string>{"0,3:2", "0,4:2", "0,5:2", "0,6:3"}))
        << "three padding frames repeat the last input";
}

TEST_F(InputQueue_Test, APredictionThatHoldsEndsQuietlyAndAWrongOneMarksItsFirstFrameOnce) {
    InputQueue queue = MakeQueue();
    GameInput out;
    ASSERT_TRUE(queue.AddInput(Input(0, 0, 3)).size() == 1);
    EXPECT_TRUE(queue.GetInput(0, 0, &out));
    EXPECT_FALSE(queue.GetInput(0, 1, &out)) << "frame 1 has not arrived";
    EXPECT_EQ(out.bits[0], 3) << "the last input is repeated";
    EXPECT_FALSE(queue.GetInput(0, 2, &out));
    queue.AddInput(Input(0, 1, 3));
    // Predicting lasts until the furthest frame asked for has arrived, so one matching input is
    // not enough here.
    EXPECT_TRUE(queue.IsPredicting()) << "frame 2 was asked for too";
    queue.AddInput(Input(0, 2, 3));
    EXPECT_FALSE(queue.IsPredicting()) << "the last frame asked for has arrived as predicted";
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);

    // All three frames are guessed as byte 3. The real bytes are 3, 8 and 1, so frame 3 holds,
    // frame 4 is the first miss and frame 5 a later one.
    EXPECT_FALSE(queue.GetInput(0, 3, &out));
    EXPECT_FALSE(queue.GetInput(0, 4, &out));
    EXPECT_FALSE(queue.GetInput(0, 5, &out));
    queue.AddInput(Input(0, 3, 3));
    queue.AddInput(Input(0, 4, 8));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 4);
    queue.AddInput(Input(0, 5, 1));
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), 4) << "a later mismatch does not move it";
    // Plays the part of the rollback to frame 4: the mark is cleared, and the read below gets the
    // stored 8 instead of the guessed 3.
    queue.ResetPrediction(4);
    EXPECT_EQ(queue.GetFirstIncorrectFrame(), -1);
    EXPECT_TRUE(queue.GetInput(0, 4, &out)) << "after the rollback the real input is there";
    EXPECT_EQ(out.bits[0], 8);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(console.Lines().empty()) << console.Lines().front();
}

TEST(InputQueue, APredictionInAGenerationWithNoInputIsBlank) {
    InputQueue queue = MakeQueue();
    // All bits are set, so anything carried over from generation 0 would show in the guess.
    queue.AddInput(Input(0, 0, 0xFF));
    GameInput out;
    EXPECT_FALSE(queue.GetInput(5, 5, &out));
    EXPECT_EQ(out.bits[0], 0);
    EXPECT_EQ(out.generation, 5);
    EXPECT_EQ(out.frame, 5);
}

TEST_F(InputQueue_Test, InputsThatBreakTheOrderAreRefusedAndTheQueueGoesOn) {
    InputQueue queue = MakeQueue();
    queue.AddInput(Input(0, 0, 1));
    struct Case {
        const char* what;
        GameInput input;
    };
    GameInput tooBig = Input(0, 1, 1);
    // The size is altered by hand because Input makes one-byte inputs, the size the queue was set
    // up for.
    tooBig.size = 2;
    // Frame 1 is the next one due. The last two rows use it, so the generation or the size alone
    // is what gets them refused.
    const Case cases[] = {
        {"a skipped frame", Input(0, 5, 1)},
        {"a negative frame", Input(0, -3, 1)},
        {"a negative generation", Input(-7, 1, 1)},
        {"another size", tooBig},
    };
    for (const Case& c : cases) EXPECT_TRUE(queue.AddInput(c.input).empty()) << c.what;
    EXPECT_EQ(queue.LastAddedFrame(), 0) << "nothing was stored";
    EXPECT_EQ(console.Lines().size(), 4u) << "each refusal is reported once";
    for (const std::string& line : console.Lines()) EXPECT_EQ(line.rfind("Rollback: Assertion: ", 0), 0u) << line;
    // Taking frame 1 now proves that the refusals did not move the next expected frame.
    EXPECT_EQ(queue.AddInput(Input(0, 1, 4)).size(), 1u) << "the queue takes the next frame as before";
}

// Padding for a new generation begins at the frame equal to its number. Generation 1 with a first
// input at frame 301 would therefore need frames 1 to 300 filled in.
TEST(InputQueue, ANewGenerationFarBelowItsFrameCannotPadPastTheRing) {
    InputQueue queue = MakeQueue();
    for (int32_t f = 0; f <= 300; ++f) queue.AddInput(Input(0, f, 1));
    LineConsole quiet;
    tagIConsole* previous = DebugConsole;
    DebugConsole = &quiet;
    EXPECT_TRUE(queue.AddInput(Input(1, 301, 1)).empty()) << "300 frames of padding would wrap the ring";
    // Put back before the checks: a failing ASSERT returns at once and would leave DebugConsole
    // pointing at a local that is gone.
    DebugConsole = previous;
    EXPECT_EQ(queue.LastAddedFrame(), 300);
    ASSERT_EQ(quiet.Lines().size(), 1u);
}

TEST(GameInput, ADescriptionGivesEveryBitLowestFirst) {
    GameInput input = Input(2, 9, 5);
    char text[128];
    input.desc(text, sizeof text, false);
    EXPECT_STREQ(text, "(size:1, bits: 10100000)");
    input.desc(text, sizeof text, true);
    EXPECT_STREQ(text, "(gen: 2, frame: 9, size: 1, bits: 10100000)");
    // Twelve chars hold eleven characters of text and the terminator.
    char small[12];
    input.desc(small, sizeof small, false);
    EXPECT_STREQ(small, "(size:1, bi") << "cut to the buffer, never past it";
}

TEST(GameInput, NibbletsAndBitsRoundTripThroughABitVector) {
    uint8_t vector[4] = {};
    int32_t cursor = 0;
    BitVector_SetBit(vector, &cursor);
    BitVector_WriteNibblet(vector, 0xA5, &cursor);
    // Clearing a bit moves the cursor as setting one does, so the three writes take 1 + 8 + 1 = 10
    // bits, and the reads below must follow the same order.
    BitVector_ClearBit(vector, &cursor);
    EXPECT_EQ(cursor, 10);
    EXPECT_EQ(vector[0], 0x4B) << "1, then 0xA5 from bit 1: bits 0..7 = 1,1,0,1,0,0,1,0";
    EXPECT_EQ(vector[1], 0x01);
    cursor = 0;
    EXPECT_EQ(BitVector_ReadBit(vector, &cursor), 1);
    EXPECT_EQ(BitVector_ReadNibblet(vector, &cursor), 0xA5);
    EXPECT_EQ(BitVector_ReadBit(vector, &cursor), 0);
}

}  // namespace
