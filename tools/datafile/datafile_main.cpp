// qn_datafile MANIFEST OUTPUT [FOLDER...]: writes the data file a manifest describes. Files the
// manifest names by a relative path are looked for beside the manifest, then in each FOLDER.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/datafile/DataFile_Writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MANIFEST OUTPUT [FOLDER...]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "qn_datafile: cannot read %s\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string manifest = argv[1];
    const size_t slash = manifest.rfind('/');
    std::vector<std::string> folders{slash == std::string::npos ? "." : manifest.substr(0, slash)};
    for (int i = 3; i < argc; ++i) folders.emplace_back(argv[i]);
    DataFileDesc desc;
    std::string error;
    if (!DataFile_ParseManifest(text.str(), &desc, &error, folders) || !DataFile_WriteFile(desc, argv[2], &error)) {
        std::fprintf(stderr, "qn_datafile: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
