// qn_gameart FOLDER: draws the delivery game's sprites and makes its sounds into FOLDER, which the
// data-file writer then reads beside content/game.manifest.
#include <cstdio>
#include <filesystem>

#include "tools/gameart/GameArt.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    std::string error;
    if (ec || !GameArt_WriteSprites(argv[1], &error) || !GameArt_WriteSounds(argv[1], &error)) {
        std::fprintf(stderr, "qn_gameart: %s\n", ec ? ec.message().c_str() : error.c_str());
        return 1;
    }
    return 0;
}
