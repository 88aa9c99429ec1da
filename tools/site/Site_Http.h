// The stand-in site's HTTP layer: a listener on 127.0.0.1 only, one thread per connection, one
// request per connection (every answer says "Connection: close"). Requests are read with bounds:
// a head past MAX_HEAD bytes or a body past MAX_BODY is answered 413 without reaching a route.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace site {

constexpr size_t MAX_HEAD = 16 * 1024;
constexpr size_t MAX_BODY = 1024 * 1024;

struct Request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // after '?', as sent
    std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
    std::string body;

    // The first header of that name, any case; "" when absent.
    std::string Header(const std::string& name) const;
};

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool hang = false;  // answer nothing and hold the connection until the server stops
    // Send the head and the body, then more of the last byte of the body without end, until the
    // peer stops reading or the server stops (a reply that never ends).
    bool endless = false;
};

// key=value pairs split at '&' and '=', each part percent-decoded ('+' is a space), in order.
std::vector<std::pair<std::string, std::string>> ParseForm(const std::string& text);
// The value of the first pair with that key; "" when absent.
std::string FormValue(const std::vector<std::pair<std::string, std::string>>& form, const std::string& key);
// The text as a JSON string literal.
std::string JsonString(const std::string& text);

class Server {
public:
    using Handler = std::function<Response(const Request&)>;

    // Binds 127.0.0.1:port (0: a port the system picks); Port() is 0 when that failed.
    Server(int port, Handler handler);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int Port() const { return m_port; }
    // Accepts and serves until Stop; hanging connections are released then.
    void Run();
    void Stop();

private:
    void Serve(int fd);

    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    Handler m_handler;
};

}  // namespace site
