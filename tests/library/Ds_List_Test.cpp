/*
 * Checks lists at two levels: CDS_List directly, for growth and for what unused storage holds, and
 * the ds_list built-ins by name, for index rules, sorting, shuffling, nested ownership and
 * reports. Several tests rely on handles being handed out from 0 upwards, and create filler lists
 * so that a fixed number such as 3 or 7 names a live one. The shuffle tests count the random words
 * drawn as well as looking at the result, because a shuffle moves the generator on for whatever
 * draws next.
 */
#include "runner/library/ds/Ds_List.h"
#include "runner/library/math/Random.h"
#include "tests/library/Ds_TestSupport.h"

namespace ds_list_test {

namespace {
class DsLists : public DsFixture {
protected:
    CDS_List* List(int32_t handle) { return DsList_Table().Get(handle); }
    // Collects the numeric field of each value in order, so it is meant for lists of numbers.
    std::vector<double> Reals(int32_t handle) {
        std::vector<double> out;
        for (int32_t i = 0; i < List(handle)->Size(); ++i) out.push_back(List(handle)->GetItem(i)->val);
        return out;
    }
};
}  // namespace

TEST_F(DsLists, AddGrowsBySixteenThenByAnEighth) {
    CDS_List list;
    std::vector<int32_t> capacities;
    for (int i = 0; i < 200; ++i) {
        const RValue v = R(i);
        list.Add(&v);
        // Notes a capacity only when it changes, which turns 200 adds into the short series below.
        if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
    }
    // Sixteen is the smallest step. An eighth matches it at 128 and then takes over, rounded down:
    // 144 + 18 = 162, 162 + 20 = 182, 182 + 22 = 204.
    const std::vector<int32_t> expected = {16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204};
    EXPECT_EQ(capacities, expected);
    EXPECT_EQ(list.Size(), 200);
}

TEST_F(DsLists, SetTakesTheStorageBetweenAsItIs) {
    const RValue nine = R(9);
    CDS_List fresh;
    // Setting past the end makes the list six long. The five slots skipped over were never written
    // and read as real zeros.
    fresh.Set(5, &nine, nullptr);
    EXPECT_EQ(fresh.Size(), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(fresh.GetItem(i)->kind, VALUE_REAL) << i;

    CDS_List cleared;
    for (int i = 0; i < 3; ++i) cleared.Add(&nine);
    cleared.Clear();
    // Clear leaves its slots undefined, and a later Set that passes over them does not turn them
    // into zeros.
    cleared.Set(2, &nine, nullptr);
    EXPECT_EQ(cleared.GetItem(0)->kind, VALUE_UNDEFINED);
    EXPECT_EQ(cleared.GetItem(1)->kind, VALUE_UNDEFINED);

    CDS_List deleted;
    for (int i = 0; i < 3; ++i) deleted.Add(&nine);
    deleted.Delete(0);
    // After the delete the list has two values and slot 2 is spare. It reads as 0, not as the 9
    // that stood there before the others moved down.
    deleted.Set(3, &nine, nullptr);
    EXPECT_EQ(deleted.GetItem(2)->kind, VALUE_REAL);
    EXPECT_EQ(deleted.GetItem(2)->val, 0);
}

TEST_F(DsLists, InsertAcceptsZeroToCountOnly) {
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(l), R(1), R(2)});
    // With two values, position 2 is the end and appends. Once there are three, 4 lies one past
    // the allowed end and is ignored, as is -1.
    Call("ds_list_insert", {R(l), R(2), R(3)});
    Call("ds_list_insert", {R(l), R(4), R(4)});
    Call("ds_list_insert", {R(l), R(-1), R(4)});
    Call("ds_list_insert", {R(l), R(0), R(0)});
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 1, 2, 3}));
    // Replace and delete need an existing value, so with four values position 4 is already out of
    // range, though an insert would take it.
    Call("ds_list_replace", {R(l), R(4), R(9)});
    Call("ds_list_delete", {R(l), R(4)});
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 1, 2, 3}));
}

TEST_F(DsLists, SortAndFindIndexUseTheDsComparison) {
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(l), R(1), R(3), R(2)});
    Call("ds_list_sort", {R(l), R(0)});
    EXPECT_EQ(Reals(l), (std::vector<double>{3, 2, 1}));
    const int32_t s = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(s), S("b"), S("a")});
    Call("ds_list_sort", {R(s), R(1)});
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(s), R(0)})), "a");
    const int32_t f = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(f), R(0.50000000001)});
    // The two numbers differ by 1e-11, which the ds comparison treats as equal; an exact
    // comparison would not find the value.
    EXPECT_EQ(Call("ds_list_find_index", {R(f), R(0.5)}).val, 0);
    // Mixed kinds are no strict order; the sort must still stay inside the list.
    const int32_t m = Handle(Call("ds_list_create"));
    for (int i = 0; i < 50; ++i) Call("ds_list_add", {R(m), i % 3 == 0 ? RValue_MakeUndefined() : (i % 3 == 1 ? S("x") : R(i))});
    Call("ds_list_sort", {R(m), R(1)});
    EXPECT_EQ(Call("ds_list_size", {R(m)}).val, 50);
}

TEST_F(DsLists, ShuffleDrawsSixteenWordsPerValue) {
    const int32_t one = Handle(Call("ds_list_create"));
    // One value has nowhere to go, but its sixteen words are drawn all the same.
    Call("ds_list_add", {R(one), R(7)});
    Call("ds_list_shuffle", {R(one)});
    EXPECT_EQ(s_draws, 16);
    EXPECT_EQ(Reals(one), std::vector<double>{7});

    const int32_t l = Handle(Call("ds_list_create"));
    for (int i = 0; i < 10; ++i) Call("ds_list_add", {R(l), R(i)});
    // The count runs on from the first shuffle, so it is set back to get 10 * 16 = 160 for this
    // one.
    s_draws = 0;
    Call("ds_list_shuffle", {R(l)});
    EXPECT_EQ(s_draws, 160);
    std::vector<double> sorted = Reals(l);
    EXPECT_NE(sorted, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    // Sorting a copy shows that the shuffle only reordered: nothing was lost or doubled.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(DsLists, ShuffleDrawsSixteenWordsPerValueFromTheGameGenerator) {
    // With no source set, shuffles draw from the game's own generator, whose words cannot be
    // counted directly.
    Ds_SetRandomSource(nullptr);
    for (int32_t count : {0, 1, 3}) {
        const int32_t l = Handle(Call("ds_list_create"));
        for (int32_t i = 0; i < count; ++i) Call("ds_list_add", {R(l), R(i)});
        Random_SetSeed(7);
        Call("ds_list_shuffle", {R(l)});
        // The next word tells how far the shuffle moved the generator. From the same seed,
        // discarding 16 words per value must lead to the same word: none for an empty list, 48 for
        // three values.
        const uint32_t after = Random_Next();
        Random_SetSeed(7);
        for (int32_t i = 0; i < 16 * count; ++i) Random_Next();
        EXPECT_EQ(after, Random_Next()) << count << " values";
    }
}

TEST_F(DsLists, ClearDestroysMarkedChildrenButDeleteDoesNot) {
    // Eight lists take handles 0 to 7, so the 7 stored below is the handle of a real list that can
    // be destroyed.
    for (int i = 0; i < 8; ++i) Call("ds_list_create");
    const int32_t holder = Handle(Call("ds_list_create"));
    Call("ds_list_add", {R(holder), R(7)});
    const RValue marked = Call("ds_list_mark_as_list", {R(holder), R(0)});
    EXPECT_EQ(marked.kind, VALUE_REAL) << "copies come back without marks";
    EXPECT_TRUE(Call("ds_list_is_list", {R(holder), R(0)}).val);
    EXPECT_EQ(Call("ds_list_find_value", {R(holder), R(0)}).kind, VALUE_REAL);
    // Delete drops the marked entry without touching list 7. The clear that follows finds the
    // holder empty, so it has no child to destroy either.
    Call("ds_list_delete", {R(holder), R(0)});
    Call("ds_list_clear", {R(holder)});
    EXPECT_EQ(Call("ds_exists", {R(7), R(2)}).val, 1);
    Call("ds_list_add", {R(holder), R(7)});
    Call("ds_list_mark_as_list", {R(holder), R(0)});
    Call("ds_list_clear", {R(holder)});
    EXPECT_EQ(Call("ds_exists", {R(7), R(2)}).val, 0);
    // The holder is empty, so index 3 has no value to mark and the result is -1.
    EXPECT_EQ(Call("ds_list_mark_as_map", {R(holder), R(3)}).val, -1);
}

TEST_F(DsLists, BuiltinsReportBadHandlesAndNegativeIndexes) {
    const int32_t l = Handle(Call("ds_list_create"));
    Call("ds_list_destroy", {R(l)});
    EXPECT_EQ(ReportedBy([&] { Call("ds_list_size", {R(l)}); }), "Data structure with index does not exist.");
    // With the error suppressed the call still yields a proper real 0, so a caller that goes on
    // has a number to work with.
    const RValue size = CallSuppressed("ds_list_size", {R(l)});
    EXPECT_EQ(size.kind, VALUE_REAL);
    EXPECT_EQ(size.val, 0);
    EXPECT_EQ(ReportedBy([&] { Call("ds_list_destroy", {R(l)}); }), "") << "a second destroy is silent";
    const int32_t three = Handle(Call("ds_list_create"));
    // The list exists here, but a call with no value to add gives the same report.
    EXPECT_EQ(ReportedBy([&] { Call("ds_list_add", {R(three)}); }), "Data structure with index does not exist.");
    for (int i = 0; i < 3; ++i) Call("ds_list_create");
    // The plain form only prints to the console and goes on, while set_post raises its text as an
    // error report.
    EXPECT_EQ(ReportedBy([&] { Call("ds_list_set", {R(3), R(-1), R(5)}); }), "");
    EXPECT_EQ(Console(), "LIST 3 index is negative (-1)\n");
    EXPECT_EQ(Call("ds_list_size", {R(3)}).val, 0);
    EXPECT_EQ(ReportedBy([&] { Call("ds_list_set_post", {R(3), R(-1), R(5)}); }), "DS_LIST index is negative (-1)\n");
    // The largest int32 index would need a size one higher, which an int32 cannot hold, so the
    // value is refused before the list grows.
    Call("ds_list_set", {R(3), R(2147483647.0), R(5)});
    EXPECT_EQ(Call("ds_list_size", {R(3)}).val, 0) << "an index the list cannot grow to stores nothing";
    EXPECT_NE(Console().find("DS_LIST index is too large (2147483647)\n"), std::string::npos);
    Call("ds_list_set", {R(3), R(1), R(5)});
    // The post form gives back the value that was there before, 5, and the pre form the one just
    // stored, 7.
    EXPECT_EQ(Call("ds_list_set_post", {R(3), R(1), R(6)}).val, 5);
    EXPECT_EQ(Call("ds_list_set_pre", {R(3), R(1), R(7)}).val, 7);
}

}  // namespace ds_list_test
