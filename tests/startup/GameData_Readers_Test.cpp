// The readers one by one on small images: options with both layouts and their constants, the room
// order and its lookups, variable-occurrence patching, tags and languages.
#include <cstring>

#include "runner/graphics/state/Draw_State.h"
#include "runner/rooms/Room_Table.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/GameOptions.h"
#include "runner/startup/Tags.h"
#include "tests/startup/Startup_TestSupport.h"

namespace {

// Lets a test build a chunk by appending to bytes. The offsets handed back can be used to patch a
// word later, once the place it should point to is known.
class Readers : public StartupFixture {
protected:
    // Options that SetDefaults keeps start as at program start.
    void SetUp() override {
        StartupFixture::SetUp();
        Game_Options() = GameOptions{};
    }
    // An image of words; text references index into texts placed after them.
    size_t Word(uint32_t v) {
        // Words are stored low byte first, as the readers expect them.
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        return bytes.size() - 4;
    }
    uint32_t Text(const char* s) {
        const uint32_t at = uint32_t(bytes.size());
        // The terminating zero is copied too, hence the + 1.
        bytes.insert(bytes.end(), s, s + std::strlen(s) + 1);
        return at;
    }
    // The image points into bytes, and appending may move that storage, so take a new Image()
    // after the last change.
    DataImage Image() const { return DataImage{bytes.data(), bytes.size()}; }
    std::vector<uint8_t> bytes;
};

// A current-layout options chunk at offset 0 with the given layout version and constants.
std::vector<uint8_t> Options(int32_t layout, const std::vector<std::pair<const char*, const char*>>& constants,
                             uint32_t flags = 1) {
    // A fixed head of 64 bytes is followed by one pair of words per constant, the offsets of its
    // name and value; the texts come after the table.
    std::vector<uint8_t> b(64 + 8 * constants.size(), 0);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // All bits set in the first word marks the current layout. The old layout begins with plain
    // settings instead.
    put(0, uint32_t(-1));
    put(4, uint32_t(layout));
    put(8, flags);
    put(60, uint32_t(constants.size()));
    for (size_t i = 0; i < constants.size(); ++i) {
        // The size before the insert is where the text will start. With the single constant
        // "@@DrawColour" = "255" the table ends at 72, so the name lies at 72 and the value at 72
        // + 13 = 85.
        put(64 + 8 * i, uint32_t(b.size()));
        b.insert(b.end(), constants[i].first, constants[i].first + std::strlen(constants[i].first) + 1);
        put(68 + 8 * i, uint32_t(b.size()));
        b.insert(b.end(), constants[i].second, constants[i].second + std::strlen(constants[i].second) + 1);
    }
    return b;
}

bool LoadOptions(const std::vector<uint8_t>& b) {
    // Defaults come first, so that values from an earlier load in the same test do not carry over.
    GameOptions_SetDefaults();
    return OPTN_Load(DataImage{b.data(), b.size()}, 0, uint32_t(b.size()), 17);
}

TEST_F(Readers, OptionsOfLayoutThreeChangeNothing) {
    // Bit 0 of the flags turns full screen on under layout 2; under layout 3 the load returns
    // false and the bit has no effect.
    EXPECT_FALSE(LoadOptions(Options(3, {}, 0x20000001)));
    EXPECT_FALSE(Game_Options().fullScreen);
    EXPECT_TRUE(Game_Options().arrayCopyOnWrite);
}

TEST_F(Readers, DrawColourAndSleepMarginConstantsLeaveTheOrdinaryOnes) {
    // The constant lists point into the chunk, so it stays alive while they are read.
    const std::vector<uint8_t> chunk = Options(2, {{"@@DrawColour", "0xFF0000"}, {"@@SleepMargin", "7"}, {"VersionMajor", "3"}});
    ASSERT_TRUE(LoadOptions(chunk));
    // 0xFF0000 is 255 * 65536 = 16711680. The later load gives the value as decimal "255", so both
    // notations are covered.
    EXPECT_EQ(Game_Options().drawColour, 16711680u);
    EXPECT_EQ(Game_Options().sleepMargin, 7);
    // The two "@@" entries are taken as settings and dropped from the list, leaving one.
    ASSERT_EQ(Game_Options().constantNames.size(), 1u);
    EXPECT_STREQ(Game_Options().constantNames[0], "VersionMajor");
    EXPECT_EQ(Game_Options().versionMajor, 3);
    // This chunk is a temporary that ends with the statement, so only the number copied from it
    // may be read afterwards, not the constant names.
    ASSERT_TRUE(LoadOptions(Options(2, {{"@@DrawColour", "255"}})));
    EXPECT_EQ(Game_Options().drawColour, 255u);
    // The draw state takes the word whole, and restarts return to it.
    EXPECT_EQ(Draw_GetColour(), 255u);
    Draw_SetColour(0x00FF00);
    Draw_ResetState();
    EXPECT_EQ(Draw_GetColour(), 255u);
    // Replaces the reset colour and applies it, so that 255 does not stay behind for later tests.
    Draw_SetResetColour(0xFFFFFFFFu);
    Draw_ResetState();
}

TEST_F(Readers, InAWindowKeepsFullScreenOff) {
    ASSERT_TRUE(LoadOptions(Options(2, {}, 1)));
    EXPECT_TRUE(Game_Options().fullScreen);
    // The same flags are loaded before and after this call, so the switch alone accounts for the
    // difference.
    CommandLine_Parse("quennet -inawindow", false);
    ASSERT_TRUE(LoadOptions(Options(2, {}, 1)));
    EXPECT_FALSE(Game_Options().fullScreen);
}

TEST_F(Readers, AnOldLayoutLeavesArrayCopyOnWriteOn) {
    // The first word becomes 1, not all bits set, so the chunk is read in the old layout.
    std::vector<uint8_t> b(144, 0);
    b[0] = 1;  // full screen
    GameOptions_SetDefaults();
    ASSERT_TRUE(OPTN_Load(DataImage{b.data(), b.size()}, 0, uint32_t(b.size()), 17));
    EXPECT_TRUE(Game_Options().fullScreen);
    EXPECT_TRUE(Game_Options().arrayCopyOnWrite);
}

TEST_F(Readers, AConstantCountPastTheChunkIsAFault) {
    std::vector<uint8_t> b = Options(2, {});
    // Byte 63 stays 0, so the count is 0x00FFFFFF, 16777215 constants in a chunk with no room for
    // even one.
    b[60] = 0xff, b[61] = 0xff, b[62] = 0xff;
    EXPECT_FALSE(LoadOptions(b));
    EXPECT_TRUE(GameData_Fault().set);
    EXPECT_STREQ(GameData_Fault().chunk, "OPTN");
}

TEST_F(Readers, RoomOrderLookups) {
    // GEN8 of format 14: count at 128, entries from 132.
    bytes.assign(128, 0);
    bytes[1] = 14;
    // A count of 3, then the order 2, 0, 1: room 0 has room 2 before it and room 1 after it.
    for (uint32_t v : {3u, 2u, 0u, 1u}) Word(v);
    ASSERT_TRUE(RoomOrder_Load(Image(), 0, uint32_t(bytes.size())));
    EXPECT_EQ(RoomOrder_First(), 2);
    EXPECT_EQ(RoomOrder_Last(), 1);
    EXPECT_EQ(RoomOrder_Next(0), 1);
    EXPECT_EQ(Room_Previous(0), 2);
    // Cuts back to the head and loads a list holding just room 5, which has no neighbour on either
    // side, so both lookups give -1.
    bytes.resize(128);
    bytes[1] = 14;
    for (uint32_t v : {1u, 5u}) Word(v);
    ASSERT_TRUE(RoomOrder_Load(Image(), 0, uint32_t(bytes.size())));
    EXPECT_EQ(RoomOrder_Next(5), -1);
    EXPECT_EQ(Room_Previous(5), -1);
}

TEST_F(Readers, VariableOccurrencesKeepTheTopFiveBits) {
    Game_CodeLink().newFormat = true;
    // Header, one record, a terminating record, then two instructions 16 bytes apart.
    Word(0), Word(0), Word(0);
    // The record is five words: the name's offset first, the number of occurrences (2) fourth and
    // the first occurrence's offset last. Both offsets are filled in below, once the places they
    // refer to exist.
    const size_t record = Word(0);
    Word(0), Word(0), Word(2);
    const size_t first = Word(0);
    Word(0), Word(0), Word(0), Word(0), Word(0);
    const size_t code = bytes.size();
    // The low bits of the first operand, 0x10, are the distance to the next instruction: 52 + 16 =
    // 68. The operands sit four bytes in, at 56 and 72.
    Word(0), Word(0xA0000010), Word(0), Word(0), Word(0), Word(0xA0000000);
    const uint32_t name = Text("startup_patched");
    std::memcpy(&bytes[record], &name, 4);
    const uint32_t at = uint32_t(code);
    std::memcpy(&bytes[first], &at, 4);
    // The chunk's length stops at the instructions; they lie beyond it but inside the image, where
    // the occurrences may point.
    ASSERT_TRUE(VARI_Load(Image(), 0, uint32_t(code)));
    const int32_t id = Variable_FindAllocName("startup_patched");
    uint32_t patched, next;
    std::memcpy(&patched, &bytes[code + 4], 4);
    std::memcpy(&next, &bytes[code + 20], 4);
    // The top five bits of 0xA0000000 survive and the variable's id replaces the distance below
    // them.
    EXPECT_EQ(patched, 0xA0000000u | uint32_t(id));
    EXPECT_EQ(next, 0xA0000000u | uint32_t(id));
}

// The header counts are checked against the records the chunk holds before the global count
// sizes a table: 0x7fffffff globals once asked for 16 GiB.
TEST_F(Readers, VariableHeaderCountsPastTheChunksRecordsAreRefusedBeforeAnyTableIsMade) {
    const struct {
        const char* what;
        size_t field;
        uint32_t value;
    } cases[] = {
        {"globals 0x7fffffff", 0, 0x7fffffff}, {"globals -1", 0, 0xffffffff}, {"globals one past", 0, 3},
        {"instances 0x7fffffff", 4, 0x7fffffff}, {"instances -5", 4, uint32_t(-5)},
        {"locals 0x7fffffff", 8, 0x7fffffff},
    };
    for (const auto& c : cases) {
        Game_CodeLink().newFormat = true;
        // Without this a fault left by the previous case could satisfy the checks below.
        GameData_ClearFault();
        bytes.clear();
        Word(0), Word(0), Word(0);
        // Two records of five words each, so a header count of 3 is already one too many.
        for (int record = 0; record < 2; ++record) Word(0), Word(0), Word(0), Word(0), Word(0);
        std::memcpy(&bytes[c.field], &c.value, 4);
        EXPECT_FALSE(VARI_Load(Image(), 0, uint32_t(bytes.size()))) << c.what;
        EXPECT_STREQ(GameData_Fault().chunk, "VARI") << c.what;
        // The fault's offset names the header word that was refused: 0 for globals, 4 for
        // instances, 8 for locals.
        EXPECT_EQ(GameData_Fault().offset, c.field) << c.what;
    }
    // Two records hold at most two of each.
    GameData_ClearFault();
    // The image of the last case is used again; overwriting all three counts removes its bad
    // value.
    const uint32_t two = 2;
    std::memcpy(&bytes[0], &two, 4);
    std::memcpy(&bytes[4], &two, 4);
    std::memcpy(&bytes[8], &two, 4);
    EXPECT_TRUE(VARI_Load(Image(), 0, uint32_t(bytes.size())));
    EXPECT_FALSE(GameData_Fault().set);
}

TEST_F(Readers, AShortVariableChunkBindsNothing) {
    // 20 bytes hold the 12-byte header but no whole 20-byte record. The load succeeds without
    // using the counts, which would be 0xeeeeeeee.
    bytes.assign(20, 0xee);
    EXPECT_TRUE(VARI_Load(Image(), 0, 20));
    EXPECT_EQ(Variable_GlobalCount(), 0);
}

TEST_F(Readers, TagsAreExactAndRemovalMovesTheLastIntoPlace) {
    const char* add[] = {"enemy", "Enemy", "fast"};
    EXPECT_TRUE(AssetTags_Add(1, 0, add, 3));
    const char* capitals[] = {"ENEMY"};
    EXPECT_FALSE(AssetTags_Has(1, 0, capitals, 1, false));
    // No tags asked for, with the last argument true, counts as a match for an asset that has
    // tags.
    EXPECT_TRUE(AssetTags_Has(1, 0, nullptr, 0, true));
    const char* nobody[] = {"nobody"};
    EXPECT_FALSE(AssetTags_Has(1, 0, nobody, 1, true));
    EXPECT_FALSE(AssetTags_Has(1, 0, nobody, 1, false));
    const char* middle[] = {"Enemy"};
    EXPECT_TRUE(AssetTags_Remove(1, 0, middle, 1));
    const auto* list = AssetTags_Get(1, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 2u);
    // Removing index 1 of "enemy", "Enemy", "fast" puts the last entry in the gap.
    EXPECT_STREQ((*list)[1], "fast");
    Tags_Free();
}

TEST_F(Readers, ATagsChunkOfVersionTwoLeavesNoTags) {
    Word(2), Word(0), Word(0);
    testing::internal::CaptureStdout();
    // An unknown version is not a failed load: the reader prints a warning, returns true and
    // leaves the tags empty.
    EXPECT_TRUE(Tags_Load(Image(), 0, uint32_t(bytes.size())));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unknown TAGS_VERSION:2 expected:1"), std::string::npos);
    EXPECT_EQ(AssetTags_Get(0, 0), nullptr);
}

}  // namespace
