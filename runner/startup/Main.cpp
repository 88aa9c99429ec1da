// The runner's entry point.
#include <string>
#include <unistd.h>

#include "runner/startup/CommandLine.h"
#include "runner/startup/Runner_Startup.h"

namespace {
std::string ExecutableFolder(const char* argv0) {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string s = n > 0 ? std::string(path, size_t(n)) : std::string(argv0 != nullptr ? argv0 : ".");
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}
}  // namespace

int main(int argc, char** argv) {
    Runner_EnableCrashHandling();
    return Runner_Main(CommandLine_Join(argc, argv), ExecutableFolder(argv[0]));
}
