// A stand-in server that a test starts as a child process: it listens on 127.0.0.1 and prints
// the port as its first line. Stopped (SIGTERM) with the object.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

struct StandinChild {
    pid_t pid = -1;
    int port = 0;

    StandinChild() = default;
    StandinChild(const StandinChild&) = delete;
    StandinChild& operator=(const StandinChild&) = delete;

    // Runs words[0], looked up on PATH, with the rest as its arguments; waits up to 20 s for the
    // port line. False when it could not start or printed no port.
    bool Start(std::vector<std::string> words) {
        int out[2];
        if (words.empty() || pipe2(out, O_CLOEXEC) != 0) return false;
        // Made before the fork: the child of a threaded process may only exec.
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c = 0;
        for (pollfd p{out[0], POLLIN, 0}; poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n';) line += c;
        close(out[0]);
        port = std::atoi(line.c_str());
        return pid > 0 && port > 0;
    }

    ~StandinChild() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};
