/*
 * Answers the program's own arguments and holds the one table that gives options their names,
 * placeholders, help and effects. CommandLine_AnswerConventions hands argv to CommandLine_Check,
 * then prints what was asked for or a refusal, or answers -1 so that the game runs. In a parse, a
 * row's apply function pulls its values from the shared CommandLineReader and writes them into
 * RunnerOptions, so reading a value also moves the parse past it. The placeholder text must
 * therefore have as many words as apply reads values: the check skips by the words, the parse by
 * the reads.
 */
#include "runner/startup/CommandLine_Options.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/runtime/kit/Script_Kit_Link.h"
#include "runner/startup/CommandLine.h"
#include "runner/startup/Runner_Startup.h"

#ifndef QN_VERSION
// Used only when the build does not define QN_VERSION itself. It has to be a string literal, since
// the version line prints it with %s.
#define QN_VERSION "0.0.0"
#endif

namespace {

// Short names for the table's rows; distinct, as a unity batch shares file scope.
using OptionSet = RunnerOptions;
using OptionReader = CommandLineReader;

// The standard decimal conversion: leading digits, anything else 0.
int32_t OptionNumber(const std::string& text) { return int32_t(std::atoi(text.c_str())); }

// A size in MiB from low to high into *limit; anything else is said and leaves the limit as it was.
void MebibyteLimit(const char* option, OptionReader& r, int32_t low, int32_t high, int32_t* limit) {
    // Kept as text as well as a number, so the message can show what was typed. A missing value
    // reads as "", which converts to 0 and is refused because both callers start their range at 1.
    const std::string value = r.Value();
    // Only the leading digits count: "64x" gives 64 and is accepted, "abc" gives 0 and is refused.
    const int32_t mib = OptionNumber(value);
    if (mib >= low && mib <= high)
        *limit = mib;
    else
        MainConsole->Printf("%s %s: not a size from %d to %d MiB; the limit stays %d MiB\n", option, value.c_str(), low,
                            high, *limit);
}

// A whole number of frames from 1; anything else leaves -1, for the pass to refuse.
void FrameCount(OptionSet& o, OptionReader& r) {
    // The typed text is stored even when the number is refused, and the checks below read that
    // stored copy.
    o.framesGiven = r.Value();
    const std::string& text = o.framesGiven;
    // Stricter than OptionNumber: a sign, a blank or a trailing letter refuses the whole value.
    // The cap of ten characters keeps strtoll far from overflow, while the largest int32_t,
    // 2147483647, still fits.
    const bool digits = !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string::npos;
    const long long frames = digits ? std::strtoll(text.c_str(), nullptr, 10) : 0;
    // Ten digits can still be too many: "3000000000" passes the test above and becomes -1 here.
    // "0", an empty value and "12a" arrive as 0 or less than 1 and become -1 too.
    o.frames = frames >= 1 && frames <= INT32_MAX ? frames : -1;
}

// A wrapper in the shape the table's apply pointer needs. With "-httpmaxbody 4096" the value lies
// above 2047, so the limit keeps what it held and the message names it.
void HttpMaxBody(OptionSet& o, OptionReader& r) { MebibyteLimit("-httpmaxbody", r, 1, 2047, &o.httpMaxBodyMiB); }
void ImageMaxMiB(OptionSet& o, OptionReader& r) { MebibyteLimit("-imagemaxmib", r, 1, 1024, &o.imageMaxMiB); }

// An option that is kept for the command lines launchers pass but changes nothing here says so:
// "read and ignored".
constexpr CommandLineOption OPTION_ROWS[] = {
    {"--help", nullptr, "print this help and end", nullptr},
    {"-help", nullptr, "the same as --help", nullptr},
    {"-h", nullptr, "the same as --help", nullptr},
    {"--version", nullptr, "print the runner's version and end", nullptr},
    {"-version", nullptr, "the same as --version", nullptr},
    {"--compiled-functions", nullptr, "print the compiled functions this program holds, one a line, and end", nullptr},
    {"-game", "FILE", "the game's data file (else data.win beside the program)",
     [](OptionSet& o, OptionReader& r) {
         o.gameFile = r.Value();
         // From here on in the same parse a -debug is ignored, which makes the order of the two
         // options matter: "-debug -game x" turns debugging on, "-game x -debug" does not.
         r.gameKnown = true;
     }},
    {"-exit", "FILE", "the data file to start when this game ends",
     [](OptionSet& o, OptionReader& r) { o.exitGame = r.Value(); }},
    {"-verbose", nullptr, "show the start-up and shut-down steps too",
     [](OptionSet& o, OptionReader&) { o.verbose = true; }},
    {"-output", "FILE", "append the console's lines to FILE, the start-up steps included",
     [](OptionSet& o, OptionReader& r) { o.outputFile = r.Value(); }},
    {"-debugoutput", "FILE", "append the diagnostics and the start-up steps to FILE",
     [](OptionSet& o, OptionReader& r) { o.debugOutputFile = r.Value(); }},
    {"-outputdebugstring", nullptr, "copy every console line to standard error",
     [](OptionSet& o, OptionReader&) { o.outputDebugString = true; }},
    {"-noaudio", nullptr, "no sound", [](OptionSet& o, OptionReader&) { o.audioOn = false; }},
    {"-headless", nullptr, "no window and no dialogs; stop at the first room",
     [](OptionSet& o, OptionReader&) { o.headless = o.miniDump = true; }},
    {"-noerrors", nullptr, "no error dialogs", [](OptionSet& o, OptionReader&) { o.noErrors = true; }},
    {"-inawindow", nullptr, "never full screen", [](OptionSet& o, OptionReader&) { o.inAWindow = true; }},
    {"-debug", nullptr, "the debug overlay (only before -game)",
     [](OptionSet& o, OptionReader& r) {
         // Leaving early is harmless to the reader, because -debug has no value token that would
         // stay behind unread.
         if (r.gameKnown) return;
         o.debugMode = true;
         // A later -audiodebug ors 16 into this, giving 18.
         o.debugOverlayFlags = 2;
         o.physicsAssertHandler = true;
     }},
    {"-audiodebug", nullptr, "the audio debug display", [](OptionSet& o, OptionReader&) { o.debugOverlayFlags |= 16; }},
    {"-networkdebug", nullptr, "networking diagnostics", [](OptionSet& o, OptionReader&) { o.networkDebug = true; }},
    {"-trace", nullptr, "trace the code that runs", [](OptionSet& o, OptionReader&) { o.trace = true; }},
    {"-vmtrace", nullptr, "trace the interpreter", [](OptionSet& o, OptionReader&) { o.vmTrace = true; }},
    {"-oldexec", nullptr, "code entries do not run", [](OptionSet& o, OptionReader&) { o.oldExec = true; }},
    {"-ext", nullptr, "calls into extension libraries do nothing",
     [](OptionSet& o, OptionReader&) { o.extensionCallsAllowed = false; }},
    {"-record", "FILE", "record the input to FILE",
     [](OptionSet& o, OptionReader& r) {
         o.recordInput = true;
         // The name is only stored here. Whether the file can be written is tested after the parse
         // by CommandLine_CheckFiles, which drops the option if not.
         o.recordFile = r.Value();
     }},
    {"-playback", "FILE", "play the input recorded in FILE back, unpaced while it lasts",
     [](OptionSet& o, OptionReader& r) {
         o.playbackInput = true;
         o.playbackFile = r.Value();
     }},
    {"-frames", "N", "run N frames unpaced on a fixed clock, without dialogs, then end with 0 (a test run)",
     FrameCount},
    {"-input", "FILE", "play the key and pad events of the input script FILE, by frame",
     [](OptionSet& o, OptionReader& r) { o.inputScript = r.Value(); }},
    {"-minidump", nullptr, "write a crash report on a crash", [](OptionSet& o, OptionReader&) { o.miniDump = true; }},
    {"-fullminidump", nullptr, "the same with the process's whole state",
     [](OptionSet& o, OptionReader&) { o.miniDump = o.fullMiniDump = true; }},
    {"-minidumpdir", "FOLDER", "crash reports go to FOLDER (else the save area)",
     [](OptionSet& o, OptionReader& r) { o.miniDumpDir = r.Value(); }},
    {"-profiledump", "FILE SECONDS", "the profiler rewrites FILE every SECONDS and at game end",
     [](OptionSet& o, OptionReader& r) {
         // The two reads must stay separate statements in this order, since each Value call takes
         // the next token: "-profiledump out.txt 5" gives the file out.txt and 5 seconds. Put
         // together as arguments of one call, their order would not be fixed by the language.
         o.profileDumpFile = r.Value();
         o.profileDumpSeconds = OptionNumber(r.Value());
     }},
    {"-debugger", nullptr, "opens the debugger link on 127.0.0.1 at the game's debugger port (6502)",
     [](OptionSet& o, OptionReader&) { o.debuggerLink = true; }},
    {"-debugport", "PORT", "opens the debugger link on PORT (0: any free port)",
     [](OptionSet& o, OptionReader& r) {
         // Naming a port is enough to open the link; -debugger need not be given too.
         o.debuggerLink = true;
         // Text without leading digits, or no value at all, converts to 0, the value the help
         // describes as any free port.
         o.debuggerPort = OptionNumber(r.Value());
     }},
    {"-debugaddress", "ADDRESS", "the address the debugger link listens on (127.0.0.1)",
     [](OptionSet& o, OptionReader& r) { o.debuggerAddress = r.Value(); }},
    {"-waitfordebugger", nullptr, "opens the debugger link and holds the game until a debugger releases it",
     [](OptionSet& o, OptionReader&) { o.debuggerLink = o.waitForDebugger = true; }},
    {"-httpmaxbody", "MIB", "HTTP response bodies past MIB mebibytes fail (1 to 2047; 64)", HttpMaxBody},
    {"-imagemaxmib", "MIB", "what one load of images may take, each image three times its pixels (1 to 1024; 256)",
     ImageMaxMiB},
    {"-sleepmargin", "MS", "the frame wait's margin in milliseconds (over options.ini)",
     [](OptionSet& o, OptionReader& r) {
         o.sleepMargin = OptionNumber(r.Value());
         // The flag is needed beside the number because 0 is also a margin someone can ask for, so
         // the number alone cannot tell that the option was given.
         o.sleepMarginGiven = true;
     }},
    {"-multivb", nullptr, "read and ignored (so is options.ini's VertexBufferMethod after it)",
     [](OptionSet& o, OptionReader&) {
         o.vertexBufferMethod = VertexBufferMethod::Several;
         o.vertexBufferMethodGiven = true;
     }},
    {"-novb", nullptr, "read and ignored (so is options.ini's VertexBufferMethod after it)",
     [](OptionSet& o, OptionReader&) {
         o.vertexBufferMethod = VertexBufferMethod::None;
         // -multivb and -novb write the same two fields, so with both on the line the later one
         // stands.
         o.vertexBufferMethodGiven = true;
     }},
    {"-manualvsync", nullptr, "read and ignored (so is options.ini's AlternateSyncMethod after it)",
     [](OptionSet& o, OptionReader&) { o.manualVsync = o.manualVsyncGiven = true; }},
    {"-nodirectinput", nullptr, "gamepads without the older pad interface",
     [](OptionSet& o, OptionReader&) { o.noDirectInput = true; }},
    {"-steam", nullptr, "the store-platform flag: no external-library built-ins",
     [](OptionSet& o, OptionReader&) { o.storePlatform = true; }},
    {"-nosteamrestart", nullptr, "read and ignored (no store client restarts the game here)",
     [](OptionSet& o, OptionReader&) { o.storeRestart = false; }},
    {"-dir", "FOLDER", "read and ignored", [](OptionSet& o, OptionReader& r) { o.dir = r.Value(); }},
    {"-zkdebugpath", "PATH", "read and ignored", [](OptionSet& o, OptionReader& r) { o.zkdebugPath = r.Value(); }},
    {"-software", nullptr, "read and ignored", [](OptionSet& o, OptionReader&) { o.software = true; }},
    {"-intel", nullptr, "read and ignored", [](OptionSet& o, OptionReader&) { o.intel = true; }},
    {"-vanillaGFX", nullptr, "read and ignored", [](OptionSet& o, OptionReader&) { o.vanillaGfx = true; }},
    {"-compresstextures", nullptr, "read and ignored", [](OptionSet& o, OptionReader&) { o.compressTextures = true; }},
    {"-runTest", nullptr, "read and ignored", [](OptionSet& o, OptionReader&) { o.runTest = true; }},
};

// The NAME=VALUE arguments the runner itself reads from the game's arguments (Runner_EarlyInit);
// a value that is not understood is reported on the console and the default kept.
constexpr CommandLineGameArgument GAME_ARGUMENT_ROWS[] = {
    {"rollback_port", "rollback_port=PORT", "the local UDP port of a multiplayer game (0 or none: any free port)"},
    {"rollback_player", "rollback_player=N", "this runner's player number, from 1 (1)"},
    {"rollback_peers", "rollback_peers=LIST", "every player's host:port in player order, by commas: direct play"},
    {"rollback_relay", "rollback_relay=HOST:PORT", "the relay players meet through without a peer list (127.0.0.1:7777)"},
    {"rollback_room", "rollback_room=N", "the relay's room number (0)"},
    {"api_env", "api_env=HOST", "the host rollback_api_server names"},
};

// How many value tokens an option reads: the words of its placeholder.
int32_t OptionValueCount(const CommandLineOption& option) {
    // Rows without a placeholder, such as -verbose, read nothing, so the check goes straight on to
    // the next argument.
    if (option.values == nullptr) return 0;
    int32_t count = 1;
    // Adds one for each space: "FILE" stays at 1, "FILE SECONDS" gives 2. The words of a
    // placeholder must be parted by exactly one space, or the check would skip too many arguments.
    for (const char* c = option.values; *c != '\0'; ++c) count += *c == ' ';
    return count;
}

// Cuts the path after its last slash, so "/opt/bin/run" gives "run". The answer points into path
// or at a literal, so it is not to be freed and lives as long as path does. A null or empty path,
// as when argc is 0, gives the fixed name.
const char* ProgramBaseName(const char* path) {
    if (path == nullptr || *path == '\0') return "quennet";
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

// Moves the shared position forward, so a token taken as an option's value is not seen again as an
// option. CommandLine_NextToken also appends it to the argument list, so values are listed there
// like other tokens. The position must not be null; at the end of the line the old token is left
// as it was, which is why Value tests the answer.
bool CommandLineReader::Next() {
    if (*at == '\0') return false;
    at = CommandLine_NextToken(at, token);
    return true;
}

// The rows are constants that live for the whole run, so the span and pointers into it stay valid.
std::span<const CommandLineOption> CommandLine_OptionTable() { return OPTION_ROWS; }

// Compares whole names, case included: "-vanillaGFX" is found and "-vanillagfx" is not. The
// pointer is into the table and is not owned by the caller.
const CommandLineOption* CommandLine_FindOption(const std::string& name) {
    for (const CommandLineOption& option : OPTION_ROWS)
        if (name == option.name) return &option;
    return nullptr;
}

// Walks the arguments without setting any option or printing. It starts at 1, so argv[0] is not
// touched and an argc of 0 simply gives Run.
CommandLineCheck CommandLine_Check(int argc, const char* const* argv) {
    CommandLineCheck check;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // This comes before the help tests, so a --help after "--" goes to the game. A "--"
        // standing where an option expects its value is skipped as that value and does not end the
        // walk.
        if (argument == COMMAND_LINE_GAME_ARGUMENTS) break;
        // Returning a fresh result drops a refusal noted earlier: "-nonsense --help" prints the
        // help.
        if (argument == "--help" || argument == "-help" || argument == "-h") return {CommandLineRequest::Help, {}};
        if (argument == "--version" || argument == "-version") return {CommandLineRequest::Version, {}};
        if (argument == "--compiled-functions") return {CommandLineRequest::CompiledFunctions, {}};
        // A lone "-" is an argument like any other.
        if (argument.size() < 2 || argument[0] != '-') continue;
        const CommandLineOption* option = CommandLine_FindOption(argument);
        if (option == nullptr) {
            // The first refusal is the one named; a later --help still wins.
            if (check.request == CommandLineRequest::Run) check = {CommandLineRequest::Refused, argument};
            // How many values an unknown option would take cannot be known, so the next argument
            // is judged by itself.
            continue;
        }
        // Steps over the values, and the loop's own increment then moves to the next argument. In
        // "-game --help" the second word is a file name, so no help is printed. If the values are
        // missing, i runs past argc and the loop ends without a refusal.
        i += OptionValueCount(*option);
    }
    return check;
}

std::string CommandLine_UsageLine(const char* program) {
    return std::string("usage: ") + ProgramBaseName(program) + " [-game FILE] [OPTION]... [-- GAME ARGUMENT...]";
}

void CommandLine_WriteHelp(std::FILE* out, const char* program) {
    std::fprintf(out, "%s\n", CommandLine_UsageLine(program).c_str());
    std::fprintf(out,
                 "Runs a game's data file. Start-up is quiet: errors, warnings and the game's own lines show;\n"
                 "-verbose shows the start-up steps too, and -output and -debugoutput keep them in their files.\n"
                 "Arguments that do not begin with \"-\", and all after \"--\", are the game's.\n\nOptions:\n");
    for (const CommandLineOption& option : OPTION_ROWS) {
        // A name with its placeholder longer than 22 characters is not cut but pushes its help to
        // the right: "-profiledump FILE SECONDS" has 25.
        const std::string shown =
            option.values != nullptr ? std::string(option.name) + " " + option.values : option.name;
        std::fprintf(out, "  %-22s %s\n", shown.c_str(), option.help);
    }
    std::fprintf(out, "\nGame arguments a game reads as NAME=VALUE (parameter_string gives the game all of them):\n");
    for (const CommandLineGameArgument& argument : CommandLine_GameArgumentTable())
        std::fprintf(out, "  %-25s %s\n", argument.shown, argument.help);
}

std::span<const CommandLineGameArgument> CommandLine_GameArgumentTable() { return GAME_ARGUMENT_ROWS; }

void CommandLine_WriteVersion(std::FILE* out, const char* program) {
    std::fprintf(out, "%s %s (runner v%d.%d(%d)[r%d])\n", ProgramBaseName(program), QN_VERSION, RUNNER_VERSION.major,
                 RUNNER_VERSION.minor, RUNNER_VERSION.build, RUNNER_VERSION.revision);
}

void CommandLine_WriteCompiledFunctions(std::FILE* out) {
    std::vector<std::pair<std::string, qn::CompiledKind>> functions;
    // The compiled functions form a linked list that is walked to its null end; an empty list
    // prints nothing.
    for (const qn::CompiledFunction* f = qn::Kit_FirstCompiled(); f != nullptr; f = f->NextFunction())
        functions.emplace_back(f->Name(), f->Kind());
    // Pairs sort by name first and by kind only between equal names, so the output does not depend
    // on the order of the list.
    std::sort(functions.begin(), functions.end());
    for (const auto& [name, kind] : functions)
        std::fprintf(out, "%s %s\n", kind == qn::CompiledKind::Event ? "event" : "script", name.c_str());
}

// The caller must end the program with any answer but -1. That value cannot be mistaken for an
// exit code, as the others are 0 for a printed answer and 2 for a refusal.
int CommandLine_AnswerConventions(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
    const char* program = argc > 0 ? argv[0] : nullptr;
    const CommandLineCheck check = CommandLine_Check(argc, argv);
    switch (check.request) {
        case CommandLineRequest::Run:
            return -1;
        case CommandLineRequest::Help:
            CommandLine_WriteHelp(out, program);
            return 0;
        case CommandLineRequest::Version:
            CommandLine_WriteVersion(out, program);
            return 0;
        case CommandLineRequest::CompiledFunctions:
            CommandLine_WriteCompiledFunctions(out);
            return 0;
        case CommandLineRequest::Refused:
            // Goes to err, so that a script reading the normal output does not take the refusal
            // for an answer.
            std::fprintf(err, "%s: unknown option %s\n%s\n(--help lists the options)\n", ProgramBaseName(program),
                         check.refused.c_str(), CommandLine_UsageLine(program).c_str());
            return 2;
    }
    // The cases above all return; this keeps a value outside the enumeration from running off the
    // end of the function.
    return -1;
}
