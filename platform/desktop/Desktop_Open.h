// Opening an address in the user's own programs: a web page in the browser, a mail address in the
// mail program. On Linux the desktop's opener, xdg-open, does the choosing; it is started with the
// address as its one argument (posix_spawnp, no shell), so nothing in an address can become a
// command of ours.
//
// Only web and mail addresses pass: http://, https:// and mailto: (any letter case), made of the
// characters a URL may hold (RFC 3986, plus bytes of UTF-8 text and "%" escapes). Anything else is
// refused before anything is started, with the reason, so a game cannot open local files or
// programs through the opener, and an address with spaces, quotes, back quotes or control
// characters in it never reaches it.
//
// Tests install an opener of their own that records the addresses it is given; the check runs
// before it all the same. Main thread only.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

namespace desktop {

// Starts the opener for an address that passed the check; true when it started, else false with
// the reason (naming the failed call) in *error.
using UrlOpener = bool (*)(const char* url, std::string* error);

// The check alone: true when the address may be opened, else false with the reason.
bool UrlAllowed(const char* url, std::string* reason);

// Checks the address, then hands it to the opener. False with the reason when refused or when the
// opener could not start.
bool OpenUrl(const char* url, std::string* error);

// Null puts back the xdg-open one.
void SetUrlOpener(UrlOpener opener);

// An xdg-open that has ended: the address it was given and how it ended (its exit status, or the
// number of the signal that ended it, negated). xdg-open ends with a non-zero status when no
// program would open the address, for example a browser that refuses to start.
struct EndedOpener {
    std::string url;
    int status;
};

// Reaps, without waiting, every xdg-open that has ended since the last call, so that none stays a
// zombie while the game runs; answers those that did not end with status 0.
std::vector<EndedOpener> ReapEndedOpeners();

// Waits until every xdg-open started so far has ended (tests, shut-down); answers the failed ones.
std::vector<EndedOpener> WaitForStartedOpeners();

// Sets up posix_spawn attributes for a program of the desktop that the runner starts (the opener,
// a dialog program): it gets SIGPIPE, which the runner ignores, back at its default. The caller
// destroys them.
void InitSpawnAttributes(posix_spawnattr_t* attributes);

}  // namespace desktop
