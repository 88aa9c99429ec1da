// The debug tools' rectangle (__gdt_Rect) in the rig: its queries at the comparison tolerance and
// just past it, negative sizes of reversed corners, the edits and what they return, alignment and
// fitting, the three answers of is_in_rect, and the copies.
#include <array>
#include <vector>

#include "tests/game/DebugTools_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace debug_tools_rect_test {

using namespace debug_tools_fixture;
using Box = std::array<double, 4>;

// Fixture for rectangles living in the running game. A test builds one with NewRect, calls its
// methods by name and reads the edges back with Edges in the order x1, y1, x2, y2. Each call
// yields a ScriptCall holding an error text and a value, so a failing script can be checked like
// any other result.
class Rect : public DebugToolsRig {
protected:
    void SetUp() override {
        DebugToolsRig::SetUp();
        StartGame();
    }
    // rect.method(numbers...) with up to four numbers.
    rig::ScriptCall Run(const RValue& rect, const char* method, const std::vector<double>& a) {
        // The length of the list decides how many arguments the script sees, so an empty list
        // passes none rather than zeros. Four or more numbers take the default branch, which
        // passes the first four; a fifth would be dropped without an error.
        switch (a.size()) {
            case 0: return Method(rect, method);
            case 1: return Method(rect, method, a[0]);
            case 2: return Method(rect, method, a[0], a[1]);
            case 3: return Method(rect, method, a[0], a[1], a[2]);
            default: return Method(rect, method, a[0], a[1], a[2], a[3]);
        }
    }
};

TEST_F(Rect, QueriesMeasureAndContainPointsWithinTheTolerance) {
    // Yes and no are written as 1 and 0. The last row is the tight one: with x1 = 0 and x2 =
    // -0.000015, the point -0.000007 lies 0.000007 before the left edge and 0.000008 past the
    // right one, so it counts as inside only while the tolerance on each side is at least
    // 0.000008.
    struct Case {
        Box rect;
        const char* method;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {{0, 0, 10, 10}, "get_width", {}, 10},
        {{0, 0, 10, 10}, "get_height", {}, 10},
        {{0, 0, 10, 10}, "get_area", {}, 100},
        {{0, 0, 10, 10}, "get_center_x", {}, 5},
        {{0, 0, 10, 10}, "get_center_y", {}, 5},
        {{0, 0, 10, 10}, "contains_point", {10, 10}, 1},         // every edge is inside
        {{0, 0, 10, 10}, "contains_point", {0, 0}, 1},
        {{0, 0, 10, 10}, "contains_point", {10.000001, 5}, 1},   // within the epsilon outside
        {{0, 0, 10, 10}, "contains_point", {5, -0.000001}, 1},
        {{0, 0, 10, 10}, "contains_point", {10.001, 5}, 0},      // just past it
        {{0, 0, 10, 10}, "contains_point", {5, 10.001}, 0},
        {{10, 0, 0, 5}, "get_width", {}, -10},                   // reversed corners
        {{10, 0, 0, 5}, "get_area", {}, -50},
        {{10, 0, 0, 5}, "contains_point", {5, 2}, 0},
        {{0, 0, 0.000015, 10}, "contains_point", {0.000007, 5}, 1},
        {{0, 0, -0.000015, 10}, "contains_point", {-0.000007, 5}, 1},  // reversed within twice the epsilon
    };
    for (const Case& c : cases) {
        const qn::Value rect = NewRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        const rig::ScriptCall call = Run(rect, c.method, c.args);
        // The value means nothing after an error, so this check ends the test, while the EXPECT
        // lines below report a mismatch and go on to the next row.
        ASSERT_EQ(call.error, "") << c.method;
        // This holds for the contains_point rows too: their answer must arrive as a real number,
        // not as a boolean kind.
        EXPECT_EQ(call.value.Kind(), uint32_t(VALUE_REAL)) << c.method;
        EXPECT_DOUBLE_EQ(rig::Real(call.value), c.expected) << c.method << " of " << c.rect[0] << "," << c.rect[2];
        // Compared without a tolerance, so a query that wrote even a slightly changed edge back
        // would show here.
        EXPECT_EQ(Edges(rect), c.rect) << c.method << " changed nothing";
    }
}

TEST_F(Rect, EditsChangeTheRectangleAndGiveItBackForChaining) {
    // Each row starts from a new rectangle, so rows do not depend on their order. shrink treats
    // the axes apart: 3 off a 10 by 4 rectangle gives x from 3 to 7, but y would run from 3 to 1,
    // so both y edges land on the middle, 2. expand by -6 has no such stop, and 0 + 6 and 10 - 6
    // leave the corners reversed at 6 and 4.
    struct Case {
        Box start;
        const char* method;
        std::vector<double> args;
        // fit moves without resizing: x from 20 to 170 goes left by 70 until the right edge meets
        // 100, which leaves the left edge at -50. resize_to_fit_into keeps the top-left corner and
        // the shape: 20 by 10 into 100 by 100 grows by the smaller of the factors 5 and 10, to 100
        // by 50.
        Box expected;
    } cases[] = {
        {{0, 0, 10, 10}, "shrink", {6}, {5, 5, 5, 5}},           // past zero size: onto the centre
        {{0, 0, 10, 10}, "shrink", {-2}, {-2, -2, 12, 12}},
        {{0, 0, 10, 4}, "shrink", {3}, {3, 2, 7, 2}},            // one axis collapses, the other not
        {{0, 0, 10, 10}, "shrink_top", {15}, {0, 10, 10, 10}},    // clamped at the bottom edge
        {{0, 0, 10, 10}, "shrink_top", {-5}, {0, -5, 10, 10}},
        {{0, 0, 10, 10}, "expand", {-6}, {6, 6, 4, 4}},           // no collapse
        {{0, 0, 10, 10}, "expand", {2}, {-2, -2, 12, 12}},
        {{0, 0, 10, 10}, "expand_left", {3}, {-3, 0, 10, 10}},
        {{0, 0, 10, 10}, "expand_right", {3}, {0, 0, 13, 10}},
        {{0, 0, 10, 10}, "expand_top", {3}, {0, -3, 10, 10}},
        {{0, 0, 10, 10}, "expand_bottom", {3}, {0, 0, 10, 13}},
        {{0, 0, 10, 10}, "expand_to_fit_point", {-5, 20}, {-5, 0, 10, 20}},
        {{5, 5, 10, 10}, "scale", {2}, {10, 10, 20, 20}},         // about the origin
        {{0, 0, 10, 10}, "scale", {-1}, {-0.0, -0.0, -10, -10}},
        {{0, 0, 10, 10}, "translate", {3, -2}, {3, -2, 13, 8}},
        {{0, 0, 10, 10}, "align_top_left", {3, 4}, {3, 4, 13, 14}},
        {{0, 0, 10, 10}, "align_left", {20}, {20, 0, 30, 10}},
        {{0, 0, 10, 10}, "align_right", {50}, {40, 0, 50, 10}},
        {{0, 0, 10, 10}, "align_top", {20}, {0, 20, 10, 30}},
        {{0, 0, 10, 10}, "align_bottom", {50}, {0, 40, 10, 50}},
        {{0, 0, 10, 10}, "align_center", {50, 50}, {45, 45, 55, 55}},
        {{0, 0, 10, 10}, "align_center_horizontal", {50}, {45, 0, 55, 10}},
        {{0, 0, 10, 10}, "align_center_vertical", {50}, {0, 45, 10, 55}},
        {{20, 0, 170, 10}, "fit", {0, 0, 100, 100}, {-50, 0, 100, 10}},  // too wide: ends on the right
        {{-5, -5, 5, 5}, "fit", {0, 0, 100, 100}, {0, 0, 10, 10}},
        {{95, 95, 105, 105}, "fit", {0, 0, 100, 100}, {90, 90, 100, 100}},
        {{-0.000001, 0, 10, 10}, "fit_left", {0}, {-0.000001, 0, 10, 10}},  // within the epsilon: stays
        {{10, 10, 30, 20}, "resize_to_fit_into", {100, 100}, {10, 10, 110, 60}},
        {{10, 10, 20, 30}, "resize_to_fit_into", {100, 100}, {10, 10, 60, 110}},
        {{0, 0, 10, 10}, "resize_to_fit_into", {5, 5}, {0, 0, 5, 5}},  // equal shapes: by the width
        {{0, 0, 10, 10}, "set", {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        const qn::Value rect = NewRect(c.start[0], c.start[1], c.start[2], c.start[3]);
        const rig::ScriptCall call = Run(rect, c.method, c.args);
        ASSERT_EQ(call.error, "") << c.method;
        // Exact equality of four doubles. The -0.0 in the scale row still matches a plain zero,
        // since the two compare equal, but the fit_left row relies on exactness: its edge must
        // stay at -0.000001 and not be pulled to 0.
        EXPECT_EQ(Edges(rect), c.expected) << c.method << " from " << c.start[0] << "," << c.start[1];
        // Equal on two rectangles asks whether they are the same struct, not whether their edges
        // agree; the test of the copies below depends on the same rule.
        EXPECT_TRUE(qn::Equal(call.value, rect)) << c.method << " gives the rectangle itself";
    }
}

TEST_F(Rect, AChainedEditActsOnTheSameRectangle) {
    const qn::Value rect = NewRect(0, 0, 10, 10);
    const rig::ScriptCall moved = Method(rect, "translate", 5.0, 5.0);
    ASSERT_EQ(moved.error, "");
    // The second edit goes through the value that translate returned, while the edges are read
    // from rect. Had translate returned a copy, rect would have stopped at 5, 5, 15, 15 instead of
    // growing by 1 on each side.
    ASSERT_EQ(Method(moved.value, "expand", 1.0).error, "");
    EXPECT_EQ(Edges(rect), (Box{4, 4, 16, 16}));
}

TEST_F(Rect, AlignmentsAgainstAnotherRectangleMatchZeroOneOrTwoByEquality) {
    struct Case {
        const char* method;
        double align;
        Box expected;
    } cases[] = {
        {"align_horizontally", 0, {20, 0, 30, 10}},
        {"align_horizontally", 1, {65, 0, 75, 10}},
        {"align_horizontally", 1.000001, {65, 0, 75, 10}},  // within the epsilon of 1: centred
        {"align_horizontally", 2, {110, 0, 120, 10}},
        {"align_horizontally", 3, {0, 0, 10, 10}},           // no match: nothing moves
        {"align_horizontally", -1, {0, 0, 10, 10}},
        {"align_vertically", 0, {0, 40, 10, 50}},
        {"align_vertically", 1, {0, 65, 10, 75}},
        {"align_vertically", 2, {0, 90, 10, 100}},
        {"align_vertically", 1.5, {0, 0, 10, 10}},
    };
    // One target serves all rows. Its centre is 70 on both axes, so a centred 10 by 10 rectangle
    // starts at 65; at the far edges it starts at 120 - 10 = 110 across and 100 - 10 = 90 down.
    const qn::Value other = NewRect(20, 40, 120, 100);
    for (const Case& c : cases) {
        const qn::Value rect = NewRect(0, 0, 10, 10);
        const rig::ScriptCall call = Method(rect, c.method, other, c.align);
        ASSERT_EQ(call.error, "") << c.method << " " << c.align;
        EXPECT_EQ(Edges(rect), c.expected) << c.method << " " << c.align;
        EXPECT_TRUE(qn::Equal(call.value, rect)) << c.method << " " << c.align;
    }
    // A value that is no number matches nothing either; align runs both axes.
    const qn::Value rect = NewRect(0, 0, 10, 10);
    ASSERT_EQ(Method(rect, "align_horizontally", other, qn::Undefined()).error, "");
    EXPECT_EQ(Edges(rect), (Box{0, 0, 10, 10}));
    // rect is still at its starting place because the undefined alignment moved nothing. The first
    // number goes to the horizontal axis and the second to the vertical one: 2 gives x = 110, 1
    // gives y = 65.
    ASSERT_EQ(Method(rect, "align", other, 2.0, 1.0).error, "");
    EXPECT_EQ(Edges(rect), (Box{110, 65, 120, 75}));
    EXPECT_EQ(Edges(other), (Box{20, 40, 120, 100})) << "the other rectangle stays";
}

TEST_F(Rect, IsInRectGivesItsThreeAnswersAndGrowsToFitAnother) {
    // The answer is seen from the tested rectangle: 1 when it lies inside the other, 2 when the
    // two merely meet, 0 when they are apart. The third row shows the direction matters, since
    // enclosing the other gives 2, not 1.
    struct Case {
        Box rect;
        double expected;
    } cases[] = {
        {{2, 2, 4, 4}, 1},      // wholly inside
        {{5, 5, 15, 15}, 2},    // overlapping
        {{-5, -5, 15, 15}, 2},  // the other inside it
        {{10, 0, 20, 10}, 2},   // touching along an edge
        {{20, 20, 30, 30}, 0},  // apart
    };
    const qn::Value other = NewRect(0, 0, 10, 10);
    for (const Case& c : cases) {
        const qn::Value rect = NewRect(c.rect[0], c.rect[1], c.rect[2], c.rect[3]);
        const rig::ScriptCall call = Method(rect, "is_in_rect", other);
        ASSERT_EQ(call.error, "");
        EXPECT_EQ(rig::Real(call.value), c.expected) << c.rect[0] << "," << c.rect[1];
    }
    const qn::Value rect = NewRect(5, 5, 8, 20);
    ASSERT_EQ(Method(rect, "expand_to_fit_rectangle", other).error, "");
    // Each edge moves outward only where the other rectangle reaches further: left and top go from
    // 5 to 0 and right from 8 to 10, while the bottom stays at 20, already past 10.
    EXPECT_EQ(Edges(rect), (Box{0, 0, 10, 20}));
}

TEST_F(Rect, EqualsAndTheCopies) {
    const qn::Value a = NewRect(1, 2, 3, 4);
    const qn::Value near = NewRect(1.000001, 2, 3, 4.000001);
    // One edge off by 0.001 is enough to make the rectangles unequal, while near differs on two
    // edges by 0.000001 and still passes.
    const qn::Value far = NewRect(1, 2, 3.001, 4);
    EXPECT_EQ(rig::Real(Method(a, "equals", near).value), 1);
    EXPECT_EQ(rig::Real(Method(a, "equals", far).value), 0);

    const rig::ScriptCall copied = Method(a, "copied");
    ASSERT_EQ(copied.error, "");
    EXPECT_FALSE(qn::Equal(copied.value, a)) << "a rectangle of its own";
    EXPECT_EQ(rig::Text(Builtin("instanceof", copied.value)), "__gdt_Rect") << "named after its constructor";
    // Moves the copy to 11, 2, 13, 4. This also gives the copy_from check further down edges that
    // differ from those of a.
    ASSERT_EQ(Method(copied.value, "translate", 10.0, 0.0).error, "");
    EXPECT_EQ(Edges(a), (Box{1, 2, 3, 4})) << "changing the copy leaves the first";

    const qn::Value target = NewRect(0, 0, 0, 0);
    const rig::ScriptCall to = Method(a, "copy_to", target);
    ASSERT_EQ(to.error, "");
    // Unlike the edits, copy_to and copy_from return undefined, so a call cannot be chained onto
    // them.
    EXPECT_EQ(to.value.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Edges(target), (Box{1, 2, 3, 4}));
    const rig::ScriptCall from = Method(target, "copy_from", copied.value);
    ASSERT_EQ(from.error, "");
    EXPECT_EQ(from.value.Kind(), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Edges(target), (Box{11, 2, 13, 4}));
}

TEST_F(Rect, RectanglesShareTheirMethodsAndHoldOnlyTheirEdges) {
    const qn::Value a = NewRect(0, 0, 1, 1), b = NewRect(2, 2, 3, 3);
    // Equal method values on two rectangles mean that both reach one shared function instead of
    // each carrying its own.
    EXPECT_TRUE(qn::Equal(Get(a, "get_width"), Get(b, "get_width")));
    EXPECT_TRUE(qn::Equal(Get(a, "fit"), Get(b, "fit")));
    // The four names are the edges. A method or helper value stored on the instance would raise
    // this count.
    EXPECT_EQ(rig::Real(Builtin("variable_struct_names_count", a)), 4);
}

TEST_F(Rect, ARectangleWithoutArgumentsHasUndefinedEdgesAndCannotMeasure) {
    rig::ScriptCall made = Guarded([&](qn::Value& result) {
        qn::Frame frame("rig", nullptr);
        // Calls the constructor with no arguments at all, which a helper that takes four numbers
        // cannot do.
        qn::New(Global("__gdt_Rect"), nullptr, nullptr, result);
    });
    ASSERT_EQ(made.error, "");
    for (const char* edge : {"x1", "y1", "x2", "y2"}) EXPECT_EQ(Get(made.value, edge).Kind(), uint32_t(VALUE_UNDEFINED));
    const rig::ScriptCall width = Method(made.value, "get_width");
    EXPECT_NE(width.error.find("invalid type"), std::string::npos) << width.error;
    // set stores whatever it is given; an undefined amount fails at the first edge only.
    const qn::Value rect = NewRect(0, 0, 10, 10);
    EXPECT_NE(Method(rect, "shrink", qn::Undefined()).error, "");
    // The failing shrink must stop before it stores anything; a first edge written early would
    // leave the rectangle half changed.
    EXPECT_EQ(Edges(rect), (Box{0, 0, 10, 10}));
}

}  // namespace debug_tools_rect_test
