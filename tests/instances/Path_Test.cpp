// Paths: the computed polyline of straight and smooth, open and closed paths, positions at
// fractions of the length, run-time edits, the table's add, duplicate, assign and delete, and
// paths loaded from writer-made files (a corrupt path chunk is refused and the table kept).
#include <cmath>

#include "runner/instances/motion/Function_Path.h"
#include "runner/instances/motion/Path_Main.h"
#include "runner/runtime/errors/Error.h"
#include "tests/instances/Object_Game_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

namespace {

// Kind, closed flag and precision are set before the first point goes in, and each point's own
// speed is passed on. The default precision of 4 equals that of a new path, so callers that leave
// it out test the stock setting.
CPath MakePath(std::initializer_list<PathPoint> points, int32_t kind, bool closed, int32_t precision = 4) {
    CPath path;
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (const PathPoint& p : points) path.AddPoint(p.x, p.y, p.speed);
    return path;
}

// Neighbouring corners are 100 apart, so lengths are easy to trace: SQUARE measures 300 open and
// 400 closed, and CORNER, its first three points, measures 200 open. All speeds are equal, which
// keeps speed out of the position tests.
const std::initializer_list<PathPoint> SQUARE = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}};
const std::initializer_list<PathPoint> CORNER = {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}};

// Drops the other fields of a computed point so that a whole polyline compares in one EXPECT_EQ.
// The comparison is exact, which works because the expected coordinates, such as 87.5 or 3.125,
// are sums of powers of two and have exact float values.
std::vector<std::pair<float, float>> ComputedXY(const CPath& path) {
    std::vector<std::pair<float, float>> out;
    for (const PathComputedPoint& p : path.Computed()) out.emplace_back(p.x, p.y);
    return out;
}

// Compares the position within 1e-4 and leaves the speed unchecked. The fraction is printed on
// failure because one test calls this several times.
void ExpectAt(const CPath& path, double fraction, double x, double y) {
    const PathPosition p = path.GetPosition(fraction);
    EXPECT_NEAR(p.x, x, 1e-4) << "at " << fraction;
    EXPECT_NEAR(p.y, y, 1e-4) << "at " << fraction;
}

// With no points there is no polyline to walk, yet GetPosition still answers: the origin at speed
// 100. That differs from the default point GetPoint gives for a bad index, whose speed is 1.
TEST(PathRecord, ANewPathIsEmptyStraightClosedPrecisionFour) {
    const CPath path;
    EXPECT_EQ(path.GetNumber(), 0);
    EXPECT_EQ(path.GetKind(), PATH_KIND_STRAIGHT);
    EXPECT_TRUE(path.GetClosed());
    EXPECT_EQ(path.GetPrecision(), 4);
    EXPECT_EQ(path.GetLength(), 0);
    const PathPosition p = path.GetPosition(0.5);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.speed, 100);
}

// Closing adds the start once more at the end, so 4 points give 5 computed ones and 4 sides of
// 100. Fraction 0.125 is 50 along the first side, 0.5 is 200 along and lands on the third corner,
// and 0.875 is 350 along, halfway up the closing side at (0, 50).
TEST(PathRecord, AStraightClosedSquareReturnsToItsStart) {
    const CPath path = MakePath(SQUARE, PATH_KIND_STRAIGHT, true);
    EXPECT_EQ(path.Computed().size(), 5u);
    EXPECT_FLOAT_EQ(path.GetLength(), 400);
    ExpectAt(path, 0.5, 100, 100);
    ExpectAt(path, 0.125, 50, 0);
    ExpectAt(path, 0.875, 0, 50);
    ExpectAt(path, 1, 0, 0);
}

// Without the closing side the length is 300, so the same fraction 0.5 now means 150 along: one
// full side and 50 down the second, at (100, 50). Fraction 1 stays on the last point instead of
// returning to the first.
TEST(PathRecord, AStraightOpenSquareEndsAtItsLastPoint) {
    const CPath path = MakePath(SQUARE, PATH_KIND_STRAIGHT, false);
    EXPECT_EQ(path.Computed().size(), 4u);
    EXPECT_FLOAT_EQ(path.GetLength(), 300);
    ExpectAt(path, 0.5, 100, 50);
    ExpectAt(path, 1, 0, 100);
}

TEST(PathRecord, FractionsOutsideZeroToOneClampToTheEnds) {
    const CPath path = MakePath(SQUARE, PATH_KIND_STRAIGHT, false);
    ExpectAt(path, -1, 0, 0);
    ExpectAt(path, 1.5, 0, 100);
    // NaN fails ordinary range comparisons, so it needs an answer of its own: it counts as the
    // start of the path and must not leak into the coordinates.
    ExpectAt(path, std::nan(""), 0, 0);
}

// The speed falls from 100 to 50 over the span, so at 0.5 it is 100 - 0.5 * 50 = 75 and at 0.1 it
// is 100 - 0.1 * 50 = 95.
TEST(PathRecord, SpeedIsInterpolatedAlongASpan) {
    const CPath path = MakePath({{0, 0, 100}, {100, 0, 50}}, PATH_KIND_STRAIGHT, false);
    EXPECT_NEAR(path.GetSpeed(0.5), 75, 1e-4);
    EXPECT_NEAR(path.GetSpeed(0.1), 95, 1e-4);
}

// Sides of 30 and 40 give a segment of exactly 50, and half of it lies at x = 15. Closing two
// points adds the way back, 50 + 50 = 100.
TEST(PathRecord, ThreeFourFiveSegmentAndClosingIt) {
    CPath path = MakePath({{0, 0, 100}, {30, 40, 100}}, PATH_KIND_STRAIGHT, false);
    EXPECT_FLOAT_EQ(path.GetLength(), 50);
    EXPECT_NEAR(path.GetX(0.5), 15, 1e-4);
    // The flag changes after the points are in place, so the setter has to bring the polyline and
    // its length up to date; otherwise the length would still read 50.
    path.SetClosed(true);
    EXPECT_FLOAT_EQ(path.GetLength(), 100);
}

// Curves are built around inner points. Two points have none, so just the two ends come out and
// the smooth kind makes no difference.
TEST(PathRecord, ASmoothOpenPathOfTwoPointsIsTheStraightSegment) {
    const CPath path = MakePath({{0, 0, 100}, {30, 40, 100}}, PATH_KIND_SMOOTH, false);
    EXPECT_EQ(ComputedXY(path), (std::vector<std::pair<float, float>>{{0, 0}, {30, 40}}));
    EXPECT_FLOAT_EQ(path.GetLength(), 50);
}

// The curve runs from the midpoint (2, 0) through (4, 0) to the midpoint (4, 2). Its middle is x =
// 0.25 * 2 + 0.5 * 4 + 0.25 * 4 = 3.5 and y = 0.25 * 2 = 0.5. Precision 8 would allow many more
// points, but legs this short stop the subdivision after the first one.
TEST(PathRecord, ShortControlLegsEmitOnlyTheCurvesMiddle) {
    const CPath path = MakePath({{0, 0, 100}, {4, 0, 100}, {4, 4, 100}}, PATH_KIND_SMOOTH, false, 8);
    EXPECT_EQ(ComputedXY(path), (std::vector<std::pair<float, float>>{{0, 0}, {3.5f, 0.5f}, {4, 4}}));
}

// An open path adds its two ends apart from the curves, so they remain at precision 0 and the
// corner is cut straight across. A closed path consists of curve points alone, so nothing is left
// and its length is 0.
TEST(PathRecord, PrecisionZeroEmitsNoCurvePoints) {
    const CPath path = MakePath(CORNER, PATH_KIND_SMOOTH, false, 0);
    EXPECT_EQ(ComputedXY(path), (std::vector<std::pair<float, float>>{{0, 0}, {100, 100}}));
    const CPath closed = MakePath(CORNER, PATH_KIND_SMOOTH, true, 0);
    EXPECT_TRUE(closed.Computed().empty());
    EXPECT_EQ(closed.GetLength(), 0);
}

// The curve points lie on the quadratic curve from (50, 0) through (100, 0) to (100, 50) at
// u = 1/4, 1/2 and 3/4.
TEST(PathRecord, SmoothPathsSubdivideTheCurveToTheirPrecision) {
    // One level of subdivision yields the point at u = 1/2: x = 0.25 * 50 + 0.5 * 100 + 0.25 * 100
    // = 87.5 and y = 0.25 * 50 = 12.5. The second level splits both halves and adds u = 1/4 and u
    // = 3/4, in path order around the first point.
    const CPath one = MakePath(CORNER, PATH_KIND_SMOOTH, false, 1);
    EXPECT_EQ(ComputedXY(one), (std::vector<std::pair<float, float>>{{0, 0}, {87.5f, 12.5f}, {100, 100}}));
    const CPath two = MakePath(CORNER, PATH_KIND_SMOOTH, false, 2);
    EXPECT_EQ(ComputedXY(two), (std::vector<std::pair<float, float>>{
                                   {0, 0}, {71.875f, 3.125f}, {87.5f, 12.5f}, {96.875f, 28.125f}, {100, 100}}));
    // A curve yields at most 2^precision - 1 points.
    const CPath big = MakePath({{0, 0, 100}, {10000, 0, 100}, {10000, 10000, 100}}, PATH_KIND_SMOOTH, false, 8);
    // The two ends plus 2^8 - 1 = 255 curve points. The legs are 5000 long, far enough from the
    // short-leg limit that the precision alone decides the depth.
    EXPECT_EQ(big.Computed().size(), 2u + 255u);
}

// The straight path is 200 long, so its half is the corner itself. The smooth one has two spans of
// equal length, about 88.39, meeting at (87.5, 12.5), so that point is its half; a quarter is the
// middle of the first span, (43.75, 6.25).
TEST(PathRecord, SmoothAndStraightDifferAtTheSameFraction) {
    const CPath straight = MakePath(CORNER, PATH_KIND_STRAIGHT, false);
    const CPath smooth = MakePath(CORNER, PATH_KIND_SMOOTH, false, 1);
    ExpectAt(straight, 0.5, 100, 0);
    ExpectAt(smooth, 0.5, 87.5, 12.5);
    EXPECT_NEAR(smooth.GetLength(), 2 * std::sqrt(87.5 * 87.5 + 12.5 * 12.5), 1e-3);
    ExpectAt(smooth, 0.25, 43.75, 6.25);
}

TEST(PathRecord, ASmoothClosedPathIsALoopSymmetricUnderItsTurns) {
    const CPath path = MakePath(SQUARE, PATH_KIND_SMOOTH, true, 4);
    const auto& c = path.Computed();
    ASSERT_FALSE(c.empty());
    // The ends are compared exactly, not within a tolerance: the last computed point has to repeat
    // the first, or the loop would have a gap.
    EXPECT_EQ(c.front().x, c.back().x);
    EXPECT_EQ(c.front().y, c.back().y);
    // Four equal curves, one per corner: a quarter of the way on is the same point turned by 90
    // degrees about the centre (x, y) -> (100 - y, x).
    EXPECT_EQ((c.size() - 1) % 4, 0u);
    // The turn takes a point (x, y) to (100 - y, x), hence b.x against 100 - a.y and b.y against
    // a.x. For example, (50, 0) goes to (100, 50). The tolerance is wider than in ExpectAt because
    // the points found lie on chords reached through summed lengths.
    for (double t : {0.0, 0.1, 0.2}) {
        const PathPosition a = path.GetPosition(t), b = path.GetPosition(t + 0.25);
        EXPECT_NEAR(b.x, 100 - a.y, 1e-2) << t;
        EXPECT_NEAR(b.y, a.x, 1e-2) << t;
    }
    // The loop stays inside the square and shorter than its perimeter.
    EXPECT_LT(path.GetLength(), 400);
    // A loose floor. The four chords between neighbouring side midpoints are about 70.7 each,
    // 282.8 together, and curves bending out towards the corners are no shorter than that as long
    // as they are well subdivided.
    EXPECT_GT(path.GetLength(), 200);
}

// The two setters treat bad values differently. A kind other than 1 falls back to straight, even
// the large 5, while a precision is clamped to the nearer end of 0..8, so 20 becomes 8 and -3
// becomes 0.
TEST(PathRecord, KindAndPrecisionAreKeptToTheirRanges) {
    CPath path;
    for (int32_t kind : {5, 2, -1}) {
        path.SetKind(kind);
        EXPECT_EQ(path.GetKind(), PATH_KIND_STRAIGHT) << kind;
    }
    path.SetKind(1);
    EXPECT_EQ(path.GetKind(), PATH_KIND_SMOOTH);
    path.SetPrecision(20);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetPrecision(-3);
    EXPECT_EQ(path.GetPrecision(), 0);
}

// Inserting accepts indexes from 0 to the count, because the count means appending; changing and
// deleting stop one short of it. Calls outside those ranges are ignored and leave the points as
// they were.
TEST(PathRecord, PointEditsKeepTheirIndexRules) {
    CPath path = MakePath({{0, 0, 100}, {10, 0, 100}}, PATH_KIND_STRAIGHT, false);
    path.InsertPoint(2, 20, 0, 100);  // the count appends
    EXPECT_EQ(path.GetNumber(), 3);
    path.InsertPoint(4, 99, 99, 100);  // past the count: nothing
    path.InsertPoint(-1, 99, 99, 100);
    EXPECT_EQ(path.GetNumber(), 3);
    // Inserting at 0 moves the others up, so the x values are now -10, 0, 10 and 20, and the
    // length is 30.
    path.InsertPoint(0, -10, 0, 100);
    EXPECT_EQ(path.GetPoint(0).x, -10);
    EXPECT_FLOAT_EQ(path.GetLength(), 30);
    // Index 3 is the last of four points; moving it from 20 to 40 gives a length of 50. Index 4
    // equals the count, which is valid for inserting but not for changing.
    path.ChangePoint(3, 40, 0, 100);
    path.ChangePoint(4, 99, 99, 100);
    EXPECT_FLOAT_EQ(path.GetLength(), 50);
    path.DeletePoint(0);
    // The previous delete left three points, so index 3 is now out of range and this call does
    // nothing. The remaining x values 0, 10 and 40 give the length 40.
    path.DeletePoint(3);
    EXPECT_EQ(path.GetNumber(), 3);
    EXPECT_FLOAT_EQ(path.GetLength(), 40);
    // Outside the points: the shared default point.
    EXPECT_EQ(path.GetPoint(3).speed, 1);
    EXPECT_EQ(path.GetPoint(-1).x, 0);
}

// The settings chosen here, smooth, open and precision 6, all differ from those of a new path, so
// a ClearPoints that reset them to the defaults would be noticed.
TEST(PathRecord, ClearingPointsKeepsKindClosedAndPrecision) {
    CPath path = MakePath(SQUARE, PATH_KIND_SMOOTH, false, 6);
    path.ClearPoints();
    EXPECT_EQ(path.GetNumber(), 0);
    EXPECT_TRUE(path.Computed().empty());
    EXPECT_EQ(path.GetLength(), 0);
    EXPECT_EQ(path.GetKind(), PATH_KIND_SMOOTH);
    EXPECT_FALSE(path.GetClosed());
    EXPECT_EQ(path.GetPrecision(), 6);
}

// Append takes over the points and nothing else: the other path is smooth, closed and of precision
// 1, yet the result stays straight and open, with length 10 + 10 = 20.
TEST(PathRecord, AppendAndReverse) {
    CPath path = MakePath({{0, 0, 100}, {10, 0, 100}}, PATH_KIND_STRAIGHT, false);
    const CPath other = MakePath({{10, 10, 100}}, PATH_KIND_SMOOTH, true, 1);
    path.Append(other);
    EXPECT_EQ(path.GetNumber(), 3);
    EXPECT_EQ(path.GetKind(), PATH_KIND_STRAIGHT);
    EXPECT_FLOAT_EQ(path.GetLength(), 20);
    // Source and target are the same list here, so the points being read must not be disturbed by
    // those being added. The result is the three points twice over, which reversed starts at (10,
    // 10) and ends at (0, 0).
    path.Append(path);  // a path appended to itself doubles its points
    EXPECT_EQ(path.GetNumber(), 6);
    path.Reverse();
    EXPECT_EQ(path.GetPoint(0).y, 10);
    EXPECT_EQ(path.GetPoint(5).x, 0);
}

// One row of the shape table. The edit is a plain function pointer, so its lambda may not capture
// anything, and the expected pairs stand in the order of the path's points.
struct ShapeCase {
    const char* name;
    void (*edit)(CPath&);
    std::vector<std::pair<float, float>> expected;
};

// Worked from the points (0, 0), (100, 0) and (100, 50): flip gives y = 50 - y, mirror gives x =
// 100 - x, and scaling by 2 moves x = 0 to 50 + (0 - 50) * 2 = -50. Rotating by 90 turns an offset
// (dx, dy) into (dy, -dx), so (-50, -25) becomes (-25, 50), which is the point (25, 75). Shift
// does not depend on the centre.
TEST(PathRecord, ShapeEditsWorkAboutTheBoundingBoxCentre) {
    // Centre (50, 25).
    const std::vector<ShapeCase> cases = {
        {"shift", [](CPath& p) { p.Shift(5, -5); }, {{5, -5}, {105, -5}, {105, 45}}},
        {"flip", [](CPath& p) { p.Flip(); }, {{0, 50}, {100, 50}, {100, 0}}},
        {"mirror", [](CPath& p) { p.Mirror(); }, {{100, 0}, {0, 0}, {0, 50}}},
        {"scale", [](CPath& p) { p.Scale(2, 1); }, {{-50, 0}, {150, 0}, {150, 50}}},
        {"rotate", [](CPath& p) { p.Rotate(90); }, {{25, 75}, {25, -25}, {75, -25}}},
    };
    for (const ShapeCase& c : cases) {
        CPath path = MakePath({{0, 0, 100}, {100, 0, 100}, {100, 50, 100}}, PATH_KIND_STRAIGHT, false);
        c.edit(path);
        ASSERT_EQ(path.GetNumber(), 3) << c.name;
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(path.GetPoint(i).x, c.expected[size_t(i)].first, 1e-3) << c.name << " " << i;
            EXPECT_NEAR(path.GetPoint(i).y, c.expected[size_t(i)].second, 1e-3) << c.name << " " << i;
        }
        // The polyline follows the edit.
        EXPECT_NEAR(path.Computed()[0].x, c.expected[0].first, 1e-3) << c.name;
    }
    CPath empty;
    // Without points there is no bounding box to take a centre from, so an edit that needs one has
    // to cope with an empty path and leave it empty.
    empty.Rotate(45);
    EXPECT_EQ(empty.GetNumber(), 0);
}

class PathTableTest : public ObjectGameFixture {
protected:
    // The path table is global and outlives a test, and the tests rely on exact indexes, so it is
    // emptied once the base fixture is ready and again before the base is torn down.
    void SetUp() override {
        ObjectGameFixture::SetUp();
        Path_FreeAll();
    }
    void TearDown() override {
        Path_FreeAll();
        ObjectGameFixture::TearDown();
    }
    // Three slots with different settings: a closed straight square whose third point has speed
    // 50, an empty slot in the middle, and an open smooth curve of precision 2. The gap lies
    // between two real paths so that a loader closing it up would shift pthCurve from 2 to 1.
    static DataFileDesc Game() {
        DataFileDesc d;
        d.objects = {{"objRunner"}};
        d.paths = {{"pthSquare", 0, true, 4, {{0, 0, 100}, {100, 0, 100}, {100, 100, 50}, {0, 100, 100}}},
                   {"pthGone", 0, true, 4, {}, true},
                   {"pthCurve", 1, false, 2, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}}};
        return d;
    }
};

// An empty slot keeps its index but counts as missing: it is left out of Path_Count, has the name
// "<undefined>" and cannot be found by the name it was written with. The curve's 5 computed points
// are its two ends and 2^2 - 1 = 3 between them.
TEST_F(PathTableTest, PathsComeFromTheDataFileWithEmptySlotsKept) {
    ASSERT_TRUE(Load(Game())) << output;
    EXPECT_EQ(Path_SlotCount(), 3);
    EXPECT_EQ(Path_Count(), 2) << "the resource count leaves the empty slot out";
    EXPECT_TRUE(Path_Exists(0));
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    EXPECT_STREQ(Path_GetName(2), "pthCurve");
    EXPECT_EQ(Path_FindByName("pthCurve"), 2);
    EXPECT_EQ(Path_FindByName("pthGone"), -1);
    const CPath* square = Path_GetData(0);
    ASSERT_NE(square, nullptr);
    EXPECT_FLOAT_EQ(square->GetLength(), 400);
    EXPECT_EQ(square->GetPoint(2).speed, 50);
    const CPath* curve = Path_GetData(2);
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->GetKind(), PATH_KIND_SMOOTH);
    EXPECT_FALSE(curve->GetClosed());
    EXPECT_EQ(curve->GetPrecision(), 2);
    EXPECT_EQ(curve->Computed().size(), 5u);
}

// What a manifest line leaves out takes a default: pthLoop is closed without saying so, and a
// point without a third number gets speed 100. Fractional and negative coordinates are accepted.
TEST_F(PathTableTest, TheManifestDescribesPaths) {
    DataFileDesc d;
    std::string error;
    ASSERT_TRUE(DataFile_ParseManifest("path pthLoop smooth precision=3\n"
                                       "point pthLoop 0 0\n"
                                       "point pthLoop 100 0 50\n"
                                       "point pthLoop 100 100\n"
                                       "path pthLine open\n"
                                       "point pthLine 0.5 -2\n",
                                       &d, &error))
        << error;
    ASSERT_TRUE(Load(d)) << output;
    const CPath* loop = Path_GetData(Path_FindByName("pthLoop"));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->GetKind(), PATH_KIND_SMOOTH);
    EXPECT_TRUE(loop->GetClosed());
    EXPECT_EQ(loop->GetPrecision(), 3);
    EXPECT_EQ(loop->GetPoint(1).speed, 50);
    EXPECT_EQ(loop->GetPoint(2).speed, 100);
    const CPath* line = Path_GetData(Path_FindByName("pthLine"));
    ASSERT_NE(line, nullptr);
    EXPECT_FALSE(line->GetClosed());
    EXPECT_EQ(line->GetPoint(0).x, 0.5f);
    // Three ways to be refused: a point for a path not declared before it, an unknown word on a
    // path line, and a coordinate that is not a number.
    for (const char* bad : {"point pthNone 1 2\n", "path p wobbly\n", "path p\npoint p 1 x\n"}) {
        DataFileDesc spoiled;
        EXPECT_FALSE(DataFile_ParseManifest(bad, &spoiled, &error)) << bad;
    }
}

// New indexes follow the loaded slots 0 to 2, and the default name is built from the index. A
// deleted slot is not handed out again: after 3 is deleted the next path is 5, so a stale index
// cannot come to mean a different path.
TEST_F(PathTableTest, RunTimePathsComeAfterTheLoadedOnes) {
    ASSERT_TRUE(Load(Game())) << output;
    EXPECT_EQ(Path_Add(), 3);
    EXPECT_EQ(Path_Add(), 4);
    EXPECT_STREQ(Path_GetName(3), "__newpath3");
    EXPECT_STREQ(Path_GetName(4), "__newpath4");
    EXPECT_TRUE(Path_Delete(3));
    EXPECT_FALSE(Path_Delete(3));
    EXPECT_FALSE(Path_Exists(3));
    EXPECT_STREQ(Path_GetName(3), "<undefined>");
    EXPECT_EQ(Path_Add(), 5);
    // Slot 1 is the empty one from the file. The failed duplicate takes up no index, as the next
    // copy gets 6, right after 5.
    EXPECT_EQ(Path_Duplicate(1), -1);
    const int32_t copy = Path_Duplicate(0);
    EXPECT_EQ(copy, 6);
    EXPECT_STREQ(Path_GetName(copy), "__newpath6");
    EXPECT_FLOAT_EQ(Path_GetData(copy)->GetLength(), 400);
    // The copy is its own: editing it leaves the source alone.
    Path_GetData(copy)->ClearPoints();
    EXPECT_FLOAT_EQ(Path_GetData(0)->GetLength(), 400);
}

// The target needs a slot but not a path, so the empty slot 1 can be filled; the source has to
// exist. Kind, precision and points all come across, and the computed polyline with them.
TEST_F(PathTableTest, AssignCopiesIntoEmptySlotsAndRefusesItself) {
    ASSERT_TRUE(Load(Game())) << output;
    EXPECT_TRUE(Path_Assign(1, 2));
    ASSERT_TRUE(Path_Exists(1));
    EXPECT_EQ(Path_GetData(1)->GetKind(), PATH_KIND_SMOOTH);
    EXPECT_EQ(Path_GetData(1)->GetPrecision(), 2);
    EXPECT_EQ(Path_GetData(1)->Computed().size(), 5u);
    EXPECT_FALSE(Path_Assign(3, 0));   // target past the table
    EXPECT_FALSE(Path_Assign(0, 9));   // no such source
    EXPECT_FALSE(Path_Assign(-1, 0));
    // The three refusals above are silent at this level and are told by the return value alone.
    // Assigning a path to itself is the one refusal here that also reports an error.
    EXPECT_EQ(std::string(Error_LastText()), "");
    ExpectError("ERROR: Can not assign a path to itself!");
    EXPECT_FALSE(Path_Assign(0, 0));
    // Searched for within the text rather than compared, because the reporter puts a header around
    // the message.
    EXPECT_NE(std::string(Error_LastText()).find("ERROR: Can not assign a path to itself!"), std::string::npos);
}

// Loaded and added paths go alike, and so do their slots: the count falls from 4 to 0 instead of
// leaving empty slots behind.
TEST_F(PathTableTest, GameEndFreesEveryPath) {
    ASSERT_TRUE(Load(Game())) << output;
    Path_Add();
    Path_FreeAll();
    EXPECT_EQ(Path_SlotCount(), 0);
    EXPECT_FALSE(Path_Exists(0));
}

// One way to damage a path before it is written, with the message the loader has to print for it.
struct CorruptPathCase {
    const char* name;
    void (*spoil)(DataFilePath&);
    const char* message;
};

// The values 9 and -1 lie just outside the precision range 0..8. The damage is in the last of
// three paths, so a loader that stored paths while still reading would have changed the table
// before noticing it.
TEST_F(PathTableTest, ACorruptPathChunkIsRefusedAndTheTableKept) {
    const std::vector<CorruptPathCase> cases = {
        {"points past the chunk", [](DataFilePath& p) { p.rawPointCount = 1000000; },
         "Path 2: the points do not fit in the chunk"},
        {"negative point count", [](DataFilePath& p) { p.rawPointCount = -1; },
         "Path 2: the points do not fit in the chunk"},
        {"precision above 8", [](DataFilePath& p) { p.precision = 9; }, "Path 2: the precision is outside 0..8"},
        {"negative precision", [](DataFilePath& p) { p.precision = -1; }, "Path 2: the precision is outside 0..8"},
    };
    for (const CorruptPathCase& c : cases) {
        CleanTables();
        Path_FreeAll();
        // A path that was there before the load tells a table left alone from one that was
        // emptied: after the refusal there must still be one slot, holding the point (7, 8).
        const int32_t kept = Path_Add();
        Path_GetData(kept)->AddPoint(7, 8, 100);
        DataFileDesc d = Game();
        c.spoil(d.paths[2]);
        EXPECT_FALSE(Load(d)) << c.name;
        EXPECT_TRUE(Printed(c.message)) << c.name << ": " << output;
        EXPECT_TRUE(GameData_Fault().set) << c.name;
        EXPECT_EQ(Path_SlotCount(), 1) << c.name;
        ASSERT_TRUE(Path_Exists(kept)) << c.name;
        EXPECT_EQ(Path_GetData(kept)->GetPoint(0).x, 7) << c.name;
    }
}

TEST_F(PathTableTest, DrawingVerticesFollowThePath) {
    // A new path is closed by default, which is why the four points below measure 400 without a
    // call to SetClosed.
    const int32_t index = Path_Add();
    CPath* path = Path_GetData(index);
    for (const PathPoint& p : SQUARE) path->AddPoint(p.x, p.y, p.speed);
    // Length 400: 100 steps, and one more for a closed path.
    const std::vector<PathPoint> absolute = Path_DrawVertices(index, 0, 0, true);
    ASSERT_EQ(absolute.size(), 101u);
    // The vertices are spaced by the full count of 101, not by the 100 steps: vertex 25 lies at 25
    // / 101 * 400 = 99.0099, just short of the corner at 100.
    EXPECT_FLOAT_EQ(absolute[25].x, 99.00990f);
    // With the flag false the path is moved so that it starts at the given position.
    const std::vector<PathPoint> moved = Path_DrawVertices(index, 10, 20, false);
    EXPECT_FLOAT_EQ(moved[0].x, 10);
    EXPECT_FLOAT_EQ(moved[0].y, 20);
    path->SetClosed(false);
    // 300 / 4 = 75 steps, and an open path gets no extra vertex.
    EXPECT_EQ(Path_DrawVertices(index, 0, 0, true).size(), 75u);
    path->ClearPoints();
    path->AddPoint(0, 0, 100);
    path->AddPoint(1, 0, 100);  // length 1: rounds to no step
    path->SetClosed(false);
    EXPECT_TRUE(Path_DrawVertices(index, 0, 0, true).empty());
    EXPECT_TRUE(Path_DrawVertices(99, 0, 0, true).empty());
}

}  // namespace

namespace {

// The path built-ins, called by name as compiled code calls them.
class PathBuiltins : public PathTableTest {
protected:
    // The registration makes the names below resolvable. The base has already emptied the table,
    // so the first path_add of a test gives index 0.
    void SetUp() override {
        PathTableTest::SetUp();
        Path_RegisterBuiltins();
    }
    static RValue CallWith(const char* name, std::vector<RValue> args) {
        return CallBuiltinHandler(name, std::move(args));
    }
    // Since NaN equals nothing, a call that answers something other than a real fails an EXPECT_EQ
    // on its result. That includes a bool, so path_exists must answer the real 1 here, not true.
    static double Real(const char* name, const std::vector<double>& arguments) {
        std::vector<RValue> args;
        for (double a : arguments) args.push_back(RValue_MakeReal(a));
        // The edits leave the result undefined: NaN then.
        const RValue r = CallWith(name, args);
        return RValue_Kind(&r) == VALUE_REAL ? r.val : std::nan("");
    }
    // The text is copied out before the result is freed, as the string belongs to that result. A
    // non-string answer shows up as "?", which matches no expected name.
    static std::string Name(double index) {
        RValue r = CallWith("path_get_name", {RValue_MakeReal(index)});
        std::string text = RValue_Kind(&r) == VALUE_STRING ? ZKGetString(&r, 0) : "?";
        RValue_Free(&r);
        return text;
    }
    // The message of the error reported since the last look ("" when none), and a clean slate:
    // after one error the reporter keeps the first until reset. A test that looks has seen it.
    static std::string LastError() {
        // Copied first, because the reset on the next line clears what the reporter holds.
        std::string text = Error_LastText();
        Error_ResetForTest();
        // The message proper follows the first run of three newlines; skipping those 3 characters
        // leaves the body. A text without that separator is kept whole.
        const size_t body = text.find("\n\n\n");
        if (body != std::string::npos) text = text.substr(body + 3);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        if (!text.empty()) ErrorWatch::Acknowledge(text);
        return text;
    }
};

TEST_F(PathBuiltins, ANewPathReportsItsDefaults) {
    const double p = Real("path_add", {});
    EXPECT_EQ(Real("path_exists", {p}), 1);
    EXPECT_EQ(Real("path_get_kind", {p}), 0);
    EXPECT_EQ(Real("path_get_closed", {p}), 1);
    EXPECT_EQ(Real("path_get_precision", {p}), 4);
    EXPECT_EQ(Real("path_get_number", {p}), 0);
    EXPECT_EQ(Real("path_get_length", {p}), 0);
    EXPECT_EQ(Name(p), "__newpath0");
}

// Two answers are 0 rather than -1: path_exists and path_get_closed. The table is empty in this
// test, so index 3 lies past its end and -1 before its start.
TEST_F(PathBuiltins, MissingPathsGiveTheNeutralAnswers) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    };
    const std::vector<Case> cases = {
        {"path_exists", {3}, 0},          {"path_get_length", {3}, -1},     {"path_get_kind", {3}, -1},
        {"path_get_closed", {3}, 0},      {"path_get_precision", {3}, -1},  {"path_get_number", {3}, -1},
        {"path_get_point_x", {3, 0}, -1}, {"path_get_point_speed", {-1, 0}, -1}, {"path_get_x", {3, 0.5}, -1},
        {"path_get_y", {3, 0.5}, -1},     {"path_get_speed", {3, 0.5}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Real(c.name, c.args), c.expected) << c.name;
    EXPECT_EQ(Name(3), "<undefined>");
    // The arguments after a missing path are not read: a string there raises no type error.
    const RValue r = CallWith("path_get_x", {RValue_MakeReal(3), RValue_MakeUndefined()});
    EXPECT_EQ(r.val, -1);
    CallWith("path_add_point", {RValue_MakeReal(3), RValue_MakeUndefined(), RValue_MakeUndefined(),
                                RValue_MakeUndefined()});
    EXPECT_EQ(LastError(), "");
}

// One path is carried through the whole test, so the order of calls matters: each expected number
// depends on the edits before it.
TEST_F(PathBuiltins, EditsAndQueriesThroughTheBuiltins) {
    const double p = Real("path_add", {});
    Real("path_set_closed", {p, 0});
    Real("path_add_point", {p, 0, 0, 100});
    Real("path_add_point", {p, 30, 40, 50});
    EXPECT_FLOAT_EQ(Real("path_get_length", {p}), 50);
    EXPECT_FLOAT_EQ(Real("path_get_x", {p, 0.5}), 15);
    EXPECT_FLOAT_EQ(Real("path_get_speed", {p, 0.5}), 75);
    EXPECT_EQ(Real("path_get_x", {p, -1}), Real("path_get_x", {p, 0}));
    EXPECT_EQ(Real("path_get_x", {p, 2}), Real("path_get_x", {p, 1}));
    EXPECT_EQ(Real("path_get_point_speed", {p, 5}), 1);
    EXPECT_EQ(Real("path_get_point_y", {p, 1}), 40);
    Real("path_set_closed", {p, 1});
    EXPECT_FLOAT_EQ(Real("path_get_length", {p}), 100);
    Real("path_insert_point", {p, 2, 0, 40, 100});  // the count appends
    EXPECT_EQ(Real("path_get_number", {p}), 3);
    Real("path_insert_point", {p, 4, 9, 9, 100});  // the count plus one: nothing
    EXPECT_EQ(Real("path_get_number", {p}), 3);
    Real("path_change_point", {p, 0, 10, 0, 100});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 10);
    // The points were (10, 0), (30, 40) and (0, 40); without the first, (30, 40) and (0, 40)
    // remain for the shape edits below.
    Real("path_delete_point", {p, 0});
    EXPECT_EQ(Real("path_get_number", {p}), 2);
    Real("path_set_kind", {p, 2});
    EXPECT_EQ(Real("path_get_kind", {p}), 0);
    Real("path_set_kind", {p, 1});
    EXPECT_EQ(Real("path_get_kind", {p}), 1);
    Real("path_set_precision", {p, 20});
    EXPECT_EQ(Real("path_get_precision", {p}), 8);
    Real("path_set_precision", {p, -3});
    EXPECT_EQ(Real("path_get_precision", {p}), 0);
    // The points become (35, 45) and (5, 45), and reversing puts (5, 45) first. The box then spans
    // x from 5 to 35 with its centre at 20, so mirroring takes 5 to 35. Both y values are 45, so
    // flipping leaves them alone.
    Real("path_shift", {p, 5, 5});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 35);
    Real("path_reverse", {p});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 5);
    Real("path_mirror", {p});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 35);
    Real("path_flip", {p});
    EXPECT_EQ(Real("path_get_point_y", {p, 0}), 45);
    // About the centre 20, x = 35 goes to 20 + 15 * 2 = 50 and x = 5 goes to -10. Half a turn then
    // swaps the two, which puts the first point at -10, within rounding.
    Real("path_rescale", {p, 2, 1});
    EXPECT_EQ(Real("path_get_point_x", {p, 0}), 50);
    Real("path_rotate", {p, 180});
    EXPECT_NEAR(Real("path_get_point_x", {p, 0}), -10, 1e-3);
    Real("path_clear_points", {p});
    EXPECT_EQ(Real("path_get_number", {p}), 0);
    EXPECT_EQ(Real("path_get_kind", {p}), 1);
    EXPECT_EQ(Real("path_get_closed", {p}), 1);
    EXPECT_EQ(Real("path_get_precision", {p}), 0);
}

// LastError is called after each expected failure because the reporter holds on to its first
// error; without that reset the next check would read the old message.
TEST_F(PathBuiltins, TableChangesAndTheirErrors) {
    const double a = Real("path_add", {});
    Real("path_add_point", {a, 1, 2, 100});
    const double copy = Real("path_duplicate", {a});
    EXPECT_EQ(copy, 1);
    EXPECT_EQ(Real("path_get_point_y", {copy, 0}), 2);

    // The built-in answers 0 here, where Path_Duplicate answers -1 for a missing source. Since 0
    // is also the index of a real path, the reported error is what shows the failure.
    EXPECT_EQ(Real("path_duplicate", {7}), 0);
    EXPECT_EQ(LastError(), "Trying to duplicate non-existing path.");

    Real("path_append", {a, 9});
    EXPECT_EQ(LastError(), "Appending a non-existing path.");
    EXPECT_EQ(Real("path_get_number", {a}), 1);
    Real("path_append", {9, a});
    EXPECT_EQ(LastError(), "Appending to non-existing path.");
    Real("path_append", {a, copy});
    EXPECT_EQ(Real("path_get_number", {a}), 2);

    EXPECT_EQ(Real("path_assign", {a, a}), 0);
    EXPECT_EQ(LastError(), "ERROR: Can not assign a path to itself!");
    // Path_Assign refuses a missing source silently; through the built-in the same refusal also
    // raises an error.
    EXPECT_EQ(Real("path_assign", {a, 9}), 0);
    EXPECT_EQ(LastError(), "Error assigning a path.");
    EXPECT_EQ(Real("path_assign", {copy, a}), 1);
    EXPECT_EQ(Real("path_get_number", {copy}), 2);

    EXPECT_EQ(Real("path_delete", {a}), 1);
    EXPECT_EQ(Real("path_exists", {a}), 0);
    EXPECT_EQ(Name(a), "<undefined>");
    EXPECT_EQ(Real("path_delete", {a}), 0);
    EXPECT_EQ(LastError(), "Trying to delete non-existing path.");
    // Index 0 is free again, yet the new path gets 2: the built-in does not reuse a deleted slot
    // either.
    EXPECT_EQ(Real("path_add", {}), 2);
}

}  // namespace
