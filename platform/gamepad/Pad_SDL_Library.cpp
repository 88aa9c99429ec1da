/*
 * Opens SDL2 at run time and fills a table with one pointer for each function named in the
 * header's list. The first OpenPadSDL call does the loading; later calls reuse its outcome,
 * failure included.
 */
#include "platform/gamepad/Pad_SDL_Library.h"

#include <dlfcn.h>

namespace pads {
namespace {

constexpr const char* PAD_SDL_LIBRARY = "libSDL2-2.0.so.0";

struct OpenedPadSDL {
    PadSDLLibrary functions;
    bool open = false;
    std::string failure;
};

template <typename Function>
bool FindPadFunction(void* library, const char* name, Function* slot, std::string* failure) {
    *slot = reinterpret_cast<Function>(dlsym(library, name));
    // Only the first missing name is kept as the reason.
    if (*slot == nullptr && failure->empty())
        *failure = std::string("dlsym(") + name + ") failed: " + PAD_SDL_LIBRARY + " too old";
    return *slot != nullptr;
}

OpenedPadSDL OpenPadLibrary() {
    OpenedPadSDL sdl;
    // Never closed: SDL keeps state of its own in it for the rest of the run.
    void* library = dlopen(PAD_SDL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* why = dlerror();
        sdl.failure = std::string("dlopen(") + PAD_SDL_LIBRARY + ") failed: " + (why != nullptr ? why : "not found");
        return sdl;
    }
    sdl.open = true;
// The lookup stands left of && so that it runs for every name even after one has failed; a single
// miss keeps open false.
#define QN_PAD_SDL_FIND(name) \
    sdl.open = FindPadFunction(library, "SDL_" #name, &sdl.functions.name, &sdl.failure) && sdl.open;
    QN_PAD_SDL_FUNCTIONS(QN_PAD_SDL_FIND)
#undef QN_PAD_SDL_FIND
    return sdl;
}

}  // namespace

const PadSDLLibrary* OpenPadSDL(std::string* error) {
    static const OpenedPadSDL sdl = OpenPadLibrary();
    if (!sdl.open) {
        if (error != nullptr) *error = sdl.failure;
        return nullptr;
    }
    return &sdl.functions;
}

}  // namespace pads
