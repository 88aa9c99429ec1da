// qn_datafile [--asset-header FILE [--asset-namespace NAME]] MANIFEST OUTPUT [FOLDER...]: writes
// the data file a manifest describes, and the header of its asset indices when asked. Files the
// manifest names by a relative path are looked for beside the manifest, then in each FOLDER.
// qn_datafile --check-code FUNCTIONS MANIFEST [FOLDER...] writes nothing: it compares the code the
// manifest names with the compiled functions a game's program holds (FUNCTIONS, what the program's
// --compiled-functions printed) and fails on each difference that would show only at run time.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/common/Tool_CommandLine.h"
#include "tools/datafile/DataFile_CodeCheck.h"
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

// --check-code: every difference on a line of its own, the manifest named first, then how many.
int CheckCode(const char* program, const std::string& functionsFile, const std::string& manifest,
              const DataFileDesc& desc) {
    std::ifstream in(functionsFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", tool::Name(program), functionsFile.c_str());
        return 1;
    }
    std::vector<DataFileCompiledFunction> functions;
    std::string error;
    if (!DataFile_ReadCompiledFunctions(ReadText(functionsFile), &functions, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(program), functionsFile.c_str(), error.c_str());
        return 1;
    }
    const std::vector<std::string> problems = DataFile_CheckCode(desc, functions);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(program), manifest.c_str(), problem.c_str());
    if (problems.empty()) return 0;
    std::fprintf(stderr, "%s: %s: %zu difference%s between the manifest and the program's functions\n",
                 tool::Name(program), manifest.c_str(), problems.size(), problems.size() == 1 ? "" : "s");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const tool::Usage usage{"[--asset-header FILE [--asset-namespace NAME]] MANIFEST OUTPUT [FOLDER...]\n"
                            "       qn_datafile --check-code FUNCTIONS MANIFEST [FOLDER...]",
                            "Writes the data file the manifest describes to OUTPUT. Files the manifest names by a\n"
                            "relative path are looked for beside the manifest, then in each FOLDER in turn.\n"
                            "--asset-header also writes FILE, the C++ header of the game's asset indices, one\n"
                            "constant per asset named as the manifest names it, in namespace NAME (asset unless\n"
                            "told); a header that would not change is left as it is.\n"
                            "--check-code writes nothing: it fails when a line of the manifest names a function\n"
                            "that FUNCTIONS (what the game's program prints with --compiled-functions) lacks, or\n"
                            "when an event function of FUNCTIONS is bound by no line.\n"
                            "DATAFILE.md (tools/datafile/README.md) lists the manifest's statements.\n"};
    if (const int answered = tool::AnswerConventions(argc, argv, usage,
                                                     {"--asset-header FILE", "--asset-namespace NAME",
                                                      "--check-code FUNCTIONS"});
        answered >= 0)
        return answered;
    std::vector<std::string> arguments;
    std::string headerFile, space = "asset", functionsFile;
    bool namespaceGiven = false, ended = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (!ended && word == "--") {
            ended = true;
        } else if (!ended && (word == "--asset-header" || word == "--asset-namespace" || word == "--check-code")) {
            if (i + 1 == argc) return tool::Refuse(argv[0], usage, word + " needs a value");
            (word == "--asset-header" ? headerFile : word == "--check-code" ? functionsFile : space) = argv[++i];
            namespaceGiven = namespaceGiven || word == "--asset-namespace";
        } else {
            arguments.push_back(word);
        }
    }
    const bool checking = !functionsFile.empty();
    if (namespaceGiven && headerFile.empty())
        return tool::Refuse(argv[0], usage, "--asset-namespace names the namespace of an --asset-header");
    if (checking && !headerFile.empty())
        return tool::Refuse(argv[0], usage, "--check-code writes nothing, so no --asset-header either");
    if (checking ? arguments.empty() : arguments.size() < 2)
        return tool::Refuse(argv[0], usage, checking ? "a manifest is needed" : "a manifest and an output file are needed");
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
    folders.insert(folders.end(), arguments.begin() + (checking ? 1 : 2), arguments.end());
    DataFileDesc desc;
    std::string error, header;
    if (!DataFile_ParseManifest(text.str(), &desc, &error, folders)) {
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(argv[0]), manifest.c_str(), error.c_str());
        return 1;
    }
    if (checking) return CheckCode(argv[0], functionsFile, manifest, desc);
    if ((!headerFile.empty() && !DataFile_AssetHeader(desc, space, &header, &error)) ||
        !DataFile_WriteFile(desc, arguments[1], &error) ||
        (!headerFile.empty() && !WriteHeader(headerFile, header, &error))) {
        std::fprintf(stderr, "%s: %s: %s\n", tool::Name(argv[0]), manifest.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
