// The audio debug overlay's lines, drawn into a recorder instead of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/audio/AL_Layer.h"
#include "runner/audio/Audio_Debug.h"
#include "tests/audio/Audio_TestSupport.h"

namespace {

// Feeds the debug overlay a set of drawing callbacks that store each text with its position and
// colour and count the rectangles, so its layout can be checked as data. The callbacks capture
// nothing and write to two globals, which OverlayRecorder clears, so each overlay pass needs a
// fresh call to it.
struct OverlayText {
    float x, y;
    uint32_t colour;
    std::string text;
};
std::vector<OverlayText> g_overlayTexts;
int g_overlayRects = 0;

AudioDebugDraw OverlayRecorder() {
    g_overlayTexts.clear();
    g_overlayRects = 0;
    AudioDebugDraw d;
    // A fixed eight units a character keeps the layout independent of any font.
    d.textWidth = [](const char* text) { return float(std::string(text).size() * 8); };
    d.textOutlined = [](float x, float y, uint32_t, uint32_t colour, const char* text) {
        g_overlayTexts.push_back({x, y, colour, text});
    };
    d.rect = [](float, float, float, float, uint32_t) { ++g_overlayRects; };
    return d;
}

TEST(AudioDebugOverlay, OnlySourcesThatHavePlayedTakeALineColouredByState) {
    audio_test::ThreadlessContext context;
    ALuint idle = 0;
    alGenSources(1, &idle);
    Audio_DebugOverlay(OverlayRecorder());
    ASSERT_EQ(g_overlayTexts.size(), 2u) << "an initial source takes no line";
    EXPECT_EQ(g_overlayTexts[0].text, "Audio Debug!");
    EXPECT_EQ(g_overlayTexts[1].text, "Active Sources");
    EXPECT_EQ(g_overlayTexts[1].y, 114.0f);

    std::vector<int16_t> samples(4800, 1000);
    const ALuint playing = audio_test::PlayMono(samples, 48000);
    // Mixed before the second source exists, so only the first has moved: 480 frames, or 1e0 in
    // hexadecimal.
    context.Mix(480);
    const ALuint paused = audio_test::PlayMono(samples, 48000);
    alSourcePause(paused);
    Audio_DebugOverlay(OverlayRecorder());
    // Two lines of seven columns after the headings; no voice owns these sources, so the buffer
    // column says -1 and the name "none".
    ASSERT_EQ(g_overlayTexts.size(), 2u + 14u);
    EXPECT_EQ(g_overlayTexts[2].text, std::to_string(playing));
    // Lines are 14 apart: the heading at 114, then 128 and 142. Entries 2 to 8 are the first
    // source's columns, and 9 begins the second's.
    EXPECT_EQ(g_overlayTexts[2].y, 128.0f);
    EXPECT_EQ(g_overlayTexts[2].colour, 0xFFFFFFFFu);
    EXPECT_EQ(g_overlayTexts[3].text, "-1");
    EXPECT_EQ(g_overlayTexts[7].text, "none      ");
    EXPECT_EQ(g_overlayTexts[8].text, "000001e0") << "480 frames read";
    EXPECT_EQ(g_overlayTexts[9].colour, 0xFF00FFFFu) << "paused";
    EXPECT_EQ(g_overlayTexts[9].y, 142.0f);
    EXPECT_EQ(g_overlayRects, 0) << "buffers set directly are not queued: no boxes";
}

TEST(AudioDebugOverlay, TheFlagWordIsSetWhole) {
    Audio_SetDebugFlags(AUDIO_DEBUG_SYNC_GROUPS | 0x3);
    // The second call must drop the bits of the first, not add to them.
    Audio_SetDebugFlags(AUDIO_DEBUG_SOURCES);
    EXPECT_EQ(Audio_DebugFlags(), AUDIO_DEBUG_SOURCES);
    // The flags outlast the test, so they are cleared for the next.
    Audio_SetDebugFlags(0);
}

}  // namespace
