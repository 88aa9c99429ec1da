// A device whose real device lives on a render thread of its own for its whole life.
//
// The calling thread only records commands; the render thread replays them on the real device in
// order. On a software driver the per-vertex work of every draw runs inside the draw call, on the
// thread that makes it, so moving it here lets it overlap the game's next step the way a GPU's
// work would.
//
// What the caller sees, beyond the Device interface:
//   - Mapped buffer memory is ordinary cached memory of the wrapper's (one copy per buffer,
//     reused frame to frame); the render thread copies into the real buffer the bytes a draw
//     reads, just before that draw.
//   - Calls that answer data, a new handle or a status of their own work (creation, read-back,
//     ResizeBackBuffer, Finish, WaitForVBlank) wait for the render thread. MaxTextureSize, Output,
//     HasVBlankWait and the name are read once when the device is made.
//   - Arguments are checked on the calling thread, with the real back end's messages. A failure
//     the render thread meets later (an upload the driver refuses, a lost device) is kept and
//     answered by the next Present, with its message in LastError().
//   - Present queues the frame and returns; it waits only while an earlier frame is still being
//     drawn, so at most one frame is in flight beside the one being recorded. Between presents,
//     the caller waits once a few batches are queued ahead of the render thread, so a game that
//     draws much more than the driver keeps up with (or never presents) holds a bounded amount
//     of memory instead of queueing without end.
//   - Target, viewport and scissor only reach the render thread when something that uses them
//     follows (a set undone before any draw costs nothing there), and a state the render
//     thread's device already has is not sent again.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/gpu/Gpu_Device.h"

namespace gpu {

// Makes the real device; runs on the render thread, which keeps what it answers.
using DeviceMaker = std::function<std::unique_ptr<Device>(std::string* error)>;

struct ThreadedOptions {
    // Called on the calling thread when Present has to wait for the frame before (tests, profiling).
    std::function<void()> onPresentWait;
    // Called on the calling thread when it has to wait because the render thread is that far
    // behind with batches handed over (tests, profiling).
    std::function<void()> onQueueWait;
};

// Starts the render thread, makes the real device there and waits for it. On failure answers
// null and puts the maker's reason in `error`.
std::unique_ptr<Device> CreateThreadedDevice(DeviceMaker make, std::string* error, ThreadedOptions options = {});

// A GL device of `kind` on a render thread (see CreateGLDevice).
std::unique_ptr<Device> CreateThreadedGLDevice(ContextKind kind, int32_t width, int32_t height, const char* title,
                                               std::string* error);

}  // namespace gpu
