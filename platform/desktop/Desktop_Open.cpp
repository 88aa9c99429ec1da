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

struct StartedOpener {
    pid_t pid;
    std::string url;
};

// Openers started and not yet seen to end. No thread waits on them: the runner reaps them once a
// frame (ReapEndedOpeners), and each open reaps those that ended before it.
std::vector<StartedOpener>& Started() {
    static std::vector<StartedOpener> started;
    return started;
}

int EndStatus(int waitStatus) {
    if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
    return WIFSIGNALED(waitStatus) ? -WTERMSIG(waitStatus) : 0;
}

// Failures reaped and not yet handed out: an open reaps too, and its finds wait for the next call.
std::vector<EndedOpener>& Failed() {
    static std::vector<EndedOpener> failed;
    return failed;
}

// Reaps the openers that have ended (all of them, waiting, with WaitAll), keeping the failures.
enum class Reap { EndedOnly, WaitAll };
void ReapOpeners(Reap how) {
    std::vector<EndedOpener>& failed = Failed();
    std::vector<StartedOpener>& started = Started();
    for (size_t i = 0; i < started.size();) {
        int waitStatus = 0;
        pid_t reaped;
        do {
            reaped = waitpid(started[i].pid, &waitStatus, how == Reap::WaitAll ? 0 : WNOHANG);
        } while (reaped < 0 && errno == EINTR);
        if (reaped == 0) {
            ++i;
            continue;
        }
        // Reaped, or no longer our child (someone else reaped it): either way it is gone.
        if (reaped > 0 && EndStatus(waitStatus) != 0) {
            failed.push_back({std::move(started[i].url), EndStatus(waitStatus)});
        }
        started[i] = std::move(started.back());
        started.pop_back();
    }
}

std::vector<EndedOpener> TakeFailed() {
    std::vector<EndedOpener> failed;
    failed.swap(Failed());
    return failed;
}

void ReapEnded() { ReapOpeners(Reap::EndedOnly); }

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
    Started().push_back({pid, url});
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

std::vector<EndedOpener> ReapEndedOpeners() {
    if (Started().empty() && Failed().empty()) return {};
    ReapOpeners(Reap::EndedOnly);
    return TakeFailed();
}

std::vector<EndedOpener> WaitForStartedOpeners() {
    ReapOpeners(Reap::WaitAll);
    return TakeFailed();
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
