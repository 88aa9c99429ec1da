// The save and bundle mappings, the sandbox, the allowed-path lists and whole-file writes.
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/library/Buffer_TestSupport.h"

namespace {

class FileAreaTest : public BufferFixture {};

// Both mappings return a full path and turn backslashes into slashes. An empty result stands for
// "no path", which is also what a refused name gives.
TEST_F(FileAreaTest, NamesMapIntoBothAreasWithEitherSlash) {
    EXPECT_EQ(LoadSave_MapSavePath("scores.ini"), SaveArea() + "scores.ini");
    EXPECT_EQ(LoadSave_MapSavePath("data\\levels.txt"), SaveArea() + "data/levels.txt");
    EXPECT_EQ(LoadSave_MapBundlePath("data/levels.txt"), Bundle() + "data/levels.txt");
    // The "." step is dropped and "b/.." cancels out, leaving a/c.txt.
    EXPECT_EQ(LoadSave_MapSavePath("a/./b/../c.txt"), SaveArea() + "a/c.txt");
    EXPECT_EQ(LoadSave_MapSavePath((SaveArea() + "x.txt").c_str()), SaveArea() + "x.txt") << "already inside";
    EXPECT_EQ(LoadSave_MapSavePath(""), "");
    EXPECT_EQ(LoadSave_MapSavePath(nullptr), "");
}

TEST_F(FileAreaTest, PathsLeavingBothAreasAreRefusedUnlessAdmitted) {
    // Covers a direct step upwards, one hidden behind a folder, and absolute paths written with
    // either slash.
    const struct { const char* name; } refused[] = {{"../escape.txt"}, {"a/../../escape.txt"}, {"/etc/passwd"},
                                                   {"\\etc\\passwd"}};
    for (const auto& c : refused) {
        EXPECT_EQ(LoadSave_MapSavePath(c.name), "") << c.name;
        EXPECT_EQ(LoadSave_MapBundlePath(c.name), "") << c.name;
    }
    EXPECT_NE(DebugText().find("Error! not allowing file operation with filename '/etc/passwd'.\n"), std::string::npos);
    // The bundle folder is "game", so "/game2/" starts with the same characters. The comparison
    // must stop at a folder boundary, not just at a matching prefix.
    const std::string sibling = m_root.Path() + "/game2/x.txt";
    EXPECT_EQ(LoadSave_MapBundlePath(sibling.c_str()), "") << "a folder that only begins like the bundle's";
    FileAccess_AddPath(FileAccessList::Read, "/etc/passwd", false);
    EXPECT_EQ(LoadSave_MapBundlePath("/etc/passwd"), "/etc/passwd");
    EXPECT_EQ(LoadSave_MapSavePath("/etc/passwd"), "") << "the read list admits reads only";
    // Passing true admits everything beneath the folder, and the trailing backslash counts as a
    // separator. So out/a/b.txt maps to itself in the write area.
    FileAccess_AddPath(FileAccessList::Write, (m_root.Path() + "/out\\").c_str(), true);
    EXPECT_EQ(LoadSave_MapSavePath((m_root.Path() + "/out/a/b.txt").c_str()), m_root.Path() + "/out/a/b.txt");
    EXPECT_TRUE(FileAccess_MatchesPrefix(FileAccessList::Write, (m_root.Path() + "/out/z").c_str()));
    EXPECT_FALSE(FileAccess_IsAllowed(FileAccessList::Write, (m_root.Path() + "/OUT/z").c_str())) << "case counts";
    // This comes last because with the sandbox off an outside path maps to itself, and the
    // refusals above would no longer hold.
    FileArea_SetSandboxOff(true);
    EXPECT_EQ(LoadSave_MapSavePath("/tmp/x"), "/tmp/x");
}

TEST_F(FileAreaTest, WholeFilesAreWrittenThroughARenameAndReadWithATerminator) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", "abc", 3));
    // The second content is shorter, so a leftover "c" from the first write would show up as a
    // size of 3.
    ASSERT_TRUE(LoadSave_WriteSaveFile("deep/er/file.bin", "xy", 2));
    int32_t size = 0;
    uint8_t* content = LoadSave_ReadSaveFile("deep/er/file.bin", &size);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(size, 2);
    // The terminator sits one past the reported size and is not counted in it. The caller owns the
    // buffer and releases it with QN_FREE.
    EXPECT_EQ(content[2], 0);
    QN_FREE(content);
    int files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(SaveArea() + "deep/er")) ++files;
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    // A null pointer is accepted with size 0 and still creates the file.
    EXPECT_TRUE(LoadSave_WriteSaveFile("empty.bin", nullptr, 0));
    EXPECT_TRUE(File_Exists(SaveArea() + "empty.bin"));
    EXPECT_FALSE(LoadSave_SaveFileExists("deep")) << "a folder is not a file";
    EXPECT_FALSE(LoadSave_WriteSaveFile("../x.bin", "a", 1));
    EXPECT_TRUE(LoadSave_DeleteSaveFile("empty.bin"));
    // The second delete fails because the first one already removed the file.
    EXPECT_FALSE(LoadSave_DeleteSaveFile("empty.bin"));
}

}  // namespace
