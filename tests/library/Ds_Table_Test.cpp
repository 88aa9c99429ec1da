/*
 * Checks what the data structure kinds have in common: how their tables hand out and reuse
 * handles, how ds_exists and the precision behave, and how destroying a parent reaches the
 * children marked in it. The handle numbers are written out literally, so a test depends on
 * starting with empty tables. The last test goes through the C++ entry points that build lists and
 * maps without a script call.
 */
#include "runner/library/ds/Ds_List.h"
#include "runner/library/ds/Ds_Map.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_table_test {

namespace {
class DsTables : public DsFixture {};
}  // namespace

TEST_F(DsTables, HandOutTheLowestFreeHandleAgain) {
    EXPECT_EQ(Handle(Call("ds_list_create")), 0);
    EXPECT_EQ(Handle(Call("ds_list_create")), 1);
    EXPECT_EQ(Handle(Call("ds_list_create")), 2);
    Call("ds_list_destroy", {R(1)});
    EXPECT_EQ(Handle(Call("ds_list_create")), 1);
    EXPECT_EQ(Handle(Call("ds_list_create")), 3);
    EXPECT_EQ(Handle(Call("ds_map_create")), 0) << "each kind has its own table";
}

TEST_F(DsTables, GrowBySixteenEntries) {
    for (int i = 0; i < 16; ++i) Call("ds_map_create");
    EXPECT_EQ(DsMap_Table().capacity, 16);
    // Handles 0 to 15 fill the first 16 entries; the 17th map gets handle 16 and makes the table
    // grow to 32.
    EXPECT_EQ(Handle(Call("ds_map_create")), 16);
    EXPECT_EQ(DsMap_Table().capacity, 32);
    int32_t highest = 0, used = 0;
    EXPECT_EQ(DsMap_CountLive(&highest, &used), 17);
    // highest is a handle and used a length, so with no gaps used is highest + 1.
    EXPECT_EQ(highest, 16);
    EXPECT_EQ(used, 17);
}

TEST_F(DsTables, ExistsAnswersPerKindWithoutReporting) {
    Call("ds_stack_create");
    const std::string report = ReportedBy([&] {
        // The second argument is the kind. The stack has handle 0, so asking for 0 as a list
        // fails, as do an unknown kind and a negative handle, none with a report.
        EXPECT_EQ(Call("ds_exists", {R(0), R(3)}).val, 1);
        EXPECT_EQ(Call("ds_exists", {R(0), R(2)}).val, 0);
        EXPECT_EQ(Call("ds_exists", {R(0), R(7)}).val, 0);
        EXPECT_EQ(Call("ds_exists", {R(-1), R(3)}).val, 0);
    });
    EXPECT_EQ(report, "");
}

TEST_F(DsTables, PrecisionIsTheAbsoluteValueAndDecidesEquality) {
    const int32_t list = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(list), R(1.2)});
    EXPECT_EQ(Call("ds_list_find_index", {R(list), R(1.6)}).val, -1);
    // 1.2 and 1.6 are 0.4 apart: different before this call, equal once the precision is 0.5. The
    // sign is dropped.
    Call("ds_set_precision", {R(-0.5)});
    EXPECT_EQ(Ds_GetPrecision(), 0.5);
    EXPECT_EQ(Call("ds_list_find_index", {R(list), R(1.6)}).val, 0);
}

TEST_F(DsTables, ClearingDestroysMarkedChildrenOnceEvenThroughCycles) {
    const int32_t a = Handle(Call("ds_map_create"));
    const int32_t b = Handle(Call("ds_map_create"));
    const int32_t c = Handle(Call("ds_list_create"));
    Call("ds_map_add_map", {R(a), S("child"), R(b)});
    // The marks now run from a to b, from b to itself and to c, and from c back to a. Following
    // them without noting what is already being cleared would never end or would free a map twice.
    Call("ds_map_add_map", {R(b), S("self"), R(b)});
    Call("ds_map_add_list", {R(b), S("list"), R(c)});
    // The list marks map a, whose clear is still running when it is reached.
    Call("ds_list_add", {R(c), R(a)});
    // The handle was added as a plain number; only this mark on entry 0 makes it a child.
    Call("ds_list_mark_as_map", {R(c), R(0)});
    Call("ds_map_clear", {R(a)});
    EXPECT_EQ(Call("ds_exists", {R(b), R(1)}).val, 0);
    EXPECT_EQ(Call("ds_exists", {R(c), R(2)}).val, 0);
    EXPECT_EQ(Call("ds_exists", {R(a), R(1)}).val, 1) << "the map being cleared is not destroyed";
    EXPECT_EQ(Call("ds_map_size", {R(a)}).val, 0);
}

TEST_F(DsTables, DestroyAllEmptiesEveryTableAndResetsAsyncLoad) {
    Call("ds_list_create");
    Call("ds_map_create");
    Call("ds_grid_create", {R(2), R(2)});
    Call("ds_priority_create");
    DsMap_SetAsyncLoad(0);
    Ds_DestroyAll();
    EXPECT_EQ(DsMap_GetAsyncLoad(), -1);
    for (int kind = 1; kind <= 6; ++kind) EXPECT_EQ(Call("ds_exists", {R(0), R(kind)}).val, 0) << kind;
    // Slots are emptied but the table does not shrink, so used is no count of live lists.
    EXPECT_EQ(DsList_Table().used, 1) << "tables keep their used length";
}

TEST_F(DsTables, ExtensionEntriesBuildMarkedChildren) {
    const int32_t list = int32_t(DsList_New());
    const int32_t map = Handle(Call("ds_map_create"));
    DsList_AddMap(list, map);
    DsList_AddInt64(list, int64_t(1) << 40);
    EXPECT_TRUE(Call("ds_list_is_map", {R(list), R(0)}).val);
    EXPECT_EQ(ReportedBy([] { DsList_AddInt64(9, 1); }), "Data structure with index does not exist.");
    const int32_t inner = int32_t(DsList_New());
    DsMap_AddList(map, "items", inner);
    EXPECT_EQ(ReportedBy([&] { DsMap_AddList(map, "x", 99); }), "Invalid list index for value");
    EXPECT_EQ(ReportedBy([] { DsMap_AddValue(42, nullptr, nullptr); }), "Data structure with index 42, does not exist");
    EXPECT_TRUE(DsMap_AddString(map, "name", "quennet"));
    // "name" is taken by the string, so nothing is added and the answer is false. The checked
    // variant below answers false for a null key instead.
    EXPECT_FALSE(DsMap_AddReal(map, "name", 1));
    EXPECT_FALSE(DsMap_AddBoolChecked(map, nullptr, true));
    EXPECT_TRUE(DsMap_AddBoolChecked(map, "name", true)) << "true also when the key was there";
    // Clearing the list destroys the map marked in it, and through that map the inner list, two
    // levels down.
    DsList_ClearByIndex(list);
    EXPECT_EQ(Call("ds_exists", {R(map), R(1)}).val, 0);
    EXPECT_EQ(Call("ds_exists", {R(inner), R(2)}).val, 0) << "the map's own child went with it";

    // A null text means that the number is the value. "status" appears twice and the first one is
    // kept, so three records give two entries and 200 stays.
    const DsMapNamedValue values[] = {{"status", 200, nullptr}, {"result", 0, "ok"}, {"status", 1, nullptr}};
    const int32_t event = DsMap_CreateWith(3, values);
    EXPECT_EQ(Call("ds_map_size", {R(event)}).val, 2);
    EXPECT_EQ(Call("ds_map_find_value", {R(event), S("status")}).val, 200);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(event), S("result")})), "ok");
}

}  // namespace ds_table_test
