// What the operating system tells a game about itself: its kind, version, language and region,
// the machine's id and the network state. One home for these facts, so the built-in functions and
// the built-in variables (os_type, os_device, os_version, os_browser) answer alike.
//
// The numbers are the script language's own: os_type counts platforms in a fixed order (0 Windows,
// 1 Mac OS X, ... 6 Linux) and this runner is the Linux one. Read from the environment and /proc
// at each call; nothing is cached, so a test can set the locale and ask again.
#pragma once

#include <cstdint>
#include <string>

#include "runner/runtime/kit/Script_Kit_Constants.h"

constexpr int32_t OS_TYPE_WINDOWS = int32_t(qn::os_windows);
constexpr int32_t OS_TYPE_MACOSX = int32_t(qn::os_macosx);
constexpr int32_t OS_TYPE_LINUX = int32_t(qn::os_linux);
constexpr int32_t OS_TYPE_CURRENT = OS_TYPE_LINUX;
// os_device on a desktop: no device class.
constexpr int32_t OS_DEVICE_NONE = -1;
// os_browser outside a browser.
constexpr int32_t OS_BROWSER_NONE = int32_t(qn::browser_not_a_browser);
// The logical pixels per inch answered when the desktop does not say.
constexpr int32_t OS_DEFAULT_DPI = 96;

// The name of each os_type value 0-18, "?" beyond.
const char* OS_TypeName(int32_t type);

int32_t OS_GetType();
int32_t OS_GetDeviceType();
// The kernel's version as major * 65536 + minor ("6.1.0-13-amd64" gives 393217); -1 unreadable.
int32_t OS_GetVersion();
int32_t OS_VersionFromRelease(const char* release);

// The ISO 639 code of the user's language (LC_ALL, else LC_MESSAGES, else LANG), "--" when the
// locale names none or one the script language does not list.
std::string OS_GetLanguage();
std::string OS_LanguageFromLocale(const char* locale);
// The user's country as the ISO 3166 two-letter name from the same locale; "" when it names none.
std::string OS_GetRegion();
std::string OS_RegionFromLocale(const char* locale);

// The machine's id: /etc/machine-id, else /var/lib/dbus/machine-id, trimmed, at most 2047
// characters; "NOT SUPPORTED" when neither can be read. The same on every run.
std::string OS_GetMachineId();
// True when the system has a default route on an interface that is up (/proc/net/route).
bool OS_IsNetworkConnected();
