// Video files from outside (video_open's file): opened by the media session, played for a bounded
// number of frames on a clock that jumps ahead, with every frame copied out and the sound taken,
// then closed. The decoder thread runs as in the game; a picture or sound block outside its bounds,
// a hang past the bounded waits or a crash is a finding.
#include <cstdio>
#include <memory>
#include <vector>

#include "fuzz/support/Fuzz_Support.h"
#include "platform/video/Video_Session.h"
#include "tests/support/Video_Clip.h"

namespace {

int64_t g_now = 0;
std::unique_ptr<uint8_t[]> g_frame;
size_t g_frameCapacity = 0;
int64_t Now() { return g_now; }

std::vector<uint8_t> Clip(const video_clip::ClipSpec& spec) {
    const std::string path = Fuzz_Folder() + "/seed-clip";
    if (!video_clip::WriteClip(path, spec)) return {};
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        std::fclose(f);
    }
    std::remove(path.c_str());
    return bytes;
}

}  // namespace

void FuzzTarget_SetUp() {}

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    video_clip::ClipSpec small;
    small.width = 32, small.height = 24, small.frames = 6, small.sampleRate = 8000;
    seeds.Add("mpeg4-pcm.mkv", Clip(small));
    video_clip::ClipSpec mp4 = small;
    mp4.container = "mp4", mp4.audioCodec = "aac";
    seeds.Add("mpeg4-aac.mp4", Clip(mp4));
    video_clip::ClipSpec silent = small;
    silent.sound = false, silent.container = "avi";
    seeds.Add("mpeg4.avi", Clip(silent));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const std::string path = Fuzz_Folder() + "/input-video";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::string why;
    auto session = video_platform::Session::Open(path, Now, &why);
    if (session == nullptr) return;
    // Not cleared first: the copies write it, and a large picture's clearing was a good part of an
    // input's cost. Kept from input to input, grown when a picture is larger: a fresh block of a
    // large picture's size was mapped and faulted in page by page for every input.
    const size_t frameBytes = size_t(session->Width()) * size_t(session->Height()) * 4 + 1;
    if (frameBytes > g_frameCapacity) {
        g_frame.reset(new uint8_t[frameBytes]);
        g_frameCapacity = frameBytes;
    }
    uint8_t* const frame = g_frame.get();
    std::vector<int16_t> samples;
    session->Start(std::nullopt);
    for (int i = 0; i < 40; ++i) {
        g_now += 50000;
        session->WaitForDecoder(session->Position() + 500000, 2000);
        session->Update();
        video_platform::SessionEvent event;
        while (session->PollEvent(&event)) {
            if (event.type == video_platform::SessionEventType::EndOfPresentation && i < 20) session->Start(0);
        }
        session->CopyFrame(frame, frameBytes);
        while (session->TakeAudio(&samples)) {
        }
        if (i == 10) session->Start(video_platform::MediaTime(size) * 1000);  // a seek somewhere
    }
    session->Close();
}
