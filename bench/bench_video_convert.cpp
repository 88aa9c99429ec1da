// Turning one decoded 1280 x 720 picture (4:2:0, BT.601 limited range, a frame of the playback
// benchmark's clip) into R, G, B, A pixels, as the video session does for every picture: our
// converter on each path this processor runs, beside the library's converter set up as the
// session set it up before, on the same planes. Each iteration writes the next of eight
// frame-sized blocks, as the session's pool hands them out, so the writes go to memory the cache
// no longer holds, as they do in playback.
//
// core_percent_at_30fps: the CPU time of one conversion as a share of one core at 30 pictures a
// second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/video/Video_Yuv.h"
#include "tests/support/Video_Clip.h"

namespace {

constexpr int BLOCKS = 8;

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// The 15th picture of a 720p clip made once per run in the benchmark's own home; null if the clip
// could not be made or read.
const AVFrame* Picture() {
    static const std::unique_ptr<AVFrame, FrameFree> kept = []() -> std::unique_ptr<AVFrame, FrameFree> {
        video_clip::ClipSpec spec;
        spec.width = 1280, spec.height = 720, spec.fps = 30, spec.frames = 20;
        spec.busy = true, spec.sound = false;
        spec.container = "mp4", spec.videoCodec = "libx264";
        const char* home = std::getenv("HOME");
        const std::string path = std::string(home != nullptr ? home : "/tmp") + "/bench_video_convert.mp4";
        if (!video_clip::WriteClip(path, spec)) return nullptr;
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return nullptr;
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
        AVCodecContext* decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
        avcodec_open2(decoder, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc()), chosen;
        int pictures = 0;
        while (chosen == nullptr && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0)
                while (chosen == nullptr && avcodec_receive_frame(decoder, frame.get()) >= 0)
                    if (++pictures == 15) chosen.reset(av_frame_clone(frame.get()));
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
        return chosen;
    }();
    return kept.get();
}

struct Blocks {
    std::vector<std::vector<uint8_t>> blocks;
    int next = 0;
    uint64_t checksum = 0;
    explicit Blocks(size_t bytes) : blocks(BLOCKS, std::vector<uint8_t>(bytes)) {}
    uint8_t* Next() { return blocks[size_t(next++ % BLOCKS)].data(); }
    void Use(const uint8_t* written, size_t bytes) { checksum += written[bytes / 2] + written[bytes - 1]; }
};

void Report(benchmark::State& state, double cpuMs, const Blocks& blocks) {
    const double perPicture = cpuMs / double(state.iterations());
    state.counters["cpu_ms_per_picture"] = perPicture;
    state.counters["core_percent_at_30fps"] = perPicture * 30 / 10;
    state.counters["checksum"] = double(blocks.checksum % 1000);
}

void BM_ConvertRgba_Ours(benchmark::State& state) {
    const AVFrame* frame = Picture();
    if (frame == nullptr || frame->format != AV_PIX_FMT_YUV420P) return state.SkipWithError("no 4:2:0 picture");
    const auto path = video_platform::YuvPath(state.range(0));
    if (!video_platform::Yuv_PathRuns(path)) return state.SkipWithError("this processor does not run the path");
    video_platform::YuvPicture picture;
    picture.luma = frame->data[0], picture.lumaStride = frame->linesize[0];
    for (int i = 0; i < 2; ++i) picture.chroma[i] = frame->data[1 + i], picture.chromaStride[i] = frame->linesize[1 + i];
    picture.width = frame->width, picture.height = frame->height;
    const size_t bytes = size_t(frame->width) * size_t(frame->height) * 4;
    Blocks blocks(bytes);
    const double start = ThreadCpuMs();
    for (auto _ : state) {
        uint8_t* out = blocks.Next();
        video_platform::Yuv_ToRgba(picture, out, int64_t(frame->width) * 4, path);
        blocks.Use(out, bytes);
    }
    Report(state, ThreadCpuMs() - start, blocks);
}
BENCHMARK(BM_ConvertRgba_Ours)
    ->ArgName("path")
    ->Arg(int(video_platform::YuvPath::Best))
    ->Arg(int(video_platform::YuvPath::Ssse3))
    ->Arg(int(video_platform::YuvPath::Scalar))
    ->Unit(benchmark::kMillisecond);

void BM_ConvertRgba_LibraryScaler(benchmark::State& state) {
    const AVFrame* frame = Picture();
    if (frame == nullptr || frame->format != AV_PIX_FMT_YUV420P) return state.SkipWithError("no 4:2:0 picture");
    SwsContext* scaler = sws_getContext(frame->width, frame->height, AV_PIX_FMT_YUV420P, frame->width, frame->height,
                                        AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (scaler == nullptr) return state.SkipWithError("sws_getContext");
    sws_setColorspaceDetails(scaler, sws_getCoefficients(SWS_CS_DEFAULT), 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                             1 << 16, 1 << 16);
    const size_t bytes = size_t(frame->width) * size_t(frame->height) * 4;
    Blocks blocks(bytes);
    const int strides[4] = {frame->width * 4, 0, 0, 0};
    const double start = ThreadCpuMs();
    for (auto _ : state) {
        uint8_t* planes[4] = {blocks.Next(), nullptr, nullptr, nullptr};
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        blocks.Use(planes[0], bytes);
    }
    Report(state, ThreadCpuMs() - start, blocks);
    sws_freeContext(scaler);
}
BENCHMARK(BM_ConvertRgba_LibraryScaler)->Unit(benchmark::kMillisecond);

}  // namespace
