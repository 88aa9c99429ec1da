/*
 * Turns formatted text into log lines and sends them to standard output, standard error, the
 * debugger hook and the files named in the runtime settings. TConsole and StepConsole both end in
 * WriteLine and differ in the arguments that choose files, visibility and copying; their Output
 * passes the text through "%s", so percent signs in it are not read as a format. TErrStreamConsole
 * stands apart: it formats into a scratch buffer and appends to a heap block it owns.
 * StandardErrorCopy raises a per-thread count that WriteLine reads on each call.
 */
#include "runner/runtime/errors/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runner/runtime/support/Runtime_Hooks.h"

namespace {
constexpr size_t CONSOLE_LINE_BYTES = 4096;
constexpr size_t ERR_STREAM_SCRATCH_BYTES = 16384;
constexpr uint32_t ERR_STREAM_START_CAPACITY = 102400;
constexpr size_t DEBUG_PRINTF_BYTES = 1024;

// Keeps a console alive past static destruction, so late log lines (exit paths, crash handler)
// still find a working object.
template <typename T>
union LastingConsole {
    template <typename... A>
    constexpr explicit LastingConsole(A... args) : console(args...) {}
    // A union does not destroy its members by itself, so this empty body is what leaves the
    // console intact when static destructors run.
    ~LastingConsole() {}
    T console;
};

// constinit makes the compiler reject any start-up code for these objects, so they are ready
// before the first static constructor of any file could log.
constinit LastingConsole<TConsole> g_mainConsole(false);
constinit LastingConsole<TConsole> g_debugConsole(true);
constinit LastingConsole<StepConsole> g_startupConsole;

char g_errStreamScratch[ERR_STREAM_SCRATCH_BYTES];

// The StandardErrorCopy scopes open on this thread.
thread_local int32_t t_standardErrorCopies = 0;

// The file is opened and closed for each line, so the text has left the stdio buffer on return. An
// empty name means no such log, and a file that cannot be opened drops the line silently.
void AppendToFile(const std::string& name, const char* text) {
    if (name.empty()) return;
    FILE* f = std::fopen(name.c_str(), "a+");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

// Standard output takes one line feed for each CR LF or LF CR pair.
void WriteWithPlainLineFeeds(const char* text) {
    // run marks the start of the text not yet written. For "a\r\nb" the loop stops at index 1,
    // writes "a" and a line feed, moves run to 3, and the last fwrite writes "b". Pairs match from
    // the left, so "\n\r\n" gives two line feeds. Reading p[1] stays inside the string, as p[0] is
    // not the terminator.
    const char* run = text;
    const char* p = text;
    while (*p) {
        bool pair = (p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r');
        if (!pair) {
            ++p;
            continue;
        }
        std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
        std::fputc('\n', stdout);
        p += 2;
        run = p;
    }
    std::fwrite(run, 1, static_cast<size_t>(p - run), stdout);
}
}  // namespace

tagIConsole* MainConsole = &g_mainConsole.console;
tagIConsole* DebugConsole = &g_debugConsole.console;
tagIConsole* StartupConsole = &g_startupConsole.console;

namespace {
// Where a console's line goes: which of the two files it is appended to, and whether it is shown
// (standard output, the debugger link, -outputdebugstring's copy).
// A TConsole's lines may be copied to standard error (StandardErrorCopy); the steps' never are.
enum class ConsoleFiles { Output, DebugOutput, Both };
enum class Shown { Yes, No };
enum class Copyable { Yes, No };

void WriteLine(ConsoleFiles files, Shown shown, Copyable copyable, const char* format, va_list args) {
    const RuntimeSettings& options = Runtime_Settings();
    const bool copied = copyable == Copyable::Yes && t_standardErrorCopies > 0;
    if (options.consoleDirect) {
        if (shown == Shown::No) return;
        if (copied) {
            // Printing uses up a va_list, so standard error gets a copy and args stays fresh for
            // vprintf below.
            va_list copy;
            va_copy(copy, args);
            std::vfprintf(stderr, format, copy);
            va_end(copy);
        }
        std::vprintf(format, args);
        std::fflush(stdout);
        return;
    }
    char text[CONSOLE_LINE_BYTES];
    std::vsnprintf(text, sizeof text, format, args);

    if (shown == Shown::Yes) {
        Runtime_Hooks().debuggerOutput(text);
        // One test covers both reasons, so a line that is copied while outputDebugString is on
        // still appears once on standard error.
        if (options.outputDebugString || copied) std::fputs(text, stderr);
    }
    // The tests exclude the other file rather than name their own, so Both passes the two of them.
    if (files != ConsoleFiles::DebugOutput) AppendToFile(options.outputFile, text);
    if (files != ConsoleFiles::Output) AppendToFile(options.debugOutputFile, text);
    if (shown == Shown::No) return;
    WriteWithPlainLineFeeds(text);
    std::fflush(stdout);
}
}  // namespace

// Output is the text as Printf would write it with "%s": the same channels, the same cut.
bool TConsole::Output(const char* text) {
    if (text == nullptr) return false;
    Printf("%s", text);
    return true;
}

void TConsole::Printf(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    WriteLine(m_debug ? ConsoleFiles::DebugOutput : ConsoleFiles::Output, Shown::Yes, Copyable::Yes, format, args);
    va_end(args);
}

bool StepConsole::Output(const char* text) {
    if (text == nullptr) return false;
    Printf("%s", text);
    return true;
}

void StepConsole::Printf(const char* format, ...) {
    const RuntimeSettings& options = Runtime_Settings();
    // With neither verbose nor a named file there is nowhere for a step to go, so it returns
    // before any formatting.
    const bool kept = !options.outputFile.empty() || !options.debugOutputFile.empty();
    if (!format || !(options.verbose || kept)) return;
    va_list args;
    va_start(args, format);
    WriteLine(ConsoleFiles::Both, options.verbose ? Shown::Yes : Shown::No, Copyable::No, format, args);
    va_end(args);
}

// A count rather than a flag lets scopes nest: when the inner of two ends, the count falls from 2
// to 1 and copying goes on.
StandardErrorCopy::StandardErrorCopy() { ++t_standardErrorCopies; }
StandardErrorCopy::~StandardErrorCopy() { --t_standardErrorCopies; }

bool DummyConsole::Output(const char*) { return true; }
void DummyConsole::Printf(const char*, ...) {}

TErrStreamConsole::TErrStreamConsole()
    : m_text(static_cast<char*>(std::malloc(ERR_STREAM_START_CAPACITY))), m_capacity(ERR_STREAM_START_CAPACITY) {
    if (!m_text) std::abort();
    // Text() is a valid empty string before the first append.
    m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { std::free(m_text); }

bool TErrStreamConsole::Output(const char* text) {
    if (text == nullptr) return false;
    Append("%s", text);
    return true;
}

void TErrStreamConsole::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
}

const char* TErrStreamConsole::Append(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const char* piece = AppendV(format, args);
    va_end(args);
    return piece;
}

const char* TErrStreamConsole::AppendV(const char* format, va_list args) {
    // A null format or a failed one answers the end of the block, which is an empty string, so
    // callers never get null.
    if (!format) return m_text + m_length;
    int written = std::vsnprintf(g_errStreamScratch, sizeof g_errStreamScratch, format, args);
    if (written < 0) return m_text + m_length;
    // vsnprintf returns the length the whole text would have had: 20000 for a text of which the
    // scratch holds 16383. The length is therefore measured from what was stored.
    uint32_t pieceLength = static_cast<uint32_t>(std::strlen(g_errStreamScratch));
    if (m_length + pieceLength + 2 >= m_capacity) {
        // m_length stays below m_capacity, so adding the piece and 1024 is enough in one step. At
        // length 102000 of 102400, a 500-byte piece makes the test 102502 >= 102400 and the block
        // grows to 103924.
        uint32_t capacity = m_capacity + pieceLength + 1024;
        char* grown = static_cast<char*>(std::realloc(m_text, capacity));
        if (!grown) std::abort();
        m_text = grown;
        m_capacity = capacity;
    }
    char* piece = m_text + m_length;
    // The extra byte is the terminator. m_length leaves it out, so the next piece starts on top of
    // it and the block remains one string.
    std::memcpy(piece, g_errStreamScratch, pieceLength + 1);
    m_length += pieceLength;
    return piece;
}

void DebugConsole_Printf(const char* format, ...) {
    char text[DEBUG_PRINTF_BYTES];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is already formatted, so it goes through "%s" to keep its percent signs from being
    // read again.
    DebugConsole->Printf("%s", text);
}
