// The runner's entry point.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "runner/startup/Runner_Hooks.h"

namespace {
std::string ExecutableFolder() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string s(path);
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

std::string ChooseGameFile(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-game") == 0) return argv[i + 1];
    return ExecutableFolder() + "/data.win";
}
}  // namespace

int main(int argc, char** argv) {
    Runner_InstallHooks();
    Runner_ApplyOptions();
    std::string game = ChooseGameFile(argc, argv);
    if (access(game.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "Unable to find game!!: %s\n", game.c_str());
        return 1;
    }
    std::fprintf(stderr, "Failed to load the game\n");
    return 1;
}
