/*
 * Moves files with at signs in their names into folders, reads whole regular files up to a size
 * limit, and answers lookups from an optional debug file. That file lives in one global record:
 * loading walks its chunks and remembers where three of them start, and the lookups check offsets
 * against the file's size before they follow them. The pointers they return lead into the record,
 * so they end with DebugInfo_Free, which DebugInfo_Load also calls first.
 */
#include "runner/startup/Startup_Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "runner/gamedata/GameData_Image.h"
#include "runner/runtime/errors/Console.h"

namespace {
constexpr size_t NAME_BUFFER_BYTES = 2048;

// Refuses a name if a part between at signs would not be a plain folder or file name: "a@@b" has
// an empty part, and "a@..@b" would climb back out of a.
bool SafeParts(const std::string& name) {
    size_t start = 0;
    while (true) {
        const size_t at = name.find('@', start);
        const std::string part = name.substr(start, at == std::string::npos ? std::string::npos : at - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos) return false;
        if (at == std::string::npos) return true;
        start = at + 1;
    }
}

struct DebugFile {
    std::vector<uint8_t> bytes;
    // Where each chunk's data starts, counted from the start of the file. Zero means absent, which
    // is free for that use because the first chunk's data starts at byte 16.
    uint64_t dbgi = 0, scpt = 0, inst = 0;
    // Aligned copies of the line records handed out, by code index.
    std::map<int32_t, std::vector<uint32_t>> lines;
};
DebugFile g_debug;
}  // namespace

int32_t Startup_RenameAtSignFiles(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return 0;
    // The names are gathered first because the moves below change the folder, and readdir gives no
    // promise about entries that change while it runs.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) names.emplace_back(entry->d_name);
    closedir(dir);
    int32_t moved = 0;
    for (const std::string& name : names) {
        if (name.find('@') == std::string::npos || name[0] == '.' || name.size() >= NAME_BUFFER_BYTES) continue;
        const std::string from = folder + "/" + name;
        struct stat st;
        // lstat does not follow links, so a symbolic link is not a regular file here and stays
        // where it is.
        if (lstat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR) == 0) continue;
        if (!SafeParts(name)) continue;
        std::string to = name;
        for (size_t at = to.find('@'); at != std::string::npos; at = to.find('@', at + 1)) {
            to[at] = '/';
            mkdir((folder + "/" + to.substr(0, at)).c_str(), 0755);
        }
        if (std::rename(from.c_str(), (folder + "/" + to).c_str()) == 0) ++moved;
    }
    return moved;
}

StartupRead Startup_ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return StartupRead::Missing;
    struct stat st;
    StartupRead result = StartupRead::Ok;
    // Checked on the open descriptor, so type and size belong to the very file that is read, even
    // if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) result = StartupRead::NotRegular;
    else if (uint64_t(st.st_size) > maxBytes) result = StartupRead::TooLarge;
    if (result == StartupRead::Ok) {
        out.resize(size_t(st.st_size));
        size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += size_t(n);
        }
        // A read error or a file that shrank while it was read leaves a part, which is no file.
        if (done < out.size()) {
            result = StartupRead::Failed;
            out.clear();
        }
    }
    ::close(fd);
    return result;
}

bool DebugInfo_Load(const std::string& gameFile) {
    DebugInfo_Free();
    // A dot starts an extension only after the last slash: "v1.2/game" and "v1.2/game.dat" both
    // become "v1.2/game.zkdebug".
    const size_t slash = gameFile.find_last_of('/');
    const size_t dot = gameFile.find_last_of('.');
    const std::string path =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash) ? gameFile.substr(0, dot) : gameFile) +
        ".zkdebug";
    std::vector<uint8_t> bytes;
    if (Startup_ReadRegularFile(path, 0xFFFFFFFFull + 8, bytes) != StartupRead::Ok) return false;
    const DataImage image{bytes.data(), bytes.size()};
    ImageReader r(image, "DBGI");
    if (bytes.size() < 8 || uint64_t(r.U32(4)) + 8 != bytes.size()) return false;
    DebugFile file;
    for (uint64_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = r.U32(at + 4);
        if (!r.Fits(at + 8, length, 1)) return false;
        StartupConsole->Printf("Process Chunk: %.4s   %d\n", reinterpret_cast<const char*>(&bytes[at]), int(length));
        if (length != 0) {
            if (std::memcmp(&bytes[at], "DBGI", 4) == 0) file.dbgi = at + 8;
            if (std::memcmp(&bytes[at], "SCPT", 4) == 0) file.scpt = at + 8;
            if (std::memcmp(&bytes[at], "INST", 4) == 0) file.inst = at + 8;
        }
        at += 8 + uint64_t(length);
    }
    // The new file is stored only after the whole walk has passed. As the old one was freed at the
    // top, a refused file leaves nothing loaded.
    file.bytes = std::move(bytes);
    g_debug = std::move(file);
    return true;
}

const uint8_t* DebugInfo_Get(int32_t codeIndex) {
    if (g_debug.dbgi == 0 || codeIndex < 0) return nullptr;
    // A refused read is not a load fault: the debug file is optional, so the reader gets its own
    // image and the data file's fault record is left alone.
    const DataImage image{g_debug.bytes.data(), g_debug.bytes.size()};
    // The chunk holds u32 n, n record numbers, u32 m, then m offsets from the start of the file.
    // With n = 3 and code index 1, the record number is at d + 8, m at d + 16, and the offsets
    // begin at d + 20.
    const uint64_t d = g_debug.dbgi;
    const uint32_t n = uint32_t(image.size >= d + 4 ? image.base[d] | image.base[d + 1] << 8 | image.base[d + 2] << 16 |
                                                          uint32_t(image.base[d + 3]) << 24
                                                    : 0);
    auto word = [&](uint64_t at, uint32_t* out) {
        if (at + 4 > image.size) return false;
        std::memcpy(out, image.base + at, 4);
        return true;
    };
    uint32_t record = 0, m = 0, offset = 0;
    if (uint32_t(codeIndex) >= n || !word(d + 4 + 4ull * uint32_t(codeIndex), &record)) return nullptr;
    if (!word(d + 4 + 4ull * n, &m) || int32_t(record) < 0 || record >= m) return nullptr;
    if (!word(d + 8 + 4ull * n + 4ull * record, &offset) || offset == 0 || offset >= image.size) return nullptr;
    return image.base + offset;
}

namespace {
bool DebugFileWord(uint64_t at, uint32_t* out) {
    if (at + 4 > g_debug.bytes.size()) return false;
    std::memcpy(out, g_debug.bytes.data() + at, 4);
    return true;
}
}  // namespace

const uint32_t* DebugInfo_Lines(int32_t codeIndex) {
    const auto kept = g_debug.lines.find(codeIndex);
    if (kept != g_debug.lines.end()) return kept->second.data();
    const uint8_t* record = DebugInfo_Get(codeIndex);
    if (record == nullptr) return nullptr;
    const uint64_t at = uint64_t(record - g_debug.bytes.data());
    uint32_t words = 0;
    if (!DebugFileWord(at, &words) || words % 2 != 0 || (g_debug.bytes.size() - at - 4) / 4 < words) return nullptr;
    // The record may start at an offset that is not a multiple of four, so its words are copied
    // before they are read as uint32_t. Four words give copy[0] = 4, instruction offsets at 1 and
    // 3, and positions at 2 and 4.
    std::vector<uint32_t> copy(size_t(words) + 1);
    copy[0] = words;
    std::memcpy(copy.data() + 1, record + 4, 4 * size_t(words));
    // The interpreter finds a line by bisection: pairs out of order would name wrong lines.
    for (size_t i = 3; i < copy.size(); i += 2)
        if (int32_t(copy[i]) < int32_t(copy[i - 2])) return nullptr;
    // Map nodes stay in place, so pointers handed out earlier remain valid as more copies are
    // added. A refused record is not kept and is checked again on the next call.
    return g_debug.lines.emplace(codeIndex, std::move(copy)).first->second.data();
}

const char* DebugInfo_Source(int32_t codeIndex) {
    uint32_t count = 0, offset = 0;
    if (g_debug.scpt == 0 || codeIndex < 0 || !DebugFileWord(g_debug.scpt, &count) || uint32_t(codeIndex) >= count ||
        !DebugFileWord(g_debug.scpt + 4 + 4ull * uint32_t(codeIndex), &offset) || offset == 0 ||
        offset >= g_debug.bytes.size())
        return nullptr;
    const uint8_t* text = g_debug.bytes.data() + offset;
    if (std::memchr(text, 0, g_debug.bytes.size() - offset) == nullptr) return nullptr;
    return reinterpret_cast<const char*>(text);
}

const uint8_t* DebugInfo_Bytes() { return g_debug.bytes.empty() ? nullptr : g_debug.bytes.data(); }
size_t DebugInfo_Size() { return g_debug.bytes.size(); }

void DebugInfo_Free() { g_debug = DebugFile{}; }
