/*
 * Accepts connections on one thread and serves each on a thread of its own: read one request,
 * store it, answer by its path, then wait for the client to close. m_lock guards the stop flag,
 * the open sockets, the stored requests and the provided bodies, all shared between those threads
 * and the test. Routes that never finish wait on m_stopped or look at m_stop between sends, so the
 * destructor can end them. It wakes every blocked thread first and joins afterwards.
 */
#include "tests/network/Http_TestServer.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that
        // has gone away into an error return; otherwise SIGPIPE would end the test process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += size_t(n);
    }
    return true;
}

// Each extra header must bring its own CR LF. Without a length the client can tell the end of the
// body only by the connection closing.
std::string Response(const char* status, const std::string& extraHeaders, const std::string& body, bool withLength = true) {
    std::string out = std::string("HTTP/1.1 ") + status + "\r\nConnection: close\r\n" + extraHeaders;
    if (withLength) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

// Returns the first header of that name in any case, without its leading spaces, or "" when there
// is none. Matching starts after a line end, so the request line is never taken for a header, and
// the colon keeps a longer name from matching.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    size_t at = 0;
    while ((at = headers.find("\r\n", at)) != std::string::npos) {
        at += 2;
        if (strncasecmp(headers.c_str() + at, (name + ":").c_str(), name.size() + 1) == 0) {
            size_t start = at + name.size() + 1;
            while (start < headers.size() && headers[start] == ' ') ++start;
            return headers.substr(start, headers.find("\r\n", start) - start);
        }
    }
    return "";
}

// Port 0 makes bind pick a free port, which the callers read back with getsockname.
sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

TestHttpServer::TestHttpServer() {
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listen, 64);
    socklen_t length = sizeof address;
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, when the socket is already listening, so a client may connect as soon as the
    // constructor returns.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        // Wakes threads blocked in recv or send on these sockets. Closed connections are held as
        // -1, for which shutdown merely fails.
        for (int fd : m_fds) ::shutdown(fd, SHUT_RDWR);
    }
    m_stopped.notify_all();
    ::shutdown(m_listen, SHUT_RDWR);
    // Joined before the connection threads: once it has ended nothing adds to m_connections, so
    // the loop below can walk the list without the lock.
    m_acceptThread.join();
    ::close(m_listen);
    for (std::thread& t : m_connections) t.join();
}

std::string TestHttpServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns a copy, because connection threads may append while the caller reads.
std::vector<TestHttpServer::Request> TestHttpServer::Requests() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

std::string TestHttpServer::BigBody() {
    std::string body(300 * 1024, '\0');
    // The alphabet repeats over 307200 bytes, so index 26 is 'a' again; a lost or misplaced piece
    // shows unless it is shifted by a multiple of 26.
    for (size_t i = 0; i < body.size(); ++i) body[i] = char('a' + i % 26);
    return body;
}

// Binds without listening to learn a free port number, then gives it up.
int TestHttpServer::ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

void TestHttpServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        // Taken before the stop flag is read, so a new socket is either in m_fds when the
        // destructor shuts them down or is closed here.
        std::lock_guard<std::mutex> lock(m_lock);
        if (fd < 0 || m_stop) {
            if (fd >= 0) ::close(fd);
            return;
        }
        m_fds.push_back(fd);
        m_connections.emplace_back([this, fd] { Serve(fd); });
    }
}

void TestHttpServer::Serve(int fd) {
    std::string in;
    char chunk[4096];
    size_t headerEnd;
    while ((headerEnd = in.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) return;
        in.append(chunk, size_t(n));
    }
    Request request;
    // Keeps the CR LF of the last header, so a test can search for any header as a whole line.
    request.headers = in.substr(0, headerEnd + 2);
    request.method = in.substr(0, in.find(' '));
    const size_t pathStart = in.find(' ') + 1;
    request.path = in.substr(pathStart, in.find(' ', pathStart) - pathStart);
    // A missing header gives "", which atol turns into 0, so no body is waited for.
    const size_t bodyLength = size_t(std::atol(HeaderValue(request.headers, "Content-Length").c_str()));
    // The read that completed the headers may already have brought part of the body.
    request.body = in.substr(headerEnd + 4);
    while (request.body.size() < bodyLength) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        request.body.append(chunk, size_t(n));
    }
    {
        // Kept before the answer goes out: a client may look as soon as it has the answer.
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(request);
    }
    const std::string& path = request.path;
    std::string provided;
    bool isProvided = false;
    {
        // Copied out, so the lock is not held while sending. Provided bodies are looked up first
        // and so replace a built-in route of the same path.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto found = m_provided.find(path);
        if (found != m_provided.end()) provided = found->second, isProvided = true;
    }
    if (isProvided) {
        SendAll(fd, Response("200 OK", "", provided));
    } else if (path == "/hello") {
        SendAll(fd, Response("200 OK", "Set-Cookie: a\r\nSet-Cookie: b\r\nX-Test: yes\r\n", "hello world"));
    } else if (path == "/redirect") {
        SendAll(fd, Response("302 Found", "Location: /hello\r\n", ""));
    } else if (path == "/missing") {
        SendAll(fd, Response("404 Not Found", "", "not here"));
    } else if (path == "/empty") {
        SendAll(fd, Response("200 OK", "", ""));
    } else if (path == "/zero") {
        SendAll(fd, Response("200 OK", "", std::string("ab\0cd", 5)));
    } else if (path == "/slow") {
        SendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nab");
        std::unique_lock<std::mutex> lock(m_lock);
        // Keeps the connection open with 98 of the 100 announced bytes unsent. The predicate
        // covers a stop that came before the wait.
        m_stopped.wait(lock, [this] { return m_stop; });
    } else if (path == "/endless" || path == "/trickle") {
        // A body without end: blocks as fast as the client takes them, or a byte every 10 ms.
        const bool trickle = path == "/trickle";
        const std::string block = trickle ? std::string("t") : std::string(65536, 'e');
        bool open = SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        std::unique_lock<std::mutex> lock(m_lock);
        while (open && !m_stop) {
            // Sending can block on a slow client, so the lock is let go meanwhile; other
            // connections and the destructor need it.
            lock.unlock();
            open = SendAll(fd, block);
            lock.lock();
            if (trickle) m_stopped.wait_for(lock, std::chrono::milliseconds(10), [this] { return m_stop; });
        }
    } else if (path == "/liar") {
        SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2147483000\r\n\r\nabc");
    } else if (path == "/hugeknown") {
        SendAll(fd, Response("200 OK", "", std::string(HUGE_BODY_BYTES, 'h')));
    } else if (path == "/big") {
        SendAll(fd, Response("200 OK", "", BigBody(), false));
    } else if (path == "/bigknown") {
        SendAll(fd, Response("200 OK", "", BigBody()));
    } else {
        // Any other path is echoed, so "/echo?3" works as well and lets a test number its
        // requests.
        SendAll(fd, Response("200 OK", "", request.method + " " + HeaderValue(request.headers, "Content-Type") + "|" + request.body));
    }
    ::shutdown(fd, SHUT_WR);
    // Drain until the client closes, so the response is never cut by a reset.
    while (::recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
    // The entry is cleared and the socket closed under one lock, since the system may reuse the
    // number and the destructor must not shut down a stranger.
    std::lock_guard<std::mutex> lock(m_lock);
    for (int& open : m_fds)
        if (open == fd) open = -1;
    ::close(fd);
}

// A second call for the same path replaces the body; answers already being sent keep their own
// copy.
void TestHttpServer::Provide(const std::string& path, std::string body) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_provided[path] = std::move(body);
}
