// Posing skeletons as instances do every step: 200 skeleton records of 30 bones each, every one
// moved on by a frame of a looping animation that turns every bone (SkeletonInstance_Pose: the
// time step, the animation applied, the world transforms, the bounds), beside the plain loop that
// gives as many bones the same rotation and world matrix. Goal: at most 2 ms a step for the 200.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/sprites/Skeleton_Instance.h"
#include "runner/sprites/Skeleton_Sprite.h"

namespace {

constexpr int INSTANCES = 200;
constexpr int BONES = 30;

// A chain of bones, each 10 along its parent, all turned back and forth by one animation.
std::string SkeletonJson() {
    std::string bones = R"({"name": "b0"})", keys;
    for (int i = 1; i < BONES; ++i) {
        bones += ", {\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string(i - 1) +
                 "\", \"x\": 10, \"length\": 10}";
        keys += std::string(i > 1 ? ", " : "") + "\"b" + std::to_string(i) +
                "\": {\"rotate\": [{\"time\": 0, \"angle\": -20}, {\"time\": 0.5, \"angle\": 20}, {\"time\": 1, \"angle\": -20}]}";
    }
    return R"({"bones": [)" + bones + R"(], "slots": [{"name": "s", "bone": "b0", "attachment": "box"}],
      "skins": {"default": {"s": {"box": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 20, 0, 0, 20]}}}},
      "animations": {"sway": {"bones": {)" + keys + "}}}}";
}

struct Skeletons {
    SkeletonSprite sprite;
    std::vector<SkeletonInstance*> records;
    Skeletons() {
        std::string why;
        sprite.atlas = skel::Atlas_Read("page.png\nsize: 4,4\n", "", nullptr, &why);
        sprite.json = std::make_unique<skel::SkeletonJson>(sprite.atlas);
        sprite.data = sprite.json->Read(SkeletonJson());
        for (int i = 0; i < INSTANCES; ++i) records.push_back(SkeletonInstance_ConstructFrom(&sprite));
    }
    ~Skeletons() {
        for (SkeletonInstance* r : records) SkeletonInstance_Destroy(r);
    }
};

void BM_PoseSkeletons(benchmark::State& state) {
    Skeletons s;
    if (s.sprite.data == nullptr) {
        state.SkipWithError(s.sprite.json->error.c_str());
        return;
    }
    float frame = 0;
    double sum = 0;
    for (auto _ : state) {
        frame += 1;
        for (int i = 0; i < INSTANCES; ++i) {
            SkeletonInstance* r = s.records[size_t(i)];
            SkeletonInstance_Pose(r, {frame, float(i), 100, 1, 1, 0}, nullptr, nullptr);
            sum += r->skeleton->Bones().back().worldX + r->bounds->maxX;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.counters["bones"] = double(INSTANCES * BONES);
}
BENCHMARK(BM_PoseSkeletons)->Unit(benchmark::kMicrosecond);

// The same matrix work by hand: each bone's rotation sampled between two keys, its local matrix
// from sine and cosine, and the parent's matrix applied.
void BM_PlainBoneLoop(benchmark::State& state) {
    struct Bone {
        float a, b, c, d, x, y;
    };
    std::vector<Bone> bones(size_t(INSTANCES) * BONES);
    float time = 0;
    double sum = 0;
    constexpr float DEG = 3.14159265f / 180;
    for (auto _ : state) {
        time = std::fmod(time + 1.0f / 30, 1.0f);
        const float f = time < 0.5f ? time / 0.5f : (1 - time) / 0.5f;
        const float angle = -20 + 40 * f;
        for (int i = 0; i < INSTANCES; ++i) {
            Bone* chain = &bones[size_t(i) * BONES];
            chain[0] = {1, 0, 0, -1, float(i), 100};
            for (int k = 1; k < BONES; ++k) {
                const Bone& p = chain[k - 1];
                // Each bone's own angle, as each bone's timeline gives its own, so that no sine is
                // taken once for all.
                const float own = angle + 0.001f * float(k + i);
                const float r = own * DEG, ry = (own + 90) * DEG;
                const float la = std::cos(r), lb = std::cos(ry), lc = std::sin(r), ld = std::sin(ry);
                chain[k] = {p.a * la + p.b * lc, p.a * lb + p.b * ld, p.c * la + p.d * lc, p.c * lb + p.d * ld,
                            p.a * 10 + p.x, p.c * 10 + p.y};
            }
            sum += chain[BONES - 1].x;
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainBoneLoop)->Unit(benchmark::kMicrosecond);

}  // namespace
