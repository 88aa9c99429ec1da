// A device that draws a frame only when it would show something new.
//
// A still menu redraws the same image sixty times a second; on a software rasteriser that is
// most of an idle game's processor time. This wrapper keeps a frame's drawing calls (state,
// binds, buffer and uniform writes, draws, clears) as a byte stream of their fields and plays
// them on the real device at Present. A frame is presented again without drawing when:
//   - its stream is byte for byte the one of the frame before, and that frame's the same as its
//     own predecessor's (so state a frame inherits from the one before is the same state too);
//   - no other call reached the device during either frame (creation, upload, read-back,
//     resize, Finish: each first plays what is kept and makes the frame draw);
//   - it depends on nothing an older frame left: every target it draws into, or samples, is
//     cleared in the frame first (with its depth and stencil when a draw tests them).
// Such a frame plays nothing and the real Present is not called, so the window keeps the image
// it shows. At most MAX_REUSED_FRAMES frames in a row are reused: then one is drawn and swapped
// anyway, so a window whose image the system lost is painted again soon. Any call that needs the
// targets' contents after reused frames has the frame before played once more first.
//
// Mapped memory is a copy of the buffer's bytes kept here (ordinary cached memory); the bytes a
// map or write covers go into the stream, so a frame with new vertices is a different frame.
#pragma once

#include <memory>

#include "platform/gpu/Gpu_Device.h"

namespace gpu {

constexpr int32_t MAX_REUSED_FRAMES = 30;

// What the wrapper has done, for tests and benchmarks.
struct ReuseCounts {
    uint64_t drawnFrames = 0;
    uint64_t reusedFrames = 0;
};

// Wraps `real`, which the wrapper owns. `counts`, when given, is kept up to date.
std::unique_ptr<Device> CreateFrameReuseDevice(std::unique_ptr<Device> real, ReuseCounts* counts = nullptr);

}  // namespace gpu
