// The games' executables as a player starts them, each with its own data file: every one holds
// its own game's code alone, so no name of another game's is left unlinked, and a start prints
// nothing of the runner's own steps unless -verbose asks for them. The programs inherit the test
// program's temporary HOME and XDG folders.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

// Named: the game's own sources share this target's unity batches.
namespace game_executables_test {

struct Ran {
    int status = -1;
    std::string output;  // standard output and standard error, as they came
};

Ran RunProgram(const std::string& commandLine) {
    Ran ran;
    std::FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return ran;
    char block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) ran.output.append(block, n);
    const int status = pclose(pipe);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

struct Game {
    const char* label;
    std::string program, data;
};

const Game GAMES[] = {
    {"the delivery game", QN_BINARY_DIR "/quennet", QN_BINARY_DIR "/game.win"},
    {"the demo", QN_BINARY_DIR "/quennet_demo", QN_BINARY_DIR "/demo.win"},
};

TEST(GameExecutables, EachStartsItsOwnGameQuietlyAndShowsTheStepsWithVerbose) {
    for (const Game& game : GAMES) {
        // -headless: the start, as far as the first room, and then the end.
        const std::string start = game.program + " -game " + game.data + " -headless -noaudio";
        const Ran quiet = RunProgram(start);
        EXPECT_EQ(quiet.status, 0) << game.label << "\n" << quiet.output;
        EXPECT_EQ(quiet.output, "") << game.label << ": a start shows only errors, warnings and the game's lines";

        const Ran verbose = RunProgram(start + " -verbose");
        EXPECT_EQ(verbose.status, 0) << game.label << "\n" << verbose.output;
        for (const char* step : {"Process Chunk: GEN8", "Preparing ", "Entering main loop.\n"})
            EXPECT_NE(verbose.output.find(step), std::string::npos) << game.label << ": " << step << "\n" << verbose.output;
        EXPECT_EQ(verbose.output.find("Link:"), std::string::npos) << game.label << ": every name links\n"
                                                                   << verbose.output;
    }
}

TEST(GameExecutables, HelpVersionAndAnUnknownOptionEndBeforeAnyGame) {
    const std::string program = GAMES[0].program;
    const Ran help = RunProgram(program + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("usage: quennet [-game FILE] [OPTION]...", 0), 0u) << help.output;
    const Ran version = RunProgram(program + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("quennet ", 0), 0u) << version.output;
    const Ran refused = RunProgram(program + " -frobnicate");
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.output.rfind("quennet: unknown option -frobnicate\nusage: quennet ", 0), 0u) << refused.output;
}

}  // namespace game_executables_test
