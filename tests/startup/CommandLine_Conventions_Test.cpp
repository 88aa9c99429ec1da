// The program's own conventions, answered before any game runs: --help (-help, -h) lists every
// option and every game argument the runner reads on a line of its own, --version (-version) names
// the runner, --compiled-functions lists the program's compiled functions for the data-file
// writer's check, an unknown option is named with the usage line
// and refused with 2; everything else runs the game. The parse and the help read one table, so an
// option listed is an option parsed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runner/runtime/kit/Script_Kit.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/CommandLine_Options.h"
#include "runner/startup/Startup_Floor.h"

namespace {

struct Answer {
    int code;
    std::string out, err;
};

// The conventions applied to "/opt/games/quennet ARGS...", with both streams kept.
Answer Answered(std::vector<const char*> args) {
    args.insert(args.begin(), "/opt/games/quennet");
    char *outText = nullptr, *errText = nullptr;
    size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    const int code = CommandLine_AnswerConventions(int(args.size()), args.data(), out, err);
    std::fclose(out);
    std::fclose(err);
    Answer answer{code, outText, errText};
    std::free(outText);
    std::free(errText);
    return answer;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

const std::string USAGE = "usage: quennet [-game FILE] [OPTION]... [-- GAME ARGUMENT...]";

TEST(CommandLineConventions, HelpListsEveryOptionOnALineOfItsOwnAndEndsWithZero) {
    for (const char* asked : {"--help", "-help", "-h"}) {
        const Answer a = Answered({"-noaudio", asked});
        EXPECT_EQ(a.code, 0) << asked;
        EXPECT_EQ(a.err, "") << asked;
        const std::vector<std::string> lines = Lines(a.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], USAGE);
        for (const CommandLineOption& option : CommandLine_OptionTable()) {
            int found = 0;
            for (const std::string& line : lines) {
                const std::string named = std::string("  ") + option.name + " ";
                if (line.compare(0, named.size(), named) == 0 && line.find(option.help) != std::string::npos) ++found;
            }
            EXPECT_EQ(found, 1) << option.name << " in\n" << a.out;
            // An option that changes nothing says so; none is left at a bare "stored".
            EXPECT_EQ(std::string(option.help).find("stored"), std::string::npos) << option.name;
        }
        for (const CommandLineGameArgument& argument : CommandLine_GameArgumentTable()) {
            const std::string named = std::string("  ") + argument.name + "=";
            int found = 0;
            for (const std::string& line : lines)
                found += line.compare(0, named.size(), named) == 0 && line.find(argument.help) != std::string::npos;
            EXPECT_EQ(found, 1) << argument.name << " in\n" << a.out;
        }
    }
}

TEST(CommandLineConventions, TheRollbackGameArgumentsAreListed) {
    std::vector<std::string> names;
    for (const CommandLineGameArgument& argument : CommandLine_GameArgumentTable()) names.push_back(argument.name);
    for (const char* wanted : {"rollback_port", "rollback_player", "rollback_peers", "rollback_relay", "rollback_room"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

TEST(CommandLineConventions, VersionNamesTheRunnerAndEndsWithZero) {
    for (const char* asked : {"--version", "-version"}) {
        const Answer a = Answered({asked});
        EXPECT_EQ(a.code, 0) << asked;
        EXPECT_EQ(a.err, "") << asked;
        ASSERT_EQ(Lines(a.out).size(), 1u) << a.out;
        EXPECT_EQ(a.out.rfind("quennet ", 0), 0u) << a.out;
        EXPECT_NE(a.out.find("(runner v2022.0(0)[r12])"), std::string::npos) << a.out;
    }
}

QN_EVENT_FUNCTION(obj_listed_Step_0) {}
QN_SCRIPT_FUNCTION(listed_script) { return result; }

// One line per registered function, its kind first, sorted by name: the form the writer reads.
TEST(CommandLineConventions, CompiledFunctionsListsWhatTheProgramHoldsAndEndsWithZero) {
    const Answer a = Answered({"-noaudio", "--compiled-functions", "-frobnicate"});
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.err, "");
    const std::vector<std::string> lines = Lines(a.out);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "event qnl_Object_obj_listed_Step_0"), lines.end()) << a.out;
    EXPECT_NE(std::find(lines.begin(), lines.end(), "script qnl_Script_listed_script"), lines.end()) << a.out;
    std::vector<std::string> names;
    for (const std::string& line : lines) names.push_back(line.substr(line.find(' ') + 1));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST(CommandLineConventions, AnUnknownOptionIsNamedWithTheUsageLineAndRefusedWithTwo) {
    const Answer a = Answered({"-game", "a.win", "-frobnicate", "-noaudio", "-wobble"});
    EXPECT_EQ(a.code, 2);
    EXPECT_EQ(a.out, "");
    const std::vector<std::string> lines = Lines(a.err);
    ASSERT_GE(lines.size(), 2u) << a.err;
    EXPECT_EQ(lines[0], "quennet: unknown option -frobnicate");  // the first one met
    EXPECT_EQ(lines[1], USAGE);
    // A help asked for anywhere still wins over the refusal.
    EXPECT_EQ(Answered({"-frobnicate", "--help"}).code, 0);
}

TEST(CommandLineConventions, WhatIsNotAnOptionRunsTheGame) {
    const struct {
        const char* label;
        std::vector<const char*> args;
    } cases[] = {
        {"nothing", {}},
        {"known options", {"-game", "a.win", "-noaudio", "-verbose", "-headless"}},
        {"an option's value that looks like an option", {"-output", "--help", "-game", "-x.win"}},
        {"two values of one option", {"-profiledump", "p.txt", "-7"}},
        {"the game's own arguments", {"level2", "-", "--", "-frobnicate", "--version"}},
    };
    for (const auto& c : cases) {
        const Answer a = Answered(c.args);
        EXPECT_EQ(a.code, -1) << c.label << "\n" << a.err;
        EXPECT_EQ(a.out + a.err, "") << c.label;
    }
}

TEST(CommandLineConventions, WhatFollowsTheGamesMarkSetsNoOptionButStaysAnArgument) {
    Runner_Options() = RunnerOptions();
    CommandLine_Parse("quennet -verbose -- -noaudio", false);
    EXPECT_TRUE(Runner_Options().verbose);
    EXPECT_TRUE(Runner_Options().audioOn);
    EXPECT_STREQ(CommandLine_Argument(3), "-noaudio");  // parameter_string still reads it
    Runner_Options() = RunnerOptions();
}

}  // namespace
