// qn_datafile MANIFEST OUTPUT: writes the data file a manifest describes.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/datafile/DataFile_Writer.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MANIFEST OUTPUT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qn_datafile: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    DataFileDesc desc;
    std::string error;
    std::string folder = argv[1];
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    if (!DataFile_ParseManifest(text.str(), &desc, &error) || !DataFile_LoadShaderFiles(&desc, folder, &error) ||
        !DataFile_WriteFile(desc, argv[2], &error)) {
        std::fprintf(stderr, "qn_datafile: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
