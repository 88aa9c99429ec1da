// This test program run as the runner itself, in a child process: the shipped entry
// (Runner_ProcessMain, with the process's own signal handling) on a command line, with the test
// program's compiled functions registered like the game's, and HOME and the XDG folders inside a
// temporary folder. A set-up the parent names runs in the child first. The parent reads the
// child's output as it comes, sends it signals and waits for its end, each wait with a bound, so a
// child that hangs fails the test instead of hanging it.
//
// What only a real process shows is tested this way: how it ends (its exit status, what static
// destructors meet at exit) and its answer to signals.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A set-up run in the child before the runner starts; registered by name at static initialisation.
using RunnerChildSetup = void (*)();
struct RunnerChildSetupRegistration {
    RunnerChildSetupRegistration(const char* name, RunnerChildSetup setup);
};

class RunnerChild {
public:
    // Starts the child; setup may be empty. Its standard output and error arrive as one stream, or,
    // with an error file named, its standard error goes to that file alone. The environment it gets
    // names no display; `environment` adds variables ("DISPLAY=:5").
    RunnerChild(const std::string& setup, const std::vector<std::string>& arguments, const std::string& home,
                const std::string& errorFile = {}, const std::vector<std::string>& environment = {});
    ~RunnerChild();  // a child still running is killed
    RunnerChild(const RunnerChild&) = delete;
    RunnerChild& operator=(const RunnerChild&) = delete;

    // Reads until the output holds the text; false when the child ended or the bound passed first.
    bool WaitForOutput(const std::string& text, int boundMs = DEFAULT_BOUND_MS);
    void Signal(int signalNumber);
    // Stops the child (SIGSTOP) and waits until it has stopped, so that what happens next happens
    // while it runs nothing; false when it ended first. Resume lets it go on.
    bool Pause();
    void Resume();
    // Waits for the end and reads the rest of the output; false when the bound passed first.
    bool WaitForEnd(int boundMs = DEFAULT_BOUND_MS);
    // After WaitForEnd: the status as waitpid gives it.
    int Status() const { return m_status; }
    const std::string& Output() const { return m_output; }
    // Says how the child ended, for messages.
    std::string Ending() const;

    // Long enough for a sanitizer build to start a game on a software renderer; only a hang
    // reaches it.
    static constexpr int DEFAULT_BOUND_MS = 120000;

private:
    // Reads what is there, waiting at most waitMs for it; false once the output has ended.
    bool ReadSome(int waitMs);

    pid_t m_pid = -1;
    int m_pidfd = -1;  // readable once the child has ended
    int m_pipe = -1;   // the read end of its output
    bool m_ended = false;
    int m_status = 0;
    std::string m_output;
};
