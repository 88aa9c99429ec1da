// The stand-in site (qn_site) as the game's tests use it: started on a free port of 127.0.0.1 with
// its commands on a pipe, the requests it got read back from its output, and a plain HTTP/1.1
// client that plays the browser. Every wait is bounded.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace site_test {

struct SiteRequest {
    std::string method, path, query, body;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string Header(const std::string& name) const;         // any case; "" when absent
};

class SiteStandin {
public:
    // qn_site --control --port 0 and the arguments; Port() is 0 when it did not start.
    explicit SiteStandin(const std::vector<std::string>& args = {});
    ~SiteStandin();
    SiteStandin(const SiteStandin&) = delete;
    SiteStandin& operator=(const SiteStandin&) = delete;

    int Port() const { return m_port; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // "fail EXCHANGE MODE" and the like; true once the stand-in said it took it.
    bool Command(const std::string& line);
    // The next request for that method and path, waiting up to timeoutMs; earlier ones of other
    // paths are kept for later calls.
    std::optional<SiteRequest> Next(const std::string& method, const std::string& path, int timeoutMs = 10000);
    // Every request read so far and not yet taken.
    std::vector<SiteRequest> Pending();

private:
    bool ReadLine(std::string* line, int timeoutMs);
    // Reads what the stand-in printed; false at the end of its output.
    bool ReadAvailable();

    int m_pid = -1;
    int m_in = -1, m_out = -1;
    int m_port = 0;
    std::string m_buffer;
    std::vector<std::string> m_acks;
    std::vector<SiteRequest> m_requests;
};

struct HttpReply {
    int status = 0;  // 0: no reply
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string Header(const std::string& name) const;
};

// GET of an http://127.0.0.1 address as a browser sends it (spaces as %20), waiting up to
// timeoutMs for the whole reply.
HttpReply BrowserGet(const std::string& url, int timeoutMs = 10000);

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int FreePort();
// True when the game's listener could be bound on that port right now (every interface, as the
// runner binds it).
bool PortIsFree(int port);

// Waits, at most timeoutMs, until a TCP socket of this process (the game's, which runs in the test
// program) bound to localPort has something to take: with peerPort 0 a listening socket with a
// connection waiting to be accepted, else the connection to peerPort with bytes to read. A test
// that serves the game's listener between frames waits so, and the next frame is sure to see what
// it sent, however late the system hands loopback traffic over. False when no such socket became
// ready in time.
bool WaitUntilTheGameCanTake(int localPort, int peerPort, int timeoutMs);

// A client connection to 127.0.0.1:port, for requests the game's listener answers while the test
// steps the game. Empty when it could not connect.
class RawClient {
public:
    explicit RawClient(int port);
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return m_fd >= 0; }
    // The connection's own port on 127.0.0.1; 0 when not connected.
    int LocalPort() const;
    bool Send(const std::string& bytes);
    // Sends what the connection takes now of bytes from `from` on, without waiting; the offset
    // reached, or npos once the connection refuses more (the peer closed it).
    size_t SendWhatFits(const std::string& bytes, size_t from);
    // Reads what has arrived without waiting; true once the peer has closed the connection.
    bool Poll();
    // The same, waiting up to timeoutMs for the peer to close it.
    bool WaitClosed(int timeoutMs);
    const std::string& Received() const { return m_received; }

private:
    int m_fd = -1;
    bool m_closed = false;
    std::string m_received;
};

}  // namespace site_test
