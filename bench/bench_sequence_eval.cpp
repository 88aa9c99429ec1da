// Playing sequences as the game runs them: 1,000 sequence elements on a room layer, each playing a
// looping sequence of 10 graphic tracks whose position, rotation and scale sub-tracks hold three
// linear keys; one round is the room's sequence update of a step (SequenceManager_Update: head
// advance and wrap, then every track evaluated into its node, matrices built). After each round
// the nodes' local matrices (position and x scale) are summed, and a round that did not evaluate
// every track's node stops the benchmark; the checksum counter is the last round's sum. Beside it
// the plain C++ loop: the same heads advanced and wrapped, the same rows read by binary search and
// linear interpolation, the same matrices built and multiplied, summed and checked the same way.
// Goal: the update takes 2 ms or less a frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runner/graphics/Matrix_Math.h"
#include "runner/instances/timelines/GameTimer.h"
#include "runner/rooms/layers/Layer_Class.h"
#include "runner/rooms/Room_Class.h"
#include "runner/rooms/layers/Room_Sequences.h"
#include "runner/rooms/Room_Table.h"
#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Eval.h"
#include "runner/sequences/Sequence_Instance.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/startup/GameData.h"
#include "runner/startup/Startup_Floor.h"

namespace {

constexpr int32_t EVAL_BENCH_ELEMENTS = 1000, EVAL_BENCH_TRACKS = 10;
constexpr float EVAL_BENCH_LENGTH = 60;
constexpr int32_t EVAL_BENCH_NODES = EVAL_BENCH_ELEMENTS * EVAL_BENCH_TRACKS;

// Three keys per row: (0, a), (30, b), (59, a): a back-and-forth along each parameter.
struct EvalBenchKeys {
    float frames[3] = {0, 30, 59};
    float values[2][3];
};

EvalBenchKeys KeysFor(int32_t track, int32_t kind) {
    EvalBenchKeys k;
    const float base = float(track * 10 + kind);
    for (int c = 0; c < 2; ++c) {
        k.values[c][0] = base + float(c);
        k.values[c][1] = base * 2 + 50 + float(c);
        k.values[c][2] = base + float(c);
    }
    if (kind == 1)  // rotation: degrees
        for (float& v : k.values[0]) v = std::fmod(v * 7, 360.0f);
    if (kind == 2)  // scale near 1
        for (int c = 0; c < 2; ++c)
            for (float& v : k.values[c]) v = 1 + std::fmod(v, 10.0f) / 20;
    return k;
}

CSequenceBaseTrack* ParameterTrack(int32_t subType, const EvalBenchKeys& keys, int32_t channels) {
    CSequenceBaseTrack* t = SequenceTrack_New(SEQ_TRACK_REAL);
    t->subType = subType;
    t->interpolation = 1;
    for (int i = 0; i < 3; ++i) {
        auto* map = new KeyframeChannelMap(4);
        for (int32_t c = 0; c < channels; ++c) {
            auto* key = static_cast<CRealTrackKey*>(TrackKey_New(SEQ_TRACK_REAL));
            key->channel = c;
            key->value = keys.values[c][i];
            map->Insert(c, key);
        }
        t->store->AddKeyframe(keys.frames[i], 1, false, false, map);
    }
    return t;
}

CSequence* BenchSequence() {
    CSequence* s = SequenceManager_CreateSequence();
    s->length = EVAL_BENCH_LENGTH;
    s->loopMode = 1;
    s->playbackSpeed = 30;
    for (int32_t t = EVAL_BENCH_TRACKS - 1; t >= 0; --t) {
        CSequenceBaseTrack* graphic = SequenceTrack_New(SEQ_TRACK_GRAPHIC);
        auto* map = new KeyframeChannelMap(1);
        CTrackKeyBase* key = TrackKey_New(SEQ_TRACK_GRAPHIC);
        key->channel = 0;
        map->Insert(0, key);
        graphic->store->AddKeyframe(0, EVAL_BENCH_LENGTH, false, false, map);
        graphic->SetSubTracks({ParameterTrack(14, KeysFor(t, 0), 2), ParameterTrack(8, KeysFor(t, 1), 1),
                               ParameterTrack(15, KeysFor(t, 2), 2)});
        s->PushTrack(graphic);
    }
    return s;
}

class EvalBenchRoom {
public:
    EvalBenchRoom() {
        Runner_InstallHooks();
        MemoryManager_EnablePools();
        if (ObjectContainer_Get() == nullptr) ObjectContainer_Set(new GCObjectContainer(0));
        Game_Header().version2 = true;
        GC_SetOn(false);
        m_rate = GameTimer_Get().rate;
        GameTimer_SetFPS(60);
        Common_SetCurrentRoom(&room);
        CSequence* sequence = BenchSequence();
        RoomLayer* layer = Layer_CreateInRoom(&room, 0, "Sequences");
        for (int32_t i = 0; i < EVAL_BENCH_ELEMENTS; ++i) {
            RoomLayerElement* e = LayerElement_New(LAYER_ELEMENT_SEQUENCE);
            e->sequenceIndex = sequence->id;
            e->x = float(i % 40) * 20, e->y = float(i / 40) * 20;
            e->headPosition = float(i % 59);
            Layer_AddElement(&room, layer, e, LayerPrepare::Yes);
        }
    }
    ~EvalBenchRoom() {
        Common_SetCurrentRoom(nullptr);
        Layer_ReleaseRoomElements(&room);
        SequenceSystem_Shutdown();
        Layer_ResetForTest();
        Game_Header().version2 = false;
        GameTimer_SetFPS(m_rate);
        GC_SetOn(true);
        GC_FullCollect();
    }
    CRoom room;
    double m_rate = 60;
};

// The sum of the nodes' positions and x scales; *nodes counts the nodes summed.
double SumNodes(const CRoom& room, int32_t* nodes) {
    double sum = 0;
    *nodes = 0;
    for (int32_t id : room.sequenceElements) {
        const RoomLayerElement* e = Layer_FindElementByID(const_cast<CRoom*>(&room), id);
        const CSequenceInstance* instance = e != nullptr ? SequenceManager_GetInstance(e->sequenceInstanceId) : nullptr;
        if (instance == nullptr) continue;
        for (const TrackEvalNode* n = instance->activeTracks; n != nullptr; n = n->next, ++*nodes)
            sum += double(n->matrix[12]) + double(n->matrix[13]) + double(n->matrix[0]);
    }
    return sum;
}

void BM_SequenceEvalUpdate(benchmark::State& state) {
    EvalBenchRoom game;
    SequenceManager_Update(&game.room);  // the set-up passes of the first step
    double sum = 0;
    for (auto _ : state) {
        SequenceManager_Update(&game.room);
        int32_t nodes = 0;
        sum = SumNodes(game.room, &nodes);
        if (nodes != EVAL_BENCH_NODES) return state.SkipWithError("a round did not evaluate every track");
    }
    state.counters["checksum"] = sum;
    state.counters["tracks"] = double(EVAL_BENCH_NODES);
}
BENCHMARK(BM_SequenceEvalUpdate)->Unit(benchmark::kMillisecond);

// ---- the plain loop ----

struct PlainRow {
    std::vector<float> x, y;
};
struct PlainTrack {
    PlainRow position[2], rotation, scale[2];
    Matrix matrix;
};

float PlainRead(const PlainRow& r, float t) {
    const size_t n = r.x.size();
    if (t <= r.x[0]) return r.y[0];
    if (t >= r.x[n - 1]) return r.y[n - 1];
    size_t lo = 0, hi = n;
    while (hi - lo > 1) {
        const size_t mid = (lo + hi) / 2;
        if (t >= r.x[mid])
            lo = mid;
        else
            hi = mid;
    }
    const float g = (t - r.x[lo]) / (r.x[lo + 1] - r.x[lo]);
    return (1 - g) * r.y[lo] + g * r.y[lo + 1];
}

PlainRow RowOf(const EvalBenchKeys& k, int c) {
    PlainRow r;
    for (int i = 0; i < 3; ++i) r.x.push_back(k.frames[i]), r.y.push_back(k.values[c][i]);
    return r;
}

void BM_SequenceEvalPlainLoop(benchmark::State& state) {
    std::vector<PlainTrack> tracks(static_cast<size_t>(EVAL_BENCH_TRACKS));
    for (int32_t t = 0; t < EVAL_BENCH_TRACKS; ++t) {
        PlainTrack& p = tracks[size_t(t)];
        for (int c = 0; c < 2; ++c) p.position[c] = RowOf(KeysFor(t, 0), c), p.scale[c] = RowOf(KeysFor(t, 2), c);
        p.rotation = RowOf(KeysFor(t, 1), 0);
    }
    struct Playing {
        float head;
        Matrix root;
        std::vector<Matrix> nodes;
    };
    std::vector<Playing> playing(static_cast<size_t>(EVAL_BENCH_ELEMENTS));
    for (int32_t i = 0; i < EVAL_BENCH_ELEMENTS; ++i) {
        playing[size_t(i)].head = float(i % 59);
        playing[size_t(i)].root = Matrix_Identity();
        playing[size_t(i)].root[12] = float(i % 40) * 20, playing[size_t(i)].root[13] = float(i / 40) * 20;
        playing[size_t(i)].nodes.resize(size_t(EVAL_BENCH_TRACKS));
    }
    const float step = 30.0f / 60.0f;
    double sum = 0;
    for (auto _ : state) {
        for (Playing& p : playing) {
            p.head += step;
            if (p.head >= EVAL_BENCH_LENGTH) p.head = std::fmod(p.head, EVAL_BENCH_LENGTH);
            for (size_t t = 0; t < tracks.size(); ++t) {
                const PlainTrack& track = tracks[t];
                Matrix m = Matrix_Identity(), part = Matrix_Identity();
                part[0] = PlainRead(track.scale[0], p.head), part[5] = PlainRead(track.scale[1], p.head);
                Matrix_Multiply(&m, m, part);
                Matrix_BuildRotationZ(&part, PlainRead(track.rotation, p.head));
                Matrix_Multiply(&m, m, part);
                part = Matrix_Identity();
                part[12] = PlainRead(track.position[0], p.head), part[13] = PlainRead(track.position[1], p.head);
                Matrix_Multiply(&m, m, part);
                p.nodes[t] = m;
                Matrix world;
                Matrix_Multiply(&world, m, p.root);
                benchmark::DoNotOptimize(world);
            }
        }
        sum = 0;
        int32_t nodes = 0;
        for (const Playing& p : playing)
            for (const Matrix& m : p.nodes) sum += double(m[12]) + double(m[13]) + double(m[0]), ++nodes;
        if (nodes != EVAL_BENCH_NODES) return state.SkipWithError("a round did not evaluate every track");
    }
    state.counters["checksum"] = sum;
    state.counters["tracks"] = double(EVAL_BENCH_NODES);
}
BENCHMARK(BM_SequenceEvalPlainLoop)->Unit(benchmark::kMillisecond);

}  // namespace
