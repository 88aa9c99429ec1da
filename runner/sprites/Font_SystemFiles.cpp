/*
 * Finds a font file by its bare name in one folder tree and reads it whole. Both entry points go
 * through the same resolver, which turns down empty names and names with path separators, then
 * tries the plain name and after that the name with ".ttf" added. Nothing is remembered between
 * calls: each one searches the disk again, under the folder set last.
 */
#include "runner/sprites/Font_SystemFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string g_folder;

const std::string& Folder() {
    static const std::string system = "/usr/share/fonts";
    return g_folder.empty() ? system : g_folder;
}

// The first file under the folder with exactly this name, or an empty path.
std::filesystem::path FindByName(const std::string& name) {
    std::error_code error;
    const std::filesystem::path plain = std::filesystem::path(Folder()) / name;
    // A file directly in the folder wins over one of the same name deeper down, and the walk is
    // spared.
    if (std::filesystem::is_regular_file(plain, error)) return plain;
    auto options = std::filesystem::directory_options::skip_permission_denied;
    // The increment overwrites an error left by checking one entry, so only a failed step of the
    // walk ends the search.
    for (std::filesystem::recursive_directory_iterator it(Folder(), options, error), end; !error && it != end;
         it.increment(error)) {
        if (it->is_regular_file(error) && it->path().filename() == name) return it->path();
    }
    return {};
}

std::filesystem::path Resolve(const char* name) {
    if (name == nullptr || *name == '\0') return {};
    const std::string text = name;
    if (text.find_first_of("/\\") != std::string::npos || text == "." || text == "..") return {};
    std::filesystem::path found = FindByName(text);
    // The comparison is exact: "Title" finds "Title" first, then "Title.ttf", but not "title.ttf".
    if (found.empty()) found = FindByName(text + ".ttf");
    return found;
}

}  // namespace

bool SystemFont_Exists(const char* name) { return !Resolve(name).empty(); }

bool SystemFont_Load(const char* name, std::vector<uint8_t>* bytes) {
    const std::filesystem::path path = Resolve(name);
    if (path.empty()) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

void SystemFont_SetFolder(const std::string& folder) { g_folder = folder; }
