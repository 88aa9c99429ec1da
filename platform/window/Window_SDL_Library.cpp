/*
 * Loads SDL2 at run time and hands out a table of its functions, so the program starts even where
 * the library is absent. The first OpenSDL call does the loading and later calls share its result,
 * success or failure. A table given to UseSDLLibrary goes ahead of the real library.
 */
#include "platform/window/Window_SDL_Library.h"

#include <dlfcn.h>

namespace window {
namespace {

constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

struct OpenedSDL {
    SDLLibrary functions;
    bool open = false;
    std::string failure;
};

template <typename Function>
bool Find(void* library, const char* name, Function* slot, std::string* failure) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing function is reported.
    if (*slot == nullptr && failure->empty())
        *failure = std::string("dlsym(") + name + ") failed: " + SDL_LIBRARY_NAME + " too old";
    return *slot != nullptr;
}

OpenedSDL Open() {
    OpenedSDL sdl;
    // Kept open for the rest of the run: SDL's own threads and atexit work live in it.
    void* library = dlopen(SDL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        sdl.failure = std::string("dlopen(") + SDL_LIBRARY_NAME + ") failed: " + (why != nullptr ? why : "not found");
        return sdl;
    }
    sdl.open = true;
// Find stands left of the && so that each lookup still runs after a miss, while one miss keeps
// open false.
#define QN_SDL_FIND(name) sdl.open = Find(library, "SDL_" #name, &sdl.functions.name, &sdl.failure) && sdl.open;
    QN_SDL_FUNCTIONS(QN_SDL_FIND)
#undef QN_SDL_FIND
    sdl.open = Find(library, "SDL_GetWindowWMInfo", &sdl.functions.GetWindowWMInfo, &sdl.failure) && sdl.open;
    return sdl;
}

const SDLLibrary* g_standIn = nullptr;

}  // namespace

// The pointer is kept, not copied, so the table must outlive its use; null goes back to the real
// library.
void UseSDLLibrary(const SDLLibrary* library) { g_standIn = library; }

const SDLLibrary* OpenSDL(std::string* error) {
    if (g_standIn != nullptr) return g_standIn;
    static const OpenedSDL sdl = Open();
    if (!sdl.open) {
        if (error != nullptr) *error = sdl.failure;
        return nullptr;
    }
    return &sdl.functions;
}

}  // namespace window
