/*
 * Gives the process a private home. The constructor either adopts the root named by an inherited
 * variable or makes a temporary one with its folders and then points the environment at them; the
 * destructor removes only a root made here. The object has to exist before code reads those
 * variables, and outlive that code.
 */
#include "tests/support/Test_Home.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {
constexpr const char* TEST_HOME_VARIABLE = "QN_TEST_HOME";

// Each variable and the folder under the root it names; XDG_RUNTIME_DIR must be private to the
// user, which mkdtemp's folder already is.
struct Folder {
    const char* variable;
    const char* path;
};
constexpr Folder FOLDERS[] = {
    {"HOME", "home"},
    {"XDG_DATA_HOME", "home/.local/share"},
    {"XDG_CONFIG_HOME", "home/.config"},
    {"XDG_CACHE_HOME", "home/.cache"},
    {"XDG_STATE_HOME", "home/.local/state"},
    {"XDG_RUNTIME_DIR", "runtime"},
};
}  // namespace

TestHome::TestHome() {
    if (const char* inherited = std::getenv(TEST_HOME_VARIABLE); inherited != nullptr && inherited[0] != '\0') {
        // m_owned stays false, so the folder is left for the process that made it.
        m_root = inherited;
        return;
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qn-test-home-XXXXXX").string();
    // mkdtemp writes the name it picked into pattern, which from here on is the real path.
    if (error || mkdtemp(pattern.data()) == nullptr) {
        m_error = "cannot make a temporary home under " + pattern;
        return;
    }
    // All folders exist before the first setenv, so a failure here leaves the environment
    // unchanged.
    for (const Folder& f : FOLDERS) {
        const std::string path = pattern + "/" + f.path;
        std::filesystem::create_directories(path, error);
        if (error) {
            m_error = "cannot make " + path + ": " + error.message();
            std::filesystem::remove_all(pattern, error);
            return;
        }
    }
    std::filesystem::permissions(pattern + "/runtime", std::filesystem::perms::owner_all, error);
    for (const Folder& f : FOLDERS) setenv(f.variable, (pattern + "/" + f.path).c_str(), 1);
    setenv(TEST_HOME_VARIABLE, pattern.c_str(), 1);
    m_root = pattern;
    m_owned = true;
}

TestHome::~TestHome() {
    if (!m_owned) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
}

std::string TestHome::Home() const { return m_root + "/home"; }
