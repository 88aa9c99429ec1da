// The repository's ctags options (.ctags.d/quennet.ctags) list every function a kit macro defines
// under the name the macro builds, so a symbol search finds the game's handlers and compiled
// functions: each macro of the kit's headers that defines a function, written as game code writes
// it, is matched by a line whose tag holds the name the code gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// Named: the game's own sources share this target's unity batches.
namespace kit_tags_test {

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct TagLine {
    std::regex pattern;
    std::string replacement;  // in std::regex's format: $1 for ctags' \1
};

// The --regex-C++=/PATTERN/NAME/KIND/ lines.
std::vector<TagLine> TagLines() {
    std::vector<TagLine> lines;
    std::istringstream in(ReadText(QN_SOURCE_DIR "/.ctags.d/quennet.ctags"));
    const std::string prefix = "--regex-C++=/";
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) != 0) continue;
        const size_t patternEnd = line.find('/', prefix.size());
        const size_t nameEnd = line.find('/', patternEnd + 1);
        const std::string pattern = line.substr(prefix.size(), patternEnd - prefix.size());
        const std::string name = line.substr(patternEnd + 1, nameEnd - patternEnd - 1);
        lines.push_back({std::regex(pattern, std::regex::extended),
                         std::regex_replace(name, std::regex(R"(\\([0-9]))"), "$$$1")});
    }
    return lines;
}

// The tags the lines make of one line of code.
std::vector<std::string> TagsOf(const std::vector<TagLine>& lines, const std::string& code) {
    std::vector<std::string> tags;
    for (const TagLine& line : lines) {
        std::smatch match;
        if (std::regex_search(code, match, line.pattern)) tags.push_back(match.format(line.replacement));
    }
    return tags;
}

struct KitMacro {
    std::string name;
    int32_t parameters;
};

// The kit's macros that define a function: their names say so (..._FUNCTION, ..._HANDLER,
// ..._ROUTINE); a name ending in "_" is the kit's own helper, never written by game code.
std::vector<KitMacro> FunctionMacros() {
    std::vector<KitMacro> macros;
    const std::regex define(R"(#define (QN_[A-Z_]+(FUNCTION|HANDLER|ROUTINE))\(([^)]*)\))");
    for (const auto& file : std::filesystem::directory_iterator(QN_SOURCE_DIR "/runner/runtime/kit")) {
        if (file.path().extension() != ".h") continue;
        const std::string text = ReadText(file.path());
        for (std::sregex_iterator it(text.begin(), text.end(), define), end; it != end; ++it) {
            const std::string parameters = (*it)[3];
            macros.push_back({(*it)[1], int32_t(std::count(parameters.begin(), parameters.end(), ',')) + 1});
        }
    }
    return macros;
}

TEST(KitTags, EveryFunctionAKitMacroDefinesIsTaggedUnderTheNameTheCodeGives) {
    const std::vector<TagLine> lines = TagLines();
    const std::vector<KitMacro> macros = FunctionMacros();
    ASSERT_GE(macros.size(), 9u) << "the kit's macros were not found";
    for (const KitMacro& macro : macros) {
        // As game code writes it: a name first, then a second name or a type and a parameter.
        std::string code = macro.name + "(probeName";
        if (macro.parameters >= 2) code += ", probeMachine";
        for (int32_t i = 2; i < macro.parameters; ++i) code += ", probeMore";
        code += ") {";
        const std::vector<std::string> tags = TagsOf(lines, code);
        const bool named = std::any_of(tags.begin(), tags.end(),
                                       [](const std::string& tag) { return tag.find("probeName") != std::string::npos; });
        EXPECT_TRUE(named) << macro.name << " defines a function no ctags line tags: " << code;
        // The two-name forms are found by their machine name too, as a stack trace gives it.
        const bool byMachineName = std::find(tags.begin(), tags.end(), "qnl_Script_probeMachine") != tags.end();
        if (macro.name.find("_NAMED_") != std::string::npos) {
            EXPECT_TRUE(byMachineName) << macro.name << " is not tagged under its registered name: " << code;
        }
    }
}

}  // namespace kit_tags_test
