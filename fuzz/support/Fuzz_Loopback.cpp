// The loopback server of the network targets (Fuzz_Loopback.h).
#include "fuzz/support/Fuzz_Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// A peer that stalls longer than this is given up: the server then serves the next connection.
constexpr int STALL_MS = 5000;
constexpr size_t MAX_HEAD = 65536;

bool Readable(int fd) {
    pollfd p = {fd, POLLIN, 0};
    int ready;
    do ready = poll(&p, 1, STALL_MS);
    while (ready < 0 && errno == EINTR);
    return ready == 1;
}

}  // namespace

FuzzLoopback::FuzzLoopback(Answer answer) : m_answer(std::move(answer)) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 16) != 0 || getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("the fuzz loopback server");
        std::exit(2);
    }
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
        // Signals go to the fuzzing thread, whose handlers report them; this one only serves.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        for (;;) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // Only the shut listening socket ends the server: a client gone before it was
                // taken must not leave the next one without an answer.
                if (m_stopping.load()) return;
                continue;
            }
            Serve(fd);
            close(fd);
        }
    });
}

FuzzLoopback::~FuzzLoopback() {
    m_stopping.store(true);
    shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    close(m_listen);
}

std::string FuzzLoopback::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void FuzzLoopback::Serve(int fd) {
    std::string head;
    char chunk[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < MAX_HEAD && Readable(fd)) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        head.append(chunk, size_t(n));
    }
    const std::string reply = m_answer(head);
    for (size_t sent = 0; sent < reply.size();) {
        const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    shutdown(fd, SHUT_WR);
    // Whatever the client still sends is read and dropped until it ends: closing with unread bytes
    // would reset the connection and could cut off the reply before the client read it.
    while (Readable(fd) && recv(fd, chunk, sizeof chunk, 0) > 0) {
    }
}
