// Image fixtures: PNG files of any colour type made with libpng in memory, QOI images from an
// operation stream, and a console that keeps what the codecs print.
#pragma once

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runner/runtime/errors/Console.h"

namespace image_test {

struct PngSpec {
    int width = 1, height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<png_color> palette;
    std::vector<uint8_t> paletteAlpha;  // a tRNS chunk when not empty
    std::vector<uint8_t> rows;          // packed rows as libpng takes them
};

inline PngSpec Spec(int width, int height, int colourType, int bitDepth, std::vector<uint8_t> rows = {}) {
    PngSpec s;
    s.width = width, s.height = height, s.colourType = colourType, s.bitDepth = bitDepth;
    s.rows = std::move(rows);
    return s;
}

inline void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

inline std::vector<uint8_t> MakePng(const PngSpec& s) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the fixture";
        return {};
    }
    png_set_write_fn(png, &out, AppendBytes, nullptr);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colourType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s.palette.empty()) png_set_PLTE(png, info, s.palette.data(), int(s.palette.size()));
    if (!s.paletteAlpha.empty()) png_set_tRNS(png, info, s.paletteAlpha.data(), int(s.paletteAlpha.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = s.rows.size() / size_t(s.height);
    std::vector<png_bytep> rows;
    for (int y = 0; y < s.height; ++y) rows.push_back(const_cast<png_bytep>(s.rows.data() + rowBytes * y));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// A 1 x 1 PNG whose header claims another size (its checksum made to match): the rows are missing,
// so only a reader that believes the header before decoding makes anything of that size.
inline std::vector<uint8_t> PngClaiming(uint32_t w, uint32_t h) {
    std::vector<uint8_t> png = MakePng(Spec(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}));
    for (int k = 0; k < 4; ++k) png[16 + size_t(k)] = uint8_t(w >> (24 - 8 * k));
    for (int k = 0; k < 4; ++k) png[20 + size_t(k)] = uint8_t(h >> (24 - 8 * k));
    const uint32_t crc = uint32_t(crc32(0, png.data() + 12, 17));
    for (int k = 0; k < 4; ++k) png[29 + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    return png;
}

// An RGBA PNG of the given pixels (bytes R, G, B, A).
inline std::vector<uint8_t> MakeRgbaPng(int width, int height, const std::vector<uint32_t>& pixels) {
    PngSpec s = Spec(width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8);
    s.rows.resize(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int k = 0; k < 4; ++k) s.rows[4 * i + k] = uint8_t(pixels[i] >> (8 * k));
    return MakePng(s);
}

// A plain QOI image: header then the stream as given.
inline std::vector<uint8_t> MakeQoi(int width, int height, const std::vector<uint8_t>& stream, const char* tag = "fioq") {
    std::vector<uint8_t> out(tag, tag + 4);
    out.push_back(uint8_t(width)), out.push_back(uint8_t(width >> 8));
    out.push_back(uint8_t(height)), out.push_back(uint8_t(height >> 8));
    const uint32_t n = uint32_t(stream.size());
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(n >> (8 * k)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

constexpr uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// Both consoles into one text for the fixture's life: GIF faults go to the debug console, size
// refusals to the main one.
class ReaderConsoles {
public:
    ReaderConsoles() : m_main(MainConsole), m_debug(DebugConsole) { MainConsole = DebugConsole = &m_console; }
    ~ReaderConsoles() { MainConsole = m_main, DebugConsole = m_debug; }
    std::string Text() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }

private:
    TErrStreamConsole m_console;
    tagIConsole* m_main;
    tagIConsole* m_debug;
};

// Takes over the main console for the fixture's life and keeps its text.
class ConsoleCapture {
public:
    ConsoleCapture() : m_saved(MainConsole) { MainConsole = &m_console; }
    ~ConsoleCapture() { MainConsole = m_saved; }
    std::string Text() const { return m_console.Text() != nullptr ? m_console.Text() : ""; }

private:
    TErrStreamConsole m_console;
    tagIConsole* m_saved;
};

}  // namespace image_test
