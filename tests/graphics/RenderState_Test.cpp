// The render-state words: change tracking against the applied values and the GPU state stack.
#include <gtest/gtest.h>

#include "runner/graphics/state/RenderState_Manager.h"

namespace {

// These tests drive a RenderStateManager and compare its current words with those last applied. A
// set call marks a word as changed while it differs from the applied one, ApplyChanges makes the
// two sides equal, and PushState and PopState save and bring back the current words. SetUp starts
// each test with the defaults applied and nothing pending, so any bit a test sees comes from its
// own calls.
class RenderStateWords : public ::testing::Test {
protected:
    // Reset alone leaves all words marked as changed, so without ApplyChanges the checks for an
    // empty Pending would fail.
    void SetUp() override {
        manager.Reset();
        manager.ApplyChanges();
    }
    RenderStateManager manager;
};

TEST_F(RenderStateWords, ResetGivesTheDefaultsAndMarksEverythingChanged) {
    // The constructor alone must give the defaults, so this object is used without a Reset.
    RenderStateManager fresh;
    EXPECT_NE(fresh.Pending(), 0u);
    // 36 render words, numbered 0 to 35, give the low 36 bits. Reads just past the end, word 36 or
    // stage 8, answer 0.
    EXPECT_EQ(fresh.RenderChangeMask(), (uint64_t{1} << 36) - 1);
    EXPECT_EQ(fresh.GetRenderState(RS_SRCBLEND), 5u);
    EXPECT_EQ(fresh.GetRenderState(RS_DESTBLEND), 6u);
    EXPECT_EQ(fresh.GetRenderState(RS_ZWRITEENABLE), 1u);
    EXPECT_EQ(fresh.GetRenderState(RS_STENCILMASK), 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(fresh.GetRenderStateFloat(RS_FOGEND), 1.0f);
    EXPECT_EQ(fresh.GetSamplerState(7, SS_MAXANISO), 16u);
    EXPECT_EQ(fresh.GetSamplerState(0, SS_MIPENABLE), 2u);
    EXPECT_EQ(fresh.GetRenderState(36), 0u);
    EXPECT_EQ(fresh.GetSamplerState(8, 0), 0u);
}

TEST_F(RenderStateWords, AWordChangedAndChangedBackLeavesNothingPending) {
    ASSERT_EQ(manager.Pending(), 0u);
    manager.SetRenderState(RS_BLENDENABLE, 0);
    EXPECT_EQ(manager.Pending(), uint64_t{1} << RS_BLENDENABLE);
    // The default is 1, so this write matches the applied value again. The mask follows the
    // comparison and not the number of writes.
    manager.SetRenderState(RS_BLENDENABLE, 1);
    EXPECT_EQ(manager.Pending(), 0u);
}

TEST_F(RenderStateWords, SamplerWordClearsExactlyItsOwnBit) {
    manager.SetSamplerState(3, SS_MIPENABLE, 0);
    manager.SetSamplerState(0, SS_ADDRESSU, 0);
    // Each stage has ten words and the bit is 10 * stage + word: stage 3, word 9 gives 39, and
    // stage 0, word 2 gives 2.
    EXPECT_EQ(manager.SamplerChangeMask(0), (uint64_t{1} << 39) | (uint64_t{1} << 2));
    // Two sampler words differ, yet Pending answers 1: neither their mask nor their count.
    EXPECT_EQ(manager.Pending(), 1u);
    manager.SetSamplerState(3, SS_MIPENABLE, manager.GetAppliedSamplerState(3, SS_MIPENABLE));
    EXPECT_EQ(manager.SamplerChangeMask(0), uint64_t{1} << 2);
    // The second mask word holds stages 6 and 7 from bit 64.
    manager.SetSamplerState(7, SS_MAGFILTER, 0);
    // Stage 7, word 0 is bit 70, which is bit 6 of the second mask.
    EXPECT_EQ(manager.SamplerChangeMask(1), uint64_t{1} << (70 - 64));
    manager.SetSamplerState(8, 0, 5);   // ignored
    manager.SetSamplerState(0, 10, 5);  // ignored
    EXPECT_EQ(manager.GetSamplerState(0, 10), 0u);
}

TEST_F(RenderStateWords, ApplyChangesMakesTheCurrentWordsTheAppliedOnes) {
    manager.SetRenderState(RS_ALPHAREF, 40);
    manager.SetSamplerState(2, SS_MINFILTER, 0);
    manager.ApplyChanges();
    EXPECT_EQ(manager.Pending(), 0u);
    EXPECT_EQ(manager.GetAppliedRenderState(RS_ALPHAREF), 40u);
    EXPECT_EQ(manager.GetAppliedSamplerState(2, SS_MINFILTER), 0u);
    // A flush with nothing pending must not mark anything as changed.
    manager.Flush();
    EXPECT_EQ(manager.Pending(), 0u);
}

TEST_F(RenderStateWords, BlendModesWriteBothPairs) {
    struct Case { int mode; uint32_t source, dest; };
    // Mode 7 gets the same pair as mode 0, so an unlisted mode falls back to normal blending. The
    // alpha pair is written as well, although separate alpha blending stays off.
    for (const Case& c : {Case{0, 5, 6}, Case{1, 5, 2}, Case{2, 5, 4}, Case{3, 1, 4}, Case{7, 5, 6}}) {
        SCOPED_TRACE(c.mode);
        manager.SetBlendMode(c.mode);
        EXPECT_EQ(manager.GetRenderState(RS_SRCBLEND), c.source);
        EXPECT_EQ(manager.GetRenderState(RS_DESTBLEND), c.dest);
        EXPECT_EQ(manager.GetRenderState(RS_SRCBLENDALPHA), c.source);
        EXPECT_EQ(manager.GetRenderState(RS_DESTBLENDALPHA), c.dest);
        EXPECT_EQ(manager.GetRenderState(RS_SEPARATEALPHABLENDENABLE), 0u);
    }
}

TEST_F(RenderStateWords, InterpolationAndLightingWords) {
    manager.SetInterpolation(false);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(manager.GetSamplerState(stage, SS_MAGFILTER), 0u);
        EXPECT_EQ(manager.GetSamplerState(stage, SS_MINFILTER), 0u);
    }
    manager.SetLighting(true);
    EXPECT_EQ(manager.GetRenderState(RS_LIGHTING), 1u);
}

TEST_F(RenderStateWords, StackOverflowLogsOnceOnThe32ndPush) {
    testing::internal::CaptureStdout();
    // Googletest allows one stdout capture at a time, so the first is closed before the refused
    // push opens another. That push leaves the depth at 31.
    for (int i = 0; i < 31; ++i) manager.PushState();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(manager.StackDepth(), 31);
    testing::internal::CaptureStdout();
    manager.PushState();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "GPU state stack has run out of space\n");
    EXPECT_EQ(manager.StackDepth(), 31);
}

TEST_F(RenderStateWords, PopBelowTheBottomLogsAndRestoresTheFirstPush) {
    manager.SetRenderState(RS_ALPHAREF, 11);
    manager.PushState();
    manager.SetRenderState(RS_ALPHAREF, 22);
    manager.PopState();
    EXPECT_EQ(manager.GetRenderState(RS_ALPHAREF), 11u);
    manager.SetRenderState(RS_ALPHAREF, 33);
    manager.SetSamplerState(1, SS_ADDRESSV, 0);
    testing::internal::CaptureStdout();
    // The depth is already 0, yet the pop still copies from the lowest slot, which keeps the words
    // of the first push. So 33 turns back into 11, and the sampler word returns to 1 too.
    manager.PopState();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(manager.StackDepth(), 0);
    EXPECT_EQ(manager.GetRenderState(RS_ALPHAREF), 11u);
    EXPECT_EQ(manager.GetSamplerState(1, SS_ADDRESSV), 1u);
}

TEST_F(RenderStateWords, PeekReadsThePushedValue) {
    testing::internal::CaptureStdout();
    // An empty stack answers 0 and logs, whereas a word number out of range also answers 0 once
    // something has been pushed.
    EXPECT_EQ(manager.PeekPrevState(RS_CULLMODE), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
    manager.SetRenderState(RS_CULLMODE, 2);
    manager.PushState();
    manager.SetRenderState(RS_CULLMODE, 1);
    // The current word is 1 by now, so the 2 can only come from the saved copy.
    EXPECT_EQ(manager.PeekPrevState(RS_CULLMODE), 2u);
    EXPECT_EQ(manager.PeekPrevState(36), 0u);
}

TEST_F(RenderStateWords, DebuggerDumpHoldsWords1To35) {
    manager.SetRenderState(1, 0xAABBCCDDu);
    manager.SetRenderState(35, 9);
    // 35 words of 4 bytes make 140. Word 0 is left out, so word n starts at byte 4 * (n - 1),
    // which puts word 35 at 136. The returned 35 counts words, not bytes.
    uint8_t out[140];
    EXPECT_EQ(manager.WriteRenderStates(out), 35);
    uint32_t first, last;
    memcpy(&first, out, 4);
    memcpy(&last, out + 136, 4);
    EXPECT_EQ(first, 0xAABBCCDDu);
    EXPECT_EQ(last, 9u);
}

}  // namespace
