// The asset header: a game's compiled code names its assets as its scripts do (objDustCloud,
// sprRope), by constants the writer takes from the same description it writes the data file from,
// so an index is written once, by the manifest's order, and never copied by hand.
#include <cctype>
#include <map>
#include <set>
#include <sstream>

#include "tools/datafile/DataFile_Writer.h"

namespace {

// Only pointers are held: name points into the description's own strings, so the rows are valid
// while the description lives and its asset vectors are left alone. kind is the literal passed to
// Collect.
struct Named {
    const char* kind;
    const std::string* name;
    // The asset's position in its vector with empty slots counted; this is the number the header
    // gives the constant.
    int32_t index;
};

// Appends a row for each named asset of one kind, in vector order. Calling it kind after kind
// leaves the rows grouped, which the heading logic in DataFile_AssetHeader relies on.
template <typename T>
void Collect(const std::vector<T>& assets, const char* kind, std::vector<Named>* out) {
    for (size_t i = 0; i < assets.size(); ++i) {
        // Not every asset type has an empty flag; the requires test compiles the check only for
        // those that do, so one template serves them all.
        if constexpr (requires { assets[i].empty; }) {
            if (assets[i].empty) continue;
        }
        // A skipped slot still uses up its index: with slots A, empty, B the constants are A = 0
        // and B = 2. An unnamed asset is passed over in the same way, without an error.
        if (!assets[i].name.empty()) out->push_back({kind, &assets[i].name, int32_t(i)});
    }
}

// The C++20 keywords and alternative tokens: no constant can take one of these names.
const std::set<std::string>& Keywords() {
    // Built on the first call and shared by later ones, since IsIdentifier looks here for every
    // name it has not already refused.
    static const std::set<std::string> words = {
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
        "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept", "const", "consteval", "constexpr",
        "constinit", "const_cast", "continue", "co_await", "co_return", "co_yield", "decltype", "default",
        "delete", "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
        "float", "for", "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new",
        "noexcept", "not", "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
        "register", "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
        "try", "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile",
        "wchar_t", "while", "xor", "xor_eq"};
    return words;
}

bool IsIdentifier(const std::string& name) {
    // The cast matters: isdigit and isalnum are undefined for negative values, which a plain char
    // holding a non-ASCII byte can be.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return Keywords().count(name) == 0;
}

// The nested namespace that holds the rows; no asset may take its name.
constexpr const char* TABLE = "table";

}  // namespace

// Checks every name before it composes any text, and assigns *header only at the end, so a failed
// call leaves *header as it was and puts the reason in *error.
bool DataFile_AssetHeader(const DataFileDesc& d, const std::string& space, std::string* header, std::string* error) {
    // The namespace must be a single name: "game::assets" is refused, because a colon is neither
    // alphanumeric nor an underscore.
    if (!IsIdentifier(space)) {
        *error = "the asset header's namespace " + space + " is no C++ name";
        return false;
    }
    std::vector<Named> named;
    Collect(d.sprites, "sprite", &named);
    Collect(d.objects, "object", &named);
    Collect(d.rooms, "room", &named);
    Collect(d.sounds, "sound", &named);
    Collect(d.fonts, "font", &named);
    Collect(d.curves, "curve", &named);
    Collect(d.shaders, "shader", &named);
    Collect(d.paths, "path", &named);
    Collect(d.timelines, "timeline", &named);
    Collect(d.sequences, "sequence", &named);
    Collect(d.backgrounds, "tileset", &named);

    // One map serves all kinds because the constants share one namespace: a sprite and an object
    // with the same name clash just as two sprites would.
    std::map<std::string, const char*> kindOf;
    for (const Named& n : named) {
        if (!IsIdentifier(*n.name) || *n.name == TABLE) {
            *error = std::string(n.kind) + " " + *n.name + " has a name no C++ constant can take";
            return false;
        }
        // When the name is already there, emplace changes nothing and returns the earlier entry,
        // so at->second is the kind that took the name first and the message can give both.
        const auto [at, added] = kindOf.emplace(*n.name, n.kind);
        if (!added) {
            *error = "the name " + *n.name + " names two assets (" + at->second + " and " + n.kind +
                     "): the asset header can hold only one";
            return false;
        }
    }

    std::ostringstream out;
    out << "// The asset indices of " << d.gameName << ", written by qn_datafile from its manifest: one constant\n"
        << "// per asset, named as the manifest names it. Not to be edited: the build writes it again.\n"
        << "#pragma once\n\n#include <array>\n#include <cstdint>\n\nnamespace " << space << " {\n";
    const char* kind = nullptr;
    for (const Named& n : named) {
        // Compares pointers, not text. That works because all rows of a kind carry the one pointer
        // their Collect call received, and the assignment inside the output makes the heading
        // appear once per group.
        if (n.kind != kind) out << "\n// " << (kind = n.kind) << "s\n";
        out << "inline constexpr int32_t " << *n.name << " = " << n.index << ";\n";
    }
    out << "\n// Every constant above as a row, for the test that holds the header against the data file.\n"
        << "namespace " << TABLE << " {\n"
        << "struct Row {\n"
        << "    const char* kind;  // the manifest's word: sprite, object, room, sound, font, curve, shader, path,\n"
        << "                       // timeline, sequence or tileset\n"
        << "    const char* name;\n"
        << "    int32_t index;\n"
        << "};\n"
        << "inline constexpr std::array<Row, " << named.size() << "> ROWS = {{\n";
    // The value is written fully qualified from the global namespace, so that an asset called Row
    // or ROWS still means the constant and not the struct or array of the nested namespace.
    for (const Named& n : named)
        out << "    {\"" << n.kind << "\", \"" << *n.name << "\", ::" << space << "::" << *n.name << "},\n";
    out << "}};\n}  // namespace " << TABLE << "\n\n}  // namespace " << space << "\n";
    *header = out.str();
    return true;
}
