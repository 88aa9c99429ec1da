/*
 * Compares the function names a description's code entries use with the names a compiled program
 * reports, in both directions. DataFile_ReadCompiledFunctions turns the program's text list into
 * records, and DataFile_CheckCode sets them against the names collected by a trial write of the
 * description. Names without a function are reported first, then event functions that nothing
 * binds. For the latter, SuggestedLine tries to work out from the function's name which manifest
 * line would bind it.
 */
#include "tools/datafile/DataFile_CodeCheck.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>

#include "tools/datafile/DataFile_Writer.h"

namespace {

constexpr const char* EVENT_PREFIX = "qnl_Object_";

// The line that would bind an event function named by the convention (qnl_Object_<object>_<Kind>_
// <sub-kind>, qnl_Object_<object>_Collision_<other>) to an object of the manifest; empty when the
// name follows it for none.
std::string SuggestedLine(const DataFileDesc& desc, const std::string& function) {
    // The caller must have checked that the name begins with the prefix; it is cut off here by
    // length alone.
    const std::string rest = function.substr(std::string(EVENT_PREFIX).size());
    for (const DataFileObject& object : desc.objects) {
        // Object names may hold underscores, so a match that leads nowhere moves on to the next
        // object. With objects obj and obj_big, "obj_big_Step_0" first matches obj, leaving kind
        // "big" and sub-kind "Step_0"; that is not a number, so the loop goes on to obj_big.
        if (rest.rfind(object.name + "_", 0) != 0) continue;
        const std::string event = rest.substr(object.name.size() + 1);
        const size_t cut = event.find('_');
        if (cut == std::string::npos || cut + 1 == event.size()) continue;
        std::string kind = event.substr(0, cut);
        const std::string sub = event.substr(cut + 1);
        // Handled before the number test, because what follows a collision is the other object's
        // name. That name is copied as it stands, without looking it up among the objects.
        if (kind == "Collision") return "collision " + object.name + " " + sub + " " + function;
        // The kind is lowered to match the manifest's words, so Step in a function name is
        // compared as step.
        std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const auto& words = DataFile_EventKindWords();
        const bool known = std::any_of(words.begin(), words.end(), [&](const auto& w) { return kind == w.word; });
        const bool number = std::all_of(sub.begin(), sub.end(), [](unsigned char c) { return std::isdigit(c); });
        if (known && number) return "event " + object.name + " " + kind + " " + sub + " " + function;
    }
    return {};
}

}  // namespace

// Appends to *functions and does not clear it; on a bad line, the records of the lines before it
// stay there.
bool DataFile_ReadCompiledFunctions(const std::string& text, std::vector<DataFileCompiledFunction>* functions,
                                    std::string* error) {
    std::istringstream lines(text);
    std::string line;
    // The count goes up for blank lines too, so the number in an error is the line's place in the
    // text.
    for (int32_t number = 1; std::getline(lines, line); ++number) {
        if (line.empty()) continue;
        std::istringstream words(line);
        std::string kind, name, more;
        words >> kind >> name;
        // Reading a third word must fail, so extra text on a line is an error. A line of spaces is
        // one as well: it is not empty, yet yields no kind.
        if ((kind != "event" && kind != "script") || name.empty() || (words >> more)) {
            *error = "line " + std::to_string(number) + " of the compiled functions is not \"event NAME\" or \"script NAME\": " +
                     line;
            return false;
        }
        functions->push_back({name, kind == "event"});
    }
    return true;
}

std::vector<std::string> DataFile_CheckCode(const DataFileDesc& desc,
                                            const std::vector<DataFileCompiledFunction>& functions) {
    std::vector<std::string> problems;
    std::vector<std::string> codeNames;
    std::string error;
    // The write is done for its list of code names and its own checks; the image itself is thrown
    // away. An empty image means failure, and then its error is the sole result.
    if (DataFile_Write(desc, &error, &codeNames).empty()) return {error};
    std::set<std::string> defined, named(codeNames.begin(), codeNames.end());
    for (const DataFileCompiledFunction& f : functions) defined.insert(f.name);
    // A bytecode entry runs on the interpreter: it needs no compiled function.
    for (const DataFileBytecode& b : desc.bytecode) defined.insert(b.code);
    for (const std::string& name : codeNames)
        if (defined.count(name) == 0)
            problems.push_back(name + " is named by the manifest, but the program defines no function of that name");
    for (const DataFileCompiledFunction& f : functions) {
        // Only event functions are reported as unbound; a compiled script that no code entry names
        // passes without a message.
        if (!f.event || named.count(f.name) != 0) continue;
        const std::string line = f.name.rfind(EVENT_PREFIX, 0) == 0 ? SuggestedLine(desc, f.name) : std::string();
        problems.push_back(f.name + " is defined, but no line of the manifest binds it, so it would never run" +
                           (line.empty() ? std::string(": bind it with an event, collision or other code line")
                                         : ": add the line \"" + line + "\""));
    }
    return problems;
}
