// The runner's consoles: every log line of the runner is written through one of them.
//
// MainConsole takes the error reporter's lines and what the game prints, DebugConsole the runner's
// warnings and diagnostics (the chunk and format errors among them), StartupConsole the steps of
// start-up and shut-down ("Process Chunk: ...", "Entering main loop."). A TConsole writes to
// standard output and, when the options name them, appends to the -output (main) or -debugoutput
// (debug) file. The steps are quiet unless the run asks for them: -verbose shows them as a TConsole
// shows its lines, and a run that keeps a log (-output or -debugoutput) gets them in its files.
#pragma once

#include <cstdarg>
#include <cstdint>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    // Writes the text as it stands, where Printf would write it; true when it was taken (a null
    // text is not).
    virtual bool Output(const char* text) = 0;
    // printf-style output; a null format writes nothing.
    virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

// Writes to standard output, the debugger link and the output files; the debug byte picks the
// -debugoutput file over the -output file. Lines are cut to 4095 bytes. In the direct console mode
// the text goes to standard output unchanged and nowhere else; otherwise standard output gets one
// line feed for each CR LF or LF CR pair, while the files get the text as it stands.
class TConsole : public tagIConsole {
public:
    constexpr explicit TConsole(bool debug) : m_debug(debug) {}
    bool Output(const char* text) override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    bool IsDebug() const { return m_debug; }

private:
    bool m_debug;
};

// The start-up and shut-down steps: shown only with -verbose, and appended to each of the -output
// and -debugoutput files that is named.
class StepConsole : public tagIConsole {
public:
    constexpr StepConsole() = default;
    bool Output(const char* text) override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Takes everything and keeps nothing.
class DummyConsole : public tagIConsole {
public:
    constexpr DummyConsole() = default;
    bool Output(const char* text) override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
};

// Collects its output in one growing text block, so a caller can build a report piece by piece.
class TErrStreamConsole : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    bool Output(const char* text) override;
    void Printf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Formats (cut to 16383 bytes), appends, and answers the appended piece inside the block; the
    // pointer stays valid until the next append.
    const char* Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const char* Text() const { return m_text; }
    uint32_t Capacity() const { return m_capacity; }

private:
    const char* AppendV(const char* format, va_list args);

    char* m_text;
    uint32_t m_capacity;
    uint32_t m_length = 0;
};

// While one lives on a thread, what that thread writes through a TConsole (the main and debug
// consoles) also goes to standard error: around the reports a launcher looks for there (a game file
// that cannot be read or loaded, an error in game code). Standard output keeps every line as
// before, for whoever reads the console there. With -outputdebugstring every line goes there anyway.
class StandardErrorCopy {
public:
    StandardErrorCopy();
    ~StandardErrorCopy();
    StandardErrorCopy(const StandardErrorCopy&) = delete;
    StandardErrorCopy& operator=(const StandardErrorCopy&) = delete;
};

// The consoles of this run; they live until the process ends.
extern tagIConsole* MainConsole;
extern tagIConsole* DebugConsole;
extern tagIConsole* StartupConsole;

// Formats into 1024 bytes and writes it on the debug console (offered to native extensions).
void DebugConsole_Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
