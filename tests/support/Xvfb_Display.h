// An X display for a test that needs a real window: the one the environment names, else a private
// Xvfb started for the test (when the program is installed), which tells its display number on a
// pipe once it accepts clients, and is stopped when the test ends. Ready() is false, with the
// reason, when neither can be had. A test that takes the display away from its client asks for an
// Xvfb of its own (OWN): that one leaves the environment alone, and Stop() ends it when the test
// wants.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class XvfbDisplay {
public:
    enum Kind { NAMED_OR_OWN, OWN };
    explicit XvfbDisplay(Kind kind = NAMED_OR_OWN) : m_setsEnvironment(kind == NAMED_OR_OWN) {
        const char* named = std::getenv("DISPLAY");
        if (kind == NAMED_OR_OWN && named != nullptr && named[0] != 0) {
            m_ready = true;
            return;
        }
        Start();
    }
    ~XvfbDisplay() {
        if (m_pid <= 0) return;
        Stop();
        if (m_setsEnvironment) unsetenv("DISPLAY");
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool Ready() const { return m_ready; }
    const std::string& Why() const { return m_why; }
    // The display's name, ":N"; empty for the environment's own.
    const std::string& Name() const { return m_name; }
    // Ends the private Xvfb and waits for it to be gone; one that outlives its SIGTERM by
    // STOP_BOUND_MS is killed.
    void Stop() {
        if (m_pid <= 0) return;
        const int pidfd = int(syscall(SYS_pidfd_open, m_pid, 0));
        kill(m_pid, SIGTERM);
        pollfd ended{pidfd, POLLIN, 0};
        if (pidfd < 0 || poll(&ended, 1, STOP_BOUND_MS) != 1) kill(m_pid, SIGKILL);
        if (pidfd >= 0) close(pidfd);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    static constexpr int READY_TIMEOUT_MS = 20000;
    static constexpr int STOP_BOUND_MS = 10000;

    void Start() {
        int fds[2];
        if (pipe(fds) != 0) {
            m_why = "pipe failed";
            return;
        }
        m_pid = fork();
        if (m_pid == 0) {
            close(fds[0]);
            const int devnull = open("/dev/null", O_WRONLY);
            if (devnull >= 0) dup2(devnull, STDERR_FILENO), dup2(devnull, STDOUT_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            m_why = "fork failed";
            return;
        }
        const std::string number = ReadNumber(fds[0]);
        close(fds[0]);
        if (number.empty()) {
            m_why = "no X display named and Xvfb did not start (apt-get install xvfb)";
            return;
        }
        m_name = ":" + number;
        m_ready = true;
        if (!m_setsEnvironment) return;
        setenv("DISPLAY", m_name.c_str(), 1);
        unsetenv("SDL_VIDEODRIVER");
    }

    // The display number Xvfb writes once it is ready; empty when it ends first or takes too long.
    static std::string ReadNumber(int fd) {
        std::string text;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, READY_TIMEOUT_MS) > 0) {
            char c;
            if (read(fd, &c, 1) != 1) return {};
            if (c == '\n') return text;
            text += c;
        }
        return {};
    }

    pid_t m_pid = -1;
    bool m_setsEnvironment;
    bool m_ready = false;
    std::string m_name;
    std::string m_why;
};
