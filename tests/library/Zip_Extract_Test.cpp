#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <zip.h>

#include "runner/library/Csv_Grid.h"
#include "runner/library/File_Areas.h"
#include "runner/library/Zip_Extract.h"
#include "tests/library/Ds_TestSupport.h"

namespace fs = std::filesystem;

namespace {

class ZipExtract : public DsFixture {
protected:
    void SetUp() override {
        DsFixture::SetUp();
        char pattern[] = "/tmp/qn_zip_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_savedDebug = DebugConsole;
        DebugConsole = &m_debug;
        int32_t id = -1;
        if (!Function_FindId("zip_unzip", &id)) Zip_RegisterBuiltins();
    }
    void TearDown() override {
        DebugConsole = m_savedDebug;
        FileAreas_SetMapper(nullptr);
        Csv_SetFileReader(nullptr);
        fs::remove_all(m_folder);
        DsFixture::TearDown();
    }

    struct Entry {
        const char* name;
        std::string data;  // a name ending in "/" is a folder
    };
    // Writes an archive with the entries in order.
    std::string MakeArchive(const char* fileName, std::initializer_list<Entry> entries) {
        const std::string path = m_folder + "/" + fileName;
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        EXPECT_NE(archive, nullptr);
        for (const Entry& e : entries) {
            const std::string name = e.name;
            if (!name.empty() && name.back() == '/') {
                zip_dir_add(archive, e.name, ZIP_FL_ENC_UTF_8);
                continue;
            }
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            EXPECT_GE(zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8), 0) << e.name;
        }
        EXPECT_EQ(zip_close(archive), 0);
        return path;
    }
    std::string DebugText() const { return m_debug.Text() != nullptr ? m_debug.Text() : ""; }

    std::string m_folder;
    TErrStreamConsole m_debug;
    tagIConsole* m_savedDebug = nullptr;
};

std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST_F(ZipExtract, WritesFilesWithTheirFoldersAndSkipsEmptyEntries) {
    const std::string archive = MakeArchive("a.zip", {{"a/", ""}, {"a/b.txt", "hello"}, {"c.txt", ""}});
    const std::string out = m_folder + "/out";
    EXPECT_EQ(Zip_Extract(archive.c_str(), out.c_str()), 3);
    EXPECT_EQ(FileText(out + "/a/b.txt"), "hello");
    EXPECT_FALSE(fs::exists(out + "/c.txt"));
    EXPECT_FALSE(fs::exists(out + "/a/b.txt.part"));
}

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

    std::ofstream(m_folder + "/noise.zip") << "PK\x03\x04 this is no archive at all";
    EXPECT_EQ(Zip_Extract((m_folder + "/noise.zip").c_str(), (m_folder + "/out").c_str()), 0);

    const std::string whole = FileText(MakeArchive("t.zip", {{"x.txt", std::string(4000, 'x')}}));
    std::ofstream(m_folder + "/cut.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
    EXPECT_EQ(Zip_Extract((m_folder + "/cut.zip").c_str(), (m_folder + "/out").c_str()), 0);
    EXPECT_FALSE(fs::exists(m_folder + "/out/x.txt"));
}

TEST_F(ZipExtract, BuiltinMapsNamesThroughTheFileAreas) {
    EXPECT_EQ(Call("zip_unzip", {S("a.zip"), S("out")}).val, 0);
    EXPECT_NE(DebugText().find("zip_unzip: file areas not available yet"), std::string::npos);

    MakeArchive("game.zip", {{"level.txt", "1,2,3"}});
    static std::string s_folder;
    s_folder = m_folder;
    static const FileAreaMapper mapper = {
        [](const char* name, std::string* path) { *path = s_folder + "/" + name; return true; },
        [](const char* name, std::string* path) { *path = s_folder + "/save/" + name; return true; },
    };
    FileAreas_SetMapper(&mapper);
    EXPECT_EQ(Call("zip_unzip", {S("game.zip"), S("levels")}).val, 1);
    EXPECT_EQ(FileText(m_folder + "/save/levels/level.txt"), "1,2,3");
    EXPECT_EQ(Call("zip_unzip", {S("absent.zip"), S("levels")}).val, 0);
}

TEST_F(ZipExtract, LoadCsvChecksItsArgument) {
    Csv_SetFileReader([](const char*, int64_t*) -> char* { return nullptr; });
    const RValue refused = CallSuppressed("load_csv", {R(3)});
    EXPECT_EQ(refused.val, -1);
    EXPECT_NE(ReportedBy([&] { Call("load_csv", {R(3)}); }).find("load_csv - parameter should be a filename"), std::string::npos);
    EXPECT_EQ(Call("load_csv", {S("missing.csv")}).val, -1);
    EXPECT_EQ(Console(), "");
}
