// Loading sequences from the data file: 1,000 sequences of 10 graphic tracks with keyframes of one
// key each (100 keys a sequence, and 100 a track), read by the SEQN reader into collected tracks, stores, keyframes and keys (the whole
// chunk checked first, then built). Beside it the plain C++ loop: the same bytes walked into vectors
// of plain structs, without the check. Both count the keyframes they read each time, and a count
// other than the chunk's stops the benchmark.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "runner/runtime/collector/GC.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/objects/Object_Container.h"
#include "runner/sequences/Sequence_Manager.h"
#include "tools/datafile/DataFile_Chunks.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

// Times two ways of turning one in-memory data file into sequences, for 10 and for 100 keyframes a
// track. The file is written once for each keyframe count and kept, so neither benchmark pays for
// making it. Both start from the same chunk position, and both need the whole file, since the
// chunk's table holds positions counted from the start of the file. The reader leaves its result
// in the shared sequence manager, which therefore has to be emptied between passes; the plain walk
// keeps everything local to one pass.
constexpr int SEQ_BENCH_SEQUENCES = 1000, SEQ_BENCH_TRACKS = 10;

// The keyframes the chunk holds.
int64_t ExpectedKeyframes(int keysPerTrack) { return int64_t(SEQ_BENCH_SEQUENCES) * SEQ_BENCH_TRACKS * keysPerTrack; }

// The whole file stays in bytes, with body as the offset of the chunk's data inside it. Both body
// and length stay 0 when no SEQN chunk is found.
struct SeqBenchImage {
    std::vector<uint8_t> bytes;
    size_t body = 0;
    uint32_t length = 0;
};

// The chunk of 1,000 sequences of 10 tracks with keysPerTrack keyframes each.
const SeqBenchImage& Image(int keysPerTrack) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count; the map makes those calls share one image. References into a std::map survive later
    // insertions, so a returned image stays valid.
    static std::map<int, SeqBenchImage> images;
    if (auto found = images.find(keysPerTrack); found != images.end()) return found->second;
    images[keysPerTrack] = [keysPerTrack] {
        DataFileDesc d;
        d.gameName = "seq_bench";
        for (int s = 0; s < SEQ_BENCH_SEQUENCES; ++s) {
            DataFileSequence sequence{"seq" + std::to_string(s)};
            for (int t = 0; t < SEQ_BENCH_TRACKS; ++t) {
                DataFileSeqTrack track{"GraphicTrack", "t"};
                for (int k = 0; k < keysPerTrack; ++k) {
                    // Keyframe k starts at frame k and lasts 1, so the keyframes of a track follow
                    // one another without overlap.
                    DataFileSeqKeyframe keyframe{float(k), 1};
                    DataFileSeqChannel channel;
                    channel.a = k;
                    keyframe.channels.push_back(channel);
                    track.keyframes.push_back(keyframe);
                }
                sequence.tracks.push_back(track);
            }
            d.sequences.push_back(sequence);
        }
        SeqBenchImage made;
        std::string error;
        made.bytes = DataFile_Write(d, &error);
        if (const std::optional<DataFileChunkAt> seqn = DataFile_FindChunk(made.bytes, "SEQN")) {
            made.body = seqn->data;
            made.length = seqn->length;
        }
        return made;
    }();
    return images[keysPerTrack];
}

void BM_SequencesLoadChunk(benchmark::State& state) {
    const SeqBenchImage& image = Image(int(state.range(0)));
    MemoryManager_EnablePools();  // as the runner runs
    if (ObjectContainer_Get() == nullptr) ObjectContainer_Set(new GCObjectContainer(0));
    int64_t keyframes = 0;
    for (auto _ : state) {
        if (!Sequences_LoadChunk(image.bytes.data() + image.body, image.length, image.bytes.data(), image.bytes.size())) {
            state.SkipWithError("the chunk was refused");
            return;
        }
        // Counting and teardown stay off the clock. The count must come before the shutdown,
        // because it walks the sequences just built.
        state.PauseTiming();
        int64_t read = 0;
        for (int32_t s = 0; s < SequenceManager_Capacity(); ++s)
            if (const CSequence* sequence = SequenceManager_GetSequence(s))
                for (const CSequenceBaseTrack* t = sequence->firstTrack; t != nullptr; t = t->next)
                    read += t->store->GetKeyframeCount();
        SequenceSystem_Shutdown();
        // Collecting here keeps one pass's garbage from being charged to the next timed load.
        GC_FullCollect();
        state.ResumeTiming();
        // For 10 keyframes a track this expects 1000 * 10 * 10 = 100,000.
        if (read != ExpectedKeyframes(int(state.range(0)))) return state.SkipWithError("the reader built another count of keyframes");
        keyframes += read;
    }
    state.counters["keyframes"] = double(keyframes) / double(state.iterations());
}
BENCHMARK(BM_SequencesLoadChunk)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

struct PlainKeyframe {
    float frame, length;
    bool stretch, disabled;
    std::vector<std::pair<int32_t, int32_t>> channels;
};

void BM_SequencesPlainWalk(benchmark::State& state) {
    const SeqBenchImage& image = Image(int(state.range(0)));
    int64_t keyframes = 0;
    for (auto _ : state) {
        int64_t read = 0;
        const uint8_t* base = image.bytes.data();
        // Copying with memcpy allows a read at any offset, aligned or not, in the machine's own
        // byte order.
        auto word = [&](size_t at) {
            uint32_t v;
            std::memcpy(&v, base + at, 4);
            return v;
        };
        std::vector<std::vector<std::vector<PlainKeyframe>>> sequences;
        const uint32_t n = word(image.body + 4);
        for (uint32_t s = 0; s < n; ++s) {
            // The table of positions starts 8 bytes into the chunk, after the count at 4. Each
            // entry is measured from the start of the file, hence no body is added to it; the 32
            // skips the sequence's fixed fields.
            size_t at = word(image.body + 8 + 4 * s) + 32;
            // Steps over the message count alone, which is right only while Image adds no
            // messages.
            at += 4;  // no messages
            const uint32_t tracks = word(at);
            at += 4;
            auto& seq = sequences.emplace_back();
            for (uint32_t t = 0; t < tracks; ++t) {
                at += 32;  // the track header: no tags, resources or sub-tracks here
                const uint32_t count = word(at);
                at += 4;
                auto& list = seq.emplace_back();
                // A keyframe takes 20 bytes plus 8 for each channel, so 28 here. A track of 10
                // takes 32 + 4 + 280 = 316 bytes, and at then rests on the next track's header.
                for (uint32_t k = 0; k < count; ++k) {
                    PlainKeyframe keyframe{};
                    std::memcpy(&keyframe.frame, base + at, 4);
                    std::memcpy(&keyframe.length, base + at + 4, 4);
                    keyframe.stretch = word(at + 8) != 0;
                    keyframe.disabled = word(at + 12) != 0;
                    const uint32_t channels = word(at + 16);
                    at += 20;
                    for (uint32_t c = 0; c < channels; ++c, at += 8)
                        keyframe.channels.emplace_back(int32_t(word(at)), int32_t(word(at + 4)));
                    list.push_back(std::move(keyframe));
                }
                read += int64_t(list.size());
            }
        }
        // Keeps the compiler from dropping the vectors as unused. They are freed at the end of
        // each pass with the clock running, whereas the reader's teardown is not timed.
        benchmark::DoNotOptimize(sequences.data());
        if (read != ExpectedKeyframes(int(state.range(0)))) return state.SkipWithError("the walk read another count of keyframes");
        keyframes += read;
    }
    state.counters["keyframes"] = double(keyframes) / double(state.iterations());
}
BENCHMARK(BM_SequencesPlainWalk)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
