// What a launcher sees of the runner as a process: a game file that cannot be read or loaded and an
// error in game code that nothing handled are reported on standard error as well as on standard
// output (where the console's readers find them as before), and the "###game_end###N" line a run
// prints names the code the process ends with, whether the game ended itself or its window was
// closed (SIGTERM and SIGINT close it as the user would). Each case is this test program started
// again as the runner (Runner_Child.h), its standard error kept apart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit.h"
#include "tests/runtime/TempFolder.h"
#include "tests/startup/Runner_Child.h"
#include "tests/support/Game_Desc.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

enum class StreamGame { Runs, Throws, EndsWithThree };
StreamGame g_streamGame = StreamGame::Runs;

QN_BUILTIN(game_end);

QN_EVENT_FUNCTION(stream_car_Create_0) {
    qn::Frame frame(__func__, self);
    switch (g_streamGame) {
        case StreamGame::Runs: break;
        case StreamGame::Throws: {
            qn::Value wheel = qn::Value::String("lost wheel");
            qn::Throw(wheel.Get());
        }
        case StreamGame::EndsWithThree: {
            qn::Value ignored;
            qn::Call(builtin_game_end, self, other, ignored, 3.0);
            break;
        }
    }
}

const RunnerChildSetupRegistration kStreamsRuns{"streams: runs", [] { g_streamGame = StreamGame::Runs; }};
const RunnerChildSetupRegistration kStreamsThrows{"streams: throws", [] { g_streamGame = StreamGame::Throws; }};
const RunnerChildSetupRegistration kStreamsEnds{"streams: ends with 3", [] { g_streamGame = StreamGame::EndsWithThree; }};

std::vector<uint8_t> StreamGameBytes() {
    DataFileDesc d;
    d.gameName = "stream_game";
    d.objects.push_back(ObjectWithEvents("stream_car", {{0, 0, "qnl_Object_stream_car_Create_0"}}));
    d.rooms.push_back(RoomWithOne("rm_stream", "stream_car"));
    return DataFile_Write(d, nullptr);
}

// How the game file of a case is spoiled.
enum class GameFile { Sound, Missing, CutShort, FirstChunkRenamed };

struct StreamCase {
    const char* label;
    const char* setup;
    GameFile file;
    int closeSignal;           // sent once the main loop runs; 0: the run ends by itself
    int exitCode;
    const char* onBothStreams;  // a line standard error and standard output both hold; "" for none
    const char* gameEndLine;    // the "###game_end###" line printed; "" for none
};

const StreamCase STREAM_CASES[] = {
    {"a missing game file", "streams: runs", GameFile::Missing, 0, 1, "Unable to find game!!: ", ""},
    {"a game file cut short", "streams: runs", GameFile::CutShort, 0, 1, "Failed to load the game\n", ""},
    {"a renamed first chunk", "streams: runs", GameFile::FirstChunkRenamed, 0, 1,
     "The data file's first chunk is XXXX, not GEN8: it holds no game\n", ""},
    {"an error nothing handled", "streams: throws", GameFile::Sound, 0, 1, "ERROR!!! :: lost wheel\n", ""},
    {"game_end(3)", "streams: ends with 3", GameFile::Sound, 0, 3, "", "###game_end###3\n"},
    {"the window closed by SIGTERM", "streams: runs", GameFile::Sound, SIGTERM, 254, "", "###game_end###254\n"},
    {"the window closed by SIGINT", "streams: runs", GameFile::Sound, SIGINT, 254, "", "###game_end###254\n"},
    {"the window closed by SIGHUP", "streams: runs", GameFile::Sound, SIGHUP, 254, "", "###game_end###254\n"},
};

std::string WriteGameFile(const std::string& folder, GameFile kind) {
    const std::string path = folder + "/stream.win";
    std::vector<uint8_t> bytes = StreamGameBytes();
    switch (kind) {
        case GameFile::Sound: break;
        case GameFile::Missing: return folder + "/missing.win";
        case GameFile::CutShort: bytes.resize(bytes.size() / 2); break;
        case GameFile::FirstChunkRenamed: std::copy_n("XXXX", 4, bytes.begin() + 8); break;
    }
    WriteWholeFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status); }

TEST(RunnerStreams, FailuresReachStandardErrorAndTheGameEndLineNamesTheExitCode) {
    for (const StreamCase& c : STREAM_CASES) {
        TempFolder folder;
        const std::string home = folder.Path() + "/home", errors = folder.Path() + "/stderr.txt";
        ::mkdir(home.c_str(), 0700);
        const std::string game = WriteGameFile(folder.Path(), c.file);
        // -verbose: the steps say when the main loop runs (on standard output only).
        auto child = std::make_unique<RunnerChild>(c.setup, std::vector<std::string>{"-game", game, "-verbose"}, home,
                                                   errors);
        if (c.closeSignal != 0) {
            ASSERT_TRUE(child->WaitForOutput("Entering main loop.")) << c.label << "\n" << child->Output();
            child->Signal(c.closeSignal);
        }
        ASSERT_TRUE(child->WaitForEnd()) << c.label << "\n" << child->Output();
        const std::string& out = child->Output();
        const std::string err = ReadWholeFile(errors);
        EXPECT_EQ(ExitCode(child->Status()), c.exitCode) << c.label << ": " << child->Ending() << "\n" << out << err;
        if (c.onBothStreams[0] != '\0') {
            EXPECT_NE(out.find(c.onBothStreams), std::string::npos) << c.label << ": standard output\n" << out;
            EXPECT_NE(err.find(c.onBothStreams), std::string::npos) << c.label << ": standard error\n" << err;
        }
        EXPECT_EQ(out.find("Bad data in chunk"), std::string::npos) << c.label << "\n" << out;
        EXPECT_EQ(err.find("Entering main loop."), std::string::npos) << c.label << ": a step on standard error";
        if (c.gameEndLine[0] != '\0') {
            EXPECT_NE(out.find(c.gameEndLine), std::string::npos) << c.label << "\n" << out;
        }
        // Whatever game-end line the run printed names the exit code.
        const size_t printed = out.find("###game_end###");
        if (printed != std::string::npos) {
            EXPECT_EQ(std::atoi(out.c_str() + printed + 14), ExitCode(child->Status())) << c.label << "\n" << out;
        }
    }
}

}  // namespace
