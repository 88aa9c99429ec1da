/*
 * Checks what the runner tells a user about the data file it was started on, and how that file is
 * chosen from the command line. Report sends the text through a real file in the test's temporary
 * folder, so a test can compare it whole.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "runner/startup/Run_Start.h"
#include "tests/runtime/TempFolder.h"

namespace {

// Runs the report into a file and gives back its exit code and the text it wrote.
std::pair<int, std::string> Report(const std::string& game, const std::string& folder) {
    const std::string log = folder + "/out.txt";
    std::FILE* out = std::fopen(log.c_str(), "w");
    const int code = Run_ReportGameFile(game, out);
    // Closing flushes the buffered text; read earlier, the file could still be empty.
    std::fclose(out);
    return {code, ReadWholeFile(log)};
}

TEST(RunStart, AMissingDataFileIsNamedWithHowToMakeOne) {
    TempFolder folder;
    const std::string game = folder.Path() + "/data.win";
    const auto [code, text] = Report(game, folder.Path());
    EXPECT_NE(code, 0);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("Unable to find game!!: " + game + " ", 0), 0u) << text;
    EXPECT_NE(text.find("tools/datafile"), std::string::npos) << text;
    EXPECT_NE(text.find("-game"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";
}

TEST(RunStart, AFoundDataFileIsNotClaimedAsAFailedLoad) {
    TempFolder folder;
    const std::string game = folder.Path() + "/data.win";
    // An empty file is enough here: its existence changes the answer.
    std::fclose(std::fopen(game.c_str(), "w"));
    const auto [code, text] = Report(game, folder.Path());
    EXPECT_NE(code, 0);
    EXPECT_EQ(text, "Found " + game + ", but this runner has no data-file loader yet\n");
}

TEST(RunStart, DashGameNamesTheFile) {
    char arg0[] = "quennet", flag[] = "-game", file[] = "/tmp/x.win";
    char* argv[] = {arg0, flag, file};
    EXPECT_EQ(Run_ChooseGameFile(3, argv), "/tmp/x.win");
    char* alone[] = {arg0};
    const std::string fallback = Run_ChooseGameFile(1, alone);
    // 9 is the length of "/data.win"; the folder before it is left open.
    EXPECT_EQ(fallback.substr(fallback.size() - 9), "/data.win");
}

}  // namespace
