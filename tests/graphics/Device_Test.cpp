// The device: creation, the reporter, lost-device recovery by fault injection, present and pacing.
#include <string>

#include "runner/runtime/support/Timing.h"
#include "tests/graphics/Graphics_TestSupport.h"

using graphics_test::DisplayFixture;

namespace {

// Text of the message boxes in the order they were raised. SetUp empties it, so counts and indexes
// start afresh in each test.
std::vector<std::string> g_shown;
void RecordMessageBox(const char* text) { g_shown.emplace_back(text); }

// Counts of the listener callbacks; at file scope so that lambdas without captures can reach them.
int g_created = 0, g_lost = 0, g_shutdown = 0;

// A clock the test drives: every read moves it by 1 µs (so polling ends), waits move it by
// what they wait.
int64_t g_now = 0;
int64_t FakeNow() { return ++g_now; }
void FakeWait(int64_t us) { g_now += us; }

// Fixture for the display on a recording back end: StartRecording makes the device, and Recorder()
// then tells what reached it. Message box hook, pacing and clock are process-wide, so SetUp and
// TearDown put them into a known state around each test.
class Device : public DisplayFixture {
protected:
    void SetUp() override {
        g_shown.clear();
        g_created = g_lost = g_shutdown = 0;
        // Hooked before a test makes its device, so that a failure during creation is recorded
        // too.
        Display_SetMessageBoxHook(RecordMessageBox);
    }
    void TearDown() override {
        DisplayFixture::TearDown();
        Display_SetTimingMethod(TimingMethod::CountVSyncs);
        // The second input is the number of vertical blanks to wait for and the third the
        // countdown that holds back the present at 1; both are off at 0.
        Display_SetPacingInputs(60, 0, 0);
        if (m_fakeClock) {
            Timing_SetBackend(Timing_SystemBackend());
            Timing_Init();
        }
    }
    // Called before StartRecording, so the device lives on the fake clock from its creation.
    // Timing_Init runs after each change of backend, here and in TearDown.
    void UseFakeClock() {
        m_fakeClock = true;
        g_now = 1000000;
        Timing_SetBackend({FakeNow, FakeWait});
        Timing_Init();
    }
    bool m_fakeClock = false;
};

TEST_F(Device, StartsWithTheLargestTextureSizeAndTheOutputSize) {
    StartRecording(320, 200);
    EXPECT_TRUE(Display_DeviceReady());
    // The test sets neither the texture limit nor the output size. Both differ from the 320 x 200
    // asked for, so the output size cannot be mistaken for the frame's.
    EXPECT_EQ(Display_GetMaxTextureSize(), 16384);
    EXPECT_EQ(Display_GetDisplayWidth(), 1920);
    EXPECT_EQ(Display_GetDisplayHeight(), 1080);
    ASSERT_NE(Display_FrameTarget(), nullptr);
    EXPECT_EQ(Display_FrameTarget()->width, 320);
    EXPECT_EQ(Recorder()->livePrograms, 0u) << "built-in programs are made on their first draw";
    // Start-up cleared the back buffer to transparent black.
    bool backBufferCleared = false;
    // Target 0 is the back buffer. Other clears may be recorded as well, so one match is enough.
    for (const auto& c : Recorder()->clears) backBufferCleared |= c.target == 0 && (c.flags & gpu::CLEAR_COLOUR);
    EXPECT_TRUE(backBufferCleared);
}

TEST_F(Device, NoDeviceLeavesEveryEntryPointAnsweringFalse) {
    // The factory fails by returning null and filling in the error text, which must reach the user
    // in exactly one message box.
    EXPECT_FALSE(Display_Init([](int32_t, int32_t, std::string* error) -> std::unique_ptr<gpu::Device> {
        *error = "eglInitialize failed (EGL error 0x3001)";
        return nullptr;
    }, 64, 64, 0));
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_NE(g_shown[0].find("eglInitialize failed"), std::string::npos);
    EXPECT_FALSE(Display_BeginFrame());
    EXPECT_FALSE(Display_Present(true));
    Display_Clear(0, 1, 3);  // nothing, no crash
    EXPECT_TRUE(Display_ReadPixels(0, 0, 4, 4).empty());
}

TEST_F(Device, ABuiltinProgramThatFailsIsReportedOnceAndItsDrawsAreDropped) {
    StartRecording();
    // Program creation fails with this text until the string is cleared.
    Recorder()->failPrograms = "glLinkProgram failed: out of registers";
    testing::internal::CaptureStdout();
    for (int frame = 0; frame < 2; ++frame) {
        FillRect(0, 0, 4, 4, 0xFFFFFFFFu);
        // Flushing inside the loop submits each rectangle as its own draw, hence two printed
        // lines; the message box still comes only once.
        VertexBuilder_Flush();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Draw failed due to invalid input layout\nDraw failed due to invalid input layout\n");
    EXPECT_TRUE(Recorder()->draws.empty());
    ASSERT_EQ(g_shown.size(), 1u) << "not again on every draw";
    EXPECT_NE(g_shown[0].find("out of registers"), std::string::npos);
    // Other programs are still tried.
    Recorder()->failPrograms.clear();
    const uint32_t pixel = 0xFFFFFFFFu;
    DeviceTexture* texture = DeviceTexture_Create(1, 1, &pixel);
    // A textured rectangle needs a different program from the plain fill, so the earlier failure
    // does not stop it.
    TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    EXPECT_EQ(Recorder()->draws.size(), 1u);
    DeviceTexture_Free(texture);
}

TEST_F(Device, ReporterShowsTheCallAndTheLayersMessageThenFallsSilentAfterALostDevice) {
    StartRecording();
    Display_Gpu()->CreateTexture(0, 0, 1, gpu::TextureFormat::RGBA8, nullptr);  // sets the layer's message
    // The directories are cut from the path: /a/b/Some_File.cpp is shown as Some_File.cpp.
    Display_CheckResult(gpu::Status::Failed, "GR_D3D_Device->CreateTexture2D", "/a/b/Some_File.cpp", 42);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0],
              "GPU function failed: CreateTexture: size out of range\n\nCall: GR_D3D_Device->CreateTexture2D at "
              "line 42 in file Some_File.cpp");
    Display_CheckResult(gpu::Status::Ok, "x", "f", 1);
    testing::internal::CaptureStdout();
    // A lost device is written to standard output, not shown in a box, and from then on even plain
    // failures such as the next one raise no box.
    Display_CheckResult(gpu::Status::DeviceLost, "", "f.cpp", 7);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Device lost - reason:"), std::string::npos);
    Display_CheckResult(gpu::Status::Failed, "later", "f.cpp", 8);
    EXPECT_EQ(g_shown.size(), 1u) << "no message boxes after the device was reported lost";
}

// Recovery happens inside Display_Present: the failed present runs the lost callbacks, makes a new
// device, runs the created callbacks and still returns true. Render states and textures come back
// from copies kept outside the device, while programs wait for the next draw that needs them.
TEST_F(Device, ALostDeviceIsMadeAgainWithEverythingOnIt) {
    StartRecording();
    Display_AddDeviceListener({[] { ++g_created; }, [] { ++g_lost; }, [] { ++g_shutdown; }});
    const uint32_t pixel = 0xFF00FF00u;
    DeviceTexture* texture = DeviceTexture_Create(1, 1, &pixel);
    DeviceTexture_Prepare(texture);
    RenderState().SetRenderState(RS_CULLMODE, 2);
    RenderState().SetRenderState(RS_ALPHAREF, 77);
    VertexBuilder_Flush();
    Display_Present(true);
    ASSERT_EQ(Recorder()->presents, 1u);
    Display_BeginFrame();
    Display_Gpu()->InjectPresentFault(gpu::Status::DeviceLost);
    ASSERT_TRUE(Display_Present(true));
    EXPECT_EQ(g_lost, 1);
    EXPECT_EQ(g_created, 1);
    ASSERT_NE(Display_Gpu(), nullptr);
    // Recorder() now belongs to the new device, so the one present counted earlier is gone.
    EXPECT_EQ(Recorder()->presents, 0u) << "a new device";
    EXPECT_TRUE(Display_DeviceReady());
    EXPECT_EQ(Recorder()->livePrograms, 0u) << "the old device's programs are gone with it";
    EXPECT_EQ(RenderState().GetRenderState(RS_CULLMODE), 2u);
    EXPECT_EQ(RenderState().GetRenderState(RS_ALPHAREF), 77u);
    // The next frame draws with the state and texture made again from their records.
    Display_BeginFrame();
    TexturedRect(texture, 0, 0, 1, 1, 0xFFFFFFFFu);
    VertexBuilder_Flush();
    ASSERT_FALSE(Recorder()->draws.empty());
    EXPECT_EQ(Recorder()->livePrograms, 1u) << "the textured program made again for the draw";
    EXPECT_EQ(Recorder()->draws.back().raster.cull, gpu::CullMode::Back);
    EXPECT_EQ(Display_ReadPixels(0, 0, 1, 1).size(), 1u);
    // The pixel was uploaded to the old device only; reading it here proves that the texture was
    // filled again from its kept copy.
    EXPECT_EQ(DeviceTexture_ReadPixels(texture, 0, 0, 1, 1).at(0), pixel);
    DeviceTexture_Free(texture);
    Display_Shutdown();
    EXPECT_EQ(g_shutdown, 1);
    EXPECT_EQ(Display_Gpu(), nullptr);
}

// Only DeviceLost starts a recovery. Any other failure raises one message box and leaves the same
// device in use.
TEST_F(Device, APresentFailureOtherThanLossIsReported) {
    StartRecording();
    Display_Gpu()->InjectPresentFault(gpu::Status::Failed);
    Display_Present(true);
    EXPECT_EQ(g_shown.size(), 1u);
    EXPECT_TRUE(Display_DeviceReady());
}

// The frame is drawn into the back buffer itself: a present copies nothing, and with the
// countdown at 1 it shows nothing either.
TEST_F(Device, CountdownAtOneDoesNotPresentAndNoPresentCopiesTheFrame) {
    StartRecording();
    EXPECT_TRUE(Display_FrameTarget()->backBuffer);
    Display_SetTimingMethod(TimingMethod::Sleep);
    Display_SetPacingInputs(60, 0, 1);
    // Start-up draws are dropped here and the list is not cleared again, so the last check covers
    // both the held-back present and the real one.
    Recorder()->draws.clear();
    Display_Present(true);
    EXPECT_EQ(Recorder()->presents, 0u);
    Display_SetPacingInputs(60, 0, 0);
    Display_BeginFrame();
    Display_Present(true);
    EXPECT_EQ(Recorder()->presents, 1u);
    EXPECT_TRUE(Recorder()->draws.empty()) << "no copy of the frame on the way to the window";
}

TEST_F(Device, WithoutAVerticalBlankWaitPacingFallsBackToTheVSyncOption) {
    UseFakeClock();
    StartRecording();
    Display_SetVSync(true);
    // One vertical blank is asked for, but the recorder is given no vblankWait, so the device has
    // no such wait to offer.
    Display_SetPacingInputs(60, 1, 0);
    testing::internal::CaptureStdout();
    const int64_t before = Timing_GetMicroseconds();
    Display_Present(true);
    // Known without trying: the first frame is not held back by a sleep for a wait that cannot come.
    EXPECT_LT(Timing_GetMicroseconds() - before, 1000);
    Display_BeginFrame();
    Display_Present(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
    EXPECT_TRUE(Display_VSyncTimingFailed());
    // After the fallback the present interval follows the VSync option: 1 while it is on, 0 once
    // it is off.
    EXPECT_EQ(Recorder()->lastInterval, 1);
    Display_SetVSync(false);
    Display_Present(true);
    EXPECT_EQ(Recorder()->lastInterval, 0);
}

TEST_F(Device, NoVSyncCountMeansNoWaitAndIntervalZero) {
    UseFakeClock();
    StartRecording();
    Display_SetPacingInputs(60, 0, 0);
    // Reads g_now directly, since going through the clock would itself move it on.
    const int64_t before = g_now;
    Display_Present(true);
    EXPECT_EQ(Recorder()->lastInterval, 0);
    EXPECT_LT(g_now - before, 1000) << "no sleep";
    EXPECT_FALSE(Display_VSyncTimingFailed());
}

TEST_F(Device, TenSlowVerticalBlankWaitsRevertToSleepTiming) {
    UseFakeClock();
    StartRecording();
    // A 60 Hz period is about 16667 µs, so the limit is about 18333 µs and 20000 is over it.
    Recorder()->vblankWait = [] { g_now += 20000; };  // above 1.1 refresh periods of 60 Hz
    Display_SetPacingInputs(60, 1, 0);
    // A slow wait makes the next frame late (it catches up without waiting), so ten slow waits
    // take twenty frames.
    testing::internal::CaptureStdout();
    int frames = 0;
    // The cap of 60 frames ends the loop, and fails the test below, if the fallback never comes.
    while (!Display_VSyncTimingFailed() && frames < 60) {
        Display_Present(true);
        ++frames;
    }
    // Further frames after the fallback must not print the message again.
    for (int frame = 0; frame < 5; ++frame) Display_Present(true);
    EXPECT_GE(frames, 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vsync wait times out of bounds - reverting to sleep based timing\n");
    EXPECT_TRUE(Display_VSyncTimingFailed());
}

TEST_F(Device, FastVerticalBlankWaitsKeepVSyncTiming) {
    UseFakeClock();
    StartRecording();
    // 16000 µs is under the limit of about 18333 µs, so no wait counts as slow, however many
    // frames run.
    Recorder()->vblankWait = [] { g_now += 16000; };
    Display_SetPacingInputs(60, 1, 0);
    for (int frame = 0; frame < 80; ++frame) Display_Present(true);
    EXPECT_FALSE(Display_VSyncTimingFailed());
    EXPECT_GT(Display_LastVSyncWait(), 0);
}

}  // namespace
