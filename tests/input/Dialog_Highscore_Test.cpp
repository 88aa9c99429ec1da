// The dialog and highscore rows of the interaction area, headless: without a dialog program every
// dialog answers as its Cancel and says so; with a stand-in program (a script that logs its
// arguments and answers what the test wrote for it) the answers, the asynchronous dialog maps and
// the one-at-a-time order show. The highscore table keeps its order rules and its file.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/input/Dialog_Main.h"
#include "runner/input/Function_Dialog.h"
#include "runner/input/Window_Geometry.h"
#include "runner/library/async/Async_Request.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "tests/input/Input_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

namespace {

// One delivered dialog event, flattened to text so that a whole map can be compared at once.
// Strings keep quotes around them, so the text "0" and the number 0 stay different.
struct DialogEvent {
    int32_t eventNumber;
    std::vector<std::pair<std::string, std::string>> entries;  // key, value as text, sorted by key
};
// The performer is installed as a plain function and cannot carry a test's state, so the events
// are collected in this static list. It outlives each test, which is why SetUp empties it.
std::vector<DialogEvent>& DialogEvents() {
    static std::vector<DialogEvent> events;
    return events;
}

// Stands in as the performer of asynchronous events and copies the map's contents while the event
// is being delivered. It looks up a fixed, alphabetical list of keys, which gives the sorted
// order; a key not on the list would go unnoticed and has to be added here. An absent key is
// skipped, and a missing map gives an event without entries.
void RecordDialogEvent(int32_t eventNumber, int32_t map) {
    DialogEvent e{eventNumber, {}};
    CDS_Map* m = DsMap_Get(map);
    for (const char* key : {"id", "password", "result", "status", "username", "value"}) {
        HeldValue k;
        RValue_InitString(&k.value, key);
        const CDS_Map::Node* node = m != nullptr ? m->Find(&k.value) : nullptr;
        if (node == nullptr) continue;
        std::ostringstream text;
        if (RValue_Kind(&node->value) == VALUE_STRING)
            text << '"' << TextOf(node->value) << '"';
        else
            text << node->value.val;
        e.entries.emplace_back(key, text.str());
    }
    DialogEvents().push_back(e);
}

// Starts each test without a dialog program, with no recorded events and with the default
// highscore table, and puts the process-wide settings back afterwards. Tests that need answers
// call StandIn themselves.
class DialogRows : public InputFixture {
protected:
    void SetUp() override {
        InputFixture::SetUp();
        // Registers the rows only if they are not in the function table yet.
        if (!BuiltinRegistered("show_message")) Dialog_RegisterBuiltins();
        Dialog_SetProgram("");
        DialogEvents().clear();
        AsyncEvent_SetPerformer(&RecordDialogEvent);
        Highscore_Clear();
        Highscore_Load();  // an empty save area: the default table, unchanged
    }
    void TearDown() override {
        // Drops requests that a test left waiting, so that they cannot be delivered during a later
        // one.
        AsyncRequests_Clear();
        AsyncEvent_SetPerformer(nullptr);
        Dialog_SetProgram(nullptr);
        Highscore_Clear();
        Highscore_Load();
        InputFixture::TearDown();
    }

    // A stand-in dialog program: it appends its arguments (one a line, then "--") to a log and
    // answers the next line of the answers file with the next exit code.
    void StandIn(const std::vector<std::pair<std::string, int>>& answers) {
        const std::string dir = m_root.Path() + "/dialog";
        std::filesystem::create_directories(dir);
        // Each answer becomes one line of text, a tab and the exit code, so an answer text must
        // not hold a tab or a line break itself.
        std::ofstream(dir + "/answers") << [&] {
            std::string all;
            for (const auto& [line, code] : answers) all += line + "\t" + std::to_string(code) + "\n";
            return all;
        }();
        m_log = dir + "/log";
        const std::string script = dir + "/dialog.sh";
        // The script finds its files beside itself and keeps the number of its runs in the count
        // file, so run n answers line n. It prints what stands before the first tab and exits with
        // what follows the last: the pair 12.5abc and 0 prints 12.5abc and exits with 0. The count
        // and the log are not reset here, so one call per test is expected. The temporary stream
        // closes at the end of this statement, before the script is made executable and run.
        std::ofstream(script) << "#!/bin/sh\n"
                                 "d=$(dirname \"$0\")\n"
                                 "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/log\"; done\n"
                                 "echo -- >> \"$d/log\"\n"
                                 "n=$(cat \"$d/count\" 2>/dev/null || echo 0); n=$((n+1)); echo $n > \"$d/count\"\n"
                                 "line=$(sed -n \"${n}p\" \"$d/answers\")\n"
                                 "printf '%s\\n' \"${line%%\t*}\"\n"
                                 "exit \"${line##*\t}\"\n";
        ::chmod(script.c_str(), 0755);
        Dialog_SetProgram(script.c_str());
    }
    std::string Log() const {
        // If the program never ran there is no log file, and the result is an empty string.
        std::ifstream in(m_log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Polls the asynchronous phase until n dialog events arrived (or 10 s).
    void PollUntilEvents(size_t n) {
        // The limit keeps a lost event from hanging the run. Reaching it is not reported here, so
        // callers check the number of events themselves.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (DialogEvents().size() < n && std::chrono::steady_clock::now() < limit) {
            AsyncRequests_Poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::string Str(const char* name, std::initializer_list<RValue> args) { return TextOf(Call(name, args)); }

    std::string m_log;
};

using Entries = std::vector<std::pair<std::string, std::string>>;

TEST_F(DialogRows, WithoutADialogProgramEveryDialogAnswersAsItsCancelAndSaysSo) {
    EXPECT_EQ(Num("show_question", {S("Quit?")}), 0);
    EXPECT_EQ(Str("get_string", {S("Name?"), S("Ann")}), "");
    EXPECT_EQ(Str("get_open_filename", {S("Text|*.txt"), S("a.txt")}), "");
    EXPECT_EQ(Str("get_save_filename_ext", {S("Text|*.txt"), S("a.txt"), S("/tmp"), S("Save")}), "");
    Call("show_message", {S("Hello")});
    EXPECT_NE(Console().find("no dialog can be shown (message): "), std::string::npos) << Console();
    EXPECT_NE(Console().find(": Hello\n"), std::string::npos);
    EXPECT_NE(Console().find("no dialog can be shown (question, answered no)"), std::string::npos);

    // The asynchronous forms answer with a request id at once, and ids are handed out in sequence;
    // the outcome arrives later as an event.
    const double first = Num("get_integer_async", {S("How many?"), R(3)});
    const double second = Num("show_message_async", {S("Hi")});
    EXPECT_EQ(second, first + 1);
    PollUntilEvents(2);
    ASSERT_EQ(DialogEvents().size(), 2u);
    EXPECT_EQ(DialogEvents()[0].eventNumber, ASYNC_EVENT_DIALOG);
    std::ostringstream id1, id2;
    // The ids are written through a stream like the numbers in RecordDialogEvent, so both sides
    // have the same text form.
    id1 << first, id2 << second;
    // Cancel shows as status 0 with an empty result and the value 0; the offered default 3 is not
    // handed back.
    EXPECT_EQ(DialogEvents()[0].entries, (Entries{{"id", id1.str()}, {"result", "\"\""}, {"status", "0"}, {"value", "0"}}));
    EXPECT_EQ(DialogEvents()[1].entries, (Entries{{"id", id2.str()}, {"status", "0"}})) << "a message map has only id and status";
    EXPECT_EQ(Dialog_QueuedCount(), 0);
}

TEST_F(DialogRows, AStandInProgramGetsItsTextsAsSingleArgumentsAndItsAnswersComeBack) {
    // If this text were pasted into a shell command line, its quote, semicolon, dollar brackets
    // and backticks would run touch and create files. Passed as one argument it must reach the
    // program unchanged.
    const std::string hostile = "x\"; touch pwned; $(touch pwned2) `touch pwned3` '";
    StandIn({{"12.5abc", 0}, {"", 1}, {"Zed", 0}});
    Window_SetCaption("Delivery");
    // The number is read from the start of the answer, so 12.5abc gives 12.5: the trailing letters
    // are dropped and the fraction is kept although an integer was asked for.
    EXPECT_EQ(Num("get_integer", {S(hostile.c_str()), R(7)}), 12.5);
    EXPECT_EQ(Num("show_question", {S("Sure?")}), 0) << "exit code 1 is No";
    EXPECT_EQ(Str("get_string", {S("Name?"), S("Ann")}), "Zed");
    const std::string log = Log();
    // The log has one argument per line, so this match also shows that the text arrived in one
    // piece and that the default 7 was passed as the entry's starting text.
    EXPECT_NE(log.find("--entry\n--title=Delivery\n--text=" + hostile + "\n--entry-text=7\n--\n"), std::string::npos)
        << log;
    EXPECT_NE(log.find("--question\n--no-markup\n--title=Delivery\n--text=Sure?\n--\n"), std::string::npos) << log;
    // A touch run by a shell would have left its file in the current directory.
    for (const char* made : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / made)) << made;
}

TEST_F(DialogRows, AsynchronousDialogsOpenOneAtATimeOldestFirstAndDeliverTheirMaps) {
    StandIn({{"12.5abc", 0}, {"", 1}, {"bob|secret", 0}, {"", 0}});
    const double a = Num("get_integer_async", {S("Count?"), R(1)});
    const double b = Num("show_question_async", {S("Sure?")});
    const double c = Num("get_login_async", {S("bob"), S("")});
    const double d = Num("show_message_async", {S("Done")});
    // The calls only queue their dialogs; all four still wait until the first poll.
    EXPECT_EQ(Dialog_QueuedCount(), 4);
    PollUntilEvents(4);
    ASSERT_EQ(DialogEvents().size(), 4u);
    auto id = [](double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    };
    // The result keeps the typed text whole while value holds the number read from its start.
    EXPECT_EQ(DialogEvents()[0].entries,
              (Entries{{"id", id(a)}, {"result", "\"12.5abc\""}, {"status", "1"}, {"value", "12.5"}}));
    EXPECT_EQ(DialogEvents()[1].entries, (Entries{{"id", id(b)}, {"result", "\"\""}, {"status", "0"}, {"value", "0"}}));
    // The single answer bob|secret is split at the bar into user name and password. The status is
    // 3 + 1 = 4 for the three bytes of bob, not the plain 1 of other accepted dialogs.
    EXPECT_EQ(DialogEvents()[2].entries,
              (Entries{{"id", id(c)}, {"password", "\"secret\""}, {"status", "4"}, {"username", "\"bob\""}}))
        << "the user name's byte length + 1";
    EXPECT_EQ(DialogEvents()[3].entries, (Entries{{"id", id(d)}, {"status", "1"}}));
    // Each one started after the one before it ended: the log holds them in order.
    const std::string log = Log();
    const size_t entry = log.find("--entry"), question = log.find("--question"), login = log.find("--password"),
                 info = log.find("--info");
    // Checking the last one is enough: find gives npos, the largest size_t, for a missing option,
    // so any other one missing would break the ascending order below.
    ASSERT_NE(info, std::string::npos) << log;
    EXPECT_LT(entry, question);
    EXPECT_LT(question, login);
    EXPECT_LT(login, info);
}

TEST_F(DialogRows, AChosenFileJoinsTheAllowedPathsAndTheFilterBecomesTheChoosersFilters) {
    StandIn({{"/home/player/notes.txt", 0}, {"", 1}});
    // The filter is a list of description and pattern pairs divided by bars, with semicolons
    // between the patterns of one pair. Text with *.txt;*.log becomes one chooser filter with the
    // patterns divided by a space. Directory and file name are joined into the starting path.
    EXPECT_EQ(Str("get_open_filename_ext", {S("Text|*.txt;*.log|All|*.*"), S("notes.txt"), S("/home/player"),
                                            S("Open notes")}),
              "/home/player/notes.txt");
    // Choosing a file to open grants reading of that path only, not writing.
    EXPECT_TRUE(FileAccess_IsAllowed(FileAccessList::Read, "/home/player/notes.txt"));
    EXPECT_FALSE(FileAccess_IsAllowed(FileAccessList::Write, "/home/player/notes.txt"));
    EXPECT_EQ(Str("get_save_filename", {S(""), S("save.txt")}), "") << "cancelled";
    const std::string log = Log();
    EXPECT_NE(log.find("--file-selection\n--title=Open notes\n--filename=/home/player/notes.txt\n"
                       "--file-filter=Text | *.txt *.log\n--file-filter=All | *.*\n--\n"),
              std::string::npos)
        << log;
    // An empty filter adds no filter argument, and this form passes no title either.
    EXPECT_NE(log.find("--file-selection\n--save\n--confirm-overwrite\n--filename=save.txt\n--\n"), std::string::npos)
        << log;
}

// ---- the highscore table ----

struct HighscoreRow {
    std::string name;
    int32_t score;
};
// Copies the whole table, with places counted from 1. A null name is turned into a visible text,
// because building a std::string from a null pointer is not allowed; this also keeps a missing
// name apart from an empty one.
std::vector<HighscoreRow> HighscoreRows() {
    std::vector<HighscoreRow> rows;
    for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
        const char* name = Highscore_GetName(place);
        rows.push_back({name != nullptr ? name : "<none>", Highscore_GetValue(place)});
    }
    return rows;
}

TEST_F(DialogRows, HighscoresKeepTheBestTenAndAnEqualScoreGoesBelow) {
    for (const auto& [name, score] : {std::pair{"ann", 30}, std::pair{"bob", 50}, std::pair{"cat", 30}})
        Call("highscore_add", {S(name), R(score)});
    EXPECT_EQ(Str("highscore_name", {R(1)}), "bob");
    EXPECT_EQ(Str("highscore_name", {R(2)}), "ann");
    EXPECT_EQ(Str("highscore_name", {R(3)}), "cat") << "an equal score goes below the one there";
    EXPECT_EQ(Num("highscore_value", {R(3)}), 30);
    EXPECT_EQ(Str("highscore_name", {R(4)}), "<nobody>");
    // Places outside 1 to 10 answer 0 or an empty text instead of failing.
    EXPECT_EQ(Num("highscore_value", {R(11)}), 0);
    EXPECT_EQ(Str("highscore_name", {R(0)}), "");
    // The ten scores 100 to 109 push out bob, ann and cat, which leaves 100 in the last place.
    for (int i = 0; i < 10; ++i) Call("highscore_add", {S("max"), R(100 + i)});
    EXPECT_EQ(Str("highscore_name", {R(10)}), "max") << "the ten best only";
    EXPECT_EQ(Num("highscore_value", {R(10)}), 100);
    Highscore_Save();
    EXPECT_FALSE(Highscore_Changed());
    // An equal score goes below the one already there, so this 100 would take place 11 and is not
    // entered.
    Call("highscore_add", {S("low"), R(100)});
    EXPECT_FALSE(Highscore_Changed()) << "not above any: nothing changes";
}

TEST_F(DialogRows, TheTableRoundTripsThroughItsFileAndAClearAloneDoesNotRewriteIt) {
    Call("highscore_add", {S("Alice"), R(77)});
    Call("highscore_add", {S(""), R(5)});
    const std::string image = Highscore_FileImage();
    // "HISC", the length, then "Alice": its length, the 5 bytes, 3 bytes of padding, the score.
    EXPECT_EQ(image.substr(0, 4), "HISC");
    // The entry starts at offset 8, after the tag and the length. Padding bytes F0 fill the name
    // to a multiple of four, 5 + 3 = 8, and 4D is the score 77. The explicit 16 is needed because
    // the literal contains zero bytes.
    EXPECT_EQ(image.substr(8, 16), std::string("\x05\0\0\0Alice\xF0\xF0\xF0\x4D\0\0\0", 16));
    // The stored length counts the whole image, header included. Only its two low bytes are
    // compared, which is enough for a table this small.
    EXPECT_EQ(uint8_t(image[4]) | uint8_t(image[5]) << 8, int(image.size()));
    Highscore_Save();
    const std::string file = SaveArea() + "hiscore.dat";
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::vector<HighscoreRow> saved = HighscoreRows();
    Call("highscore_clear", {});
    Highscore_Save();  // a clear alone leaves the file as it was
    Highscore_Load();
    const std::vector<HighscoreRow> loaded = HighscoreRows();
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].score, saved[i].score) << i;
        // Row 1 is the entry added with an empty name and the score 5; its score survives the file
        // but its name does not.
        EXPECT_EQ(loaded[i].name, i == 1 ? "<none>" : saved[i].name) << "an empty name comes back as none";
    }
}

TEST_F(DialogRows, ADamagedFileLeavesTheEntriesItCannotReadAsTheyWere) {
    Call("highscore_add", {S("Alice"), R(77)});
    Call("highscore_add", {S("Bob"), R(60)});
    const std::string whole = Highscore_FileImage();
    // Overwrites the first entry's name length, the four bytes from offset 8, low byte first: 300
    // becomes 2C 01 00 00. The string is taken by value, so the good image stays intact for the
    // other cases.
    auto withLength = [](std::string s, uint32_t n) {
        for (int i = 0; i < 4; ++i) s[size_t(8 + i)] = char((n >> (8 * i)) & 0xFF);
        return s;
    };
    const struct {
        const char* what;
        std::string bytes;
        const char* first;
    } cases[] = {
        {"wrong tag", "HISX" + whole.substr(4), "<nobody>"},
        {"shorter than it says", whole.substr(0, whole.size() - 1), "<nobody>"},
        {"a name longer than 256", withLength(whole, 300), "<nobody>"},
        {"a name running past the end", withLength(whole, 0x7FFFFFF0u).substr(0, 20), "<nobody>"},
        {"whole", whole, "Alice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(SaveArea() + "hiscore.dat", c.bytes);
        // Clearing first puts the default names back, so a refused file shows as <nobody> and a
        // good one as Alice.
        Highscore_Clear();
        Highscore_Load();
        EXPECT_EQ(std::string(Highscore_GetName(1)), c.first);
        // After the clear and load nothing counts as changed, although the two entries added at
        // the top were never saved.
        EXPECT_FALSE(Highscore_Changed());
    }
}

TEST_F(DialogRows, DrawHighscoreSpacesTenRowsAndRightAlignsTheScores) {
    // Static so that the drawing hook, a lambda without captures, can reach it.
    static std::vector<std::string> drawn;
    drawn.clear();
    HighscoreTextHooks hooks;
    hooks.draw = [](float x, float y, const char* text) {
        drawn.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + ":" + text);
    };
    // Ten units for each character make the right-aligned positions easy to work out.
    hooks.width = [](const char* text) { return int32_t(std::strlen(text) * 10); };
    Dialog_SetHighscoreTextHooks(hooks);
    Call("highscore_add", {S("ann"), R(450)});
    Call("draw_highscore", {R(0), R(0), R(200), R(95)});
    // The hooks are reset before the checks, because a failing ASSERT leaves the test at once and
    // would keep them installed.
    Dialog_SetHighscoreTextHooks(HighscoreTextHooks{});
    ASSERT_EQ(drawn.size(), 20u);
    EXPECT_EQ(drawn[0], "0,0:ann");
    // The text 450 is 30 wide, so it starts at 200 - 30 = 170 to end at the right edge.
    EXPECT_EQ(drawn[1], "170,0:450");
    EXPECT_EQ(drawn[2], "0,9:<nobody>") << "rows 9 apart";
    // The height 95 over ten rows gives 9 in whole units, so the last row is at 9 * 9 = 81. Each
    // row draws its name and then its score, which makes 20 texts.
    EXPECT_EQ(drawn[19], "190,81:0");
}

}  // namespace
