// Video clips made by the tests and benchmarks themselves: libavcodec encodes known pictures and a
// known tone into a file, so the player's output can be held against its input.
//
// The plain picture (for pixel checks) is four flat quarters: the top left a grey whose level tells
// the frame (ClipFrameGrey), the others red, green and blue. The busy picture (for benchmarks) is a
// moving gradient under a drifting checker, which costs a decoder about what filmed content does.
// The tone is a 440 Hz sine at half of full scale on both channels. A flat picture (for colour
// checks) is one Y, U, V triple written straight into the planes, with the colour range the file
// declares.
#pragma once

#include <array>
#include <optional>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace video_clip {

struct ClipSpec {
    int width = 320, height = 240, fps = 30;
    int frames = 60;
    bool sound = true;
    bool busy = false;
    int sampleRate = 48000;
    const char* container = "matroska";
    const char* videoCodec = "mpeg4";
    const char* audioCodec = "pcm_s16le";
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;  // as the encoder stores the pictures
    std::optional<std::array<uint8_t, 3>> flatYuv;    // every sample this Y, U, V
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;      // what the file says of its samples
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;       // and of their matrix
    bool lossless = false;                             // libx264 at quantizer 0
};

inline int ClipFrameGrey(int frame) { return 16 + (frame * 4) % 224; }

inline std::array<uint8_t, 3> ClipPixel(const ClipSpec& spec, int x, int y, int frame) {
    if (spec.busy) {
        const bool checker = (((x + frame * 3) / 32) + ((y + frame) / 32)) % 2 == 0;
        const auto r = uint8_t((x + frame * 2) * 255 / (spec.width + 120));
        const auto g = uint8_t(y * 255 / spec.height);
        return {r, g, uint8_t(checker ? 200 : 40)};
    }
    const bool left = x < spec.width / 2, top = y < spec.height / 2;
    if (top && left) {
        const auto grey = uint8_t(ClipFrameGrey(frame));
        return {grey, grey, grey};
    }
    if (top) return {220, 30, 30};
    if (left) return {30, 200, 30};
    return {30, 30, 220};
}

inline double ClipTone(int sampleRate, int64_t sample) {
    return 0.5 * std::sin(2.0 * M_PI * 440.0 * double(sample) / double(sampleRate));
}

namespace detail {

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = av_packet_alloc();
    ~Writer() {
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr && format->pb != nullptr) avio_closep(&format->pb);
        avformat_free_context(format);
        av_packet_free(&packet);
    }
    bool Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
        if (avcodec_send_frame(codec, frame) < 0) return false;
        while (avcodec_receive_packet(codec, packet) >= 0) {
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
        return true;
    }
};

inline bool OpenVideo(Writer& w, const ClipSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.videoCodec);
    if (codec == nullptr) return false;
    w.videoStream = avformat_new_stream(w.format, nullptr);
    w.video = avcodec_alloc_context3(codec);
    w.video->width = spec.width;
    w.video->height = spec.height;
    w.video->time_base = {1, spec.fps};
    w.video->framerate = {spec.fps, 1};
    w.video->pix_fmt = spec.pixelFormat;
    w.video->gop_size = 10;
    w.video->max_b_frames = 0;
    w.video->color_range = spec.range;
    w.video->colorspace = spec.matrix;
    if (spec.lossless) av_opt_set(w.video->priv_data, "qp", "0", 0);
    if (std::string(spec.videoCodec) == "mpeg4") {
        w.video->flags |= AV_CODEC_FLAG_QSCALE;
        w.video->global_quality = FF_QP2LAMBDA * 2;
    } else {
        av_opt_set(w.video->priv_data, "preset", "fast", 0);
    }
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, codec, nullptr) < 0) return false;
    avcodec_parameters_from_context(w.videoStream->codecpar, w.video);
    w.videoStream->time_base = w.video->time_base;
    return true;
}

inline bool OpenAudio(Writer& w, const ClipSpec& spec) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.audioCodec);
    if (codec == nullptr) return false;
    w.audioStream = avformat_new_stream(w.format, nullptr);
    w.audio = avcodec_alloc_context3(codec);
    w.audio->sample_rate = spec.sampleRate;
    av_channel_layout_default(&w.audio->ch_layout, 2);
    w.audio->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    w.audio->time_base = {1, spec.sampleRate};
    w.audio->bit_rate = 128000;
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.audio, codec, nullptr) < 0) return false;
    avcodec_parameters_from_context(w.audioStream->codecpar, w.audio);
    w.audioStream->time_base = w.audio->time_base;
    return true;
}

// Every sample of each plane its component's value; the chroma planes are as wide and tall as the
// format's sampling makes them. Packed 4:2:2 (Y U Y V) is the one packed layout taken.
inline bool FillFlat(AVFrame* picture, const std::array<uint8_t, 3>& yuv) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(picture->format));
    if (d == nullptr || av_frame_make_writable(picture) < 0) return false;
    if (picture->format == AV_PIX_FMT_YUYV422) {
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x + 1 < picture->width; x += 2) {
                uint8_t* pair = picture->data[0] + ptrdiff_t(y) * picture->linesize[0] + ptrdiff_t(x) * 2;
                pair[0] = pair[2] = yuv[0], pair[1] = yuv[1], pair[3] = yuv[2];
            }
        return true;
    }
    if ((d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return false;
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? picture->width : AV_CEIL_RSHIFT(picture->width, d->log2_chroma_w);
        const int h = plane == 0 ? picture->height : AV_CEIL_RSHIFT(picture->height, d->log2_chroma_h);
        for (int y = 0; y < h; ++y) std::memset(picture->data[plane] + ptrdiff_t(y) * picture->linesize[plane], yuv[size_t(plane)], size_t(w));
    }
    return true;
}

inline bool WriteAudioFrame(Writer& w, const ClipSpec& spec, AVFrame* frame, int64_t* next) {
    if (av_frame_make_writable(frame) < 0) return false;
    for (int i = 0; i < frame->nb_samples; ++i) {
        const double v = ClipTone(spec.sampleRate, *next + i);
        if (frame->format == AV_SAMPLE_FMT_FLTP) {
            reinterpret_cast<float*>(frame->data[0])[i] = float(v);
            reinterpret_cast<float*>(frame->data[1])[i] = float(v);
        } else {
            auto* s = reinterpret_cast<int16_t*>(frame->data[0]);
            s[2 * i] = s[2 * i + 1] = int16_t(v * 32767.0);
        }
    }
    frame->pts = *next;
    *next += frame->nb_samples;
    return w.Encode(w.audio, w.audioStream, frame);
}

}  // namespace detail

// Writes the clip; false when an encoder or the container is missing or a call fails.
inline bool WriteClip(const std::string& path, const ClipSpec& spec) {
    detail::Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, spec.container, path.c_str()) < 0) return false;
    if (!detail::OpenVideo(w, spec) || (spec.sound && !detail::OpenAudio(w, spec))) return false;
    if (avio_open(&w.format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    if (avformat_write_header(w.format, nullptr) < 0) return false;

    AVFrame* picture = av_frame_alloc();
    picture->format = spec.pixelFormat;
    picture->width = spec.width;
    picture->height = spec.height;
    av_frame_get_buffer(picture, 0);
    AVFrame* sound = av_frame_alloc();
    if (spec.sound) {
        sound->format = w.audio->sample_fmt;
        sound->sample_rate = spec.sampleRate;
        av_channel_layout_copy(&sound->ch_layout, &w.audio->ch_layout);
        sound->nb_samples = w.audio->frame_size > 0 ? w.audio->frame_size : 1024;
        av_frame_get_buffer(sound, 0);
    }
    SwsContext* toYuv = sws_getContext(spec.width, spec.height, AV_PIX_FMT_RGB24, spec.width, spec.height,
                                       spec.pixelFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::string rgb(size_t(spec.width) * spec.height * 3, '\0');
    bool ok = toYuv != nullptr;
    int64_t nextSample = 0;
    picture->color_range = spec.range;
    picture->colorspace = spec.matrix;
    for (int f = 0; ok && f < spec.frames; ++f) {
        for (int y = 0; y < spec.height && !spec.flatYuv; ++y)
            for (int x = 0; x < spec.width; ++x) {
                const auto p = ClipPixel(spec, x, y, f);
                std::memcpy(&rgb[(size_t(y) * spec.width + x) * 3], p.data(), 3);
            }
        const uint8_t* planes[1] = {reinterpret_cast<const uint8_t*>(rgb.data())};
        const int strides[1] = {spec.width * 3};
        if (spec.flatYuv)
            ok = detail::FillFlat(picture, *spec.flatYuv);
        else
            ok = av_frame_make_writable(picture) >= 0 &&
                 sws_scale(toYuv, planes, strides, 0, spec.height, picture->data, picture->linesize) == spec.height;
        picture->pts = f;
        ok = ok && w.Encode(w.video, w.videoStream, picture);
        // The sound up to the end of this picture.
        const int64_t until = int64_t(f + 1) * spec.sampleRate / spec.fps;
        while (ok && spec.sound && nextSample < until) ok = detail::WriteAudioFrame(w, spec, sound, &nextSample);
    }
    ok = ok && w.Encode(w.video, w.videoStream, nullptr);
    if (spec.sound) ok = ok && w.Encode(w.audio, w.audioStream, nullptr);
    ok = ok && av_write_trailer(w.format) >= 0;
    sws_freeContext(toYuv);
    av_frame_free(&picture);
    av_frame_free(&sound);
    return ok;
}

}  // namespace video_clip
