// The state difference report between two saved blocks: the byte position, the fields and the
// values that differ, each named by its instance's position and its path, and the lines that say
// the two states are shaped differently.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/rollback/state/Rollback_StateDiff.h"
#include "tests/rollback/Rollback_TestSupport.h"

namespace {

constexpr const char* HEADER = "============= Diff =============";
constexpr const char* FOOTER = "=========== End Diff ===========";
constexpr size_t EMPTY_RECORD = RECORD_FIXED + 4;  // with its variable count 0
constexpr size_t X_IN_RECORD = 16 * 4;             // i_x follows sixteen 4-byte fields

// The helper runs the report into a console of its own and hands back the body lines, so a test
// can compare a whole report with an exact list. The first body line is the byte position.
class StateDiff_Test : public RollbackRoomFixture {
protected:
    // The report's lines between the header and the footer (both checked).
    std::vector<std::string> Diff(const SavedState& base, const SavedState& rollback) {
        LineConsole console;
        StateDiff diff(&console);
        diff.Run(base.block.data(), base.block.size(), rollback.block.data(), rollback.block.size());
        std::vector<std::string> lines = console.Lines();
        // EXPECT_GE records a failure but carries on, so the early return is needed: front() and
        // back() on an empty list are undefined, and with a single line begin() + 1 would lie past
        // end() - 1.
        EXPECT_GE(lines.size(), 2u);
        if (lines.size() < 2) return lines;
        EXPECT_EQ(lines.front(), HEADER);
        EXPECT_EQ(lines.back(), FOOTER);
        return {lines.begin() + 1, lines.end() - 1};
    }
    static std::string At(size_t position) { return "Diff at byte position " + std::to_string(position); }
};

// The gear holds itself under "me" and is reached again from the car and from its list, so the
// comparison has to cope with a cycle and a shared struct to finish at all.
TEST_F(StateDiff_Test, IdenticalStatesReportOnlyTheirLength) {
    CInstance* car = Make(CAR, 10, 20);
    ZKObjectBase* gear = NewPlainStruct();
    Set(gear, "me", RValue_MakeObject(gear));
    SetText(gear, "name", "gear");
    Set(car, "gear", RValue_MakeObject(gear));
    Set(car, "list", NewArray({RValue_MakeReal(1), RValue_MakeObject(gear)}));
    Make(CRATE);
    const SavedState saved = Save();
    // With no byte different, the position is the block's length, one past its last byte, and no
    // other line may follow.
    EXPECT_EQ(Diff(saved, saved), std::vector<std::string>{At(saved.block.size())});
}

TEST_F(StateDiff_Test, OneChangedFieldGivesItsPositionAndOneLine) {
    Make(CAR, 10, 20);
    CInstance* second = Make(CAR, 30, 40);
    const SavedState base = Save();
    // The change is in the second record, so the position counts one whole empty record before it.
    // As little-endian floats 30 is 00 00 F0 41 and 31 is 00 00 F8 41, which gives the + 2 below.
    second->x = 31;
    const SavedState rollback = Save();
    // 30 and 31 as floats first differ in their third byte.
    EXPECT_EQ(Diff(base, rollback),
              (std::vector<std::string>{At(FIRST_RECORD + EMPTY_RECORD + X_IN_RECORD + 2),
                                        "Instance 1 (obj_car) diff in i_x: 30.000000 31.000000"}));
}

TEST_F(StateDiff_Test, RealsAreComparedAsFloatsAndNaNsAlwaysDiffer) {
    CInstance* car = Make(CAR);
    // Near 0.1 neighbouring floats lie about 7e-9 apart, so adding 1e-12 later gives the same
    // float and "fine" gets no line, although the saved doubles differ.
    Set(car, "fine", RValue_MakeReal(0.1));
    Set(car, "coarse", RValue_MakeReal(1));
    // Nothing touches y between the two saves; it is reported because NaN is unequal even to
    // itself.
    car->y = NAN;
    const SavedState base = Save();
    Set(car, "fine", RValue_MakeReal(0.1 + 1e-12));
    Set(car, "coarse", RValue_MakeReal(2));
    const SavedState rollback = Save();
    std::vector<std::string> lines = Diff(base, rollback);
    ASSERT_FALSE(lines.empty());
    // Drops the position line, which is not under test here. The assertion before it matters, as
    // erasing begin() of an empty vector is undefined.
    lines.erase(lines.begin());
    EXPECT_EQ(lines, (std::vector<std::string>{"Instance 0 (obj_car) diff in i_y: nan nan",
                                               "Instance 0 (obj_car) diff in varMap.coarse: 1.000000 2.000000"}));
}

// A peer's block may give a bool any real: compared as the int it truncates to, saturated.
TEST_F(StateDiff_Test, BoolsOutsideTheIntRangeAreComparedSaturated) {
    CInstance* car = Make(CAR);
    RValue huge = RValue_MakeBool(true);
    // This is 2 to the 32nd. Saturated it becomes 2147483647, whereas keeping its low 32 bits
    // would give 0.
    huge.val = 4294967296.0;
    RValue nan = RValue_MakeBool(false);
    // NaN has to count as 0, the same as the false saved in the base, so "off" gets no line in the
    // expected list.
    nan.val = NAN;
    Set(car, "flag", RValue_MakeBool(true));
    Set(car, "off", RValue_MakeBool(false));
    const SavedState base = Save();
    Set(car, "flag", huge);
    Set(car, "off", nan);
    std::vector<std::string> lines = Diff(base, Save());
    ASSERT_FALSE(lines.empty());
    lines.erase(lines.begin());
    EXPECT_EQ(lines, (std::vector<std::string>{"Instance 0 (obj_car) diff in varMap.flag: 1 2147483647"}));
}

TEST_F(StateDiff_Test, ValuesAreNamedByTheirPath) {
    CInstance* car = Make(CAR);
    ZKObjectBase* s = NewPlainStruct();
    Set(s, "x", RValue_MakeReal(1));
    Set(car, "s", RValue_MakeObject(s));
    Set(car, "list", NewArray({RValue_MakeInt32(1), RValue_MakeInt32(2)}));
    SetText(car, "tag", "north");
    CInstance* crate = Make(CRATE);
    Set(crate, "load", RValue_MakeReal(1));
    const SavedState base = Save();
    Set(s, "x", RValue_MakeReal(5));
    Get(car, "list").pArray->ElementAt(1)->v32 = 3;
    SetText(car, "tag", "south");
    // An undefined variable is still an entry in the table, so the crate has two variables against
    // the base's one.
    Set(crate, "extra", RValue_MakeUndefined());
    const SavedState rollback = Save();
    std::vector<std::string> lines = Diff(base, rollback);
    // Searched for one by one, so the test does not depend on the order in which a table's
    // variables are visited.
    for (const char* expected : {"Instance 0 (obj_car) diff in varMap.s.varMap.x: 1.000000 5.000000",
                                 "Instance 0 (obj_car) diff in varMap.list[1]: 2 3",
                                 "Instance 0 (obj_car) diff in varMap.tag: north south"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    EXPECT_EQ(lines.back(), "Diff in number of hashmap elements [1]: orig iter state: 0 rollback iter state: 1")
        << "one variable more in the rollback state ends the comparison of the tables";
}

TEST_F(StateDiff_Test, SharedStructsAreComparedOnceAndADifferentShapeIsSaid) {
    CInstance* car = Make(CAR);
    ZKObjectBase* shared = NewPlainStruct();
    Set(shared, "hp", RValue_MakeReal(1));
    Set(car, "a", RValue_MakeObject(shared));
    Set(car, "b", RValue_MakeObject(shared));
    const SavedState base = Save();

    // The struct is reached through both "a" and "b", yet its change must give one line. The
    // search text leaves out the first part of the path, so either name may be the one reported.
    Set(shared, "hp", RValue_MakeReal(2));
    const SavedState changed = Save();
    std::vector<std::string> lines = Diff(base, changed);
    const auto mentions = [&](const std::vector<std::string>& in, const char* piece) {
        return std::count_if(in.begin(), in.end(), [&](const std::string& l) { return l.find(piece) != std::string::npos; });
    };
    EXPECT_EQ(mentions(lines, ".varMap.hp: 1.000000 2.000000"), 1) << "the shared member's slot is seen the second time";

    // All values are equal to the base's again; what differs is that "b" now holds a struct of its
    // own. In the base the second visit meets a struct already seen, here a new one.
    ZKObjectBase* copy = NewPlainStruct();
    Set(copy, "hp", RValue_MakeReal(1));
    Set(shared, "hp", RValue_MakeReal(1));
    Set(car, "b", RValue_MakeObject(copy));
    const SavedState separate = Save();
    lines = Diff(base, separate);
    EXPECT_EQ(mentions(lines, "Instance 0 (obj_car) diff in graph structure: orig instance seen: 1 rollback instance seens: 0"),
              1);
    // The structure line must be the one line about the car, so no value difference is reported
    // beside it.
    EXPECT_EQ(mentions(lines, "Instance 0"), 1);
}

TEST_F(StateDiff_Test, DifferentInstanceCountsGiveTheCountLineOnly) {
    CInstance* car = Make(CAR, 1, 1);
    const SavedState base = Save();
    // This change must not appear in the report: with 1 instance against 2 the comparison stops at
    // the count, leaving the position, length and count lines.
    car->x = 5;
    Make(CRATE);
    const SavedState rollback = Save();
    const std::vector<std::string> lines = Diff(base, rollback);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Diff in state len: base: " + std::to_string(base.block.size()) +
                            " rollback: " + std::to_string(rollback.block.size()));
    EXPECT_EQ(lines[2], "Diff in number of instances: 1 != 2");
}

TEST_F(StateDiff_Test, AnUnreadableStateIsSaidAndNothingCompared) {
    Make(CAR);
    const SavedState base = Save();
    SavedState cut = base;
    // The cut block is a prefix of the base, so the first difference is where the shorter one
    // ends, at its own size.
    cut.block.resize(cut.block.size() - 3);
    const std::vector<std::string> lines = Diff(base, cut);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], At(cut.block.size()));
    EXPECT_NE(lines[2].find("Rollback state unreadable: "), std::string::npos) << lines[2];
}

}  // namespace
