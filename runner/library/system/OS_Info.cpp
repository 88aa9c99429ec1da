/*
 * Answers questions about the host system: platform name, kernel version, user language and
 * region, machine id and network state. Language and region both start from one locale string
 * taken from the environment, and each is then parsed by a function that takes the string as an
 * argument and reads nothing else. The version works the same way, from the kernel's release text.
 * Nothing is cached, so each query reads its source again, and a failed one answers with a fixed
 * fallback such as -1, "--" or an empty string.
 */
#include "runner/library/system/OS_Info.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The language codes a game may be told, in the script language's own order; any other is "--".
constexpr const char* LANGUAGE_CODES[] = {
    "af",  "sq",  "gsw", "am",  "ar",  "hy",  "as",  "az",  "ba",  "eu",  "be",  "bn",  "br",  "bg",  "ku",
    "chr", "ca",  "zh",  "co",  "hr",  "cs",  "da",  "prs", "dv",  "nl",  "en",  "et",  "fo",  "fil", "fi",
    "fr",  "fy",  "gl",  "ka",  "de",  "el",  "kl",  "gu",  "ha",  "haw", "he",  "hi",  "hu",  "is",  "ig",
    "id",  "iu",  "ga",  "xh",  "zu",  "it",  "ja",  "kn",  "kk",  "km",  "qut", "rw",  "kok", "ko",  "ky",
    "lo",  "lv",  "lt",  "dsb", "lb",  "mk",  "ms",  "ml",  "mt",  "mi",  "arn", "mr",  "moh", "mn",  "ne",
    "no",  "oc",  "or",  "ps",  "pl",  "pt",  "ff",  "pa",  "quz", "ro",  "rm",  "ru",  "sah", "smn", "sa",
    "nso", "tn",  "si",  "sk",  "sl",  "es",  "sw",  "sv",  "syr", "tg",  "tzm", "ta",  "tt",  "te",  "th",
    "bo",  "ti",  "tr",  "tk",  "uk",  "hsb", "ur",  "ug",  "uz",  "vi",  "cy",  "wo",  "ii",  "yo",
};

// Locale languages that the list knows under another code: Norwegian Bokmål and Nynorsk are one
// language there, and Hebrew had an older code.
struct LanguageAlias {
    const char* locale;
    const char* code;
};
constexpr LanguageAlias LANGUAGE_ALIASES[] = {{"nb", "no"}, {"nn", "no"}, {"iw", "he"}};

// Indexed by the type number, so an entry's position is its meaning: 6 gives "Linux". Inserting or
// reordering entries would rename the types after them.
constexpr const char* OS_TYPE_NAMES[] = {
    "Win32", "MacOSX", "PSP",  "iOS",   "Android",  "Symbian", "Linux", "WindowsPhone", "Tizen",      "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};

// The first variable that is set and not empty wins, in the POSIX order of precedence for
// messages. The pointer may belong to the environment, so it should be used at once and not kept.
const char* UserLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

// The language part of "ll_CC.codeset@modifier": letters up to the first '_', '.' or '@'.
std::string LanguagePart(const char* locale) {
    std::string part;
    for (const char* p = locale; *p != '\0' && *p != '_' && *p != '.' && *p != '@'; ++p)
        part += char(std::tolower(static_cast<unsigned char>(*p)));
    return part;
}

}  // namespace

const char* OS_TypeName(int32_t type) {
    constexpr int32_t count = int32_t(sizeof(OS_TYPE_NAMES) / sizeof(OS_TYPE_NAMES[0]));
    return type >= 0 && type < count ? OS_TYPE_NAMES[type] : "?";
}

int32_t OS_GetType() { return OS_TYPE_CURRENT; }
int32_t OS_GetDeviceType() { return OS_DEVICE_NONE; }

// Packs major into the high 16 bits and minor into the low 16: "6.8.0-45-generic" gives 6 * 65536
// + 8 = 393224. The upper limits make the largest result exactly 2^31 - 1, so the sum can't
// overflow, and -1 stays free to mean failure.
int32_t OS_VersionFromRelease(const char* release) {
    int major = 0, minor = 0;
    if (release == nullptr || std::sscanf(release, "%d.%d", &major, &minor) != 2 || major < 0 || minor < 0 ||
        major > 32767 || minor > 65535)
        return -1;
    return major * 65536 + minor;
}

int32_t OS_GetVersion() {
    utsname names{};
    if (uname(&names) != 0) return -1;
    return OS_VersionFromRelease(names.release);
}

std::string OS_LanguageFromLocale(const char* locale) {
    if (locale == nullptr) return "--";
    // "nb_NO.UTF-8" becomes "nb", then "no" through the alias. "C" becomes "c", which isn't
    // listed, and so gives "--".
    std::string language = LanguagePart(locale);
    for (const LanguageAlias& alias : LANGUAGE_ALIASES)
        if (language == alias.locale) language = alias.code;
    for (const char* code : LANGUAGE_CODES)
        if (language == code) return language;
    return "--";
}

std::string OS_GetLanguage() { return OS_LanguageFromLocale(UserLocale()); }

std::string OS_RegionFromLocale(const char* locale) {
    if (locale == nullptr) return "";
    const char* underscore = std::strchr(locale, '_');
    if (underscore == nullptr) return "";
    std::string region;
    for (const char* p = underscore + 1; *p != '\0' && *p != '.' && *p != '@'; ++p) {
        // A digit rejects the whole region, so "es_419" gives an empty string, while "en_US.UTF-8"
        // gives "US".
        if (!std::isalpha(static_cast<unsigned char>(*p))) return "";
        region += char(std::toupper(static_cast<unsigned char>(*p)));
    }
    return region.size() == 2 ? region : "";
}

std::string OS_GetRegion() { return OS_RegionFromLocale(UserLocale()); }

std::string OS_GetMachineId() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string line;
        // A missing, unreadable or blank file falls through to the next path.
        if (!in || !std::getline(in, line)) continue;
        // One line of hex digits; anything around it is not part of the id.
        const size_t first = line.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        const size_t last = line.find_last_not_of(" \t\r\n");
        return line.substr(first, std::min<size_t>(last - first + 1, 2047));
    }
    return "NOT SUPPORTED";
}

bool OS_IsNetworkConnected() {
    // Columns: interface, destination, gateway, flags (hexadecimal; bit 0 up), ...
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the heading
    while (std::getline(routes, line)) {
        std::istringstream fields(line);
        std::string interface, destination, gateway;
        unsigned flags = 0;
        if (!(fields >> interface >> destination >> gateway >> std::hex >> flags)) continue;
        // An all-zero destination is the default route. Only the routing table is consulted and no
        // traffic is sent, so true means a route exists, not that a remote host answers. If the
        // table can't be opened, the loop never runs and the answer is false.
        if (destination == "00000000" && (flags & 1u) != 0 && interface != "lo") return true;
    }
    return false;
}
