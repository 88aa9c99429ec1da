#include "runner/library/files/Zip_Extract.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <zip.h>

#include "runner/library/files/File_Area.h"
#include "runner/runtime/errors/Console.h"

namespace {

constexpr size_t MAX_ENTRY_PATH = 1022;

// The entry name with backslashes as slashes, or false when it would leave the destination.
bool SafeEntryName(const char* stored, std::string* name) {
    *name = stored != nullptr ? stored : "";
    for (char& c : *name)
        if (c == '\\') c = '/';
    if (name->empty() || (*name)[0] == '/') return false;
    size_t start = 0;
    while (start <= name->size()) {
        size_t end = name->find('/', start);
        if (end == std::string::npos) end = name->size();
        if (name->compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

// Reads the whole entry into the block. The block grows as the entry's bytes come instead of to
// the stated size at once: that size is the archive's claim, and a few hundred bytes may claim a
// gigabyte. Short reads are logged; an entry whose bytes end before its stated size is as long as
// its bytes, not made up to that size with zeros. False when the entry cannot be opened or its
// data is damaged (then nothing is written).
bool ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, std::vector<unsigned char>* data) {
    constexpr zip_uint64_t FIRST_PIECE = zip_uint64_t(64) << 10;
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (file == nullptr) return false;
    data->clear();
    zip_uint64_t filled = 0;
    bool whole = true;
    while (filled < size) {
        if (data->size() == filled) data->resize(size_t(std::min(size, std::max(FIRST_PIECE, 2 * filled))));
        const zip_uint64_t room = data->size() - filled;
        const zip_int64_t got = zip_fread(file, data->data() + filled, room);
        if (got < 0) {
            whole = false;
            break;
        }
        if (zip_uint64_t(got) < room) DebugConsole->Printf("read underflow detected\n");
        if (got == 0) break;
        filled += zip_uint64_t(got);
    }
    zip_fclose(file);
    data->resize(size_t(filled));
    return whole;
}

// What the extraction of one archive keeps from entry to entry, so that an entry costs its own
// read and write and nothing more: the folders already made (an archive names the same few
// folders thousands of times), one read block, and one batch of files flushed once at the end.
struct Extraction {
    const char* destination;
    std::unordered_set<std::string> folders;
    std::vector<unsigned char> data;
    FileWriteBatch files;
};

void MakeFolderFor(Extraction* x, const std::string& path) {
    const size_t cut = path.rfind('/');
    if (cut == std::string::npos || cut == 0) return;
    std::string folder = path.substr(0, cut);
    if (x->folders.count(folder) != 0) return;
    Directory_Create(folder);
    x->folders.insert(std::move(folder));
}

void ExtractEntry(zip_t* archive, zip_uint64_t index, Extraction* x) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    const char* stored = zip_get_name(archive, index, 0);
    if (stored == nullptr || zip_stat_index(archive, index, 0, &stat) != 0) return;
    if ((stat.valid & ZIP_STAT_SIZE) == 0 || stat.size == 0) return;
    std::string name;
    if (!SafeEntryName(stored, &name)) {
        DebugConsole->Printf("UNZIP: refused entry outside the destination folder: %s\n", stored);
        return;
    }
    if (stat.size > zip_uint64_t(ZIP_MAX_ENTRY_BYTES)) {
        DebugConsole->Printf("UNZIP: entry %s is too large (%llu bytes)\n", stored, static_cast<unsigned long long>(stat.size));
        return;
    }
    const std::string path = std::string(x->destination) + "/" + name;
    if (path.size() > MAX_ENTRY_PATH) {
        DebugConsole->Printf("UNZIP: Failed to write compressed file entry :o\n");
        return;
    }
    if (!ReadEntry(archive, index, stat.size, &x->data)) {
        DebugConsole->Printf("UNZIP: Failed to read compressed file entry %s\n", stored);
        return;
    }
    MakeFolderFor(x, path);
    if (!x->files.Add(path, x->data.data(), int64_t(x->data.size())))
        DebugConsole->Printf("UNZIP: Failed to write compressed file entry :o\n");
}

}  // namespace

int32_t Zip_Extract(const char* archivePath, const char* destinationPath) {
    int error = 0;
    zip_t* archive = zip_open(archivePath, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        DebugConsole->Printf("Unable to open %s for decompression\n", archivePath);
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    Extraction x{destinationPath, {}, {}, {}};
    for (zip_int64_t i = 0; i < count; ++i) ExtractEntry(archive, zip_uint64_t(i), &x);
    zip_discard(archive);  // opened for reading: nothing to write back
    for (size_t failed = x.files.Commit().size(); failed > 0; --failed)
        DebugConsole->Printf("UNZIP: Failed to write compressed file entry :o\n");
    return count > 0 ? int32_t(count) : 0;
}
