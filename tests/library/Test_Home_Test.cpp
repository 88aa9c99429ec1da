// Every test program runs in a home of its own: HOME and the XDG folders lie in a fresh temporary
// folder, not in the user's home, so the save area the runner writes to lies there too.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runner/library/files/SaveArea.h"

namespace {

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST(TestHome, HomeTheXdgFoldersAndTheSaveAreaLieInATemporaryFolder) {
    const std::string temp = std::filesystem::temp_directory_path().string() + "/";
    const passwd* user = getpwuid(getuid());
    const std::string realHome = user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    for (const char* variable :
         {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        const char* value = std::getenv(variable);
        ASSERT_NE(value, nullptr) << variable;
        EXPECT_TRUE(StartsWith(value, temp)) << variable << " = " << value;
        EXPECT_TRUE(std::filesystem::is_directory(value)) << variable << " = " << value;
        if (!realHome.empty() && realHome != "/") {
            EXPECT_NE(value, realHome) << variable;
            EXPECT_FALSE(StartsWith(value, realHome + "/")) << variable << " = " << value;
        }
    }
    ASSERT_TRUE(SaveArea_SetGameName("quennet"));
    EXPECT_TRUE(StartsWith(SavePrePend_Get(), std::string(home) + "/")) << SavePrePend_Get();
}

}  // namespace
