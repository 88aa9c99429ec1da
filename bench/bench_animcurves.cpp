// animcurve_channel_evaluate as game code calls it, through the kit's built-in link, on a smooth
// (Catmull-Rom) channel of 16 points: 1024 positions across 0..1 per round, every value summed.
// Beside it the plain C++ loop: the same binary search and interpolation over the same samples held
// in a vector. The sums must agree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runner/runtime/code/Function_Intrinsic.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Function_AnimCurve.h"
#include "runner/startup/Startup_Floor.h"

// A shared fixture builds one curve and a list of positions, and two benchmarks add up the curve's
// value at each position, one through the linked built-in and one through a hand-written search.
// Each compares its total with a freshly computed sum multiplied by the iteration count, so a
// wrong value fails the run. The fixture has to exist before the first qn::Call, because its
// constructor does the registering and linking that its destructor undoes.
QN_BUILTIN(animcurve_channel_evaluate);

namespace {

constexpr int32_t POSITIONS = 1024;

class SmoothChannel {
public:
    SmoothChannel() {
        Runner_InstallHooks();
        Intrinsic_RegisterBuiltins();
        AnimCurve_RegisterBuiltins();
        Kit_LinkAll(nullptr, 0);
        channel = new CAnimCurveChannel();
        std::vector<CCurvePoint*> points;
        for (int32_t i = 0; i < 16; ++i) {
            auto* p = new CCurvePoint();
            // Dividing by 15 spreads the 16 points over the whole range: the first lies at 0, the
            // last at exactly 1.
            p->posx = float(i) / 15.0f;
            p->value = std::sin(float(i) * 0.7f) * 40.0f;
            p->MarkChanged();
            points.push_back(p);
        }
        channel->SetPoints(points);
        channel->SetType(ANIMCURVE_CATMULLROM);
        channel->Evaluate(0);  // built once, as after the first frame of a game
        // Both ends are included: i = 0 gives 0 and i = 1023 gives 1.
        for (int32_t i = 0; i < POSITIONS; ++i) positions.push_back(double(i) / double(POSITIONS - 1));
    }
    // The points go first, while the channel that lists them still exists.
    ~SmoothChannel() {
        for (CCurvePoint* p : channel->points) p->FreeNow(false);
        channel->FreeNow(false);
        Kit_UnlinkAll();
        Function_FreeTable();
    }

    CAnimCurveChannel* channel;
    std::vector<double> positions;
};

// The plain evaluation: clamp, binary search, interpolate.
float PlainEvaluate(const std::vector<CurveSample>& s, float x) {
    const float xc = std::min(std::max(x, 0.0f), 1.0f);
    // Needs at least two samples in rising x. With x at 0, 0.25, 0.5, 0.75, 1 and xc = 0.6, mid
    // goes 2, 3, 2 and stops there, between 0.5 and 0.75. lo never reaches the last index, so mid
    // + 1 stays in range.
    int32_t lo = 0, hi = int32_t(s.size()) - 1, mid = hi >> 1;
    while (mid != lo) {
        if (s[size_t(mid)].x <= xc)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) >> 1;
    }
    const CurveSample a = s[size_t(mid)], b = s[size_t(mid) + 1];
    // Two samples at one x would divide by zero below.
    if (a.x == b.x) return a.y;
    return a.y + (xc - a.x) / (b.x - a.x) * (b.y - a.y);
}

double ExpectedSum(const SmoothChannel& smooth) {
    double sum = 0;
    for (double x : smooth.positions) sum += PlainEvaluate(smooth.channel->samples, float(x));
    return sum;
}

void BM_KitAnimcurveChannelEvaluate16Points(benchmark::State& state) {
    SmoothChannel smooth;
    const RValue channel = RValue_MakeObject(smooth.channel);
    qn::Value result;
    double sum = 0;
    for (auto _ : state)
        for (double x : smooth.positions)
            sum += qn::Call(builtin_animcurve_channel_evaluate, nullptr, nullptr, result, channel, x).val;
    // The sum grows over the iterations and rounds as it does, hence the relative tolerance; the
    // added 1e-6 covers a sum near zero.
    if (std::fabs(sum - ExpectedSum(smooth) * double(state.iterations())) > 1e-6 * std::fabs(sum) + 1e-6)
        state.SkipWithError("wrong values");
    state.SetItemsProcessed(state.iterations() * POSITIONS);
}
BENCHMARK(BM_KitAnimcurveChannelEvaluate16Points);

void BM_PlainLoopChannelEvaluate16Points(benchmark::State& state) {
    SmoothChannel smooth;
    const std::vector<CurveSample> samples = smooth.channel->samples;
    double sum = 0;
    for (auto _ : state) {
        for (double x : smooth.positions) sum += PlainEvaluate(samples, float(x));
        benchmark::DoNotOptimize(sum);
    }
    if (std::fabs(sum - ExpectedSum(smooth) * double(state.iterations())) > 1e-6 * std::fabs(sum) + 1e-6)
        state.SkipWithError("wrong values");
    state.SetItemsProcessed(state.iterations() * POSITIONS);
}
BENCHMARK(BM_PlainLoopChannelEvaluate16Points);

}  // namespace
