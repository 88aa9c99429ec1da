// A server on 127.0.0.1, on a port the system gives, for targets whose outside bytes come from a
// peer over a real connection (HTTP replies, a WebSocket server's answer and frames). It serves one
// connection at a time on a thread of its own: it reads the request's head, sends what the answer
// function makes of it, ends its side and waits (bounded) for the client to end its own, so every
// byte sent reaches the client before the connection closes.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class FuzzLoopback {
public:
    // The answer to a request, from its head (the bytes up to the blank line, or what came).
    using Answer = std::function<std::string(const std::string& head)>;

    explicit FuzzLoopback(Answer answer);
    ~FuzzLoopback();
    FuzzLoopback(const FuzzLoopback&) = delete;
    FuzzLoopback& operator=(const FuzzLoopback&) = delete;

    int Port() const { return m_port; }
    // "http://127.0.0.1:<port>" and the path.
    std::string Url(const std::string& path) const;

private:
    void Serve(int fd);

    Answer m_answer;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};
