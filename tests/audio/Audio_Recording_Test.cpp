// Recording on the null capture device: the recorder list and its refusals, and the hand-over of
// captured samples (more than a tenth of a second) in a buffer with async event 73.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/audio/AL_Capture.h"
#include "runner/audio/AL_Device.h"
#include "runner/audio/Audio_Main.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/RefString.h"
#include "runner/runtime/values/RValue.h"
#include "tests/audio/Audio_TestSupport.h"

namespace {

struct RecordingSeen {
    int32_t event;
    double buffer, channel, length;
    std::vector<int16_t> samples;  // read while the event runs: the buffer goes after it
};
std::vector<RecordingSeen> g_recordingsSeen;

class AudioRecording : public ::testing::Test {
protected:
    void SetUp() override {
        Audio_ResetForTest();
        AL_UseNullDevice(true);
        AL_UseNullCapture({"Mic A", "Mic B"});
        Audio_Init(true, false);
        g_recordingsSeen.clear();
        AsyncEvent_SetPerformer([](int32_t event, int32_t map) {
            RecordingSeen seen{event, audio_test::MapReal(map, "buffer_id"), audio_test::MapReal(map, "channel_index"),
                               audio_test::MapReal(map, "data_len"), {}};
            if (IBuffer* b = Buffer_Get(int32_t(seen.buffer))) {
                seen.samples.resize(size_t(b->m_usedSize / 2));
                std::memcpy(seen.samples.data(), b->m_data, seen.samples.size() * 2);
            }
            g_recordingsSeen.push_back(seen);
        });
    }
    void TearDown() override {
        Audio_ResetForTest();
        AsyncRequests_Poll();
        AsyncEvent_SetPerformer(nullptr);
        AL_UseNullCapture({});
        AL_UseNullDevice(false);
        Buffer_FreeAll();
        Timing_SetBackend(Timing_SystemBackend());
    }
};

TEST_F(AudioRecording, RecorderNumbersAreCheckedAgainstTheLastList) {
    ASSERT_EQ(Audio_GetRecorderCount(), 2);
    const int32_t info = Audio_GetRecorderInfo(1);
    ASSERT_GE(info, 0);
    EXPECT_EQ(audio_test::MapReal(info, "index"), 1.0);
    EXPECT_EQ(audio_test::MapReal(info, "data_format"), 4.0);
    EXPECT_EQ(audio_test::MapReal(info, "sample_rate"), 16000.0);
    EXPECT_EQ(audio_test::MapReal(info, "channels"), 0.0);
    // 2 is the count itself ("no longer attached" / "not available"), 3 and -1 lie beyond it.
    for (int32_t n : {2, 3, -1}) {
        EXPECT_EQ(Audio_GetRecorderInfo(n), -1) << n;
        EXPECT_EQ(Audio_StartRecording(n), -1) << n;
    }
}

TEST_F(AudioRecording, ADeviceRecordsOnceAndItsChannelIsReusedAfterAStop) {
    Audio_GetRecorderCount();
    EXPECT_EQ(Audio_StartRecording(1), 0);
    EXPECT_EQ(Audio_StartRecording(1), -1) << "already recording";
    EXPECT_EQ(Audio_StartRecording(0), 1);
    EXPECT_EQ(Audio_StopRecording(0), 0);
    EXPECT_EQ(Audio_StopRecording(0), -1) << "not currently recording";
    EXPECT_EQ(Audio_StopRecording(7), -1);
    EXPECT_EQ(Audio_StartRecording(1), 0) << "the freed channel again";
}

TEST_F(AudioRecording, MoreThanATenthOfASecondIsHandedOverAsOneBufferOfExactlyThoseSamples) {
    Audio_GetRecorderCount();
    const int32_t channel = Audio_StartRecording(0);
    ASSERT_EQ(channel, 0);
    // The null capture's device is the one the recording opened: reach it through a hand-over of
    // fed samples. 1600 samples are exactly 0.1 s: not yet.
    std::vector<int16_t> fed(1601);
    for (size_t i = 0; i < fed.size(); ++i) fed[i] = int16_t(i + 1);
    ALCdevice_capture* device = AL_LastOpenedCapture();
    ASSERT_NE(device, nullptr);
    device->Feed(fed.data(), 1600 * 2);
    Audio_Tick();
    AsyncRequests_Poll();
    EXPECT_TRUE(g_recordingsSeen.empty());
    device->Feed(fed.data() + 1600, 2);
    Audio_Tick();
    AsyncRequests_Poll();
    ASSERT_EQ(g_recordingsSeen.size(), 1u);
    const RecordingSeen& seen = g_recordingsSeen[0];
    EXPECT_EQ(seen.event, 73);
    EXPECT_EQ(seen.channel, 0.0);
    EXPECT_EQ(seen.length, 3202.0);
    EXPECT_EQ(seen.samples, fed);
    EXPECT_EQ(Buffer_Get(int32_t(seen.buffer)), nullptr) << "the buffer goes after its event";
    Audio_Tick();
    AsyncRequests_Poll();
    EXPECT_EQ(g_recordingsSeen.size(), 1u) << "nothing new captured";
}

}  // namespace
