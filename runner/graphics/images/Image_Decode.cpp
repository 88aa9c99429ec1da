#include "runner/graphics/images/Image_Decode.h"

#include "runner/graphics/images/Image_GifJpeg.h"
#include "runner/graphics/images/Image_Png.h"
#include "runner/runtime/memory/MemoryManager.h"

ImageWholeSink::~ImageWholeSink() {
    if (m_pixels != nullptr) QN_FREE(m_pixels);
}

bool ImageWholeSink::Begin(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) > IMAGE_MAX_PIXELS) return false;
    m_pixels = static_cast<uint32_t*>(QN_CALLOC(size_t(width) * size_t(height) * 4));
    m_width = width, m_height = height;
    return m_pixels != nullptr;
}

uint32_t* ImageWholeSink::Take() {
    uint32_t* pixels = m_pixels;
    m_pixels = nullptr;
    return pixels;
}

bool Image_IsDecodable(const uint8_t* data, size_t size) {
    return data != nullptr && (Image_IsGif(data, size) || Image_IsJpeg(data, size) || Image_IsPng(data, size));
}

bool Image_DecodeRows(const uint8_t* data, size_t size, ImageRowSink& sink) {
    if (data == nullptr) return false;
    if (Image_IsGif(data, size)) return ReadGIFRows(data, size, sink);
    if (Image_IsJpeg(data, size)) return ReadJPEGRows(data, size, sink);
    if (Image_IsPng(data, size)) {
        PngReader reader(data, size);
        return reader.ReadRows(sink);
    }
    return false;
}
