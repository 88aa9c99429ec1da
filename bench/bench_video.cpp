// Video playback of a 1280 x 720, 30 frames a second H.264 clip with AAC sound (made here with
// libavcodec, 3 s of a moving gradient under a drifting checker), one game frame per iteration as
// game code plays it: the frame loop's Video_Update and a video_draw through its built-in handler,
// which hands the newest frame to its buffer and its surface's upload. The video loops,
// so the iterations run on past its end. Beside it, the plain FFmpeg loop doing the decoder's work:
// decode every picture and turn it into R, G, B, A pixels on one thread.
//
// The clock is moved a frame at a time and each frame waits (untimed) until the decoder has what it
// shows, so the figures do not depend on pacing; the sound is mixed by hand, untimed, as the
// device's thread would.
//
// game_thread_cpu_ms_per_frame: CPU time of the game's thread for Video_Update and video_draw (goal
// at most 1 ms); BM_FrameCopies_PlainMemcpy gives what the two frame-sized copies a frame that this
// path leaves out would cost. decoder_core_percent: the decoder thread's CPU time over the video time played, as
// a share of one core (goal at most 15 %). The plain loop's decode_core_percent is the same share
// for the bare library. BM_VideoDecode_CodecAlone is the floor under both: the codec's decoding of
// the clip and nothing else, on one thread and on the codec's own threads.
// render_threads_cpu_ms_per_frame: the rest of the process's CPU time a frame, beside the game's
// and the decoder's threads: the device's render thread (which turns the decoder's planes into
// pixels before their upload) and the software rasteriser's threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/gpu/Gpu_Recording.h"
#include "platform/gpu/Gpu_Threaded.h"
#include "runner/audio/AL_Device.h"
#include "runner/extensions/Function_Platform.h"
#include "runner/extensions/Video_Player.h"
#include "runner/graphics/Display_Device.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/graphics/textures/Texture_Page.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/code/Function_Table.h"
#include "runner/runtime/support/Timing.h"
#include "runner/runtime/values/Array.h"
#include "tests/support/Bench_Brief.h"
#include "tests/support/Video_Clip.h"

namespace {

constexpr int64_t FRAME_US = 33333;
constexpr double FRAME_SECONDS = 1.0 / 30.0;
constexpr int32_t MIX_FRAMES = 1600;

int64_t g_now = 1000000;
int64_t Now() { return g_now; }
void Wait(int64_t us) { g_now += us; }

double ThreadCpuMs() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double ProcessCpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The smoke run plays a small, short clip through the same paths: its figures mean nothing anyway.
video_clip::ClipSpec HdSpec() {
    video_clip::ClipSpec spec;
    if (BenchBrief())
        spec.width = 320, spec.height = 180, spec.fps = 30, spec.frames = 15;
    else
        spec.width = 1280, spec.height = 720, spec.fps = 30, spec.frames = 90;
    spec.busy = true;
    spec.container = "mp4";
    spec.videoCodec = "libx264";
    spec.audioCodec = "aac";
    return spec;
}

// The clip, made once per run in the benchmark's own home.
const std::string& ClipPath() {
    static const std::string path = [] {
        const char* home = std::getenv("HOME");
        std::string p = std::string(home != nullptr ? home : "/tmp") + "/bench_video_clip.mp4";
        if (!video_clip::WriteClip(p, HdSpec())) p.clear();
        return p;
    }();
    return path;
}

bool StartDisplay() {
    std::string why;
    GpuDeviceFactory factory;
    if (gpu::CreateGLDevice(gpu::ContextKind::Offscreen, 4, 4, nullptr, &why) != nullptr)
        factory = [](int32_t w, int32_t h, std::string* error) {
            return gpu::CreateThreadedGLDevice(gpu::ContextKind::Offscreen, w, h, nullptr, error);
        };
    else
        factory = [](int32_t w, int32_t h, std::string*) { return gpu::CreateRecordingDevice(w, h); };
    return Display_Init(factory, HdSpec().width, HdSpec().height, 0);
}

BuiltinHandler Handler(const char* name) {
    int32_t id = -1;
    BuiltinHandler handler = nullptr;
    if (Function_FindId(name, &id)) Function_GetRow(id, nullptr, &handler, nullptr);
    return handler;
}

void BM_VideoPlayback_Builtins(benchmark::State& state) {
    if (ClipPath().empty()) return state.SkipWithError("the clip could not be encoded");
    Timing_SetBackend(TimingBackend{Now, Wait});
    if (!StartDisplay()) return state.SkipWithError("no display");
    Surface_InstallBufferServices();
    AL_UseNullDevice(true, false);
    ALCdevice* device = alcOpenDevice(nullptr);
    ALCcontext* context = alcCreateContext(device);
    alcMakeContextCurrent(context);
    Platform_RegisterBuiltins();
    const BuiltinHandler draw = Handler("video_draw");
    std::vector<int16_t> mixed(size_t(MIX_FRAMES) * 2);
    Video_Open(ClipPath().c_str());
    Video_EnableLoop(1);

    double gameMs = 0, surfaces = 0;
    int64_t frames = 0;
    auto frame = [&](bool timed) {
        g_now += FRAME_US;
        Video_WaitForDecoder(Video_GetPosition() + 40, 10000);
        Display_BeginFrame();
        const double start = ThreadCpuMs();
        Video_Update();
        RValue result = RValue_MakeUndefined();
        draw(&result, nullptr, nullptr, 0, nullptr);
        surfaces += RValue_ArrayElementPtr(&result, 1)->val >= 0 ? 1 : 0;
        RValue_Free(&result);
        if (timed) gameMs += ThreadCpuMs() - start, ++frames;
        Display_Present(false);
        Mixer_Mix(device, mixed.data(), MIX_FRAMES, true);
        Mixer_AdvanceSources(device, MIX_FRAMES);
        AsyncRequests_Poll();
    };
    for (int i = 0; i < 3; ++i) frame(false);  // opened, started, target made
    const double decoderBefore = Video_DecoderCpuSeconds();
    const double processBefore = ProcessCpuMs(), gameBefore = ThreadCpuMs();
    for (auto _ : state) frame(true);
    Display_Gpu()->Finish();  // what the render thread still has of the last frame counts too
    const double decoderSeconds = Video_DecoderCpuSeconds() - decoderBefore;
    const double otherMs = ProcessCpuMs() - processBefore - (ThreadCpuMs() - gameBefore) - decoderSeconds * 1e3;
    state.counters["render_threads_cpu_ms_per_frame"] = otherMs / double(frames);
    state.counters["game_thread_cpu_ms_per_frame"] = gameMs / double(frames);
    state.counters["decoder_core_percent"] = 100.0 * decoderSeconds / (double(frames) * FRAME_SECONDS);
    state.counters["frames_with_surface"] = surfaces / double(frames + 3);

    Video_Shutdown();
    AsyncRequests_Clear();
    Texture_FreeAll();
    Buffer_FreeAll();
    Function_FreeTable();
    Display_Shutdown();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context);
    alcCloseDevice(device);
    AL_UseNullDevice(false);
    Timing_SetBackend(Timing_SystemBackend());
}
// The smoke run still plays past the clip's end, so its loop runs too.
BENCHMARK(BM_VideoPlayback_Builtins)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(BenchBrief() ? HdSpec().frames + 5 : 270);

// The clip's stream `index` with its decoder opened on `threads` threads (0: the library's choice).
AVCodecContext* OpenClipDecoder(AVFormatContext* format, int index, int threads) {
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* decoder = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoder, format->streams[index]->codecpar);
    decoder->thread_count = threads;
    avcodec_open2(decoder, codec, nullptr);
    return decoder;
}

// The plain loop: the whole clip decoded and converted per iteration.
void BM_VideoDecode_PlainFFmpeg(benchmark::State& state) {
    if (ClipPath().empty()) return state.SkipWithError("the clip could not be encoded");
    int64_t pictures = 0;
    uint64_t checksum = 0;
    double convertMs = 0;
    const double before = ThreadCpuMs();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
        avformat_find_stream_info(format, nullptr);
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        AVCodecContext* decoder = OpenClipDecoder(format, index, 1);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        SwsContext* scaler = nullptr;
        std::vector<uint8_t> rgba(size_t(HdSpec().width) * size_t(HdSpec().height) * 4);
        auto receive = [&] {
            while (avcodec_receive_frame(decoder, frame) >= 0) {
                scaler = sws_getCachedContext(scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                                              frame->width, frame->height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr,
                                              nullptr, nullptr);
                uint8_t* planes[4] = {rgba.data(), nullptr, nullptr, nullptr};
                const int strides[4] = {frame->width * 4, 0, 0, 0};
                const double convertStart = ThreadCpuMs();
                sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
                convertMs += ThreadCpuMs() - convertStart;
                checksum += rgba[rgba.size() / 2];
                ++pictures;
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(decoder, packet) >= 0) receive();
            av_packet_unref(packet);
        }
        avcodec_send_packet(decoder, nullptr);
        receive();
        sws_freeContext(scaler);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&decoder);
        avformat_close_input(&format);
    }
    const double seconds = (ThreadCpuMs() - before) / 1000.0;
    state.counters["decode_core_percent"] = 100.0 * seconds / (double(pictures) * FRAME_SECONDS);
    state.counters["convert_core_percent"] = 100.0 * convertMs / 1000.0 / (double(pictures) * FRAME_SECONDS);
    const double clipSeconds = double(HdSpec().frames) / double(HdSpec().fps);
    state.counters["clip_kbit_per_s"] = double(std::filesystem::file_size(ClipPath())) * 8 / 1000 / clipSeconds;
    state.counters["checksum"] = double(checksum % 1000);
}
BENCHMARK(BM_VideoDecode_PlainFFmpeg)->Unit(benchmark::kMillisecond);

// What the codec alone costs on the clip, the floor under the playback figure: the whole clip's
// pictures (and, with the second argument 1, its sound) decoded, nothing converted, with the
// decoder's thread count as the first argument (0: the library's choice, frame threads). The CPU
// time is the whole process's, so the codec's own worker threads count; nothing else runs here.
void BM_VideoDecode_CodecAlone(benchmark::State& state) {
    if (ClipPath().empty()) return state.SkipWithError("the clip could not be encoded");
    const int threads = int(state.range(0));
    const bool sound = state.range(1) != 0;
    int64_t pictures = 0, samples = 0;
    uint64_t checksum = 0;
    const double before = ProcessCpuMs();
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, ClipPath().c_str(), nullptr, nullptr) < 0) return state.SkipWithError("open");
        avformat_find_stream_info(format, nullptr);
        const int streams[2] = {av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                                sound ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) : -1};
        AVCodecContext* decoders[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i)
            if (streams[i] >= 0) decoders[i] = OpenClipDecoder(format, streams[i], i == 0 ? threads : 1);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        auto receive = [&](int i) {
            while (avcodec_receive_frame(decoders[i], frame) >= 0) {
                if (i == 0) {
                    checksum += frame->data[0][frame->linesize[0] * (frame->height / 2) + frame->width / 2];
                    ++pictures;
                } else {
                    samples += frame->nb_samples;
                }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            for (int i = 0; i < 2; ++i)
                if (decoders[i] != nullptr && packet->stream_index == streams[i] &&
                    avcodec_send_packet(decoders[i], packet) >= 0)
                    receive(i);
            av_packet_unref(packet);
        }
        for (int i = 0; i < 2; ++i) {
            if (decoders[i] == nullptr) continue;
            avcodec_send_packet(decoders[i], nullptr);
            receive(i);
            avcodec_free_context(&decoders[i]);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avformat_close_input(&format);
    }
    const double seconds = (ProcessCpuMs() - before) / 1000.0;
    state.counters["decode_core_percent"] = 100.0 * seconds / (double(pictures) * FRAME_SECONDS);
    state.counters["pictures_per_clip"] = double(pictures) / double(state.iterations());
    state.counters["sound_seconds"] = double(samples) / 48000.0 / double(state.iterations());
    state.counters["checksum"] = double(checksum % 1000);
}
BENCHMARK(BM_VideoDecode_CodecAlone)
    ->ArgsProduct({{1, 2, 0}, {0, 1}})
    ->ArgNames({"threads", "sound"})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The two frame-sized copies a new frame would take without sharing (the frame into the buffer,
// the buffer into the device's upload), as plain memcpy between blocks as large as a frame,
// each written just before by another thread as the decoder writes its frames.
void BM_FrameCopies_PlainMemcpy(benchmark::State& state) {
    const size_t bytes = size_t(1280) * 720 * 4;
    std::vector<uint8_t> frame(bytes), buffer(bytes), upload(bytes);
    uint64_t checksum = 0;
    uint8_t shade = 0;
    double copyMs = 0;
    for (auto _ : state) {
        std::thread([&] { std::memset(frame.data(), ++shade, bytes); }).join();
        const double start = ThreadCpuMs();
        std::memcpy(buffer.data(), frame.data(), bytes);
        std::memcpy(upload.data(), buffer.data(), bytes);
        copyMs += ThreadCpuMs() - start;
        checksum += upload[bytes / 2];
    }
    state.counters["copies_cpu_ms_per_frame"] = copyMs / double(state.iterations());
    state.counters["checksum"] = double(checksum % 1000);
}
BENCHMARK(BM_FrameCopies_PlainMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
