/*
 * Starts the site tool as a child process and talks to it over two pipes: commands go to its
 * input, and its output comes back as lines. ReadAvailable sorts those lines into two queues,
 * requests and acknowledgements, so Command, Next and Pending can each wait for their own kind
 * without losing the other. The rest gives a test its own ends of loopback connections: a one-shot
 * browser GET, a raw client that sends and drains by hand, and port checks. Waits that have a time
 * limit turn it into one deadline, so partial arrivals do not extend it.
 */
#include "tests/game/Site_Standin.h"

#include <cerrno>

#include <chrono>
#include <csignal>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <json-c/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include "tests/support/Free_Port.h"

namespace site_test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as no limit at all. A deadline already
// past gives 0, which makes poll look once without waiting.
int RemainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Letter case is ignored and the first match wins. An absent header and an empty one both give "".
std::string FindHeader(const std::vector<std::pair<std::string, std::string>>& headers, const std::string& name) {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

// Copies by length, so a zero byte inside a body survives. A missing key or a JSON null gives "".
std::string JsonText(json_object* object, const char* key) {
    json_object* member = nullptr;
    if (!json_object_object_get_ex(object, key, &member)) return "";
    const char* text = json_object_get_string(member);
    return text != nullptr ? std::string(text, size_t(json_object_get_string_len(member))) : "";
}

std::optional<SiteRequest> ParseRequest(const std::string& json) {
    json_object* root = json_tokener_parse(json.c_str());
    if (root == nullptr) return std::nullopt;
    SiteRequest r;
    r.method = JsonText(root, "method");
    r.path = JsonText(root, "path");
    r.query = JsonText(root, "query");
    r.body = JsonText(root, "body");
    json_object* headers = nullptr;
    // The headers come as an array of [name, value] pairs, which keeps their order and any
    // repeated names.
    if (json_object_object_get_ex(root, "headers", &headers))
        for (size_t i = 0; i < json_object_array_length(headers); ++i) {
            json_object* pair = json_object_array_get_idx(headers, i);
            r.headers.emplace_back(json_object_get_string(json_object_array_get_idx(pair, 0)),
                                   json_object_get_string(json_object_array_get_idx(pair, 1)));
        }
    // Frees the whole tree, which is possible here because the request holds copies of its
    // strings.
    json_object_put(root);
    return r;
}

// The caller owns the returned descriptor; -1 means there is no connection and nothing to close.
int Connect(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

// Only spaces change: "/a b" becomes "/a%20b", while a "%20" already there stays as it is.
std::string PercentSpaces(const std::string& text) {
    std::string out;
    for (char c : text) out += c == ' ' ? std::string("%20") : std::string(1, c);
    return out;
}

}  // namespace

std::string SiteRequest::Header(const std::string& name) const { return FindHeader(headers, name); }
std::string HttpReply::Header(const std::string& name) const { return FindHeader(headers, name); }

SiteStandin::SiteStandin(const std::vector<std::string>& args) {
    int in[2], out[2];
    // Close-on-exec keeps the child from inheriting the parent's ends. If it held the write end of
    // its own input, closing m_in would never end that input. The dup2 copies on 0 and 1 do not
    // carry the flag, so they stay open across the exec.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> words = {QN_SITE_TOOL, "--control", "--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    // Made before the fork: the child of a threaded process may only exec.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        execv(argv[0], argv.data());
        // Reached only when the exec fails; _exit skips the exit handlers and buffered output
        // copied from the test program.
        _exit(127);
    }
    // The child's ends must go here: with a write end of the output still open in this process,
    // the child's exit would never show as end of file.
    close(in[0]);
    close(out[1]);
    m_in = in[1];
    m_out = out[0];
    // The first line is read directly, before anything calls ReadAvailable, which would file it
    // among the acknowledgements. Bytes that arrive behind it stay in m_buffer for later calls.
    std::string line;
    if (ReadLine(&line, 10000) && line.rfind("qn_site: listening on http://127.0.0.1:", 0) == 0)
        m_port = std::atoi(line.c_str() + std::strlen("qn_site: listening on http://127.0.0.1:"));
}

SiteStandin::~SiteStandin() {
    if (m_in >= 0) close(m_in);  // the end of its input ends it
    if (m_pid > 0) {
        // Its output ends when it exits; one that does not within the bound is killed.
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        bool ended = false;
        // Keeps draining while it waits, so a child blocked on a full pipe can still finish. End
        // of file makes ReadAvailable false and so sets ended.
        for (pollfd p{m_out, POLLIN, 0}; !ended && poll(&p, 1, RemainingMs(deadline)) > 0;) ended = !ReadAvailable();
        if (!ended) kill(m_pid, SIGKILL);
        int status = 0;
        // Collects the child in both cases, so no zombie is left behind.
        waitpid(m_pid, &status, 0);
    }
    if (m_out >= 0) close(m_out);
}

// Does one read, which blocks when nothing is waiting, so callers poll first. False means end of
// file or an error; true says only that bytes came, perhaps not yet a whole line.
bool SiteStandin::ReadAvailable() {
    char chunk[65536];
    const ssize_t n = read(m_out, chunk, sizeof chunk);
    if (n <= 0) return false;
    m_buffer.append(chunk, size_t(n));
    // Takes out whole lines only; an unfinished one waits in m_buffer for the next read. The
    // prefix "request " is 8 characters, so the JSON starts at offset 8, and a request that does
    // not parse is dropped.
    for (size_t end; (end = m_buffer.find('\n')) != std::string::npos;) {
        const std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        if (line.rfind("request ", 0) == 0) {
            if (auto r = ParseRequest(line.substr(8))) m_requests.push_back(std::move(*r));
        } else {
            m_acks.push_back(line);
        }
    }
    return true;
}

bool SiteStandin::ReadLine(std::string* line, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const size_t end = m_buffer.find('\n');
        if (end != std::string::npos) {
            *line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            return true;
        }
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) return false;
        m_buffer.append(chunk, size_t(n));
    }
}

// Succeeds once the tool echoes the command as "ok " plus the same line, within 10 seconds.
// Requests that arrive meanwhile are queued for Next and Pending.
bool SiteStandin::Command(const std::string& line) {
    const std::string text = line + "\n";
    if (write(m_in, text.data(), text.size()) != ssize_t(text.size())) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (RemainingMs(deadline) > 0) {
        for (const std::string& ack : m_acks)
            if (ack == "ok " + line) return true;
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) > 0 && !ReadAvailable()) return false;
    }
    return false;
}

// Hands out the oldest request with this method and path and removes it. Others keep their place
// in the queue, so a test may ask for them in a different order than they came.
std::optional<SiteRequest> SiteStandin::Next(const std::string& method, const std::string& path, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (auto it = m_requests.begin(); it != m_requests.end(); ++it)
            if (it->method == method && it->path == path) {
                SiteRequest r = std::move(*it);
                m_requests.erase(it);
                return r;
            }
        pollfd p{m_out, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0 || !ReadAvailable()) return std::nullopt;
    }
}

std::vector<SiteRequest> SiteStandin::Pending() {
    // A zero timeout takes what has already arrived and waits for nothing more.
    pollfd p{m_out, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && ReadAvailable()) {
    }
    std::vector<SiteRequest> out = std::move(m_requests);
    m_requests.clear();
    return out;
}

HttpReply BrowserGet(const std::string& url, int timeoutMs) {
    HttpReply reply;
    const std::string prefix = "http://127.0.0.1:";
    if (url.rfind(prefix, 0) != 0) return reply;
    const size_t slash = url.find('/', prefix.size());
    const int port = std::atoi(url.c_str() + prefix.size());
    const int fd = Connect(port);
    if (fd < 0) return reply;
    const std::string target = slash == std::string::npos ? "/" : PercentSpaces(url.substr(slash));
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUser-Agent: site-test-browser\r\nConnection: close\r\n\r\n";
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        close(fd);
        return reply;
    }
    std::string data;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The request asks for Connection: close, so the end of the stream marks the end of the reply.
    // At the deadline, whatever has come is parsed.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) break;
        char chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        data.append(chunk, size_t(n));
    }
    close(fd);
    const size_t headEnd = data.find("\r\n\r\n");
    if (data.rfind("HTTP/1.1 ", 0) != 0 || headEnd == std::string::npos) return reply;
    reply.status = std::atoi(data.c_str() + 9);
    // Starts at the end of the status line and steps from one line end to the next. In "HTTP/1.1
    // 200 OK\r\nA: b\r\n\r\nhi", at is 15 and headEnd 21; the field "A: b" gives A and b, at
    // becomes 21 and the loop stops, and the body starts at 25.
    for (size_t at = data.find("\r\n"); at < headEnd;) {
        const size_t next = data.find("\r\n", at + 2);
        const std::string field = data.substr(at + 2, next - at - 2);
        const size_t colon = field.find(':');
        if (colon != std::string::npos)
            reply.headers.emplace_back(field.substr(0, colon), field.substr(field.find_first_not_of(' ', colon + 1)));
        at = next;
    }
    reply.body = data.substr(headEnd + 4);
    return reply;
}

// The leading :: is needed, since the plain name would find this function, which takes no
// argument.
int FreePort() { return ::FreePort(false); }

bool PortIsFree(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // As the runner binds: a port whose last connection is still winding down counts as free.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(uint16_t(port));
    // Binding is enough to tell, without listening. The socket is closed again, so the answer
    // holds only for this moment.
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) close(fd);
    return free;
}

namespace {

// -1 for other address families, so they match no port asked for.
int PortOf(const sockaddr_in& a) { return a.sin_family == AF_INET ? ntohs(a.sin_port) : -1; }

// The process's IPv4 TCP socket bound to localPort: listening when peerPort is 0, else connected to
// peerPort; -1 when there is none.
int FindSocket(int localPort, int peerPort) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int found = -1;
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        // Skips "." and "..", which atoi would turn into descriptor 0, and the descriptor this
        // listing itself uses.
        if (entry->d_name[0] == '.' || fd == own) continue;
        sockaddr_in local{}, peer{};
        socklen_t size = sizeof local;
        int type = 0, listening = 0;
        socklen_t typeSize = sizeof type, listeningSize = sizeof listening;
        // Fails on files and pipes, which leaves only stream sockets.
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) != 0 || type != SOCK_STREAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || PortOf(local) != localPort) continue;
        getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &listeningSize);
        if (peerPort == 0 && listening != 0) found = fd;
        size = sizeof peer;
        // An accepted socket shares its local port with the listener, so the peer's port tells
        // them apart. For ports 8080 and 50000, the client's own end in this process has local
        // port 50000 and is passed over.
        if (peerPort != 0 && listening == 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            PortOf(peer) == peerPort)
            found = fd;
        if (found >= 0) break;
    }
    closedir(fds);
    return found;
}

}  // namespace

// Polls the game's own socket, which lives in this process, and reads nothing from it. A listening
// socket turns readable when a connection waits to be accepted, a connected one when bytes or the
// end of the stream have arrived.
bool WaitUntilTheGameCanTake(int localPort, int peerPort, int timeoutMs) {
    const int fd = FindSocket(localPort, peerPort);
    pollfd p{fd, POLLIN, 0};
    return fd >= 0 && poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

RawClient::RawClient(int port) : m_fd(Connect(port)) {}

int RawClient::LocalPort() const {
    sockaddr_in a{};
    socklen_t size = sizeof a;
    return m_fd >= 0 && getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0 ? ntohs(a.sin_port) : 0;
}

RawClient::~RawClient() {
    if (m_fd >= 0) close(m_fd);
}

bool RawClient::Send(const std::string& bytes) {
    return m_fd >= 0 && send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// Returns the offset reached, to be passed as from next time: if 60000 of 100000 bytes fit, it
// returns 60000. npos means the connection failed or was never made.
size_t RawClient::SendWhatFits(const std::string& bytes, size_t from) {
    while (m_fd >= 0 && from < bytes.size()) {
        const ssize_t n = send(m_fd, bytes.data() + from, bytes.size() - from, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            from += size_t(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return from;
        return std::string::npos;
    }
    return m_fd >= 0 ? from : std::string::npos;
}

// Drains all that has arrived without blocking. End of stream and a receive error both count as
// closed, and bytes received before that are kept.
bool RawClient::Poll() {
    while (m_fd >= 0 && !m_closed) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) break;
        char chunk[4096];
        const ssize_t n = recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) m_received.append(chunk, size_t(n));
        else m_closed = true;
    }
    return m_closed;
}

bool RawClient::WaitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Poll empties the socket on each round, so the wait below sleeps until something new comes
    // instead of spinning on unread bytes.
    while (!Poll() && m_fd >= 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) break;
    }
    return m_closed;
}

}  // namespace site_test
