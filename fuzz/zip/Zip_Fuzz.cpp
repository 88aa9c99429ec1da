// Zip archives from outside (zip_unzip): the input is written as an archive file and extracted
// into a fresh folder, which is then removed. The flushes that make extracted files durable are
// counted out: they would cost a disk's time per input and read nothing.
#include <zip.h>

#include <filesystem>

#include "fuzz/support/Fuzz_Support.h"
#include "runner/library/files/File_Area.h"
#include "runner/library/files/Zip_Extract.h"
#include "runner/runtime/memory/MemoryManager.h"

namespace {

int NoSync(int) { return 0; }
const FileSyncCalls NO_SYNCS = {NoSync, NoSync};

struct Entry {
    std::string name;
    std::string data;  // a name ending in "/" is a folder
    bool stored = false;
};

std::vector<uint8_t> MakeArchive(const std::vector<Entry>& entries) {
    const std::string path = Fuzz_Folder() + "/seed.zip";
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const Entry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
        const zip_int64_t at = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (e.stored) zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_STORE, 0);
    }
    zip_close(archive);
    int32_t size = 0;
    uint8_t* bytes = File_ReadWholeFile(path, &size);
    std::vector<uint8_t> out(bytes, bytes + size);
    QN_FREE(bytes);
    std::filesystem::remove(path);
    return out;
}

}  // namespace

void FuzzTarget_SetUp() { File_SetSyncCalls(&NO_SYNCS); }

void FuzzTarget_Seeds(FuzzSeeds& seeds) {
    seeds.Add("levels.zip", MakeArchive({{"levels/", ""}, {"levels/town.csv", "1,2,3\n4,5,6\n"},
                                         {"readme.txt", std::string(600, 'r'), true}, {"empty.txt", ""}}));
    seeds.Add("slip.zip", MakeArchive({{"../escaped.txt", "out"}, {"a\\..\\..\\b.txt", "out"}, {"/abs.txt", "out"},
                                       {"ok/in.txt", std::string(3000, 'x')}}));
}

void FuzzTarget_Run(const uint8_t* data, size_t size) {
    const std::string archive = Fuzz_Folder() + "/input.zip";
    const std::string destination = Fuzz_Folder() + "/unzipped";
    if (!File_WriteWholeFile(archive, data, int64_t(size))) __builtin_trap();
    Zip_Extract(archive.c_str(), destination.c_str());
    std::error_code ignored;
    std::filesystem::remove_all(destination, ignored);
    // Nothing may land outside the destination: the private folder holds only what it held.
    for (const auto& entry : std::filesystem::directory_iterator(Fuzz_Folder())) {
        const std::string name = entry.path().filename().string();
        if (name != "input.zip" && name != "bundle" && name != "data" && name != "config" && name != "cache") __builtin_trap();
    }
}
