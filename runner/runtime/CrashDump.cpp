// Crash reports. This runs inside a signal handler on a thread that may have corrupted the heap,
// so it formats into fixed buffers and writes with plain system calls.
#include "runner/runtime/CrashDump.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runner/runtime/Console.h"
#include "runner/runtime/Runtime_Hooks.h"
#include "runner/runtime/Support_Uuid.h"

namespace {
// Bounds the frame array on the stack; in a deeper call chain the outermost frames are left out.
constexpr int BACKTRACE_DEPTH = 128;

// write may take only part of the text, so the loop moves on by what was taken: of 100 bytes with
// 60 written, the last 40 go in the next round. Only the first error is kept in failure, which may
// be null when the caller doesn't need it.
void WriteAll(int fd, const char* text, size_t length, int* failure) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so EIO stands in for it and the failure isn't recorded
            // as 0, which means success.
            if (failure && *failure == 0) *failure = n < 0 ? errno : EIO;
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Lets the compiler check the arguments against the format: the format is parameter 3, the values
// start at 4.
void WriteFormat(int fd, int* failure, const char* format, ...) __attribute__((format(printf, 3, 4)));
void WriteFormat(int fd, int* failure, const char* format, ...) {
    // Leaves room for a path of full length plus the words around it.
    char text[PATH_MAX + 256];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    // The length is measured from the buffer because vsnprintf returns the length the whole text
    // would need, which is larger than the buffer when the text was cut.
    WriteAll(fd, text, std::strlen(text), failure);
}

void CopyFileInto(int fd, const char* source, int* failure) {
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        // A source that can't be opened is noted in the report itself and isn't counted as a
        // failure, so the rest of the report still goes ahead.
        WriteFormat(fd, failure, "(cannot read %s: error %d)\n", source, errno);
        return;
    }
    // Read in blocks until the end, since files under /proc give no useful size beforehand.
    char block[4096];
    for (;;) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(fd, block, static_cast<size_t>(n), failure);
    }
    close(in);
}

const char* SignalName(int signalNumber) {
    switch (signalNumber) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        default: return "signal";
    }
}

// A name that is still unique when no random bytes can be had.
void MakeDumpName(char (&uuid)[UUID_TEXT_BYTES]) {
    if (Uuid_NewText(uuid)) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Keeps the grouped layout of a UUID, with the process id first: pid 4660 gives 00001234.
    std::snprintf(uuid, sizeof uuid, "%08x-0000-4000-8000-%012llx", static_cast<unsigned>(getpid()),
                  static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec));
}

// Creates every missing folder on the way to the file.
void CreateFoldersFor(char* path) {
    // Starts after the first character so that a leading slash doesn't yield an empty name. For
    // /a/b/c.dmp it makes /a, then /a/b; the file name has no slash after it and is left alone.
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        // The result is ignored because the folder usually exists already; a folder that really
        // can't be made shows up when the file is opened.
        mkdir(path, 0755);
        *p = '/';
    }
}

bool BuildPath(char (&path)[PATH_MAX], const char* uuid) {
    const RuntimeSettings& options = Runtime_Settings();
    const char* folder = options.miniDumpDir.empty() ? Runtime_Hooks().saveArea() : options.miniDumpDir.c_str();
    size_t length = std::strlen(folder);
    // An empty folder counts as ending in a slash, so the path becomes a bare file name in the
    // working directory and not one in the root.
    char last = length ? folder[length - 1] : '/';
    const char* separator = (last == '/' || last == '\\') ? "" : "/";
    int n = std::snprintf(path, sizeof path, "%s%s%s.dmp", folder, separator, uuid);
    // Folder names may be written with either slash.
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    // n is the length wanted without the terminator, so n equal to the buffer size already means a
    // cut path, and it is refused.
    return n > 0 && static_cast<size_t>(n) < sizeof path;
}

// signal may be null, for a report not caused by a signal.
void WriteReport(int fd, const CrashDumpSignal* signal, bool full, int* failure) {
    WriteFormat(fd, failure, "Quennet crash report\npid: %d\n", static_cast<int>(getpid()));
    if (signal)
        WriteFormat(fd, failure, "signal: %d (%s)\naddress: %p\n", signal->signalNumber, SignalName(signal->signalNumber),
                    signal->faultAddress);
    else
        WriteFormat(fd, failure, "signal: none\n");
    WriteFormat(fd, failure, "\nbacktrace:\n");
    void* frames[BACKTRACE_DEPTH];
    int depth = backtrace(frames, BACKTRACE_DEPTH);
    // Writes the symbol lines straight to the file, where backtrace_symbols would allocate memory
    // for them.
    backtrace_symbols_fd(frames, depth, fd);
    if (full) {
        WriteFormat(fd, failure, "\nprocess status:\n");
        CopyFileInto(fd, "/proc/self/status", failure);
        WriteFormat(fd, failure, "\nmemory map:\n");
        // smaps repeats each line of maps and adds memory figures for each mapping, so the full
        // report doesn't need maps as well.
        CopyFileInto(fd, "/proc/self/smaps", failure);
    } else {
        WriteFormat(fd, failure, "\nmemory map:\n");
        CopyFileInto(fd, "/proc/self/maps", failure);
    }
}

// The final path of the open file, links resolved; the given path when that cannot be read.
void FinalPath(int fd, const char* path, char (&finalPath)[PATH_MAX]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so one byte is held back for the one set below.
    ssize_t n = readlink(link, finalPath, sizeof finalPath - 1);
    if (n <= 0) {
        std::snprintf(finalPath, sizeof finalPath, "%s", path);
        return;
    }
    finalPath[n] = '\0';
}
}  // namespace

// Names the report, makes its folders, writes it and prints where it went. True only when the file
// was opened and no write error was recorded.
bool CrashDump_Write(const CrashDumpSignal* signal) {
    char uuid[UUID_TEXT_BYTES];
    MakeDumpName(uuid);
    DebugConsole->Printf("CreateMiniDump called...\n");
    DebugConsole->Printf("minidump - %s\n", uuid);

    char path[PATH_MAX];
    if (!BuildPath(path, uuid)) {
        // No system call has failed at this point, so the error number is supplied by hand.
        WriteFormat(STDOUT_FILENO, nullptr, "CreateFile %s failed. Error: %u \n", path, static_cast<unsigned>(ENAMETOOLONG));
        return false;
    }
    CreateFoldersFor(path);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        WriteFormat(STDOUT_FILENO, nullptr, "CreateFile %s failed. Error: %u \n", path, static_cast<unsigned>(errno));
        return false;
    }

    int failure = 0;
    WriteReport(fd, signal, Runtime_Settings().fullMiniDump, &failure);
    if (failure == 0)
        WriteFormat(STDOUT_FILENO, nullptr, "Minidump created.\n");
    else
        WriteFormat(STDOUT_FILENO, nullptr, "MiniDumpWriteDump failed. Error: %u \n", static_cast<unsigned>(failure));
    char finalPath[PATH_MAX];
    // Must come before close, because the /proc link it reads exists only while the descriptor is
    // open. The path is printed after a failed report too, since the partial file stays on disk.
    FinalPath(fd, path, finalPath);
    WriteFormat(STDOUT_FILENO, nullptr, "Minidump filepath is %s.\n", finalPath);
    close(fd);
    return failure == 0;
}
