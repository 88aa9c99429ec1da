// Where the save areas live, by the XDG rules, with the cases a launcher's environment brings: no
// HOME, an empty or relative one, a relative XDG_DATA_HOME. The save area is never made relative to
// the working folder.
#include <gtest/gtest.h>

#include <string>

#include "runner/library/files/SaveArea.h"

namespace {

struct DataHomeCase {
    const char* label;
    const char* xdgDataHome;
    const char* home;
    const char* accountHome;
    const char* folder;  // "" when the caller must take a folder of its own
    const char* note;    // the start of the note, "" for none
};

constexpr DataHomeCase DATA_HOME_CASES[] = {
    {"XDG_DATA_HOME wins", "/data/xdg", "/home/ada", "/home/ada", "/data/xdg", ""},
    {"a relative XDG_DATA_HOME is ignored", "data", "/home/ada", "/home/ada", "/home/ada/.local/share", ""},
    {"an empty XDG_DATA_HOME is ignored", "", "/home/ada", "/home/ada", "/home/ada/.local/share", ""},
    {"HOME by default", nullptr, "/home/ada", "/srv/other", "/home/ada/.local/share", ""},
    {"no HOME: the account's home", nullptr, nullptr, "/home/ada", "/home/ada/.local/share", "HOME is not set: "},
    {"an empty HOME: the account's home", nullptr, "", "/home/ada", "/home/ada/.local/share", "HOME is not set: "},
    {"a relative HOME: the account's home", nullptr, "ada", "/home/ada", "/home/ada/.local/share",
     "HOME is not an absolute path: "},
    {"no HOME and no account home", nullptr, nullptr, "", "", ""},
    {"no HOME, a relative account home", nullptr, "", "ada", "", ""},
    {"XDG_DATA_HOME needs no HOME", "/data/xdg", nullptr, "", "/data/xdg", ""},
};

TEST(SaveAreaDataHome, FollowsTheXdgRulesAndNeverTheWorkingFolder) {
    for (const DataHomeCase& c : DATA_HOME_CASES) {
        std::string note = "left over";
        EXPECT_EQ(SaveArea_DataHome(c.xdgDataHome, c.home, c.accountHome, &note), c.folder) << c.label;
        EXPECT_EQ(note.rfind(c.note, 0), 0u) << c.label << ": " << note;
        if (c.note[0] == '\0') EXPECT_EQ(note, "") << c.label;
        else EXPECT_NE(note.find(c.folder), std::string::npos) << c.label << ": the note names the folder: " << note;
    }
}

}  // namespace
