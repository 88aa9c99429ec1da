/*
 * Tidies a URL, hands it to the desktop's opener and logs failures. OpenURL answers as soon as the
 * opener has started or failed to start. An opener that fails later is logged when
 * OpenURL_ReportEndedOpeners collects it, either waiting for all or taking those already ended.
 */
#include "runner/extensions/Platform_Url.h"

#include "platform/desktop/Desktop_Open.h"
#include "runner/runtime/errors/Console.h"

std::string OpenURL_Tidy(const char* url) {
    std::string out;
    for (const char* p = url; *p != '\0'; ++p) {
        const char c = *p == '\\' ? '/' : *p;
        const size_t n = out.size();
        // Drops a repeated slash unless a colon precedes the pair: a//b becomes a/b, while a
        // scheme's :// stays. Backslashes are already slashes here.
        if (c == '/' && n >= 1 && out[n - 1] == '/' && (n < 2 || out[n - 2] != ':')) continue;
        // A browser escapes these itself when it is given them; the opener takes URL characters only.
        if (c == '"') out += "%22";
        else if (c == ' ') out += "%20";
        else out += c;
    }
    return out;
}

int32_t OpenURL(const char* url) {
    const std::string tidy = OpenURL_Tidy(url != nullptr ? url : "");
    std::string error;
    if (desktop::OpenUrl(tidy.c_str(), &error)) return OPEN_URL_STARTED;
    MainConsole->Printf("OpenURL: %s was not opened: %s.\n", tidy.c_str(), error.c_str());
    return OPEN_URL_FAILED;
}

void OpenURL_ReportEndedOpeners(OpenersToReport which) {
    const std::vector<desktop::EndedOpener> failed =
        which == OpenersToReport::WaitAll ? desktop::WaitForStartedOpeners() : desktop::ReapEndedOpeners();
    for (const desktop::EndedOpener& opener : failed) {
        MainConsole->Printf("OpenURL: no browser opened %s (xdg-open ended with %d); open it by hand.\n",
                            opener.url.c_str(), opener.status);
    }
}
