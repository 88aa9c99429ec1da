// A scoreboard script written with the kit, as the game's compiled scripts are:
//
//   function by_score(a, b) { return b[1] - a[1]; }
//   function scoreboard(names, scores) {
//       var rows = [];
//       for (var i = 0; i < array_length(names); i++) array_push(rows, [names[i], scores[i]]);
//       array_sort(rows, by_score);
//       var text = "";
//       for (var i = 0; i < array_length(rows); i++) {
//           var row = rows[i];
//           text += string_upper(string_copy(row[0], 1, 3)) + string_repeat(".", 6 - string_length(row[0]))
//                 + string_format(row[1], 5, 0) + "#";
//       }
//       return string_hash_to_newline(text);
//   }
#include <gtest/gtest.h>

#include "runner/runtime/code/Code_Link.h"
#include "runner/runtime/code/Script_Main.h"
#include "runner/runtime/kit/Script_Kit.h"
#include "tests/library/StringArray_TestSupport.h"

namespace {

// The scripts below pass each of these to qn::Call under the name builtin_ plus the name given
// here, so a built-in newly used by a script needs its own line.
QN_BUILTIN(array_length);
QN_BUILTIN(array_push);
QN_BUILTIN(array_sort);
QN_BUILTIN(string_upper);
QN_BUILTIN(string_copy);
QN_BUILTIN(string_repeat);
QN_BUILTIN(string_length);
QN_BUILTIN(string_format);
QN_BUILTIN(string_hash_to_newline);

// Sorts by score, highest first: the result is b's score minus a's, so with a at 120 and b at 4005
// it is 3885, and a positive result places b ahead. Index 1 is the score because
// qnl_Script_scoreboard builds each row as name, then score.
RValue* qnl_Script_by_score(ZKObjectBase* self, ZKObjectBase*, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_by_score", self);
    qn::Args arg(argc, args);
    frame.Line(1);
    return qn::Return(result, qn::Sub(qn::Element(arg[1], 1), qn::Element(arg[0], 1)));
}

RValue* qnl_Script_scoreboard(ZKObjectBase* self, ZKObjectBase* other, RValue* result, int32_t argc, RValue** args) {
    qn::Frame frame("qnl_Script_scoreboard", self);
    qn::Args arg(argc, args);
    frame.Line(3);
    qn::Value rows = qn::NewArray(self, other);
    qn::Value length;
    // The length is asked for again before each pass, as the script's own loop condition does.
    // Only names is measured, so scores must hold at least as many elements.
    for (int32_t i = 0; qn::Less(qn::Value(double(i)), qn::Call(builtin_array_length, self, other, length, arg[0])); ++i) {
        frame.Line(4);
        qn::Value row = qn::NewArray(self, other, qn::Element(arg[0], i), qn::Element(arg[1], i));
        qn::Value ignored;
        qn::Call(builtin_array_push, self, other, ignored, rows, row);
    }
    frame.Line(5);
    qn::Value ignored;
    qn::Call(builtin_array_sort, self, other, ignored, rows, qn::MethodValue(qnl_Script_by_score, nullptr));
    frame.Line(6);
    qn::Value text = qn::Value::String("");
    qn::Value count;
    // Here one reading of the length is enough, because the loop body leaves rows unchanged.
    qn::Call(builtin_array_length, self, other, count, rows);
    for (int32_t i = 0; i < int32_t(count.Ptr()->val); ++i) {
        frame.Line(8);
        qn::Value row = qn::Element(rows, i);
        qn::Value name = qn::Element(row, 0);
        qn::Value cut, upper, nameLength, dots, score;
        qn::Call(builtin_string_copy, self, other, cut, name, 1, 3);
        qn::Call(builtin_string_upper, self, other, upper, cut);
        qn::Call(builtin_string_length, self, other, nameLength, name);
        // The dots are counted from the full name, not from the three-letter cut. "ana" gives 6 -
        // 3 = 3 dots, while "bartholomew" gives 6 - 11 = -5, which must yield an empty string.
        qn::Call(builtin_string_repeat, self, other, dots, qn::Value::String("."), qn::Sub(qn::Value(6.0), nameLength));
        // Five places and no decimals: 77 becomes three spaces and "77", which lines up with "
        // 4005".
        qn::Call(builtin_string_format, self, other, score, qn::Element(row, 1), 5, 0);
        text += upper;
        text += dots;
        text += score;
        // Every row ends in "#", which the last call turns into a line break, so the finished text
        // ends in one too.
        text += qn::Value::String("#");
    }
    frame.Line(10);
    qn::Value lines;
    qn::Call(builtin_string_hash_to_newline, self, other, lines, text);
    return qn::Return(result, lines);
}

class KitScript : public StringArrayTest {
protected:
    void SetUp() override {
        StringArrayTest::SetUp();
        // The link covers every script that compiled code in this test program names.
        Script_Add("qnl_Script_spawn_wave");
        Kit_LinkAll(nullptr, 0);
    }
    void TearDown() override {
        Kit_UnlinkAll();
        Code_FreeLinkTables();
        StringArrayTest::TearDown();
    }
};

TEST_F(KitScript, ScoreboardSortsRecordsAndBuildsItsText) {
    // Stops the test before the script calls built-ins through a link that reported problems.
    ASSERT_EQ(Kit_LinkProblemCount(), 0);
    // The second name ends in a two-byte UTF-8 letter: four bytes but three characters. It must
    // get three dots and an upper-case C3 8B.
    qn::Value names = qn::NewArray(nullptr, nullptr, qn::Value::String("ana"), qn::Value::String("zo\xC3\xAB"),
                                   qn::Value::String("bartholomew"));
    qn::Value scores = qn::NewArray(nullptr, nullptr, 120.0, 4005.0, 77.0);
    HeldValue result;
    RValue* args[2] = {names.Ptr(), scores.Ptr()};
    qnl_Script_scoreboard(nullptr, nullptr, &result.value, 2, args);
    EXPECT_EQ(StringText(result.value), "ZO\xC3\x8B... 4005\r\nANA...  120\r\nBAR   77\r\n");
    // The message indexes the first report only when the check fails, which is when there is one.
    EXPECT_TRUE(CollectedReports().empty()) << CollectedReports()[0];
}

}  // namespace
