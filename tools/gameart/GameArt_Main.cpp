// qn_gameart FOLDER: draws the delivery game's sprites and makes its sounds into FOLDER, which the
// data-file writer then reads beside content/game.manifest.
#include <cstdio>
#include <filesystem>

#include "tools/common/Tool_CommandLine.h"
#include "tools/gameart/GameArt.h"

// Checks the command line, makes the folder with its missing parents, then writes the sprites and
// after them the sounds. The first failure ends the run with its reason on stderr and exit code 1.
int main(int argc, char** argv) {
    const tool::Usage usage{"FOLDER",
                            "Draws the delivery game's sprites and makes its sounds into FOLDER (made when missing),\n"
                            "where the data-file writer reads them beside content/game.manifest.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    const std::vector<std::string> arguments = tool::Arguments(argc, argv);
    if (arguments.size() != 1) return tool::Refuse(argv[0], usage, "one folder is needed");
    const std::string& folder = arguments[0];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::string error;
    // The order of the tests matters: when the folder could not be made, neither writer runs, and
    // the message comes from ec because error is still empty.
    if (ec || !GameArt_WriteSprites(folder, &error) || !GameArt_WriteSounds(folder, &error)) {
        std::fprintf(stderr, "%s: %s\n", tool::Name(argv[0]), ec ? ec.message().c_str() : error.c_str());
        return 1;
    }
    return 0;
}
