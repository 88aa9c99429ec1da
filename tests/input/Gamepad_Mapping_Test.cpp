/*
 * Checks the text form of pad mappings: parsing a line into slot bindings, writing it back, and
 * finding it by guid in the database. The fixture reloads the database before each test, so a test
 * that changes the file or the environment resets and loads it again to see the effect. Failed
 * lines and values are seen through the debug text, which the tests search for the message.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "tests/input/Gamepad_TestSupport.h"

using GamepadMappingTest = GamepadFixture;

namespace {

// The bindings stand here in alphabetical order with the platform last, unlike the order the
// writer uses, so the write-back test shows a real reordering.
const char* const GENERIC_ROW =
    "6d0416c2000000000000504944564944,Generic DirectInput Controller,a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,y:b3,platform:Windows,";

// Puts a binding into one string, so a table row can state it whole. Kind 1 is an axis, 2 a button
// and 3 a hat. An unbound slot reads 0/-1/-1, and a mask of -1 goes with the kinds that have none.
std::string Binding(const GamepadMapping& m, int32_t slot) {
    const PadBinding& b = m.entries[slot];
    return std::to_string(int(b.kind)) + "/" + std::to_string(b.index) + "/" + std::to_string(b.hatMask);
}

}  // namespace

// After the guid and the name, each field is a slot name, a colon and a value. In h0.1 the hat
// number is the character after the letter and the mask starts two characters later. In h12.4 that
// place holds the dot, which is no digit, so the mask is 0.
TEST_F(GamepadMappingTest, OneLineParsesWithTheFormatsQuirks) {
    const struct {
        const char* text;
        int32_t slot;
        const char* binding;  // kind/index/mask
    } cases[] = {
        {"g,n,a:b3", PAD_SLOT_A, "2/3/-1"},
        {"g,n,leftx:a2", PAD_SLOT_LEFTX, "1/2/-1"},
        {"g,n,leftx:+a2", PAD_SLOT_LEFTX, "1/2/-1"},     // an axis half: sign dropped
        {"g,n,leftx:-a2", PAD_SLOT_LEFTX, "1/2/-1"},
        {"g,n,leftx:a2~", PAD_SLOT_LEFTX, "1/2/-1"},     // inverted: mark dropped
        {"g,n,leftx:a12~", PAD_SLOT_LEFTX, "1/12/-1"},   // the number reads to the first non-digit
        {"g,n,dpup:h0.1", PAD_SLOT_DPUP, "3/0/1"},
        {"g,n,dpdown:h1.4", PAD_SLOT_DPDOWN, "3/1/4"},
        {"g,n,dpdown:h12.4", PAD_SLOT_DPDOWN, "3/1/0"},  // one digit of hat number; the mask from the third character
        {"g,n,dpup:h", PAD_SLOT_DPUP, "3/0/0"},          // nothing after the letter: zeros, nothing read past the end
        {"g,n,A:b1", PAD_SLOT_A, "2/1/-1"},               // names ignore case
        {"g,n,a:b1,a:b7", PAD_SLOT_A, "2/7/-1"},          // the later field wins
        {"g,n,a:", PAD_SLOT_A, "0/-1/-1"},                // empty value skipped
        {"g,n,a:q5", PAD_SLOT_A, "0/-1/-1"},              // unknown kind letter: reported, binding kept
        {"g,n,a:b2,a:+", PAD_SLOT_A, "2/2/-1"},           // a sign and nothing else: reported likewise
        {"g,n,a:b99999999999999", PAD_SLOT_A, "2/2147483647/-1"},  // too large: held at the largest
        {"g,n,b:b2 a:b1", PAD_SLOT_B, "2/2/-1"},
        {"g,n,start b9,a:b1", PAD_SLOT_A, "0/-1/-1"},     // a field without ':' ends the line
    };
    for (const auto& c : cases) {
        auto m = GamepadMapping_Parse(c.text);
        ASSERT_NE(m, nullptr) << c.text;
        EXPECT_EQ(Binding(*m, c.slot), c.binding) << c.text;
        // Parsing only builds the mapping. It belongs to the database once it has been added
        // there.
        EXPECT_FALSE(m->inDatabase);
    }
    // A value that cannot be read is reported with its own text, and the fields around it still
    // count.
    EXPECT_NE(DebugText().find("Unable to parse gamepad mapping value - q5"), std::string::npos) << DebugText();
    EXPECT_NE(DebugText().find("Unable to parse gamepad mapping value - +"), std::string::npos) << DebugText();
}

// The two commas are what close the guid and the name. With both present the line is a mapping
// even when no binding follows, and its slots stay unbound.
TEST_F(GamepadMappingTest, FewerThanTwoCommasGiveNoMappingAndTwoGiveAnEmptyOne) {
    EXPECT_EQ(GamepadMapping_Parse("guid only"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse("guid,name"), nullptr);
    EXPECT_EQ(GamepadMapping_Parse(""), nullptr);
    auto empty = GamepadMapping_Parse("abc,Some pad,");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->guid, "abc");
    EXPECT_EQ(empty->name, "Some pad");
    for (int32_t s = 0; s < PAD_SLOT_COUNT; ++s) EXPECT_EQ(Binding(*empty, s), "0/-1/-1") << s;
}

TEST_F(GamepadMappingTest, PlatformValuesIgnoreCaseAndOnlyThisPlatformIsFound) {
    // An unknown platform name gets code 0, the same as Windows.
    const struct {
        const char* value;
        int32_t code;
    } cases[] = {{"Windows", 0}, {"WINDOWS", 0}, {"Mac OS X", 1}, {"mac os x", 1}, {"LINUX", 6},
                 {"android", 4}, {"Amiga", 0}};
    for (const auto& c : cases) {
        auto m = GamepadMapping_Parse(std::string("g,n,platform:") + c.value);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->platform, c.code) << c.value;
    }
    // This row is for another platform, so a search for its guid finds nothing. The next row has
    // the same guid in capitals, and the search in small letters finds it.
    GamepadMapping_AddText("feedfeed000000000000504944564944,Mac pad,a:b0,platform:Mac OS X");
    EXPECT_EQ(GamepadMapping_Find("feedfeed000000000000504944564944"), nullptr);
    GamepadMapping_AddText("FEEDFEED000000000000504944564944,Win pad,a:b0,platform:windows");
    const GamepadMapping* found = GamepadMapping_Find("feedfeed000000000000504944564944");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "Win pad");
}

TEST_F(GamepadMappingTest, ABuiltInRowWritesBackWithPlatformThirdAndBindingsInSlotOrder) {
    auto m = GamepadMapping_Parse(GENERIC_ROW);
    ASSERT_NE(m, nullptr);
    // The order comes from the slots and not from the text read, which is why back, third among
    // the bindings in the source row, is written last. Each field ends with a comma, the final one
    // included.
    EXPECT_EQ(GamepadMapping_ToText(*m),
              "6d0416c2000000000000504944564944,Generic DirectInput Controller,platform:Windows,a:b1,b:b2,x:b0,y:b3,"
              "leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,start:b9,leftstick:b10,rightstick:b11,"
              "dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,back:b8,");
    // The guid and the name may both be empty. The sign and the inversion mark were dropped in
    // parsing, so -a3~ is written as a3.
    auto linux = GamepadMapping_Parse(",,leftx:-a3~,platform:linux");
    EXPECT_EQ(GamepadMapping_ToText(*linux), ",,platform:linux,leftx:a3,");
}

TEST_F(GamepadMappingTest, TheBuiltInDatabaseHoldsItsFortySevenRowsNewestFirst) {
    const std::string list = Str("gamepad_get_hardware_mappings");
    std::vector<std::string> lines;
    // Collects lines that end in a line break. Text after the last break would be left out, and
    // the count below would then be too low.
    for (size_t at = 0, end; (end = list.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(list.substr(at, end - at));
    ASSERT_EQ(lines.size(), 47u);
    // The last row of the text was added last, so it heads the list.
    EXPECT_EQ(lines.front().rfind("7e050920000000000000504944564944,Nintendo Switch Pro Controller,platform:Windows,a:b0,", 0), 0u);
    EXPECT_EQ(lines.back().substr(0, 38), "8f0e0300000000000000504944564944,Acme,");
    int32_t guides = 0;
    for (const std::string& line : lines) {
        // The guid takes exactly 32 characters, so the first comma stands at offset 32.
        EXPECT_EQ(line.substr(32, 1), ",") << line;
        EXPECT_EQ(line.substr(20, 12), "504944564944") << line;
        EXPECT_NE(line.find(",platform:Windows,"), std::string::npos) << line;
        for (const char* role : {",a:", ",b:", ",leftx:", ",lefty:", ",start:"})
            EXPECT_NE(line.find(role), std::string::npos) << role << " in " << line;
        // The comparison gives 0 or 1, so this counts the rows that bind a guide button.
        guides += line.find(",guide:") != std::string::npos;
    }
    EXPECT_EQ(guides, 17);
    // The guid is given in capitals here, while the listed rows are written with small letters.
    // The search ignores the difference.
    const GamepadMapping* ds4 = GamepadMapping_Find("4C05C405000000000000504944564944");
    ASSERT_NE(ds4, nullptr);
    EXPECT_EQ(Binding(*ds4, PAD_SLOT_RIGHTY), "1/5/-1");
    EXPECT_EQ(Binding(*ds4, PAD_SLOT_GUIDE), "2/12/-1");
}

// Each start copies the built-in rows it parsed once: a second start lists the same rows in the
// same order, each owned by the database again.
TEST_F(GamepadMappingTest, EveryStartListsTheSameBuiltInRows) {
    // The text the fixture's own load produced is the standard for the later starts. Comparing the
    // whole list catches a row that is lost, doubled or moved.
    const std::string first = GamepadMapping_ListText();
    for (int start = 0; start < 2; ++start) {
        // The reset comes first so that each load starts from an empty database, as at a real
        // start.
        GamepadMapping_ResetDatabase();
        GamepadMapping_LoadDatabase();
        EXPECT_EQ(GamepadMapping_ListText(), first);
    }
    const GamepadMapping* ds4 = GamepadMapping_Find("4C05C405000000000000504944564944");
    ASSERT_NE(ds4, nullptr);
    EXPECT_TRUE(ds4->inDatabase);
}

// The same guid is given in three places under three names, so the name found tells which source
// won.
TEST_F(GamepadMappingTest, TheEnvironmentWinsOverTheFileWhichWinsOverTheBuiltInRow) {
    const char* guid = "4c05c405000000000000504944564944";
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "Sony DualShock 4");
    WriteFile(Bundle() + "gamecontrollerdb.txt",
              std::string("# mine\r\n\r\n") + guid + ",From file,a:b5,platform:Windows\n");
    // Both sources must be in place before the load below, since the one the fixture made has
    // already read its own.
    setenv("SDL_GAMECONTROLLERCONFIG", (std::string(guid) + ",From environment,a:b6,platform:Windows").c_str(), 1);
    GamepadMapping_ResetDatabase();
    GamepadMapping_LoadDatabase();
    // Cleared straight after the load, so that the second start sees the file alone.
    unsetenv("SDL_GAMECONTROLLERCONFIG");
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "From environment");
    GamepadMapping_ResetDatabase();
    GamepadMapping_LoadDatabase();
    EXPECT_EQ(GamepadMapping_Find(guid)->name, "From file");
    // The comment line has no commas either, and it too leaves no message.
    EXPECT_EQ(DebugText().find("Unable to parse mapping string"), std::string::npos) << "blank lines form no line";
}

TEST_F(GamepadMappingTest, MappingFilesComeFromTheSaveAreaFirstAndBadLinesAreSkippedOneByOne) {
    // At first the file exists in the bundle alone, so the bundle's one row is added. Once the
    // save area has a file of the same name, that one is read instead.
    WriteFile(Bundle() + "pads.txt", "aa,Bundle pad,a:b0\n");
    EXPECT_EQ(Num("gamepad_add_hardware_mapping_from_file", {S("pads.txt")}), 1);
    EXPECT_EQ(GamepadMapping_Find("aa")->name, "Bundle pad");
    std::string hostile = "\nno commas at all\r\nbb,Save pad,a:b0,b:b1\n";
    // The length is given because the text holds a zero byte, at which a plain C string would end.
    // The 19 bytes run through the last \x01.
    hostile += std::string("cc,Binary\0pad,a:b\xff\x01", 19) + "\n";
    // The field without a colon ends the line, so b stays unbound, but the mapping itself is still
    // added and counted.
    hostile += "dd,Odd,a:b1,missing colon,b:b2\n";
    // Numbers too large for 32 bits are held at the nearest limit. A minus after the letter
    // belongs to the number, so the axis index goes to the lowest value, while a sign before the
    // letter is dropped.
    hostile += "ee,Huge,a:b4294967296,leftx:a-99999999999,dpup:h9.99999999999\n";
    WriteFile(SaveArea() + "pads.txt", hostile);
    // The four are bb, cc, dd and ee. The blank line and the line without commas add nothing to
    // the count.
    EXPECT_EQ(Num("gamepad_add_hardware_mapping_from_file", {S("pads.txt")}), 4);
    EXPECT_EQ(GamepadMapping_Find("bb")->name, "Save pad");
    EXPECT_EQ(Binding(*GamepadMapping_Find("dd"), PAD_SLOT_B), "0/-1/-1");
    const GamepadMapping* huge = GamepadMapping_Find("ee");
    EXPECT_EQ(Binding(*huge, PAD_SLOT_A), "2/2147483647/-1");
    EXPECT_EQ(Binding(*huge, PAD_SLOT_LEFTX), "1/-2147483648/-1");
    EXPECT_EQ(Binding(*huge, PAD_SLOT_DPUP), "3/9/2147483647");
    const std::string debug = DebugText();
    EXPECT_NE(debug.find("Unable to parse mapping string - no commas at all\n"), std::string::npos) << debug;
    EXPECT_EQ(Num("gamepad_add_hardware_mapping_from_file", {S("nowhere.txt")}), 0);
}

TEST_F(GamepadMappingTest, ATextStartingWithALineBreakReportsAnEmptyFirstLine) {
    const char text[] = "\nff,Pad,a:b0";
    // The empty stretch before the first break is treated as a line and fails, yet the mapping
    // after it is added, hence 1.
    EXPECT_EQ(GamepadMapping_ParseText(text, int32_t(std::strlen(text))), 1);
    EXPECT_NE(DebugText().find("Unable to parse mapping string - \n"), std::string::npos) << DebugText();
    // A null text adds nothing, whatever length comes with it.
    EXPECT_EQ(GamepadMapping_ParseText(nullptr, 5), 0);
}

TEST_F(GamepadMappingTest, AddingFromAStringAddsOneMappingOrReportsIt) {
    // The call gives no result to check, so success is seen by finding the mapping and failure by
    // the message.
    Call("gamepad_add_hardware_mapping_from_string", {S("12ab,Added pad,a:b3,platform:Windows")});
    EXPECT_EQ(GamepadMapping_Find("12AB")->name, "Added pad");
    Call("gamepad_add_hardware_mapping_from_string", {S("not a mapping")});
    EXPECT_NE(DebugText().find("Unable to parse mapping string - not a mapping\n"), std::string::npos);
    Call("gamepad_add_hardware_mapping_from_string", {R(42)});  // a number is taken as its text
    EXPECT_NE(DebugText().find("Unable to parse mapping string - 42\n"), std::string::npos);
}
