// What the console files of -output and -debugoutput receive over a whole pass: the error console's
// lines (a chunk the runner does not know, the failed load, a refused file name) go to standard
// output and the -debugoutput file; the start-up steps are discarded, from standard output and the
// file alike; a line longer than the console's block is cut at 4095 bytes in both.
#include <cstdint>
#include <string>

#include "runner/runtime/kit/Script_Kit.h"
#include "tests/startup/Startup_TestSupport.h"
#include "tests/support/Game_Desc.h"

namespace {

constexpr size_t LINE_LIMIT = 4095;
constexpr const char* REFUSED_PREFIX = "Error! not allowing file operation with filename '/nowhere/";

QN_BUILTIN(file_exists);

// The game's global script asks for a file outside every area, by a name far longer than a line.
QN_GLOBAL_SCRIPT_FUNCTION(console_long_name) {
    qn::Frame frame(__func__, self);
    qn::Value name = qn::Value::String(("/nowhere/" + std::string(5000, 'x')).c_str());
    qn::Value exists;
    qn::Call(builtin_file_exists, self, other, exists, name);
    return result;
}

DataFileDesc ConsoleGame() {
    DataFileDesc d;
    d.gameName = "console_game";
    d.globalScripts = {"qnl_GlobalScript_console_long_name"};
    d.functions = {"file_exists"};
    d.rooms.push_back(EmptyRoom("rm_console"));
    return d;
}

// The data file with a chunk of a kind no runner knows at its end.
std::vector<uint8_t> WithUnknownChunk(std::vector<uint8_t> image) {
    const uint8_t chunk[] = {'Z', 'Z', 'Z', 'Z', 4, 0, 0, 0, 1, 2, 3, 4};
    image.insert(image.end(), std::begin(chunk), std::end(chunk));
    const uint32_t formLength = uint32_t(image.size() - 8);
    for (int i = 0; i < 4; ++i) image[4 + i] = uint8_t(formLength >> (8 * i));
    return image;
}

bool Holds(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// The run of x's that follows the refused line's prefix: as many as the cut line kept.
size_t KeptOfTheLongName(const std::string& text) {
    const size_t at = text.find(REFUSED_PREFIX);
    if (at == std::string::npos) return 0;
    const size_t from = at + std::string(REFUSED_PREFIX).size();
    const size_t end = text.find_first_not_of('x', from);
    return (end == std::string::npos ? text.size() : end) - from;
}

class ConsoleFiles : public StartupFixture {
protected:
    std::string outputFile() const { return folder.Path() + "/output.log"; }
    std::string debugFile() const { return folder.Path() + "/debug.log"; }
    int RunWithFiles(const std::string& game) {
        return Run("-game " + game + " -headless -output " + outputFile() + " -debugoutput " + debugFile());
    }
};

}  // namespace

TEST_F(ConsoleFiles, TheErrorConsolesLinesReachTheDebugOutputFileAndStartUpStepsBothFilesOnly) {
    std::string error;
    const std::string game = folder.Path() + "/unknown_chunk.win";
    WriteBytes(game, WithUnknownChunk(DataFile_Write(ConsoleGame(), &error)));
    ASSERT_EQ(error, "");
    EXPECT_EQ(RunWithFiles(game), 1) << output;

    const std::string debug = ReadWholeFile(debugFile());
    for (const char* line : {"unknown Chunk ZZZZ:", "Failed to load the game\n"}) {
        EXPECT_TRUE(Holds(debug, line)) << line << "\n" << debug;
        EXPECT_TRUE(Printed(line)) << line;
    }
    // Start-up steps are kept in both files, and shown only with -verbose.
    const std::string main = ReadWholeFile(outputFile());
    for (const char* step : {"ZKG Game launching. Game file: ", "Create Error Form\n", "LoadGameData()\n",
                             "Get Resolution\n"}) {
        EXPECT_TRUE(Holds(debug, step)) << step << " is a start-up step: kept";
        EXPECT_TRUE(Holds(main, step)) << step << " is a start-up step: kept";
        EXPECT_FALSE(Printed(step)) << step << " is a start-up step: not shown";
    }
}

TEST_F(ConsoleFiles, ALongLineIsCutAtTheBlockOnStandardOutputAndInTheFile) {
    EXPECT_EQ(RunWithFiles(Write(ConsoleGame())), 0) << output;
    const std::string debug = ReadWholeFile(debugFile());
    const size_t kept = LINE_LIMIT - std::string(REFUSED_PREFIX).size();
    EXPECT_EQ(KeptOfTheLongName(output), kept);
    EXPECT_EQ(KeptOfTheLongName(debug), kept);
    // The cut line has lost its line end too, so the next console line follows it directly: in the
    // file, which keeps the start-up steps, the next step; on standard output never a step.
    EXPECT_TRUE(Holds(debug, std::string(10, 'x') + "TimeLine_Prepare()")) << debug.substr(0, 200);
    EXPECT_FALSE(Printed("TimeLine_Prepare()"));
}
