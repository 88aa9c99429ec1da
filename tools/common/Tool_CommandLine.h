// The command-line conventions every program of tools/ keeps, in one place:
//   --help      the usage line and what the tool does, on standard output; ends with 0
//   --version   "<tool> <version>" on standard output; ends with 0
//   -x, --xyz   an option the tool does not have: "<tool>: unknown option -x" and the usage line on
//               standard error; ends with 2 (so does a wrong number of arguments)
// A tool names itself by its file name, whatever path it was started by. A lone "-" is an
// argument, and everything after "--" is taken as it stands.
//
//   int main(int argc, char** argv) {
//       const tool::Usage usage{"MANIFEST OUTPUT [FOLDER...]", "Writes the game's data file ..."};
//       if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
//       ...
//   }
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#ifndef QN_VERSION
#define QN_VERSION "0.0.0"
#endif

namespace tool {

struct Usage {
    const char* arguments;  // what follows the tool's name on the usage line
    const char* about;      // what the tool does, a few lines ending in a line feed
};

// The program's file name, without the folders it was started from.
inline const char* Name(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') return "tool";
    const char* slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

inline void WriteUsageLine(std::FILE* out, const char* argv0, const Usage& usage) {
    std::fprintf(out, "usage: %s %s\n", Name(argv0), usage.arguments);
}

// The refusal of a command line the tool cannot run: the reason, then the usage line, on standard
// error. Answers 2, the exit code of a wrong command line.
inline int Refuse(const char* argv0, const Usage& usage, const std::string& reason) {
    std::fprintf(stderr, "%s: %s\n", Name(argv0), reason.c_str());
    WriteUsageLine(stderr, argv0, usage);
    std::fprintf(stderr, "(%s --help says more)\n", Name(argv0));
    return 2;
}

inline bool LooksLikeOption(const char* argument) { return argument[0] == '-' && argument[1] != '\0'; }

// Answers --help, --version and unknown options by the conventions above: the exit code, or -1 when
// the tool is to run. Options are looked for among argv[1 .. checked] (all of them when checked is
// negative), so a tool that hands the rest of its line to another program checks only its own
// part; `options` are the tool's own, which are left to it: "--port N" for one that takes a value
// (the argument after it is never taken for an option), "--control" for one that takes none.
inline int AnswerConventions(int argc, const char* const* argv, const Usage& usage,
                             std::initializer_list<const char*> options = {}, int checked = -1) {
    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    const int last = checked < 0 || checked >= argc ? argc - 1 : checked;
    for (int i = 1; i <= last; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) break;
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            WriteUsageLine(stdout, argv0, usage);
            std::fputs(usage.about, stdout);
            return 0;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("%s %s\n", Name(argv0), QN_VERSION);
            return 0;
        }
    }
    for (int i = 1; i <= last; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) break;
        if (!LooksLikeOption(argument)) continue;
        const char* known = nullptr;
        for (const char* option : options) {
            const size_t length = std::strcspn(option, " ");
            if (std::strlen(argument) == length && std::strncmp(argument, option, length) == 0) known = option;
        }
        if (known == nullptr) return Refuse(argv0, usage, std::string("unknown option ") + argument);
        if (std::strchr(known, ' ') != nullptr) ++i;  // its value, whatever it looks like
    }
    return -1;
}

// The tool's arguments from argv[1] on, the first "--" left out.
inline std::vector<std::string> Arguments(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        if (!ended && std::strcmp(argv[i], "--") == 0) {
            ended = true;
            continue;
        }
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

}  // namespace tool
