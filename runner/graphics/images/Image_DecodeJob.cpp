/*
 * Runs PNG and QOI decodes as jobs. Submit packs the arguments into a heap record, the job manager
 * passes it to RunPng or RunQoi, and that calls the matching decode body and deletes the record.
 * Each body calls the completion exactly once, on failure too, so a caller can count on it for
 * every job that runs.
 */
#include "runner/graphics/images/Image_DecodeJob.h"

#include "runner/graphics/images/Image_Decode.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/graphics/images/Image_Qoi.h"
#include "runner/runtime/memory/MemoryManager.h"
#include "runner/runtime/support/JobManager.h"

namespace {

struct DecodeJob {
    const uint8_t* data;
    size_t size;
    ImageDecodeDone done;
    int64_t user;
    bool scale;
};

void RunPng(void* p) {
    auto* job = static_cast<DecodeJob*>(p);
    PngDecodeJob_Run(job->data, job->size, job->done, job->user, job->scale);
    delete job;
}

void RunQoi(void* p) {
    auto* job = static_cast<DecodeJob*>(p);
    QoiDecodeJob_Run(job->data, job->size, job->done, job->user);
    delete job;
}

bool Submit(JobFunction run, const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale) {
    if (data == nullptr || size == 0 || done == nullptr) return false;
    auto* job = new DecodeJob{data, size, done, user, scale};
    // Once the job is accepted the record belongs to the worker, which may already have deleted
    // it, so it is not touched again; only a refused job is deleted here, without calling the
    // completion.
    if (JobManager_Submit(run, user, job) < 0) {
        delete job;
        return false;
    }
    return true;
}

}  // namespace

bool PngDecodeJob_Submit(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale) {
    return Submit(RunPng, data, size, done, user, scale);
}

bool QoiDecodeJob_Submit(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale) {
    return Submit(RunQoi, data, size, done, user, scale);
}

void PngDecodeJob_Run(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user, bool scale) {
    int32_t w = -1, h = -1;
    // A page no device takes is refused before its pixels are allocated.
    if (!PNG_GetSize(data, size, &w, &h) || w > IMAGE_MAX_DIMENSION || h > IMAGE_MAX_DIMENSION) {
        done(nullptr, -1, -1, user);
        return;
    }
    PngReader reader(data, size);
    reader.pixels = static_cast<uint8_t*>(QN_CALLOC(size_t(w) * size_t(h) * 4));
    reader.ownsPixels = true;
    // The buffer was sized from the header's w and h, so a reader that ends with another size
    // counts as failed.
    if (!reader.ReadImage() || reader.width != w || reader.height != h) {
        done(nullptr, -1, -1, user);
        return;
    }
    int32_t halvings = 0;
    // Counts whole halvings, rounding down: scale 4 gives 2, scale 3 gives 1, and 1 or less gives
    // none.
    for (int32_t s = scale ? Texture_GetGlobalScale() : 1; s > 1; s /= 2) ++halvings;
    Image_HalveTimes(reinterpret_cast<uint32_t*>(reader.pixels), &w, &h, halvings);
    reader.Release();
    done(reinterpret_cast<uint32_t*>(reader.TakePixels()), w, h, user);
}

void QoiDecodeJob_Run(const uint8_t* data, size_t size, ImageDecodeDone done, int64_t user) {
    int32_t w = -1, h = -1;
    uint32_t* pixels = QoiImage_Decode(data, size, &w, &h);
    // The sizes follow the pointer, so a failed decode reports -1 whatever was left in w and h.
    done(pixels, pixels != nullptr ? w : -1, pixels != nullptr ? h : -1, user);
}
