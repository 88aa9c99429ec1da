#include "runner/extensions/Function_Gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "runner/graphics/textures/Device_Texture.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/library/buffers/Buffer.h"
#include "runner/library/buffers/Buffer_Table.h"
#include "runner/runtime/errors/Error.h"
#include "runner/runtime/kit/Builtin_Kit.h"

namespace {
using namespace qn::builtin;

constexpr int32_t GIF_PALETTE_SIZE = 256;
constexpr int32_t GIF_BUFFER_START = 16384;
// A frame is as large as the largest surface can be.
constexpr int32_t GIF_MAX_SIDE = 16384;

// ---- the fixed palette: 8 reds, 8 greens, 4 blues ----

int32_t FixedIndex(uint32_t red, uint32_t green, uint32_t blue) {
    return int32_t((red * 8 / 256) * 32 + (green * 8 / 256) * 4 + blue * 4 / 256);
}

// ---- the quantiser: a Kohonen net of 256 neurons in floating point, three of them reserved ----

class NeuralQuantiser {
public:
    static constexpr int32_t NET_SIZE = 256;
    static constexpr int32_t MIN_PIXELS = 503;

    // `pixels`: words with red in the low byte.
    NeuralQuantiser(const uint32_t* pixels, int64_t count, int32_t sampleFactor)
        : m_pixels(pixels), m_count(count), m_sampleFactor(sampleFactor) {
        m_net[0][0] = m_net[0][1] = m_net[0][2] = 0;
        m_net[1][0] = m_net[1][1] = m_net[1][2] = 255;
        m_net[2][0] = m_net[2][1] = m_net[2][2] = 0;
        for (int32_t i = SPECIALS; i < NET_SIZE; ++i) {
            const double grey = (i - SPECIALS) * 255.0 / CUT_NET_SIZE;
            m_net[i][0] = m_net[i][1] = m_net[i][2] = grey;
        }
        for (int32_t i = 0; i < NET_SIZE; ++i) m_freq[i] = 1.0 / NET_SIZE, m_bias[i] = 0;
    }

    void Learn() {
        const int32_t alphaDecay = 30 + (m_sampleFactor - 1) / 3;
        const int64_t samples = m_count / m_sampleFactor;
        // A small picture gives fewer samples than cycles; the rates still fall after every sample.
        const int64_t delta = std::max<int64_t>(1, samples / CYCLES);
        int32_t alpha = INIT_ALPHA;
        int32_t biasRadius = INIT_RADIUS << RADIUS_BIAS_SHIFT;
        int32_t radius = RadiusOf(biasRadius);
        SetRadPower(radius, alpha);
        const int64_t step = m_count % 499 != 0 ? 499 : m_count % 491 != 0 ? 491 : m_count % 487 != 0 ? 487 : 503;
        int64_t position = 0;
        for (int64_t i = 0; i < samples;) {
            double bgr[3];
            Channels(m_pixels[position], bgr);
            if (i == 0) std::copy(bgr, bgr + 3, m_net[BACKGROUND]);
            int32_t j = SpecialFind(bgr);
            if (j < 0) j = Contest(bgr);
            if (j >= SPECIALS) {
                const double a = double(alpha) / INIT_ALPHA;
                Alter(m_net[j], a, bgr);
                if (radius != 0) AlterNeighbours(radius, j, bgr);
            }
            position += step;
            while (position >= m_count) position -= m_count;
            ++i;
            if (i % delta == 0) {
                alpha -= alpha / alphaDecay;
                biasRadius -= biasRadius / RADIUS_DECREASE;
                radius = RadiusOf(biasRadius);
                SetRadPower(radius, alpha);
            }
        }
    }

    // Rounds the net into the colour map and sorts it by green with its index table.
    void Build() {
        for (int32_t i = 0; i < NET_SIZE; ++i)
            for (int32_t c = 0; c < 3; ++c)
                m_map[i][c] = std::clamp(int32_t(0.5 + m_net[i][c]), 0, 255);
        int32_t previous = 0, start = 0;
        for (int32_t i = 0; i < NET_SIZE; ++i) {
            int32_t smallest = i;
            for (int32_t j = i + 1; j < NET_SIZE; ++j)
                if (m_map[j][1] < m_map[smallest][1]) smallest = j;
            if (smallest != i) std::swap(m_map[i], m_map[smallest]);
            const int32_t green = m_map[i][1];
            if (green != previous) {
                m_index[previous] = (start + i) >> 1;
                for (int32_t g = previous + 1; g < green; ++g) m_index[g] = i;
                previous = green, start = i;
            }
        }
        m_index[previous] = (start + NET_SIZE - 1) >> 1;
        for (int32_t g = previous + 1; g < 256; ++g) m_index[g] = NET_SIZE - 1;
    }

    // The position in the sorted map (the frame's colour map) of the nearest entry.
    int32_t Search(uint32_t word) const {
        const int32_t b = int32_t((word >> 16) & 0xFF), g = int32_t((word >> 8) & 0xFF), r = int32_t(word & 0xFF);
        int32_t best = 0, bestDistance = 1000;
        int32_t i = m_index[g], j = i - 1;
        while (i < NET_SIZE || j >= 0) {
            if (i < NET_SIZE) {
                const int32_t* p = m_map[i];
                int32_t d = p[1] - g;
                if (d >= bestDistance) {
                    i = NET_SIZE;
                } else {
                    d = std::abs(d) + std::abs(p[0] - b);
                    if (d < bestDistance && (d += std::abs(p[2] - r)) < bestDistance) bestDistance = d, best = i;
                    ++i;
                }
            }
            if (j >= 0) {
                const int32_t* p = m_map[j];
                int32_t d = g - p[1];
                if (d >= bestDistance) {
                    j = -1;
                } else {
                    d = std::abs(d) + std::abs(p[0] - b);
                    if (d < bestDistance && (d += std::abs(p[2] - r)) < bestDistance) bestDistance = d, best = j;
                    --j;
                }
            }
        }
        return best;
    }

    void FillColourMap(GifColorType* colours) const {
        for (int32_t i = 0; i < NET_SIZE; ++i)
            colours[i] = GifColorType{GifByteType(m_map[i][2]), GifByteType(m_map[i][1]), GifByteType(m_map[i][0])};
    }

private:
    static constexpr int32_t SPECIALS = 3;
    static constexpr int32_t BACKGROUND = 2;
    static constexpr int32_t CUT_NET_SIZE = NET_SIZE - SPECIALS;
    static constexpr int32_t CYCLES = 100;
    static constexpr int32_t INIT_RADIUS = 32;
    static constexpr int32_t RADIUS_BIAS_SHIFT = 6;
    static constexpr int32_t RADIUS_DECREASE = 30;
    static constexpr int32_t INIT_ALPHA = 1 << 10;
    static constexpr int32_t RAD_BIAS_SHIFT = 8;
    static constexpr double ALPHA_RAD_BIAS = double(1 << (10 + RAD_BIAS_SHIFT));
    static constexpr double GAMMA = 1024.0;
    static constexpr double BETA = 1.0 / 1024.0;

    static void Channels(uint32_t word, double bgr[3]) {
        bgr[0] = double((word >> 16) & 0xFF), bgr[1] = double((word >> 8) & 0xFF), bgr[2] = double(word & 0xFF);
    }
    static int32_t RadiusOf(int32_t biasRadius) {
        const int32_t radius = biasRadius >> RADIUS_BIAS_SHIFT;
        return radius <= 1 ? 0 : radius;
    }
    void SetRadPower(int32_t radius, int32_t alpha) {
        const int64_t square = int64_t(radius) * radius;
        for (int32_t i = 0; i < radius; ++i)
            m_radPower[i] = double(alpha * (((square - int64_t(i) * i) << RAD_BIAS_SHIFT) / square));
    }
    int32_t SpecialFind(const double bgr[3]) const {
        for (int32_t i = 0; i < SPECIALS; ++i)
            if (m_net[i][0] == bgr[0] && m_net[i][1] == bgr[1] && m_net[i][2] == bgr[2]) return i;
        return -1;
    }
    // The neuron nearest with its bias; frequencies and biases move toward the nearest one.
    int32_t Contest(const double bgr[3]) {
        double bestDistance = 1e30, bestBiased = 1e30;
        int32_t best = SPECIALS, bestBiasedAt = SPECIALS;
        for (int32_t i = SPECIALS; i < NET_SIZE; ++i) {
            const double* n = m_net[i];
            const double d = std::fabs(n[0] - bgr[0]) + std::fabs(n[1] - bgr[1]) + std::fabs(n[2] - bgr[2]);
            if (d < bestDistance) bestDistance = d, best = i;
            const double biased = d - m_bias[i];
            if (biased < bestBiased) bestBiased = biased, bestBiasedAt = i;
            m_freq[i] -= BETA * m_freq[i];
            m_bias[i] += BETA * GAMMA * m_freq[i];
        }
        m_freq[best] += BETA;
        m_bias[best] -= BETA * GAMMA;
        return bestBiasedAt;
    }
    static void Alter(double* n, double a, const double bgr[3]) {
        for (int32_t c = 0; c < 3; ++c) n[c] -= a * (n[c] - bgr[c]);
    }
    // Neighbours within the radius move less the further they are; the reserved entries never move.
    void AlterNeighbours(int32_t radius, int32_t i, const double bgr[3]) {
        const int32_t low = std::max(i - radius, SPECIALS - 1);
        const int32_t high = std::min(i + radius, NET_SIZE);
        int32_t j = i + 1, k = i - 1, m = 1;
        while (j < high || k > low) {
            const double a = m_radPower[m++] / ALPHA_RAD_BIAS;
            if (j < high) Alter(m_net[j++], a, bgr);
            if (k > low) Alter(m_net[k--], a, bgr);
        }
    }

    const uint32_t* m_pixels;
    int64_t m_count;
    int32_t m_sampleFactor;
    double m_net[NET_SIZE][3];  // blue, green, red
    double m_freq[NET_SIZE];
    double m_bias[NET_SIZE];
    double m_radPower[INIT_RADIUS];
    int32_t m_map[NET_SIZE][3];  // blue, green, red, sorted by green
    int32_t m_index[256];
};

// ---- the GIF table ----

// One added frame: its pixel indices, its own colour map (none: the global palette) and its delay.
struct GifFrame {
    std::vector<GifByteType> indices;
    std::vector<GifColorType> colours;
    int32_t delay = 0;
};

// The giflib file record writes into the buffer; the frames stay ours until the file is written.
struct GifEncoder {
    GifFileType* file = nullptr;
    int32_t buffer = -1;
    int32_t width = 0, height = 0, background = 0;
    std::vector<GifFrame> frames;

    ~GifEncoder() {
        if (file != nullptr) EGifCloseFile(file, nullptr);
    }
};

std::vector<std::unique_ptr<GifEncoder>> g_gifs;
const GifColorType* g_fixedPalette = nullptr;

const GifColorType* FixedPalette() {
    static GifColorType colours[GIF_PALETTE_SIZE];
    if (g_fixedPalette == nullptr) {
        for (int r = 0; r < 8; ++r)
            for (int g = 0; g < 8; ++g)
                for (int b = 0; b < 4; ++b) {
                    GifColorType& c = colours[r * 32 + g * 4 + b];
                    c.Red = GifByteType(std::floor((r + 0.5) * 255 / 8));
                    c.Green = GifByteType(std::floor((g + 0.5) * 255 / 8));
                    c.Blue = GifByteType(std::floor((b + 0.5) * 255 / 4));
                }
        g_fixedPalette = colours;
    }
    return g_fixedPalette;
}

// giflib's output: every block goes to the end of the encoder's buffer. A buffer the game deleted
// fails the write quietly: no script error may unwind through giflib.
int Gif_WriteToBuffer(GifFileType* file, const GifByteType* bytes, int length) {
    IBuffer* buffer = Buffer_Get(*static_cast<const int32_t*>(file->UserData));
    if (buffer == nullptr) return 0;
    return buffer->WriteRaw(eBuffer_U8, bytes, length) == BUFFER_OK ? length : 0;
}

GifEncoder* FindGif(int32_t id) {
    if (id < 0 || size_t(id) >= g_gifs.size()) return nullptr;
    return g_gifs[size_t(id)].get();
}

int32_t TakeSlot(std::unique_ptr<GifEncoder> encoder) {
    size_t slot = 0;
    while (slot < g_gifs.size() && g_gifs[slot] != nullptr) ++slot;
    if (slot == g_gifs.size()) g_gifs.resize(std::max<size_t>(1, g_gifs.size() * 2));
    g_gifs[slot] = std::move(encoder);
    return int32_t(slot);
}

// A colour map giflib copies from: the frame's own colours or the fixed palette.
struct MapView {
    ColorMapObject map{};
    explicit MapView(const GifColorType* colours) {
        map.ColorCount = GIF_PALETTE_SIZE;
        map.BitsPerPixel = 8;
        map.SortFlag = false;
        map.Colors = const_cast<GifColorType*>(colours);
    }
};

bool WriteFrame(GifFileType* file, const GifEncoder& encoder, GifFrame& frame) {
    static const char application[] = "NETSCAPE2.0";
    static const GifByteType loopForever[] = {1, 0, 0};
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = std::clamp(frame.delay, 0, 0xFFFF);
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType controlBytes[4];
    const int controlLength = int(EGifGCBToExtension(&control, controlBytes));
    MapView own(frame.colours.data());
    // giflib drops, without freeing, the previous frame's copied map when a frame has none.
    if (frame.colours.empty() && file->Image.ColorMap != nullptr) {
        GifFreeMapObject(file->Image.ColorMap);
        file->Image.ColorMap = nullptr;
    }
    return EGifPutExtensionLeader(file, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(file, 11, application) == GIF_OK &&
           EGifPutExtensionBlock(file, 3, loopForever) == GIF_OK && EGifPutExtensionTrailer(file) == GIF_OK &&
           EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, controlLength, controlBytes) == GIF_OK &&
           EGifPutImageDesc(file, 0, 0, encoder.width, encoder.height, false,
                            frame.colours.empty() ? nullptr : &own.map) == GIF_OK &&
           EGifPutLine(file, frame.indices.data(), int(frame.indices.size())) == GIF_OK;
}

// Writes the whole file into the buffer and closes the encoder; the slot becomes free. The buffer
// id, or -1 when writing failed (the buffer is then freed).
int32_t FinishGif(int32_t id) {
    std::unique_ptr<GifEncoder> encoder = std::move(g_gifs[size_t(id)]);
    GifFileType* file = encoder->file;
    encoder->file = nullptr;
    EGifSetGifVersion(file, true);
    MapView palette(FixedPalette());
    bool written = EGifPutScreenDesc(file, encoder->width, encoder->height, 8, encoder->background, &palette.map) == GIF_OK;
    for (GifFrame& frame : encoder->frames)
        if (written) written = WriteFrame(file, *encoder, frame);
    // The trailer goes out as the file closes; its write is the last one.
    written = EGifCloseFile(file, nullptr) == GIF_OK && written && Buffer_Get(encoder->buffer) != nullptr;
    if (!written) {
        Buffer_Free(encoder->buffer);
        return -1;
    }
    return encoder->buffer;
}

// The part of the surface from (x, y) on as frame pixels: words with red in the low byte, black
// outside the surface; `inside` marks the pixels the surface covers.
bool TakeSurface(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint32_t>* pixels,
                 std::vector<uint8_t>* inside) {
    DeviceTexture* texture = Surface_GetTexture(surface);
    if (texture == nullptr || texture->width < 1 || texture->height < 1) return false;
    const std::unique_ptr<SurfacePixels> grabbed = Surface_GrabBitmap(surface, 0, 0, texture->width, texture->height);
    if (grabbed == nullptr) return false;
    const size_t count = size_t(width) * size_t(height);
    pixels->assign(count, 0);
    inside->assign(count, 0);
    for (int32_t j = 0; j < height; ++j) {
        const int64_t sy = int64_t(y) + j;
        if (sy < 0 || sy >= grabbed->height) continue;
        for (int32_t i = 0; i < width; ++i) {
            const int64_t sx = int64_t(x) + i;
            if (sx < 0 || sx >= grabbed->width) continue;
            const size_t at = size_t(j) * size_t(width) + size_t(i);
            (*pixels)[at] = grabbed->pixels[size_t(sy) * size_t(grabbed->width) + size_t(sx)];
            (*inside)[at] = 1;
        }
    }
    return true;
}

// ---- the built-ins ----

QN_BUILTIN_HANDLER(F_GifOpen) {
    SetReal(result, -1);
    if (argc < 2 || args == nullptr) return Error_Report("%s", "gif_open: must specify dimensions for gif");
    const int32_t width = ReadInt32(args, 0);
    const int32_t height = ReadInt32(args, 1);
    int32_t background = 0;
    if (argc >= 3) {
        const uint32_t colour = uint32_t(ReadInt32(args, 2));
        background = FixedIndex(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    }
    // The file format holds 16-bit sizes; a frame is never larger than a surface.
    if (width < 1 || height < 1 || width > GIF_MAX_SIDE || height > GIF_MAX_SIDE) return;
    auto encoder = std::make_unique<GifEncoder>();
    encoder->buffer = Buffer_Create(GIF_BUFFER_START, BUFFER_GROW, 1);
    if (encoder->buffer < 0) return;
    int error = 0;
    encoder->file = EGifOpen(&encoder->buffer, Gif_WriteToBuffer, &error);
    if (encoder->file == nullptr) {
        Buffer_Free(encoder->buffer);
        return;
    }
    encoder->width = width, encoder->height = height, encoder->background = background;
    SetReal(result, TakeSlot(std::move(encoder)));
}

QN_BUILTIN_HANDLER(F_GifAddSurface) {
    SetReal(result, -1);
    const int32_t id = ReadInt32(args, 0);
    const int32_t surface = ReadInt32(args, 1);
    const int32_t delay = ReadInt32(args, 2);
    const int32_t x = argc >= 5 ? ReadInt32(args, 3) : 0;
    const int32_t y = argc >= 5 ? ReadInt32(args, 4) : 0;
    const int32_t quality = argc >= 6 ? ReadInt32(args, 5) : 2;
    GifEncoder* encoder = FindGif(id);
    if (encoder == nullptr || !Surface_Exists(surface)) return;
    const int32_t width = encoder->width, height = encoder->height;
    const size_t count = size_t(width) * size_t(height);
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> inside;
    if (!TakeSurface(surface, x, y, width, height, &pixels, &inside)) return;

    GifFrame frame;
    frame.delay = delay;
    frame.indices.resize(count);
    if (quality == 0) {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t p = pixels[i];
            frame.indices[i] = inside[i] ? GifByteType(FixedIndex(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF))
                                         : GifByteType(encoder->background);
        }
    } else {
        if (count < size_t(NeuralQuantiser::MIN_PIXELS)) return Error_Report("%s", "Gif too small");
        const int32_t sampleFactor = quality == 1 ? 30 : quality == 3 ? 1 : 10;
        auto quantiser = std::make_unique<NeuralQuantiser>(pixels.data(), int64_t(count), sampleFactor);
        quantiser->Learn();
        quantiser->Build();
        // Pixels outside the surface were learnt as black, and black is a fixed entry of every
        // learnt map, so they show black: the fixed palette's background index would name an
        // unrelated colour of this frame's own map.
        for (size_t i = 0; i < count; ++i) frame.indices[i] = GifByteType(quantiser->Search(pixels[i]));
        frame.colours.resize(GIF_PALETTE_SIZE);
        quantiser->FillColourMap(frame.colours.data());
    }
    encoder->frames.push_back(std::move(frame));
    SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_GifSave) {
    SetReal(result, -1);
    const int32_t id = ReadInt32(args, 0);
    const char* name = ReadString(args, 1);
    if (FindGif(id) == nullptr) return;
    const int32_t buffer = FinishGif(id);
    if (buffer < 0) return;
    IBuffer* written = Buffer_Get(buffer);
    const bool saved = written != nullptr && written->Save(name, 0, -1);
    Buffer_Free(buffer);
    // A file that could not be written is a failure, not a success.
    if (saved) SetReal(result, 0);
}

QN_BUILTIN_HANDLER(F_GifSaveBuffer) {
    SetReal(result, -1);
    const int32_t id = ReadInt32(args, 0);
    if (FindGif(id) == nullptr) return;
    SetReal(result, FinishGif(id));
}

constexpr BuiltinRow GIF_ROWS[] = {
    {"gif_open", F_GifOpen, -1, "width, height, [background] -> real",
     "starts a GIF of that size; its id (-1 when none)"},
    Guarded<3, F_GifAddSurface>("gif_add_surface", "gif, surface, delay, [x], [y], [quality] -> real",
        "adds a surface as the GIF's next frame, shown delay hundredths of a second"),
    Guarded<2, F_GifSave>("gif_save", "gif, filename -> real", "writes the GIF to a file and frees it; 0 when it did"),
    Guarded<1, F_GifSaveBuffer>("gif_save_buffer", "gif -> real",
        "finishes the GIF in a new buffer and frees it; the buffer's id"),
};
}  // namespace

void Gif_RegisterBuiltins() { RegisterBuiltins(GIF_ROWS); }

void Gif_CloseAll() {
    for (std::unique_ptr<GifEncoder>& encoder : g_gifs)
        if (encoder != nullptr) Buffer_Free(encoder->buffer);
    g_gifs.clear();
}
