// The project's debugger client (tools/debug_client) run by a test: started on the link's port
// with its commands, its JSON reply lines read while the test runs the game's frames. Every wait
// is bounded: the frames run until the client has printed what the test waits for, it has ended,
// or the bound has passed (then the test fails instead of hanging).
#pragma once

#include <json-c/json.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

class DebugClient {
public:
    ~DebugClient() { Stop(); }

    // Starts the client on the port; commands go to its standard input as they are sent.
    bool Start(int port) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string script = std::string(QN_SOURCE_DIR) + "/tools/debug_client/debug_client.py";
        const std::string portText = std::to_string(port);
        std::vector<char*> argv = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                                   const_cast<char*>("--port"), const_cast<char*>(portText.c_str()),
                                   const_cast<char*>("--timeout"), const_cast<char*>("30"), nullptr};
        const int spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        return spawned == 0;
    }

    void Send(const std::string& line) {
        const std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) != ssize_t(text.size())) m_failed = true;
    }
    // No more commands: the client ends once it has answered those sent.
    void Finish() {
        if (m_in >= 0) close(m_in);
        m_in = -1;
    }

    // Runs frame() until the client has printed count more lines (each parsed as JSON into the
    // replies), or it ended, or the bound passed. True when the lines came.
    bool WaitLines(size_t count, const std::function<void()>& frame, std::chrono::seconds bound = std::chrono::seconds(60)) {
        const size_t want = m_replies.size() + count;
        const auto end = std::chrono::steady_clock::now() + bound;
        while (m_replies.size() < want && !m_ended && std::chrono::steady_clock::now() < end) {
            frame();
            pollfd p{m_out, POLLIN, 0};
            // Waits on the client for a moment between frames rather than spinning.
            if (poll(&p, 1, 2) > 0) ReadSome();
        }
        return m_replies.size() >= want;
    }

    // The n-th reply (0 is the connection's line); null when there is none.
    json_object* Reply(size_t n) const { return n < m_replies.size() ? m_replies[n] : nullptr; }
    json_object* Last() const { return m_replies.empty() ? nullptr : m_replies.back(); }
    size_t Count() const { return m_replies.size(); }
    const std::string& Raw() const { return m_raw; }

    void Stop() {
        Finish();
        if (m_pid > 0) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGTERM);
                waitpid(m_pid, &status, 0);
            }
            m_pid = -1;
        }
        if (m_out >= 0) close(m_out);
        m_out = -1;
        for (json_object* o : m_replies) json_object_put(o);
        m_replies.clear();
    }

private:
    void ReadSome() {
        char chunk[65536];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) {
            m_ended = true;
            return;
        }
        m_pending.append(chunk, size_t(n));
        m_raw.append(chunk, size_t(n));
        for (size_t at; (at = m_pending.find('\n')) != std::string::npos;) {
            json_object* o = json_tokener_parse(m_pending.substr(0, at).c_str());
            m_replies.push_back(o != nullptr ? o : json_object_new_object());
            m_pending.erase(0, at + 1);
        }
    }

    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    bool m_ended = false, m_failed = false;
    std::string m_pending, m_raw;
    std::vector<json_object*> m_replies;
};

// Reads a path of keys and array indices ("frame.pc", "messages.0.1") from a reply.
inline json_object* JsonAt(json_object* o, const std::string& path) {
    size_t start = 0;
    while (o != nullptr && start <= path.size()) {
        const size_t dot = path.find('.', start);
        const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (json_object_is_type(o, json_type_array))
            o = json_object_array_get_idx(o, size_t(std::stoul(key)));
        else if (!json_object_object_get_ex(o, key.c_str(), &o))
            return nullptr;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return o;
}
inline double JsonNumber(json_object* o, const std::string& path) {
    json_object* v = JsonAt(o, path);
    return v != nullptr ? json_object_get_double(v) : -12345;
}
inline std::string JsonText(json_object* o, const std::string& path) {
    json_object* v = JsonAt(o, path);
    return v != nullptr && json_object_is_type(v, json_type_string) ? json_object_get_string(v) : "";
}
inline size_t JsonLength(json_object* o, const std::string& path) {
    json_object* v = JsonAt(o, path);
    return v != nullptr && json_object_is_type(v, json_type_array) ? json_object_array_length(v) : 0;
}
