/*
 * Picks the data file's path from the arguments or the executable's own folder, then reports
 * whether it is readable; both outcomes answer exit code 1.
 */
#include "runner/startup/Run_Start.h"

#include <cstring>
#include <unistd.h>

namespace {

constexpr int EXIT_NO_GAME = 1;

std::string ExecutableFolder() {
    char path[4096];
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string s(path);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

}  // namespace

std::string Run_ChooseGameFile(int argc, char** argv) {
    // Stops one short of the end, so a trailing -game without a value falls through to the
    // default.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-game") == 0) return argv[i + 1];
    return ExecutableFolder() + "/data.win";
}

int Run_ReportGameFile(const std::string& path, std::FILE* out) {
    if (access(path.c_str(), R_OK) != 0) {
        std::fprintf(out,
                     "Unable to find game!!: %s (looked there; make a data file with tools/datafile, or name one "
                     "with -game <file>)\n",
                     path.c_str());
        return EXIT_NO_GAME;
    }
    std::fprintf(out, "Found %s, but this runner has no data-file loader yet\n", path.c_str());
    return EXIT_NO_GAME;
}
