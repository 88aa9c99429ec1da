// FFmpeg's libraries, opened when the first video is opened instead of linked. Their dependencies
// come to more than a hundred shared libraries (codecs, TLS, fonts, XML...) that the dynamic loader
// would map and relocate at every start, and every later symbol lookup of the run (the GL driver's
// above all) would search them too, though a game without video never calls into any of them.
//
// The video session calls FFmpeg through this table only; the FFmpeg headers are used for their
// types, constants and inline helpers. The table never changes once opened: any thread may read it.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <string>

namespace video_platform {

// Each library's functions, in the order the libraries are opened (each needs the ones before).
#define QN_AVUTIL_FUNCTIONS(X)                                                                         \
    X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_clone) X(av_rescale_q) X(av_strerror) X(av_log_set_level) \
    X(av_max_alloc) X(av_channel_layout_copy) X(av_channel_layout_default) X(av_channel_layout_uninit)
#define QN_SWRESAMPLE_FUNCTIONS(X) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) X(swr_get_out_samples)
#define QN_SWSCALE_FUNCTIONS(X) X(sws_getCachedContext) X(sws_setColorspaceDetails) X(sws_getCoefficients) X(sws_scale) X(sws_freeContext)
#define QN_AVCODEC_FUNCTIONS(X)                                                                         \
    X(avcodec_find_decoder) X(avcodec_alloc_context3) X(avcodec_parameters_to_context) X(avcodec_open2)    \
    X(avcodec_free_context) X(avcodec_flush_buffers) X(avcodec_send_packet) X(avcodec_receive_frame)       \
    X(av_packet_alloc) X(av_packet_free) X(av_packet_unref)
#define QN_AVFORMAT_FUNCTIONS(X)                                                                        \
    X(avformat_open_input) X(avformat_find_stream_info) X(avformat_close_input) X(av_find_best_stream)     \
    X(av_read_frame) X(av_seek_frame) X(av_guess_frame_rate) X(avio_feof)

struct FFmpegLibrary {
#define QN_FFMPEG_SLOT(name) decltype(&::name) name = nullptr;
    QN_AVUTIL_FUNCTIONS(QN_FFMPEG_SLOT)
    QN_SWRESAMPLE_FUNCTIONS(QN_FFMPEG_SLOT)
    QN_SWSCALE_FUNCTIONS(QN_FFMPEG_SLOT)
    QN_AVCODEC_FUNCTIONS(QN_FFMPEG_SLOT)
    QN_AVFORMAT_FUNCTIONS(QN_FFMPEG_SLOT)
#undef QN_FFMPEG_SLOT
};

// The libraries with every function found, opened on the first call; null, with the reason naming
// the library or the missing function in *error, when they cannot be. A failure is kept: later
// calls answer the same without trying again.
const FFmpegLibrary* OpenFFmpeg(std::string* error);
// Tests: OpenFFmpeg answers null with this reason, as when the libraries are missing; null goes
// back to the libraries.
void UseFFmpegFailure(const char* failure);

}  // namespace video_platform
