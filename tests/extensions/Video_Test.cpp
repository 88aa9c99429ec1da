// The video built-ins over a clip the test encodes itself (320 x 240, 30 frames a second, 2 s, with
// a tone): states and events, video_draw's surface and its pixels against the encoder's input,
// seeking and the position in milliseconds, looping, the refusal of a second open, volume in the
// mix, and files that are missing, not video or cut short.
//
// The game's clock is moved by hand a frame at a time; before each frame the test waits, with a
// bound, until the decoder thread has what that frame shows, so nothing depends on how fast the
// machine decodes. The sound is mixed by hand on a device without a thread.
#include <gtest/gtest.h>

#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/video/Video_FFmpeg_Library.h"
#include "runner/extensions/Video_Player.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/values/Array.h"
#include "tests/audio/Audio_TestSupport.h"
#include "tests/extensions/Platform_TestSupport.h"
#include "tests/runtime/Error_Watch.h"
#include "tests/support/Video_Clip.h"
#include "tests/runtime/RValue_TestSupport.h"
#include "tests/graphics/Graphics_TestSupport.h"

namespace {

constexpr int64_t FRAME_US = 33333;
constexpr int32_t DECODE_BOUND_MS = 10000;
constexpr int32_t MIX_FRAMES = 1600;  // 1/30 s at 48 kHz

std::vector<std::string>& VideoEvents() {
    static std::vector<std::string> events;
    return events;
}

void RecordEvent(int32_t eventNumber, int32_t map) {
    std::string type = "<no type>";
    if (CDS_Map* m = DsMap_Get(map)) {
        HeldValue key;
        RValue_InitString(&key.value, "type");
        const CDS_Map::Node* node = m->Find(&key.value);
        if (node != nullptr && RValue_Kind(&node->value) == VALUE_STRING) type = ZKGetString(&node->value, 0);
    }
    VideoEvents().push_back(std::to_string(eventNumber) + " " + type);
}

struct DrawAnswer {
    double status = -9, surface = -9, third = -9;
};

class VideoBuiltins : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_errors.Start();
        m_audio.emplace();  // also puts the test's clock in
        ASSERT_TRUE(graphics_test::StartRecordingDisplay(64, 64));
        Surface_InstallBufferServices();
        AsyncRequests_Clear();
        VideoEvents().clear();
        AsyncEvent_SetPerformer(&RecordEvent);
        m_clip = m_root.Path() + "/clip.mkv";
        ASSERT_TRUE(video_clip::WriteClip(m_clip, m_spec));
    }
    void TearDown() override {
        Video_Shutdown();
        AsyncRequests_Clear();
        AsyncEvent_SetPerformer(nullptr);
        Texture_FreeAll();
        Buffer_FreeAll();
        Buffer_SetSurfaceServices(nullptr);
        Display_Shutdown();
        m_audio.reset();
        m_errors.Finish();
        PlatformTest::TearDown();
    }

    // One game frame: the clock moves on, the decoder is waited for, the player updates, the sound
    // is mixed and the asynchronous events are delivered. Answers the mixed samples.
    std::vector<int16_t> Frame() {
        audio_test::ManualClock::now += FRAME_US;
        EXPECT_TRUE(Video_State() == VIDEO_SHUT_DOWN || Video_State() == VIDEO_NEW ||
                    Video_WaitForDecoder(Video_GetPosition() + 40, DECODE_BOUND_MS))
            << "the decoder did not keep up within the bound";
        Video_Update();
        std::vector<int16_t> mixed = m_audio->Mix(MIX_FRAMES);
        AsyncRequests_Poll();
        return mixed;
    }
    // Frames until the predicate holds, at most `most`; the frames it took, or -1.
    template <typename Done>
    int FramesUntil(Done done, int most = 200) {
        for (int i = 1; i <= most; ++i) {
            Frame();
            if (done()) return i;
        }
        return -1;
    }
    void OpenAndStart() {
        Call1("video_open", S(m_clip.c_str()));
        ASSERT_EQ(Real("video_get_status", {}), 1) << "opening";
        ASSERT_GT(FramesUntil([] { return Video_GetStatus() == 2; }, 20), 0);
    }

    static RValue S(const char* text) { return MakeString(text); }
    static void Call1(const char* name, RValue arg) {
        HeldValue result;
        Call(name, &result.value, {arg});
        RValue_Free(&arg);
    }
    static void Call0(const char* name) {
        HeldValue result;
        Call(name, &result.value, {});
    }
    static DrawAnswer Draw() {
        HeldValue result;
        Call("video_draw", &result.value, {});
        DrawAnswer a;
        if (RValue_Kind(&result.value) != VALUE_ARRAY) return a;
        a.status = RValue_ArrayElementPtr(&result.value, 0)->val;
        a.surface = RValue_ArrayElementPtr(&result.value, 1)->val;
        a.third = RValue_ArrayElementPtr(&result.value, 2)->val;
        return a;
    }
    // The frame the surface shows, told by its grey quarter; -1 when none matches.
    int ShownFrame(int32_t surface) const {
        auto grab = Surface_GrabBitmap(surface, 80, 60, 1, 1);
        if (grab == nullptr) return -1;
        const int grey = int(grab->pixels[0] & 0xFF);
        for (int f = 0; f < m_spec.frames; ++f)
            if (std::abs(video_clip::ClipFrameGrey(f) - grey) <= 1) return f;
        return -1;
    }
    // The four quarters of the 320 x 240 picture as encoded, within what 4:2:0 sampling and the
    // codec allow.
    void ExpectTheEncodersQuarters(const SurfacePixels& picture, int shown) const {
        for (const auto& [x, y] : {std::pair{80, 60}, {240, 60}, {80, 180}, {240, 180}}) {
            const auto expected = video_clip::ClipPixel(m_spec, x, y, shown);
            const uint32_t got = picture.pixels[size_t(y) * 320 + x];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int((got >> (8 * c)) & 0xFF), expected[size_t(c)], 8) << x << "," << y << " channel " << c;
            EXPECT_EQ(got >> 24, 0xFFu) << "opaque";
        }
    }
    int Count(const std::string& event) const {
        return int(std::count(VideoEvents().begin(), VideoEvents().end(), "70 " + event));
    }

    video_clip::ClipSpec m_spec;
    std::string m_clip;
    std::optional<audio_test::ThreadlessContext> m_audio;
    ErrorWatch m_errors;
};

TEST_F(VideoBuiltins, AnswerTheirDefaultsBeforeAnyVideo) {
    const int32_t surfaces = Surface_Count();
    const DrawAnswer a = Draw();
    EXPECT_EQ(a.status, -1);
    EXPECT_EQ(a.surface, -1);
    EXPECT_EQ(a.third, -1);
    EXPECT_EQ(Surface_Count(), surfaces) << "nothing made";
    for (const char* name : {"video_get_format", "video_is_looping", "video_get_status", "video_get_duration",
                             "video_get_position"})
        EXPECT_EQ(Real(name, {}), 0) << name;
    EXPECT_EQ(Real("video_get_volume", {}), 1);
}

TEST_F(VideoBuiltins, PlaysThroughItsStatesAndEndsOneFrameAfterTheEnd) {
    OpenAndStart();
    EXPECT_EQ(VideoEvents(), std::vector<std::string>{"70 video_start"});
    EXPECT_NEAR(Real("video_get_duration", {}), 2000, 40);

    // The first draw makes a 1 x 1 target and at once one of the frame's size.
    const DrawAnswer first = Draw();
    ASSERT_EQ(first.status, 0);
    ASSERT_GE(first.surface, 0);
    EXPECT_EQ(first.third, -1);
    const auto surface = int32_t(first.surface);
    EXPECT_EQ(Surface_GetWidth(surface), 320);
    EXPECT_EQ(Surface_GetHeight(surface), 240);
    EXPECT_NE(DebugText().find("Surface Created!!! " + std::to_string(surface) + "; W: 320 H: 240\n"),
              std::string::npos)
        << DebugText();
    EXPECT_NE(DebugText().find("; size: 307200\n"), std::string::npos);

    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(Real("video_get_status", {}), 2);
    EXPECT_EQ(Draw().surface, surface) << "the same surface while the size stays";
    const int shown = ShownFrame(surface);
    ASSERT_GE(shown, 0) << "the grey quarter names a frame";
    // The target's buffer holds the very frame the surface shows.
    const IBuffer* frameBuffer = Buffer_Get(Video_DrawTarget().buffer);
    ASSERT_NE(frameBuffer, nullptr);
    ASSERT_EQ(frameBuffer->m_size, 320 * 240 * 4);
    uint32_t held = 0;
    std::memcpy(&held, frameBuffer->m_data + (size_t(60) * 320 + 80) * 4, 4);
    EXPECT_EQ(held, Surface_GrabBitmap(surface, 80, 60, 1, 1)->pixels[0]);
    EXPECT_NEAR(Real("video_get_position", {}), 10 * FRAME_US / 1000.0, 1);
    EXPECT_NEAR(shown, 10, 1) << "the frame at the position is shown";
    auto picture = Surface_GrabBitmap(surface, 0, 0, 320, 240);
    ASSERT_NE(picture, nullptr);
    ExpectTheEncodersQuarters(*picture, shown);

    // To the end: the frame that sees it wants the close; "video_end" comes with the next one.
    const int toEnd = FramesUntil([] { return Video_State() == VIDEO_CLOSING; }, 120);
    ASSERT_GT(toEnd, 0);
    EXPECT_NEAR(Video_GetPosition(), 2000, 40);
    EXPECT_EQ(Count("video_end"), 0);
    Frame();
    EXPECT_EQ(Count("video_end"), 1);
    EXPECT_EQ(Video_State(), VIDEO_SHUT_DOWN);
    EXPECT_EQ(Real("video_get_status", {}), 0);
    const DrawAnswer after = Draw();
    EXPECT_EQ(after.status, -1);
    EXPECT_EQ(after.surface, -1);
    EXPECT_FALSE(Surface_Exists(surface)) << "the first draw without a video frees the surface";
    EXPECT_EQ(Count("video_start"), 1);
}

TEST_F(VideoBuiltins, LoopingStartsAgainInsteadOfEnding) {
    Call1("video_enable_loop", RValue_MakeReal(1));
    EXPECT_EQ(Real("video_is_looping", {}), 0) << "no player before the first open";
    OpenAndStart();
    Call1("video_enable_loop", RValue_MakeReal(0.7));
    EXPECT_EQ(Real("video_is_looping", {}), 1);
    ASSERT_GT(FramesUntil([this] { return Count("video_start") == 2; }, 120), 0);
    EXPECT_EQ(Count("video_end"), 0);
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Real("video_get_status", {}), 2);
    EXPECT_LT(Real("video_get_position", {}), 500) << "round two plays from the start";
    EXPECT_NEAR(ShownFrame(int32_t(Draw().surface)), Video_GetPosition() * 30 / 1000, 1.5);
}

TEST_F(VideoBuiltins, SeeksPausesAndResumesInMilliseconds) {
    OpenAndStart();
    Call1("video_seek_to", RValue_MakeReal(1000));
    ASSERT_GT(FramesUntil([this] { return Count("video_start") == 2; }, 20), 0) << "a seek starts again";
    Frame();
    const double position = Real("video_get_position", {});
    EXPECT_GE(position, 1000);
    EXPECT_LT(position, 1000 + 3 * FRAME_US / 1000.0);
    EXPECT_NEAR(ShownFrame(int32_t(Draw().surface)), 30, 1);

    Call0("video_pause");
    Frame();
    EXPECT_EQ(Real("video_get_status", {}), 3);
    const double paused = Real("video_get_position", {});
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(Real("video_get_position", {}), paused) << "the clock stands while paused";

    Call0("video_resume");
    ASSERT_GT(FramesUntil([] { return Video_GetStatus() == 2; }, 5), 0);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_GT(Real("video_get_position", {}), paused + 2 * FRAME_US / 1000.0);
}

TEST_F(VideoBuiltins, ASecondOpenWhileOneIsOpenIsRefused) {
    OpenAndStart();
    Call1("video_open", S(m_clip.c_str()));
    EXPECT_NE(DebugText().find("Please close video player before attempting to play a new one\n"), std::string::npos);
    EXPECT_EQ(Real("video_get_status", {}), 2) << "the first plays on";
    Call0("video_close");
    ASSERT_GT(FramesUntil([] { return Video_State() == VIDEO_SHUT_DOWN; }, 5), 0);
    EXPECT_EQ(Count("video_end"), 1);
    Call1("video_open", S(m_clip.c_str()));
    EXPECT_EQ(Real("video_get_status", {}), 1) << "accepted once the first has shut down";
}

TEST_F(VideoBuiltins, VolumeZeroSilencesTheMix) {
    OpenAndStart();
    auto loudest = [](const std::vector<int16_t>& samples) {
        int most = 0;
        for (int16_t s : samples) most = std::max(most, std::abs(int(s)));
        return most;
    };
    int heard = 0;
    for (int i = 0; i < 5; ++i) heard = std::max(heard, loudest(Frame()));
    EXPECT_GT(heard, 8000) << "the tone plays at half of full scale";
    EXPECT_EQ(Real("video_get_volume", {}), 1);

    Call1("video_set_volume", RValue_MakeReal(0));
    EXPECT_EQ(Real("video_get_volume", {}), 0);
    Frame();  // the mixer ramps to the new gain over one block
    for (int i = 0; i < 5; ++i) EXPECT_EQ(loudest(Frame()), 0);
    Call1("video_set_volume", RValue_MakeReal(0.5));
    Frame();
    EXPECT_GT(loudest(Frame()), 3000);
}

TEST_F(VideoBuiltins, FilesThatCannotOpenAreRefusedAndChangeNothing) {
    const std::string garbage = m_root.Path() + "/garbage.mp4";
    std::ofstream(garbage) << std::string(5000, 'x');
    const std::string empty = m_root.Path() + "/empty.mkv";
    std::ofstream{empty};
    for (const std::string& path : {m_root.Path() + "/missing.mkv", garbage, empty}) {
        SCOPED_TRACE(path);
        m_debug = CollectingConsole{};
        Call1("video_open", S(path.c_str()));
        EXPECT_NE(DebugText().find("Video: cannot open \"" + path + "\": "), std::string::npos) << DebugText();
        EXPECT_NE(DebugText().find("Video player being freed\n"), std::string::npos);
        EXPECT_EQ(Real("video_get_status", {}), 0);
        EXPECT_EQ(Video_GetOpenState(), -1) << "no player is left";
        Frame();
        EXPECT_TRUE(VideoEvents().empty());
    }
    OpenAndStart();  // a good file plays after them
}

// The decoder's libraries are opened at the first video, so a machine without them still runs the
// game: a video is refused with the loader's reason, and nothing else changes.
TEST_F(VideoBuiltins, WithoutTheDecoderLibrariesAGoodFileIsRefusedWithTheReason) {
    const char* missing = "dlopen(libavformat.so.59) failed: libavformat.so.59: cannot open shared object file";
    video_platform::UseFFmpegFailure(missing);
    Call1("video_open", S(m_clip.c_str()));
    video_platform::UseFFmpegFailure(nullptr);
    EXPECT_NE(DebugText().find("Video: cannot open \"" + m_clip + "\": " + missing + "\n"), std::string::npos)
        << DebugText();
    EXPECT_EQ(Real("video_get_status", {}), 0);
    EXPECT_EQ(Video_GetOpenState(), -1) << "no player is left";
    Frame();
    EXPECT_TRUE(VideoEvents().empty());
    OpenAndStart();  // with the libraries back, the same file plays
}

TEST_F(VideoBuiltins, AClipCutShortPlaysWhatItHasAndEnds) {
    const auto size = std::filesystem::file_size(m_clip);
    std::filesystem::resize_file(m_clip, size / 2);
    OpenAndStart();
    const int frames = FramesUntil([] { return Video_State() == VIDEO_SHUT_DOWN; }, 120);
    ASSERT_GT(frames, 0);
    EXPECT_LT(frames, 50) << "about half of the 60 frames played";
    EXPECT_EQ(Count("video_end"), 1);
}

TEST_F(VideoBuiltins, AVideoWithoutSoundPlaysAndItsVolumeHasNoEffect) {
    video_clip::ClipSpec silent = m_spec;
    silent.sound = false;
    m_clip = m_root.Path() + "/silent.mkv";
    ASSERT_TRUE(video_clip::WriteClip(m_clip, silent));
    OpenAndStart();
    Call1("video_set_volume", RValue_MakeReal(0.3));
    Frame();
    EXPECT_EQ(Real("video_get_volume", {}), 1) << "no sound, no volume to read";
    // A game drawing twice a video frame gets the same surface and picture both times.
    const DrawAnswer first = Draw(), second = Draw();
    EXPECT_EQ(first.surface, second.surface);
    EXPECT_EQ(ShownFrame(int32_t(second.surface)), ShownFrame(int32_t(first.surface)));
    EXPECT_GE(ShownFrame(int32_t(second.surface)), 0);
}

// Without a render thread the display converts no planes, so the first frame's pixels are made
// on the game's thread and every later one's on the decoder thread; the surface shows them.
TEST_F(VideoBuiltins, ADisplayWithoutARenderThreadHasTheDecoderMakeThePixels) {
    OpenAndStart();
    ASSERT_EQ(Draw().status, 0);
    for (int i = 0; i < 30; ++i) Frame();
    const DrawAnswer a = Draw();
    EXPECT_EQ(Video_FramePlanes(), nullptr) << "the frame came as pixels";
    EXPECT_NEAR(ShownFrame(int32_t(a.surface)), 30, 1);
}

// The same built-ins over a GL display on its own render thread.
class VideoBuiltinsOnGL : public VideoBuiltins {
protected:
    void SetUp() override {
        VideoBuiltins::SetUp();
        std::string why;
        if (!graphics_test::GLAvailable(&why)) GTEST_SKIP() << "no GL here: " << why;
        Display_Shutdown();
        ASSERT_TRUE(graphics_test::StartOffscreenDisplay(64, 64));
    }
};

// The frames go to the surface as the decoder's planes and become pixels on the render thread:
// read back, the surface holds exactly what the converter makes of the same planes, and the
// encoder's picture within what 4:2:0 sampling and the codec allow.
TEST_F(VideoBuiltinsOnGL, FramesBecomePixelsOnTheRenderThreadAndShowTheEncodersPicture) {
    OpenAndStart();
    ASSERT_EQ(Draw().status, 0);
    for (int i = 0; i < 10; ++i) Frame();
    const DrawAnswer a = Draw();
    ASSERT_EQ(a.status, 0);
    const auto surface = int32_t(a.surface);
    ASSERT_NE(Video_FramePlanes(), nullptr) << "the decoder hands on planes";
    auto picture = Surface_GrabBitmap(surface, 0, 0, 320, 240);
    ASSERT_NE(picture, nullptr);
    const std::shared_ptr<const std::vector<uint8_t>> converted = Video_Frame();  // here, from the same planes
    ASSERT_NE(converted, nullptr);
    ASSERT_EQ(converted->size(), size_t(320) * 240 * 4);
    EXPECT_EQ(std::memcmp(picture->pixels.get(), converted->data(), converted->size()), 0);
    const int shown = ShownFrame(surface);
    EXPECT_NEAR(shown, 10, 1);
    ExpectTheEncodersQuarters(*picture, shown);
    // Frames later, the surface follows the video.
    for (int i = 0; i < 15; ++i) Frame();
    EXPECT_NEAR(ShownFrame(int32_t(Draw().surface)), 25, 1);
}

}  // namespace
