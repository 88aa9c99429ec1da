// A bounded mutation fuzzer over the two font loaders: a fixed seed, a fixed number of mutants of a
// TrueType file and of a writer-made FONT chunk, and a wall-clock cap so a slow sanitizer build
// stays short. A mutant must load or be refused, and a loaded font must measure and cache glyphs,
// without reading or writing outside its buffers (the sanitizer build checks).
#include <chrono>
#include <random>

#include "tests/sprites/Font_TestSupport.h"
#include "tools/datafile/DataFile_Chunks.h"

using font_test::FontFixture;

namespace {

constexpr int MUTANTS = 400;
constexpr auto TIME_CAP = std::chrono::seconds(4);

std::vector<uint8_t> MutateFont(std::vector<uint8_t> data, std::mt19937& rng, size_t from, size_t to) {
    const int edits = 1 + int(rng() % 6);
    for (int e = 0; e < edits && to > from; ++e) {
        const size_t at = from + rng() % (to - from);
        switch (rng() % 4) {
            case 0: data[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: data[at] = uint8_t(rng()); break;
            case 2: data[at] = uint8_t(rng() % 2 ? 0xFF : 0x00); break;
            default:
                if (at + 4 <= to) {
                    const uint32_t v = rng();
                    std::memcpy(&data[at], &v, 4);
                }
                break;
        }
    }
    return data;
}

// Every glyph of the text measured and cached, the cache cycled past its size.
void Exercise(CFontQN& font) {
    static const uint32_t text[] = {'A', 'g', 0xE9, 0x416, 0x25AF, 'W', '.', ' ', 0x4E2D, 0};
    (void)font.GetTextWidth(text, 1);
    (void)font.GetTextHeight(text);
    for (uint32_t c = 32; c < 400; c += 3) (void)font.GetGlyph(c);
}

class FontFuzz : public FontFixture {};

TEST_F(FontFuzz, MutatedTrueTypeFilesLoadOrAreRefused) {
    StartRecording();
    const std::vector<uint8_t> original = font_test::ReadFile(font_test::TTF_PATH);
    ASSERT_GT(original.size(), 1000u);
    Font_SetTexturePageSize(128);
    std::mt19937 rng(20261218);
    const auto stop = std::chrono::steady_clock::now() + TIME_CAP;
    int loaded = 0, tried = 0;
    for (; tried < MUTANTS && std::chrono::steady_clock::now() < stop; ++tried) {
        // Mostly the tables' directory and headers, where a bad value reaches furthest; sometimes
        // anywhere, or a cut.
        std::vector<uint8_t> bytes;
        switch (tried % 3) {
            case 0: bytes = MutateFont(original, rng, 0, 1024); break;
            case 1: bytes = MutateFont(original, rng, 0, original.size()); break;
            default: bytes.assign(original.begin(), original.begin() + long(rng() % original.size())); break;
        }
        CFontQN font;
        font.ConstructTrueTypeFromBytes("mutant.ttf", std::move(bytes), 9, false, false, 32, 127);
        if (!font.valid) continue;
        ++loaded;
        Exercise(font);
    }
    EXPECT_GT(tried, 20);
    EXPECT_GT(loaded, 0) << "some mutants still load, so the drawing paths were reached";
}

TEST_F(FontFuzz, MutatedFontChunksLoadOrAreRefused) {
    StartRecording();
    Load(font_test::BlockFontFile());
    const std::vector<uint8_t> original = m_image;
    const std::optional<DataFileChunkAt> font = DataFile_FindChunk(original, "FONT");
    ASSERT_TRUE(font.has_value());
    const size_t chunk = font->data, length = font->length;
    std::mt19937 rng(18122026);
    const auto stop = std::chrono::steady_clock::now() + TIME_CAP;
    int refused = 0;
    for (int i = 0; i < MUTANTS * 4 && std::chrono::steady_clock::now() < stop; ++i) {
        m_image = MutateFont(original, rng, chunk, chunk + length);
        GameData_SetImage(m_image.data(), m_image.size());
        GameData_ClearFault();
        if (!Font_Load(GameData_Image(), chunk, uint32_t(length), i % 2 == 0 ? 17 : 16)) {
            ++refused;
            continue;
        }
        for (int32_t f = 0; f < Font_SlotCount(); ++f)
            if (CFontQN* font = Font_Get(f)) Exercise(*font);
    }
    EXPECT_GT(refused, 0);
    GameData_SetImage(nullptr, 0);
}

}  // namespace
