// qn_datafile MANIFEST OUTPUT [FOLDER...]: writes the data file a manifest describes. Files the
// manifest names by a relative path are looked for beside the manifest, then in each FOLDER.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/common/Tool_CommandLine.h"
#include "tools/datafile/DataFile_Writer.h"

int main(int argc, char** argv) {
    const tool::Usage usage{"MANIFEST OUTPUT [FOLDER...]",
                            "Writes the data file the manifest describes to OUTPUT. Files the manifest names by a\n"
                            "relative path are looked for beside the manifest, then in each FOLDER in turn.\n"
                            "DATAFILE.md (tools/datafile/README.md) lists the manifest's statements.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage); answered >= 0) return answered;
    const std::vector<std::string> arguments = tool::Arguments(argc, argv);
    if (arguments.size() < 2) return tool::Refuse(argv[0], usage, "a manifest and an output file are needed");
    const std::string& manifest = arguments[0];
    std::ifstream in(manifest);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool::Name(argv[0]), manifest.c_str());
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const size_t slash = manifest.rfind('/');
    std::vector<std::string> folders{slash == std::string::npos ? "." : manifest.substr(0, slash)};
    folders.insert(folders.end(), arguments.begin() + 2, arguments.end());
    DataFileDesc desc;
    std::string error;
    if (!DataFile_ParseManifest(text.str(), &desc, &error, folders) ||
        !DataFile_WriteFile(desc, arguments[1], &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(argv[0]), manifest.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
