/*
 * Exercises the tables that turn variable names into ids and back, and the loader for per-function
 * records of local names. Built-ins take their registry row as id, counting from 0, while other
 * member names count up from 100000, so the order in which a case registers names fixes the
 * numbers it expects. The first fixture empties the shared tables around each case to keep that
 * numbering predictable. The second half assembles small binary images in memory, hands them to
 * the loader and reads the resulting table back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/runtime/code/Code_Locals.h"
#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/runtime/variables/Variable_Names.h"

namespace variable_names_test {

namespace {

// These accessors touch nothing and report success. The tests only register them and compare their
// addresses; no variable is read or written through them here.
bool GetNothing(ZKObjectBase*, int32_t, RValue*) { return true; }
bool SetNothing(ZKObjectBase*, int32_t, RValue*) { return true; }

// Every case starts from empty name tables and an empty built-in registry.
class VariableNames : public ::testing::Test {
protected:
    // Freeing before as well as after a case means the expected ids do not depend on what ran
    // earlier in the same process.
    void SetUp() override { FreeAll(); }
    void TearDown() override { FreeAll(); }

    // Both calls are needed because names and built-ins live in separate stores. A built-in left
    // behind would answer a lookup with its row number where a case expects a fresh member id.
    static void FreeAll() {
        Variable_FreeTables();
        Variable_FreeBuiltIns();
    }

    // Registers read-only built-ins in order: their row indices are 0, 1, ...
    static void RegisterBuiltIns(std::initializer_list<const char*> names) {
        for (const char* name : names) Variable_RegisterBuiltIn(name, GetNothing, nullptr, false);
    }
};

}  // namespace

TEST_F(VariableNames, MemberIdsComeFromBuiltInsOrCountUpFrom100000) {
    RegisterBuiltIns({"x", "y", "room"});

    // "room" was registered third, so its id is row 2. Built-ins are consulted before a member id
    // is handed out.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "room"), 2);
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "speedLimit"), 100000);
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "cargo"), 100001);
    // Asking again returns the first id and uses up no number, which is why the next new name
    // below gets 100002 and not 100003.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "speedLimit"), 100000);
    // A built-in name is never given a member id, however often it is asked for.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "x"), 0);
    // Only "speedLimit" and "cargo" count; names answered by the built-in registry are not added
    // to the list.
    EXPECT_EQ(Variable_InstanceNameCount(), 2);
    // Case matters: "X" is a member name of its own.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "X"), 100002);
}

TEST_F(VariableNames, FindIdRegistersNothing) {
    RegisterBuiltIns({"x"});
    EXPECT_EQ(Variable_FindId(nullptr, "fuel"), -1);
    EXPECT_EQ(Variable_FindIdOnly("fuel"), -1);
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
    // Built-ins live in their own registry, not in the name map.
    EXPECT_EQ(Variable_FindId(nullptr, "x"), -1);

    // The same name that was missing above is found once it has been added, so the earlier -1 came
    // from the lookup and not from the name.
    const int32_t id = Variable_GetOrAddId(nullptr, "fuel");
    EXPECT_EQ(Variable_FindId(nullptr, "fuel"), id);
}

TEST_F(VariableNames, NamesOfIds) {
    RegisterBuiltIns({"x", "y"});
    Variable_GetOrAddId(nullptr, "fuel");

    struct Case {
        int32_t id;
        const char* name;
    };
    // The rows sit on both sides of the split at 100000. Ids below it, negative ones included, are
    // answered from the built-in rows, and ids from 100000 up from the instance-name list. Each
    // side has its own text for an id that has no name, so 99999 and 100001 give different
    // answers.
    const Case cases[] = {
        {0, "x"},
        {1, "y"},
        {2, "<unknown built-in variable>"},
        {99999, "<unknown built-in variable>"},
        {-1, "<unknown built-in variable>"},
        {100000, "fuel"},
        {100001, "<unknown variable>"},
        {INT32_MAX, "<unknown variable>"},
    };
    for (const Case& c : cases) EXPECT_STREQ(Variable_GetName(c.id), c.name) << "id " << c.id;
}

TEST_F(VariableNames, DataFileNamesPreferGlobalsThenKnownIdsThenBuiltIns) {
    RegisterBuiltIns({"x", "score"});
    EXPECT_EQ(Variable_AddGlobalName("gMoney"), 0);
    EXPECT_EQ(Variable_AddGlobalName("gLevel"), 1);
    // This puts "cargo" in the name map without lengthening the instance-name list. The next new
    // name therefore gets 100000, not 100043: new ids follow the list's length, not the highest id
    // in use.
    Variable_AddName("cargo", 100042);

    struct Case {
        const char* name;
        int32_t id;
    };
    // The rows depend on their order, since a lookup of an unknown name registers it. "gLevel" and
    // "score" both answer 1, so the number alone does not tell a global's position from a
    // built-in's row.
    const Case cases[] = {
        {"gLevel", 1},        // global list position
        {"cargo", 100042},    // name map
        {"score", 1},         // built-in row
        {"fuel", 100000},     // new: appended to the instance-name list
        {"load", 100001},
        {"fuel", 100000},     // now known through the name map
    };
    for (const Case& c : cases) EXPECT_EQ(Variable_FindAllocName(c.name), c.id) << c.name;
    EXPECT_STREQ(Variable_GetName(100001), "load");
    EXPECT_EQ(Variable_FindIdOnly("load"), 100001);
    EXPECT_EQ(Variable_GlobalCount(), 2);
    EXPECT_STREQ(Variable_GlobalName(1), "gLevel");
    // Two globals occupy positions 0 and 1, so position 2 is the first one past the end and gives
    // null, not a placeholder text.
    EXPECT_EQ(Variable_GlobalName(2), nullptr);
}

TEST_F(VariableNames, OlderFormatNamesUseTheLegacyList) {
    RegisterBuiltIns({"x"});
    // Built-ins come first here too: "x" gives its row and takes no place in the legacy list, so
    // "wheel" still starts at 100000.
    EXPECT_EQ(Variable_FindAllocInstanceName("x"), 0);
    EXPECT_EQ(Variable_FindAllocInstanceName("wheel"), 100000);
    EXPECT_EQ(Variable_FindAllocInstanceName("door"), 100001);
    EXPECT_EQ(Variable_FindAllocInstanceName("wheel"), 100000);
    // The newer list has its own numbering.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "seat"), 100000);

    // In the new format 100001 is looked up in the newer list, which holds only "seat" at 100000.
    // After the switch below the same id names "door" from the legacy list. Built-in ids read the
    // same in either format.
    EXPECT_TRUE(Variable_IsNewFormat());
    EXPECT_STREQ(Variable_GetName(100001), "<unknown variable>");
    Variable_SetNewFormat(false);
    EXPECT_STREQ(Variable_GetName(100000), "wheel");
    EXPECT_STREQ(Variable_GetName(100001), "door");
    EXPECT_STREQ(Variable_GetName(100002), "<unknown variable>");
    EXPECT_STREQ(Variable_GetName(0), "x");
}

TEST_F(VariableNames, InitTablesStartsAgainWithTheGivenCapacities) {
    Variable_AddGlobalName("gMoney");
    Variable_GetOrAddId(nullptr, "fuel");
    // The tables already hold a global and a member name, so this call must drop both lists and
    // the name map as well as set the capacities.
    Variable_InitTables(0, 0);

    EXPECT_EQ(Variable_GlobalCount(), 0);
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
    EXPECT_EQ(Variable_FindIdOnly("fuel"), -1);
    // Lists made with no room still grow.
    EXPECT_EQ(Variable_AddGlobalName("gLevel"), 0);
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "cargo"), 100000);
    EXPECT_STREQ(Variable_GetName(100000), "cargo");
}

TEST_F(VariableNames, ManyNamesKeepTheirIds) {
    // Past the lists' grow step and the name map's first growth.
    std::vector<std::string> names;
    // Each name gets its own text, so a wrong id in the second pass shows up as a wrong name too.
    for (int i = 0; i < 1000; ++i) names.push_back("member" + std::to_string(i));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(Variable_GetOrAddId(nullptr, names[i].c_str()), 100000 + i);
    // Reading back starts only after all 1000 names are in. An entry lost or misplaced while the
    // lists or the map grew would be missed if each name were checked straight after it was added.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(Variable_FindIdOnly(names[i].c_str()), 100000 + i);
        ASSERT_STREQ(Variable_GetName(100000 + i), names[i].c_str());
    }
}

TEST_F(VariableNames, FindIdOfKindOnlyLooksUpMembersForMemberKinds) {
    RegisterBuiltIns({"x"});
    Variable_GetOrAddId(nullptr, "fuel");
    // Kinds 0, 1, 2 and 4 search the member names. Kind 3 searches the built-ins, so it misses
    // "fuel" but finds "x" at row 0 below, and the other kinds tried find nothing.
    for (int32_t kind : {0, 1, 2, 4}) EXPECT_EQ(Variable_FindIdOfKind("fuel", kind), 100000) << kind;
    for (int32_t kind : {3, 5, -1}) EXPECT_EQ(Variable_FindIdOfKind("fuel", kind), -1) << kind;
    EXPECT_EQ(Variable_FindIdOfKind("x", 3), 0);
    EXPECT_EQ(Variable_FindIdOfKind("nothing", 0), -1);
}

TEST_F(VariableNames, AddNameGivesAnEqualNameTheNewId) {
    Variable_AddName("cargo", 100007);
    // The second call replaces the mapping rather than being ignored. GetOrAddId then answers
    // 100009 from the map instead of starting a new id at 100000.
    Variable_AddName("cargo", 100009);
    EXPECT_EQ(Variable_FindIdOnly("cargo"), 100009);
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "cargo"), 100009);
}

TEST_F(VariableNames, NullNamesAreRefused) {
    EXPECT_EQ(Variable_GetOrAddId(nullptr, nullptr), -1);
    EXPECT_EQ(Variable_FindAllocName(nullptr), -1);
    EXPECT_EQ(Variable_FindAllocInstanceName(nullptr), -1);
    EXPECT_EQ(Variable_FindIdOnly(nullptr), -1);
    EXPECT_EQ(Variable_AddGlobalName(nullptr), -1);
    Variable_AddName(nullptr, 100000);
    // The count covers the calls above as well: a refused null must not take up a place in the
    // list.
    EXPECT_EQ(Variable_InstanceNameCount(), 0);
}

TEST_F(VariableNames, BuiltInRegistryHoldsAtMost500Rows) {
    std::vector<std::string> names;
    for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i) names.push_back("builtin" + std::to_string(i));
    for (int i = 0; i < BUILTIN_VARIABLE_MAX; ++i)
        ASSERT_EQ(Variable_RegisterBuiltIn(names[i].c_str(), GetNothing, SetNothing, true), i);

    // The refusal prints its message to standard output, so capturing has to start before the call
    // and end before the text is checked.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Variable_RegisterBuiltIn("oneTooMany", GetNothing, SetNothing, true), -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("INTERNAL ERROR: Adding too many variables"), std::string::npos) << out;

    EXPECT_EQ(Variable_BuiltInCount(), BUILTIN_VARIABLE_MAX);
    EXPECT_EQ(Variable_FindBuiltIn("oneTooMany"), -1);
    EXPECT_EQ(Variable_FindBuiltIn("builtin499"), 499);
    // The refused name left no trace in the registry, so it is still free to become a member and
    // gets the first member id.
    EXPECT_EQ(Variable_GetOrAddId(nullptr, "oneTooMany"), 100000);
}

TEST_F(VariableNames, BuiltInRowsKeepTheirAccessors) {
    EXPECT_EQ(Variable_RegisterBuiltIn("x", GetNothing, SetNothing, true), 0);
    EXPECT_EQ(Variable_RegisterBuiltIn("fps", GetNothing, nullptr, true), 1);
    // An empty name is refused and uses no row, which is why row 2 is null further down.
    EXPECT_EQ(Variable_RegisterBuiltIn("", GetNothing, nullptr, false), -1);

    const BuiltinVariableEntry* x = Variable_GetBuiltInRow(0);
    ASSERT_NE(x, nullptr);
    EXPECT_STREQ(x->name, "x");
    EXPECT_EQ(x->getter, GetNothing);
    EXPECT_EQ(x->setter, SetNothing);
    EXPECT_TRUE(x->canSet);
    // Without a setter the row stays read-only whatever the flag said.
    EXPECT_FALSE(Variable_GetBuiltInRow(1)->canSet);
    EXPECT_EQ(Variable_GetBuiltInRow(2), nullptr);
    EXPECT_EQ(Variable_GetBuiltInRow(-1), nullptr);
}

// ---- code-locals table ----

namespace {

// Builds a data file image: a block of texts, then the locals block that points into it.
class LocalsImage {
public:
    // Offset 0 in the locals block means "no name", so real texts must not start there. After
    // these eight bytes the first text lands at offset 8.
    LocalsImage() { m_file.assign(8, 0); }  // offsets 0..7 hold no text

    // Appends the text with its terminator and returns where it starts. On a new image Text("ab")
    // returns 8 and leaves the file 11 bytes long.
    uint32_t Text(const char* text) {
        const uint32_t offset = uint32_t(m_file.size());
        m_file.insert(m_file.end(), text, text + std::strlen(text) + 1);
        return offset;
    }
    // Words go out low byte first whatever the host's byte order: 2 becomes 02 00 00 00.
    void Words(std::initializer_list<uint32_t> words) {
        for (uint32_t v : words)
            for (int i = 0; i < 4; ++i) m_block.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t>& Block() { return m_block; }
    std::vector<uint8_t>& File() { return m_file; }

    bool Load(std::string* error) {
        return CodeLocals_Load(m_block.data(), m_block.size(), m_file.data(), m_file.size(), error);
    }

private:
    std::vector<uint8_t> m_file;
    std::vector<uint8_t> m_block;
};

class CodeLocals : public ::testing::Test {
protected:
    // A loaded table outlives the image it came from, so it is freed here to keep it out of the
    // next case.
    void TearDown() override { CodeLocals_Free(); }
};

}  // namespace

TEST_F(CodeLocals, RecordsAreCopiedFromTheDataFile) {
    LocalsImage image;
    const uint32_t step = image.Text("qnl_Script_CarStep");
    const uint32_t speed = image.Text("speed");
    const uint32_t turn = image.Text("turn");
    image.Words({2});
    // A record is its local count, the offset of the function name, then two words per local, the
    // second being the offset of the local's name. This one has two locals, "speed" and "turn".
    image.Words({2, step, 0, speed, 1, turn});
    image.Words({1, 0, 0, 0});  // no names at all
    std::string error;
    ASSERT_TRUE(image.Load(&error)) << error;
    // The size stays the same and only the contents are spoiled, so a table that kept pointers
    // into the file would now show 0xCC bytes instead of names.
    image.File().assign(image.File().size(), 0xCC);  // the table keeps copies

    ASSERT_EQ(CodeLocals_Count(), 2);
    const CodeLocalsRecord* first = CodeLocals_Get(0);
    EXPECT_STREQ(first->functionName, "qnl_Script_CarStep");
    ASSERT_EQ(first->localCount, 2);
    EXPECT_STREQ(first->localNames[0], "speed");
    EXPECT_STREQ(first->localNames[1], "turn");
    const CodeLocalsRecord* second = CodeLocals_Get(1);
    EXPECT_EQ(second->functionName, nullptr);
    ASSERT_EQ(second->localCount, 1);
    EXPECT_EQ(second->localNames[0], nullptr);
    EXPECT_EQ(CodeLocals_Get(2), nullptr);
}

TEST_F(CodeLocals, MalformedBlocksAreRefusedAndKeepTheTable) {
    // A good table first, which every refused load must leave alone.
    {
        LocalsImage good;
        const uint32_t name = good.Text("qnl_Script_Kept");
        good.Words({1, 0, name});
        // Passing null for the error text is allowed.
        ASSERT_TRUE(good.Load(nullptr));
    }

    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        size_t cut;  // bytes dropped from the end of the block
    };
    // The image's file is 8 zero bytes, then "ab" with its NUL at offset 8, then "cd" unterminated
    // at the very end.
    const Case cases[] = {
        {"no record count", {}, 0},
        {"count cut short", {1}, 2},
        {"count larger than the block", {3, 0, 0}, 0},
        {"huge count", {0xFFFFFFFFu, 0, 0}, 0},
        {"record header cut short", {1, 0, 8}, 1},
        {"locals past the end", {1, 2, 8, 0, 8}, 0},
        {"huge local count", {1, 0xFFFFFFFFu, 8}, 0},
        {"function name outside the file", {1, 0, 5000}, 0},
        {"local name outside the file", {1, 1, 8, 0, 0xFFFFFFFFu}, 0},
        {"name without its terminator", {1, 0, 11}, 0},
        {"second record cut short", {2, 0, 8, 1, 8}, 0},
    };
    // In each image "ab" occupies offsets 8 to 10, 'c' is at 11 and 'd' at 12, so the file ends at
    // 13 and a name at 11 runs off the end. In the last row the first record is sound, which shows
    // that nothing may replace the old table until the whole block has been read.
    for (const Case& c : cases) {
        LocalsImage image;
        image.Text("ab");
        image.File().push_back('c');
        image.File().push_back('d');
        for (uint32_t w : c.words) image.Words({w});
        // Cutting after the words are written ends the block inside a word: {1} with a cut of 2
        // leaves two of the count's four bytes.
        image.Block().resize(image.Block().size() - c.cut);
        std::string error;
        EXPECT_FALSE(image.Load(&error)) << c.what;
        EXPECT_NE(error.find("Code locals"), std::string::npos) << c.what << ": " << error;
        ASSERT_EQ(CodeLocals_Count(), 1) << c.what;
        EXPECT_STREQ(CodeLocals_Get(0)->functionName, "qnl_Script_Kept") << c.what;
    }
}

TEST_F(CodeLocals, AnEmptyTableLoads) {
    LocalsImage image;
    // A count of zero is a valid block, unlike the block with no count at all, which is refused
    // above.
    image.Words({0});
    EXPECT_TRUE(image.Load(nullptr));
    EXPECT_EQ(CodeLocals_Count(), 0);
}

}  // namespace variable_names_test
