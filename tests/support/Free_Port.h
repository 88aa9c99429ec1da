// A free loopback port for a test's server to listen on, found by binding port 0 and closing the
// probe again.
#pragma once

#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A port nobody listens on right now, and one this process has not been given before: the port is
// free again once its probe closes, so two asked for in a row (a case's two servers) could
// otherwise be the same one, and the second server would fail to listen.
inline int FreePort(bool udp) {
    static std::set<int> given;
    int port = 0;
    for (int probe = 0; probe < 64; ++probe) {
        const int fd = socket(AF_INET, (udp ? SOCK_DGRAM : SOCK_STREAM) | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t size = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
        close(fd);
        port = ntohs(a.sin_port);
        if (given.insert(port).second) break;
    }
    return port;
}
