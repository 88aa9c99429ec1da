// Crash reports. The writer runs inside a signal handler on a thread that may have corrupted the
// heap or that interrupted a holder of the stdio or allocator locks, so it uses async-signal-safe
// calls only: no allocation, no stdio, no locks. Everything that could need them (the folder,
// the options, loading the unwinder behind backtrace) is captured beforehand by CrashDump_Prepare;
// the writer formats into fixed buffers with the helpers below and writes with write(2).
#include "runner/runtime/errors/CrashDump.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "runner/runtime/support/Runtime_Hooks.h"
#include "runner/runtime/support/Support_Uuid.h"

namespace {
constexpr int BACKTRACE_DEPTH = 128;
constexpr size_t LINE_BYTES = PATH_MAX + 256;

// What the writer needs, captured while the heap is sound.
struct PreparedDump {
    char folder[PATH_MAX];
    bool folderFits;
    bool full;
    bool ready;
};
PreparedDump g_prepared{};

void WriteAll(int fd, const char* text, size_t length, int* failure) {
    while (length > 0) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (failure && *failure == 0) *failure = n < 0 ? errno : EIO;
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// One line of output in a fixed buffer; what does not fit is cut.
class Line {
public:
    Line& Text(const char* text) {
        while (*text != '\0' && m_length < sizeof m_text) m_text[m_length++] = *text++;
        return *this;
    }
    Line& Unsigned(unsigned long long value, unsigned base = 10, size_t minDigits = 1) {
        static const char digits[] = "0123456789abcdef";
        char reversed[32];
        size_t count = 0;
        do {
            reversed[count++] = digits[value % base];
            value /= base;
        } while (value != 0 && count < sizeof reversed);
        while (count < minDigits && count < sizeof reversed) reversed[count++] = '0';
        while (count > 0 && m_length < sizeof m_text) m_text[m_length++] = reversed[--count];
        return *this;
    }
    Line& Signed(long long value) {
        if (value < 0) {
            Text("-");
            return Unsigned(0ull - static_cast<unsigned long long>(value));
        }
        return Unsigned(static_cast<unsigned long long>(value));
    }
    // As printf's %p shows it.
    Line& Pointer(const void* p) {
        if (p == nullptr) return Text("(nil)");
        return Text("0x").Unsigned(reinterpret_cast<uintptr_t>(p), 16);
    }
    void WriteTo(int fd, int* failure) const { WriteAll(fd, m_text, m_length, failure); }
    // The text with a terminator; false (and empty) when it does not fit.
    template <size_t N>
    bool CopyTo(char (&target)[N]) const {
        if (m_length >= N || m_length == sizeof m_text) {
            target[0] = '\0';
            return false;
        }
        std::memcpy(target, m_text, m_length);
        target[m_length] = '\0';
        return true;
    }

private:
    char m_text[LINE_BYTES];
    size_t m_length = 0;
};

void Say(const char* text) { WriteAll(STDOUT_FILENO, text, std::strlen(text), nullptr); }

void CopyFileInto(int fd, const char* source, int* failure) {
    int in = open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        Line().Text("(cannot read ").Text(source).Text(": error ").Signed(errno).Text(")\n").WriteTo(fd, failure);
        return;
    }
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

// Copies text into a fixed buffer; false when it does not fit.
template <size_t N>
bool CopyText(char (&target)[N], const char* text) {
    const size_t length = std::strlen(text);
    if (length >= N) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, text, length + 1);
    return true;
}

// A name that is still unique when no random bytes can be had.
void MakeDumpName(char (&uuid)[UUID_TEXT_BYTES]) {
    if (Uuid_NewText(uuid)) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long stamp =
        static_cast<unsigned long long>(now.tv_sec) * 1000000000ull + static_cast<unsigned long long>(now.tv_nsec);
    Line()
        .Unsigned(static_cast<unsigned>(getpid()) & 0xFFFFFFFFu, 16, 8)
        .Text("-0000-4000-8000-")
        .Unsigned(stamp & 0xFFFFFFFFFFFFull, 16, 12)
        .CopyTo(uuid);
}

// Creates every missing folder on the way to the file.
void CreateFoldersFor(char* path) {
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = '\0';
        mkdir(path, 0755);
        *p = '/';
    }
}

bool BuildPath(char (&path)[PATH_MAX], const char* uuid) {
    if (!g_prepared.folderFits) return false;
    const char* folder = g_prepared.folder;
    const size_t length = std::strlen(folder);
    const char last = length ? folder[length - 1] : '/';
    const char* separator = (last == '/' || last == '\\') ? "" : "/";
    const bool fits = Line().Text(folder).Text(separator).Text(uuid).Text(".dmp").CopyTo(path);
    // Folder names may be written with either slash.
    for (char* p = path; *p; ++p)
        if (*p == '\\') *p = '/';
    return fits;
}

void WriteReport(int fd, const CrashDumpSignal* signal, int* failure) {
    Line().Text("Quennet crash report\npid: ").Signed(getpid()).Text("\n").WriteTo(fd, failure);
    if (signal)
        Line()
            .Text("signal: ")
            .Signed(signal->signalNumber)
            .Text(" (")
            .Text(SignalName(signal->signalNumber))
            .Text(")\naddress: ")
            .Pointer(signal->faultAddress)
            .Text("\n")
            .WriteTo(fd, failure);
    else
        Line().Text("signal: none\n").WriteTo(fd, failure);
    Line().Text("\nbacktrace:\n").WriteTo(fd, failure);
    void* frames[BACKTRACE_DEPTH];
    int depth = backtrace(frames, BACKTRACE_DEPTH);
    backtrace_symbols_fd(frames, depth, fd);
    if (g_prepared.full) {
        Line().Text("\nprocess status:\n").WriteTo(fd, failure);
        CopyFileInto(fd, "/proc/self/status", failure);
        Line().Text("\nmemory map:\n").WriteTo(fd, failure);
        CopyFileInto(fd, "/proc/self/smaps", failure);
    } else {
        Line().Text("\nmemory map:\n").WriteTo(fd, failure);
        CopyFileInto(fd, "/proc/self/maps", failure);
    }
}

// The final path of the open file, links resolved; the given path when that cannot be read.
void FinalPath(int fd, const char* path, char (&finalPath)[PATH_MAX]) {
    char link[64];
    Line().Text("/proc/self/fd/").Signed(fd).CopyTo(link);
    ssize_t n = readlink(link, finalPath, sizeof finalPath - 1);
    if (n <= 0) {
        CopyText(finalPath, path);
        return;
    }
    finalPath[n] = '\0';
}

void SayCreateFailed(const char* path, int error) {
    Line().Text("CreateFile ").Text(path).Text(" failed. Error: ").Unsigned(static_cast<unsigned>(error)).Text(" \n")
        .WriteTo(STDOUT_FILENO, nullptr);
}
}  // namespace

void CrashDump_Prepare() {
    const RuntimeSettings& options = Runtime_Settings();
    const char* folder = options.miniDumpDir.empty() ? Runtime_Hooks().saveArea() : options.miniDumpDir.c_str();
    g_prepared.folderFits = CopyText(g_prepared.folder, folder);
    g_prepared.full = options.fullMiniDump;
    // The first backtrace loads the unwinder, which allocates; later ones do not.
    void* frame[1];
    backtrace(frame, 1);
    g_prepared.ready = true;
}

bool CrashDump_WriteFromSignal(const CrashDumpSignal* signal) {
    if (!g_prepared.ready) return false;
    char uuid[UUID_TEXT_BYTES];
    MakeDumpName(uuid);
    Say("CreateMiniDump called...\n");
    Line().Text("minidump - ").Text(uuid).Text("\n").WriteTo(STDOUT_FILENO, nullptr);

    char path[PATH_MAX];
    if (!BuildPath(path, uuid)) {
        SayCreateFailed(path, ENAMETOOLONG);
        return false;
    }
    CreateFoldersFor(path);
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        SayCreateFailed(path, errno);
        return false;
    }

    int failure = 0;
    WriteReport(fd, signal, &failure);
    if (failure == 0)
        Say("Minidump created.\n");
    else
        Line().Text("MiniDumpWriteDump failed. Error: ").Unsigned(static_cast<unsigned>(failure)).Text(" \n")
            .WriteTo(STDOUT_FILENO, nullptr);
    char finalPath[PATH_MAX];
    FinalPath(fd, path, finalPath);
    Line().Text("Minidump filepath is ").Text(finalPath).Text(".\n").WriteTo(STDOUT_FILENO, nullptr);
    close(fd);
    return failure == 0;
}

bool CrashDump_Write(const CrashDumpSignal* signal) {
    // Output of the runner's own consoles still buffered goes first, as it happened first.
    std::fflush(stdout);
    CrashDump_Prepare();
    return CrashDump_WriteFromSignal(signal);
}
