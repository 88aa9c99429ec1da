// File-system and file-name built-ins.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/library/File_TestSupport.h"

namespace {

class FileSystemTest : public FileFixture {};

// Reads fall back to the bundle while changes stay in the save area. Return values differ by
// built-in: file_copy gives 0 on success and -1 on failure, whereas file_delete and file_rename
// give 1 on success.
TEST_F(FileSystemTest, BundleFilesExistButAreNeverDeletedAndCopiesGoToTheSaveArea) {
    WriteFile(Bundle() + "shipped.txt", "ship");
    EXPECT_EQ(Num("file_exists", {S("shipped.txt")}), 1);
    EXPECT_EQ(Num("file_delete", {S("shipped.txt")}), 0);
    EXPECT_TRUE(File_Exists(Bundle() + "shipped.txt"));
    EXPECT_EQ(Num("file_copy", {S("shipped.txt"), S("copies/mine.txt")}), 0);
    EXPECT_EQ(ReadWholeFile(SaveArea() + "copies/mine.txt"), "ship");
    EXPECT_EQ(Num("file_copy", {S("missing.txt"), S("x.txt")}), -1);
    EXPECT_NE(DebugText().find("Unable to open source file missing.txt\n"), std::string::npos);
    EXPECT_EQ(Num("file_rename", {S("copies/mine.txt"), S("renamed.txt")}), 1);
    EXPECT_EQ(ReadWholeFile(SaveArea() + "renamed.txt"), "ship");
    // Renaming a missing file answers undefined, so the kind is checked instead of the number.
    const RValue undefinedResult = Call("file_rename", {S("nothere.txt"), S("y.txt")});
    EXPECT_EQ(RValue_Kind(&undefinedResult), VALUE_UNDEFINED);
    EXPECT_EQ(Num("file_delete", {S("renamed.txt")}), 1);
    EXPECT_EQ(Num("file_exists", {S("renamed.txt")}), 0);
    // The file really exists beside the two areas, so the 0 below means the path was refused. The
    // next path also climbs out but comes back into "game", and it is judged by where it ends.
    WriteFile(m_root.Path() + "/outside.txt", "x");
    EXPECT_EQ(Num("file_exists", {S("../outside.txt")}), 0) << "outside the working folder";
    EXPECT_EQ(Num("file_exists", {S("../game/shipped.txt")}), 1) << "a way round that ends inside";
}

TEST_F(FileSystemTest, FoldersAreMadeAndRemovedInTheSaveArea) {
    EXPECT_EQ(Num("directory_create", {S("a/b/c")}), 1);
    EXPECT_TRUE(Directory_Exists(SaveArea() + "a/b/c"));
    // Creating a folder that already exists counts as success.
    EXPECT_EQ(Num("directory_create", {S("a/b/c")}), 1);
    EXPECT_EQ(Num("directory_exists", {S("a\\b")}), 1);
    // Puts a file at the deepest level, so destroying "a" has to remove a whole tree that is not
    // empty.
    WriteFile(SaveArea() + "a/b/c/f.txt", "x");
    Call("directory_destroy", {S("a")});
    EXPECT_FALSE(Directory_Exists(SaveArea() + "a"));
    EXPECT_EQ(Num("directory_create", {S("../../outside")}), 0);
    EXPECT_FALSE(Directory_Exists(m_root.Path() + "/outside"));
}

TEST_F(FileSystemTest, FindListsSaveAreaMatchesFirstThenNewBundleOnesAndFoldersOnRequest) {
    WriteFile(SaveArea() + "b.txt", "");
    WriteFile(Bundle() + "a.txt", "");
    WriteFile(Bundle() + "b.txt", "");
    WriteFile(Bundle() + "c.dat", "");
    std::filesystem::create_directories(SaveArea() + "dir.txt");
    std::vector<std::string> names;
    // An empty string marks the end of the listing. b.txt is in both areas and appears once, in
    // the save area's turn; a.txt follows from the bundle, and c.dat fails the pattern.
    for (std::string n = Str("file_find_first", {S("*.txt"), R(0)}); !n.empty(); n = Str("file_find_next", {}))
        names.push_back(n);
    EXPECT_EQ(names, std::vector<std::string>({"b.txt", "a.txt"}));
    EXPECT_EQ(Str("file_find_next", {}), "") << "after the last name";
    std::vector<std::string> withFolders;
    // Attribute 16 adds folders to the files, so dir.txt makes the third name.
    for (std::string n = Str("file_find_first", {S("*.txt"), R(16)}); !n.empty(); n = Str("file_find_next", {}))
        withFolders.push_back(n);
    EXPECT_EQ(withFolders.size(), 3u);
    Call("file_find_close", {});
    EXPECT_EQ(Str("file_find_next", {}), "");
    // A missing name has no attributes whatever the mask asks for, while a folder answers 16.
    EXPECT_EQ(Num("file_attributes", {S("nothing"), R(0x37)}), 0);
    EXPECT_EQ(Num("file_attributes", {S("dir.txt"), R(16)}), 16);
}

TEST_F(FileSystemTest, FileNamesComeApartAtEitherSeparator) {
    // The extension starts at the last dot of the whole path, not of the name, which is why
    // C:/old.files/readme gives .files/readme. The drive is empty for a path without one.
    const struct { const char* builtin; const char* path; const char* want; } cases[] = {
        {"filename_name", "C:/a/b.txt", "b.txt"},   {"filename_path", "C:/a/b.txt", "C:/a/"},
        {"filename_dir", "C:/a/b.txt", "C:/a"},     {"filename_drive", "C:/a/b.txt", "C:"},
        {"filename_ext", "C:/a/b.txt", ".txt"},     {"filename_ext", "C:/old.files/readme", ".files/readme"},
        {"filename_name", "plain", "plain"},        {"filename_path", "a\\b\\c.txt", "a\\b\\"},
        {"filename_drive", "/usr/x", ""},           {"filename_path", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Str(c.builtin, {S(c.path)}), c.want) << c.builtin << " " << c.path;
    // The new extension replaces the old one together with its dot, so "png" on a.txt gives apng.
    // A name without a dot gets one inserted, unless the new extension is empty.
    const struct { const char* path; const char* ext; const char* want; } changes[] = {
        {"a.txt", ".png", "a.png"}, {"a.txt", "png", "apng"}, {"a", "png", "a.png"}, {"a", "", "a"}};
    for (const auto& c : changes) EXPECT_EQ(Str("filename_change_ext", {S(c.path), S(c.ext)}), c.want) << c.path;
    // A bare name that exists as a file is resolved first, so its folder is the save area.
    // filename_dir gives the same folder without the trailing slash.
    WriteFile(SaveArea() + "here.txt", "");
    EXPECT_EQ(Str("filename_path", {S("here.txt")}), SaveArea());
    EXPECT_EQ(Str("filename_dir", {S("here.txt")}), SaveArea().substr(0, SaveArea().size() - 1));
    EXPECT_EQ(Report("filename_path", {RValue_MakeUndefined()}), "null string passed to filename_path");
}

TEST_F(FileSystemTest, ParametersAndTheEnvironment) {
    File_SetCommandLine({"quennet", "-game", "x.win"});
    // The program name counts as parameter 0, so three entries have the indexes 0 to 2. Index -1
    // and index 3 fall outside and give an empty string.
    EXPECT_EQ(Num("parameter_count", {}), 3);
    EXPECT_EQ(Str("parameter_string", {R(1)}), "-game");
    EXPECT_EQ(Str("parameter_string", {R(-1)}), "");
    EXPECT_EQ(Str("parameter_string", {R(3)}), "");
    // The command line outlives this test, so it is emptied again for the tests that follow.
    File_SetCommandLine({});
    setenv("QUENNET_TEST_VARIABLE", "value", 1);
    EXPECT_EQ(Str("environment_get_variable", {S("QUENNET_TEST_VARIABLE")}), "value");
    unsetenv("QUENNET_TEST_VARIABLE");
    EXPECT_EQ(Str("environment_get_variable", {S("QUENNET_TEST_VARIABLE")}), "");
}

}  // namespace
