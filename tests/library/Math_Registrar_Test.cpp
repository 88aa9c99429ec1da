// The math registrar's rows: names, argument counts, order of groups and shared handlers, which
// compiled code's indices rest on.
#include <gtest/gtest.h>

#include "tests/library/Library_TestSupport.h"

namespace {

// Checks the function table's rows for this area against a fixed list. Each name is looked up to
// get its index, and that index gives the argument count or the handler to compare. One test walks
// the list for order and counts, the other checks that two spellings of a built-in lead to the
// same handler.
class MathRegistrarTest : public LibraryTest {};

struct ExpectedRow {
    const char* name;
    // -1 stands for a built-in that takes a varying number of arguments, such as min or choose.
    int32_t count;
};

// This area's rows in table order (the array and string groups sit between them).
const ExpectedRow kRows[] = {
    {"typeof", 1}, {"instanceof", 1}, {"is_real", 1}, {"is_string", 1}, {"is_array", 1}, {"is_ptr", 1},
    {"is_vec3", 1}, {"is_undefined", 1}, {"is_int32", 1}, {"is_vec4", 1}, {"is_int64", 1}, {"is_bool", 1},
    {"is_numeric", 1}, {"is_struct", 1}, {"is_method", 1}, {"is_matrix", 1}, {"method", 2},
    {"method_get_index", 1}, {"method_get_self", 1}, {"zkAsm", 1},
    {"random", 1}, {"random_range", 2}, {"irandom", 1}, {"irandom_range", 2}, {"random_set_seed", 1},
    {"random_get_seed", 0}, {"randomize", 0}, {"randomise", 0},
    {"abs", 1}, {"sign", 1}, {"round", 1}, {"floor", 1}, {"ceil", 1}, {"frac", 1}, {"sqrt", 1}, {"sqr", 1},
    {"exp", 1}, {"ln", 1}, {"log2", 1}, {"log10", 1}, {"is_nan", 1}, {"is_infinity", 1},
    {"sin", 1}, {"cos", 1}, {"tan", 1}, {"arcsin", 1}, {"arccos", 1}, {"arctan", 1}, {"arctan2", 2},
    {"dsin", 1}, {"dcos", 1}, {"dtan", 1}, {"darcsin", 1}, {"darccos", 1}, {"darctan", 1}, {"darctan2", 2},
    {"degtorad", 1}, {"radtodeg", 1}, {"power", 2}, {"logn", 2}, {"min", -1}, {"max", -1}, {"mean", -1},
    {"median", -1}, {"choose", -1}, {"clamp", 3}, {"lerp", 3},
    {"point_direction", 4}, {"point_distance", 4}, {"point_distance_3d", 6}, {"lengthdir_x", 2},
    {"lengthdir_y", 2}, {"dot_product", 4}, {"dot_product_3d", 6}, {"dot_product_normalised", 4},
    {"dot_product_normalized", 4}, {"dot_product_3d_normalised", 6}, {"dot_product_3d_normalized", 6},
    {"math_set_epsilon", 1}, {"math_get_epsilon", 0}, {"angle_difference", 1},
    {"weak_ref_create", 1}, {"weak_ref_alive", 1}, {"weak_ref_any_alive", -1},
};

// Indices must strictly rise but need not be adjacent, so rows of other groups may sit in between.
// Moving a row, or listing one twice, breaks the rise.
TEST_F(MathRegistrarTest, RowsComeInGroupOrderWithTheirCounts) {
    int32_t previous = -1;
    for (const ExpectedRow& row : kRows) {
        const int32_t index = Row(row.name);
        // Stops the test at a name that isn't found, so a negative index never reaches
        // Function_GetRow.
        ASSERT_GE(index, 0) << row.name;
        EXPECT_GT(index, previous) << row.name << " is out of order";
        previous = index;
        // Starts at -2 because -1 is a real count; a value left unwritten then can't match a row.
        int32_t count = -2;
        Function_GetRow(index, nullptr, nullptr, &count);
        EXPECT_EQ(count, row.count) << row.name;
    }
}

// Both spellings keep a row of their own, so only the handlers are compared, not the indices.
TEST_F(MathRegistrarTest, AliasesShareOneHandler) {
    const std::pair<const char*, const char*> aliases[] = {
        {"dot_product_normalised", "dot_product_normalized"},
        {"dot_product_3d_normalised", "dot_product_3d_normalized"},
        {"randomize", "randomise"},
    };
    for (const auto& [a, b] : aliases) {
        BuiltinHandler first = nullptr, second = nullptr;
        // Null is passed for the outputs this check doesn't need.
        Function_GetRow(Row(a), nullptr, &first, nullptr);
        Function_GetRow(Row(b), nullptr, &second, nullptr);
        EXPECT_EQ(first, second) << a;
    }
}

}  // namespace
