/*
 * Serves HTTP over loopback sockets: Run accepts connections and gives each its own thread, where
 * Serve gathers the head and body, calls the handler for a request within the bounds and writes
 * the answer. Handler calls happen on the connections' threads, so the handler must cope with
 * several at once. One pipe carries the stop signal to the accept loop and to connections that are
 * held open or sent an endless body. Run joins every connection's thread before it returns, so the
 * server object must stay alive until then.
 */
#include "tools/site/Site_Http.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace site {

namespace {

// A peer that sends nothing for this long is dropped, so no thread waits on it for ever.
constexpr int READ_TIMEOUT_MS = 10000;

// A status missing from the list still gets a complete status line: 418 would go out as "418
// Status".
const char* ReasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 413: return "Payload Too Large";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// -1 marks a character that is no hex digit, which lets Decoded test both digits before it
// combines them.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A percent sign without two hex digits after it is kept as it stands. For "%4A" the digits are 4
// and 10, so 4 * 16 + 10 gives 74, the letter J, and i then skips both digits.
std::string Decoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
            out += char(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Reads more bytes into the text; false at the end of the connection, on an error or a timeout.
bool ReadMore(int fd, std::string* text) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, READ_TIMEOUT_MS) <= 0) return false;
    char chunk[4096];
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    text->append(chunk, size_t(n));
    return true;
}

void SendAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the bytes, so the loop goes on from what was taken.
        // MSG_NOSIGNAL makes a closed peer an error return instead of a SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += size_t(n);
    }
}

void Answer(int fd, const Response& r) {
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + ReasonOf(r.status) + "\r\n";
    head += "Content-Type: " + r.contentType + "\r\n";
    for (const auto& [key, value] : r.headers) head += key + ": " + value + "\r\n";
    // An endless answer must not state a length, or the peer would stop reading after that many
    // bytes. Without one the body lasts until the connection closes.
    if (!r.endless) head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    SendAll(fd, head + r.body);
}

// More of the body's last byte for as long as the peer reads it and the server runs.
void SendWithoutEnd(int fd, const Response& r, int wake) {
    // Repeating the last byte continues whatever the body left open: a body that ends inside a
    // JSON string just gets a longer string.
    const std::string more(64 * 1024, r.body.empty() ? ' ' : r.body.back());
    for (;;) {
        pollfd p[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
        if (poll(p, 2, READ_TIMEOUT_MS) <= 0 || p[1].revents != 0 || (p[0].revents & POLLOUT) == 0) return;
        if (send(fd, more.data(), more.size(), MSG_NOSIGNAL) <= 0) return;
    }
}

// The head's request line and headers; false when it is not an HTTP request.
bool ParseHead(const std::string& head, Request* request) {
    size_t end = head.find("\r\n");
    const std::string line = head.substr(0, end);
    const size_t space = line.find(' '), second = line.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return false;
    request->method = line.substr(0, space);
    const std::string target = line.substr(space + 1, second - space - 1);
    const size_t mark = target.find('?');
    request->path = target.substr(0, mark);
    request->query = mark == std::string::npos ? "" : target.substr(mark + 1);
    // end rests on the CRLF before the next field, so a field starts at end + 2. Serve cuts the
    // head before its blank line, so the last field has no CRLF and runs to the end of the text. A
    // line without a colon is skipped.
    while (end != std::string::npos && end + 2 < head.size()) {
        const size_t next = head.find("\r\n", end + 2);
        const std::string field = head.substr(end + 2, next == std::string::npos ? std::string::npos : next - end - 2);
        const size_t colon = field.find(':');
        if (colon != std::string::npos) request->headers.emplace_back(field.substr(0, colon), Trimmed(field.substr(colon + 1)));
        end = next;
    }
    return true;
}

}  // namespace

std::string Request::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return "";
}

// The text is split before it is decoded, so an encoded "&" or "=" stays part of its value. Empty
// pieces, as in "a=1&&b=2", are dropped, while a key without "=" is kept with an empty value.
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t amp = text.find('&', start);
        const std::string pair = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            out.emplace_back(Decoded(pair.substr(0, eq)), eq == std::string::npos ? "" : Decoded(pair.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

std::string FormValue(const std::vector<std::pair<std::string, std::string>>& form, const std::string& key) {
    for (const auto& [k, v] : form)
        if (k == key) return v;
    return "";
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // The bytes are read as unsigned because a signed char would make those from 0x80 up negative,
    // and they would pass for control characters. UTF-8 bytes go out unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char cell[8];
            std::snprintf(cell, sizeof cell, "\\u%04x", c);
            out += cell;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

Server::Server(int port, Handler handler) : m_handler(std::move(handler)) {
    if (pipe(m_wake) != 0) return;
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(port));
    socklen_t size = sizeof address;
    // getsockname reads back the port the system picked when 0 was asked for. m_port is set only
    // after all three calls succeed.
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listen, 64) != 0 ||
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
}

Server::~Server() {
    for (int* fd : {&m_listen, &m_wake[0], &m_wake[1]})
        if (*fd >= 0) close(*fd);
}

void Server::Run() {
    std::vector<std::thread> connections;
    for (;;) {
        pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        // A signal can make poll fail. Going round again then finds the byte that a handler
        // calling Stop has written.
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) break;
        if ((p[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) connections.emplace_back(&Server::Serve, this, fd);
    }
    for (std::thread& t : connections) t.join();
}

// The pipe is never read, so once written it stays readable: every waiter sees it.
void Server::Stop() {
    const char byte = 1;
    if (write(m_wake[1], &byte, 1) != 1) std::perror("qn_site: stop");
}

void Server::Serve(int fd) {
    std::string data;
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos && data.size() <= MAX_HEAD)
        if (!ReadMore(fd, &data)) break;
    Request request;
    if (headEnd == std::string::npos || headEnd > MAX_HEAD || !ParseHead(data.substr(0, headEnd), &request)) {
        Response refused;
        refused.status = data.size() > MAX_HEAD ? 413 : 400;
        refused.body = "{\"error\":\"bad request\"}";
        Answer(fd, refused);
        close(fd);
        return;
    }
    const std::string length = request.Header("Content-Length");
    const size_t wanted = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
    // The reads for the head may already have taken the start of the body, so whatever follows the
    // blank line begins it.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < wanted && wanted <= MAX_BODY)
        if (!ReadMore(fd, &request.body)) break;
    Response response;
    if (wanted > MAX_BODY) {
        response.status = 413;
        response.body = "{\"error\":\"body too large\"}";
    } else {
        // Bytes past the declared length are cut: with 5 declared and 8 received, the handler sees
        // 5. Without a Content-Length the body is empty.
        request.body.resize(std::min(request.body.size(), wanted));
        response = m_handler(request);
    }
    if (response.hang) {
        pollfd p{m_wake[0], POLLIN, 0};
        while (poll(&p, 1, -1) < 0) {
        }
    } else {
        Answer(fd, response);
        if (response.endless) SendWithoutEnd(fd, response, m_wake[0]);
    }
    close(fd);
}

}  // namespace site
