// The values the runner's global tables and objects hold when start-up begins, read in a fresh
// runner process (Runner_Child.h) before its entry runs, so that nothing another test did shows.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "runner/audio/Audio_Main.h"
#include "runner/extensions/Extension_Main.h"
#include "runner/input/IO_Recorder.h"
#include "runner/input/gestures/Gesture_Main.h"
#include "runner/instances/Instance_Iterator.h"
#include "runner/library/game_state/Highscore_Table.h"
#include "runner/library/math/Random.h"
#include "runner/graphics/shaders/Effect_Info.h"
#include "runner/graphics/textures/Surface_Stack.h"
#include "runner/rollback/session/Rollback_Input.h"
#include "runner/rollback/session/Rollback_Session.h"
#include "runner/rooms/Room_Switch.h"
#include "runner/rooms/Room_Table.h"
#include "runner/rooms/views/Camera_Manager.h"
#include "runner/runtime/objects/Object_Slots.h"
#include "runner/runtime/variables/Variable_Global.h"
#include "runner/runtime/variables/Variable_Names.h"
#include "runner/runtime/vm/VM_Buffer.h"
#include "runner/sequences/AnimCurve.h"
#include "runner/sequences/Sequence_Manager.h"
#include "runner/sequences/TimeSource.h"
#include "runner/sprites/Sprite_Main.h"
#include "runner/startup/Run_Loop.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Runner_Child.h"

namespace {

// A child process prints one text line per global table, and the parent parses those lines back
// and compares them with a fixed list. Rows pairs each name with a function that reads the live
// state, so nothing is read until the child's setup calls it. The helpers below turn one piece of
// state each into a short text. The prefix marks the lines that belong to the test, so other
// output of the runner can be mixed in; printing and parsing must agree on it and on the " = "
// after the name.
constexpr const char* LINE_PREFIX = "start value: ";

// The kind is printed just for the stateful root, so "id 0; id 2" in the expected values also says
// that roots 0 and 2 are of another kind.
std::string TimeSourceText(int32_t root) {
    const CTimeSource* source = TimeSource_Root(root);
    if (source == nullptr) return "none";
    return "id " + std::to_string(source->Id()) + (source->Kind() == TIME_SOURCE_STATEFUL_ROOT ? ", stateful" : "");
}

// Folds the whole table into one line: the first place that differs is named, and the last place
// is reported only if none does. Places count from 1.
std::string HighscoreText() {
    for (int32_t place = 1; place <= HIGHSCORE_PLACES; ++place) {
        const char* name = Highscore_GetName(place);
        // The null test must come first, since building a std::string from a null pointer is
        // undefined.
        if (name == nullptr || std::string(name) != "<nobody>" || Highscore_GetValue(place) != 0)
            return "place " + std::to_string(place) + " differs";
    }
    return "<nobody> 0 in every place, last place " + std::to_string(Highscore_LastPlace());
}

// Prints the first three words and the index; the dots stand for the remaining words, which are
// not compared.
std::string RandomText() {
    RandomSavedState state;
    Random_SaveState(&state);
    std::string text;
    for (int32_t k = 0; k < 3; ++k) text += std::to_string(state.state[k]) + " ";
    return text + "... index " + std::to_string(state.index);
}

std::string FrameTimingText() {
    const RunLoopTiming& t = Run_LoopTiming();
    return std::to_string(t.fps) + " " + std::to_string(t.fpsCounter) + " " + std::to_string(t.iterations) + " " +
           std::to_string(t.drawnFrames) + " start " + std::to_string(t.frameStart);
}

std::string CameraText() {
    return std::to_string(CameraManager_Capacity()) + " slot, current " +
           (CameraManager_GetActive() == nullptr ? "none" : "a camera");
}

std::string RecordingText() {
    // Recording and playing share the word "busy", so "idle" means that neither is going on.
    return std::string(InputRecorder_IsRecording() || InputRecorder_IsPlaying() ? "busy" : "idle") + ", " +
           std::to_string(InputRecorder_FrameCount()) + " frames";
}

// Widths in the order stick, trigger, mouse. A width is the number of bits its largest value
// needs: 500 lies between 256 and 511, so 9; 250 between 128 and 255, so 8; 16000 between 8192 and
// 16383, so 14.
std::string BitWidthsText() {
    return std::to_string(Input_CodeWidth(INPUT_PAD_STICK_FIRST)) + " " + std::to_string(Input_CodeWidth(INPUT_PAD_TRIGGER_LEFT)) +
           " " + std::to_string(Input_CodeWidth(INPUT_MOUSE_WINDOW_X));
}

std::string ListenerText() {
    const RollbackContext& c = Rollback_Context();
    // The three sizes are added up; as none can be negative, a sum of 0 proves all three lists
    // empty.
    return "player " + std::to_string(c.localPlayerId) + ", " + std::to_string(c.numPlayers) + " players, " +
           std::to_string(c.playerInstances.size() + c.playerInfo.size() + c.playerPrefs.size()) + " entries";
}

// Each row: what the child prints under the row's name.
const std::map<std::string, std::string (*)()>& Rows() {
    // Built on the first call and sorted by name, so the child prints in that order and not in the
    // order written here. A name must not contain " = ", because the parser cuts at the first one,
    // and a value must stay on one line.
    static const std::map<std::string, std::string (*)()> rows = {
        {"per-global-variable flag table", [] { return std::to_string(Variable_GlobalFlagCount()); }},
        {"instance-by-id hash", [] { return std::string(Instance_FindById(100000) == nullptr ? "empty" : "holds 100000"); }},
        {"collector object table",
         [] {
             return std::to_string(ObjectSlots_Capacity()) + " slots, " + std::to_string(ObjectSlots_FreeStackCount()) +
                    " free, " + std::to_string(ObjectSlots_LiveCount()) + " live";
         }},
        {"surface table", [] { return std::to_string(Surface_Count()); }},
        {"effect-type map", [] { return std::string(EffectInfo_Find("_filter_tintfilter") == nullptr ? "empty" : "holds one"); }},
        {"global variable list", [] { return std::to_string(Variable_GlobalCount()); }},
        {"instance-name list", [] { return std::to_string(Variable_InstanceNameCount()); }},
        {"tracked-code map", [] { return std::to_string(VMBuffer_TrackedCount()); }},
        {"sprite name map", [] { return std::to_string(Sprite_Count()) + " " + std::to_string(Sprite_FindByName("spr")); }},
        {"room list", [] { return std::to_string(Room_GetCount()); }},
        {"run lists", [] { return std::to_string(Run_CarriedInstanceCount()); }},
        {"global time sources", [] { return TimeSourceText(0) + "; " + TimeSourceText(2); }},
        {"stateful time source", [] { return TimeSourceText(1); }},
        {"sequence and curve maps",
         [] { return std::to_string(SequenceManager_Count()) + " " + std::to_string(AnimCurveManager_Count()); }},
        {"input recording state", RecordingText},
        {"camera table", CameraText},
        {"sound voices", [] { return std::to_string(Audio_VoiceCount()); }},
        {"random generator state", RandomText},
        {"frame timing state", FrameTimingText},
        {"extension tables", [] { return std::to_string(Extension_Count()); }},
        {"highscore empty name", HighscoreText},
        {"gesture lists",
         [] { return std::to_string(Gesture_RecogniserCount()) + " " + std::to_string(Gesture_TrackCount()); }},
        {"rollback bit widths", BitWidthsText},
        {"rollback session listener state", ListenerText},
        {"online-service endpoint", [] { return "\"" + Rollback_ApiHost() + "\""; }},
    };
    return rows;
}

// In the child, before the runner's entry: one line per row.
const RunnerChildSetupRegistration kStartValues{"start values", [] {
    for (const auto& [name, read] : Rows()) std::printf("%s%s = %s\n", LINE_PREFIX, name.c_str(), read().c_str());
    // Pushes the rows out before the runner's entry goes on, so they do not depend on how the
    // process later ends.
    std::fflush(stdout);
}};

// Turns "start value: room list = 0" into the key "room list" with the value "0". Lines of any
// other form are skipped, and if a name is printed twice the later value wins.
std::map<std::string, std::string> ParseRows(const std::string& output) {
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 can match only at the start of the line, so this is a test for the
        // prefix and does not search further.
        if (line.rfind(LINE_PREFIX, 0) != 0) continue;
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos) continue;
        const size_t from = std::string(LINE_PREFIX).size();
        // The prefix is 13 characters long, so for "room list" the name runs from 13 to the " = "
        // at 22, and the value starts 3 further on, at 25.
        values[line.substr(from, equals - from)] = line.substr(equals + 3);
    }
    return values;
}

TEST(StartValues, TheRunnersGlobalsHoldTheirStartValuesWhenStartUpBegins) {
    struct Expected {
        const char* name;
        const char* value;
    };
    // Values are compared as text, so spacing and punctuation must match the helpers exactly. The
    // random words come from feeding each shifted result back in: 2531011 >> 16 is 38; 38 * 214013
    // + 2531011 = 10663505, shifted 162; 162 * 214013 + 2531011 = 37201117, shifted 567.
    const Expected expected[] = {
        {"per-global-variable flag table", "0"},
        {"instance-by-id hash", "empty"},
        // 127 down to 0 on the free stack: the first object gets slot 0
        {"collector object table", "128 slots, 128 free, 0 live"},
        {"surface table", "0"},
        {"effect-type map", "empty"},
        {"global variable list", "0"},
        {"instance-name list", "0"},
        {"tracked-code map", "0"},
        {"sprite name map", "0 -1"},
        {"room list", "0"},
        {"run lists", "0"},
        {"global time sources", "id 0; id 2"},
        {"stateful time source", "id 1, stateful"},
        {"sequence and curve maps", "0 0"},
        {"input recording state", "idle, 0 frames"},
        {"camera table", "1 slot, current none"},
        {"sound voices", "0"},
        // x = x * 214013 + 2531011 from 0, each word x >> 16
        {"random generator state", "38 162 567 ... index 0"},
        {"frame timing state", "0 0 0 0 start 0"},
        {"extension tables", "0"},
        {"highscore empty name", "<nobody> 0 in every place, last place -1"},
        {"gesture lists", "0 0"},
        // the bits of 500, 250 and 16000
        {"rollback bit widths", "9 8 14"},
        {"rollback session listener state", "player -1, 0 players, 0 entries"},
        // the server comes from the command line's api_env, never from a built-in address
        {"online-service endpoint", "\"\""},
    };
    // Catches a row added to Rows without an expected value. The opposite case, an expected name
    // that no row prints, fails at the lookup in the loop.
    ASSERT_EQ(std::size(expected), Rows().size()) << "every row read has its expected value";

    // Declared before the child, so it is destroyed after it and the folder outlasts the process
    // object that uses it.
    TempFolder folder;
    RunnerChild child("start values", {"--version"}, folder.Path());
    ASSERT_TRUE(child.WaitForEnd()) << child.Output();
    // The exit status has a meaning only if the process exited by itself, so WIFEXITED is asked
    // first.
    EXPECT_TRUE(WIFEXITED(child.Status()) && WEXITSTATUS(child.Status()) == 0) << child.Ending() << "\n" << child.Output();
    const std::map<std::string, std::string> values = ParseRows(child.Output());
    for (const Expected& row : expected) {
        const auto found = values.find(row.name);
        // Must stop the test, because the next line reads through the iterator. A wrong value only
        // records a failure, so the remaining rows are still compared.
        ASSERT_NE(found, values.end()) << row.name << " was not printed:\n" << child.Output();
        EXPECT_EQ(found->second, row.value) << row.name;
    }
}

}  // namespace
