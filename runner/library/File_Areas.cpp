/*
 * Gives script file names a real path through an installed mapper, and writes whole files to real
 * paths. The two lookups share the g_mapper pointer, which has to be set before either can
 * succeed; until then they report the caller and answer false. File_WriteWhole doesn't consult the
 * mapper: it takes a path that is already real, makes its folders, fills a ".part" file beside the
 * target and renames that over it.
 */
#include "runner/library/File_Areas.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runner/runtime/errors/Console.h"

namespace {

// Borrowed, not owned: nothing here frees it, so the mapper must stay alive until it is replaced
// or set to null.
const FileAreaMapper* g_mapper = nullptr;

bool Refused(const char* caller) {
    if (g_mapper != nullptr) return false;
    DebugConsole->Printf("%s: file areas not available yet\n", caller);
    return true;
}

// Creates every folder on the way to the file (mkdir -p of its parent).
bool MakeParentFolders(const std::string& path) {
    // The search starts at 1 so a leading slash doesn't yield an empty folder name. "/a/b/c.txt"
    // makes "/a", then "/a/b"; the part after the last slash is left for the file itself.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        // EEXIST counts as success, since most calls meet folders that are already there.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

void FileAreas_SetMapper(const FileAreaMapper* mapper) { g_mapper = mapper; }
bool FileAreas_Available() { return g_mapper != nullptr; }

bool FileAreas_ForRead(const char* caller, const char* name, std::string* path) {
    // Refused must come first: its short circuit keeps a null g_mapper from being dereferenced. A
    // null name is passed as an empty one, so the mapper's callbacks don't receive null from here.
    return !Refused(caller) && g_mapper->forRead(name != nullptr ? name : "", path);
}

bool FileAreas_IntoSave(const char* caller, const char* name, std::string* path) {
    return !Refused(caller) && g_mapper->intoSave(name != nullptr ? name : "", path);
}

bool File_WriteWhole(const std::string& path, const void* data, size_t size) {
    if (!MakeParentFolders(path)) return false;
    // The temporary sits in the target's own folder, which keeps both names on one file system, as
    // rename requires. Two writers of the same path at once would share this name.
    const std::string temporary = path + ".part";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, bytes + written, size - written);
        // A signal that interrupts the write before any byte went out is no failure, so the same
        // range is tried again. A short write just advances the count and loops for the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += size_t(n);
    }
    // The bytes are flushed before the rename, so the final name isn't given to data the system
    // has yet to store.
    const bool ok = written == size && ::fsync(fd) == 0;
    // close stands first so the descriptor is released even when the write failed. The rename is
    // reached only if closing, writing and flushing all succeeded; otherwise the old target stays
    // as it was.
    if (::close(fd) != 0 || !ok || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}
