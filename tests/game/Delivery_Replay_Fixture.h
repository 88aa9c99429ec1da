// Whole runs of the game recorded once and replayed frame for frame: the person-like pilot
// (Delivery_Pilot_Fixture.h) plays a run while the runner's input recorder keeps every frame's
// keys, and a running checksum of every frame's state is kept beside the recording; a replay feeds
// the recorded keys back and compares the running checksum with the stored one once a second, so
// a change of the game that changes the run fails in the second it first differs. The game's clock and seed are
// the rig's, so the same keys give the same frames.
//
// A test records when QN_RECORD_WHOLE_RUN is set (scripts/record_run.sh): RecordTheRun plays the
// run and copies the recording and the checksums into tests/game/recordings/.
// Otherwise Replay plays the stored recording. A frame is Advance: one step, then whatever the
// outside world does before the next (BetweenFrames; nothing here), then its checksum, which
// AddState may extend; the checksums are kept as a running one a second (Sums).
#pragma once

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "runner/input/IO_Recorder.h"
#include "runner/instances/Room_InstanceList.h"
#include "tests/game/Delivery_Pilot_Fixture.h"

namespace delivery_replay_fixture {

using namespace delivery_pilot_fixture;

constexpr int32_t DAY_END_FRAMES = 10;
const std::string RECORDINGS_DIR = std::string(QN_SOURCE_DIR) + "/tests/game/recordings/";

// FNV-1a over the bytes of each value, in order.
class Checksum {
public:
    void Add(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        AddBits(bits);
    }
    void AddBits(uint64_t bits) {
        for (int i = 0; i < 8; ++i) {
            m_hash ^= (bits >> (8 * i)) & 0xFF;
            m_hash *= 1099511628211ull;
        }
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 14695981039346656037ull;
};

// The stored checksums: the final score, the run's frame count, then the running checksum of every
// frame's state so far, taken once a second (each SUM_FRAMES frames) and at the last frame. A
// frame whose state differs changes every sum from its second on, so a replay that matches them
// all matched every frame, and one that does not says in which second it went astray.
constexpr int64_t SUM_FRAMES = 60;
struct Sums {
    double finalScore = -1;
    int64_t frameCount = 0;
    std::vector<uint64_t> seconds;
};

inline bool ReadSums(const std::string& path, Sums* sums) {
    std::ifstream in(path);
    std::string score, frames;
    if (!(in >> score >> sums->finalScore >> frames >> sums->frameCount) || score != "final_score" || frames != "frames")
        return false;
    std::string hex;
    while (in >> hex) sums->seconds.push_back(std::stoull(hex, nullptr, 16));
    return sums->frameCount > 0 && int64_t(sums->seconds.size()) == (sums->frameCount + SUM_FRAMES - 1) / SUM_FRAMES;
}

inline void WriteSums(const std::string& path, const Sums& sums) {
    std::ofstream out(path);
    out << "final_score " << sums.finalScore << "\nframes " << sums.frameCount << "\n";
    char line[24];
    for (uint64_t s : sums.seconds) {
        std::snprintf(line, sizeof line, "%016" PRIx64 "\n", s);
        out << line;
    }
}

class ReplayRig : public PilotRig {
protected:
    // Instance ids count on from the games run before in this process; a replay starts them where
    // a fresh runner does, so the checksums do not depend on which tests ran first.
    void SetUp() override {
        PilotRig::SetUp();
        Room_SetLastInstanceId(0);
    }

    static bool Recording() { return std::getenv("QN_RECORD_WHOLE_RUN") != nullptr; }

    // What the outside world does between one frame and the next.
    virtual void BetweenFrames() {}
    // More of a frame's state for its checksum.
    virtual void AddState(Checksum&) {}

    // The frame's state: the room, the run's state, clock and money, and every instance's object,
    // id, place and angle, in the engine's instance order; then AddState's.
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
        AddState(sum);
        return sum.Value();
    }

    // A frame; its checksum goes into the running one, which is kept once a second.
    void Advance() {
        Step();
        BetweenFrames();
        m_running.AddBits(FrameChecksum());
        if (++m_sums.frameCount % SUM_FRAMES == 0) m_sums.seconds.push_back(m_running.Value());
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
        PilotKeys(pilot, m_sums.frameCount);
        Advance();
    }
    // The day under way driven by the pilot until it is complete or the player is fired, which
    // the run finds a step or two past the day's deadline.
    void PilotTheDay(Pilot& pilot) {
        for (int32_t i = 0; i < DAY_FRAMES + DAY_END_FRAMES && State() != DAY_COMPLETE && State() != FIRED; ++i) PilotFrame(pilot);
        ReleaseDrivingKeys();
    }

    // Record mode: the run played by play() with the keys recorded, then the recording and m_sums
    // written to tests/game/recordings/ as name and sumsName; answers what was written (or that
    // the run failed), for the test's skip.
    std::string RecordTheRun(const char* name, const char* sumsName, const std::function<void()>& play) {
        InputRecorder_StartRecording(INPUT_RECORD_KEYBOARD);
        play();
        if (HasFatalFailure()) return "the run failed; nothing was written";
        return SaveRecording(name, sumsName);
    }
    std::string SaveRecording(const char* name, const char* sumsName) {
        m_sums.finalScore = RunReal("runScore");
        if (m_sums.frameCount % SUM_FRAMES != 0) m_sums.seconds.push_back(m_running.Value());
        InputRecorder_Save(name);
        std::filesystem::create_directories(RECORDINGS_DIR);
        const char* data = std::getenv("XDG_DATA_HOME");
        std::filesystem::copy_file(std::string(data) + "/we_deliver/" + name, RECORDINGS_DIR + name,
                                   std::filesystem::copy_options::overwrite_existing);
        WriteSums(RECORDINGS_DIR + sumsName, m_sums);
        const std::string wrote = "wrote " + RECORDINGS_DIR + name + " and " + sumsName + " (" +
                                  std::to_string(m_sums.frameCount) + " frames, final score " +
                                  std::to_string(m_sums.finalScore) + ")";
        std::fprintf(stderr, "%s\n", wrote.c_str());  // the game's console, and the skip's text, are captured
        return wrote;
    }

    // Replay mode: the stored recording played from the current frame on, each frame's checksum
    // compared with the stored one; the stored checksums go to *stored. With `enough`, the replay
    // ends at the first compared second after which it holds, before the recording's end.
    void Replay(const char* name, const char* sumsName, Sums* stored, const std::function<bool()>& enough = {}) {
        ASSERT_TRUE(ReadSums(RECORDINGS_DIR + sumsName, stored)) << "no checksums in " << RECORDINGS_DIR << sumsName;
        // The recording is read from beside the data file, as a game's bundled recording would be.
        std::filesystem::copy_file(RECORDINGS_DIR + name, folder.Path() + "/" + name,
                                   std::filesystem::copy_options::overwrite_existing);
        InputRecorder_Load(name);
        ASSERT_GT(InputRecorder_FrameCount(), 0) << output;
        InputRecorder_StartPlayback();
        for (int64_t frame = 1; frame <= stored->frameCount; ++frame) {
            Advance();
            if (frame % SUM_FRAMES != 0 && frame != stored->frameCount) continue;
            const size_t second = size_t((frame - 1) / SUM_FRAMES);
            ASSERT_EQ(m_running.Value(), stored->seconds[second])
                << "the run differs from the recorded one within frames " << second * SUM_FRAMES + 1 << " to "
                << frame << " of " << stored->frameCount << " (room " << CurrentRoomIndex << ", run state "
                << (RunId() != qn::noone ? State() : -1) << ")";
            if (enough && enough()) return;
        }
    }

    Sums m_sums;
    Checksum m_running;
};

}  // namespace delivery_replay_fixture
