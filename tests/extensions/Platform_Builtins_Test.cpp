// The platform area's other built-ins: other platforms' names, the Windows 8 names, virtual keys,
// base64 and digests, system queries with their argument checks, and pause events.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "runner/extensions/Function_PlatformOther.h"
#include "runner/input/IO_Main.h"
#include "runner/library/async/Async_Request.h"
#include "runner/input/IO_Pause.h"
#include "runner/input/IO_Update.h"
#include "runner/input/IO_VirtualKeys.h"
#include "runner/input/Window_Main.h"
#include "runner/library/buffers/Base64.h"
#include "runner/library/ds/Ds_Core.h"
#include "runner/library/ds/Ds_Map.h"
#include "runner/library/ds/Function_Ds.h"
#include "runner/library/system/OS_Info.h"
#include "tests/extensions/Platform_TestSupport.h"
#include "tests/input/Window_TestSupport.h"

namespace {

using PlatformBuiltins = PlatformTest;

// Calls each row of each run twice, once with no arguments and once with a text, an undefined and
// a number. One expected answer per run shows that neither the count nor the kinds of the
// arguments matter.
TEST_F(PlatformBuiltins, OtherPlatformsNamesAnswerTheirFixedValueWhateverTheArguments) {
    struct Run {
        OtherPlatformRun run;
        double answer;
    };
    // The answer belongs to the run as a whole, so a name added to a run must give that run's
    // value.
    const Run runs[] = {
        {OtherPlatformRun::Notifications, 0}, {OtherPlatformRun::Clickables, 0}, {OtherPlatformRun::LoginStatus, 0},
        {OtherPlatformRun::PhoneTiles, 0},    {OtherPlatformRun::ExtensionReal, 0}, {OtherPlatformRun::Consoles, -1},
        {OtherPlatformRun::PlayStation5, -1}, {OtherPlatformRun::Switch, -1},
    };
    size_t names = 0;
    for (const Run& run : runs) {
        for (const qn::builtin::BuiltinRow& row : OtherPlatform_Rows(run.run)) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(Real(row.name, {}), run.answer);
            EXPECT_EQ(Real(row.name, {S("x"), RValue_MakeUndefined(), R(3)}), run.answer);
            ++names;
        }
    }
    // Counts rows visited, 413 in all, so a name listed in two runs counts twice. Without this
    // total, an empty or shortened run would pass the loop unnoticed.
    EXPECT_EQ(names, 51u + 362u);
    EXPECT_TRUE(CollectedReports().empty());
    EXPECT_EQ(MainText() + DebugText(), "");  // they print nothing
    // Named cases: the phone and store names answer 0, the console ones -1, a name that comes
    // twice answers the same.
    EXPECT_EQ(Real("achievement_login_status", {}), 0);
    EXPECT_EQ(Real("winphone_tile_cycle_images", {R(1), R(2), R(3), R(4)}), 0);
    EXPECT_EQ(Real("psn_account_id_for_pad", {R(0)}), -1);
    EXPECT_EQ(Real("xboxone_get_user_count", {}), -1);
    EXPECT_EQ(Real("switch_mask_profanity", {S("word")}), -1);
    // This stub answers a text instead of a number. The helper gives "<not a string>" for any
    // other kind, so the empty result also proves the kind.
    EXPECT_EQ(Text("extension_stubfunc_string", {}), "");
}

TEST_F(PlatformBuiltins, Windows8NamesAnswerZeroWithALineEachCall) {
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"win8_livetile_tile_notification", "Windows8 functionality not supported\n"},
        {"win8_device_touchscreen_available", "Windows8 functionality not supported\n"},
        {"win8_livetile_notification_end", "Windows8 functionality not supported\n"},
        {"uwp_livetile_tile_clear", "Windows UWP functionality not supported\n"},
        {"uwp_device_touchscreen_available", "Windows UWP functionality not supported\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The debug console keeps the text of earlier cases, so the length taken here marks where
        // this case's output starts.
        const size_t before = DebugText().size();
        EXPECT_EQ(Real(c.name, {S("text"), RValue_MakeUndefined(), RValue_MakeBool(true)}), 0);
        EXPECT_EQ(Real(c.name, {}), 0);
        // Two calls were made, one with arguments and one without, so the line must appear exactly
        // twice with nothing between or after.
        EXPECT_EQ(DebugText().substr(before), std::string(c.line) + c.line);
    }
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(PlatformBuiltins, AliasesShareTheirPartnersHandler) {
    // Each pair is an alias and the name it must behave like. Both are looked up through their own
    // rows, so the test compares what the rows hold, not the row numbers.
    const std::pair<const char*, const char*> pairs[] = {
        {"Zelko_AddVirtualKey", "virtual_key_add"},   {"Zelko_OpenURL_ext", "url_open_ext"},
        {"Zelko_GetTimer", "get_timer"},              {"Zelko_GetConfig", "os_get_config"},
        {"Zelko_MouseXRaw", "device_mouse_raw_x"},    {"Zelko_MouseCheckButtonReleased", "device_mouse_check_button_released"},
        {"display_set_gui_maximize", "display_set_gui_maximise"},
    };
    for (const auto& [alias, partner] : pairs) {
        SCOPED_TRACE(alias);
        BuiltinHandler a = nullptr, b = nullptr;
        // The counts start out different on purpose. If the lookup wrote nothing, both handlers
        // would still be null and compare equal, but -2 against -3 would fail.
        int32_t countA = -2, countB = -3;
        Function_GetRow(Row(alias), nullptr, &a, &countA);
        Function_GetRow(Row(partner), nullptr, &b, &countB);
        EXPECT_EQ(a, b);
        EXPECT_EQ(countA, countB);
    }
}

class PlatformVirtualKeys : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        // The table is set up anew for each test, so the first key added gets handle 1 whatever an
        // earlier test left behind.
        VirtualKeys_Init();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the key table goes first, then the fixture underneath it.
        VirtualKeys_Free();
        PlatformTest::TearDown();
    }
};

TEST_F(PlatformVirtualKeys, KeysAreAddedUntilTheTableIsFullAndBadHandlesAreReported) {
    // Handles count from 1 while the table counts from 0, so handle 1 is the record at index 0
    // read below.
    EXPECT_EQ(Real("virtual_key_add", {R(10), R(20), R(30), R(40), R(65)}), 1);
    const VirtualKey& first = VirtualKey_Table()[0];
    EXPECT_EQ(first.flags, VIRTUAL_KEY_IN_USE);
    // The arguments are x, y, width and height, but the record keeps edges: 10 + 30 gives right
    // 40, and 20 + 40 gives bottom 60.
    EXPECT_EQ(first.right, 40);
    EXPECT_EQ(first.bottom, 60);
    EXPECT_EQ(first.key, 65);
    // Fills the rest of the table. The loop counter is also the expected handle, since free
    // records are handed out in order, and ASSERT stops at the first one that differs.
    for (int32_t i = 2; i <= VIRTUAL_KEY_COUNT; ++i) ASSERT_EQ(Real("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), i);
    // A full table answers -1 quietly. Only the handle checks further down produce a report.
    EXPECT_EQ(Real("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), -1);
    EXPECT_TRUE(CollectedReports().empty());

    for (const char* name : {"virtual_key_delete", "virtual_key_show", "virtual_key_hide"}) {
        // Valid handles run from 1 to VIRTUAL_KEY_COUNT, so 0 and the count plus one are the
        // nearest bad values on either side.
        for (const double handle : {0.0, double(VIRTUAL_KEY_COUNT) + 1, -5.0}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(handle));
            EXPECT_EQ(ReportOf(name, {R(handle)}), "Illegal virtual key handle");
        }
    }
    // Showing a deleted key sets the bit of a free record, without an error.
    EXPECT_TRUE(IsUndefined("virtual_key_delete", {R(1)}));
    EXPECT_EQ(VirtualKey_Table()[0].flags, 0);
    EXPECT_EQ(ReportOf("virtual_key_show", {R(1)}), "");
    // Only the shown bit is set. The in-use bit stays clear, so the record still counts as free
    // although its flags are not 0.
    EXPECT_EQ(VirtualKey_Table()[0].flags, VIRTUAL_KEY_SHOWN);
    EXPECT_EQ(ReportOf("virtual_key_hide", {R(1)}), "");
    EXPECT_EQ(VirtualKey_Table()[0].flags, 0);
    EXPECT_EQ(Real("virtual_key_add", {R(0), R(0), R(1), R(1), R(66)}), 1);  // the freed record again
}

// The display's pixels per inch come from the window's display; 96 when it cannot say (no window,
// the off-screen one, a display that answers nothing sensible).
TEST_F(PlatformBuiltins, TheDpiIsTheDisplaysOwnAndNinetySixWhenItCannotSay) {
    // Changes only the two DPI values and takes the rest of the screen information from the
    // delegating window, so the other fields keep their usual values.
    class ScreenWindow : public DelegatingWindow {
    public:
        ScreenWindow(float x, float y) : m_x(x), m_y(y) {}
        window::ScreenInfo Screen() const override {
            window::ScreenInfo info = DelegatingWindow::Screen();
            info.dpiX = m_x, info.dpiY = m_y;
            return info;
        }

    private:
        float m_x, m_y;
    };
    // This has to run before the loop opens its first window, because it checks the answer when
    // there is none.
    EXPECT_EQ(Real("display_get_dpi_x", {}), 96) << "no window";
    struct Case {
        float x, y;
        double answerX, answerY;
    };
    // The first case uses different values per axis, so swapped axes would show. The last one
    // pairs a negative value with a NaN, which fails every ordered comparison and so would slip
    // past a plain "less than or equal to 0" check.
    for (const Case c : {Case{144, 120, 144, 120}, Case{0, 0, 96, 96}, Case{-1, std::nanf(""), 96, 96}}) {
        ASSERT_TRUE(Window_CreateWith(std::make_unique<ScreenWindow>(c.x, c.y), 0, "Test"));
        EXPECT_EQ(Real("display_get_dpi_x", {}), c.answerX) << c.x;
        EXPECT_EQ(Real("display_get_dpi_y", {}), c.answerY) << c.y;
        // Closes the window so that the next case starts with its own and the test ends with none
        // open.
        Window_Destroy();
    }
}

TEST_F(PlatformBuiltins, Base64OfTextFollowsTheStandardAndDecodingStopsWhereItMust) {
    struct Case {
        const char* text;
        const char* encoded;
    };
    // The cases cover each padding length: three bytes fill four characters, two leave one "=" and
    // one leaves two. The last text has four letters but five UTF-8 bytes, and it is the bytes
    // that are encoded, giving eight characters.
    for (const Case& c : {Case{"Man", "TWFu"}, Case{"Ma", "TWE="}, Case{"M", "TQ=="}, Case{"", ""},
                          Case{"K\xC3\xB6ln", "S8O2bG4="}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Text("base64_encode", {S(c.text)}), c.encoded);
        EXPECT_EQ(Text("base64_decode", {S(c.encoded)}), c.text);
    }
    struct Decode {
        const char* encoded;
        const char* text;
    };
    // Four characters carry three bytes, and leftover bits are dropped. "TW" holds 12 bits, which
    // make the byte "M" and 4 spare bits; a lone "T" holds only 6, too few for a byte, so the text
    // is empty.
    for (const Decode& d : {Decode{"TW Fu", "M"},      // stops at the space: two characters give one byte
                            Decode{"TQ==TWFu", "M"},   // stops at the first "="
                            Decode{"YQBi", "a"},       // "a", a zero byte, "b": the text ends at the zero
                            Decode{"T", ""}, Decode{"!!!!", ""}}) {
        SCOPED_TRACE(d.encoded);
        EXPECT_EQ(Text("base64_decode", {S(d.encoded)}), d.text);
    }
}

TEST_F(PlatformBuiltins, Base64IntoATooSmallDestinationIsReportedAndWritesNothing) {
    char dest[5] = {'x', 'x', 'x', 'x', 'x'};
    // Three bytes encode to four characters, and the closing zero makes five. A buffer of 4 would
    // hold the characters but not the zero, so it is refused.
    const std::string report = ReportedBy([&] { EXPECT_FALSE(Base64_EncodeInto("abc", 3, dest, 4)); });
    EXPECT_EQ(report, "base64_encode:: error too small a buffer passed in to base64_encode, encoded size 5, buffer size 4\n");
    // The length is given because the untouched buffer has no closing zero to stop at.
    EXPECT_EQ(std::string(dest, 5), "xxxxx");
    EXPECT_TRUE(Base64_EncodeInto("abc", 3, dest, 5));
    EXPECT_STREQ(dest, "YWJj");

    struct Size {
        const char* text;
        int64_t bytes;
    };
    // The size is three bytes for each group of four characters, less one for each "=". "TWFuTWE="
    // has two groups and one "=", so 6 - 1 = 5.
    for (const Size& s : {Size{"", 0}, Size{"TWE=", 2}, Size{"TWFu", 3}, Size{"TQ==", 1}, Size{"TWFuTWE=", 5}}) {
        SCOPED_TRACE(s.text);
        EXPECT_EQ(Base64_DecodedSize(s.text), s.bytes);
    }
}

TEST_F(PlatformBuiltins, DigestsOfTextAndFilesAreThePublishedOnes) {
    struct Case {
        const char* name;
        const char* text;
        const char* digest;
    };
    // The unicode forms hash other bytes than the utf8 ones: "abc" becomes 61 00 62 00 63 00. For
    // U+1F600 a surrogate pair would be 3D D8 00 DE, so a standard UTF-16 conversion would give a
    // different digest from the one expected here.
    const Case cases[] = {
        {"md5_string_utf8", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"sha1_string_utf8", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"md5_string_utf8", "", "d41d8cd98f00b204e9800998ecf8427e"},
        // As UTF-16LE for text within U+FFFF.
        {"md5_string_unicode", "abc", "ce1473cf80c6b3fda8e3dfc006adc315"},
        {"sha1_string_unicode", "abc", "9f04f41a848514162050e3d68c1a7abb441dc2b5"},
        // U+1F600: its low 16 bits, then the bits above them (00 F6 01 00), not a surrogate pair.
        {"md5_string_unicode", "\xF0\x9F\x98\x80", "3a027bf5e5541e10f98dc576cc42b991"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.text);
        EXPECT_EQ(Text(c.name, {S(c.text)}), c.digest);
    }
    // Written into the bundle folder, while the built-ins get only the relative name, so this also
    // checks that they look for files there.
    WriteFile(Bundle() + "data/hello.txt", "hello file");
    EXPECT_EQ(Text("md5_file", {S("data/hello.txt")}), "cf0be5077e7ed25a944c353d77df0f10");
    EXPECT_EQ(Text("sha1_file", {S("data/hello.txt")}), "03a798d01a518055102dd78f8b411cbd00d7a97b");
    // A file that cannot be found gives an empty text and no report, so a script has to test the
    // result for "".
    EXPECT_EQ(Text("md5_file", {S("missing.txt")}), "");
    EXPECT_EQ(Text("sha1_file", {S("missing.txt")}), "");
    EXPECT_TRUE(CollectedReports().empty());
}

TEST_F(PlatformBuiltins, ArgumentChecksOfTheQueriesAndServicesReportTheirTexts) {
    // os_is_network_connected: modes 0-2 ask, others are reported and answer false.
    HeldValue answer;
    // 3 is the first mode past the supported range. The call still sets a result, a false of kind
    // bool, besides making its report.
    EXPECT_EQ(ReportedBy([&] { Call("os_is_network_connected", &answer.value, {R(3)}); }),
              "os_is_network_connected called with unsupported attempt_connection parameter (3)\n");
    EXPECT_EQ(RValue_Kind(&answer.value), VALUE_BOOL);
    EXPECT_EQ(answer.value.val, 0);
    for (const std::vector<RValue>& mode : {std::vector<RValue>{}, {R(0)}, {R(2)}}) {
        HeldValue connected;
        Call("os_is_network_connected", &connected.value, mode);
        EXPECT_EQ(RValue_Kind(&connected.value), VALUE_BOOL);
        // The real state depends on the machine running the test, so the answer is compared with
        // the system query instead of a fixed value.
        EXPECT_EQ(connected.value.val != 0, OS_IsNetworkConnected());
    }

    struct Case {
        const char* label;
        std::vector<RValue> arguments;
        const char* report;
    };
    // After the event name, arguments are read in pairs of text and number. With four arguments,
    // "score" and 10 form a pair and the fourth has no partner, so it is skipped without a report.
    // An int32 is refused even though it is a number, because the check is on the exact kind.
    const Case analytics[] = {
        {"name alone", {S("level_start")}, ""},
        {"one pair and a last unpaired argument", {S("e"), S("score"), R(10), S("ignored")}, ""},
        {"a number where a key is due", {S("e"), R(1), R(2)}, "malformed analytics parameter must be string, number pair"},
        {"a text where a number is due", {S("e"), S("k"), S("v")}, "malformed analytics parameter must be string, number pair"},
        {"an int32 where a real is due", {S("e"), S("k"), RValue_MakeInt32(4)}, "malformed analytics parameter must be string, number pair"},
    };
    for (const Case& c : analytics) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReportOf("analytics_event_ext", c.arguments), c.report);
    }

    // A single text fails on the count, not the type. With two arguments, one text among them is
    // enough, and only two numbers are refused.
    const Case cloud[] = {
        {"one argument", {S("a")}, "Illegal argument count"},
        {"no text", {R(1), R(2)}, "Illegal argument type"},
        {"one text is enough", {S("data"), R(2)}, ""},
    };
    for (const Case& c : cloud) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReportOf("cloud_string_save", c.arguments), c.report);
    }
}

TEST_F(PlatformBuiltins, CloudCallsAnswerTheNextRequestIdWhichNothingTakes) {
    const double id = Real("cloud_string_save", {S("data"), S("description")});
    // The next id is read after the call and still matches, so the call looked at the id without
    // using it up. That is why the calls below give the same id again.
    EXPECT_EQ(id, AsyncRequests_NextId());
    EXPECT_EQ(Real("cloud_synchronise", {}), id);
    WriteFile(Bundle() + "save.dat", "bytes");
    EXPECT_EQ(Real("cloud_file_save", {S("save.dat"), S("d")}), id);
    // A missing file answers 0 instead of an id, and the message goes to the debug console.
    EXPECT_EQ(Real("cloud_file_save", {S("absent.dat"), S("d")}), 0);
    EXPECT_NE(DebugText().find("ERROR!!! :: Failed to open file: absent.dat\n"), std::string::npos) << DebugText();
}

TEST_F(PlatformBuiltins, SystemQueriesAnswerForLinux) {
    struct Locale {
        const char* locale;
        const char* language;
        const char* region;
    };
    // The encoding after "." and the modifier after "@" are dropped. "nb" is answered as "no", and
    // an unknown language becomes "--" while its region is kept, as "tlh_XX" shows.
    const Locale locales[] = {
        {"de_DE.UTF-8", "de", "DE"}, {"pt_BR", "pt", "BR"},       {"nb_NO.UTF-8", "no", "NO"},
        {"gsw_CH", "gsw", "CH"},     {"en_GB@euro", "en", "GB"},  {"C", "--", ""},
        {"C.UTF-8", "--", ""},       {"tlh_XX", "--", "XX"},      {"", "--", ""},
    };
    const char* saved = std::getenv("LC_ALL");
    // Copied before the loop, because setenv may make the pointer from getenv invalid. Afterwards
    // the pointer is only compared with null.
    const std::string savedAll = saved != nullptr ? saved : "";
    for (const Locale& l : locales) {
        SCOPED_TRACE(l.locale);
        setenv("LC_ALL", l.locale, 1);
        if (l.locale[0] == '\0') continue;  // an empty LC_ALL defers to the other variables
        EXPECT_EQ(Text("os_get_language", {}), l.language);
        EXPECT_EQ(Text("os_get_region", {}), l.region);
    }
    // The environment belongs to the whole process, so the old value is put back, or the variable
    // removed if it was not set before.
    if (saved != nullptr) setenv("LC_ALL", savedAll.c_str(), 1);
    else unsetenv("LC_ALL");
    // The empty locale skipped in the loop is checked here directly, where no other variable can
    // take part.
    EXPECT_EQ(OS_LanguageFromLocale(""), "--");

    struct Release {
        const char* text;
        int32_t version;
    };
    // Major times 65536 plus minor, with everything after the minor number ignored: 6.1 gives
    // 393217 and 5.15 gives 327695. A release without a minor number, such as "7", gives -1.
    for (const Release& r : {Release{"6.1.0-13-amd64", 6 * 65536 + 1}, Release{"5.15.90.1-microsoft", 5 * 65536 + 15},
                             Release{"garbage", -1}, Release{"7", -1}}) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(OS_VersionFromRelease(r.text), r.version);
    }
    EXPECT_EQ(OS_GetType(), 6);
    EXPECT_STREQ(OS_TypeName(OS_GetType()), "Linux");

    EXPECT_EQ(Real("Zelko_GetDevice", {}), -1);
    EXPECT_EQ(Real("Zelko_GetPlatform", {}), 0);
    EXPECT_EQ(Real("code_is_compiled", {}), 1);
    EXPECT_EQ(Real("display_get_dpi_x", {}), 96);
    EXPECT_EQ(Text("url_get_domain", {R(5)}), "localhost");
    EXPECT_EQ(Real("os_check_permission", {S("camera")}), 0);
    EXPECT_EQ(Real("device_get_tilt_z", {}), 0);
    // Elapsed time differs from run to run, so only its lower bound can be checked.
    EXPECT_GE(Real("get_timer", {}), 0);

    const double map = Real("os_get_info", {});
    // ASSERT, because the number is used as a map id in the lookups below.
    ASSERT_GE(map, 0);
    EXPECT_EQ(DsMap_Get(int32_t(map)) != nullptr, true);
    RValue key = S("is64bit");
    const CDS_Map::Node* is64 = DsMap_Get(int32_t(map))->Find(&key);
    ASSERT_NE(is64, nullptr);
    EXPECT_EQ(is64->value.val, 1);
    RValue udid = S("udid");
    ASSERT_NE(DsMap_Get(int32_t(map))->Find(&udid), nullptr);
    RValue device = S("video_d3d11_device");
    const CDS_Map::Node* pointer = DsMap_Get(int32_t(map))->Find(&device);
    ASSERT_NE(pointer, nullptr);
    // Only the kind is checked: the entry must hold a pointer, whatever its value.
    EXPECT_EQ(RValue_Kind(&pointer->value), VALUE_PTR);
}

TEST_F(PlatformBuiltins, LosingTheFocusMakesOnePauseFrame) {
    IO_ResetAll();
    PauseEvent_Reset();
    struct Frame {
        int32_t focusLosses;  // before the frame's input update
        double paused;
        const char* line;
    };
    // The unregistered line comes only in the first frame without a loss after a paused one, so
    // frame 0 prints nothing. Paused frames in a row each print the registered line, with no
    // unregistered line between them.
    const Frame frames[] = {
        {0, 0, ""},
        {2, 1, "Pause event has been registered for this frame\n"},  // two losses count once
        {0, 0, "Pause event has been unregistered\n"},
        {1, 1, "Pause event has been registered for this frame\n"},
        {1, 1, "Pause event has been registered for this frame\n"},  // a loss before every frame keeps it
        {0, 0, "Pause event has been unregistered\n"},
    };
    for (size_t i = 0; i < std::size(frames); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // The losses are sent before the input update, since IO_Update is the step that turns them
        // into the frame's pause state.
        for (int32_t k = 0; k < frames[i].focusLosses; ++k) Window_Proc(window::Event{window::EventKind::FocusLost});
        const size_t before = DebugText().size();
        IO_Update();
        EXPECT_EQ(Real("os_is_paused", {}), frames[i].paused);
        EXPECT_EQ(DebugText().substr(before), frames[i].line);
    }
    // Pause and input state outlive the test, so both are cleared again for whatever runs next.
    PauseEvent_Reset();
    IO_ResetAll();
}

}  // namespace

namespace {

// Release mode swaps the grid accessors for their unchecked forms and back, by name, leaving the
// table's rows where they are.
TEST_F(PlatformBuiltins, ReleaseModeSwapsTheGridAccessorsAndTheChecksFlag) {
    Ds_RegisterBuiltins();
    // The row number is kept so that later lookups read the same row. A changed handler there
    // shows that the swap was made in place.
    const int32_t row = Row("ds_grid_get");
    BuiltinHandler checked = nullptr, now = nullptr;
    Function_GetRow(row, nullptr, &checked, nullptr);
    ASSERT_TRUE(Ds_RuntimeChecks());

    EXPECT_TRUE(IsUndefined("qnl_release_mode", {R(1)}));
    Function_GetRow(row, nullptr, &now, nullptr);
    EXPECT_NE(now, checked);
    EXPECT_FALSE(Ds_RuntimeChecks());
    EXPECT_EQ(Row("ds_grid_get"), row);

    // 0.4 counts as false, so this switches release mode off and the first handler must come back.
    Real("qnl_release_mode", {R(0.4)});
    Function_GetRow(row, nullptr, &now, nullptr);
    EXPECT_EQ(now, checked);
    EXPECT_TRUE(Ds_RuntimeChecks());

    // In either mode a call with too few values reads undefined for the rest, never past them;
    // with the checks on, the argument reader says so.
    ExpectError("ds_grid_get argument 2 incorrect type (undefined)");
    // Release mode comes first and the checked mode last, so the test ends with the checks on, as
    // it began.
    for (const double release : {1.0, 0.0}) {
        SCOPED_TRACE(release);
        Real("qnl_release_mode", {R(release)});
        EXPECT_TRUE(IsUndefined("ds_grid_get", {R(0)}));
        EXPECT_TRUE(IsUndefined("ds_grid_set", {R(0), R(1)}));
    }
}

}  // namespace
