// The video session's first frame of clips whose width is no multiple of 8 (and one narrower than
// 16), in the 4:2:0 format our converter takes and in 4:2:2, which the library's converter takes:
// every pixel is written (opaque) and the right-most column shows the encoder's colours. The
// library's fast converter leaves such columns as they were and writes past a narrow picture's
// end, so the session must not use it there.
#include <gtest/gtest.h>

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
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    for (const NarrowClip& clip : clips) {
        SCOPED_TRACE(clip.name);
        video_clip::ClipSpec spec;
        spec.width = clip.width, spec.height = clip.height;
        spec.frames = 2, spec.sound = false;
        spec.pixelFormat = clip.format, spec.videoCodec = clip.codec;
        const std::string path = std::string(home) + "/narrow.mkv";
        ASSERT_TRUE(video_clip::WriteClip(path, spec));

        std::string why;
        std::unique_ptr<video_platform::Session> session = video_platform::Session::Open(path, &Now, &why);
        ASSERT_NE(session, nullptr) << why;
        session->Start(0);
        ASSERT_TRUE(session->WaitForDecoder(0, 10000));
        session->Update();
        std::vector<uint8_t> pixels(size_t(clip.width) * size_t(clip.height) * 4);
        ASSERT_TRUE(session->CopyFrame(pixels.data(), pixels.size()));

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
        session->Close();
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

}  // namespace video_session_test
