/*
 * Holds ten score entries in one global table and converts them to and from a small little-endian
 * binary image in a save file. Adding a score shifts the lower entries down and sets a changed
 * flag; saving does nothing until that flag is set. Loading overwrites the entries it can read and
 * clears the flag, so it belongs before the first add of a run. Lookups count places from 1, while
 * the array and the last place count from 0.
 */
#include "runner/library/game_state/Highscore_Table.h"

#include <cstring>
#include <optional>

#include "runner/library/files/File_Area.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

constexpr const char* HIGHSCORE_FILE = "hiscore.dat";
constexpr const char* HIGHSCORE_NOBODY = "<nobody>";
constexpr uint32_t HIGHSCORE_LONGEST_NAME = 256;

struct HighscoreEntry {
    std::optional<std::string> name;
    int32_t score = 0;
};
struct HighscoreState {
    HighscoreEntry places[HIGHSCORE_PLACES];
    bool changed = false;
    int32_t lastPlace = -1;
    HighscoreState() {
        for (HighscoreEntry& e : places) e.name = HIGHSCORE_NOBODY;
    }
};
HighscoreState g_highscores;

// Lowest byte first, as GetU32 reads it back.
void PutU32(std::string* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(char((v >> (8 * i)) & 0xFF));
}
uint32_t GetU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

void Highscore_Clear() {
    for (HighscoreEntry& e : g_highscores.places) e = HighscoreEntry{HIGHSCORE_NOBODY, 0};
}

void Highscore_Add(const char* name, int32_t score) {
    // Stepping past equal scores puts a newcomer below them: with 50, 30, 30, 0, an added 30 lands
    // at index 3.
    int32_t at = 0;
    while (at < HIGHSCORE_PLACES && g_highscores.places[at].score >= score) ++at;
    if (at == HIGHSCORE_PLACES) return;
    // Runs from the bottom up so each entry is copied before it is overwritten; the last one drops
    // out.
    for (int32_t i = HIGHSCORE_PLACES - 1; i > at; --i) g_highscores.places[i] = g_highscores.places[i - 1];
    g_highscores.places[at] = HighscoreEntry{name != nullptr ? std::optional<std::string>(name) : std::nullopt, score};
    g_highscores.lastPlace = at;
    g_highscores.changed = true;
}

const char* Highscore_GetName(int32_t place) {
    if (place < 1 || place > HIGHSCORE_PLACES) return nullptr;
    const auto& name = g_highscores.places[place - 1].name;
    return name ? name->c_str() : nullptr;
}

int32_t Highscore_GetValue(int32_t place) {
    return place < 1 || place > HIGHSCORE_PLACES ? 0 : g_highscores.places[place - 1].score;
}

int32_t Highscore_LastPlace() { return g_highscores.lastPlace; }
bool Highscore_Changed() { return g_highscores.changed; }

std::string Highscore_FileImage() {
    std::string out = "HISC";
    // Placeholder for the total length, header included, filled in once the entries are written.
    PutU32(&out, 0);
    for (const HighscoreEntry& e : g_highscores.places) {
        if (!e.name) {
            PutU32(&out, 0);
            PutU32(&out, 0);
            continue;
        }
        PutU32(&out, uint32_t(e.name->size()));
        out += *e.name;
        // Pads the name to a multiple of 4: 5 characters get 3 bytes, 8 get none thanks to the
        // outer modulo.
        out.append((4 - e.name->size() % 4) % 4, char(0xF0));
        PutU32(&out, uint32_t(e.score));
    }
    const uint32_t length = uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[size_t(4 + i)] = char((length >> (8 * i)) & 0xFF);
    return out;
}

void Highscore_Load() {
    g_highscores.changed = false;
    int32_t size = 0;
    uint8_t* file = LoadSave_ReadSaveFile(HIGHSCORE_FILE, &size);
    if (file == nullptr) return;
    const size_t n = size_t(size);
    // The size test comes first so that the 8 header bytes exist; bytes beyond the stated length
    // are tolerated.
    if (n >= 8 && std::memcmp(file, "HISC", 4) == 0 && n >= GetU32(file + 4)) {
        size_t at = 8;
        for (HighscoreEntry& e : g_highscores.places) {
            // Every read is bounded by the bytes present: a short file leaves the rest as it was.
            if (at + 4 > n) break;
            const uint32_t length = GetU32(file + at);
            if (length > HIGHSCORE_LONGEST_NAME) break;
            const size_t padded = (size_t(length) + 3) / 4 * 4;
            if (at + 4 + padded + 4 > n) break;
            e.name = length > 0 ? std::optional<std::string>(std::string(reinterpret_cast<const char*>(file + at + 4), length))
                                : std::nullopt;
            e.score = int32_t(GetU32(file + at + 4 + padded));
            // Length word, padded name and score: an 8-character name takes 4 + 8 + 4 = 16 bytes.
            at += 8 + padded;
        }
    }
    QN_FREE(file);
}

void Highscore_Save() {
    if (!g_highscores.changed) return;
    const std::string image = Highscore_FileImage();
    LoadSave_WriteSaveFile(HIGHSCORE_FILE, image.data(), int64_t(image.size()));
    g_highscores.changed = false;
}
