// Symbolic links planted in the save area, which the game's own built-ins write: no built-in
// writes, reads, lists, renames or removes anything outside the area through one, whether the link
// stands where a folder is expected or where a file is. The folder outside keeps what it held.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "tests/library/File_TestSupport.h"

namespace {

class FileSaveLinks : public FileFixture {
protected:
    // The base SetUp has to run first, since m_root and the save area are used right after it. Two
    // links lead to the outside folder, one at the top of the area and one below the real folder
    // "deep", and two lead to single files. A failed ASSERT here keeps the test body from running,
    // so no case can pass without its links.
    void SetUp() override {
        FileFixture::SetUp();
        m_outside = m_root.Path() + "/outside/";
        std::filesystem::create_directories(m_outside + "inner");
        WriteFile(m_outside + "secret.txt", "secret");
        WriteFile(m_outside + "target.ini", "[s]\nk=outside\n");
        std::filesystem::create_directories(SaveArea() + "deep");
        ASSERT_EQ(symlink(m_outside.c_str(), (SaveArea() + "plink").c_str()), 0);
        ASSERT_EQ(symlink(m_outside.c_str(), (SaveArea() + "deep/up").c_str()), 0);
        ASSERT_EQ(symlink((m_outside + "secret.txt").c_str(), (SaveArea() + "leak.txt").c_str()), 0);
        ASSERT_EQ(symlink((m_outside + "target.ini").c_str(), (SaveArea() + "linked.ini").c_str()), 0);
        WriteFile(SaveArea() + "plain.txt", "plain");
    }
    // The outside folder's entries, each with its content.
    std::vector<std::string> Outside() const {
        std::vector<std::string> entries;
        // Files are recorded as path=content and folders as the bare path, so an added, removed or
        // changed entry alters the list.
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_outside))
            entries.push_back(e.path().string() + (e.is_regular_file() ? "=" + ReadWholeFile(e.path().string()) : ""));
        // Directory iteration has no fixed order, so two snapshots are comparable only after
        // sorting.
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    std::string m_outside;
};

TEST_F(FileSaveLinks, NoBuiltInReachesOutsideTheAreaThroughALink) {
    // Taken once before any case runs. Each case is compared with this same snapshot, so damage
    // done by one case cannot become the baseline of the next.
    const std::vector<std::string> before = Outside();
    const struct {
        const char* what;
        std::function<void()> act;
    } cases[] = {
        {"a text file written under a linked folder", [this] {
             EXPECT_EQ(Num("file_text_open_write", {S("plink/x.txt")}), -1);
             EXPECT_EQ(Num("file_text_open_write", {S("deep/up/x.txt")}), -1) << "a link further down";
         }},
        {"a text file appended to under a linked folder",
         [this] { EXPECT_EQ(Num("file_text_open_append", {S("plink/secret.txt")}), -1); }},
        {"a buffer saved under a linked folder", [this] {
             // The results of these calls are not examined. The snapshot comparison after the case
             // shows whether b.bin appeared in the outside folder.
             const RValue buffer = Call("buffer_create", {R(4), R(1), R(1)});
             Call("buffer_save", {buffer, S("plink/b.bin")});
             Call("buffer_delete", {buffer});
         }},
        {"a linked file read", [this] {
             // The target exists and is readable by the process, so 0 and -1 here come from the
             // link being refused and not from a missing file.
             EXPECT_EQ(Num("file_exists", {S("leak.txt")}), 0);
             EXPECT_EQ(Num("file_text_open_read", {S("leak.txt")}), -1);
             EXPECT_EQ(Num("file_text_open_read", {S("plink/secret.txt")}), -1);
         }},
        {"a file copied, renamed and deleted through a link", [this] {
             EXPECT_EQ(Num("file_copy", {S("plain.txt"), S("plink/c.txt")}), -1);
             // Only success, 1, is ruled out, because a failed rename need not answer a number.
             EXPECT_NE(Num("file_rename", {S("plain.txt"), S("plink/r.txt")}), 1);
             EXPECT_EQ(Num("file_delete", {S("plink/secret.txt")}), 0);
             // A rename that removed its source before finding the destination refused would lose
             // plain.txt.
             EXPECT_EQ(ReadWholeFile(SaveArea() + "plain.txt"), "plain");
         }},
        {"folders made, found and removed through a link", [this] {
             EXPECT_EQ(Num("directory_create", {S("plink/sub")}), 0);
             EXPECT_EQ(Num("directory_exists", {S("plink/inner")}), 0);
             // Destroying the link itself is tried as well as a folder behind it. The snapshot
             // still has to contain "inner" and both files afterwards.
             Call("directory_destroy", {S("plink/inner")});
             Call("directory_destroy", {S("plink")});
         }},
        {"a linked folder listed", [this] {
             EXPECT_EQ(Str("file_find_first", {S("plink/*"), R(0)}), "");
             Call("file_find_close", {});
         }},
        {"an ini file in a link's place", [this] {
             // The target holds k=outside, so getting the default "none" back shows the file was
             // not read through the link.
             Call("ini_open", {S("linked.ini")});
             EXPECT_EQ(Str("ini_read_string", {S("s"), S("k"), S("none")}), "none") << "nothing read through it";
             Call("ini_write_string", {S("s"), S("k"), S("inside")});
             // The link is examined after the close, when the ini file has been written. A regular
             // file now stands in its place, while target.ini keeps its old content, as the
             // snapshot confirms.
             Call("ini_close", {});
             EXPECT_FALSE(std::filesystem::is_symlink(SaveArea() + "linked.ini")) << "the write replaced the link";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        // Frees any handle a case left open, so the next case starts with a full set. SCOPED_TRACE
        // adds the case's description to failures inside the lambda too.
        File_CloseAll();
        EXPECT_EQ(Outside(), before);
    }
    // Real folders of the area still take what is written into them.
    EXPECT_EQ(Num("directory_create", {S("deep/real")}), 1);
    const double handle = Num("file_text_open_write", {S("deep/real/x.txt")});
    ASSERT_GE(handle, 1);
    Call("file_text_write_string", {R(handle), S("here")});
    Call("file_text_close", {R(handle)});
    // Read only after the close, because a text file's content reaches the disk at that point.
    EXPECT_EQ(ReadWholeFile(SaveArea() + "deep/real/x.txt"), "here");
}

}  // namespace
