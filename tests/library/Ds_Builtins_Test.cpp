/*
 * Drives the ds built-ins by name through the function table and checks what scripts would see:
 * the order and argument counts of the rows, the report for a bad handle, and the results of
 * saving and loading maps securely. The secure tests run first without services and then with
 * in-memory ones, which the code under test reaches through a table of callbacks and which share
 * their state through namespace globals. The last test leaves the usual call path and invokes
 * handlers directly, with an argument count of zero. Services and error suppression are
 * process-wide, so a test that changes them puts them back before it ends.
 */
#include <cstring>

#include "runner/runtime/memory/MemoryManager.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_builtins_test {

namespace {
class DsBuiltins : public DsFixture {};
}  // namespace

// Every ds built-in with its argument count, in the order the table must hold them.
TEST_F(DsBuiltins, AreRegisteredInOrderWithTheirArgumentCounts) {
    // A count of -1 marks a built-in that takes a varying number of arguments, such as ds_list_add
    // with one or more values after the handle. The position matters as much as the name: entry i
    // is compared with the row i places after the first, so a new built-in has to be entered here
    // at the same place as in its registration.
    const std::vector<std::pair<const char*, int32_t>> expected = {
        {"ds_set_precision", 1}, {"ds_exists", 2},
        {"ds_stack_create", 0}, {"ds_stack_destroy", 1}, {"ds_stack_clear", 1}, {"ds_stack_copy", 2},
        {"ds_stack_size", 1}, {"ds_stack_empty", 1}, {"ds_stack_push", -1}, {"ds_stack_pop", 1},
        {"ds_stack_top", 1}, {"ds_stack_write", 1}, {"ds_stack_read", 2},
        {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1}, {"ds_queue_copy", 2},
        {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1}, {"ds_queue_dequeue", 1},
        {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1}, {"ds_queue_read", 2},
        {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1}, {"ds_list_copy", 2},
        {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1}, {"ds_list_insert", 3},
        {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2}, {"ds_list_find_value", 2},
        {"ds_list_is_map", 2}, {"ds_list_is_list", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2},
        {"ds_list_sort", 2}, {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2},
        {"ds_list_set", 3}, {"ds_list_set_post", 3}, {"ds_list_set_pre", 3},
        {"ds_map_create", 0}, {"ds_map_destroy", 1}, {"ds_map_clear", 1}, {"ds_map_copy", 2},
        {"ds_map_size", 1}, {"ds_map_empty", 1}, {"ds_map_add", 3}, {"ds_map_set", 3},
        {"ds_map_set_pre", 3}, {"ds_map_set_post", 3}, {"ds_map_add_list", 3}, {"ds_map_add_map", 3},
        {"ds_map_replace", 3}, {"ds_map_replace_list", 3}, {"ds_map_replace_map", 3}, {"ds_map_delete", 2},
        {"ds_map_exists", 2}, {"ds_map_keys_to_array", -1}, {"ds_map_values_to_array", -1},
        {"ds_map_find_value", 2}, {"ds_map_is_map", 2}, {"ds_map_is_list", 2}, {"ds_map_find_previous", 2},
        {"ds_map_find_next", 2}, {"ds_map_find_first", 1}, {"ds_map_find_last", 1}, {"ds_map_write", 1},
        {"ds_map_read", 2}, {"ds_map_secure_save", 2}, {"ds_map_secure_load", 1},
        {"ds_map_secure_load_buffer", 1}, {"ds_map_secure_save_buffer", 2},
        {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1}, {"ds_priority_copy", 2},
        {"ds_priority_size", 1}, {"ds_priority_empty", 1}, {"ds_priority_add", 3},
        {"ds_priority_change_priority", 3}, {"ds_priority_find_priority", 2}, {"ds_priority_delete_value", 2},
        {"ds_priority_delete_min", 1}, {"ds_priority_find_min", 1}, {"ds_priority_delete_max", 1},
        {"ds_priority_find_max", 1}, {"ds_priority_write", 1}, {"ds_priority_read", 2},
        {"ds_grid_create", 2}, {"ds_grid_destroy", 1}, {"ds_grid_copy", 2}, {"ds_grid_resize", 3},
        {"ds_grid_width", 1}, {"ds_grid_height", 1}, {"ds_grid_clear", 2}, {"ds_grid_set", 4},
        {"ds_grid_set_pre", 4}, {"ds_grid_set_post", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4},
        {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6},
        {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5}, {"ds_grid_multiply_disk", 5},
        {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8}, {"ds_grid_multiply_grid_region", 8},
        {"ds_grid_get", 3}, {"ds_grid_get_sum", 5}, {"ds_grid_get_max", 5}, {"ds_grid_get_min", 5},
        {"ds_grid_get_mean", 5}, {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4},
        {"ds_grid_get_disk_min", 4}, {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6},
        {"ds_grid_value_x", 6}, {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5},
        {"ds_grid_value_disk_x", 5}, {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1},
        {"ds_grid_write", 1}, {"ds_grid_read", 2}, {"ds_grid_sort", 3},
    };
    // Checked before the loop, so an entry lost or added in this list stops the test here instead
    // of showing up as a long run of shifted names.
    ASSERT_EQ(expected.size(), 136u);
    int32_t first = -1;
    // Only the first id is looked up by name. The others follow by counting, which makes the loop
    // fail if some other function is registered between two ds built-ins.
    ASSERT_TRUE(Function_FindId("ds_set_precision", &first));
    for (size_t i = 0; i < expected.size(); ++i) {
        const char* name = nullptr;
        // Starts at a value that no expected row has, so a count that was never filled in cannot
        // pass for a real one, not even for -1.
        int32_t count = -99;
        Function_GetRow(first + int32_t(i), &name, nullptr, &count);
        ASSERT_NE(name, nullptr) << i;
        EXPECT_STREQ(name, expected[i].first) << i;
        EXPECT_EQ(count, expected[i].second) << expected[i].first;
    }
}

TEST_F(DsBuiltins, EveryHandleBuiltinReportsADestroyedHandleAndGoesOn) {
    // Each of these takes the handle as its one argument, so a single call form serves structures
    // of six kinds. This test creates nothing, which leaves handle 3 without a structure whichever
    // kind is asked.
    for (const char* name : {"ds_stack_size", "ds_queue_size", "ds_priority_size", "ds_grid_width", "ds_map_size",
                             "ds_list_size", "ds_stack_write", "ds_grid_shuffle", "ds_priority_find_min"}) {
        EXPECT_EQ(ReportedBy([&] { Call(name, {R(3)}); }), "Data structure with index does not exist.") << name;
    }
}

TEST_F(DsBuiltins, SecureSaveAndLoadSayTheyAreNotAvailableYet) {
    const int32_t m = Handle(Call("ds_map_create"));
    // Without services the calls still return in the normal way: 0 for a save that did not happen
    // and -1 for a load that yields no map. A console line, not an error report, tells the script
    // writer why.
    EXPECT_EQ(Call("ds_map_secure_save", {R(m), S("save.dat")}).val, 0);
    EXPECT_EQ(Call("ds_map_secure_load", {S("save.dat")}).val, -1);
    EXPECT_EQ(Console(), "ds_map_secure_save: not available yet\nds_map_secure_load: not available yet\n");
}

namespace {
// Stand-ins for the JSON, file and tag services: one "file" in memory, a fixed tag.
std::string g_file;
// The tag is a variable rather than a literal in the callback, so the test can move the same file
// to "another machine" by assigning a different text of the same length.
std::string g_tag(80, 'a');
// Gives a fresh QN_ALLOC block with the terminator included. The text stays valid when g_file is
// assigned again, which a pointer into the string itself would not.
char* Copy(const std::string& text) {
    auto* out = static_cast<char*>(QN_ALLOC(text.size() + 1));
    std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}
std::string g_json;
// The entries are matched by position, so their order must follow the fields of DsSecureServices.
// The lambdas capture nothing and therefore convert to plain function pointers; whatever they
// record goes into g_file and g_json.
const DsSecureServices kServices = {
    [](int32_t) -> char* { return Copy("{ \"k\": 1 }"); },
    [](const char* json) -> int32_t {
        // Keeps the text for the test to inspect. The 5 returned next is an arbitrary handle with
        // no map behind it, used to show that the load passes this result on.
        g_json = json;
        return 5;
    },
    [](const char*, const char* text) {
        g_file = text;
        return true;
    },
    [](const char*) -> char* { return g_file.empty() ? nullptr : Copy(g_file); },
    [](int32_t, const char*) { return 0.0; },
    [](int32_t) -> char* { return nullptr; },
    []() { return g_tag.c_str(); },
};
}  // namespace

// The save writes the tag followed by the encoded JSON, and the load compares the tag before it
// decodes. One file is loaded twice, under the tag it was written with and under another.
TEST_F(DsBuiltins, SecureSaveBindsTheBase64TextToTheMachineTag) {
    Ds_SetSecureServices(&kServices);
    const int32_t m = Handle(Call("ds_map_create"));
    Call("ds_map_secure_save", {R(m), S("save.dat")});
    // The JSON is ten characters long, yet sixteen Base64 characters with one pad carry eleven
    // bytes: the terminator is encoded along with the text.
    EXPECT_EQ(g_file, g_tag + "eyAiayI6IDEgfQA=");
    EXPECT_EQ(Call("ds_map_secure_load", {S("save.dat")}).val, 5);
    EXPECT_EQ(g_json, "{ \"k\": 1 }");
    // The file keeps its old tag of 'a's while the service now answers with 'b's, so the load must
    // refuse it with -1 although the rest is intact.
    g_tag = std::string(80, 'b');
    EXPECT_EQ(Call("ds_map_secure_load", {S("save.dat")}).val, -1) << "another machine's file";
    // The checks above are EXPECTs, which do not leave the test on failure, so this line is still
    // reached and later tests find no services installed.
    Ds_SetSecureServices(nullptr);
}

// A handler of fixed count called with fewer arguments (a function object called by hand) reads
// undefined for the missing ones, never the values that lie past the caller's block.
TEST_F(DsBuiltins, ACallWithTooFewArgumentsReadsUndefinedForTheMissingOnes) {
    const int32_t list = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(list), R(7)});
    const int32_t map = Handle(Call("ds_map_create"));
    const int32_t grid = Handle(Call("ds_grid_create", {R(2), R(2)}));
    struct Case {
        const char* name;
        std::vector<RValue> beyond;  // what an unguarded handler would wrongly read
    };
    // The handles name live structures on purpose. A handler that ignored the count of zero would
    // find them, succeed and raise no error, and that is how the mistake would show.
    const std::vector<Case> cases = {
        {"ds_list_size", {R(list)}},
        {"ds_list_find_value", {R(list), R(0)}},
        {"ds_map_exists", {R(map), R(0)}},
        {"ds_grid_get", {R(grid), R(0), R(0)}},
    };
    for (const Case& c : cases) {
        int32_t id = -1;
        ASSERT_TRUE(Function_FindId(c.name, &id)) << c.name;
        BuiltinHandler handler = nullptr;
        Function_GetRow(id, nullptr, &handler, nullptr);
        // A copy, because the cases are const while the handler is given a pointer to writable
        // values.
        std::vector<RValue> beyond = c.beyond;
        RValue result = RValue_MakeUndefined();
        // While suppressed, the error is only noted, so the loop can go on to the next handler and
        // ask afterwards whether one occurred.
        Error_SetSuppressed(true);
        handler(&result, nullptr, nullptr, 0, beyond.data());
        Error_SetSuppressed(false);
        EXPECT_TRUE(Error_SuppressedErrorOccurred()) << c.name << ": the missing handle reads as undefined";
        // The note outlasts the call. Left in place, it would let the next case pass even if its
        // handler raised nothing.
        Error_ClearSuppressedError();
        RValue_Free(&result);
    }
}

}  // namespace ds_builtins_test
