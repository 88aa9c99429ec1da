// Every program of tools/ keeps the command-line conventions a user expects, run as a user starts
// it: --help prints the usage on standard output and ends with 0, --version prints the tool's name
// and the project's version, an unknown option is refused on standard error with the usage and 2,
// and the tool names itself by its file name, never by the path it was started with. Each runs in
// a fresh working folder, which must stay empty: an option is never taken for a folder to write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Tool_Programs.h"
#include "tests/runtime/TempFolder.h"

extern char** environ;

namespace {

struct ToolProgram {
    std::string folder;  // its folder under tools/
    std::string name;    // the name it gives itself
    std::vector<std::string> command;
};

// The Python programs of tools/, by folder.
const char* const PYTHON_TOOLS[][2] = {
    {"debug_client", "debug_client.py"},
    {"relay", "relay_standin.py"},
    {"house_check", "include_direction.py"},
    {"house_check", "one_home.py"},
};

// What a built program's folder under tools/ is.
std::string FolderOf(const std::string& program) {
    if (program.rfind("floor_check_", 0) == 0) return "floor_check";
    return program.substr(3);  // qn_datafile: datafile
}

std::vector<ToolProgram> AllTools() {
    std::vector<ToolProgram> tools;
    for (const BuiltToolProgram& built : BUILT_TOOL_PROGRAMS)
        tools.push_back({FolderOf(built.name), built.name, {built.path}});
    for (const auto& [folder, script] : PYTHON_TOOLS)
        tools.push_back({folder, script,
                         {QN_TOOL_PYTHON, std::string(QN_TOOL_SOURCE_DIR) + "/tools/" + folder + "/" + script}});
    return tools;
}

struct Ran {
    int exitCode = -1;
    std::string out, err;
};

// Runs the command in the folder with no input, waiting at most a minute for its end.
Ran RunTool(std::vector<std::string> command, const std::string& folder) {
    Ran ran;
    const std::string outFile = folder + "/../out.txt", errFile = folder + "/../err.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << command[0];
        return ran;
    }
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    pollfd ended{pidfd, POLLIN, 0};
    if (pidfd < 0 || ::poll(&ended, 1, 60000) != 1) {
        ADD_FAILURE() << command[0] << " did not end";
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (pidfd >= 0) ::close(pidfd);
    ran.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ran.out = ReadWholeFile(outFile);
    ran.err = ReadWholeFile(errFile);
    return ran;
}

bool FolderIsEmpty(const std::string& folder) { return std::filesystem::is_empty(folder); }

struct ConventionCase {
    const char* argument;
    int exitCode;
    bool onOutput;  // what it prints goes to standard output (else standard error)
};
constexpr ConventionCase CONVENTION_CASES[] = {
    {"--help", 0, true},
    {"--version", 0, true},
    {"--no-such-option", 2, false},
    {"-x", 2, false},
};

TEST(ToolConventions, EveryToolAnswersHelpVersionAndAnUnknownOption) {
    for (const ToolProgram& tool : AllTools()) {
        for (const ConventionCase& c : CONVENTION_CASES) {
            TempFolder scratch;
            const std::string working = scratch.Path() + "/working";
            std::filesystem::create_directory(working);
            std::vector<std::string> command = tool.command;
            command.push_back(c.argument);
            const Ran ran = RunTool(command, working);
            const std::string label = tool.name + " " + c.argument;
            EXPECT_EQ(ran.exitCode, c.exitCode) << label << "\n" << ran.out << ran.err;
            const std::string& shown = c.onOutput ? ran.out : ran.err;
            const std::string& quiet = c.onOutput ? ran.err : ran.out;
            EXPECT_EQ(quiet, "") << label << ": printed on the wrong stream";
            if (std::string(c.argument) == "--version") {
                EXPECT_EQ(shown, tool.name + " " + QN_TOOL_VERSION + "\n") << label;
            } else {
                EXPECT_NE(shown.find("usage: " + tool.name), std::string::npos) << label << "\n" << shown;
            }
            if (c.exitCode == 2) {
                EXPECT_NE(shown.find(c.argument), std::string::npos) << label << ": names the option";
            }
            // The tool names itself by its file name: its folders appear nowhere.
            EXPECT_EQ(shown.find(tool.command.back()), std::string::npos) << label << "\n" << shown;
            EXPECT_TRUE(FolderIsEmpty(working)) << label << ": wrote into the working folder";
        }
    }
}

// A tool added to tools/ joins the table above, or this fails.
TEST(ToolConventions, TheTableHoldsEveryFolderOfTools) {
    std::set<std::string> tabled;
    for (const ToolProgram& tool : AllTools()) tabled.insert(tool.folder);
    // Helpers the tools share, and a preset without the floor checks, bring no program.
    const std::set<std::string> noProgram{"common", "floor_check"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(QN_TOOL_SOURCE_DIR) + "/tools")) {
        if (!entry.is_directory()) continue;
        const std::string folder = entry.path().filename().string();
        if (noProgram.count(folder) == 0) {
            EXPECT_EQ(tabled.count(folder), 1u) << "tools/" << folder;
        }
    }
}

}  // namespace
