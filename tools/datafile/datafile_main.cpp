// qn_datafile [--asset-header FILE [--asset-namespace NAME]] MANIFEST OUTPUT [FOLDER...]: writes
// the data file a manifest describes, and the header of its asset indices when asked. Files the
// manifest names by a relative path are looked for beside the manifest, then in each FOLDER.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/common/Tool_CommandLine.h"
#include "tools/datafile/DataFile_Writer.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A header that would not change is left as it is, so the code that includes it is not compiled
// again after a manifest change that moves no asset.
bool WriteHeader(const std::string& path, const std::string& header, std::string* error) {
    if (std::ifstream(path, std::ios::binary).good() && ReadText(path) == header) return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << header;
    out.close();
    if (!out) *error = "cannot write the asset header " + path;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"[--asset-header FILE [--asset-namespace NAME]] MANIFEST OUTPUT [FOLDER...]",
                            "Writes the data file the manifest describes to OUTPUT. Files the manifest names by a\n"
                            "relative path are looked for beside the manifest, then in each FOLDER in turn.\n"
                            "--asset-header also writes FILE, the C++ header of the game's asset indices, one\n"
                            "constant per asset named as the manifest names it, in namespace NAME (asset unless\n"
                            "told); a header that would not change is left as it is.\n"
                            "DATAFILE.md (tools/datafile/README.md) lists the manifest's statements.\n"};
    if (const int answered =
            tool::AnswerConventions(argc, argv, usage, {"--asset-header FILE", "--asset-namespace NAME"});
        answered >= 0)
        return answered;
    std::vector<std::string> arguments;
    std::string headerFile, space = "asset";
    bool namespaceGiven = false, ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!ended && word == "--") {
            ended = true;
        } else if (!ended && (word == "--asset-header" || word == "--asset-namespace")) {
            if (i + 1 == argc) return tool::Refuse(argv[0], usage, word + " needs a value");
            (word == "--asset-header" ? headerFile : space) = argv[++i];
            namespaceGiven = namespaceGiven || word == "--asset-namespace";
        } else {
            arguments.push_back(word);
        }
    }
    if (namespaceGiven && headerFile.empty())
        return tool::Refuse(argv[0], usage, "--asset-namespace names the namespace of an --asset-header");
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
    std::string error, header;
    if (!DataFile_ParseManifest(text.str(), &desc, &error, folders) ||
        (!headerFile.empty() && !DataFile_AssetHeader(desc, space, &header, &error)) ||
        !DataFile_WriteFile(desc, arguments[1], &error) ||
        (!headerFile.empty() && !WriteHeader(headerFile, header, &error))) {
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(argv[0]), manifest.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
