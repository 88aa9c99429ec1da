/*
 * Checks the two ways input is captured and replayed: the IO_ functions stream frames to a file
 * named at IO_Init, while the InputRecorder_ functions fill a buffer that is saved to and loaded
 * from the save area. The round trips feed events, latch them with NextFrame, take a snapshot of
 * the state, then replay and compare snapshots frame by frame. Order matters: input sent before a
 * latch shows up in that frame, a file recording is closed with IO_Shutdown before it is read, and
 * a recorder replay is loaded before it is started. The other tests give damaged, cut, missing or
 * mismatched recordings and compare the messages and the state left behind.
 */
#include <cstdio>
#include <filesystem>
#include <vector>

#include "runner/input/IO_Recording.h"
#include "runner/library/math/Random.h"
#include "runner/runtime/support/Timing.h"
#include "tests/input/Input_TestSupport.h"

namespace {
constexpr int32_t LEFT = int32_t(qn::vk_left), RIGHT = int32_t(qn::vk_right);

// Three frames of input: right held for two frames, then a tap of left with a click.
void FeedFrame(int32_t frame) {
    // Frame 1 sends nothing, so right must stay held from the state carried over, not from a new
    // event.
    if (frame == 0) IO_OnKeyDown(RIGHT, false), IO_OnMouseMove(10, 20);
    if (frame == 2) {
        IO_OnKeyUp(RIGHT);
        // Press and release fall between the same two latches, so one frame must show both edges
        // even though the key is never seen held across a latch.
        IO_OnKeyDown(LEFT, false);
        IO_OnKeyUp(LEFT);
        // The click is at (11, 21) with no mouse move before it, so the window position stays at x
        // = 10 from frame 0.
        IO_OnMouseDown(qn::mb_left, 11, 21);
        IO_OnMouseUp(qn::mb_left, 11, 21);
        IO_OnChar('q');
    }
}

// One frame's state as a test sees it: rightDown is a held state, the next three are edges that
// last one frame. The defaulted comparison lets a live frame and its replay be compared whole.
struct Seen {
    bool rightDown, leftPressed, leftReleased, clickReleased;
    int32_t mouseX;
    bool operator==(const Seen&) const = default;
};
Seen Observe() {
    return Seen{IO_KeyDown(RIGHT), IO_KeyPressed(LEFT), IO_KeyReleased(LEFT), IO_MouseButtonReleased(qn::mb_left, 0),
                Input_GetTouchWindowX(0)};
}
}  // namespace

class IORecording : public InputFixture {
protected:
    std::string Path(const char* name) const { return m_root.Path() + "/" + name; }
    // The debug console without the save area's own notes.
    std::string RecorderLines() const {
        // Each pass takes one line together with its newline. When the last line has no newline,
        // end becomes the text's size, so end + 1 ends the loop instead of wrapping round from
        // npos.
        std::string lines, text = DebugText();
        for (size_t at = 0, end; at < text.size(); at = end + 1) {
            end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            if (text.compare(at, 11, "SavePrePend") != 0) lines += text.substr(at, end + 1 - at);
        }
        return lines;
    }
    // The first latch, which takes the frame state over, is passed before any input arrives.
    static void InitInput(bool record, bool playback, const char* file) {
        IO_Init(record, playback, file);
        IO_LatchFrameInput();
    }
};

TEST_F(IORecording, ARecordingPlaysBackTheSameFramesFromChangesAlone) {
    const std::string file = Path("input.rec");
    InitInput(true, false, file.c_str());
    std::vector<Seen> live;
    for (int32_t frame = 0; frame < 3; ++frame) {
        FeedFrame(frame);
        NextFrame();
        live.push_back(Observe());
    }
    // Closes the recording, so that the bytes read next are the complete file.
    IO_Shutdown();
    const std::string bytes = ReadWholeFile(file);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(bytes.substr(0, 4), "QNIR");
    // Three frames of a few changed fields each, where the raw form takes 5146 bytes a frame.
    EXPECT_LT(bytes.size(), 200u);

    InitInput(false, true, file.c_str());
    IO_OnKeyDown(65, false);  // live input is ignored during playback
    for (int32_t frame = 0; frame < 3; ++frame) {
        NextFrame();
        EXPECT_EQ(Observe(), live[size_t(frame)]) << "frame " << frame;
        EXPECT_FALSE(IO_KeyDown(65));
    }
    EXPECT_STREQ(IO_GetKeyboardString(), "q");
    // The file has ended: the state stays as last read, the edges clear.
    NextFrame();
    // Left's press edge came in frame 2. With no frame left to read it must still drop, or the key
    // would seem pressed anew in each later frame.
    EXPECT_FALSE(IO_KeyPressed(LEFT));
    EXPECT_EQ(Input_GetTouchWindowX(0), 10) << "only mouse moves place the mouse";
}

TEST_F(IORecording, ARecordingGivesEachFramesClockStepBack) {
    const std::string file = Path("clock.rec");
    // With a stepped clock the frame times are exactly the values given here, so they can be
    // compared for equality after playback.
    Timing_SetGameClockStepped(true);
    InitInput(true, false, file.c_str());
    for (int64_t step : {16667, 16666, 250000}) {
        Timing_StepGameClock(step);
        NextFrame();
    }
    IO_Shutdown();

    InitInput(false, true, file.c_str());
    std::vector<int64_t> steps;
    for (int64_t step = 0; IO_PlaybackNextFrame(&step);) {
        // Asking twice before NextFrame must give the same step: the call reads a frame ahead and
        // NextFrame uses it up. If asking consumed a frame, the second answer would be the
        // following frame's step.
        int64_t again = 0;
        ASSERT_TRUE(IO_PlaybackNextFrame(&again)) << "a frame read ahead stays until it is played";
        EXPECT_EQ(again, step);
        steps.push_back(step);
        NextFrame();
    }
    Timing_SetGameClockStepped(false);
    EXPECT_EQ(steps, (std::vector<int64_t>{16667, 16666, 250000}));
}

// Recordings of the raw form, as older runners wrote them, still play; one cut short stops at its
// last whole record.
TEST_F(IORecording, AnOlderRawRecordingPlaysAndStopsAtItsLastWholeRecord) {
    const std::string file = Path("raw.rec");
    std::string bytes;
    for (int32_t frame = 0; frame < 2; ++frame) {
        // Clears the previous frame's key, so the first record holds right alone and the second
        // left alone. That tells later which record was applied.
        IO_ResetAll();
        IO_Frame().keyDown[frame == 0 ? RIGHT : LEFT] = 1;
        uint8_t record[IO_RAW_FRAME_BYTES];
        IO_WriteRawFrame(record);
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    // Keeps the first record whole and 100 bytes of the second: 5146 + 100 = 5246 bytes.
    WriteFile(file, bytes.substr(0, IO_RAW_FRAME_BYTES + 100));

    InitInput(false, true, file.c_str());
    int64_t step = 0;
    ASSERT_TRUE(IO_PlaybackNextFrame(&step));
    EXPECT_EQ(step, -1) << "the raw form carries no clock";
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(RIGHT));
    // The 100 bytes left over are not a frame, so nothing can be read ahead, and the latch below
    // keeps the state of the first record.
    EXPECT_FALSE(IO_PlaybackNextFrame(&step));
    NextFrame();
    EXPECT_TRUE(IO_KeyDown(RIGHT)) << "the cut record is not applied";
    EXPECT_FALSE(IO_KeyDown(LEFT));
}

TEST_F(IORecording, RecordAndPlaybackTogetherOnlyPlay) {
    const std::string file = Path("both.rec");
    InitInput(true, false, file.c_str());
    IO_OnKeyDown(RIGHT, false);
    NextFrame();
    IO_Shutdown();
    const auto recorded = std::filesystem::file_size(file);
    InitInput(true, true, file.c_str());
    // The file holds one frame, so the second latch runs past its end with both flags still set.
    NextFrame();
    NextFrame();
    IO_Shutdown();
    EXPECT_EQ(std::filesystem::file_size(file), recorded) << "nothing was written";
}

TEST_F(IORecording, MissingRawFileDoesNothing) {
    InitInput(false, true, Path("none.rec").c_str());
    IO_OnKeyDown(RIGHT, false);
    NextFrame();
    // The key press above is not seen: without its file, playback does not fall back to live
    // input.
    EXPECT_FALSE(IO_KeyDown(RIGHT));
}

// A damaged recording is said once and plays what came before the damage: a header it cannot
// read plays nothing, a damaged frame ends the playback there.
TEST_F(IORecording, ADamagedRecordingIsSaidOnceAndEndsWhereItIsDamaged) {
    // The explicit lengths here and below keep the zero bytes, at which a plain C string would
    // end. The last four bytes are the frame size, low byte first: 0x141a = 5146.
    const std::string header("QNIR\x01\0\0\0\x1a\x14\0\0", 12);
    // Frame 1: step 0, one run of one byte at 4112 + 39, the right arrow's key-down byte.
    const std::string rightDown = std::string("\0\x01", 2) + "\xb7\x20\x01\x01";
    struct Case {
        const char* name;
        std::string bytes;
        bool playsFirstFrame;
        const char* said;
    } cases[] = {
        {"a header cut short", std::string("QNIR\x01\0", 6), false, "the recording's header is cut short; input is not played back"},
        {"a later form", std::string("QNIR\x02\0\0\0\x1a\x14\0\0", 12) + rightDown, false,
         "a recording of form 2, which this runner does not read (it reads 1); input is not played back"},
        {"frames of another size", std::string("QNIR\x01\0\0\0\x00\x10\0\0", 12) + rightDown, false,
         "the recording's frames are 4096 bytes, not 5146; input is not played back"},
        {"a run past the record", header + rightDown + std::string("\0\x01\x94\x28\x10", 5) + std::string(16, 'x'),
         true, "the recording is damaged in frame 2; playback ends there"},
        {"a frame cut inside its run", header + rightDown + std::string("\0\x01\x05\x04\x01", 5), true,
         "the recording is damaged in frame 2; playback ends there"},
        {"an empty run", header + rightDown + std::string("\0\x01\x05\0", 4), true,
         "the recording is damaged in frame 2; playback ends there"},
        {"a clock that steps back", header + std::string("\x01\0", 2), false,
         "the recording is damaged in frame 1; playback ends there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Path("damaged.rec");
        WriteFile(file, c.bytes);
        TErrStreamConsole main;
        tagIConsole* const saved = MainConsole;
        // Catches this case's message in a console of its own. The old console is put back before
        // the checks, as the local one ends with the loop pass.
        MainConsole = &main;
        InitInput(false, true, file.c_str());
        IO_OnKeyDown(65, false);
        // Four frames go past the damage in frame 1 or 2, so a message repeated per frame would
        // break the exact comparison below.
        for (int32_t frame = 0; frame < 4; ++frame) NextFrame();
        MainConsole = saved;
        // The last case expects right to be up after cases that left it held, so key state must
        // not carry over from one playback to the next.
        EXPECT_EQ(IO_KeyDown(RIGHT), c.playsFirstFrame);
        EXPECT_FALSE(IO_KeyDown(65)) << "live input stays ignored";
        EXPECT_EQ(std::string(main.Text() != nullptr ? main.Text() : ""),
                  "-playback " + file + ": " + c.said + "\n");
        IO_Shutdown();
    }
}

TEST_F(IORecording, RecorderRoundTripRestoresRandomAndFrames) {
    Random_SetSeed(1234);
    // Started after seeding and before the first draw, so the generator state kept with the
    // recording is the one that yields firstDraw.
    InputRecorder_StartRecording(INPUT_RECORD_MOUSE | INPUT_RECORD_KEYBOARD);
    const uint32_t firstDraw = Random_Next();
    std::vector<Seen> live;
    for (int32_t frame = 0; frame < 3; ++frame) {
        FeedFrame(frame);
        NextFrame();
        live.push_back(Observe());
    }
    EXPECT_EQ(InputRecorder_FrameCount(), 3);
    InputRecorder_Save("replay.bin");

    // A different seed and a cleared input state make sure that what matches below comes from the
    // loaded recording.
    Random_SetSeed(99);
    IO_ResetAll();
    InputRecorder_Load("replay.bin");
    EXPECT_EQ(Random_Next(), firstDraw) << "the generator is restored when the recording is loaded";
    InputRecorder_StartPlayback();
    for (int32_t frame = 0; frame < 3; ++frame) {
        NextFrame();
        EXPECT_EQ(Observe(), live[size_t(frame)]) << "frame " << frame;
    }
    EXPECT_TRUE(InputRecorder_IsPlaying());
    // The end is noticed when a fourth frame is asked for, not when the third is played, hence
    // still playing just above.
    NextFrame();
    EXPECT_FALSE(InputRecorder_IsPlaying());
    EXPECT_NE(DebugText().find("Found input playback of 3 frames \n"), std::string::npos);
    EXPECT_NE(DebugText().find("Ending playback as we have reached the end of the buffer"), std::string::npos);
}

TEST_F(IORecording, RecorderFrameBlockSizeFollowsTheFlags) {
    InputRecorder_StartRecording(INPUT_RECORD_MOUSE | INPUT_RECORD_KEYBOARD);
    // Starting has already written the header, so the growth measured from here is frames alone.
    // No input is fed, yet each frame takes its full 3176 bytes: blocks have a fixed size set by
    // the flags, 6352 bytes for two.
    const int32_t header = Buffer_Get(0)->m_position;
    NextFrame();
    NextFrame();
    EXPECT_EQ(Buffer_Get(0)->m_position - header, 2 * 3176);
}

// A refused call leaves the running recording alone, which is why the first save succeeds without
// a message. That save also ends the recording, so the second save finds no buffer and the frame
// after it is refused. The four messages belong to the second, third, fifth and sixth calls.
TEST_F(IORecording, RecorderMisuseGivesItsMessages) {
    InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
    InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
    InputRecorder_StartPlayback();
    InputRecorder_Save("one.bin");
    InputRecorder_Save("one.bin");
    InputRecorder_RecordFrame();
    EXPECT_EQ(RecorderLines(),
              "Input already recording, can't record\n"
              "Input already recording, can't playback\n"
              "Unable to find RecordBuffer, can't save recording\n"
              "Not recording, can't record frame\n");
}

TEST_F(IORecording, RecordingOfAnotherVersionIsRefused) {
    InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
    NextFrame();
    InputRecorder_Save("old.bin");
    // Rewrite the version field: inflate, patch, deflate again.
    int32_t size = 0;
    uint8_t* packed = LoadSave_ReadSaveFile("old.bin", &size);
    IBuffer in(packed, size, BUFFER_FIXED, 1, true);
    in.m_usedSize = size;
    uint32_t length = 0;
    uint8_t* plain = in.Decompress(&length);
    ASSERT_NE(plain, nullptr);
    // The version is the first field, low byte first: 20817 is 0x5151, so changing one byte from
    // 0x51 to 0x50 makes it 0x5150 = 20816.
    plain[0] = 0x50;  // 20816
    IBuffer out(plain, int32_t(length), BUFFER_FIXED, 1, true);
    out.m_usedSize = int32_t(length);
    uint32_t packedLength = 0;
    uint8_t* repacked = out.Compress(0, int32_t(length), &packedLength);
    LoadSave_WriteSaveFile("old.bin", repacked, packedLength);
    // Compress leaves its block to the caller, who frees it once it has been written out.
    QN_FREE(repacked);

    InputRecorder_Load("old.bin");
    // Starting adds no message of its own after the refused load; each of the two frames then
    // reports the absent buffer, giving the two equal lines expected.
    InputRecorder_StartPlayback();
    NextFrame();
    NextFrame();
    EXPECT_EQ(RecorderLines(),
              "Version mismatch in input playback 20816 to 20817 \n"
              "Unable to find PlayBuffer, can't playback frame\n"
              "Unable to find PlayBuffer, can't playback frame\n");
}

TEST_F(IORecording, DamagedOrMissingRecordingIsRefusedWithoutPlaying) {
    InputRecorder_StartRecording(INPUT_RECORD_ALL_MICE | INPUT_RECORD_KEYBOARD);
    for (int32_t i = 0; i < 4; ++i) NextFrame();
    InputRecorder_Save("whole.bin");
    const std::string whole = SaveArea() + "whole.bin";
    const auto fullSize = std::filesystem::file_size(whole);
    std::filesystem::copy_file(whole, SaveArea() + "cut.bin");
    // Half of the compressed file is left: it begins like a real recording but cannot be complete,
    // unlike the junk file, which is wrong from its first byte.
    std::filesystem::resize_file(SaveArea() + "cut.bin", fullSize / 2);
    WriteFile(SaveArea() + "junk.bin", "not a recording");

    for (const char* name : {"cut.bin", "junk.bin", "absent.bin"}) {
        InputRecorder_Load(name);
        // Cut, junk and absent files give the same message. The debug text builds up over the
        // loop, so the file name in the message is what ties it to this pass.
        EXPECT_NE(DebugText().find(std::string("Unable to load file unable to playback input ") + name + "\n"),
                  std::string::npos)
            << name;
    }
    InputRecorder_StartPlayback();
    NextFrame();
    EXPECT_NE(DebugText().find("Unable to find PlayBuffer, can't playback frame\n"), std::string::npos);
}
