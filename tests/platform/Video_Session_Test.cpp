// The video session's first frame of clips whose width is no multiple of 8 (and one narrower than
// 16), in the 4:2:0 format our converter takes and in 4:2:2, which the library's converter takes:
// every pixel is written (opaque) and the right-most column shows the encoder's colours. The
// library's fast converter leaves such columns as they were and writes past a narrow picture's
// end, so the session must not use it there. Then the colours of flat pictures in each colour range
// (the usual matrix, the file's own range) and the width of H.264 pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/video/Video_Session.h"
#include "tests/support/Video_Clip.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace video_session_test {

int64_t g_now = 1000000;
int64_t Now() { return g_now; }

// The first frame of a clip written as the spec says, read through a session, with the size the
// session gives; no pixels (and the reason) when a step failed.
struct FirstFrame {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    std::string why;
};
FirstFrame DecodeFirstFrame(const video_clip::ClipSpec& spec, const char* fileName) {
    FirstFrame f;
    const char* home = std::getenv("HOME");
    const std::string path = std::string(home != nullptr ? home : ".") + "/" + fileName;
    if (!video_clip::WriteClip(path, spec)) {
        f.why = "the clip could not be written";
        return f;
    }
    std::unique_ptr<video_platform::Session> session = video_platform::Session::Open(path, &Now, &f.why);
    if (session == nullptr) return f;
    f.width = session->Width(), f.height = session->Height();
    session->Start(0);
    if (!session->WaitForDecoder(0, 10000)) {
        f.why = "no frame within the bound";
        return f;
    }
    session->Update();
    f.pixels.resize(size_t(spec.width) * size_t(spec.height) * 4);
    if (!session->CopyFrame(f.pixels.data(), f.pixels.size())) {
        f.pixels.clear();
        f.why = "no frame to copy";
    }
    session->Close();
    return f;
}

struct NarrowClip {
    const char* name;
    int width, height;
    AVPixelFormat format;
    const char* codec;
};

TEST(VideoSession, NarrowPicturesAreConvertedToTheirLastColumn) {
    const NarrowClip clips[] = {{"4:2:0, 20 wide", 20, 16, AV_PIX_FMT_YUV420P, "mpeg4"},
                                {"4:2:0, 854 wide", 854, 48, AV_PIX_FMT_YUV420P, "mpeg4"},
                                {"4:2:0, 10 wide", 10, 16, AV_PIX_FMT_YUV420P, "ffv1"},
                                {"4:2:2, 20 wide", 20, 16, AV_PIX_FMT_YUV422P, "ffv1"},
                                {"4:2:2, 10 wide", 10, 16, AV_PIX_FMT_YUV422P, "ffv1"}};
    for (const NarrowClip& clip : clips) {
        SCOPED_TRACE(clip.name);
        video_clip::ClipSpec spec;
        spec.width = clip.width, spec.height = clip.height;
        spec.frames = 2, spec.sound = false;
        spec.pixelFormat = clip.format, spec.videoCodec = clip.codec;
        const FirstFrame frame = DecodeFirstFrame(spec, "narrow.mkv");
        ASSERT_FALSE(frame.pixels.empty()) << frame.why;
        const std::vector<uint8_t>& pixels = frame.pixels;

        int transparent = 0;
        for (size_t i = 3; i < pixels.size(); i += 4) transparent += pixels[i] != 255 ? 1 : 0;
        EXPECT_EQ(transparent, 0) << "pixels left unwritten";
        // The last column, in the top (red) and bottom (blue) quarters, away from their edges.
        for (const int y : {clip.height / 4, clip.height * 3 / 4}) {
            const int x = clip.width - 1;
            const auto expected = video_clip::ClipPixel(spec, x, y, 0);
            const uint8_t* got = &pixels[(size_t(y) * size_t(clip.width) + size_t(x)) * 4];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[size_t(c)], 10) << "row " << y << " channel " << c;
        }
    }
}

// A file a few kilobytes long can declare a table of gigabytes, which a demuxer allocates before
// reading it (fuzz/video/regressions/mp4-atom-declares-two-gigabytes): once a session has opened,
// the libraries refuse any one block past the session's bound and take one a picture needs.
TEST(VideoSession, OnceOpenedTheLibrariesRefuseABlockPastTheBound) {
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    video_clip::ClipSpec spec;
    spec.width = 32, spec.height = 24, spec.frames = 2, spec.sound = false;
    const std::string path = std::string(home) + "/bound.mkv";
    ASSERT_TRUE(video_clip::WriteClip(path, spec));
    std::string why;
    std::unique_ptr<video_platform::Session> session = video_platform::Session::Open(path, &Now, &why);
    ASSERT_NE(session, nullptr) << why;
    session->Close();

    void* tooLarge = av_malloc(video_platform::FFMPEG_LARGEST_BLOCK + 1);
    EXPECT_EQ(tooLarge, nullptr);
    av_free(tooLarge);
    void* picturePlane = av_malloc(size_t(8192) * 8192 * 2);
    EXPECT_NE(picturePlane, nullptr);
    av_free(picturePlane);
}

// The usual BT.601 or BT.709 matrix, limited-range samples expanded to full scale first: what a
// flat picture's pixels should be.
std::array<int, 3> Rgb(const std::array<uint8_t, 3>& yuv, bool fullRange, bool bt709) {
    const double y = fullRange ? yuv[0] : (yuv[0] - 16) * 255.0 / 219.0;
    const double chroma = fullRange ? 1.0 : 255.0 / 224.0;
    const double u = (yuv[1] - 128) * chroma, v = (yuv[2] - 128) * chroma;
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    const double vr = 2 * (1 - kr), ub = 2 * (1 - kb);
    const auto byte = [](double c) { return int(std::lround(std::clamp(c, 0.0, 255.0))); };
    return {byte(y + vr * v), byte(y - ub * kb / kg * u - vr * kr / kg * v), byte(y + ub * u)};
}

// A file's own colour range decides how its samples become pixels: limited-range video (and video
// that says nothing) is expanded from 16-235, full-range video is taken as it is; the matrix is
// the usual BT.601 one unless the file names BT.709. Lossless files,
// so the samples the decoder gives are the ones written; in the 4:2:0 layout our converter takes
// and in 4:2:2, which the library's converter takes.
TEST(VideoSession, FlatPicturesTakeTheFilesOwnColourRange) {
    struct Case {
        const char* name;
        const char* codec;
        AVPixelFormat format;
        AVColorRange range;
        std::array<uint8_t, 3> yuv;
        AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    };
    const std::array<uint8_t, 3> grey = {126, 128, 128}, tinted = {100, 150, 110};
    const Case cases[] = {
        {"H.264 limited grey", "libx264", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, grey},
        {"H.264 limited tint", "libx264", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, tinted},
        {"H.264 full grey", "libx264", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, grey},
        {"H.264 full tint", "libx264", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, tinted},
        {"4:2:0 unspecified tint", "ffv1", AV_PIX_FMT_YUV420P, AVCOL_RANGE_UNSPECIFIED, tinted},
        {"4:2:0 full tint", "ffv1", AV_PIX_FMT_YUV420P, AVCOL_RANGE_JPEG, tinted},
        {"4:2:2 limited grey", "ffv1", AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, grey},
        {"4:2:2 limited tint", "ffv1", AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, tinted},
        {"4:2:2 full tint", "ffv1", AV_PIX_FMT_YUV422P, AVCOL_RANGE_JPEG, tinted},
        {"packed 4:2:2 (YUY2) grey", "rawvideo", AV_PIX_FMT_YUYV422, AVCOL_RANGE_UNSPECIFIED, grey},
        {"packed 4:2:2 (YUY2) tint", "rawvideo", AV_PIX_FMT_YUYV422, AVCOL_RANGE_UNSPECIFIED, tinted},
        {"H.264 limited BT.709 tint", "libx264", AV_PIX_FMT_YUV420P, AVCOL_RANGE_MPEG, tinted, AVCOL_SPC_BT709},
        {"4:2:2 limited BT.709 tint", "ffv1", AV_PIX_FMT_YUV422P, AVCOL_RANGE_MPEG, tinted, AVCOL_SPC_BT709},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        video_clip::ClipSpec spec;
        spec.width = 32, spec.height = 16, spec.frames = 2, spec.sound = false;
        spec.videoCodec = c.codec, spec.pixelFormat = c.format, spec.range = c.range;
        spec.flatYuv = c.yuv, spec.lossless = true, spec.matrix = c.matrix;
        const FirstFrame frame = DecodeFirstFrame(spec, "flat.mkv");
        ASSERT_FALSE(frame.pixels.empty()) << frame.why;
        const std::array<int, 3> expected = Rgb(c.yuv, c.range == AVCOL_RANGE_JPEG, c.matrix == AVCOL_SPC_BT709);
        const uint8_t* middle = &frame.pixels[(size_t(8) * size_t(spec.width) + 16) * 4];
        for (int channel = 0; channel < 3; ++channel)
            EXPECT_NEAR(middle[channel], expected[size_t(channel)], 1) << "channel " << channel;
    }
}

// An H.264 picture is as wide as the file says, though its coded width is a whole number of
// 16-pixel blocks: the columns past the real width would be the codec's padding, not picture.
TEST(VideoSession, H264PicturesKeepTheirRealWidth) {
    video_clip::ClipSpec spec;
    spec.width = 1366, spec.height = 16, spec.frames = 2, spec.sound = false;
    spec.videoCodec = "libx264";
    const FirstFrame frame = DecodeFirstFrame(spec, "wide.mkv");
    ASSERT_FALSE(frame.pixels.empty()) << frame.why;
    EXPECT_EQ(frame.width, 1366);
    EXPECT_EQ(frame.height, 16);
}

}  // namespace video_session_test
