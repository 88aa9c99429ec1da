/*
 * Loads five FFmpeg libraries with dlopen and fills one table of function pointers, all or
 * nothing. OpenFFmpeg runs Open once; Open goes library by library, OpenLibrary getting the handle
 * and Find each pointer. The outcome, table or failure text, stays in a static for later calls.
 */
#include "platform/video/Video_FFmpeg_Library.h"

#include <dlfcn.h>

namespace video_platform {
namespace {

// The major version comes from the headers compiled against, so struct layouts match the library
// loaded: a major of 59 gives "libavutil.so.59".
#define QN_SONAME(base, major) "lib" base ".so." AV_STRINGIFY(major)
constexpr const char* AVUTIL_NAME = QN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR);
constexpr const char* SWRESAMPLE_NAME = QN_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR);
constexpr const char* SWSCALE_NAME = QN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR);
constexpr const char* AVCODEC_NAME = QN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR);
constexpr const char* AVFORMAT_NAME = QN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR);
#undef QN_SONAME

struct OpenedFFmpeg {
    FFmpegLibrary functions;
    bool open = false;
    std::string failure;
};

// Kept open for the rest of the run: a session's decoder thread may still be inside them at exit.
void* OpenLibrary(const char* name, std::string* failure) {
    // RTLD_NOW makes an unresolved symbol fail here, not in the middle of decoding; RTLD_LOCAL
    // keeps these symbols out of global lookups.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        *failure = std::string("dlopen(") + name + ") failed: " + (why != nullptr ? why : "not found");
    }
    return library;
}

template <typename Function>
bool Find(void* library, const char* libraryName, const char* name, Function* slot, std::string* failure) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing function is named; later misses leave its message alone.
    if (*slot == nullptr && failure->empty())
        *failure = std::string("dlsym(") + name + ") failed: " + libraryName + " too old";
    return *slot != nullptr;
}

OpenedFFmpeg Open() {
    OpenedFFmpeg ff;
    ff.open = true;
    void* library = nullptr;
// Find stands left of && so that it still runs, and fills its slot, after an earlier miss.
#define QN_FFMPEG_FIND(name) ff.open = Find(library, libraryName, #name, &ff.functions.name, &ff.failure) && ff.open;
#define QN_FFMPEG_LIBRARY(NAME, FUNCTIONS)                  \
    {                                                       \
        const char* libraryName = NAME;                     \
        library = OpenLibrary(libraryName, &ff.failure);    \
        if (library == nullptr) return OpenedFFmpeg{{}, false, ff.failure}; \
        FUNCTIONS(QN_FFMPEG_FIND)                           \
    }
    QN_FFMPEG_LIBRARY(AVUTIL_NAME, QN_AVUTIL_FUNCTIONS)
    QN_FFMPEG_LIBRARY(SWRESAMPLE_NAME, QN_SWRESAMPLE_FUNCTIONS)
    QN_FFMPEG_LIBRARY(SWSCALE_NAME, QN_SWSCALE_FUNCTIONS)
    QN_FFMPEG_LIBRARY(AVCODEC_NAME, QN_AVCODEC_FUNCTIONS)
    QN_FFMPEG_LIBRARY(AVFORMAT_NAME, QN_AVFORMAT_FUNCTIONS)
#undef QN_FFMPEG_LIBRARY
#undef QN_FFMPEG_FIND
    if (!ff.open) ff.functions = {};
    return ff;
}

const char* g_failureStandIn = nullptr;

}  // namespace

// Keeps the pointer, not a copy, so the text must outlive its use here.
void UseFFmpegFailure(const char* failure) { g_failureStandIn = failure; }

const FFmpegLibrary* OpenFFmpeg(std::string* error) {
    if (g_failureStandIn != nullptr) {
        if (error != nullptr) *error = g_failureStandIn;
        return nullptr;
    }
    // Initialised once even when threads race here.
    static const OpenedFFmpeg ff = Open();
    if (!ff.open) {
        if (error != nullptr) *error = ff.failure;
        return nullptr;
    }
    return &ff.functions;
}

}  // namespace video_platform
