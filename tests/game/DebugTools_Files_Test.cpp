// The debug tools' file and array helpers in the rig: the three readers on files of every form
// (JSON of each top-level kind, a zero byte, empty and missing files, CR LF and LF lines), and the
// two array helpers comparing as the language does.
#include <string>
#include <vector>

#include "tests/game/DebugTools_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_files_test {

using namespace debug_tools_fixture;

// Runs each case in the small manifest game. Bundle() is the test folder itself and SaveArea()
// lies under its data folder, so a case decides which of the two places a reader finds a file in
// by where it writes it.
class Files : public DebugToolsRig {
protected:
    // The base SetUp has to come first: it points HOME and the XDG folders into the test folder,
    // and the save area the cases write to is under the redirected data folder.
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
    }
    // Copies the array into plain strings so that a whole result can be compared with a list in
    // one check.
    std::vector<std::string> Strings(const RValue& array) {
        std::vector<std::string> out;
        for (int32_t i = 0, n = qn::ArrayLength(array); i < n; ++i) out.push_back(rig::Text(qn::Element(array, i)));
        return out;
    }
    std::string TypeOf(const RValue& v) { return rig::Text(Builtin("typeof", v)); }
};

// The file has to hold a struct or an array at its top level. A valid document such as 42 or null
// gives the same undefined as broken text, so a caller cannot tell the two apart.
TEST_F(Files, ReadJsonGivesOnlyAStructOrAnArray) {
    struct Case {
        const char* text;
        const char* kind;
    } cases[] = {
        {"{\"a\": 1, \"b\": [2, 3]}", "struct"},
        {"[1, 2, 3]", "array"},
        {"42", "undefined"},
        {"\"text\"", "undefined"},
        {"true", "undefined"},
        {"null", "undefined"},
        {"{\"a\": ", "undefined"},  // not valid JSON: the parse error is dropped
        {"", "undefined"},          // empty: no text to parse
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // The counter gives every case its own file, case0.json to case7.json, so no case reads
        // the text of another.
        const std::string name = "case" + std::to_string(n++) + ".json";
        WriteFile(Bundle() + name, c.text);
        const qn::Value v = Call("__gdt_file_read_json", Text(name.c_str()));
        EXPECT_EQ(TypeOf(v), c.kind) << c.text;
    }
    WriteFile(SaveArea() + "debug/state.json", "{\"a\": 1, \"b\": [2, 3]}");
    const qn::Value object = Call("__gdt_file_read_json", Text("debug/state.json"));
    EXPECT_EQ(rig::Real(Get(object, "a")), 1);
    EXPECT_EQ(qn::ArrayLength(Get(object, "b")), 2);
    // No console error is declared in this case, so TearDown would fail it if this reader printed
    // an error line for a missing file.
    EXPECT_EQ(TypeOf(Call("__gdt_file_read_json", Text("missing.json"))), "undefined");
}

TEST_F(Files, ReadStringStopsAtAZeroByteAndKeepsTheBytes) {
    // The length is spelled out because a plain literal would end at the zero byte: 6 bytes, the
    // zero and 5 more make 12.
    WriteFile(Bundle() + "zero.txt", std::string("before\0after", 12));
    // The three leading bytes are the UTF-8 byte order mark. This reader hands them back together
    // with the CR LF, while the line reader below drops both.
    WriteFile(Bundle() + "marked.txt", "\xEF\xBB\xBFline\r\n");
    WriteFile(Bundle() + "empty.txt", "");
    EXPECT_EQ(rig::Text(Call("__gdt_file_read_string", Text("zero.txt"))), "before");
    EXPECT_EQ(rig::Text(Call("__gdt_file_read_string", Text("marked.txt"))), "\xEF\xBB\xBFline\r\n");
    // An empty file gives undefined and not an empty string, the same answer as a missing one.
    EXPECT_EQ(Call("__gdt_file_read_string", Text("empty.txt")).Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Call("__gdt_file_read_string", Text("missing.txt")).Kind(), uint32_t(VALUE_UNDEFINED));
}

// A line end closes a line and does not open another: "\r\n" gives one empty line, "single\n"
// gives one line, and an empty file gives none.
TEST_F(Files, ReadTextLinesDropsTheLineEnds) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\r\n", {"one", "two"}},  // CR LF
        {"one\ntwo\n", {"one", "two"}},      // LF
        {"one\n\ntwo", {"one", "", "two"}},  // a blank line, and a last line without an end
        {"single\n", {"single"}},
        {"\r\n", {""}},
        {"", {}},
        {"cut\rskipped\nnext", {"cut", "next"}},  // a lone CR ends the text up to the next LF
        {"\xEF\xBB\xBF" "marked\nline", {"marked", "line"}},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        const std::string name = "lines" + std::to_string(n++) + ".txt";
        WriteFile(Bundle() + name, c.text);
        const qn::Value lines = Call("__gdt_file_read_text_lines", Text(name.c_str()));
        // An empty file still has to give an array here, of length 0. The kind is asserted before
        // Strings walks the value as an array.
        ASSERT_EQ(lines.Kind(), uint32_t(VALUE_ARRAY)) << name;
        EXPECT_EQ(Strings(lines), c.lines) << name;
    }
    // The save area comes before the bundle.
    WriteFile(Bundle() + "both.txt", "bundle\n");
    WriteFile(SaveArea() + "both.txt", "saved\n");
    EXPECT_EQ(Strings(Call("__gdt_file_read_text_lines", Text("both.txt"))), std::vector<std::string>{"saved"});

    // Declared before the call so that TearDown accepts an error line holding this text. A missing
    // file still gives undefined, not an empty array.
    ExpectConsoleError("Failed to open file: nowhere.txt");
    EXPECT_EQ(Call("__gdt_file_read_text_lines", Text("nowhere.txt")).Kind(), uint32_t(VALUE_UNDEFINED));
}

TEST_F(Files, RemoveAllChangesTheArrayInPlace) {
    // Two matches stand side by side on purpose. A forward walk that moved on after each deletion
    // would skip the second 1 and remove only two, where three are expected.
    const qn::Value array = qn::NewArray(nullptr, nullptr, 1.0, 1.0, 2.0, 1.0);
    const qn::Value holder = qn::NewStruct();
    // The struct gets the array before the call, so reading it back from there shows whether the
    // shared array or a copy was changed.
    Set(holder, "list", array);
    const qn::Value removed = Call("__gdt_array_remove_all", array, 1.0);
    EXPECT_EQ(removed.Kind(), uint32_t(VALUE_REAL));
    EXPECT_EQ(rig::Real(removed), 3);
    const qn::Value seen = Get(holder, "list");
    ASSERT_EQ(qn::ArrayLength(seen), 1) << "every holder sees the removal";
    EXPECT_EQ(rig::Real(qn::Element(seen, 0)), 2);

    EXPECT_EQ(rig::Real(Call("__gdt_array_remove_all", qn::NewArray(nullptr, nullptr), 1.0)), 0);
    EXPECT_EQ(rig::Real(Call("__gdt_array_remove_all", qn::Undefined(), 1.0)), 0);
    // Against 5.0 the first element is off by 0.000001 and counts as equal. The second is off by
    // 0.1 and stays, so the count is 1.
    const qn::Value near = qn::NewArray(nullptr, nullptr, 5.000001, 5.1);
    EXPECT_EQ(rig::Real(Call("__gdt_array_remove_all", near, 5.0)), 1) << "within the epsilon";
}

TEST_F(Files, ContainsComparesAsTheLanguageDoes) {
    const qn::Value s = qn::NewStruct();
    const qn::Value names = qn::NewArray(nullptr, nullptr, Text("Apple"), Text("Pear"));
    const qn::Value numbers = qn::NewArray(nullptr, nullptr, 1.0, 2.000001);
    const qn::Value structs = qn::NewArray(nullptr, nullptr, s);
    // The array is held by reference, so the three arrays above must outlive the table. The value
    // belongs to the case.
    struct Case {
        const char* label;
        const qn::Value& array;
        qn::Value value;
        bool found;
    } cases[] = {
        {"same text", names, Text("Pear"), true},
        {"other case", names, Text("apple"), false},
        {"number within the epsilon", numbers, qn::Value(2.0), true},
        {"number past it", numbers, qn::Value(2.1), false},
        {"undefined cannot be compared", numbers, qn::Value(), false},
        {"the same struct", structs, s.Copy(), true},
        {"another struct", structs, qn::NewStruct(), false},
    };
    for (const Case& c : cases) {
        const qn::Value found = Call("__gdt_array_contains", c.array, c.value);
        // The kind is checked apart from the answer, because the next line reads the value as a
        // number and would also accept a real 1 or 0.
        EXPECT_EQ(found.Kind(), uint32_t(VALUE_BOOL)) << c.label;
        EXPECT_EQ(rig::Real(found) != 0, c.found) << c.label;
    }
    EXPECT_EQ(rig::Real(Call("__gdt_array_contains", qn::Undefined(), Text("Apple"))), 0) << "no array";
}

}  // namespace debug_tools_files_test
