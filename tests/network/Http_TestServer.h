// A small HTTP/1.1 server on 127.0.0.1 (a port the system gives) for the client's tests. Each
// connection gets one response and is closed. Routes:
//   /hello     200 "hello world" with two Set-Cookie headers (a, b) and X-Test: yes
//   /redirect  302 to /hello              /missing   404 "not here"
//   /empty     200 with no body           /zero      200 "ab", a zero byte, "cd"
//   /slow      headers and "ab" of an announced 100 bytes, then nothing until the server stops
//   /big       300 KiB without Content-Length (the end of the body is the end of the connection)
//   /bigknown  300 KiB with Content-Length
//   /liar      announces 2147483000 bytes, sends "abc" and closes
//   /hugeknown HUGE_BODY_BYTES of 'h' with Content-Length (past the client's up-front reserve)
//   /endless   'e' without end, as fast as the client reads   /trickle   't' every 10 ms, without end
//   /echo      "<method> <Content-Type>|<body>", and the request is kept for Requests()
// and any path given a body with Provide (200 with that body).
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr size_t HUGE_BODY_BYTES = 9 << 20;

class TestHttpServer {
public:
    struct Request {
        std::string method;
        std::string path;
        std::string headers;  // the raw header block
        std::string body;
    };

    TestHttpServer();
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::string Url(const std::string& path) const;
    // Serves the body at the path from now on.
    void Provide(const std::string& path, std::string body);
    std::vector<Request> Requests();
    static std::string BigBody();
    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort();

private:
    void AcceptLoop();
    void Serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    std::thread m_acceptThread;
    std::mutex m_lock;
    std::condition_variable m_stopped;
    bool m_stop = false;
    std::vector<std::thread> m_connections;
    std::vector<int> m_fds;
    std::vector<Request> m_requests;
    std::map<std::string, std::string> m_provided;
};
