// Animation curves: sampling of the three kinds, evaluation with its clamping and extrapolation,
// rebuilding only after a change, the curve table and the ACRV chunk reader.
#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/sequences/AnimCurve.h"
#include "tests/runtime/Script_Object_TestSupport.h"

namespace {

// Exercises curves directly in C++, without a game. MakeCurveChannel turns PointSpec lists into
// channels whose sample tables are still empty; Evaluate fills the table when needed and
// interpolates in it, while RebuildSamples fills it at once for tests that look at the samples.
// The later tests cover the shared curve table, where ids are slots, and the chunk reader, which
// gets bytes built by CurveChunkBytes and adds its curves to that same table. The fixture
// therefore empties the table after each test.
struct PointSpec {
    float x, y;
    float inDx = 0, inDy = 0, outDx = 0, outDy = 0;
};

// Fills a channel through its setters, which empty the sample table, so the first evaluation
// samples with these points, this type and these iterations.
CAnimCurveChannel* MakeCurveChannel(int32_t type, int32_t iterations, const std::vector<PointSpec>& specs) {
    auto* channel = new CAnimCurveChannel();
    ObjectContainer_Add(channel);
    std::vector<CCurvePoint*> points;
    for (const PointSpec& s : specs) {
        auto* p = new CCurvePoint();
        p->posx = s.x, p->value = s.y, p->inDx = s.inDx, p->inDy = s.inDy, p->outDx = s.outDx, p->outDy = s.outDy;
        p->MarkChanged();
        points.push_back(p);
    }
    channel->SetPoints(points);
    channel->SetType(type);
    channel->SetIterations(iterations);
    return channel;
}

class AnimCurves : public ScriptObjectTest {
protected:
    void TearDown() override {
        AnimCurveManager_Clear();
        ScriptObjectTest::TearDown();
    }
};

TEST_F(AnimCurves, LinearChannelsInterpolateClampAndExtrapolate) {
    struct Case {
        std::vector<PointSpec> points;
        float x, expected;
    };
    // x is clamped to 0..1 first; beyond the points, the line of the nearest interval is then
    // carried on. From 0.2:1 to 0.4:2 the slope is 5, so x 0 gives 1 - 0.2 * 5 = 0 and x 1 gives 2
    // + 0.6 * 5 = 5. A pair of equal x has no width to divide by, hence its own rule.
    const Case cases[] = {
        {{{0, 0}, {1, 10}}, 0.25f, 2.5f},
        {{{0, 0}, {1, 10}}, -3.0f, 0.0f},   // clamped to 0
        {{{0, 0}, {1, 10}}, 7.0f, 10.0f},   // clamped to 1
        {{{0.2f, 1}, {0.4f, 2}}, 0.0f, 0.0f},  // extrapolated from the first interval
        {{{0.2f, 1}, {0.4f, 2}}, 1.0f, 5.0f},  // and from the last
        {{{0, 0}, {0.5f, 4}, {1, 0}}, 0.75f, 2.0f},
        {{{0.5f, 3}, {0.5f, 7}}, 0.9f, 3.0f},  // a pair of equal x gives its first value
        {{{0.5f, 3}}, 0.9f, 3.0f},             // one sample: its value
        {{}, 0.9f, 0.0f},                      // no samples: 0
    };
    for (const Case& c : cases) {
        CAnimCurveChannel* channel = MakeCurveChannel(ANIMCURVE_LINEAR, 16, c.points);
        EXPECT_FLOAT_EQ(channel->Evaluate(c.x), c.expected) << "x " << c.x << " points " << c.points.size();
    }
}

TEST_F(AnimCurves, AnUnknownTypeSamplesAsLinear) {
    CAnimCurveChannel* channel = MakeCurveChannel(7, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(channel->Evaluate(0.25f), 2.5f);
    // Linear sampling takes one sample per point; the 16 iterations play no part.
    EXPECT_EQ(channel->samples.size(), 2u);
}

TEST_F(AnimCurves, BezierSampleCountsFollowIterations) {
    struct Case {
        int32_t points, iterations;
        size_t samples;
    };
    // A Bezier channel gets 2 * iterations samples per interval plus one: 2 points and 16
    // iterations give 33, 3 points and 4 give 2 * 8 + 1 = 17. With 0 or fewer iterations one
    // sample is left.
    const Case cases[] = {{2, 16, 33}, {2, 0, 1}, {3, 4, 17}, {2, -2, 1}};
    for (const Case& c : cases) {
        std::vector<PointSpec> points;
        for (int32_t i = 0; i < c.points; ++i) points.push_back({float(i) / float(c.points - 1), float(i)});
        CAnimCurveChannel* channel = MakeCurveChannel(ANIMCURVE_BEZIER, c.iterations, points);
        channel->RebuildSamples();
        EXPECT_EQ(channel->samples.size(), c.samples) << c.points << " points, " << c.iterations << " iterations";
    }
}

TEST_F(AnimCurves, BezierHandlesShapeTheCurve) {
    // Without handles the control points lie on the chord: the curve is the straight line.
    CAnimCurveChannel* straight = MakeCurveChannel(ANIMCURVE_BEZIER, 16, {{0, 0}, {1, 1}});
    for (float x : {0.1f, 0.5f, 0.8f}) EXPECT_NEAR(straight->Evaluate(x), x, 1e-3f);
    // Handles pulling upwards lift the middle above the chord, the ends stay.
    CAnimCurveChannel* lifted =
        MakeCurveChannel(ANIMCURVE_BEZIER, 16, {{0, 0, 0, 0, 0.3f, 1}, {1, 0, -0.3f, 1, 0, 0}});
    // Handles are offsets from their points, so the control points stand at x 0, 0.3, 0.7, 1 and y
    // 0, 1, 1, 0; at t = 0.5 that is x 0.5 and y 0.75.
    EXPECT_NEAR(lifted->Evaluate(0.5f), 0.75f, 1e-3f);
    EXPECT_FLOAT_EQ(lifted->Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(lifted->Evaluate(1.0f), 0.0f);
}

TEST_F(AnimCurves, CatmullRomSamplesStayWithinTheIntervalAndNeverGoBack) {
    CAnimCurveChannel* channel = MakeCurveChannel(ANIMCURVE_CATMULLROM, 16, {{0, 0}, {0.6f, 3}});
    channel->RebuildSamples();
    // Catmull-Rom makes iterations samples per interval plus one: 16 + 1 here, and 2 * 8 + 1 for
    // the three points below.
    ASSERT_EQ(channel->samples.size(), 17u);
    for (size_t i = 1; i < channel->samples.size(); ++i) {
        // Evaluation interpolates between neighbouring samples, so x running backwards would give
        // one x two values.
        EXPECT_GE(channel->samples[i].x, channel->samples[i - 1].x) << i;
        EXPECT_LE(channel->samples[i].x, 0.6f) << i;
    }
    EXPECT_FLOAT_EQ(channel->samples.front().y, 0.0f);
    EXPECT_FLOAT_EQ(channel->samples.back().y, 3.0f);
    CAnimCurveChannel* three = MakeCurveChannel(ANIMCURVE_CATMULLROM, 8, {{0, 0}, {0.5f, 1}, {1, 0}});
    three->RebuildSamples();
    EXPECT_EQ(three->samples.size(), 17u);
    EXPECT_NEAR(three->Evaluate(0.5f), 1.0f, 1e-4f);
}

TEST_F(AnimCurves, CatmullRomNormalisesOnlyRangesAboveOne) {
    // Values within a range of 1 are only shifted: the shape is the same as unshifted.
    CAnimCurveChannel* low = MakeCurveChannel(ANIMCURVE_CATMULLROM, 16, {{0, 0}, {0.5f, 0.5f}, {1, 0.2f}});
    CAnimCurveChannel* high = MakeCurveChannel(ANIMCURVE_CATMULLROM, 16, {{0, 5}, {0.5f, 5.5f}, {1, 5.2f}});
    // A range of 10 is scaled to 1 first: the shape is ten times that of the range-1 curve.
    CAnimCurveChannel* unit = MakeCurveChannel(ANIMCURVE_CATMULLROM, 16, {{0, 0}, {0.5f, 1}, {1, 0.4f}});
    // 10 and 4 over a range of 10 scale to 1 and 0.4, the values of unit, whose range of exactly 1
    // is left alone.
    CAnimCurveChannel* tall = MakeCurveChannel(ANIMCURVE_CATMULLROM, 16, {{0, 0}, {0.5f, 10}, {1, 4}});
    for (float x : {0.1f, 0.3f, 0.65f, 0.9f}) {
        EXPECT_NEAR(high->Evaluate(x) - 5.0f, low->Evaluate(x), 1e-5f) << x;
        EXPECT_NEAR(tall->Evaluate(x), 10.0f * unit->Evaluate(x), 1e-4f) << x;
    }
}

TEST_F(AnimCurves, TooFewPointsForASplineGiveNoSamplesAndOneLinePerRebuild) {
    struct Case {
        int32_t type;
        const char* line;
    };
    const Case cases[] = {
        {ANIMCURVE_BEZIER, "Cannot evaluate bezier animation curve, a minimum of 2 points is required\n"},
        {ANIMCURVE_CATMULLROM, "Cannot evaluate catmull-rom animation curve, a minimum of 2 points is required\n"},
    };
    for (const Case& c : cases) {
        CAnimCurveChannel* channel = MakeCurveChannel(c.type, 16, {{0.5f, 4}});
        TErrStreamConsole captured;
        tagIConsole* saved = DebugConsole;
        // DebugConsole is a global pointer and captured is a local of this loop, so the old
        // console goes back before the checks; otherwise the pointer would outlive what it points
        // to.
        DebugConsole = &captured;
        channel->RebuildSamples();
        DebugConsole = saved;
        EXPECT_TRUE(channel->samples.empty()) << c.type;
        EXPECT_STREQ(captured.Text(), c.line);
        EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 0.0f) << c.type;
    }
}

TEST_F(AnimCurves, SamplesAreRebuiltOnlyAfterAChange) {
    CAnimCurveChannel* channel = MakeCurveChannel(ANIMCURVE_LINEAR, 16, {{0, 0}, {1, 10}});
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    CCurvePoint* end = channel->points[1];
    // A value written without a change mark is not seen: the samples are kept.
    end->value = 20;
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 5.0f);
    // The mark is made on the point, but the channel that holds it notices and samples again.
    end->MarkChanged();
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 10.0f);
    // Every later change is seen too, not just the first after a rebuild.
    end->value = 40;
    end->MarkChanged();
    EXPECT_FLOAT_EQ(channel->Evaluate(0.5f), 20.0f);
    // The setters empty the table.
    channel->SetType(ANIMCURVE_BEZIER);
    channel->Evaluate(0.5f);
    // 2 * 16 + 1 samples show that the Bezier sampler ran; the linear table had 2.
    EXPECT_EQ(channel->samples.size(), 33u);
}

TEST_F(AnimCurves, TheTableReusesIdsFindsNamesExactlyAndRemovesOnce) {
    CAnimCurve* a = AnimCurveManager_Create();
    CAnimCurve* b = AnimCurveManager_Create();
    CAnimCurve* c = AnimCurveManager_Create();
    a->SetName("Dust");
    b->SetName("dust");
    c->SetName("Dust");
    // a and c share a name: the one in the lower slot is found.
    EXPECT_EQ(AnimCurveManager_FindByName("Dust"), a->id);
    EXPECT_EQ(AnimCurveManager_FindByName("dust"), b->id);
    EXPECT_EQ(AnimCurveManager_FindByName("DUST"), -1);
    EXPECT_EQ(AnimCurveManager_Count(), 3);
    AnimCurveManager_Remove(b);
    // Removing a curve that is already out must change nothing: the count goes from 3 to 2, not to
    // 1.
    AnimCurveManager_Remove(b);
    EXPECT_EQ(AnimCurveManager_Count(), 2);
    EXPECT_FALSE(AnimCurveManager_Exists(1));
    EXPECT_FALSE(AnimCurveManager_Contains(b));
    CAnimCurve* d = AnimCurveManager_Create();
    EXPECT_EQ(d->id, 1) << "the free slot is reused";
    EXPECT_EQ(AnimCurveManager_Get(99), nullptr);
    EXPECT_EQ(AnimCurveManager_Get(-1), nullptr);
}

// ---- the ACRV chunk ----

struct CurveChunkBytes {
    std::vector<uint8_t> file;
    // Where the chunk's contents begin in file; its length word stands in the four bytes before.
    size_t body = 0;

    // Writes the low byte first: 0x10000000 becomes 00 00 00 10.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Patch(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
    // Adds the text with its closing zero and gives its offset from the file start, the form in
    // which the chunk refers to names.
    uint32_t Text(const char* text) {
        const uint32_t at = uint32_t(file.size());
        file.insert(file.end(), text, text + std::strlen(text) + 1);
        return at;
    }
};

// A file with two names first, then the chunk: "Fade" with channels "alpha" (linear, 2 points)
// and an unnamed Bezier channel of 3 points.
CurveChunkBytes FadeCurveChunk() {
    CurveChunkBytes b;
    b.file.push_back(0);  // offset 0 names nothing
    const uint32_t fade = b.Text("Fade");
    const uint32_t alpha = b.Text("alpha");
    while (b.file.size() % 4 != 0) b.file.push_back(0);
    // The length is not known yet; zeros hold its place until the last patch.
    b.file.insert(b.file.end(), {'A', 'C', 'R', 'V', 0, 0, 0, 0});
    b.body = b.file.size();
    // The malformed cases below overwrite words by their offset from here: 4 curve count, 8 curve
    // offset, 12 curve name, 20 channel count, 36 the first channel's point count. Adding or
    // moving a word means changing those offsets too.
    b.U32(1);  // unread word
    b.U32(1);
    const size_t offsetAt = b.file.size();
    b.U32(0);
    b.Patch(offsetAt, uint32_t(b.file.size()));
    b.U32(fade);
    b.U32(0);
    b.U32(2);
    b.U32(alpha), b.U32(0), b.U32(16), b.U32(2);
    // Six floats a point, in the order x, value, inDx, inDy, outDx, outDy; alpha runs from 0:1 to
    // 1:0.
    for (float f : {0.0f, 1.0f, 0.f, 0.f, 0.f, 0.f, 1.0f, 0.0f, 0.f, 0.f, 0.f, 0.f}) b.F32(f);
    b.U32(0), b.U32(2), b.U32(4), b.U32(3);
    for (int p = 0; p < 3; ++p)
        for (float f : {0.5f * float(p), float(p), -0.1f, 0.f, 0.1f, 0.f}) b.F32(f);
    b.Patch(b.body - 4, uint32_t(b.file.size() - b.body));
    return b;
}

TEST_F(AnimCurves, TheChunkBuildsNamedCurvesFromTheFile) {
    CurveChunkBytes b = FadeCurveChunk();
    // The whole file is handed over besides the chunk because name and curve offsets count from
    // the file start.
    ASSERT_TRUE(AnimCurves_LoadChunk(b.file.data() + b.body, uint32_t(b.file.size() - b.body), b.file.data(),
                                     b.file.size()));
    ASSERT_EQ(AnimCurveManager_Count(), 1);
    CAnimCurve* fade = AnimCurveManager_Get(0);
    ASSERT_NE(fade, nullptr);
    EXPECT_STREQ(fade->Name(), "Fade");
    EXPECT_TRUE(fade->fromDataFile);
    EXPECT_EQ(AnimCurveManager_FindByName("Fade"), 0);
    ASSERT_EQ(fade->channels.size(), 2u);
    EXPECT_STREQ(fade->channels[0]->Name(), "alpha");
    EXPECT_FLOAT_EQ(fade->channels[0]->Evaluate(0.25f), 0.75f);
    CAnimCurveChannel* bezier = fade->channels[1];
    EXPECT_EQ(bezier->Name(), nullptr);
    EXPECT_EQ(bezier->type, ANIMCURVE_BEZIER);
    ASSERT_EQ(bezier->points.size(), 3u);
    EXPECT_FLOAT_EQ(bezier->points[2]->inDx, -0.1f);
    bezier->RebuildSamples();
    EXPECT_EQ(bezier->samples.size(), 2u * 2u * 4u + 1u);
}

TEST_F(AnimCurves, MalformedChunksAreRefusedAndLeaveTheTableEmpty) {
    struct Case {
        const char* what;
        size_t at;  // offset from the body start to overwrite, or SIZE_MAX to cut the file
        uint32_t value;
    };
    const Case cases[] = {
        {"a curve count past the chunk", 4, 0x10000000},
        {"a curve offset past the file", 8, 0xFFFFFF00},
        {"a channel count past the file", 20, 0x7FFFFFFF},
        {"a point count past the file", 36, 0x40000000},
        {"a name offset past the file", 12, 0xFFFFFFF0},
        {"a file cut inside the points", SIZE_MAX, 0},
    };
    for (const Case& c : cases) {
        CurveChunkBytes b = FadeCurveChunk();
        // A point takes 24 bytes, so cutting 20 ends the file inside the last one, after the first
        // channel could be read in full.
        if (c.at == SIZE_MAX)
            b.file.erase(b.file.end() - 20, b.file.end());
        else
            b.Patch(b.body + c.at, c.value);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(AnimCurves_LoadChunk(b.file.data() + b.body, uint32_t(b.file.size() - b.body), b.file.data(),
                                          b.file.size()))
            << c.what;
        testing::internal::GetCapturedStdout();
        // A curve begun before the fault was found must not stay in the table.
        EXPECT_EQ(AnimCurveManager_Count(), 0) << c.what;
    }
    CurveChunkBytes empty;
    empty.U32(0), empty.U32(0);
    EXPECT_TRUE(AnimCurves_LoadChunk(empty.file.data(), 8, empty.file.data(), empty.file.size()));
    EXPECT_EQ(AnimCurveManager_Count(), 0);
}

}  // namespace
