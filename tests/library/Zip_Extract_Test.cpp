/*
 * Builds small archives with libzip, unpacks them with Zip_Extract or the zip_unzip built-in, and
 * checks the files on disk, the returned count and the debug text. The count covers the entries
 * gone through, not the files written: refused, empty and failed entries are included, and an
 * archive that cannot be opened gives 0. Later tests swap in counting flush calls to pin down the
 * order of work, in which entries go to temporary files, the file system is flushed once, and only
 * then do the files take their final names. The load_csv built-in is tested here as well, because
 * it finds its files through the same areas.
 */
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <zip.h>

#include "runner/library/ds/Csv_Grid.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/Zip_Extract.h"
#include "tests/library/Buffer_TestSupport.h"
#include "tests/runtime/Builtin_Call_TestSupport.h"

namespace zip_extract_test {

namespace fs = std::filesystem;

namespace {

// Gives each test a "zips" folder under the fixture's root for its archives and output, and
// connects the CSV reader to the file areas for as long as the test runs.
class ZipExtract : public BufferFixture {
protected:
    void SetUp() override {
        BufferFixture::SetUp();
        m_folder = m_root.Path() + "/zips";
        fs::create_directories(m_folder);
        // The table of built-ins outlives a single test, so the zip functions are registered only
        // if an earlier test has not done it.
        if (!BuiltinRegistered("zip_unzip")) Zip_RegisterBuiltins();
        Csv_UseFileAreas();
    }
    void TearDown() override {
        // The reader is global, so it is taken out before the base fixture goes down and does not
        // reach into later tests.
        Csv_SetFileReader(nullptr);
        BufferFixture::TearDown();
    }

    struct Entry {
        const char* name;
        std::string data;  // a name ending in "/" is a folder
    };
    // Writes an archive with the entries in order.
    std::string MakeArchive(const char* fileName, std::initializer_list<Entry> entries) {
        const std::string path = m_folder + "/" + fileName;
        int error = 0;
        // Truncating starts from an empty archive even if a file of that name exists, so only the
        // listed entries are in it.
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const Entry& e : entries) {
            const std::string name = e.name;
            if (!name.empty() && name.back() == '/') {
                zip_dir_add(archive, e.name, ZIP_FL_ENC_UTF_8);
                continue;
            }
            // The final 0 leaves the bytes with the caller: libzip neither copies nor frees them
            // and reads them only in zip_close. The entries must therefore live until then, which
            // they do, since the caller's list lasts for the whole call.
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            EXPECT_GE(zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8), 0) << e.name;
        }
        // The archive reaches the disk only here, so callers may read, cut or rename the file once
        // this function has returned.
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    }

    std::string m_folder;
};

// Counts the flushes instead of making them.
int g_fileSyncs = 0, g_fileSystemSyncs = 0;
// What the counting file system flush returns. A test sets it to -1 to make the flush fail.
int g_fileSystemSyncResult = 0;
// The comma counts the call first and then yields the result. The first call, for a single file,
// reports success every time; the second, for the file system, can be made to fail.
const FileSyncCalls COUNTING_SYNCS{[](int) { return ++g_fileSyncs, 0; },
                                   [](int) { return ++g_fileSystemSyncs, g_fileSystemSyncResult; }};

// Files under the folder whose names hold the temporary marker.
int TemporaryFiles(const std::string& folder) {
    // Only the last part of each path is searched, so a marker in a parent folder's name does not
    // count. The folder must exist, because the iterator throws otherwise.
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".tmp-") != std::string::npos) ++n;
    return n;
}

// A missing file reads as an empty string, so tests check separately that a file is absent. Binary
// mode matters because whole archives are read through here too.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(ZipExtract, WritesFilesWithTheirFoldersAndSkipsEmptyEntries) {
    const std::string archive = MakeArchive("a.zip", {{"a/", ""}, {"a/b.txt", "hello"}, {"c.txt", ""}});
    const std::string out = m_folder + "/out";
    // All three entries count, although only a/b.txt is written: the folder entry holds no data
    // and the empty c.txt is passed over.
    EXPECT_EQ(Zip_Extract(archive.c_str(), out.c_str()), 3);
    EXPECT_EQ(FileText(out + "/a/b.txt"), "hello");
    EXPECT_FALSE(fs::exists(out + "/c.txt"));
    EXPECT_FALSE(fs::exists(out + "/a/b.txt.part"));
}

// Covers four ways out: a leading "..", a climb after going down, backslashes as separators, and
// an absolute path. For example, "ok/../../escaped2.txt" goes one folder down and two up, which
// lands beside "out". The good entry comes last to show that a refusal does not stop the rest, and
// the refused ones still count towards the 5.
TEST_F(ZipExtract, RefusesEntriesThatWouldLeaveTheFolder) {
    const std::string archive = MakeArchive("slip.zip", {{"../escaped.txt", "bad"},
                                                         {"ok/../../escaped2.txt", "bad"},
                                                         {"..\\escaped3.txt", "bad"},
                                                         {"/tmp/qn_zip_absolute.txt", "bad"},
                                                         {"inside.txt", "good"}});
    const std::string out = m_folder + "/out";
    EXPECT_EQ(Zip_Extract(archive.c_str(), out.c_str()), 5);
    EXPECT_EQ(FileText(out + "/inside.txt"), "good");
    EXPECT_FALSE(fs::exists(m_folder + "/escaped.txt"));
    EXPECT_FALSE(fs::exists(m_folder + "/escaped2.txt"));
    EXPECT_FALSE(fs::exists(m_folder + "/escaped3.txt"));
    EXPECT_FALSE(fs::exists("/tmp/qn_zip_absolute.txt"));
    EXPECT_NE(DebugText().find("UNZIP: refused entry outside the destination folder: ../escaped.txt"), std::string::npos);
}

TEST_F(ZipExtract, MissingCorruptAndTruncatedArchivesGiveZero) {
    EXPECT_EQ(Zip_Extract((m_folder + "/missing.zip").c_str(), (m_folder + "/out").c_str()), 0);
    EXPECT_NE(DebugText().find("Unable to open " + m_folder + "/missing.zip for decompression\n"), std::string::npos);

    // Starts with the signature of a real local header, so the first bytes alone must not be
    // enough to accept a file.
    std::ofstream(m_folder + "/noise.zip") << "PK\x03\x04 this is no archive at all";
    EXPECT_EQ(Zip_Extract((m_folder + "/noise.zip").c_str(), (m_folder + "/out").c_str()), 0);

    const std::string whole = FileText(MakeArchive("t.zip", {{"x.txt", std::string(4000, 'x')}}));
    // A zip file keeps its directory at the end, so the first half has lost it and the archive
    // cannot be opened, even though its start is intact.
    std::ofstream(m_folder + "/cut.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(Zip_Extract((m_folder + "/cut.zip").c_str(), (m_folder + "/out").c_str()), 0);
    EXPECT_FALSE(fs::exists(m_folder + "/out/x.txt"));
}

// The stated size is the archive's claim: a 100-byte entry stored as a gigabyte is written as its
// 100 bytes, and nothing of the claimed size is made.
TEST_F(ZipExtract, AnEntryThatClaimsMoreThanItHoldsIsWrittenAsItsBytes) {
    std::string bytes = FileText(MakeArchive("claim.zip", {{"claim.txt", std::string(100, 'c')}}));
    const uint32_t claim = (1u << 30) - 1;
    // The size stands in both the local and the central header, so both are patched and go on
    // agreeing with each other. The third byte of the signature tells them apart and picks the
    // offset.
    for (const char* header : {"PK\x03\x04", "PK\x01\x02"}) {
        const size_t at = bytes.find(header);
        ASSERT_NE(at, std::string::npos);
        // The uncompressed size: 22 bytes into a local header, 24 into a central one.
        std::memcpy(&bytes[at + (header[2] == '\x03' ? 22 : 24)], &claim, 4);
    }
    std::ofstream(m_folder + "/claim.zip", std::ios::binary) << bytes;
    const std::string out = m_folder + "/out";
    EXPECT_EQ(Zip_Extract((m_folder + "/claim.zip").c_str(), out.c_str()), 1);
    EXPECT_EQ(FileText(out + "/claim.txt"), std::string(100, 'c'));
    // The short read is logged, but the entry still counts and keeps the bytes that were there.
    EXPECT_NE(DebugText().find("read underflow detected"), std::string::npos);
}

TEST_F(ZipExtract, BuiltinReadsFromEitherAreaAndWritesIntoTheSaveArea) {
    const std::string bundled = MakeArchive("game.zip", {{"level.txt", "1,2,3"}});
    fs::rename(bundled, Bundle() + "game.zip");
    // The built-in returns the extractor's count, so the bundled archive gives 1. The saved one
    // holds two entries, and the 2 further down proves which of them was opened.
    EXPECT_EQ(Call("zip_unzip", {S("game.zip"), S("levels")}).val, 1);
    EXPECT_EQ(FileText(SaveArea() + "levels/level.txt"), "1,2,3");
    // A copy in the save area wins over the bundled one.
    fs::create_directories(SaveArea());
    const std::string saved = MakeArchive("saved.zip", {{"level.txt", "saved"}, {"more.txt", "x"}});
    fs::rename(saved, SaveArea() + "game.zip");
    EXPECT_EQ(Call("zip_unzip", {S("game.zip"), S("levels")}).val, 2);
    // The file from the first run is already there, so this also shows that unpacking replaces
    // existing files.
    EXPECT_EQ(FileText(SaveArea() + "levels/level.txt"), "saved");

    EXPECT_EQ(Call("zip_unzip", {S("absent.zip"), S("levels")}).val, 0);
    // A destination outside the areas is refused before anything is opened.
    EXPECT_EQ(Call("zip_unzip", {S("game.zip"), S("../../outside")}).val, 0);
    EXPECT_FALSE(fs::exists(m_root.Path() + "/outside"));
}

TEST_F(ZipExtract, LoadCsvChecksItsArgumentAndReadsTheAreas) {
    const RValue refused = CallSuppressed("load_csv", {R(3)});
    EXPECT_EQ(refused.val, -1);
    EXPECT_NE(ReportedBy([&] { Call("load_csv", {R(3)}); }).find("load_csv - parameter should be a filename"), std::string::npos);
    EXPECT_EQ(Call("load_csv", {S("missing.csv")}).val, -1);
    // A missing file is an ordinary -1 without any message, unlike an argument of the wrong type,
    // which is reported.
    EXPECT_EQ(Console(), "");
    WriteFile(Bundle() + "scores.csv", "a,b\n1,2\n");
    EXPECT_GE(Call("load_csv", {S("scores.csv")}).val, 0);
}

// The count the caller gives is what load_csv reads: a value lying past it is not taken for the name.
TEST_F(ZipExtract, LoadCsvCalledWithNoArgumentsReadsNoName) {
    WriteFile(Bundle() + "scores.csv", "a,b\n1,2\n");
    int32_t id = -1;
    ASSERT_TRUE(Function_FindId("load_csv", &id));
    // The handler is fetched and called directly so that the argument count can be 0 while the
    // array still holds a value.
    BuiltinHandler handler = nullptr;
    Function_GetRow(id, nullptr, &handler, nullptr);
    // Names a file that exists, so reading past the count would load it and give an id of 0 or
    // more instead of -1.
    RValue beyond[1] = {S("scores.csv")};
    HeldValue result;
    const std::string report = ReportedBy([&] { handler(&result.value, nullptr, nullptr, 0, beyond); });
    EXPECT_NE(report.find("load_csv - parameter should be a filename"), std::string::npos) << report;
    EXPECT_EQ(result.value.val, -1);
}

// Replaces the flush calls with counting ones, so tests can see how often a flush is asked for and
// can make it fail.
class ZipExtractSyncs : public ZipExtract {
protected:
    void SetUp() override {
        ZipExtract::SetUp();
        // The counters are globals and keep their values between tests, so they are cleared before
        // the counting calls go in.
        g_fileSyncs = g_fileSystemSyncs = g_fileSystemSyncResult = 0;
        File_SetSyncCalls(&COUNTING_SYNCS);
    }
    void TearDown() override {
        File_SetSyncCalls(nullptr);
        ZipExtract::TearDown();
    }
};

TEST_F(ZipExtractSyncs, AnArchiveIsFlushedOnceNotOncePerEntry) {
    const std::string archive = MakeArchive("many.zip", {{"a/1.txt", "one"}, {"a/2.txt", "two"}, {"b/c/3.txt", "three"},
                                                         {"4.txt", "four"}, {"a/5.txt", "five"}, {"b/c/6.txt", "six"}});
    const std::string out = m_folder + "/out";
    EXPECT_EQ(Zip_Extract(archive.c_str(), out.c_str()), 6);
    // Six entries in three folders cause no flush of their own. The single one for the whole file
    // system covers them all.
    EXPECT_EQ(g_fileSyncs, 0) << "no flush per entry";
    EXPECT_EQ(g_fileSystemSyncs, 1);
    EXPECT_EQ(FileText(out + "/a/1.txt"), "one");
    EXPECT_EQ(FileText(out + "/b/c/6.txt"), "six");
    EXPECT_EQ(FileText(out + "/4.txt"), "four");
    EXPECT_EQ(TemporaryFiles(out), 0);
    // A single file written whole is still flushed before its rename.
    EXPECT_TRUE(File_WriteWholeFile(out + "/single.txt", "x", 1));
    EXPECT_EQ(g_fileSyncs, 1);
}

// The flush comes before any rename, so when it fails the old file is still whole, the new one
// never appears and the temporary files are removed. The return value is still 2, so it does not
// tell whether anything was put in place.
TEST_F(ZipExtractSyncs, AFailedFlushPutsNothingInPlaceAndKeepsTheOldFiles) {
    const std::string out = m_folder + "/out";
    fs::create_directories(out);
    std::ofstream(out + "/kept.txt") << "old";
    const std::string archive = MakeArchive("new.zip", {{"kept.txt", "new"}, {"added.txt", "added"}});
    g_fileSystemSyncResult = -1;
    EXPECT_EQ(Zip_Extract(archive.c_str(), out.c_str()), 2);
    EXPECT_EQ(FileText(out + "/kept.txt"), "old");
    EXPECT_FALSE(fs::exists(out + "/added.txt"));
    EXPECT_EQ(TemporaryFiles(out), 0);
    size_t logged = 0;
    // Stepping one past each hit lets the next search find the following message. One is expected
    // for each of the two entries, although the flush failed only once.
    for (size_t at = 0; (at = DebugText().find("UNZIP: Failed to write compressed file entry :o\n", at)) != std::string::npos; ++at)
        ++logged;
    EXPECT_EQ(logged, 2u);
}

}  // namespace zip_extract_test
