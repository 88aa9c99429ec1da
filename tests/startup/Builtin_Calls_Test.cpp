// The kit's generated built-in calls (Script_Kit_Builtins.h) run in a started game: every form of
// call the header writes (a fixed count, arguments left out, any number more, no result, a name
// C++ keeps for itself, an inline-computed built-in), the readers and writers of built-in variables
// on an instance and a global, texts as arguments and the value's accessors. The compiler holds
// the counts: a call with a wrong count of arguments is no call at all.
#include <string>
#include <type_traits>

#include "runner/runtime/kit/Script_Kit_Builtins.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

// A count of arguments a generated call takes, seen as the compiler sees it.
template <typename... A>
concept AbsTakes = requires(A... a) { qn::fn::abs(nullptr, nullptr, a...); };
static_assert(AbsTakes<double> && !AbsTakes<> && !AbsTakes<double, double>);
template <typename... A>
concept ArrayCreateTakes = requires(A... a) { qn::fn::array_create(nullptr, nullptr, a...); };
static_assert(ArrayCreateTakes<> && ArrayCreateTakes<int> && ArrayCreateTakes<int, int> &&
              !ArrayCreateTakes<int, int, int>);
template <typename... A>
concept MaxTakes = requires(A... a) { qn::fn::max(nullptr, nullptr, a...); };
static_assert(MaxTakes<> && MaxTakes<int, double, const char*, qn::Value>);
// A built-in of no result gives nothing to use; one with a result gives a value.
static_assert(std::is_void_v<decltype(qn::fn::show_debug_message(nullptr, nullptr, "text"))>);
static_assert(std::is_same_v<decltype(qn::fn::string(nullptr, nullptr, 1)), qn::Value>);

// What the probes saw, read by the test once the game has run.
struct Seen {
    double abs = 0, floorOfHalf = 0, max = 0, maxOfNone = -1, choiceOfNone = -1;
    std::string one, oneAndAHalf, joined, realFromText;
    int64_t length = 0, arrayLength = -1, filledLength = -1, truncated = 0, scoreRead = 0;
    std::string filledFirst;
    uint32_t boolKind = 0;
    bool boolTruth = true, linked = false;
    double xRead = 0, alarmRead = 0;
} g_seen;

QN_GLOBAL_SCRIPT_FUNCTION(calls_probe) {
    qn::Frame frame(__func__, self);
    g_seen.abs = qn::fn::abs(self, other, -2.5).Real();
    g_seen.floorOfHalf = qn::fn::floor(self, other, qn::Value(0.5)).Real();
    g_seen.max = qn::fn::max(self, other, 3, 9.5, qn::Value(4)).Real();
    g_seen.maxOfNone = qn::fn::max(self, other).Real();
    g_seen.choiceOfNone = qn::fn::choose(self, other).Real();
    g_seen.one = qn::fn::string(self, other, 1).Text();
    g_seen.oneAndAHalf = qn::fn::string(self, other, 1.5).Text();
    g_seen.joined = qn::Add(qn::Value::String("a"), qn::fn::string(self, other, std::string("b"))).Text();
    g_seen.length = qn::fn::string_length(self, other, "four").Int();
    g_seen.realFromText = qn::fn::string(self, other, qn::Value::String("2.5").Real() * 2).Text();
    g_seen.arrayLength = qn::ArrayLength(qn::fn::array_create(self, other));
    const qn::Value filled = qn::fn::array_create(self, other, 2, "x");
    g_seen.filledLength = qn::ArrayLength(filled);
    g_seen.filledFirst = qn::Element(filled, 0).Text();
    g_seen.truncated = qn::Value(-2.9).Int();
    const qn::Value truth = qn::fn::bool_(self, other, 1);
    g_seen.boolKind = truth.Kind();
    g_seen.boolTruth = qn::Value(0.4).Bool();
    qn::set::score(self, 7);
    g_seen.scoreRead = qn::get::score(self).Int();
    g_seen.linked = qn::detail::builtinCallLink<"string_length">.IsResolved();
    qn::fn::show_debug_message(self, other, "calls: probed");
    return result;
}

// x += 3; alarm[1] = 20, on the instance itself.
QN_EVENT_FUNCTION(obj_calls_Create_0) {
    qn::Frame frame(__func__, self);
    qn::set::x(self, qn::get::x(self).Real() + 3);
    qn::set::alarm(self, 20, 1);
    g_seen.xRead = qn::get::x(self).Real();
    g_seen.alarmRead = qn::get::alarm(self, 1).Real();
}

// What the reference's conventions say, as the built-ins answer it.
struct Conventions {
    std::string charAtZero, charAtOne, copyFromZero, deleteFromZero, insertAtZero;
    double ordAtZero = 0, byteAtZero = 0;
    uint32_t trueKind = 0;
    double trueValue = -1, evenMedian = 0, up = -1, left = -1, down = -1;
    double speedInRoom = 0;
    uint32_t playKind = 0, existsKind = 0, playingKind = 0, lengthKind = 0;
} g_conventions;

QN_GLOBAL_SCRIPT_FUNCTION(conventions_probe) {
    qn::Frame frame(__func__, self);
    g_conventions.charAtZero = qn::fn::string_char_at(self, other, "abc", 0).Text();
    g_conventions.charAtOne = qn::fn::string_char_at(self, other, "abc", 1).Text();
    g_conventions.copyFromZero = qn::fn::string_copy(self, other, "abc", 0, 2).Text();
    g_conventions.deleteFromZero = qn::fn::string_delete(self, other, "abc", 0, 1).Text();
    g_conventions.insertAtZero = qn::fn::string_insert(self, other, "x", "abc", 0).Text();
    g_conventions.ordAtZero = qn::fn::string_ord_at(self, other, "abc", 0).Real();
    g_conventions.byteAtZero = qn::fn::string_byte_at(self, other, "abc", 0).Real();
    const qn::Value parsed = qn::fn::json_parse(self, other, "true");
    g_conventions.trueKind = parsed.Kind();
    g_conventions.trueValue = parsed.Real();
    g_conventions.evenMedian = qn::fn::median(self, other, 4, 1, 3, 2).Real();
    g_conventions.up = qn::fn::point_direction(self, other, 0, 0, 0, -10).Real();
    g_conventions.left = qn::fn::point_direction(self, other, 0, 0, -10, 0).Real();
    g_conventions.down = qn::fn::point_direction(self, other, 0, 0, 0, 10).Real();
    // Before the first room: the game's own speed replaces it when preparation ends.
    qn::fn::game_set_speed(self, other, 30, qn::gamespeed_fps);
    return result;
}

QN_GLOBAL_SCRIPT_FUNCTION(noaudio_probe) {
    qn::Frame frame(__func__, self);
    g_conventions.playKind = qn::fn::audio_play_sound(self, other, 0, 1, false).Kind();
    g_conventions.existsKind = qn::fn::audio_exists(self, other, 0).Kind();
    g_conventions.playingKind = qn::fn::audio_is_playing(self, other, 0).Kind();
    g_conventions.lengthKind = qn::fn::audio_sound_length(self, other, 0).Kind();
    return result;
}

QN_EVENT_FUNCTION(obj_conventions_Create_0) {
    qn::Frame frame(__func__, self);
    g_conventions.speedInRoom = qn::fn::game_get_speed(self, other, qn::gamespeed_fps).Real();
}

class BuiltinCalls : public StartupFixture {
protected:
    // The game "<name>_game" runs headless: its global script is qnl_GlobalScript_<name>_probe,
    // and its one room holds an instance at (10, 20) of obj_<name>, whose Create event is
    // qnl_Object_obj_<name>_Create_0, when it has one.
    int RunProbe(const std::string& name, bool withObject, const std::string& options = "", float gameSpeed = 60) {
        DataFileDesc d;
        d.gameName = name + "_game";
        d.gameSpeed = gameSpeed;
        d.globalScripts = {"qnl_GlobalScript_" + name + "_probe"};
        const std::string object = "obj_" + name;
        if (withObject) {
            d.objects.push_back(ObjectWithEvents(object, {{0, 0, "qnl_Object_" + object + "_Create_0"}}));
            d.rooms.push_back(RoomWithOne("rm_" + name, object, 10, 20));
        } else {
            d.rooms.push_back(EmptyRoom("rm_" + name));
        }
        return Run("-game " + Write(d) + " -headless" + options);
    }
};

TEST_F(BuiltinCalls, TheReferencesConventionsHold) {
    g_conventions = {};
    ASSERT_EQ(RunProbe("conventions", true, "", 50), 0) << output;
    EXPECT_EQ(g_conventions.charAtOne, "a");
    EXPECT_EQ(g_conventions.charAtZero, "a");
    EXPECT_EQ(g_conventions.copyFromZero, "ab");
    EXPECT_EQ(g_conventions.deleteFromZero, "abc");  // the one that takes 0 for no place at all
    EXPECT_EQ(g_conventions.insertAtZero, "xabc");
    EXPECT_EQ(g_conventions.ordAtZero, 'a');
    EXPECT_EQ(g_conventions.byteAtZero, 'a');
    EXPECT_EQ(g_conventions.trueKind, uint32_t(VALUE_REAL));
    EXPECT_EQ(g_conventions.trueValue, 1);
    EXPECT_EQ(g_conventions.evenMedian, 3);
    EXPECT_EQ(g_conventions.up, 90);
    EXPECT_EQ(g_conventions.left, 180);
    EXPECT_EQ(g_conventions.down, 270);
    EXPECT_EQ(g_conventions.speedInRoom, 50);
}

TEST_F(BuiltinCalls, EachFormOfCallRunsTheBuiltinItNames) {
    g_seen = {};
    ASSERT_EQ(RunProbe("calls", true), 0) << output;
    EXPECT_NE(output.find("calls: probed"), std::string::npos) << output;
    EXPECT_EQ(g_seen.abs, 2.5);
    EXPECT_EQ(g_seen.floorOfHalf, 0);
    EXPECT_EQ(g_seen.max, 9.5);
    EXPECT_EQ(g_seen.maxOfNone, 0);
    EXPECT_EQ(g_seen.choiceOfNone, 0);
    EXPECT_EQ(g_seen.one, "1");
    EXPECT_EQ(g_seen.oneAndAHalf, "1.50");
    EXPECT_EQ(g_seen.joined, "ab");
    EXPECT_EQ(g_seen.length, 4);
    EXPECT_EQ(g_seen.realFromText, "5");
    EXPECT_EQ(g_seen.arrayLength, 0);
    EXPECT_EQ(g_seen.filledLength, 2);
    EXPECT_EQ(g_seen.filledFirst, "x");
    EXPECT_EQ(g_seen.truncated, -2);
    EXPECT_EQ(g_seen.boolKind, uint32_t(VALUE_BOOL));
    EXPECT_FALSE(g_seen.boolTruth);
    EXPECT_EQ(g_seen.scoreRead, 7);
    EXPECT_TRUE(g_seen.linked);
    EXPECT_EQ(g_seen.xRead, 13);
    EXPECT_EQ(g_seen.alarmRead, 20);
}

// Under -noaudio every audio built-in returns at once and answers nothing: a voice's id, a sound's
// state or length alike read as undefined.
TEST_F(BuiltinCalls, UnderNoAudioTheAudioBuiltinsAnswerAsTheReferenceSays) {
    g_conventions = {};
    ASSERT_EQ(RunProbe("noaudio", false, " -noaudio"), 0) << output;
    for (const uint32_t kind : {g_conventions.playKind, g_conventions.existsKind, g_conventions.playingKind,
                                g_conventions.lengthKind})
        EXPECT_EQ(kind, uint32_t(VALUE_UNDEFINED));
}

}  // namespace
