// The rename step and the debug-information file.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "runner/startup/Startup_Files.h"
#include "tests/startup/Startup_TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Makes an empty file, or empties one that is already there. The folder it goes in has to exist,
// as the result of the open goes straight to the close.
void Touch(const std::string& path) { std::fclose(std::fopen(path.c_str(), "w")); }

TEST(StartupRename, AtSignsBecomeFoldersForPlainFilesOnly) {
    TempFolder folder;
    const std::string& f = folder.Path();
    Touch(f + "/x@y.png");
    Touch(f + "/a@b@c.txt");
    // A name that would split like the others but is read-only by the time of the call. It keeps
    // its name, as does the one with a leading dot.
    Touch(f + "/r@o.txt");
    chmod((f + "/r@o.txt").c_str(), 0444);
    Touch(f + "/.h@idden");
    EXPECT_EQ(Startup_RenameAtSignFiles(f), 2);
    EXPECT_TRUE(fs::exists(f + "/x/y.png"));
    EXPECT_TRUE(fs::exists(f + "/a/b/c.txt"));
    EXPECT_TRUE(fs::exists(f + "/r@o.txt"));
    EXPECT_TRUE(fs::exists(f + "/.h@idden"));
}

TEST(StartupRename, NamesThatWouldLeaveTheFolderStay) {
    TempFolder folder;
    const std::string& f = folder.Path();
    // The step runs on a folder one level down, so that a name that got out would land in the
    // temporary folder, where the test can see it: "..@escaped" would become inner/../escaped.
    fs::create_directory(f + "/inner");
    Touch(f + "/inner/..@escaped");
    // Split at its signs, this name has an empty part in the middle, and the next one has an empty
    // part where the file name should be. Neither counts as renamed.
    Touch(f + "/inner/a@@b");
    Touch(f + "/inner/a@");
    EXPECT_EQ(Startup_RenameAtSignFiles(f + "/inner"), 0);
    EXPECT_FALSE(fs::exists(f + "/escaped"));
    EXPECT_TRUE(fs::exists(f + "/inner/..@escaped"));
}

// Eleven words, 44 bytes. The code count is at byte 16 and the record count at byte 28, with the
// record offsets at 32 and 36. With a shift of 0, code 0 leads to record 1, whose offset 40 is
// that of the last word, 0xabcdef.
std::vector<uint8_t> DebugFile(uint32_t recordOffsetShift) {
    // FORM, one DBGI chunk: N = 2 codes -> records {1, -1}; M = 2 records at offsets.
    std::vector<uint32_t> words = {0, 0, 0x49474244, 0, 2, 1, uint32_t(-1), 2, 0, 40 + recordOffsetShift, 0xabcdef};
    std::vector<uint8_t> b(words.size() * 4);
    std::memcpy(b.data(), words.data(), b.size());
    std::memcpy(b.data(), "FORM", 4);
    // Each length leaves out what comes before its own data: 44 - 8 = 36 for the FORM, and 44 - 16
    // = 28 for the chunk, which has its own tag and length as well.
    const uint32_t form = uint32_t(b.size() - 8), chunk = uint32_t(b.size() - 16);
    std::memcpy(&b[4], &form, 4);
    std::memcpy(&b[12], &chunk, 4);
    return b;
}

TEST(StartupDebugInfo, RecordsAreFoundAndBadIndicesAnswerNull) {
    TempFolder folder;
    // No game.win is written here. The load takes the game's path and finds the .zkdebug file of
    // the same name beside it.
    const std::string game = folder.Path() + "/game.win";
    std::vector<uint8_t> b = DebugFile(0);
    std::FILE* f = std::fopen((folder.Path() + "/game.zkdebug").c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    ASSERT_TRUE(DebugInfo_Load(game));
    const uint8_t* record = DebugInfo_Get(0);
    ASSERT_NE(record, nullptr);
    uint32_t value;
    // The record is a byte pointer into the file's data, so the word is copied out rather than
    // read through a cast, which would depend on its alignment.
    std::memcpy(&value, record, 4);
    EXPECT_EQ(value, 0xabcdefu);
    EXPECT_EQ(DebugInfo_Get(1), nullptr);   // record number -1
    EXPECT_EQ(DebugInfo_Get(2), nullptr);   // past N
    EXPECT_EQ(DebugInfo_Get(-1), nullptr);
    DebugInfo_Free();
}

TEST(StartupDebugInfo, AFileOfTheWrongSizeIsIgnored) {
    TempFolder folder;
    std::vector<uint8_t> b = DebugFile(0);
    // The file is now 45 bytes while its FORM length still says 36 + 8 = 44.
    b.push_back(0);
    std::FILE* f = std::fopen((folder.Path() + "/game.zkdebug").c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    EXPECT_FALSE(DebugInfo_Load(folder.Path() + "/game.win"));
    EXPECT_EQ(DebugInfo_Get(0), nullptr);
}

// A debug file that is a FIFO or a link to a device is not read: start-up neither blocks on the
// open nor reads without end.
TEST(StartupDebugInfo, ADebugFileThatIsNotARegularFileIsIgnored) {
    TempFolder folder;
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait for
    // ever.
    ASSERT_EQ(mkfifo((folder.Path() + "/piped.zkdebug").c_str(), 0600), 0);
    EXPECT_FALSE(DebugInfo_Load(folder.Path() + "/piped.win"));
    ASSERT_EQ(symlink("/dev/zero", (folder.Path() + "/zero.zkdebug").c_str()), 0);
    EXPECT_FALSE(DebugInfo_Load(folder.Path() + "/zero.win"));
    EXPECT_EQ(DebugInfo_Get(0), nullptr);
}

// A file of one code index whose record holds `record` (its first word the word count, as stored)
// and whose SCPT names `source`, written as it stands (no terminator unless it holds one).
std::vector<uint8_t> LineFile(const std::vector<uint32_t>& record, const std::string& source) {
    std::vector<uint8_t> b = {'F', 'O', 'R', 'M', 0, 0, 0, 0};
    auto word = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    b.insert(b.end(), {'D', 'B', 'G', 'I'});
    word(uint32_t(16 + 4 * record.size()));
    // The table is four words from byte 16 on, so the record starts at 16 + 16 = 32, the offset
    // stored here. The chunk length above counts the same 16 bytes plus the record.
    word(1), word(0), word(1), word(32);  // one code -> record 0, right after this table
    for (uint32_t v : record) word(v);
    b.insert(b.end(), {'S', 'C', 'P', 'T'});
    word(uint32_t(8 + source.size()));
    // The comma runs the first call before the size is taken, and the 4 is the offset word itself,
    // so the offset is that of the first source byte. With a five-word record the size is 64 at
    // that point and the text starts at 68.
    word(1), word(uint32_t(b.size() + 4));
    b.insert(b.end(), source.begin(), source.end());
    const uint32_t form = uint32_t(b.size() - 8);
    std::memcpy(&b[4], &form, 4);
    return b;
}

TEST(StartupDebugInfo, LineRecordsAreTakenOnlyWhenWholeAndInOrder) {
    struct Case {
        const char* what;
        // The first word counts the words after it, not the pairs: {4, 0, 0, 8, 6} is the pairs
        // (0, 0) and (8, 6). In the last case the first numbers go from 8 back to 4, which is what
        // makes it out of order.
        std::vector<uint32_t> record;
        bool taken;
    };
    const Case cases[] = {
        {"two pairs in order", {4, 0, 0, 8, 6}, true},
        {"no pairs", {0}, true},
        {"an odd word count", {3, 0, 0, 8}, false},
        {"a count past the file's end", {40, 0, 0}, false},
        {"pairs out of order", {4, 8, 0, 4, 6}, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        const std::vector<uint8_t> b = LineFile(c.record, std::string("a = 1;\nb = 2;\n") + '\0');
        std::FILE* f = std::fopen((folder.Path() + "/game.zkdebug").c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        // The load succeeds in the refused cases too: a bad record costs only its own lines, and
        // the source text below is still answered.
        ASSERT_TRUE(DebugInfo_Load(folder.Path() + "/game.win")) << c.what;
        const uint32_t* lines = DebugInfo_Lines(0);
        EXPECT_EQ(lines != nullptr, c.taken) << c.what;
        // Checking c.taken as well keeps a wrongly accepted record from being compared, since a
        // count of 40 would read far past the end of the data.
        if (lines != nullptr && c.taken) {
            EXPECT_EQ(std::vector<uint32_t>(lines, lines + c.record[0] + 1), c.record) << c.what;
        }
        EXPECT_STREQ(DebugInfo_Source(0), "a = 1;\nb = 2;\n") << c.what;
        EXPECT_EQ(DebugInfo_Lines(1), nullptr) << c.what;
        EXPECT_EQ(DebugInfo_Source(1), nullptr) << c.what;
        DebugInfo_Free();
    }
}

TEST(StartupDebugInfo, ASourceWithoutItsTerminatorIsNoSource) {
    TempFolder folder;
    // The text is the last thing in the file and has no zero after it, so a C string handed out
    // here would be read past the end of the data. The line record, one pair, is whole and is
    // still answered.
    const std::vector<uint8_t> b = LineFile({2, 0, 0}, "a = 1;");
    std::FILE* f = std::fopen((folder.Path() + "/game.zkdebug").c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    ASSERT_TRUE(DebugInfo_Load(folder.Path() + "/game.win"));
    EXPECT_NE(DebugInfo_Lines(0), nullptr);
    EXPECT_EQ(DebugInfo_Source(0), nullptr);
    DebugInfo_Free();
}

}  // namespace
