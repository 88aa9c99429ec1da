/*
 * Starts the running test program a second time and turns that copy into the runner. The parent
 * passes the set-up name and the arguments through environment variables; RunnerChildMode finds
 * them in the child, runs the set-up and exits with the runner's result, so no test runs there. On
 * the parent's side a pipe carries the output and a pidfd tells of the end, which lets one poll
 * watch both. Once the child has been reaped, m_ended keeps the other methods from using its
 * process number again.
 */
#include "tests/startup/Runner_Child.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "runner/startup/Runner_Startup.h"

extern char** environ;

namespace {
constexpr const char* SETUP_VARIABLE = "QN_RUNNER_CHILD";
constexpr const char* ARGUMENTS_VARIABLE = "QN_RUNNER_CHILD_ARGUMENTS";
// Arguments travel joined by this character, so an argument must not contain a newline itself.
constexpr char ARGUMENT_SEPARATOR = '\n';
constexpr const char* NO_SETUP = "-";

// The map is local to the function because registrations run during static initialisation, whose
// order across source files is not fixed; the first call creates it.
std::map<std::string, RunnerChildSetup>& Setups() {
    static std::map<std::string, RunnerChildSetup> setups;
    return setups;
}

// In the child the test program becomes the runner before any test runs: gtest sets environments
// up after every static object exists, so the runner starts as the shipped executable's main does.
class RunnerChildMode : public testing::Environment {
public:
    void SetUp() override {
        const char* setup = std::getenv(SETUP_VARIABLE);
        // An ordinary test run has no such variable and goes on to its tests.
        if (setup == nullptr) return;
        if (std::strcmp(setup, NO_SETUP) != 0) {
            auto found = Setups().find(setup);
            if (found == Setups().end()) {
                std::fprintf(stderr, "no runner child set-up named %s\n", setup);
                std::exit(EXIT_FAILURE);
            }
            found->second();
        }
        std::vector<std::string> words{"quennet"};
        std::istringstream joined(std::getenv(ARGUMENTS_VARIABLE) != nullptr ? std::getenv(ARGUMENTS_VARIABLE) : "");
        for (std::string word; std::getline(joined, word, ARGUMENT_SEPARATOR);) words.push_back(word);
        // The pointers are taken once words is complete; adding a word later could move the
        // strings they point into.
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        // As main returns: static destructors run after the runner's shut-down.
        std::exit(Runner_ProcessMain(int(words.size()), argv.data()));
    }
};
// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] testing::Environment* const g_childMode = testing::AddGlobalTestEnvironment(new RunnerChildMode);

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The parent's environment without what would lead the child outside its folders or onto a
// display, with the child's own settings added.
std::vector<std::string> ChildEnvironment(const std::string& setup, const std::vector<std::string>& arguments,
                                          const std::string& home, const std::vector<std::string>& added) {
    // These are prefixes: "HOME=" drops one variable, "XDG_" a whole family, and the last entry
    // covers both variables of this file. Without "GTEST_" the child does not take over the
    // parent's filter or report settings.
    static const char* const kDropped[] = {"DISPLAY=",   "WAYLAND_DISPLAY=", "HOME=",  "XDG_",
                                           "SDL_",       "GTEST_",           "QN_RUNNER_CHILD"};
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        bool dropped = false;
        for (const char* prefix : kDropped) dropped = dropped || StartsWith(*e, prefix);
        if (!dropped) env.emplace_back(*e);
    }
    std::string joined;
    for (const std::string& a : arguments) joined += (joined.empty() ? "" : std::string(1, ARGUMENT_SEPARATOR)) + a;
    env.push_back("HOME=" + home);
    env.push_back("XDG_DATA_HOME=" + home + "/.local/share");
    env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
    env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
    env.push_back("XDG_STATE_HOME=" + home + "/.local/state");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.push_back(std::string(SETUP_VARIABLE) + "=" + (setup.empty() ? NO_SETUP : setup));
    env.push_back(std::string(ARGUMENTS_VARIABLE) + "=" + joined);
    env.insert(env.end(), added.begin(), added.end());
    return env;
}

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so deadlines hold.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

RunnerChildSetupRegistration::RunnerChildSetupRegistration(const char* name, RunnerChildSetup setup) {
    Setups()[name] = setup;
}

RunnerChild::RunnerChild(const std::string& setup, const std::vector<std::string>& arguments, const std::string& home,
                         const std::string& errorFile, const std::vector<std::string>& environment) {
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the copies dup2 makes on its standard
    // streams lack the flag and stay open.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    if (errorFile.empty())
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
    std::vector<std::string> env = ChildEnvironment(setup, arguments, home, environment);
    std::vector<char*> envp;
    // envp points into the strings of env, which therefore has to live until the spawn is done.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    // The runner's arguments are not passed here, where gtest would see them first.
    char* argv[] = {self, nullptr};
    const int spawned = posix_spawn(&m_pid, self, &actions, nullptr, argv, envp.data());
    // The parent gives up its write end after the spawn; while it held one, the pipe would not
    // report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    m_pipe = ends[0];
    // posix_spawn returns its error number, so the message uses that and not errno. The process
    // number is reset because kill with -1 would address every process the user may signal.
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        m_pid = -1;
        m_ended = true;
        return;
    }
    m_pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
    if (m_pidfd < 0) ADD_FAILURE() << "pidfd_open: " << std::strerror(errno);
}

RunnerChild::~RunnerChild() {
    // The wait after the kill collects the child, so no zombie is left. A child that has ended was
    // collected before, and its number may by now belong to another process.
    if (!m_ended && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_pidfd >= 0) ::close(m_pidfd);
    if (m_pipe >= 0) ::close(m_pipe);
}

bool RunnerChild::ReadSome(int waitMs) {
    if (m_pipe < 0) return false;
    pollfd p{m_pipe, POLLIN, 0};
    // True means the output may go on, not that something came: a timeout or an interrupted poll
    // ends here too, and the caller checks its own deadline.
    if (::poll(&p, 1, waitMs) <= 0) return true;
    char chunk[4096];
    const ssize_t got = ::read(m_pipe, chunk, sizeof chunk);
    if (got > 0) {
        m_output.append(chunk, size_t(got));
        return true;
    }
    if (got < 0 && errno == EINTR) return true;
    ::close(m_pipe);
    // Reached at the end of the output or on a read error; -1 makes later calls return false at
    // once and keeps the destructor from closing it twice.
    m_pipe = -1;
    return false;
}

bool RunnerChild::WaitForOutput(const std::string& text, int boundMs) {
    const int64_t deadline = NowMs() + boundMs;
    // The whole output so far is searched, so text that came earlier counts and a match split over
    // two reads is found.
    while (m_output.find(text) == std::string::npos) {
        const int64_t left = deadline - NowMs();
        if (left <= 0 || !ReadSome(int(left))) return m_output.find(text) != std::string::npos;
    }
    return true;
}

void RunnerChild::Signal(int signalNumber) {
    if (!m_ended && m_pid > 0) ::kill(m_pid, signalNumber);
}

bool RunnerChild::Pause() {
    if (m_ended || m_pid <= 0) return false;
    ::kill(m_pid, SIGSTOP);
    // A stop cannot be caught or ignored: the wait ends once the child stops, or once it ended
    // before the signal reached it.
    int status = 0;
    // WUNTRACED makes waitpid report a stop as well as an end.
    if (::waitpid(m_pid, &status, WUNTRACED) != m_pid) return false;
    if (WIFSTOPPED(status)) return true;
    // This wait has used up the child's ending, so the status is kept here; WaitForEnd could not
    // collect it again.
    m_status = status;
    m_ended = true;
    return false;
}

void RunnerChild::Resume() { Signal(SIGCONT); }

bool RunnerChild::WaitForEnd(int boundMs) {
    const int64_t deadline = NowMs() + boundMs;
    while (!m_ended) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        // The output is read meanwhile, or a child with much to say would wait on a full pipe.
        pollfd p[2] = {{m_pidfd, POLLIN, 0}, {m_pipe, POLLIN, 0}};
        // Once the pipe is closed just the pidfd is polled, and p[1].revents keeps its initial 0.
        // A timeout or interruption goes back to the deadline check.
        if (::poll(p, m_pipe >= 0 ? 2 : 1, int(left)) <= 0) continue;
        // POLLHUP counts too: when the writers are gone, the read has to meet the end of the
        // output, or poll would return at once each time round.
        if ((p[1].revents & (POLLIN | POLLHUP)) != 0) ReadSome(0);
        if ((p[0].revents & POLLIN) != 0) {
            ::waitpid(m_pid, &m_status, 0);
            m_ended = true;
        }
    }
    // What is left in the pipe; a program the child started may still hold its end, so only what
    // is there now is read.
    while (m_pipe >= 0) {
        pollfd p{m_pipe, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || !ReadSome(0)) break;
    }
    return true;
}

std::string RunnerChild::Ending() const {
    // m_status means something only after the end; its initial 0 would read as exit code 0.
    if (!m_ended) return "still running";
    if (WIFEXITED(m_status)) return "exit code " + std::to_string(WEXITSTATUS(m_status));
    if (WIFSIGNALED(m_status)) return "signal " + std::to_string(WTERMSIG(m_status)) + " (" + strsignal(WTERMSIG(m_status)) + ")";
    return "status " + std::to_string(m_status);
}
