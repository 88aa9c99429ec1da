#include "platform/desktop/Desktop_Open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

extern char** environ;

namespace desktop {
namespace {

UrlOpener g_opener = nullptr;

// Openers started earlier and not yet seen to end; reaped at the next open, so none stays a zombie
// for long and no thread waits on them.
std::vector<pid_t>& Started() {
    static std::vector<pid_t> started;
    return started;
}

void ReapEnded() {
    std::vector<pid_t>& started = Started();
    for (size_t i = 0; i < started.size();) {
        if (waitpid(started[i], nullptr, WNOHANG) != 0) {
            started[i] = started.back();
            started.pop_back();
        } else {
            ++i;
        }
    }
}

bool SpawnXdgOpen(const char* url, std::string* error) {
    ReapEnded();
    char program[] = "xdg-open";
    std::string argument = url;
    char* argv[] = {program, argument.data(), nullptr};
    posix_spawnattr_t attributes;
    InitSpawnAttributes(&attributes);
    pid_t pid = 0;
    const int status = posix_spawnp(&pid, program, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (status != 0) {
        *error = std::string("posix_spawnp(xdg-open) failed: ") + std::strerror(status);
        return false;
    }
    Started().push_back(pid);
    return true;
}

bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        const char c = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        if (c != *prefix) return false;
    }
    return true;
}

// Unreserved and reserved characters of RFC 3986 and the "%" of an escape.
bool UrlCharacter(unsigned char c) {
    if (c >= 0x80) return true;  // UTF-8 text of an international address
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr && c != '\0';
}

}  // namespace

bool UrlAllowed(const char* url, std::string* reason) {
    if (url == nullptr || url[0] == '\0') {
        *reason = "the address is empty";
        return false;
    }
    if (!StartsWithNoCase(url, "http://") && !StartsWithNoCase(url, "https://") && !StartsWithNoCase(url, "mailto:")) {
        *reason = "only http, https and mailto addresses are opened";
        return false;
    }
    for (const char* p = url; *p != '\0'; ++p) {
        if (!UrlCharacter(static_cast<unsigned char>(*p))) {
            *reason = "the address holds a character a URL may not hold";
            return false;
        }
    }
    return true;
}

bool OpenUrl(const char* url, std::string* error) {
    if (!UrlAllowed(url, error)) return false;
    return g_opener != nullptr ? g_opener(url, error) : SpawnXdgOpen(url, error);
}

void SetUrlOpener(UrlOpener opener) { g_opener = opener; }

void WaitForStartedOpeners() {
    for (pid_t pid : Started()) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    Started().clear();
}

void InitSpawnAttributes(posix_spawnattr_t* attributes) {
    posix_spawnattr_init(attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(attributes, &defaults);
    posix_spawnattr_setflags(attributes, POSIX_SPAWN_SETSIGDEF);
}

}  // namespace desktop
