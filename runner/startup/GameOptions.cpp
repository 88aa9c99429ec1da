/*
 * Turns the options chunk into one shared settings record, handed out by Game_Options. The sign of
 * the chunk's first word selects a layout: one packed flag word, or a separate 32-bit word per
 * switch. Both layouts end in a constants table that goes through the same code, where two
 * reserved names act as settings. Defaults belong before a load, because the readers leave some
 * fields as they find them, and the command line has to be parsed before either step, since both
 * consult it.
 */
#include "runner/startup/GameOptions.h"

#include <cstdlib>
#include <cstring>

#include "runner/gamedata/GameData_Image.h"
#include "runner/graphics/state/Draw_State.h"
#include "runner/startup/CommandLine.h"

namespace {
// Switch bits of the current layout that the runner only stores; those of bits 10-14, 16 and 18
// start on.
constexpr uint32_t STORED_SWITCH_BITS = 0x2 | 0x8 | 0x60 | 0x100 | 0x7c00 | 0x70000 | 0x100000 | 0x400000 |
                                        0x800000 | 0x3000000;
constexpr uint32_t STORED_SWITCH_DEFAULTS = 0x7c00 | 0x10000 | 0x40000;

GameOptions g_options;

bool Bit(uint32_t word, int bit) { return (word >> bit) & 1; }

// Offsets count from the chunk data. Values are stored before the caller checks the reader for
// failure, so a false result can leave the record partly overwritten.
void ReadCurrent(ImageReader& r, uint64_t d, int32_t bytecodeVersion) {
    GameOptions& o = g_options;
    const uint32_t flags = r.U32(d + 8);
    // The command line can only force a window here; it can't turn full screen on.
    o.fullScreen = Bit(flags, 0) && !CommandLine_Options().inAWindow;
    o.audioEnabled = Bit(flags, 2);
    o.showCursor = Bit(flags, 4);
    o.fullScreenKey = Bit(flags, 9);
    o.freezeWhenInactive = Bit(flags, 15);
    o.errorsEndGame = Bit(flags, 21);
    o.collisionCompatibility = Bit(flags, 27);
    o.sandboxOff = Bit(flags, 28);
    o.arrayCopyOnWrite = Bit(flags, 29);
    uint32_t stored = flags & STORED_SWITCH_BITS;
    // Below bytecode version 5 bit 23 of the file is ignored and the earlier setting stays. With
    // version 4, flags 0x800002 and bit 23 off before, the result is 0x2: the other stored
    // defaults are replaced too.
    if (bytecodeVersion < 5) stored = (stored & ~0x800000u) | (o.storedSwitches & 0x800000u);
    o.storedSwitches = stored;
    o.scale = r.I32(d + 16);
    o.windowColour = r.I32(d + 20);
    o.value36 = r.I32(d + 36);
    o.value40 = r.I32(d + 40);
    o.value52 = r.U32(d + 52);
    o.value56 = r.I32(d + 56) != 0 ? 1 : 0;
}

// Any nonzero word counts as on. This layout has no words for collisionCompatibility, sandboxOff
// or arrayCopyOnWrite, so those keep their earlier values.
void ReadOld(ImageReader& r, uint64_t d, int32_t bytecodeVersion) {
    GameOptions& o = g_options;
    auto on = [&](uint64_t at) { return r.U32(d + at) != 0; };
    o.fullScreen = on(0) && !CommandLine_Options().inAWindow;
    o.audioEnabled = on(8);
    o.showCursor = on(16);
    o.scale = r.I32(d + 20);
    o.windowColour = r.I32(d + 32);
    o.value36 = r.I32(d + 56);
    o.fullScreenKey = on(60);
    o.value40 = r.I32(d + 84);
    o.freezeWhenInactive = on(88);
    o.value52 = r.U32(d + 104);
    o.value56 = r.I32(d + 112);
    o.errorsEndGame = on(128);
    // Stored switches by their bit in the current layout, at their old offsets.
    static const struct { int bit; uint64_t at; } kOld[] = {
        {1, 4},   {3, 12},  {5, 24},  {6, 28},  {8, 52},   {10, 64},  {11, 68},  {12, 72},
        {13, 76}, {14, 80}, {16, 92}, {17, 108}, {18, 116}, {20, 124}, {22, 132},
    };
    // Only bit 23 survives from before; the rest is rebuilt from the table. A nonzero word at
    // offset 116, for example, sets bit 18, 0x40000.
    uint32_t stored = o.storedSwitches & 0x800000u;
    for (const auto& s : kOld)
        if (on(s.at)) stored |= 1u << s.bit;
    // From version 5 on, the word at 136, the last before the constants at 140, decides bit 23.
    if (bytecodeVersion >= 5) stored = (stored & ~0x800000u) | (on(136) ? 0x800000u : 0);
    o.storedSwitches = stored;  // bits 24 and 25 become false
}

// Decimal, "0x" hexadecimal or leading-0 octal, as the draw colour constant is written.
uint32_t ParseColour(const char* text) { return uint32_t(std::strtoul(text != nullptr ? text : "0", nullptr, 0)); }

// Makes two passes over pairs of name and value references: the first applies the reserved names
// and counts the others, the second stores those others.
bool ReadConstants(ImageReader& r, uint64_t at) {
    GameOptions& o = g_options;
    const uint32_t count = r.U32(at);
    // Checked before the count is used to loop or to reserve memory.
    if (!r.Fits(at + 4, count, 8)) return false;
    uint32_t ordinary = count;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = r.Text(r.U32(at + 4 + 8ull * i));
        const char* value = r.Text(r.U32(at + 8 + 8ull * i));
        if (r.Failed()) return false;
        // A nameless entry still counts as ordinary, because the second pass stores it.
        if (name == nullptr) continue;
        if (std::strcmp(name, "@@SleepMargin") == 0) {
            o.sleepMargin = std::atoi(value != nullptr ? value : "0");
            o.sleepMarginSet = true;
            // Applied last: it wins over the command line and options.ini.
            CommandLine_Options().sleepMargin = o.sleepMargin;
            --ordinary;
        } else if (std::strcmp(name, "@@DrawColour") == 0) {
            o.defaultDrawColour = o.drawColour = ParseColour(value);
            Draw_SetResetColour(o.drawColour);
            Draw_SetColourWord(o.drawColour);
            --ordinary;
        }
    }
    o.constantNames.clear();
    o.constantValues.clear();
    o.constantNames.reserve(ordinary);
    o.constantValues.reserve(ordinary);
    // The first pass already resolved these same references without a failure, so no check is
    // repeated here.
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = r.Text(r.U32(at + 4 + 8ull * i));
        const char* value = r.Text(r.U32(at + 8 + 8ull * i));
        if (name != nullptr && (std::strcmp(name, "@@SleepMargin") == 0 || std::strcmp(name, "@@DrawColour") == 0))
            continue;
        // Null names and values are stored as well, which keeps both lists the same length with
        // matching indexes.
        o.constantNames.push_back(name);
        o.constantValues.push_back(value);
        if (name == nullptr || value == nullptr) continue;
        // If a version name occurs twice, the later entry wins.
        if (std::strcmp(name, "VersionMajor") == 0) o.versionMajor = std::atoi(value);
        if (std::strcmp(name, "VersionMinor") == 0) o.versionMinor = std::atoi(value);
    }
    return true;
}
}  // namespace

GameOptions& Game_Options() { return g_options; }

void GameOptions_SetDefaults() {
    GameOptions& o = g_options;
    // A full copy, since o refers to the global that the next line wipes.
    const GameOptions kept = o;
    o = GameOptions{};
    // These keep what the program start or the previous game set.
    o.audioEnabled = kept.audioEnabled;
    o.collisionCompatibility = kept.collisionCompatibility;
    o.sandboxOff = kept.sandboxOff;
    o.arrayCopyOnWrite = kept.arrayCopyOnWrite;
    o.storedSwitches = STORED_SWITCH_DEFAULTS;
    o.errorDialogs = !CommandLine_Options().noErrors;
    o.sleepMargin = kept.sleepMargin;
    // The margin survives, but it no longer counts as set by a data file until a constant sets it
    // again.
    o.sleepMarginSet = false;
}

bool OPTN_Load(const DataImage& image, uint64_t chunkOffset, uint32_t length, int32_t bytecodeVersion) {
    ImageReader r(image, "OPTN", chunkOffset, length);
    const uint64_t d = chunkOffset;
    if (!r.Fits(d, length, 1)) return false;
    const int32_t marker = r.I32(d);
    // A negative first word marks the current layout, which must carry 2 in its second word.
    // Otherwise that first word is already the old layout's full-screen switch.
    if (marker < 0) {
        if (r.I32(d + 4) != 2) return false;
        ReadCurrent(r, d, bytecodeVersion);
        if (r.Failed()) return false;
        return ReadConstants(r, d + 60);
    }
    ReadOld(r, d, bytecodeVersion);
    if (r.Failed()) return false;
    return ReadConstants(r, d + 140);
}
