/*
 * Fills the runner's options from the command line and from options.ini, and keeps the command
 * line's tokens as the game's arguments. CommandLine_Parse first puts its options back to their
 * defaults and then lets each recognised option apply itself. CommandLine_CheckFiles tries the
 * files those options name and drops, with a console line, the ones that cannot be used, so it
 * belongs after the parse. The options.ini functions change the same options but leave alone the
 * settings marked as already given. CommandLine_Quote and CommandLine_Join go the other way and
 * write text that CommandLine_NextToken splits back into the same arguments.
 */
#include "runner/startup/CommandLine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "runner/runtime/errors/Console.h"
#include "runner/startup/CommandLine_Options.h"
#include "runner/startup/Startup_Files.h"

namespace {
std::vector<std::string> g_arguments;

// The cast keeps bytes of 0x80 and above, such as those of UTF-8 text, from counting as negative
// and so as separators. The nul is left out so that skipping loops stop at the end of the text.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) <= ' ' && c != '\0'; }

// The standard decimal conversion: leading digits, anything else 0.
int32_t Number(const std::string& text) { return int32_t(std::atoi(text.c_str())); }

}  // namespace

// Cuts one token from the text, records it as an argument and returns where it stopped: at a
// separator or at the closing nul. At the end of the text it would still record an empty token, so
// callers check for the end first.
const char* CommandLine_NextToken(const char* text, std::string& token) {
    token.clear();
    while (IsSeparator(*text)) ++text;
    bool quoted = false;
    size_t length = 0;  // bytes the token would have without the cut
    auto keep = [&](char c) {
        if (token.size() < COMMAND_LINE_TOKEN_SIZE - 1) token.push_back(c);
        ++length;
    };
    for (; *text != '\0'; ++text) {
        if (*text == '\\') {
            // Backslashes before a quote: each pair stands for one backslash, and an odd one left
            // over makes the quote a character of the token. Elsewhere a backslash is itself.
            size_t run = 0;
            while (text[run] == '\\') ++run;
            if (text[run] != '"') {
                for (size_t i = 0; i < run; ++i) keep('\\');
                // One short of the run, because the loop's own step passes the last backslash.
                text += run - 1;
                continue;
            }
            for (size_t i = 0; i < run / 2; ++i) keep('\\');
            text += run;
            // Three backslashes and a quote give one backslash and a literal quote; two and a
            // quote give one backslash, and the quote then opens or closes quoting below.
            if (run % 2 == 1) {
                keep('"');
                continue;
            }
        }
        if (*text == '"') {
            // Quotes only switch the mode and may stand inside a token: a"b c"d is read as ab cd.
            // A quote left open runs to the end of the text.
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(*text)) break;
        keep(*text);
    }
    if (length > token.size())
        MainConsole->Printf("A command-line token of %zu bytes is cut to its first %zu: %.40s...\n", length,
                            token.size(), token.c_str());
    // Past the limit a token is no longer recorded, but the caller still receives it.
    if (g_arguments.size() < size_t(COMMAND_LINE_MAX_ARGUMENTS)) g_arguments.push_back(token);
    return text;
}

void CommandLine_Parse(const char* commandLine, bool gameFileKnown) {
    RunnerOptions& o = Runner_Options();
    o.oldExec = false;
    o.debugOverlayFlags = 0;
    o.debugMode = false;
    o.extensionCallsAllowed = true;
    o.recordInput = o.playbackInput = false;
    o.frames = 0;
    o.framesGiven.clear();
    o.inputScript.clear();
    o.audioOn = true;
    o.inAWindow = false;
    o.debuggerLink = o.waitForDebugger = false;
    o.debuggerPort = -1;
    o.debuggerAddress = "127.0.0.1";
    // Null means defaults only; the recorded arguments stay as they were.
    if (commandLine == nullptr) return;
    g_arguments.clear();
    CommandLineReader reader{commandLine, {}, gameFileKnown};
    bool gameArguments = false;  // past "--": the rest is the game's, read by no option
    while (true) {
        while (IsSeparator(*reader.at)) ++reader.at;
        if (!reader.Next()) break;
        if (gameArguments) continue;
        if (reader.token == COMMAND_LINE_GAME_ARGUMENTS) {
            gameArguments = true;
            continue;
        }
        const CommandLineOption* option = CommandLine_FindOption(reader.token);
        // Unknown tokens are passed over silently. The option gets the reader too, so it can read
        // on from its own place in the line.
        if (option != nullptr && option->apply != nullptr) option->apply(o, reader);
    }
}

int32_t CommandLine_ArgumentCount() { return int32_t(g_arguments.size()); }

const char* CommandLine_Argument(int32_t n) {
    if (n < 0 || n >= CommandLine_ArgumentCount()) return "";
    return g_arguments[size_t(n)].c_str();
}

// Wraps an argument in quotes so that CommandLine_NextToken gives it back unchanged. Backslashes
// before ordinary characters stay single, because the reader takes those as they are.
std::string CommandLine_Quote(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes that come before a quote are doubled, and the quote gets one of its own.
            if (c == '"') quoted.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        quoted += c;
    }
    // The closing quote follows the last backslashes, so they are doubled too.
    quoted.append(backslashes, '\\');
    return quoted + "\"";
}

std::string CommandLine_Join(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        const std::string arg = argv[i];
        // An empty argument needs quotes or it would vanish between the spaces. Backslashes alone
        // need none, since a space or the end follows them.
        bool quote = arg.empty();
        for (char c : arg) quote |= IsSeparator(c) || c == '"';
        line += quote ? CommandLine_Quote(arg) : arg;
    }
    return line;
}

namespace {
// Why a file cannot be read as a regular file; empty when it can.
std::string NotReadable(const std::string& path) {
    if (path.empty()) return "no file is named";
    // O_NONBLOCK lets the open return at once on a FIFO that has no writer; the type is then
    // checked on the opened file itself.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return regular ? std::string() : "it is not a regular file";
}

// Why a file cannot be appended to (it is made when missing, as its writer would); empty when it
// can. A FIFO without a reader is refused rather than waited on.
std::string NotWritable(const std::string& path) {
    if (path.empty()) return "no file is named";
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
    // There is no O_TRUNC, so an existing file keeps its contents; a missing one is left behind
    // empty.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) return std::strerror(errno);
    ::close(fd);
    return std::string();
}
}  // namespace

void CommandLine_CheckFiles() {
    RunnerOptions& o = Runner_Options();
    std::string why;
    if (o.playbackInput && !(why = NotReadable(o.playbackFile)).empty()) {
        MainConsole->Printf("-playback %s: %s; input is not played back\n", o.playbackFile.c_str(), why.c_str());
        o.playbackInput = false;
        o.playbackFile.clear();
    }
    // Checked after playback on purpose: a playback file refused above has cleared its flag, so
    // recording is then tested, while a usable one leaves the record file untouched.
    if (o.recordInput && !o.playbackInput && !(why = NotWritable(o.recordFile)).empty()) {
        MainConsole->Printf("-record %s: %s; input is not recorded\n", o.recordFile.c_str(), why.c_str());
        o.recordInput = false;
        o.recordFile.clear();
    }
    for (auto [option, file] : {std::pair{"-output", &o.outputFile}, std::pair{"-debugoutput", &o.debugOutputFile}}) {
        if (file->empty() || (why = NotWritable(*file)).empty()) continue;
        MainConsole->Printf("%s %s: %s; console lines are not copied to it\n", option, file->c_str(), why.c_str());
        file->clear();
    }
}

// ---- options.ini ----

namespace {
using IniSections = std::map<std::string, std::map<std::string, std::string>>;

// Sections in brackets, key=value lines, ';' and '#' comments; spaces around keys and values are
// dropped.
IniSections ParseIni(const std::string& text) {
    IniSections sections;
    std::istringstream in(text);
    std::string line, section;
    auto trim = [](std::string s) {
        const size_t a = s.find_first_not_of(" \t\r\n");
        const size_t b = s.find_last_not_of(" \t\r\n");
        return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            const size_t end = line.find(']');
            // For [Windows] the bracket is found at 8 and seven characters are taken; without a
            // closing bracket the rest of the line is the name.
            section = trim(line.substr(1, end == std::string::npos ? std::string::npos : end - 1));
            continue;
        }
        // Only the first equals sign splits, so a value may contain more of them.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        sections[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return sections;
}

// Null tells a missing key from an empty value. The pointer is good only while the parsed sections
// live.
const std::string* Key(const IniSections& ini, const char* section, const char* key) {
    const auto s = ini.find(section);
    if (s == ini.end()) return nullptr;
    const auto k = s->second.find(key);
    return k == s->second.end() ? nullptr : &k->second;
}

bool Truth(const std::string& value) {
    if (value == "True") return true;
    if (value == "False") return false;
    return Number(value) != 0;
}
}  // namespace

void OptionsIni_ApplyText(const std::string& text) {
    RunnerOptions& o = Runner_Options();
    const IniSections ini = ParseIni(text);
    o.preGraphicsInit.clear();
    // Sections come sorted by name, not in file order, and so do the entries gathered here.
    for (const auto& [section, keys] : ini) {
        const auto file = keys.find("PreGraphicsInitFile");
        if (file == keys.end()) continue;
        const auto argument = keys.find("PreGraphicsInitArg");
        o.preGraphicsInit.emplace_back(file->second, argument != keys.end() ? argument->second : "");
    }
    if (const std::string* v = Key(ini, "Windows", "VertexBufferMethod"); v != nullptr && !o.vertexBufferMethodGiven) {
        const int32_t method = Number(*v);
        // Numbers outside 0 to 2 are ignored and the earlier method stays.
        if (method >= 0 && method <= 2) o.vertexBufferMethod = VertexBufferMethod(method);
    }
    if (const std::string* v = Key(ini, "Windows", "AlternateSyncMethod"); v != nullptr && !o.manualVsyncGiven)
        o.manualVsync = Number(*v) != 0;
    if (const std::string* v = Key(ini, "Windows", "SleepMargin"); v != nullptr && !o.sleepMarginGiven) {
        o.sleepMargin = Number(*v) < 0 ? 0 : Number(*v);
        o.sleepMarginFromIni = true;
    }
    // The position in this list is the index into orientations, so the order must not change.
    static const char* const kOrient[4] = {"OrientLandscape", "OrientPortrait", "OrientLandscapeFlipped",
                                           "OrientPortraitFlipped"};
    for (int i = 0; i < 4; ++i)
        if (const std::string* v = Key(ini, "DEFAULT", kOrient[i])) o.orientations[i] = Truth(*v);
    if (const std::string* v = Key(ini, "DEFAULT", "Debug")) {
        o.debugMode = Number(*v) != 0;
        if (o.debugMode) {
            o.debugOverlayFlags = 2;
            o.physicsAssertHandler = true;
        }
    }
    if (const std::string* v = Key(ini, "DEFAULT", "Trace")) o.trace = Number(*v) != 0;
}

bool OptionsIni_Apply(const std::string& path) {
    std::vector<uint8_t> bytes;
    switch (Startup_ReadRegularFile(path, OPTIONS_INI_MAX_BYTES, bytes)) {
    case StartupRead::Ok: break;
    case StartupRead::NotRegular: MainConsole->Printf("%s is not read: it is not a regular file\n", path.c_str()); return false;
    case StartupRead::TooLarge: MainConsole->Printf("%s is not read: it is larger than 1 MiB\n", path.c_str()); return false;
    // A missing or failed file is passed over without a message, and the options stay as they
    // were.
    case StartupRead::Missing:
    case StartupRead::Failed: return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    OptionsIni_ApplyText(text);
    return true;
}
