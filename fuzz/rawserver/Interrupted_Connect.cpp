// Preloaded into fuzz_rawserver by one of its tests: every blocking connect() acts as one that a
// signal interrupted (as libFuzzer's alarm now and then does): the connection is started and the
// call answers EINTR, as POSIX gives it for a signal caught while connect() waits.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

extern "C" int connect(int fd, const sockaddr* address, socklen_t length) {
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static const auto real = reinterpret_cast<Connect>(dlsym(RTLD_NEXT, "connect"));
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_NONBLOCK) != 0) return real(fd, address, length);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const int result = real(fd, address, length);
    const int error = errno;
    fcntl(fd, F_SETFL, flags);
    if (result != 0 && error != EINPROGRESS) {
        errno = error;
        return result;
    }
    errno = EINTR;
    return -1;
}
