// Opening a URL in the user's browser or mail program (url_open and its aliases).
//
// The address is tidied first: backslashes become slashes, a doubled slash becomes one except the
// pair right after the scheme's colon, a double quote becomes %22 and a space %20 (a sign-in page's
// query, "scope=me leaderboards", carries one as it stands). It then goes to the desktop
// opener (platform/desktop), which takes only http, https and mailto addresses of URL characters
// and starts xdg-open with the address as its one argument. A refusal or a failure to start is one
// "OpenURL: ..." line on the main console. The opener ends on its own: the frame loop reaps it, and
// one that ended with a failure (no browser would start) is a line that gives the address to open
// by hand.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t OPEN_URL_STARTED = 0;
constexpr int32_t OPEN_URL_FAILED = 1;

std::string OpenURL_Tidy(const char* url);
// OPEN_URL_STARTED when the opener started, else OPEN_URL_FAILED.
int32_t OpenURL(const char* url);

// Reaps the openers that have ended (the frame loop, once a frame) and prints a line for each that
// failed; with WaitAll it waits for every opener still running first.
enum class OpenersToReport { Ended, WaitAll };
void OpenURL_ReportEndedOpeners(OpenersToReport which = OpenersToReport::Ended);
