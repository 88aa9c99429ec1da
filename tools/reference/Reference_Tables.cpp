/*
 * Turns the runner's registered built-in tables into two plain lists, one of functions and one of
 * variables, for the reference tool. Each list is gathered through a map keyed by name, which both
 * drops repeated names and gives the sorted order. A function's texts are settled before its
 * signature is parsed, because the parser reads whichever text was chosen, and that may come from
 * another row.
 */
#include "tools/reference/Reference_Tables.h"

#include <map>

#include "runner/runtime/variables/Variable_BuiltIn.h"
#include "runner/startup/Runner_Startup.h"

namespace reference {
namespace {

// A row's own texts, or those of the first row with the same handler that has them (another
// spelling of the same built-in), named in sameAs.
void TextOfRow(int32_t row, Function* f) {
    f->doc = Function_GetDoc(row);
    // Both texts must be present: a row with only one of them looks for a complete pair elsewhere.
    // If no row with its handler has both, it keeps its own partial texts and sameAs stays null.
    if (f->doc.signature != nullptr && f->doc.summary != nullptr) return;
    BuiltinHandler handler = nullptr;
    Function_GetRow(row, nullptr, &handler, nullptr);
    for (int32_t other = 0; other < Function_Count(); ++other) {
        BuiltinHandler its = nullptr;
        const char* name = nullptr;
        Function_GetRow(other, &name, &its, nullptr);
        const BuiltinDoc doc = Function_GetDoc(other);
        if (other != row && its == handler && doc.signature != nullptr && doc.summary != nullptr) {
            f->doc = doc;
            f->sameAs = name;
            return;
        }
    }
}

// "Math.." as start-up prints it: "Math".
std::string AreaName(const char* label) {
    std::string name = label != nullptr ? label : "";
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace

std::vector<Function> Functions() {
    std::map<std::string, int32_t> rows;
    for (int32_t row = 0; row < Function_Count(); ++row) {
        const char* name = nullptr;
        Function_GetRow(row, &name, nullptr, nullptr);
        // emplace leaves an existing entry alone, so a name on rows 4 and 9 keeps row 4.
        rows.emplace(name, row);
    }
    std::vector<Function> functions;
    for (const auto& [name, row] : rows) {
        Function f;
        f.name = name;
        Function_GetRow(row, nullptr, nullptr, &f.count);
        TextOfRow(row, &f);
        f.area = AreaName(BuiltinArea_OfRow(row));
        // Read as what is read, whatever the row's count: the reference's test holds the two together.
        if (f.doc.signature != nullptr) f.signature = ParseSignature(f.doc.signature, -1);
        functions.push_back(std::move(f));
    }
    return functions;
}

std::vector<Variable> Variables() {
    std::map<std::string, int32_t> rows;
    for (int32_t index = 0; index < Variable_BuiltInCount(); ++index) rows.emplace(Variable_BuiltInName(index), index);
    std::vector<Variable> variables;
    for (const auto& [name, index] : rows) {
        const BuiltinVariableEntry* row = Variable_GetBuiltInRow(index);
        Variable v;
        v.name = name;
        v.instance = Variable_IsInstanceBuiltIn(index);
        v.reserved = Variable_IsReservedBuiltIn(index);
        // A setter alone is not enough: canSet must hold too, and a reserved row is never
        // writable.
        v.writable = !v.reserved && row->setter != nullptr && row->canSet;
        v.summary = row->summary;
        variables.push_back(std::move(v));
    }
    return variables;
}

bool IsIdentifier(const std::string& name) {
    // The empty name is refused before name[0] is read as a first character.
    if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

}  // namespace reference
