// A whole run of the game, replayed from the runner's input recording: from the menu (N, then
// SPACE), day 1 driven and delivered, day 2 started and left to run out, the player fired and the
// final screen. The game's clock and seed are the rig's, so the same keys must give the same
// frames: every frame's state checksum and the final score are compared with those the recording
// was made with, and a change of the game that changes the run fails with its first differing
// frame.
//
// The recording (tests/game/recordings/whole_run.rec, the runner's compressed keyboard recording)
// and its checksums (whole_run.sums) are made by this test itself with QN_RECORD_WHOLE_RUN=1
// (scripts/record_run.sh): the person-like pilot of Delivery_Pilot.h plays day 1 from what the game
// shows, and the runner's recorder keeps the keys of every frame.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "runner/input/IO_Recorder.h"
#include "runner/instances/Room_InstanceList.h"
#include "tests/game/Delivery_Pilot_Fixture.h"

// Named: the game's own sources share this target's unity batches.
namespace delivery_whole_run_test {

using namespace delivery_pilot_fixture;

constexpr int32_t PILOT_LOOKS_EVERY = 15;  // a quarter of a second
constexpr int32_t DAY_ONE_LIMIT = 5400, DAY_TWO_LIMIT = 5600, FIRED_FRAMES = 120, WAIT_LIMIT = 10;
const char* const RECORDING = "whole_run.rec";
const std::string STORED_DIR = std::string(QN_SOURCE_DIR) + "/tests/game/recordings/";

// FNV-1a over the bytes of each value, in order.
class Checksum {
public:
    void Add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int i = 0; i < 8; ++i) {
            m_hash ^= (bits >> (8 * i)) & 0xFF;
            m_hash *= 1099511628211ull;
        }
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 14695981039346656037ull;
};

// The stored checksums: the final score, then one per frame.
struct Sums {
    double finalScore = -1;
    std::vector<uint64_t> frames;
};

bool ReadSums(const std::string& path, Sums* sums) {
    std::ifstream in(path);
    std::string word;
    if (!(in >> word >> sums->finalScore) || word != "final_score") return false;
    std::string hex;
    while (in >> hex) sums->frames.push_back(std::stoull(hex, nullptr, 16));
    return !sums->frames.empty();
}

void WriteSums(const std::string& path, const Sums& sums) {
    std::ofstream out(path);
    out << "final_score " << sums.finalScore << "\n";
    char line[24];
    for (uint64_t s : sums.frames) {
        std::snprintf(line, sizeof line, "%016" PRIx64 "\n", s);
        out << line;
    }
}

class WholeRun : public PilotRig {
protected:
    // Instance ids count on from the games run before in this process; a replay starts them where
    // a fresh runner does, so the checksums do not depend on which tests ran first.
    void SetUp() override {
        PilotRig::SetUp();
        Room_SetLastInstanceId(0);
    }

    // The frame's state: the room, the run's state, clock and money, and every instance's object,
    // id, place and angle, in the engine's instance order.
    uint64_t FrameChecksum() {
        Checksum sum;
        sum.Add(CurrentRoomIndex);
        const double run = RunId();
        sum.Add(run);
        if (run != qn::noone) {
            for (const char* name : {"state", "timer", "runScore", "currentLevelNumber"}) sum.Add(RunReal(name));
        }
        for (double id : All(qn::all)) {
            sum.Add(id);
            for (const char* name : {"object_index", "x", "y", "image_angle"}) sum.Add(Real(id, name));
        }
        return sum.Value();
    }

    // A frame; its checksum is kept.
    void Advance() {
        Step();
        m_sums.frames.push_back(FrameChecksum());
    }
    void PressKey(int32_t key) {
        KeyDown(key);
        Advance();
        KeyUp(key);
    }
    // Frames until the run is in that state; false when it is not within the limit.
    bool FramesUntil(int32_t state, int32_t limit) {
        for (int32_t i = 0; i < limit && RunId() != qn::noone && State() != state; ++i) Advance();
        return RunId() != qn::noone && State() == state;
    }

    // The pilot's keys held for one frame.
    void PilotFrame(Pilot& pilot) {
        PilotKeys(pilot, int64_t(m_sums.frames.size()));
        Advance();
    }

    // The run the recording holds, played by the pilot.
    void PlayTheRun() {
        PressKey(VK_N);
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_LIMIT)) << "day 1 did not wait for its start";
        PressKey(VK_SPACE);
        Pilot pilot(PILOT_LOOKS_EVERY);
        for (int32_t i = 0; i < DAY_ONE_LIMIT && State() != DAY_COMPLETE && State() != FIRED; ++i) PilotFrame(pilot);
        ReleaseDrivingKeys();
        ASSERT_EQ(State(), DAY_COMPLETE) << "the pilot did not deliver day 1";
        Advance();  // the press that ends a day counts from the step after it
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(WAITING_TO_START, WAIT_LIMIT)) << "day 2 did not wait for its start";
        PressKey(VK_SPACE);
        ASSERT_TRUE(FramesUntil(FIRED, DAY_TWO_LIMIT)) << "day 2 did not run out";
        for (int32_t i = 0; i < FIRED_FRAMES; ++i) Advance();
    }

    Sums m_sums;
};

TEST_F(WholeRun, TheRecordedRunReplaysFrameForFrame) {
    const bool recording = std::getenv("QN_RECORD_WHOLE_RUN") != nullptr;
    ASSERT_TRUE(Open({})) << output;
    if (recording) {
        InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
        ASSERT_NO_FATAL_FAILURE(PlayTheRun());
        m_sums.finalScore = RunReal("runScore");
        InputRecorder_Save(RECORDING);
        std::filesystem::create_directories(STORED_DIR);
        const char* data = std::getenv("XDG_DATA_HOME");
        std::filesystem::copy_file(std::string(data) + "/we_deliver/" + RECORDING, STORED_DIR + RECORDING,
                                   std::filesystem::copy_options::overwrite_existing);
        WriteSums(STORED_DIR + "whole_run.sums", m_sums);
        GTEST_SKIP() << "wrote " << STORED_DIR << RECORDING << " and whole_run.sums (" << m_sums.frames.size()
                     << " frames, final score " << m_sums.finalScore << ")";
    }
    Sums stored;
    ASSERT_TRUE(ReadSums(STORED_DIR + "whole_run.sums", &stored)) << "no checksums in " << STORED_DIR;
    // The recording is read from beside the data file, as a game's bundled recording would be.
    std::filesystem::copy_file(STORED_DIR + RECORDING, folder.Path() + "/" + RECORDING,
                               std::filesystem::copy_options::overwrite_existing);
    InputRecorder_Load(RECORDING);
    ASSERT_GT(InputRecorder_FrameCount(), 0) << output;
    InputRecorder_StartPlayback();
    for (size_t i = 0; i < stored.frames.size(); ++i) {
        Advance();
        ASSERT_EQ(m_sums.frames.back(), stored.frames[i])
            << "the run differs from the recorded one from frame " << i + 1 << " of " << stored.frames.size()
            << " (room " << CurrentRoomIndex << ", run state " << (RunId() != qn::noone ? State() : -1) << ")";
    }
    EXPECT_EQ(State(), FIRED);
    EXPECT_EQ(RunReal("currentLevelNumber"), 2);
    EXPECT_EQ(RunReal("runScore"), stored.finalScore);
    EXPECT_GT(stored.finalScore, 0) << "day 1's deliveries were paid";
}

}  // namespace delivery_whole_run_test
